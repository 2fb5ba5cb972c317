// rbear-map's input: the two files read with the file services and every
// station line updated as rbear updates it.
#include "map/input.h"

#include <cmath>

#include "data/lat_lon.h"
#include "data/locator.h"
#include "data/read_files.h"
#include "station/home_line.h"
#include "text/number_text.h"
#include "text/pstring.h"

namespace rbear::map {

bool home_from_line(std::string_view line, Input& input, std::string& reason) {
  const HomeLine home = parse_home_line(line);
  input.home_lat_text = std::string(home.lat_text);
  input.home_lon_text = std::string(home.lon_text);
  reason = data::home_line_fault(home);
  if (!reason.empty()) return false;
  input.home = {home.lat.value, home.lon.value};
  return true;
}

void add_station_line(std::string_view line, Input& input) {
  ++input.lines;
  const StationUpdate update = update_station_line(input.home, line);
  // A position far off the globe (a latitude of 1E30) still converts; one
  // whose range or bearing is not a number cannot be drawn.
  if (update.skip || !std::isfinite(update.range) || !std::isfinite(update.bearing)) {
    ++input.skipped;
    return;
  }
  const data::LatLon pos = data::from_list_fields(update.lat.value, update.lon.value);
  input.stations.push_back({data::station_name(line),
                            update.range,
                            update.bearing,
                            std::string(update.range_text.view()),
                            std::string(update.bearing_text.view()),
                            {update.lat.value, update.lon.value},
                            data::locator_of(pos)});
}

bool read_input(Input& input, InputError& error) {
  // The home position: the first line only.
  LineString line;
  if (!data::read_first_line(kHomeFileName, line, error)) return false;
  std::string reason;
  if (!home_from_line(line.view(), input, reason)) {
    error = {kHomeFileName, reason};
    return false;
  }
  return data::read_lines(
      kListFileName, [&input](std::string_view text) { add_station_line(text, input); }, error);
}

}  // namespace rbear::map
