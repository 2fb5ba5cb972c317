// Export rows.
#include "list/export_rows.h"

#include <charconv>
#include <cmath>

#include "data/lat_lon.h"
#include "data/read_files.h"
#include "data/text_tools.h"
#include "station/geometry.h"

namespace rbear::list {

ExportRow export_row(std::string_view line, const StationUpdate& update, const LatLon& home) {
  ExportRow row;
  row.from = home;
  row.name = data::station_name(line);
  // The list holds longitude west positive and the row east positive, so the locator below is
  // taken from the converted position.
  row.pos = data::from_list_fields(update.lat.value, update.lon.value);
  const data::PathFigures paths = data::path_figures(update);
  row.bearing = paths.shown_bearing;
  row.range_mi = static_cast<int>(paths.shown_range_mi);
  row.range_km = paths.shown_range_km;
  row.long_path_bearing = paths.shown_long_bearing;
  row.long_path_range_mi = paths.shown_long_range_mi;
  row.locator = locator_of(row.pos);
  return row;
}

ExportHome export_home(const HomePosition& home) {
  const LatLon pos = data::from_list_fields(home.lat, home.lon);
  return {pos, locator_of(pos)};
}

// Works in whole millionths of a degree: -74.04 becomes -74040000 units, written as "-", 74 and a
// fraction of 40000, which strips to 4 with two digits left.
void append_point_degrees(std::string& out, double degrees) {
  constexpr int kDecimals = 6;
  constexpr unsigned kBase = 10;
  constexpr unsigned long long kWhole = 1'000'000;  // units of 1e-6 degree in a degree
  const long long units = std::llround(degrees * static_cast<double>(kWhole));
  // The sign is that of the rounded units, so -0.0000001 gives "0" and not "-0".
  if (units < 0) out += '-';
  const unsigned long long magnitude = units < 0 ? 0ULL - static_cast<unsigned long long>(units)
                                                 : static_cast<unsigned long long>(units);
  char buf[32];
  const auto whole = std::to_chars(buf, buf + sizeof buf, magnitude / kWhole);
  out.append(buf, whole.ptr);
  unsigned long long fraction = magnitude % kWhole;
  // A fraction of 0 has to leave here: the loop below would divide it by ten without end.
  if (fraction == 0) return;
  int digits = kDecimals;
  while (fraction % kBase == 0) {
    fraction /= kBase;
    --digits;
  }
  char decimals[kDecimals + 1];
  decimals[0] = '.';
  // Filled from the right, so the fraction's leading zeros come back: 4 with two digits is ".04".
  for (int k = digits; k > 0; --k) {
    decimals[k] = static_cast<char>('0' + fraction % kBase);
    fraction /= kBase;
  }
  out.append(decimals, static_cast<std::size_t>(digits) + 1);
}

}  // namespace rbear::list
