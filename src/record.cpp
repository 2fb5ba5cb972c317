/*
 * Turns the station line held in INLIN into its updated form, and around that reads the line,
 * writes the result and refreshes the count on the screen. Both functions work through shared
 * globals: MYLAT, MYLON and R0 must be set, and INLIN filled, before the update runs.
 */
#include "record.h"

#include <string_view>

#include "fields.h"
#include "geometry.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/halt.h"
#include "run.h"
#include "state.h"

namespace rbear {

namespace {

constexpr CodeLocation kAtReadStationLine{0x0002, 0x0030};
constexpr CodeLocation kAtShowCount{0x0002, 0x0100};

}  // namespace

void UPDATE_STATION_LINE(char (&updated)[kUpdatedLineLength]) {
  SKIP = false;                                                            // 2
  const Conversion lat = TEXT_TO_REAL(COPY(INLIN, kLatStart, kLatWidth));  // 4
  HISLAT = lat.value;
  ERR = lat.code;
  if (ERR != 0) SKIP = true;
  const Conversion lon = TEXT_TO_REAL(COPY(INLIN, kLonStart, kLonWidth));  // 5
  HISLON = lon.value;
  // Overwrites the latitude's code, so after both conversions ERR tells only of the longitude;
  // SKIP is what remembers a failed latitude.
  ERR = lon.code;
  if (ERR != 0) SKIP = true;

  if (!SKIP) {  // 6
    L1 = MYLAT * R0;
    W1 = MYLON * R0;
    L2 = HISLAT * R0;
    W2 = HISLON * R0;
    CALC(L1, W1, L2, W2, R, B);
    BEARING = REAL_TO_TEXT<kBearingWidth>(B, kBearingWidth, kBearingWidth);
    RANGE = REAL_TO_TEXT<kRangeWidth>(R, kRangeWidth, kRangeWidth);
  } else {  // 7
    BEARING.clear();
    RANGE.clear();
  }

  BUILD_UPDATED_LINE(INLIN, BEARING, RANGE, updated);
}

void PROCESS_A_RECORD() {
  // Kept to 16 bits: after 65535 the count goes back to 0.
  CNT = static_cast<std::uint16_t>(CNT + 1);  // 1: every line counts

  READLN(INFIL, INLIN);  // 3
  IO_CHECK(kAtReadStationLine);

  char updated[kUpdatedLineLength];  // 2, 4-7
  UPDATE_STATION_LINE(updated);

  WRITE_TEXT(OUTFIL, std::string_view(updated, kUpdatedLineLength));  // 8: unchecked
  WRITELN(OUTFIL);
  IOERRORCODE = IORESULT();

  // ERROR_HALT does not return, so the count on the screen stays at the line before the one that
  // failed.
  if (IOERRORCODE != kIoOk) {  // 9
    GOTOXY(1, 7);
    WRITE("DOS Error ", Num{IOERRORCODE}, " writing updates to ", OUTFNAME);
    ERROR_HALT(IOERRORCODE);
  }

  GOTOXY(26, 6);  // 10
  WRITE(Num{CNT, 5});
  IO_CHECK(kAtShowCount);
}

}  // namespace rbear
