// Small text tools of the programs beside rbear.
#include "data/text_tools.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdlib>

namespace rbear::data {

char upper(char c) {
  // The cast is needed: std::toupper takes only unsigned char values and EOF, and a byte from 0x80
  // up is negative where char is signed.
  return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

char lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upper(c);
  return out;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

bool same_folded(std::string_view a, std::string_view b) {
  // Folding works byte for byte and never changes a length, so texts of different sizes cannot
  // match.
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (lower(a[k]) != lower(b[k])) return false;
  }
  return true;
}

std::optional<double> number_of(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an old value would
  // refuse a good number.
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  // Text left over shows at `end`: "12x" stops at the x, and a lone blank converts nothing and
  // stops at itself. isfinite refuses "inf" and "nan", which strtod reads.
  if (end == nullptr || *end != '\0' || errno != 0 || !std::isfinite(value)) return std::nullopt;
  return value;
}

namespace {

// Room for any double's text: the shortest form takes at most 24
// characters, the fixed form 309 digits before the point and the decimals.
constexpr std::size_t kNumberRoom = 400;

}  // namespace

void append_shortest(std::string& out, double value) {
  char text[kNumberRoom];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  if (ec == std::errc()) {
    // to_chars writes no terminating zero, so `end` alone marks the length.
    out.append(text, end);
  } else {
    out += '0';
  }
}

std::string shortest_text(double value) {
  std::string out;
  append_shortest(out, value);
  return out;
}

void append_decimal(std::string& out, double value, int decimals) {
  char text[kNumberRoom];
  const auto [last, ec] =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  if (ec != std::errc()) {
    out += '0';
    return;
  }
  const char* end = last;
  // Without decimals the zeros belong to the number: 100 must not become 1. With two decimals, 2
  // goes from "2.00" to "2." and then, by the next step, to "2".
  if (decimals > 0) {
    while (end > text && end[-1] == '0') --end;
    if (end > text && end[-1] == '.') --end;
  }
  const std::string_view s(text, static_cast<std::size_t>(end - text));
  // A small negative value rounds to "-0.00", which the trimming has cut to "-0" by now.
  out.append(s == "-0" ? std::string_view("0") : s);
}

std::string decimal_text(double value, int decimals) {
  std::string out;
  append_decimal(out, value, decimals);
  return out;
}

}  // namespace rbear::data
