// Positions as people write them: two decimal numbers (latitude, then
// longitude, north and east positive, or with hemisphere letters), a
// Maidenhead locator, or an ADIF coordinate. Degrees throughout, longitude
// EAST positive (the list's own longitude, west positive, is made from it
// only when a line is written).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "data/locator.h"

namespace rbear::data {

// One coordinate: a decimal number with a sign or a hemisphere letter
// before or after it (N/S for a latitude, E/W for a longitude, either
// case), within 90 or 180 degrees. nullopt with `reason` set otherwise.
enum class Axis : bool { kLatitude, kLongitude };
[[nodiscard]] std::optional<double> parse_coordinate(std::string_view text, Axis axis,
                                                     std::string& reason);

// A position as typed: "LAT LON" (blanks or a comma between), each as
// parse_coordinate takes it; the two may come in either order when their
// hemisphere letters say which is which; or a locator.
[[nodiscard]] std::optional<LatLon> parse_position(std::string_view text, std::string& reason);

// An ADIF 3 location: "XDDD MM.MMM", X one of N S E W, degrees 0-180 and
// minutes below 60. nullopt with `reason` set otherwise.
[[nodiscard]] std::optional<double> parse_adif_location(std::string_view text, Axis axis,
                                                        std::string& reason);

}  // namespace rbear::data
