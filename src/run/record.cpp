// The station record update of the pass: one line read, updated, written
// to the work file, and counted on the screen.
#include "run/record.h"

#include <string_view>

#include "platform/console/console.h"
#include "platform/halt.h"
#include "run/error_stop.h"
#include "run/screen_layout.h"
#include "run/state.h"

namespace rbear {

namespace {

constexpr CodeLocation kAtReadStationLine{0x0002, 0x0030};
constexpr CodeLocation kAtShowCount{0x0002, 0x0100};

}  // namespace

// Kept out of line: inlined into the pass, it is compiled with the square
// root called in the maths library instead of inlined, and the line costs
// about 20 instructions more (callgrind).
[[gnu::noinline]] void PROCESS_A_RECORD(const HomePosition& home, TextFile& INFIL, TextFile& OUTFIL,
                                        LineString& INLIN, std::uint16_t& CNT) {
  CNT = static_cast<std::uint16_t>(CNT + 1);  // every line counts, converted or not

  READLN(INFIL, INLIN);
  IO_CHECK(kAtReadStationLine);

  // Convert, compute and format: the pure update of one line.
  const StationUpdate update = update_station_line(home, INLIN);

  // The updated line and its line end; the write is unchecked, its code
  // fetched and tested here.
  WRITE_TEXT(OUTFIL, std::string_view(update.line, kUpdatedLineLength));
  WRITELN(OUTFIL);
  const IoCode IOERRORCODE = IORESULT();
  if (IOERRORCODE != kIoOk) {
    GOTOXY(kLeftColumn, kWriteFailedRow);
    WRITE("DOS Error ", Num{IOERRORCODE}, " writing updates to ", OUTFNAME);
    ERROR_HALT(IOERRORCODE);
  }

  // The running count, right-justified in columns 26-30 of row 6.
  write_number_at(kCountColumn, kCountRow, Num{CNT, kCountWidth});
  IO_CHECK(kAtShowCount);
}

}  // namespace rbear
