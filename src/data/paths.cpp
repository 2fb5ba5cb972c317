// Short and long paths from the range and bearing of CALC.
#include "data/paths.h"

#include <charconv>
#include <cmath>

#include "data/lat_lon.h"
#include "station/geometry.h"
#include "text/number_text.h"

namespace rbear::data {

namespace {

constexpr double kFullTurn = 360;
constexpr double kHalfTurn = 180;

// The whole number a column shows (blanks before it).
long column_value(std::string_view text) {
  // Stays 0 when the column holds no number, since from_chars leaves its target alone on failure
  // and the error code is not looked at.
  long value = 0;
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  // from_chars does not skip leading blanks, so they have to be gone by now.
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

PathFigures figures(Real range, Real bearing, std::string_view bearing_text,
                    std::string_view range_text) {
  PathFigures p;
  p.bearing = bearing;
  p.range_mi = range;
  // A bearing of 270 gives 450, which wraps to 90; 180 gives 0, not 360.
  p.long_bearing = std::fmod(bearing + kHalfTurn, kFullTurn);
  p.long_range_mi = kCircumferenceMiles - range;
  // Read back from the column text, not rounded again here, so the figure agrees with the line
  // shown.
  p.shown_bearing = static_cast<int>(column_value(bearing_text));
  p.shown_range_mi = column_value(range_text);
  // From the unrounded miles: 100.4 gives 162 km, where a rounded 100 would give 161.
  p.shown_range_km = std::lround(range * kKilometresPerMile);
  p.shown_long_bearing = long_path_bearing(p.shown_bearing);
  p.shown_long_range_mi = long_path_range(range);
  p.shown_long_range_km = std::lround(p.long_range_mi * kKilometresPerMile);
  return p;
}

}  // namespace

PathFigures path_figures(const StationUpdate& update) {
  return figures(update.range, update.bearing, update.bearing_text.view(),
                 update.range_text.view());
}

PathFigures path_figures(const HomePosition& home, const LatLon& station) {
  // The same arguments and the same rounding as the update of a line.
  const Real station_west = west_positive(station.lon);
  Real range = 0;
  Real bearing = 0;
  // Angles go in as radians; home.lon is already west positive, so only the station's longitude is
  // converted.
  CALC(home.lat * kDegreesToRadians, home.lon * kDegreesToRadians, station.lat * kDegreesToRadians,
       station_west * kDegreesToRadians, range, bearing);
  const auto bearing_text = REAL_TO_TEXT<kBearingWidth>(bearing, kBearingWidth, kBearingWidth);
  const auto range_text = REAL_TO_TEXT<kRangeWidth>(range, kRangeWidth, kRangeWidth);
  return figures(range, bearing, bearing_text.view(), range_text.view());
}

}  // namespace rbear::data
