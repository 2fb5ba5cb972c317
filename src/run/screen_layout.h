// Where the run writes on the screen: columns and rows, both from 1, of an
// 80-column screen, and how wide the running count is.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rbear {

inline constexpr std::uint8_t kLeftColumn = 1;  // every message starts here

inline constexpr std::uint8_t kTitleRow = 2;         // "Range and Bearing Calculator."
inline constexpr std::uint8_t kOpenFailedRow = 4;    // a file not opened, a bad home field
inline constexpr std::uint8_t kCalculatingRow = 5;   // "Calculating Range and Bearing ..."
inline constexpr std::uint8_t kCountRow = 6;         // "Records processed -> " and the count
inline constexpr std::uint8_t kWriteFailedRow = 7;   // a failure writing the updates
inline constexpr std::uint8_t kDescriptionRow = 18;  // "Error description: " and its text
inline constexpr std::uint8_t kPromptRow = 20;       // "Press any key to continue..."

inline constexpr std::uint8_t kCountLabelColumn = 5;  // the label ends at column 25
inline constexpr std::uint8_t kCountColumn = 26;      // the count, right-justified
inline constexpr std::size_t kCountWidth = 5;         // columns 26-30

}  // namespace rbear
