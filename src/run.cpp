#include "run.h"

#include <numbers>

#include "errortext.h"
#include "fields.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/halt.h"
#include "record.h"
#include "state.h"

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
  CONSOLE_INIT();  // 1
  CLRSCR();        // 2
  GOTOXY(1, 2);    // 3
  WRITE("Range and Bearing Calculator.");
  R0 = std::numbers::pi / 180;  // 4

  ASSIGN(INFIL, MYFNAME);  // 5: unchecked
  RESET(INFIL);
  IOERRORCODE = IORESULT();
  if (IOERRORCODE != kIoOk) open_failed(MYFNAME);

  READLN(INFIL, INLIN);  // 6: only the first line
  IO_CHECK(kAtReadHomeLine);
  CLOSE(INFIL);
  IO_CHECK(kAtCloseHomeFile);

  convert_home_field(kHomeLatStart, kLatWidth, "Invalid home latitude: ", MYLAT);   // 7
  convert_home_field(kHomeLonStart, kLonWidth, "Invalid home longitude: ", MYLON);  // 8
}

// The station list pass and the replacement of the list.
[[noreturn]] void STATION_PASS() {
  ASSIGN(OUTFIL, OUTFNAME);  // 1: unchecked
  REWRITE(OUTFIL);
  IOERRORCODE = IORESULT();
  if (IOERRORCODE != kIoOk) open_failed(OUTFNAME);

  ASSIGN(INFIL, INFNAME);  // 2: unchecked
  RESET(INFIL);
  IOERRORCODE = IORESULT();
  if (IOERRORCODE != kIoOk) open_failed(INFNAME);

  GOTOXY(1, 5);  // 3
  WRITE("Calculating Range and Bearing Information");
  GOTOXY(5, 6);  // 4
  WRITE("Records processed -> ");
  CNT = 0;  // 5

  for (;;) {  // 6
    const bool at_end = TEXT_EOF(INFIL);
    IO_CHECK(kAtListEndTest);
    if (at_end) break;
    PROCESS_A_RECORD();
  }

  CLOSE(INFIL);  // 7
  IO_CHECK(kAtCloseList);
  CLOSE(OUTFIL);  // the updated lines handed over and on stable storage
  IO_CHECK(kAtCloseWorkFile);

  // 8 and 9: the list is never deleted on its own. It must be one that may
  // be deleted (a read-only list stops the run here, both files kept); then
  // the work file replaces it in one atomic rename, so at every moment
  // kpl2.txt is either the old list or the complete new one.
  CHECK_REPLACEABLE(INFIL);
  IO_CHECK(kAtCheckListReplaceable);
  RENAME_OVER(OUTFIL, INFIL);
  IO_CHECK(kAtReplaceList);

  HALT(0);  // 10
}

}  // namespace

void MAIN_ROUTINE() {
  START_RUN();
  STATION_PASS();
}

void ERROR_HALT(std::uint16_t code) {
  if (code != 0) {  // 1
    GOTOXY(1, 18);
    WRITE("Error description: ", ERRORTEXT(code));
  }
  GOTOXY(1, 20);  // 2
  WRITE("Press any key to continue...");
  while (!KEYPRESSED()) WAIT_FOR_KEY();               // 3
  while (KEYPRESSED()) static_cast<void>(READKEY());  // 4: every waiting key
  HALT(1);                                            // 5
}

}  // namespace rbear
