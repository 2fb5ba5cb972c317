// The update of one station line: its position converted, range and
// bearing from home, and the updated line. A pure function of the home
// position and the line, the one update of a station line: the run, its
// worker pool, rbear-map and rbear-list all call it.
#pragma once

#include <cstdint>
#include <numbers>
#include <string_view>

#include "station/fields.h"
#include "text/number_text.h"
#include "text/pstring.h"
#include "text/real.h"

namespace rbear {

// Degrees to radians, pi/180.
inline constexpr Real kDegreesToRadians = std::numbers::pi_v<Real> / 180;

// The home position, degrees: latitude north positive, longitude WEST
// positive, as converted from the home line (never checked for range).
struct HomePosition {
  Real lat;
  Real lon;
};

// Everything the update of one line works out.
struct StationUpdate {
  Conversion lat;  // the latitude field (columns 21-25), degrees, and its code
  Conversion lon;  // the longitude field (columns 26-31), degrees, and its code
  bool skip;       // either field did not convert: no range or bearing
  Real l1, w1;     // home latitude and longitude, radians (0 when skipped)
  Real l2, w2;     // station latitude and longitude, radians (0 when skipped)
  Real range;      // statute miles, from CALC (0 when skipped)
  Real bearing;    // degrees, from CALC (0 when skipped)
  PString<kBearingWidth> bearing_text;  // its column's width, empty when skipped
  PString<kRangeWidth> range_text;      // its column's width, empty when skipped
  char line[kUpdatedLineLength];        // the updated line, no line end
};

// Updates the station line `line` (as read: at most 255 characters, no line
// end): both fields are always converted, even when the first fails; when
// both converted, range and bearing come from CALC on the positions times
// kDegreesToRadians and are formatted as whole numbers in the widths of
// their columns; the updated line is build_updated_line's of `line` and
// those texts (blank columns when skipped).
[[nodiscard]] StationUpdate update_station_line(const HomePosition& home, std::string_view line);

}  // namespace rbear
