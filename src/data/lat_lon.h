// A position on the globe as the programs beside rbear hold it, and the
// one conversion to and from the fields of the station list and the home
// file. Degrees throughout; latitude north positive, longitude EAST
// positive. The data files keep the longitude WEST positive: a position
// is flipped when it is read from a line and when it is written into one.
#pragma once

#include <cmath>

namespace rbear::data {

// The largest magnitude of a latitude and of a longitude, degrees.
inline constexpr double kMaxLatitude = 90;
inline constexpr double kMaxLongitude = 180;

struct LatLon {
  double lat;  // north positive, -90..90
  double lon;  // east positive, -180..180
};

// The longitude `lon_east` (degrees, east positive) as the data files keep
// it, west positive; never a negative zero.
[[nodiscard]] constexpr double west_positive(double lon_east) {
  return lon_east == 0 ? 0.0 : -lon_east;
}

// The longitude `lon_west` of a data file (degrees, west positive), east
// positive; never a negative zero.
[[nodiscard]] constexpr double east_positive(double lon_west) {
  return west_positive(lon_west);
}

// The position of a line's fields: `lat` degrees north positive,
// `lon_west` degrees WEST positive.
[[nodiscard]] constexpr LatLon from_list_fields(double lat, double lon_west) {
  return {lat, east_positive(lon_west)};
}

// Whether `lat` and `lon` (degrees; the sign of either does not matter) lie
// within 90 and 180 degrees; a NaN does not.
[[nodiscard]] inline bool within_globe(double lat, double lon) {
  return std::fabs(lat) <= kMaxLatitude && std::fabs(lon) <= kMaxLongitude;
}

}  // namespace rbear::data
