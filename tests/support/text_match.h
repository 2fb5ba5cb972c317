// Whether a text holds a part, for EXPECT_TRUE: a failure shows the part
// and the text it was looked for in (EXPECT_NE(text.find(part), npos)
// shows only two equal large numbers).
#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace rbear::testing {

// At most this much of the text is shown on a failure.
inline constexpr std::size_t kShownBytes = 3000;

inline std::string shown_text(std::string_view text) {
  if (text.size() <= kShownBytes) return std::string(text);
  return std::string(text.substr(0, kShownBytes)) + "\n... (" +
         std::to_string(text.size() - kShownBytes) + " bytes more)";
}

inline ::testing::AssertionResult holds(std::string_view text, std::string_view part) {
  if (text.find(part) != std::string_view::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "no \"" << part << "\" in:\n" << shown_text(text);
}

inline ::testing::AssertionResult lacks(std::string_view text, std::string_view part) {
  const std::size_t at = text.find(part);
  if (at == std::string_view::npos) return ::testing::AssertionSuccess();
  const std::size_t from = at < 200 ? 0 : at - 200;
  return ::testing::AssertionFailure() << "\"" << part << "\" at byte " << at << ", in:\n"
                                       << text.substr(from, part.size() + 400);
}

}  // namespace rbear::testing
