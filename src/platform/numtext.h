// Decimal text of unsigned 16-bit numbers, as both the console and the text
// files write them: digits without leading zeros (a single 0 for zero), then
// blanks in front up to a width, never cut.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rbear {

// Longest text UINT_TO_TEXT can give: 5 digits, or the width when larger.
inline constexpr std::size_t kMaxNumberWidth = 255;

// Writes the text of `value` padded to `width` into `out` (which holds at
// least max(5, width) characters) and returns its length. No terminator.
constexpr std::size_t UINT_TO_TEXT(std::uint16_t value, std::size_t width, char* out) {
  char digits[5] = {};
  std::size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value = static_cast<std::uint16_t>(value / 10);
  } while (value != 0);
  std::size_t len = 0;
  for (std::size_t pad = n; pad < width; ++pad) out[len++] = ' ';
  while (n > 0) out[len++] = digits[--n];
  return len;
}

}  // namespace rbear
