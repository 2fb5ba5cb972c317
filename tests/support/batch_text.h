// Whole lines as a batch of the station pass holds them, split as its
// workers split them: the tests and the line reader's fuzzer check the
// count and the lines against what they read.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "text/line_rules.h"

namespace rbear::testing {

// Splits data[0, size), whole lines with their line ends, into `lines`
// (each cut to its first `keep` characters), copied first with room for a
// whole word of marks past the end, as a batch has it. Returns the number
// of lines split.
inline std::size_t split_as_a_batch(const unsigned char* data, std::size_t size, std::size_t keep,
                                    std::vector<std::string>& lines) {
  std::vector<unsigned char> text(data, data + size);
  text.resize(size + line_rules::kWordBytes);
  return line_rules::for_each_line(
      text.data(), size, [&lines, keep](const unsigned char* line, std::size_t len) {
        lines.emplace_back(reinterpret_cast<const char*>(line), len < keep ? len : keep);
      });
}

}  // namespace rbear::testing
