// Decimal text of unsigned 16-bit numbers, as both the console and the text
// files write them: digits without leading zeros (a single 0 for zero), then
// blanks in front up to a width, never cut. Also the digits of any unsigned
// 64-bit number, for the number formatting of the station lines.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rbear {

// Longest text UINT_TO_TEXT can give: 5 digits, or the width when larger.
inline constexpr std::size_t kMaxNumberWidth = 255;

// Most digits DIGITS_BEFORE writes: those of 2^64 - 1.
inline constexpr std::size_t kMaxUint64Digits = 20;

namespace numtext_detail {

// "00" "01" ... "99": two digits per division by 100, half the divisions
// of one digit at a time.
struct DigitPairs {
  char text[200];
  constexpr DigitPairs() : text() {
    for (int k = 0; k < 100; ++k) {
      text[2 * k] = static_cast<char>('0' + k / 10);
      text[2 * k + 1] = static_cast<char>('0' + k % 10);
    }
  }
};
inline constexpr DigitPairs kDigitPairs;

}  // namespace numtext_detail

// Writes the decimal digits of `value` (a single 0 for zero) so that they
// end just before `end`, and returns where they start (at most
// kMaxUint64Digits before `end`).
constexpr char* DIGITS_BEFORE(char* end, std::uint64_t value) {
  const char* const pairs = numtext_detail::kDigitPairs.text;
  while (value >= 100) {
    const std::uint64_t rest = value % 100;
    value /= 100;
    end -= 2;
    end[0] = pairs[2 * rest];
    end[1] = pairs[2 * rest + 1];
  }
  if (value >= 10) {
    end -= 2;
    end[0] = pairs[2 * value];
    end[1] = pairs[2 * value + 1];
  } else {
    *--end = static_cast<char>('0' + value);
  }
  return end;
}

// Writes the text of `value` padded to `width` into `out` (which holds at
// least max(5, width) characters) and returns its length. No terminator.
constexpr std::size_t UINT_TO_TEXT(std::uint16_t value, std::size_t width, char* out) {
  constexpr std::size_t kMaxDigits = 5;
  // The digits right-justified in five characters of blanks.
  char text[kMaxDigits] = {' ', ' ', ' ', ' ', ' '};
  const char* const first = DIGITS_BEFORE(text + kMaxDigits, value);
  const std::size_t count = static_cast<std::size_t>(text + kMaxDigits - first);
  std::size_t len = 0;
  for (std::size_t pad = kMaxDigits; pad < width; ++pad) out[len++] = ' ';
  if (width >= kMaxDigits) {  // the count's case: all five, in one go
    for (std::size_t k = 0; k < kMaxDigits; ++k) out[len + k] = text[k];
    return len + kMaxDigits;
  }
  const std::size_t shown = count > width ? count : width;
  for (std::size_t k = 0; k < shown; ++k) out[len + k] = text[kMaxDigits - shown + k];
  return len + shown;
}

}  // namespace rbear
