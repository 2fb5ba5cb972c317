// The check's pure parts: the Ctrl-Z that ends a list early, found in data
// given a block at a time, whatever the blocks' sizes.
#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "list/check.h"

namespace rbear::list {
namespace {

struct ScanCase {
  const char* name;
  std::string data;
  std::optional<CtrlZStop> stop;
};

void PrintTo(const ScanCase& c, std::ostream* os) {
  *os << c.name;
}

// The stop found in `data` given in blocks of `block` bytes, each copied
// to the start of a buffer readable up to a whole word past it.
std::optional<CtrlZStop> scanned(const std::string& data, std::size_t block) {
  CtrlZScan scan;
  std::vector<unsigned char> buf(block + 64, 0xFF);
  for (std::size_t at = 0; at < data.size(); at += block) {
    const std::size_t n = std::min(block, data.size() - at);
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(at), n, buf.begin());
    scan.take(buf.data(), n);
  }
  return scan.stop();
}

class CtrlZScans : public ::testing::TestWithParam<ScanCase> {};

TEST_P(CtrlZScans, FindTheLineAndTheLinesAfterItInBlocksOfAnySize) {
  const ScanCase& c = GetParam();
  for (const std::size_t block : {1, 2, 3, 63, 64, 65, 128, 4096}) {
    SCOPED_TRACE("blocks of " + std::to_string(block));
    const std::optional<CtrlZStop> stop = scanned(c.data, block);
    ASSERT_EQ(stop.has_value(), c.stop.has_value());
    if (stop) {
      EXPECT_EQ(stop->line, c.stop->line);
      EXPECT_EQ(stop->lines_after, c.stop->lines_after);
    }
  }
}

const std::string kLong(100, 'x');  // a line across a word of marks

INSTANTIATE_TEST_SUITE_P(
    Table, CtrlZScans,
    ::testing::Values(ScanCase{"none", "A\r\nB\r\n", std::nullopt},
                      ScanCase{"at_the_end", "A\r\nB\r\n\x1A", std::nullopt},
                      ScanCase{"padding", "A\r\n" + std::string(300, '\x1A'), std::nullopt},
                      ScanCase{"first_byte",
                               "\x1A"
                               "A\r\nB",
                               CtrlZStop{1, 2}},
                      // CR LF is one line end, also split between two blocks; CR and LF
                      // alone end a line each.
                      ScanCase{"cr_lf",
                               "A\r\nB\r\n\x1A"
                               "C\r\nD\r\n",
                               CtrlZStop{3, 2}},
                      ScanCase{"cr_alone",
                               "A\rB\r\x1A"
                               "C\rD",
                               CtrlZStop{3, 2}},
                      ScanCase{"lf_alone",
                               "A\nB\n\x1A"
                               "C\n",
                               CtrlZStop{3, 1}},
                      ScanCase{"lf_cr_is_two",
                               "A\n\r\x1A"
                               "C",
                               CtrlZStop{3, 1}},
                      // Inside a line: the rest of that line is the first lost.
                      ScanCase{"inside_a_line",
                               "A\r\nBB\x1A"
                               "CC\r\nD\r\n",
                               CtrlZStop{2, 2}},
                      ScanCase{"empty_line_after", "A\r\n\x1A\r\n", CtrlZStop{2, 1}},
                      ScanCase{
                          "long_lines",
                          kLong + "\r\n" + kLong + "\r\n" + kLong + "\x1A" + kLong + "\r\n" + kLong,
                          CtrlZStop{3, 2}},
                      // Later Ctrl-Zs are bytes of the lost lines; at their end, padding.
                      ScanCase{"more_after",
                               "A\r\n\x1A"
                               "B\x1A"
                               "C\r\n\x1A\x1A",
                               CtrlZStop{2, 1}}),
    [](const ::testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rbear::list
