// The short and the long path from home to a station: the bearings and
// ranges that every program beside rbear shows (the export, rbear-list's
// heading, rbear-turn), worked out by the one formula rbear uses (CALC)
// and rounded as its columns are.
#pragma once

#include "data/locator.h"
#include "station/update.h"

namespace rbear::data {

// Kilometres in a statute mile.
inline constexpr double kKilometresPerMile = 1.609344;

struct PathFigures {
  // The short path, unrounded: the initial bearing in degrees clockwise
  // from true north (0 to 360), the range in statute miles.
  double bearing = 0;
  double range_mi = 0;
  // The long path, unrounded: the bearing the other way round the same
  // great circle, (bearing + 180) mod 360 degrees, and the circumference
  // (360 x 69.041 miles) less the short path's range, in statute miles.
  double long_bearing = 0;
  double long_range_mi = 0;
  // As the list shows them: the bearing and range columns of the updated
  // line (whole degrees and miles), the long path's bearing from the shown
  // bearing, (shown + 180) mod 360, and its range rounded to whole miles;
  // kilometres are the unrounded miles x 1.609344, rounded.
  int shown_bearing = 0;
  long shown_range_mi = 0;
  long shown_range_km = 0;
  int shown_long_bearing = 0;
  long shown_long_range_mi = 0;
  long shown_long_range_km = 0;
};

// The paths of a station line that converted (update.skip false), as the
// updated line shows them.
[[nodiscard]] PathFigures path_figures(const StationUpdate& update);

// The paths from `home` (degrees, latitude north positive, longitude WEST
// positive, as the home line has them) to `station` (degrees, latitude
// north positive, longitude EAST positive), with the station's position
// unrounded.
[[nodiscard]] PathFigures path_figures(const HomePosition& home, const LatLon& station);

}  // namespace rbear::data
