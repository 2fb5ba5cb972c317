// Number fields of the data files: text to number, number to text, and the
// updated station line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/pstring.h"

namespace rbear {

// The floating-point type of every angle and distance (IEEE 754 binary64).
using Real = double;

struct Conversion {
  Real value;          // 0 after a failure; never a negative zero
  std::uint16_t code;  // 0 when the text converted, else 1 + characters taken
};

// Field conversion: blanks (character 32 only) before the number and never
// after it, an optional sign, digits with an optional point, an optional
// exponent (E or e, optional sign, decimal digits or '$' and hexadecimal
// digits) from -63 to 63. Never allocates.
[[nodiscard]] Conversion TEXT_TO_REAL(std::string_view text);

// Number formatting: the nearer whole number of |value|, a minus sign in
// front when the value is negative, cut to `capacity` characters, then
// blanks in front up to min(width, capacity). The capacity is at most the
// destination's N (a larger one counts as N). Any finite or infinite value
// gives a text; a NaN gives the text of 0.
template <std::size_t N>
[[nodiscard]] PString<N> REAL_TO_TEXT(Real value, std::size_t width, std::size_t capacity = N);

// Columns of a station line.
inline constexpr std::size_t kKeptColumns = 31;  // columns 1-31 carried over
inline constexpr std::size_t kLatStart = 21;     // station latitude, 5 columns
inline constexpr std::size_t kLatWidth = 5;
inline constexpr std::size_t kLonStart = 26;  // station longitude, 6 columns
inline constexpr std::size_t kLonWidth = 6;
inline constexpr std::size_t kHomeLatStart = 1;  // home line: latitude, 5 columns
inline constexpr std::size_t kHomeLonStart = 6;  // home line: longitude, 6 columns
inline constexpr std::size_t kBearingWidth = 3;
inline constexpr std::size_t kRangeWidth = 5;
inline constexpr std::size_t kUpdatedLineLength = kKeptColumns + kBearingWidth + kRangeWidth;  // 39

// The updated line without its line end: columns 1-31 of `station` (padded
// with blanks when the line is shorter), then `bearing` right-justified in
// 3 columns and `range` in 5 (blanks when they are empty). Always exactly
// 39 characters, written to `out`.
void BUILD_UPDATED_LINE(std::string_view station, std::string_view bearing, std::string_view range,
                        char (&out)[kUpdatedLineLength]);

}  // namespace rbear
