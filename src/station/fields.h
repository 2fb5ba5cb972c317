// The fixed columns of the data files and the updated station line.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "text/line_rules.h"

namespace rbear {

// Columns of the home line (the first line of the home-position file).
inline constexpr std::size_t kHomeLatStart = 1;  // home latitude, 5 columns
inline constexpr std::size_t kHomeLatWidth = 5;
inline constexpr std::size_t kHomeLonStart = 6;  // home longitude, 6 columns
inline constexpr std::size_t kHomeLonWidth = 6;
inline constexpr std::size_t kHomeLineLength = kHomeLonStart - 1 + kHomeLonWidth;  // 11

// Columns of a station line.
inline constexpr std::size_t kNameStart = 1;  // station name, 20 columns
inline constexpr std::size_t kNameWidth = 20;
inline constexpr std::size_t kLatStart = 21;  // station latitude, 5 columns
inline constexpr std::size_t kLatWidth = 5;
inline constexpr std::size_t kLonStart = 26;  // station longitude, 6 columns
inline constexpr std::size_t kLonWidth = 6;
inline constexpr std::size_t kKeptColumns = 31;  // columns 1-31 carried over

// The columns the run writes after them, in order, each a whole number
// right-justified in its width (blanks when the line gives none).
inline constexpr std::size_t kBearingWidth = 3;  // the bearing, columns 32-34
inline constexpr std::size_t kRangeWidth = 5;    // the range in miles, columns 35-39
enum WrittenColumn : std::size_t { kBearingColumn, kRangeColumn, kWrittenColumns };
inline constexpr std::array<std::size_t, kWrittenColumns> kWrittenWidths = {kBearingWidth,
                                                                            kRangeWidth};

// Where written column `column` starts in the updated line, counted from 0.
[[nodiscard]] constexpr std::size_t written_column_start(std::size_t column) {
  std::size_t start = kKeptColumns;
  for (std::size_t c = 0; c < column; ++c) start += kWrittenWidths[c];
  return start;
}

// The updated line: the kept columns, then every written column.
inline constexpr std::size_t kUpdatedLineLength = written_column_start(kWrittenColumns);

// The line end every line the programs write ends with, and the bytes of an
// updated row with it.
inline constexpr std::string_view kRowEnd = line_rules::kWrittenLineEnd;
inline constexpr std::size_t kUpdatedRowBytes = kUpdatedLineLength + kRowEnd.size();

// The texts of the written columns, in order; a column given no text (an
// empty view, or one left out of a shorter brace list) is blank.
using WrittenTexts = std::array<std::string_view, kWrittenColumns>;

// The updated line without its line end: columns 1-31 of `station` (padded
// with blanks when the line is shorter), then each of `texts`
// right-justified in its column; a text longer than its column keeps its
// first characters (the formatted bearing and range never are longer).
// Always exactly kUpdatedLineLength characters, written to `out`.
void build_updated_line(std::string_view station, const WrittenTexts& texts,
                        char (&out)[kUpdatedLineLength]);

}  // namespace rbear
