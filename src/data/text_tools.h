// Small text tools of the programs beside rbear: blanks stripped, letters
// folded to one case, names compared without regard to case, and numbers
// written as the shortest decimal text. Bytes are taken as they are: case
// folding changes only the letters of the C locale (A-Z, a-z).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rbear::data {

// The white space of the C locale (std::isspace): blank, tab, LF, VT, FF, CR.
inline constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
// The blanks a line of a data file may carry between its fields: blank,
// tab and the line ends.
inline constexpr std::string_view kFieldBlanks = " \t\r\n";
// The blank (character 32) alone.
inline constexpr std::string_view kBlankOnly = " ";

// Whether `c` is one of `blanks`.
[[nodiscard]] constexpr bool is_one_of(char c, std::string_view blanks) {
  return blanks.find(c) != std::string_view::npos;
}

// `text` without the bytes of `blanks` at either end.
[[nodiscard]] constexpr std::string_view trimmed(std::string_view text,
                                                 std::string_view blanks = kWhiteSpace) {
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// `c` as a capital (a-z become A-Z; every other byte is kept).
[[nodiscard]] char upper(char c);
// `c` as a small letter (A-Z become a-z; every other byte is kept).
[[nodiscard]] char lower(char c);
// `text` with every letter a capital.
[[nodiscard]] std::string upper(std::string_view text);
// `text` with every letter a small one.
[[nodiscard]] std::string lower(std::string_view text);
// Whether `a` and `b` are the same text without regard to case.
[[nodiscard]] bool same_folded(std::string_view a, std::string_view b);

// An option's number: all of `text` a number as strtod reads it (blanks
// before it, a sign, decimals, an exponent), finite and within the range
// of a double; nullopt otherwise (empty text, "12x", "nan", "1e400").
[[nodiscard]] std::optional<double> number_of(const std::string& text);

// The shortest decimal text that reads back as `value` exactly (35.7,
// -74.041667, 1e+300); "0" for a value no text holds.
void append_shortest(std::string& out, double value);
[[nodiscard]] std::string shortest_text(double value);

// `value` rounded to `decimals` places (0 or more), then without the zeros
// (and the point) that end its decimals, and "-0" written "0":
// decimal_text(35.70004, 3) is "35.7", decimal_text(-0.0001, 2) "0".
void append_decimal(std::string& out, double value, int decimals);
[[nodiscard]] std::string decimal_text(double value, int decimals);

}  // namespace rbear::data
