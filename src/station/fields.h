// The fixed columns of the data files and the updated station line.
#pragma once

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

// Columns the run writes after them.
inline constexpr std::size_t kBearingWidth = 3;  // columns 32-34
inline constexpr std::size_t kRangeWidth = 5;    // columns 35-39
inline constexpr std::size_t kUpdatedLineLength = kKeptColumns + kBearingWidth + kRangeWidth;  // 39

// The line end every line the programs write ends with, and the bytes of an
// updated row with it.
inline constexpr std::string_view kRowEnd = line_rules::kWrittenLineEnd;
inline constexpr std::size_t kUpdatedRowBytes = kUpdatedLineLength + kRowEnd.size();  // 41

// The updated line without its line end: columns 1-31 of `station` (padded
// with blanks when the line is shorter), then `bearing` right-justified in
// 3 columns and `range` in 5 (blanks when they are empty). Always exactly
// 39 characters, written to `out`.
void build_updated_line(std::string_view station, std::string_view bearing, std::string_view range,
                        char (&out)[kUpdatedLineLength]);

}  // namespace rbear
