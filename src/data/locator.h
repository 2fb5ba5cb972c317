// Maidenhead locators: the centre of a locator's square and the locator of
// a position, for every program that shows or reads them. Degrees, north
// and EAST positive.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "data/lat_lon.h"

namespace rbear::data {

// A Maidenhead locator of 4 to `longest` characters (at most 12), an even
// number (either case), taken at the centre of its cell. nullopt with `reason`
// set otherwise.
[[nodiscard]] std::optional<LatLon> locator_centre(std::string_view locator, std::string& reason,
                                                   std::size_t longest = 8);

// The locator of `pairs` pairs of characters (1 to 6: 2 to 12
// characters; 3 gives the 6-character locator, FN20xr) of the cell that
// holds `pos`, the letters after the field in small letters. A cell holds
// its south and west edges: 180 degrees of longitude, east or west, is in
// the first column (AJ for 0 N 180 E); the north pole, which no cell's
// south edge holds, is in the top row (JR09ax for 90 N 0 E). Empty when
// `pairs` is out of range.
inline constexpr std::size_t kLocatorPairs = 3;
[[nodiscard]] std::string locator_of(const LatLon& pos, std::size_t pairs = kLocatorPairs);

}  // namespace rbear::data
