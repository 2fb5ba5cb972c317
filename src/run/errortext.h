// Descriptions of I/O result codes and run-time error numbers.
#pragma once

#include <cstdint>
#include <string_view>

namespace rbear {

// The description of `code`; "Unknown error condition" for a code without
// an entry. No side effects.
[[nodiscard]] std::string_view ERRORTEXT(std::uint16_t code);

}  // namespace rbear
