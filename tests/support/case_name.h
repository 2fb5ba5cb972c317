// A GoogleTest case name made from any text (a file name, the words of a
// command line), for the name generator of a parameterised suite: letters
// and digits kept, a minus sign spelled out (so that "-33.87" and "33.87"
// stay apart), every other byte an underscore.
#pragma once

#include <string>
#include <string_view>

namespace rbear::testing {

inline std::string case_name(std::string_view text) {
  std::string name;
  for (const char c : text) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (alnum) {
      name += c;
    } else if (c == '-') {
      name += "minus";
    } else {
      name += '_';
    }
  }
  return name.empty() ? "empty" : name;
}

}  // namespace rbear::testing
