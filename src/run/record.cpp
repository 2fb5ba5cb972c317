#include "run/record.h"

#include <string_view>

#include "platform/console/console.h"
#include "platform/files/text_file.h"
#include "platform/halt.h"
#include "run/error_stop.h"
#include "run/state.h"
#include "station/update.h"

namespace rbear {

namespace {

constexpr CodeLocation kAtReadStationLine{0x0002, 0x0030};
constexpr CodeLocation kAtShowCount{0x0002, 0x0100};

}  // namespace

void PROCESS_A_RECORD() {
  CNT = static_cast<std::uint16_t>(CNT + 1);  // every line counts, converted or not

  READLN(INFIL, INLIN);
  IO_CHECK(kAtReadStationLine);

  // Convert, compute and format; the run keeps what the update worked out
  // in its program-wide variables.
  const StationUpdate update = update_station_line(HomePosition{MYLAT, MYLON}, INLIN);
  HISLAT = update.lat.value;
  HISLON = update.lon.value;
  ERR = update.lon.code;  // the code of the last conversion made
  SKIP = update.skip;
  L1 = update.l1;
  W1 = update.w1;
  L2 = update.l2;
  W2 = update.w2;
  R = update.range;
  B = update.bearing;
  BEARING = update.bearing_text;
  RANGE = update.range_text;

  // The updated line and its line end; the write is unchecked, its code
  // fetched and tested here.
  WRITE_TEXT(OUTFIL, std::string_view(update.line, kUpdatedLineLength));
  WRITELN(OUTFIL);
  IOERRORCODE = IORESULT();
  if (IOERRORCODE != kIoOk) {
    GOTOXY(1, 7);
    WRITE("DOS Error ", Num{IOERRORCODE}, " writing updates to ", OUTFNAME);
    ERROR_HALT(IOERRORCODE);
  }

  // The running count, right-justified in columns 26-30 of row 6.
  write_number_at(26, 6, Num{CNT, 5});
  IO_CHECK(kAtShowCount);
}

}  // namespace rbear
