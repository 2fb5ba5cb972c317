// Number text: the field conversion (the number formatting is in
// real_to_text.cpp).
#include "text/number_text.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include "text/exact_io.h"

namespace rbear {
namespace {

// M of a field is held in 128 bits when its floor(log2) has to be known.
__extension__ typedef unsigned __int128 U128;

constexpr char kBlank = ' ';  // the only character taken before a number

// The exponent after E, with its sign, lies from -63 to 63.
constexpr std::int64_t kMaxExponent = 63;
// Exponent digits are summed up to this value and no further, so any
// number of digits can be scanned; any value above kMaxExponent fails.
constexpr std::int64_t kExponentCeiling = kMaxExponent + 1;
// The scale s (exponent minus the number of digits after the point) above
// which a conversion fails, even for M = 0.
constexpr std::int64_t kMaxScale = 38;
// For s >= 0: floor(log2 M) + floor(log2 10^s) of this or more fails.
constexpr int kMaxLog2Sum = 126;
// More digits than this in M (leading zeros not counted) make
// M >= 10^38 > 2^126, so floor(log2 M) alone reaches kMaxLog2Sum.
constexpr std::size_t kMaxDigitsOfM = 38;

// Magnitudes below 2^-128 convert to 0. 2^-128 = 5^128 x 10^-128: its
// significant digits are those of 5^128 and its leading digit stands at
// 10^-39.
constexpr std::string_view kFlushDigits =
    "293873587705571876992184134305561419454666389193021880377187926569604314863681793212890625";
constexpr std::int64_t kFlushDecimalExponent = -39;

// The upper limit for s < 0 (only texts longer than a field reach it):
// values of 2^127 or more fail, and so does any value of 10^39 or more
// without being converted first.
constexpr Real kTwoTo127 = 0x1p127;
constexpr std::int64_t kMaxDecimalExponent = 38;

// Digits handed to the decimal parser. A longer M is cut to this many
// significant digits and a final 1 stands for the nonzero rest: no
// rounding boundary of a double (at most 767 significant digits) lies
// between the cut value and the true one, so the rounding is unchanged.
constexpr std::size_t kMaxParsedDigits = 800;
// Parser text: digits (one more for a cut), 'e', sign, at most four
// exponent digits and the terminating NUL.
constexpr std::size_t kParseBufferSize = kMaxParsedDigits + 1 + 1 + 1 + 4 + 1;

constexpr std::uint16_t kMaxCode = std::numeric_limits<std::uint16_t>::max();

// The fast path: M of at most this many digits (below 10^15 < 2^53, exact
// as a double) with a scale s of at most 22 either way (10^22 is the
// largest power of ten that a double holds exactly).
constexpr std::size_t kMaxFastDigits = 15;
constexpr std::int64_t kMaxExactPowerOfTen = 22;

// floor(log2 v), -1 for v = 0.
constexpr int floor_log2(U128 v) {
  int log2 = -1;
  for (; v != 0; v >>= 1) ++log2;
  return log2;
}

// floor(log2 v) for v > 0.
constexpr int floor_log2(std::uint64_t v) {
  return static_cast<int>(std::bit_width(v)) - 1;
}

// floor(log2 10^s) for s = 0..38 (10^38 < 2^127 fits in 128 bits).
struct Log2PowersOfTen {
  int value[kMaxScale + 1];
  constexpr Log2PowersOfTen() : value() {
    U128 power = 1;
    for (std::int64_t s = 0; s <= kMaxScale; ++s, power *= 10) value[s] = floor_log2(power);
  }
};
constexpr Log2PowersOfTen kLog2PowerOfTen;
static_assert(kLog2PowerOfTen.value[37] == 122 && kLog2PowerOfTen.value[38] == 126);

// 10^0 .. 10^22, each exact.
struct ExactPowersOfTen {
  Real value[kMaxExactPowerOfTen + 1];
  constexpr ExactPowersOfTen() : value() {
    Real power = 1;
    for (std::int64_t s = 0; s <= kMaxExactPowerOfTen; ++s, power *= 10) value[s] = power;
  }
};
constexpr ExactPowersOfTen kExactPowerOfTen;
static_assert(kExactPowerOfTen.value[22] == 1e22);

constexpr bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Value of a hexadecimal digit, or -1.
constexpr int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A failed conversion: value 0, code 1 + the characters taken. A text too
// long for a 16-bit code (more than 65534 characters taken) gives 65535.
constexpr Conversion failure(std::size_t taken) {
  const std::size_t code = taken < kMaxCode ? taken + 1 : kMaxCode;
  return Conversion{0.0, static_cast<std::uint16_t>(code)};
}

// The digits before and after the point as one sequence, the point left out.
struct Digits {
  std::string_view whole;     // before the point
  std::string_view fraction;  // after the point
  [[nodiscard]] constexpr std::size_t size() const { return whole.size() + fraction.size(); }
  [[nodiscard]] constexpr char operator[](std::size_t k) const {
    return k < whole.size() ? whole[k] : fraction[k - whole.size()];
  }
};

// Writes a decimal integer (|v| < 10^6) and returns the end.
char* write_int(char* out, std::int64_t v) {
  if (v < 0) {
    *out++ = '-';
    v = -v;
  }
  char rev[8];
  int n = 0;
  do {
    rev[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) *out++ = rev[--n];
  return out;
}

// The value of a number that converted as far as its syntax goes, M x 10^s
// with M the `digits` and s the `scale` (at most 38), for any number of
// digits: its limits checked on the exact decimal value, then correctly
// rounded by the C library's decimal parser. `n` is the length of the text.
[[gnu::noinline]] Conversion convert_exactly(const Digits digits, const std::int64_t scale,
                                             const bool negative, const std::size_t n) {
  const std::size_t count = digits.size();
  // M = 0 gives 0, never a negative zero.
  std::size_t lead = 0;
  while (lead < count && digits[lead] == '0') ++lead;
  if (lead == count) return Conversion{0.0, 0};
  const std::size_t digits_of_m = count - lead;

  if (scale >= 0) {
    if (digits_of_m > kMaxDigitsOfM) return failure(n);
    U128 m = 0;
    for (std::size_t k = lead; k < count; ++k) m = m * 10 + static_cast<unsigned>(digits[k] - '0');
    if (floor_log2(m) + kLog2PowerOfTen.value[scale] >= kMaxLog2Sum) return failure(n);
  }

  // The value is D x 10^e: the significant digits D (without the zeros at
  // either end) and the decimal exponent e10 of their leading digit.
  std::size_t trail = count - 1;
  while (digits[trail] == '0') --trail;
  const std::int64_t e10 = static_cast<std::int64_t>(digits_of_m) - 1 + scale;

  // Below 2^-128: 0. Decided on the exact decimal value, digit by digit.
  if (e10 < kFlushDecimalExponent) return Conversion{0.0, 0};
  if (e10 == kFlushDecimalExponent) {
    const std::size_t ours_size = trail - lead + 1;
    const std::size_t longer = ours_size > kFlushDigits.size() ? ours_size : kFlushDigits.size();
    bool below = false;  // equal digits: 2^-128 itself, which is kept
    for (std::size_t k = 0; k < longer; ++k) {
      const char ours = k < ours_size ? digits[lead + k] : '0';
      const char limit = k < kFlushDigits.size() ? kFlushDigits[k] : '0';
      if (ours != limit) {
        below = ours < limit;
        break;
      }
    }
    if (below) return Conversion{0.0, 0};
  }
  if (e10 > kMaxDecimalExponent) return failure(n);  // reached only for s < 0

  // Correctly rounded M x 10^s by the C library's decimal parser.
  char buffer[kParseBufferSize];
  char* out = buffer;
  std::size_t written = 0;
  for (std::size_t k = lead; k <= trail && written < kMaxParsedDigits; ++k, ++written) {
    *out++ = digits[k];
  }
  if (lead + written <= trail) {  // cut: a nonzero rest follows
    *out++ = '1';
    ++written;
  }
  *out++ = 'e';
  out = write_int(out, e10 - static_cast<std::int64_t>(written - 1));
  *out = '\0';
  // Digits and an exponent only, no point: the same in every locale.
  char* end = nullptr;
  const Real value = std::strtod(buffer, &end);
  if (end != out || !(value < kTwoTo127)) return failure(n);
  return Conversion{negative ? -value : value, 0};
}

// The exponent, when text[i] is E or e: an optional sign, then decimal
// digits or $ and hexadecimal digits, from -63 to 63; the text must not end
// before the digits. A character other than a digit where the digits should
// be leaves the exponent 0 and stops the scan there, so the text then fails
// at that character as one with something left after the number. `i` is
// below the text's size; it is moved past what was taken. False when the
// exponent fails (at `i`).
bool scan_exponent(std::string_view text, std::size_t& i, std::int64_t& exponent) {
  const std::size_t n = text.size();
  exponent = 0;
  if (text[i] != 'E' && text[i] != 'e') return true;
  ++i;
  if (i == n) return false;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
    if (i == n) return false;
  }
  std::int64_t magnitude = 0;
  if (text[i] == '$') {
    ++i;
    if (i == n) return false;
    for (int h; i < n && (h = hex_value(text[i])) >= 0; ++i) {
      magnitude = magnitude * 16 + h;
      if (magnitude > kExponentCeiling) magnitude = kExponentCeiling;
    }
  } else {
    for (; i < n && is_digit(text[i]); ++i) {
      magnitude = magnitude * 10 + (text[i] - '0');
      if (magnitude > kExponentCeiling) magnitude = kExponentCeiling;
    }
  }
  if (magnitude > kMaxExponent) return false;
  exponent = negative ? -magnitude : magnitude;
  return true;
}

// What the scan of the digits found: the digits from `begin` to `end`, the
// point at `point_at` (the text's size: none), `count` digits, M (exact
// only for at most 15 digits) and the sign.
struct Mantissa {
  std::size_t begin;
  std::size_t point_at;
  std::size_t end;
  std::size_t count;
  std::uint64_t m;
  bool negative;
};

// The rest of the scan, for every text that is not the usual field: the
// exponent, nothing after it, and the value with its limits. Kept out of
// line so that the usual field's path stays short. `Fast`: the value of a
// field-sized number by one multiplication or division; else always by the
// decimal parser (the general steps, which give the same value).
template <bool Fast>
[[gnu::noinline]] Conversion finish_conversion(std::string_view text, const Mantissa mantissa) {
  const std::size_t n = text.size();
  const bool point = mantissa.point_at != n;
  const std::uint64_t m = mantissa.m;
  const std::size_t count = mantissa.count;
  const bool negative = mantissa.negative;
  std::size_t i = mantissa.end;
  const std::size_t whole_end = point ? mantissa.point_at : i;
  const std::string_view whole(text.data() + mantissa.begin, whole_end - mantissa.begin);
  const std::string_view fraction =
      point ? std::string_view(text.data() + mantissa.point_at + 1, i - mantissa.point_at - 1)
            : std::string_view();

  // An exponent; then nothing may be left, not even a blank.
  std::int64_t exponent = 0;
  if (i != n) {
    if (!scan_exponent(text, i, exponent)) return failure(i);
    if (i != n) return failure(i);
  }

  // The value is M x 10^s: M the whole number of all the digits, the point
  // removed, s the exponent less the number of digits after the point.
  const std::int64_t scale = exponent - static_cast<std::int64_t>(fraction.size());
  if (scale > kMaxScale) return failure(n);

  // Every field text of six characters lands here: M of at most 15 digits
  // is exact as a double, and so is 10^|s| up to 10^22, so one
  // multiplication or division rounds M x 10^s correctly, as the decimal
  // parser would. Such a value is never below 2^-128.
  if (Fast && count <= kMaxFastDigits && scale >= -kMaxExactPowerOfTen &&
      scale <= kMaxExactPowerOfTen) {
    if (m == 0) return Conversion{0.0, 0};  // never a negative zero
    Real value;
    if (scale >= 0) {
      if (floor_log2(m) + kLog2PowerOfTen.value[scale] >= kMaxLog2Sum) return failure(n);
      value = static_cast<Real>(m) * kExactPowerOfTen.value[scale];
    } else {
      value = static_cast<Real>(m) / kExactPowerOfTen.value[-scale];
    }
    if (!(value < kTwoTo127)) return failure(n);
    return Conversion{negative ? -value : value, 0};
  }

  // Only texts longer than a field have more digits than that.
  return convert_exactly(Digits{whole, fraction}, scale, negative, n);
}

// The scan of TEXT_TO_REAL below; `Fast` as for finish_conversion.
template <bool Fast>
Conversion scan_number(std::string_view text);

}  // namespace

Conversion TEXT_TO_REAL(std::string_view text) {
  return scan_number<!kExactIo>(text);
}

Conversion text_to_real_general(std::string_view text) {
  return scan_number<false>(text);
}

namespace {

// The text is scanned once, from its first character, by the rules below;
// a failure gives the code 1 + the characters taken so far, whichever check
// failed.
//
// Texts longer than a field (a field has at most 6 characters) follow the
// same syntax with these limits of ours:
// - any number of digits and exponent digits is scanned; the value is decided
//   on the exact decimal number (correctly rounded, and the 2^-128 flush made
//   on the exact value, not the rounded one);
// - when the scale is negative (more digits after the point than the
//   exponent), a value of 2^127 or more fails like an overflowing one with a
//   scale of 0 or more; such a value needs more characters than a field has;
// - the code cannot exceed 65535: a failure after 65534 characters gives it.
template <bool Fast>
Conversion scan_number(std::string_view text) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* p = begin;

