// What an export says of each station: the list as rbear computes it (the
// same pure update: bearing and range are the updated line's columns),
// with kilometres, the long path and the locator.
#pragma once

#include <string>
#include <vector>

#include "data/paths.h"
#include "data/position.h"
#include "list/export_path.h"
#include "station/update.h"

namespace rbear::list {

using data::LatLon;
using data::locator_of;

using data::kKilometresPerMile;

struct ExportRow {
  std::string name;         // columns 1-20, blanks around them trimmed (raw bytes)
  LatLon pos;               // east positive
  int bearing;              // degrees, as the list shows it
  int range_mi;             // statute miles, as the list shows it
  long range_km;            // the unrounded range x kKilometresPerMile, rounded
  int long_path_bearing;    // (bearing + 180) mod 360
  long long_path_range_mi;  // 360 x 69.041 miles less the range, rounded
  std::string locator;      // 6 characters
  LatLon from;              // the home position, where its path starts
};

// The row of a station line that converted, its path from `home`.
[[nodiscard]] ExportRow export_row(std::string_view line, const StationUpdate& update,
                                   const LatLon& home);

// The home position as an export shows it.
struct ExportHome {
  LatLon pos;
  std::string locator;
};
[[nodiscard]] ExportHome export_home(const HomePosition& home);

// The property names, in the order every format gives them.
inline constexpr const char* kPropertyNames[] = {
    "name",     "latitude",          "longitude",          "bearing", "range_mi",
    "range_km", "long_path_bearing", "long_path_range_mi", "locator"};

// Appends the degrees of a point of the map rounded to six decimals
// (about 0.1 m), as RFC 7946 advises: plain decimal text, its trailing
// zeros (and a point with none after it) left out, no sign for 0
// ("-74.04", "180", "0.000001").
void append_point_degrees(std::string& out, double degrees);

}  // namespace rbear::list
