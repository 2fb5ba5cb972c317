// Run control: the main routine, from the start and the home position
// through the station list pass to the replacement of the list.
#include "run/run.h"

#include "platform/console/console.h"
#include "platform/files/file_ops.h"
#include "platform/files/replace.h"
#include "platform/files/text_file.h"
#include "platform/files/text_input.h"
#include "platform/halt.h"
#include "platform/process/signals.h"
#include "run/error_stop.h"
#include "run/record.h"
#include "run/screen_layout.h"
#include "run/state.h"
#include "station/home_line.h"
#include "text/number_text.h"

namespace rbear {

namespace {

// Where each checked operation of the run sits, as a run-time stop names it.
constexpr CodeLocation kAtReadHomeLine{0x0001, 0x0060};
constexpr CodeLocation kAtCloseHomeFile{0x0001, 0x0070};
constexpr CodeLocation kAtCloseList{0x0001, 0x0170};
constexpr CodeLocation kAtCloseWorkFile{0x0001, 0x0171};
constexpr CodeLocation kAtCheckListReplaceable{0x0001, 0x0180};
constexpr CodeLocation kAtReserveKeptName{0x0001, 0x0185};
constexpr CodeLocation kAtReplaceList{0x0001, 0x0190};
constexpr CodeLocation kAtSettleNewList{0x0001, 0x01A0};

// Where a failure of the replacement is reported, by the step it belongs to.
CodeLocation replace_stop(ReplaceStep step) {
  switch (step) {
    case ReplaceStep::kCheckList:
      return kAtCheckListReplaceable;
    case ReplaceStep::kReserveKeptName:
      return kAtReserveKeptName;
    case ReplaceStep::kReplace:
      return kAtReplaceList;
    case ReplaceStep::kAfterReplace:
      return kAtSettleNewList;
  }
  return kAtReplaceList;
}

// An unchecked open: its code is fetched and tested here. One that failed
// is shown on row 4 with the file's name, and the run stops with its code.
void open_checked(std::string_view name) {
  const IoCode IOERRORCODE = IORESULT();
  if (IOERRORCODE == kIoOk) return;
  GOTOXY(kLeftColumn, kOpenFailedRow);
  WRITE("DOS error ", Num{IOERRORCODE}, " while opening ", name, ".");
  ERROR_HALT(IOERRORCODE);
}

// A home field that did not convert is shown on row 4 after `label`, as it
// was read, and the run stops with no description.
void check_home_field(const Conversion& field, std::string_view text, std::string_view label) {
  const std::uint16_t ERR = field.code;
  if (ERR != 0) {
    GOTOXY(kLeftColumn, kOpenFailedRow);
    WRITE(label, text);
    ERROR_HALT(0);
  }
}

// Start of the run: console, title, and the home position into MYLAT and
// MYLON.
void START_RUN(Run& run) {
  CONSOLE_INIT();
  // The run's policy for a file call that a signal interrupts: its signals
  // are acted on first, the break key only on input.
  file_ops::set_interrupt_hooks({.signals = act_on_signals,
                                 .signals_and_break = act_on_signals_and_break,
                                 .arrived = &SIGNAL_ARRIVED});
  CLRSCR();
  GOTOXY(kLeftColumn, kTitleRow);
  WRITE("Range and Bearing Calculator.");

  // Opening the home-position file is unchecked.
  ASSIGN(run.MYFIL, MYFNAME);
  RESET(run.MYFIL);
  open_checked(MYFNAME);

  READLN(run.MYFIL, run.INLIN);  // only the first line is ever read
  IO_CHECK(kAtReadHomeLine);
  CLOSE(run.MYFIL);
  IO_CHECK(kAtCloseHomeFile);

  // The latitude first: when both are bad only the latitude is reported.
  const HomeLine home = parse_home_line(run.INLIN.view());
  run.MYLAT = home.lat.value;
  check_home_field(home.lat, home.lat_text, "Invalid home latitude: ");
  run.MYLON = home.lon.value;
  check_home_field(home.lon, home.lon_text, "Invalid home longitude: ");
}

// The station list pass and the replacement of the list.
[[noreturn]] void STATION_PASS(Run& run) {
  // Creating the work file and opening the list are unchecked. A list that
  // cannot be opened leaves the empty work file behind. One run per
  // directory: a run that cannot lock it (it is another run's) stops as if
  // the work file could not be created, and has touched nothing.
  ASSIGN(run.OUTFIL, OUTFNAME);
  LOCK_DIRECTORY(run.OUTFIL);
  open_checked(OUTFNAME);
  REWRITE(run.OUTFIL);
  open_checked(OUTFNAME);

  ASSIGN(run.INFIL, INFNAME);
  RESET(run.INFIL);
  open_checked(INFNAME);

  GOTOXY(kLeftColumn, kCalculatingRow);
  WRITE("Calculating Range and Bearing Information");
  GOTOXY(kCountLabelColumn, kCountRow);
  WRITE("Records processed -> ");  // the count follows from column 26
  run.CNT = 0;

  // One update per line while the list has more data; the test comes
  // before each line, so an empty list gets none.
  PROCESS_RECORDS(HomePosition{run.MYLAT, run.MYLON}, run.INFIL, run.OUTFIL, run.INLIN, run.CNT);

  CLOSE(run.INFIL);
  IO_CHECK(kAtCloseList);
  CLOSE(run.OUTFIL);  // the updated lines handed over and on stable storage
  IO_CHECK(kAtCloseWorkFile);

  // The replacement: the list is never deleted on its own. It must be one
  // that may be deleted (a read-only list stops the run here, both files
  // kept), and still the list that was read, unchanged (an edit saved
  // during the run stops it here too, the edit and the work file kept,
  // whether the edit comes before this check or in the instant before the
  // replacement); then the work file, if its name is still this run's file,
  // and the list exchange names in one step, so at every moment kpl2.txt is
  // either the old list or the complete new one.
  CHECK_REPLACEABLE(run.INFIL);
  IO_CHECK(kAtCheckListReplaceable);
  const ReplaceResult replaced = RENAME_OVER(run.OUTFIL, run.INFIL);
  IO_CHECK(replace_stop(replaced.step));

  HALT(0);  // a complete run
}

}  // namespace

void MAIN_ROUTINE() {
  // The run's state: owned here for the whole run and passed down.
  Run run;
  START_RUN(run);
  STATION_PASS(run);
}

}  // namespace rbear
