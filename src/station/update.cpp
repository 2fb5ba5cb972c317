// The pure update of one station line: fields converted, range and bearing,
// the updated line.
#include "station/update.h"

#include "station/geometry.h"

namespace rbear {

StationUpdate update_station_line(const HomePosition& home, std::string_view line) {
  StationUpdate out;
  out.lat = TEXT_TO_REAL(COPY(line, kLatStart, kLatWidth));
  out.lon = TEXT_TO_REAL(COPY(line, kLonStart, kLonWidth));
  out.skip = out.lat.code != 0 || out.lon.code != 0;

  if (!out.skip) {
    // The home position is turned into radians anew for every line: a line
    // is never updated from the values of an earlier one.
    out.l1 = home.lat * kDegreesToRadians;
    out.w1 = home.lon * kDegreesToRadians;
    out.l2 = out.lat.value * kDegreesToRadians;
    out.w2 = out.lon.value * kDegreesToRadians;
    CALC(out.l1, out.w1, out.l2, out.w2, out.range, out.bearing);
    out.bearing_text = REAL_TO_TEXT<kBearingWidth>(out.bearing, kBearingWidth, kBearingWidth);
    out.range_text = REAL_TO_TEXT<kRangeWidth>(out.range, kRangeWidth, kRangeWidth);
  } else {
    out.l1 = out.w1 = out.l2 = out.w2 = 0;
    out.range = out.bearing = 0;
    out.bearing_text.clear();
    out.range_text.clear();
  }

  build_updated_line(line, {out.bearing_text.view(), out.range_text.view()}, out.line);
  return out;
}

}  // namespace rbear