  // Blanks before the number; then something must be left.
  while (p < end && *p == kBlank) ++p;
  if (p == end) return failure(text.size());

  // An optional sign.
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;

  // Digits with at most one point among them; the digits before the point
  // and those after it may each be missing, not both (a point alone is a
  // number, 0). M is gathered while the digits are scanned; it is used only
  // when there are few enough digits for it to be exact (with many it
  // wraps). The digits before the point, the point, the digits after it:
  // the usual field is done here in one pass.
  const std::size_t digits_begin = static_cast<std::size_t>(p - begin);
  std::uint64_t m = 0;
  const char* point = nullptr;  // the point, when there is one
  auto take_digits = [&p, end, &m] {
    for (unsigned digit; p < end && (digit = static_cast<unsigned char>(*p) - unsigned{'0'}) < 10;
         ++p) {
      m = m * 10 + digit;
    }
  };
  take_digits();
  std::size_t count = static_cast<std::size_t>(p - begin) - digits_begin;  // digits taken
  if (p < end && *p == '.') {
    point = p++;
    take_digits();
    count = static_cast<std::size_t>(p - point) - 1 + count;
  }
  const std::size_t taken = static_cast<std::size_t>(p - begin);
  if (count == 0 && point == nullptr) return failure(taken);

  // The usual field ends here, with at most 15 digits: M and 10^f (f digits
  // after the point, f <= 15) are exact as doubles, so one division rounds
  // M x 10^-f correctly, as the general steps would, without them.
  if (Fast && p == end && count <= kMaxFastDigits) {
    if (m == 0) return Conversion{0.0, 0};  // never a negative zero
    Real value = static_cast<Real>(m);
    if (point != nullptr) value /= kExactPowerOfTen.value[end - point - 1];
    return Conversion{negative ? -value : value, 0};
  }
  const std::size_t point_at =
      point != nullptr ? static_cast<std::size_t>(point - begin) : text.size();
  return finish_conversion<Fast>(text, Mantissa{digits_begin, point_at, taken, count, m, negative});
}

}  // namespace

}  // namespace rbear
