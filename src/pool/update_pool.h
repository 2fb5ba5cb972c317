// The station update of many lines at a time, computed ahead on worker
// threads while the run's own thread reads, writes and counts.
//
// The update of a line is a pure function of the home position and the
// line (station/update.h), so batches of lines can be computed in any order
// on any thread and give the same updated lines. The run fills a batch with
// the lines it has read, submits it, and takes the batches back in the
// order it submitted them; it alone touches the files and the screen and
// decides every stop, and a batch computed for lines after a stop is
// simply never taken.
//
// The workers block every signal but those of a fault in the thread itself
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT), whose handler gives the
// terminal back from any thread; the run's thread alone acts on the others.
// They touch no file and no screen, and share nothing mutable with the run
// but the batches, handed over and back by atomic counts (the run never takes
// a lock, and wakes a worker only when none is awake). At most
// kBatchesInFlight batches exist, each of kBatchLines lines, statically
// allocated: the memory stays the same however long the list is. With no
// workers (one CPU, a short list, the exact build) a batch is computed on
// the run's thread when it is submitted: the same function, the same
// results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "station/fields.h"
#include "station/update.h"
#include "text/line_rules.h"
#include "text/pstring.h"

namespace rbear {

inline constexpr std::size_t kBatchLines = 2048;
inline constexpr std::size_t kBatchesInFlight = 16;
// Worker threads at most (the run's own thread is not counted).
inline constexpr unsigned kMaxWorkers = 16;

// An updated line and the line end after it (station/fields.h).
inline constexpr std::size_t kLineEndLength = kRowEnd.size();
inline constexpr std::size_t kUpdatedRowLength = kUpdatedRowBytes;

// Bytes of the lines of one batch as read, with their line ends.
inline constexpr std::size_t kBatchTextBytes = std::size_t{128} * 1024;
// Room for the line read one at a time that add_line adds.
inline constexpr std::size_t kAddedLineBytes = kKeptColumns + kLineEndLength;

struct UpdateBatch {
  HomePosition home{};
  char line_end[kLineEndLength] = {};  // what follows every updated line
  std::size_t count = 0;               // lines in the batch
  // The lines, one after the other with their line ends, by the line rules
  // of the data files (text/line_rules.h): `count` of them in
  // text[0, text_size). A whole word of marks past the end is readable.
  std::size_t text_size = 0;
  unsigned char text[kBatchTextBytes + line_rules::kWordBytes] = {};
  char updated[kBatchLines][kUpdatedRowLength] = {};
};

// Adds `lines` whole lines as read (data[0, size), see UpdateBatch::text);
// `size` fits in the room left.
inline void add_lines(UpdateBatch& batch, const unsigned char* data, std::size_t size,
                      std::size_t lines) {
  std::memcpy(batch.text + batch.text_size, data, size);
  batch.text_size += size;
  batch.count += lines;
}

// Adds one line: the first 31 characters of `line` (all its update reads;
// none of them ends a line) and a line end. kAddedLineBytes fit in the room
// left.
inline void add_line(UpdateBatch& batch, std::string_view line) {
  const std::size_t keep = line.size() < kKeptColumns ? line.size() : kKeptColumns;
  unsigned char* const to = batch.text + batch.text_size;
  std::memcpy(to, line.data(), keep);
  to[keep] = line_rules::kCR;
  to[keep + 1] = line_rules::kLF;
  batch.text_size += keep + kLineEndLength;
  ++batch.count;
}

// The pure part: updated[k] is update_station_line(home, first 31
// characters of line k).line followed by line_end, for every k below
// count: the rows lie one after the other as they are written out.
void update_batch(UpdateBatch& batch);

// CPUs this process may run on (sched_getaffinity), at least 1.
[[nodiscard]] unsigned usable_cpus();

// Starts `workers` threads (at most kMaxWorkers; 0 computes every batch on
// the caller's thread), each with every signal blocked but the faults'.
// Returns the number of workers started: fewer when a thread cannot be
// created. Called once; a second call without pool_stop returns the workers
// it has.
unsigned pool_start(unsigned workers);

// The next batch to fill, in submission order, empty; nullptr while
// all kBatchesInFlight are submitted or taken and not yet released (take
// and release one first).
[[nodiscard]] UpdateBatch* pool_fill_next();

// Submits the batch given by the last pool_fill_next (with no workers it is
// computed here and now).
void pool_submit();

// The oldest submitted batch not yet taken, once it is computed; nullptr
// when none is submitted. It stays valid until pool_release.
[[nodiscard]] const UpdateBatch* pool_take();

// The batch given by the last pool_take may be filled again.
void pool_release();

// Submitted batches not yet taken.
[[nodiscard]] std::size_t pool_pending();

// Stops the workers and forgets every batch. A run never stops them: they
// end with the process.
void pool_stop();

}  // namespace rbear
