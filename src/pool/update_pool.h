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
// The workers block every signal (the run's thread alone acts on them),
// touch no file and no screen, and share nothing mutable with the run but
// the batches, handed over and back by atomic counts (the run never takes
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
#include "text/pstring.h"

namespace rbear {

// Columns 1-31 of a station line, all that its update reads.
struct LineHead {
  std::uint8_t len = 0;
  char text[kKeptColumns] = {};
};

// Keeps the first 31 characters of `line`: all 31 of its buffer are copied
// at once (those past the line's end are never looked at).
template <std::size_t Capacity>
void set_line_head(LineHead& head, const PString<Capacity>& line) {
  static_assert(Capacity >= kKeptColumns);
  std::memcpy(head.text, line.data, kKeptColumns);
  head.len = static_cast<std::uint8_t>(line.len < kKeptColumns ? line.len : kKeptColumns);
}

inline constexpr std::size_t kBatchLines = 4096;
inline constexpr std::size_t kBatchesInFlight = 8;
// Worker threads at most (the run's own thread is not counted).
inline constexpr unsigned kMaxWorkers = 8;

// An updated line and the line end after it.
inline constexpr std::size_t kLineEndLength = 2;
inline constexpr std::size_t kUpdatedRowLength = kUpdatedLineLength + kLineEndLength;

struct UpdateBatch {
  HomePosition home{};
  char line_end[kLineEndLength] = {};  // what follows every updated line
  std::size_t count = 0;               // lines in the batch
  LineHead lines[kBatchLines];
  char updated[kBatchLines][kUpdatedRowLength] = {};
};

// The pure part: updated[k] is update_station_line(home, lines[k]).line
// followed by line_end, for every k below count: the rows lie one after
// the other as they are written out.
void update_batch(UpdateBatch& batch);

// CPUs this process may run on (sched_getaffinity), at least 1.
[[nodiscard]] unsigned usable_cpus();

// Starts `workers` threads (at most kMaxWorkers; 0 computes every batch on
// the caller's thread), each with every signal blocked. Returns the number
// of workers started: fewer when a thread cannot be created. Called once; a
// second call without pool_stop returns the workers it has.
unsigned pool_start(unsigned workers);

// The next batch to fill, in submission order, its count 0; nullptr while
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

// Stops the workers and forgets every batch (the tests; a run ends without).
void pool_stop();

}  // namespace rbear
