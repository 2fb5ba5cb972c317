// Export rows.
#include "list/export_rows.h"

#include <charconv>
#include <cmath>

#include "data/read_files.h"
#include "station/geometry.h"

namespace rbear::list {

namespace {

int whole(std::string_view text) {
  int value = 0;
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

}  // namespace

ExportRow export_row(std::string_view line, const StationUpdate& update, const LatLon& home) {
  ExportRow row;
  row.from = home;
  row.name = data::station_name(line);
  row.pos = {update.lat.value, update.lon.value == 0 ? 0.0 : -update.lon.value};
  row.bearing = whole(update.bearing_text.view());
  row.range_mi = whole(update.range_text.view());
  row.range_km = std::lround(update.range * kKilometresPerMile);
  row.long_path_bearing = long_path_bearing(row.bearing);
  row.long_path_range_mi = long_path_range(update.range);
  row.locator = locator_of(row.pos);
  return row;
}

ExportHome export_home(const HomePosition& home) {
  const LatLon pos{home.lat, home.lon == 0 ? 0.0 : -home.lon};
  return {pos, locator_of(pos)};
}

double path_degrees(double degrees) {
  constexpr double kScale = 1e6;
  return std::round(degrees * kScale) / kScale;
}

std::string number_text(double value) {
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

}  // namespace rbear::list
