// The line rules on bytes in memory: the marks of a word of 64 bytes, the
// line ends they give, and the split of whole lines into their lines. Built
// twice, with the marks found sixteen (and 32) bytes at a time and byte by
// byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/batch_text.h"
#include "text/line_rules.h"

namespace rbear::line_rules {
namespace {

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> lines;
  const std::size_t count = rbear::testing::split_as_a_batch(
      reinterpret_cast<const unsigned char*>(text.data()), text.size(), text.size(), lines);
  EXPECT_EQ(count, lines.size());
  return lines;
}

struct SplitCase {
  const char* name;
  std::string text;
  std::vector<std::string> lines;
};

TEST(LineRules, WholeLinesSplitIntoTheirLines) {
  const std::string a63(63, 'a');
  const std::string b64(64, 'b');
  const std::vector<SplitCase> cases = {
      {"nothing", "", {}},
      {"crlf", "A\r\nB\r\n", {"A", "B"}},
      {"lf", "A\nB\n", {"A", "B"}},
      {"cr alone", "A\rB\r", {"A", "B"}},
      {"cr cr lf: a line then an empty one", "A\r\r\nB\n", {"A", "", "B"}},
      {"lf cr: two line ends", "A\n\rB\n", {"A", "", "B"}},
      {"empty lines", "\n\r\n\r", {"", "", ""}},
      // A CR LF split between two words of marks is one line end.
      {"crlf across words", a63 + "\r\nB\n", {a63, "B"}},
      {"lf at the start of a word after a cr", a63 + "\r\n\nB\n", {a63, "", "B"}},
      {"a line of a whole word", b64 + "\n" + b64 + "\r\n", {b64, b64}},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(split(c.text), c.lines) << c.name;
  }
}

TEST(LineRules, MarksAreTheBytesOfEachKind) {
  // Every byte value at every place of a word, among others of all kinds.
  unsigned char word[kWordBytes];
  for (unsigned value = 0; value < 256; ++value) {
    for (std::size_t i = 0; i < kWordBytes; ++i) {
      word[i] = static_cast<unsigned char>((value + i * 7) % 256);
    }
    const Marks m = marks_of_word(word);
    Marks want;
    for (std::size_t i = 0; i < kWordBytes; ++i) {
      const std::uint64_t bit = std::uint64_t{1} << i;
      if (word[i] == kCR) want.cr |= bit;
      if (word[i] == kLF) want.lf |= bit;
      if (word[i] == kCtrlZ) want.ctrl_z |= bit;
    }
    ASSERT_EQ(m.cr, want.cr) << value;
    ASSERT_EQ(m.lf, want.lf) << value;
    ASSERT_EQ(m.ctrl_z, want.ctrl_z) << value;
    ASSERT_EQ(stop_bits(m), want.cr | want.lf | want.ctrl_z) << value;
#if defined(RBEAR_LINE_RULES_AVX2)
    if (__builtin_cpu_supports("avx2") != 0) {  // the scan of held lines takes these there
      const Marks wide = marks_of_word_avx2(word);
      ASSERT_EQ(wide.cr, want.cr) << value;
      ASSERT_EQ(wide.lf, want.lf) << value;
      ASSERT_EQ(wide.ctrl_z, want.ctrl_z) << value;
    }
#endif
  }
}

TEST(LineRules, AnLfRightAfterACrBeginsNoLineEnd) {
  Marks m;
  m.cr = 0b0001'0001;  // CR at 0 and 4
  m.lf = 0b0110'0010;  // LF at 1, 5 and 6
  EXPECT_EQ(line_end_starts(m, false), 0b0101'0001u);
  m.cr = 0b0001'0000;  // CR at 4
  m.lf = 0b0110'0011;  // LF at 0, 1, 5 and 6
  // After a CR at the end of the word before, the LF at 0 finishes its
  // line end.
  EXPECT_EQ(line_end_starts(m, true), 0b0100'0010u | 0b1'0000u);
  EXPECT_EQ(line_end_starts(m, false), 0b0100'0011u | 0b1'0000u);
}

// The byte-at-a-time rule of streamed text and the word rule must give
// the same line ends: importers count lines with the first, the run and
// check with the second, and a file's line numbers must not depend on who
// reads it.
TEST(LineRules, TheByteRuleBeginsTheLineEndsOfTheWordRule) {
  std::vector<std::string> cases = {"a\rb\rc", "a\nb\nc", "a\r\nb\r\nc", "\r\r\n\n\n\r", "\n\r",
                                    "no end",  "",        "x\r\n\r\n\r"};
  // A CR as the word's last byte, its LF beyond the word.
  std::string edge(kWordBytes - 1, 'a');
  edge += "\r\n";
  cases.push_back(edge);
  for (const std::string& text : cases) {
    for (const bool cr_before : {false, true}) {
      std::uint64_t expected = 0;
      bool after_cr = cr_before;
      for (std::size_t k = 0; k < text.size() && k < kWordBytes; ++k) {
        const auto c = static_cast<unsigned char>(text[k]);
        if (begins_line_end(c, after_cr)) expected |= std::uint64_t{1} << k;
        after_cr = c == kCR;
      }
      unsigned char word[kWordBytes] = {};
      for (std::size_t k = 0; k < text.size() && k < kWordBytes; ++k) {
        word[k] = static_cast<unsigned char>(text[k]);
      }
      EXPECT_EQ(line_end_starts(marks_of_word(word), cr_before), expected)
          << ::testing::PrintToString(text) << " after a CR: " << cr_before;
    }
  }
}

}  // namespace
}  // namespace rbear::line_rules
