// Number text: the number formatting, a bearing or range as a whole
// number right-justified in its columns.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "text/exact_io.h"
#include "text/number_text.h"

namespace rbear {

namespace {

constexpr char kBlank = ' ';
// From 2^52 on every double is a whole number; below it the sum x + 2^52
// is rounded to a whole number.
constexpr Real kTwoTo52 = 0x1p52;
// Below 2^64 the nearer whole number is an unsigned 64-bit integer.
constexpr Real kTwoTo64 = 0x1p64;

// The callers' case, every bearing and range: a value from 0 (a negative
// zero included) up to below 10^N - 1/2, whose nearer whole number has at
// most N digits, right-justified in all N characters. The digits are
// built in one 64-bit word, one byte each, and the leading zeros but the
// last turned into blanks; one store of a fixed size. Gives false for
// every other case, which the general steps take.
template <std::size_t N>
[[gnu::always_inline]] inline bool whole_number_in_field(Real value, std::size_t width,
                                                         std::size_t capacity, PString<N>& result) {
  static_assert(N == 3 || N == 5, "made for bearings and ranges");
  constexpr Real kLimit = N == 3 ? 999.5 : 99999.5;
  // A NaN fails both comparisons.
  if (!(value >= 0.0 && value < kLimit) || width < N || capacity < N) return false;
  // Below 2^52, adding and taking away 2^52 leaves the nearer whole number,
  // halfway to the even one, as the general steps round.
  const auto whole = static_cast<std::uint32_t>((value + kTwoTo52) - kTwoTo52);
  // The characters, the first in the lowest byte of `word`: the digits with
  // their leading zeros, two at a time from the table of pairs.
  const char* const pairs = number_text_detail::kDigitPairs.text;
  auto pair = [pairs](std::uint32_t k) {
    std::uint16_t two;
    std::memcpy(&two, pairs + std::size_t{2} * k, 2);
    return std::uint64_t{two};
  };
  std::uint64_t word;
  if constexpr (N == 3) {
    const std::uint32_t first = whole / 100;
    word = ('0' + first) | pair(whole - first * 100) << 8;
  } else {
    const std::uint32_t hundreds = whole / 100;
    const std::uint32_t first = hundreds / 100;
    word = ('0' + first) | pair(hundreds - first * 100) << 8 | pair(whole - hundreds * 100) << 24;
  }
  // The leading zeros, the last digit never counted among them, become
  // blanks: the first byte that is not '0' (the last one stops the search).
  constexpr std::uint64_t kZeros = 0x3030303030303030 >> (64 - 8 * N);  // '0' in N bytes
  constexpr std::uint64_t kBlanks = 0x2020202020202020;                 // ' ' in every byte
  constexpr std::uint64_t kLastDigit = std::uint64_t{1} << (8 * (N - 1));
  const int leading = std::countr_zero((word ^ kZeros) | kLastDigit) / 8;
  const std::uint64_t front = (std::uint64_t{1} << (8 * leading)) - 1;
  word = (word & ~front) | (kBlanks & front);
  // The bytes of the word in memory order are the characters in order.
  static_assert(std::endian::native == std::endian::little);
  std::memcpy(result.data, &word, N);
  result.len = static_cast<std::uint8_t>(N);
  return true;
}

}  // namespace

template <std::size_t N>
PString<N> real_to_text_general(Real value, std::size_t width, std::size_t capacity) {
  const std::size_t limit = capacity < N ? capacity : N;
  // A negative value (not a negative zero) gets a minus sign, also when it
  // rounds to 0. A NaN counts as 0; an infinity as the largest finite value.
  Real magnitude = std::fabs(value);
  if (std::isnan(magnitude)) magnitude = 0.0;
  if (std::isinf(magnitude)) magnitude = std::numeric_limits<Real>::max();
  const bool negative = value < 0.0;

  // The sign and the exact decimal digits of the nearer whole number (a
  // value exactly halfway goes to the even neighbour), at the end of `text`.
  // A double has at most 309 digits before its point.
  constexpr std::size_t kMaxDigits = std::numeric_limits<Real>::max_exponent10 + 1;
  char text[1 + kMaxDigits + 1];  // sign, digits and the C library's NUL
  const char* first = text;
  std::size_t len = 0;
  if (magnitude < kTwoTo64) {
    // Below 2^52, adding and taking away 2^52 leaves the nearer whole
    // number, halfway to the even one; from 2^52 on every double is whole
    // already. Its digits come from integer arithmetic, written from the
    // last one back.
    const Real whole = magnitude < kTwoTo52 ? (magnitude + kTwoTo52) - kTwoTo52 : magnitude;
    char* const end = text + sizeof text;
    char* p = digits_before(end, static_cast<std::uint64_t>(whole));
    if (negative) *--p = '-';
    first = p;
    len = static_cast<std::size_t>(end - p);
  } else {
    // Beyond 2^64 (no bearing or range comes near) the value is whole and
    // the C library prints it exactly (no point with a precision of 0, so
    // the same in every locale).
    const int printed = std::snprintf(text, sizeof text, negative ? "-%.0f" : "%.0f", magnitude);
    len = printed > 0 && static_cast<std::size_t>(printed) < sizeof text
              ? static_cast<std::size_t>(printed)
              : 0;
  }

  // Cut to the capacity, then blanks in front up to the width.
  const std::size_t kept = len < limit ? len : limit;
  const std::size_t padded = width < limit ? width : limit;
  const std::size_t blanks = kept < padded ? padded - kept : 0;
  PString<N> result;
  std::memset(result.data, kBlank, N);
  std::memcpy(result.data + blanks, first, kept);
  result.len = static_cast<std::uint8_t>(blanks + kept);
  return result;
}

template <std::size_t N>
PString<N> REAL_TO_TEXT(Real value, std::size_t width, std::size_t capacity) {
  if constexpr (!kExactIo) {
    PString<N> result;
    if (whole_number_in_field<N>(value, width, capacity, result)) return result;
  }
  return real_to_text_general<N>(value, width, capacity);
}

template PString<3> REAL_TO_TEXT<3>(Real, std::size_t, std::size_t);
template PString<5> REAL_TO_TEXT<5>(Real, std::size_t, std::size_t);
template PString<3> real_to_text_general<3>(Real, std::size_t, std::size_t);
template PString<5> real_to_text_general<5>(Real, std::size_t, std::size_t);

}  // namespace rbear
