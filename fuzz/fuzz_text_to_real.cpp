// Fuzz target: field conversion of arbitrary texts of any length.
//
// Checks: a code of 0 or from 1 to length + 1 (at most 65535); a finite value
// that is never a negative zero; 0 after a failure; a converted magnitude of
// 0 or from 2^-128 to below 2^127; and for every converted text the value the
// C library's correctly rounded strtod gives for the same number (with a
// hexadecimal exponent written in decimal, and magnitudes below 2^-128 as 0).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/number_text.h"

namespace {

constexpr double kLowest = 0x1p-128;  // smallest magnitude kept
constexpr double kLimit = 0x1p127;    // no converted magnitude reaches it

void Check(bool ok, const char* what, std::string_view text) {
  if (ok) return;
  std::fprintf(stderr, "check failed: %s for \"%.*s\"\n", what, static_cast<int>(text.size()),
               text.data());
  std::abort();
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The value strtod gives for a text that converted, written in its syntax.
void CheckAgainstStrtod(std::string_view text, double value) {
  std::size_t start = text.find_first_not_of(' ');
  std::string_view number = text.substr(start);
  const std::size_t e = number.find_first_of("Ee");
  const std::string_view mantissa = number.substr(0, e);
  if (mantissa.find_first_of("0123456789") == std::string_view::npos) {
    Check(value == 0.0, "a number without digits is 0", text);
    return;
  }
  std::string c_text(mantissa);
  if (e != std::string_view::npos) {
    std::string_view rest = number.substr(e + 1);
    c_text += 'e';
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
      c_text += rest[0];
      rest.remove_prefix(1);
    }
    if (!rest.empty() && rest[0] == '$') {
      long exponent = 0;
      for (char c : rest.substr(1)) {
        exponent = exponent * 16 + HexValue(c);
        if (exponent > 1000) exponent = 1000;
      }
      c_text += std::to_string(exponent);
    } else {
      c_text += rest;
    }
  }
  char* end = nullptr;
  double expected = std::strtod(c_text.c_str(), &end);
  Check(end == c_text.c_str() + c_text.size(), "strtod takes the whole number", text);
  if (std::fabs(expected) == kLowest) {
    // Rounded to 2^-128 from either side: only the exact value tells.
    Check(value == 0.0 || value == expected, "value near 2^-128", text);
    return;
  }
  if (std::fabs(expected) < kLowest) expected = 0.0;
  Check(value == expected, "correctly rounded value", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const rbear::Conversion c = rbear::TEXT_TO_REAL(text);
  const std::size_t max_code = size + 1 < 65535 ? size + 1 : 65535;
  Check(c.code <= max_code, "code at most length + 1", text);
  Check(std::isfinite(c.value), "finite value", text);
  Check(!(c.value == 0.0 && std::signbit(c.value)), "no negative zero", text);
  if (c.code != 0) {
    Check(c.value == 0.0, "value 0 after a failure", text);
    return 0;
  }
  const double magnitude = std::fabs(c.value);
  Check(magnitude == 0.0 || (magnitude >= kLowest && magnitude < kLimit), "magnitude in range",
        text);
  CheckAgainstStrtod(text, c.value);
  return 0;
}
