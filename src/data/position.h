// Positions as people write them: latitude then longitude as decimal
// degrees (north and east positive, or with hemisphere letters), as
// degrees, minutes and seconds, a Maidenhead locator, or an ADIF
// coordinate. Degrees throughout, longitude EAST positive (the list's own
// longitude, west positive, is made from it only when a line is written).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "data/locator.h"

namespace rbear::data {

// One coordinate, degrees (north or east positive), within 90 or 180:
// - a decimal number with a sign (-74.01), or with a hemisphere letter
//   before or after it, a blank between them or none (74.01W, W 74.01):
//   N/S for a latitude, E/W for a longitude, either case;
// - degrees and minutes, or degrees, minutes and seconds, with marks
//   (40°42'46", 40°42.77', the marks ° ' " or ′ ″) or blanks between them
//   (40 42 46), and a sign or a hemisphere letter; only the last part may
//   have decimals, and minutes and seconds are below 60.
// nullopt with `reason` set otherwise.
enum class Axis : bool { kLatitude, kLongitude };
[[nodiscard]] std::optional<double> parse_coordinate(std::string_view text, Axis axis,
                                                     std::string& reason);

// Whether `text` is written as a locator rather than as numbers: no blank
// or comma in it, and two letters first. parse_position then reads it as
// one, and a TARGET that is one is said to be a locator.
[[nodiscard]] bool is_locator_text(std::string_view text);

// A position as typed: a latitude and a longitude, each as
// parse_coordinate takes it, with blanks or a comma between them (the two
// may come in either order when their hemisphere letters say which is
// which: 74.01W 40.71N); or a locator. Where nothing marks the end of the
// latitude (40 42 46 74 0 21), the parts are split in two halves.
[[nodiscard]] std::optional<LatLon> parse_position(std::string_view text, std::string& reason);

// An ADIF 3 location: "XDDD MM.MMM", X one of N S E W, degrees 0-180 and
// minutes below 60. Degrees, north or east positive; nullopt with `reason`
// set otherwise.
[[nodiscard]] std::optional<double> parse_adif_location(std::string_view text, Axis axis,
                                                        std::string& reason);

}  // namespace rbear::data
