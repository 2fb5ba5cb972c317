// Maidenhead locators: the centre of a locator's square and the locator of
// a position, for every program that shows or reads them. Degrees, north
// and EAST positive.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace rbear::data {

struct LatLon {
  double lat;  // north positive, -90..90
  double lon;  // east positive, -180..180
};

// A Maidenhead locator of 4 to `longest` characters, an even number
// (either case), taken at the centre of its square. nullopt with `reason`
// set otherwise.
[[nodiscard]] std::optional<LatLon> locator_centre(std::string_view locator, std::string& reason,
                                                   std::size_t longest = 8);

// The 6-character locator of the square that holds `pos`, the subsquare
// in small letters (FN20xr).
[[nodiscard]] std::string locator_of(const LatLon& pos);

}  // namespace rbear::data
