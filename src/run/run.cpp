#include "run/run.h"

#include "platform/console.h"
#include "platform/files.h"
#include "platform/halt.h"
#include "run/error_stop.h"
#include "run/record.h"
#include "run/state.h"
#include "station/fields.h"
#include "station/update.h"
#include "text/number_text.h"

namespace rbear {

namespace {

// Where each checked operation of the run sits, as a run-time stop names it.
constexpr CodeLocation kAtReadHomeLine{0x0001, 0x0060};
constexpr CodeLocation kAtCloseHomeFile{0x0001, 0x0070};
constexpr CodeLocation kAtListEndTest{0x0001, 0x0130};
constexpr CodeLocation kAtCloseList{0x0001, 0x0170};
constexpr CodeLocation kAtCloseWorkFile{0x0001, 0x0171};
constexpr CodeLocation kAtCheckListReplaceable{0x0001, 0x0180};
constexpr CodeLocation kAtReplaceList{0x0001, 0x0190};

// Row 4: a file could not be opened.
[[noreturn]] void open_failed(std::string_view name) {
  GOTOXY(1, 4);
  WRITE("DOS error ", Num{IOERRORCODE}, " while opening ", name, ".");
  ERROR_HALT(IOERRORCODE);
}

// Converts the home field of `width` characters from column `start` of
// INLIN into `value`, its result code going to ERR. A field that does not
// convert is shown on row 4 after `label`, as it was read, and the run
// stops with no description.
void convert_home_field(std::size_t start, std::size_t width, std::string_view label, Real& value) {
  const std::string_view text = COPY(INLIN, start, width);
  const Conversion field = TEXT_TO_REAL(text);
  value = field.value;
  ERR = field.code;
  if (ERR != 0) {
    GOTOXY(1, 4);
    WRITE(label, text);
    ERROR_HALT(0);
  }
}

// Start of the run: console, title, and the home position into MYLAT and
// MYLON.
void START_RUN() {
  CONSOLE_INIT();
  CLRSCR();
  GOTOXY(1, 2);
  WRITE("Range and Bearing Calculator.");
  R0 = kDegreesToRadians;

  // Opening the home-position file is unchecked: its code is fetched and
  // tested here.
  ASSIGN(INFIL, MYFNAME);
  RESET(INFIL);
  IOERRORCODE = IORESULT();
  if (IOERRORCODE != kIoOk) open_failed(MYFNAME);

  READLN(INFIL, INLIN);  // only the first line is ever read
  IO_CHECK(kAtReadHomeLine);
  CLOSE(INFIL);
  IO_CHECK(kAtCloseHomeFile);

  // The latitude first: when both are bad only the latitude is reported.
  convert_home_field(kHomeLatStart, kLatWidth, "Invalid home latitude: ", MYLAT);
  convert_home_field(kHomeLonStart, kLonWidth, "Invalid home longitude: ", MYLON);
}

// The station list pass and the replacement of the list.
[[noreturn]] void STATION_PASS() {
  // Creating the work file and opening the list are unchecked: each code is
  // fetched and tested here. A list that cannot be opened leaves the empty
  // work file behind. One run per directory: a run that cannot lock it (it
  // is another run's) stops as if the work file could not be created, and
  // has touched nothing.
  ASSIGN(OUTFIL, OUTFNAME);
  LOCK_DIRECTORY(OUTFIL);
  IOERRORCODE = IORESULT();
  if (IOERRORCODE != kIoOk) open_failed(OUTFNAME);
  REWRITE(OUTFIL);
  IOERRORCODE = IORESULT();
  if (IOERRORCODE != kIoOk) open_failed(OUTFNAME);

  ASSIGN(INFIL, INFNAME);
  RESET(INFIL);
  IOERRORCODE = IORESULT();
  if (IOERRORCODE != kIoOk) open_failed(INFNAME);

  GOTOXY(1, 5);
  WRITE("Calculating Range and Bearing Information");
  GOTOXY(5, 6);
  WRITE("Records processed -> ");  // the count follows from column 26
  CNT = 0;

  // One update per line while the list has more data; the test comes
  // before each line, so an empty list gets none.
  for (;;) {
    const bool at_end = TEXT_EOF(INFIL);
    IO_CHECK(kAtListEndTest);
    if (at_end) break;
    PROCESS_A_RECORD();
  }

  CLOSE(INFIL);
  IO_CHECK(kAtCloseList);
  CLOSE(OUTFIL);  // the updated lines handed over and on stable storage
  IO_CHECK(kAtCloseWorkFile);

  // The replacement: the list is never deleted on its own. It must be one that may
  // be deleted (a read-only list stops the run here, both files kept), and
  // still the list that was read, unchanged (an edit saved during the run
  // stops it here too, the edit and the work file kept, whether the edit
  // comes before this check or in the instant before the replacement);
  // then the work file, if its name is still this run's file, and the list
  // exchange names in one step, so at every moment kpl2.txt is either the
  // old list or the complete new one.
  CHECK_REPLACEABLE(INFIL);
  IO_CHECK(kAtCheckListReplaceable);
  const ReplaceStep failed_at = RENAME_OVER(OUTFIL, INFIL);
  IO_CHECK(failed_at == ReplaceStep::kCheckList ? kAtCheckListReplaceable : kAtReplaceList);

  HALT(0);  // a complete run
}

}  // namespace

void MAIN_ROUTINE() {
  START_RUN();
  STATION_PASS();
}

}  // namespace rbear
