// The station record update of every line of the list: read, updated (on
// the worker pool), written and counted, in order.
#include "run/record.h"

#include <cstring>
#include <string_view>

#include "platform/console/console.h"
#include "platform/console/update_timer.h"
#include "platform/files/text_input.h"
#include "platform/halt.h"
#include "pool/update_pool.h"
#include "run/error_stop.h"
#include "run/screen_layout.h"
#include "run/state.h"
#include "station/fields.h"
#include "text/exact_io.h"

namespace rbear {

namespace {

constexpr CodeLocation kAtListEndTest{0x0001, 0x0130};
constexpr CodeLocation kAtReadStationLine{0x0002, 0x0030};
constexpr CodeLocation kAtShowCount{0x0002, 0x0100};

// Lines read, updated and written between two counts on the screen, for a
// list that is a regular file; the exact build (kExactIo) goes one line at
// a time, reading none ahead, on the run's thread alone. Any other list (a
// FIFO, a device) goes one line at a time too: its next line may be long
// in coming, and the count of the lines before it must be on the screen
// meanwhile.
constexpr std::size_t kLinesAtATime = kExactIo ? 1 : kBatchLines;

// How often a pass over a regular file commits what it wrote and shows the
// count: a commit writes out a block that is not full, and the screen can
// change only 60 times a second anyway. Any other list commits and shows
// after every line, so that the count of the lines before a slow one is on
// the screen while the run waits for it.
constexpr long kShowIntervalNs = kMinUpdateIntervalNs / 2;

// A list shorter than this is updated on the run's own thread: starting
// workers would cost more than it saves.
constexpr off_t kListBytesForWorkers = off_t{1024} * 1024;

// The pass as it goes: its files and count, the lines read and written
// (their numbers from 1, never wrapping), the line whose count was shown
// last and when, and how the reading ended: the end of the list, or a
// checked operation that failed (its code, where, and the line being read),
// which stops the run once the lines before it are written and counted.
struct Pass {
  TextFile& INFIL;
  TextFile& OUTFIL;
  LineString& INLIN;
  std::uint16_t& CNT;
  std::size_t lines_at_a_time = 1;
  std::uint64_t lines_read = 0;
  std::uint64_t lines_written = 0;
  std::uint64_t lines_shown = 0;
  timespec shown_at{};
  bool reading_done = false;
  bool at_end = false;
  IoCode stop_code = kIoOk;
  CodeLocation stop_at{};
  std::uint64_t stop_line = 0;
};

constexpr std::uint16_t count_of(std::uint64_t line) {
  return static_cast<std::uint16_t>(line);  // CNT wraps after 65535
}

// A checked operation of the reading failed: the run stops there, after
// the lines read before it.
void note_read_stop(Pass& pass, IoCode code, CodeLocation at) {
  pass.reading_done = true;
  pass.stop_code = code;
  pass.stop_at = at;
  pass.stop_line = pass.lines_read;
}

// Reads up to pass.lines_at_a_time lines of the list into `batch`, the end
// test before each (the end-of-file test and the read are checked
// operations: their codes are kept in `pass` for when the run gets there).
void read_lines(Pass& pass, const HomePosition& home, UpdateBatch& batch) {
  batch.home = home;
  static_assert(kLineEnd.size() == kLineEndLength);
  std::memcpy(batch.line_end, kLineEnd.data(), kLineEndLength);
  while (batch.count < pass.lines_at_a_time) {
    // The lines already read ahead, many at a time, as they lie: no fetch,
    // no code.
    const HeldRun held = read_held_run(pass.INFIL, pass.lines_at_a_time - batch.count,
                                       kBatchTextBytes - batch.text_size, pass.INLIN);
    if (held.lines > 0) {
      add_lines(batch, held.data, held.size, held.lines);
      pass.lines_read += held.lines;
      continue;
    }
    if (batch.count > 0 && (held.full || kBatchTextBytes - batch.text_size < kAddedLineBytes)) {
      return;  // the batch has no room for the next line
    }
    // The next line one at a time, with its checks.
    const bool at_end = TEXT_EOF(pass.INFIL);
    IoCode code = IORESULT();
    if (code != kIoOk) return note_read_stop(pass, code, kAtListEndTest);
    if (at_end) {
      pass.reading_done = pass.at_end = true;
      return;
    }
    ++pass.lines_read;
    READLN(pass.INFIL, pass.INLIN);
    code = IORESULT();
    if (code != kIoOk) return note_read_stop(pass, code, kAtReadStationLine);
    add_line(batch, pass.INLIN.view());
  }
}

// Shows the count of line `line` on row 6, right-justified in columns
// 26-30 (a checked operation): the counts of every line since the last one
// shown, as a count written at each line leaves the screen (on a window
// too small for the count's place, each of them follows the one before).
void show_count(Pass& pass, std::uint64_t line) {
  write_numbers_at(kCountColumn, kCountRow, Num{count_of(pass.lines_shown + 1), kCountWidth},
                   line - pass.lines_shown);
  IO_CHECK(kAtShowCount);
  pass.lines_shown = line;
}

// Writing the lines failed with `code`. The run stops as it would have
// right at the failing line, the one the failing hand-over ends in (every
// row has kUpdatedRowBytes bytes): the count of the line before it shown (a stop
// meanwhile leaves the work file as the failure left it), CNT at this
// line, the message on row 7 and the error stop.
[[noreturn]] void write_failed(Pass& pass, IoCode code) {
  const std::uint64_t line = (pass.OUTFIL.failed_end + kUpdatedRowBytes - 1) / kUpdatedRowBytes;
  if (line > pass.lines_shown + 1) show_count(pass, line - 1);
  pass.CNT = count_of(line);
  GOTOXY(kLeftColumn, kWriteFailedRow);
  WRITE("DOS Error ", Num{code}, " writing updates to ", OUTFNAME);
  ERROR_HALT(code);
}

// Commits the lines written and shows the count of the last. Nothing about
// them is shown before the commit succeeds: a failure of any of them,
// at the commit or at a write before it (the commit then does nothing),
// stops the run at its own line.
void show_written(Pass& pass) {
  commit_output(pass.OUTFIL);
  const IoCode IOERRORCODE = IORESULT();
  if (IOERRORCODE != kIoOk) write_failed(pass, IOERRORCODE);
  if (pass.lines_written == pass.lines_shown) return;
  pass.CNT = count_of(pass.lines_written);
  show_count(pass, pass.lines_written);
}

// Whether the lines written are to be committed and counted now.
bool show_due(Pass& pass) {
  if (pass.lines_at_a_time == 1) return true;  // a list read line by line
  timespec now;
  if (!monotonic_now(now)) return true;
  if (pass.lines_shown != 0 && nanos_between(pass.shown_at, now) < kShowIntervalNs) return false;
  pass.shown_at = now;
  return true;
}

// Writes the updated lines of `batch`, each with its line end; commits
// them and shows the count of the last when due (show_due), or at once
// when a write failed.
void write_lines(Pass& pass, const UpdateBatch& batch) {
  const bool written = write_ended_lines(pass.OUTFIL, reinterpret_cast<const char*>(batch.updated),
                                         kUpdatedRowBytes, batch.count);
  pass.lines_written += batch.count;
  if (!written || show_due(pass)) show_written(pass);
}

// Workers for this list: none for a short list or a list that is not a
// regular file, nor with one CPU; else one for each CPU but the run's own.
unsigned workers_for_list(const TextFile& INFIL) {
  if constexpr (kExactIo) return 0;
  if (!INFIL.identity.regular || INFIL.identity.size < kListBytesForWorkers) return 0;
  const unsigned cpus = usable_cpus();
  return cpus > 1 ? cpus - 1 : 0;
}

}  // namespace

void PROCESS_RECORDS(const HomePosition& home, TextFile& INFIL, TextFile& OUTFIL, LineString& INLIN,
                     std::uint16_t& CNT) {
  Pass pass{INFIL, OUTFIL, INLIN, CNT};
  pass.lines_at_a_time = INFIL.identity.regular ? kLinesAtATime : 1;
  // Batches read ahead of the one being written: only while workers
  // compute them meanwhile.
  const std::size_t ahead = pool_start(workers_for_list(INFIL)) > 0 ? kBatchesInFlight : 1;
  for (;;) {
    while (!pass.reading_done && pool_pending() < ahead) {
      UpdateBatch* const batch = pool_fill_next();
      if (batch == nullptr) break;
      read_lines(pass, home, *batch);
      pool_submit();
    }
    const UpdateBatch* const batch = pool_take();
    if (batch == nullptr) break;
    write_lines(pass, *batch);
    pool_release();
  }
  show_written(pass);  // whatever was not shown yet
  if (!pass.at_end) {
    CNT = count_of(pass.stop_line);
    runtime_stop(pass.stop_code, pass.stop_at);
  }
}

}  // namespace rbear
