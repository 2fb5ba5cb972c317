// Text split into lines, as the tests read the program's plain screen
// output (standard output without a terminal) and its files.
#pragma once

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace rbear::testing {

// The lines of `text`, split at LF (a CR before it stays in the line).
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream is(text);
  for (std::string line; std::getline(is, line);) lines.push_back(line);
  return lines;
}

// Line `row` (from 1), or the empty text past the last one.
inline std::string line_at(const std::vector<std::string>& lines, std::size_t row) {
  return row >= 1 && row <= lines.size() ? lines[row - 1] : std::string();
}

}  // namespace rbear::testing
