// Number text: the field conversion (text to number), the number
// formatting (number to whole-number text), and the decimal text of
// unsigned numbers that the console and the text files write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/pstring.h"
#include "text/real.h"

namespace rbear {

// Longest text uint_to_text can give: 5 digits, or the width when larger.
inline constexpr std::size_t kMaxNumberWidth = 255;

// Most digits digits_before writes: those of 2^64 - 1.
inline constexpr std::size_t kMaxUint64Digits = 20;

namespace number_text_detail {

// "00" "01" ... "99": two digits per division by 100, half the divisions
// of one digit at a time.
struct DigitPairs {
  char text[200];
  constexpr DigitPairs() : text() {
    for (std::size_t k = 0; k < 100; ++k) {
      text[2 * k] = static_cast<char>('0' + k / 10);
      text[2 * k + 1] = static_cast<char>('0' + k % 10);
    }
  }
};
inline constexpr DigitPairs kDigitPairs;

}  // namespace number_text_detail

// Writes the decimal digits of `value` (a single 0 for zero) so that they
// end just before `end`, and returns where they start (at most
// kMaxUint64Digits before `end`).
constexpr char* digits_before(char* end, std::uint64_t value) {
  const char* const pairs = number_text_detail::kDigitPairs.text;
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

// The decimal text of an unsigned 16-bit number: digits without leading
// zeros (a single 0 for zero), then blanks in front up to a width, never
// cut. Writes the text of `value` padded to `width` into `out` (which holds at
// least max(5, width) characters) and returns its length. No terminator.
constexpr std::size_t uint_to_text(std::uint16_t value, std::size_t width, char* out) {
  constexpr std::size_t kMaxDigits = 5;
  // The digits right-justified in five characters of blanks.
  char text[kMaxDigits] = {' ', ' ', ' ', ' ', ' '};
  const char* const first = digits_before(text + kMaxDigits, value);
  const std::size_t count = static_cast<std::size_t>(text + kMaxDigits - first);
  // Blanks beyond five first, then the last max(digits, width) of the five.
  std::size_t len = 0;
  for (std::size_t pad = kMaxDigits; pad < width; ++pad) out[len++] = ' ';
  const std::size_t field = width < kMaxDigits ? width : kMaxDigits;
  const std::size_t shown = count > field ? count : field;
  for (std::size_t k = 0; k < shown; ++k) out[len + k] = text[kMaxDigits - shown + k];
  return len + shown;
}

struct Conversion {
  Real value;          // 0 after a failure; never a negative zero
  std::uint16_t code;  // 0 when the text converted, else 1 + characters taken
};

// Field conversion: blanks (character 32 only) before the number and never
// after it, an optional sign, digits with an optional point, an optional
// exponent (E or e, optional sign, decimal digits or '$' and hexadecimal
// digits) from -63 to 63. Values of 2^127 or more (and some from 2^126 on)
// fail; magnitudes below 2^-128 give 0. Never allocates.
[[nodiscard]] Conversion TEXT_TO_REAL(std::string_view text);

// Number formatting: the nearer whole number of |value|, a minus sign in
// front when the value is negative, cut to `capacity` characters, then
// blanks in front up to min(width, capacity). The capacity is at most the
// destination's N (a larger one counts as N). Any finite or infinite value
// gives a text; a NaN gives the text of 0. Made for N = 3 (bearings) and
// N = 5 (ranges).
template <std::size_t N>
[[nodiscard]] PString<N> REAL_TO_TEXT(Real value, std::size_t width, std::size_t capacity = N);

// The general steps of the two conversions alone, without the shortcuts
// that TEXT_TO_REAL and REAL_TO_TEXT take for the usual fields and values:
// the same results for every input (the exact build, kExactIo, takes no
// shortcut).
[[nodiscard]] Conversion text_to_real_general(std::string_view text);
template <std::size_t N>
[[nodiscard]] PString<N> real_to_text_general(Real value, std::size_t width,
                                              std::size_t capacity = N);

}  // namespace rbear
