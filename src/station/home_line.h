// The home position from the first line of the home-position file: both
// fields as read and as converted, for every program that reads it.
#pragma once

#include <string_view>

#include "text/number_text.h"

namespace rbear {

struct HomeLine {
  std::string_view lat_text;  // columns 1-5, as read (a view into the line)
  std::string_view lon_text;  // columns 6-11
  Conversion lat;             // degrees, north positive, and its code
  Conversion lon;             // degrees, WEST positive, and its code
};

// Both home fields of `line`, each converted with the field conversion.
// The caller decides what a failure means; the programs check the latitude
// first.
[[nodiscard]] HomeLine parse_home_line(std::string_view line);

}  // namespace rbear
