// A count with its noun, for rbear-list's messages: "1 name", "2 names".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rbear::list {

// `count` and the noun, `one` for a count of 1, `many` otherwise.
[[nodiscard]] inline std::string counted(std::size_t count, std::string_view one,
                                         std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace rbear::list
