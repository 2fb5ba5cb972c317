// The key decoder: terminal bytes to PC key codes.

#include "platform/console/keys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rbear {
namespace {

KeyDecode decode(std::string_view bytes, bool more_may_follow = true) {
  return decode_key(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    more_may_follow);
}

struct KeyCase {
  std::string_view bytes;
  std::uint8_t ch;
  std::uint8_t scan;
};

// Every sequence of the terminals the console meets, with what it must give.
const KeyCase kKeyCases[] = {
    // Plain characters, and the three the terminal sends differently.
    {"a", 'a', 0},
    {"Z", 'Z', 0},
    {" ", ' ', 0},
    {"\r", kKeyEnter, 0},
    {"\n", kKeyEnter, 0},        // Enter after the terminal's CR-to-LF
    {"\x7f", kKeyBackspace, 0},  // Backspace
    {"\x08", kKeyBackspace, 0},
    {"\x03", kKeyCtrlC, 0},
    {"\t", '\t', 0},
    {std::string_view("\0", 1), 0, kScanCtrl2},
    {"\xe9", 0xE9, 0},
    // Cursor keys: CSI, SS3 (application mode), rxvt, with modifiers.
    {"\x1b[A", 0, kScanUp},
    {"\x1b[B", 0, kScanDown},
    {"\x1b[C", 0, kScanRight},
    {"\x1b[D", 0, kScanLeft},
    {"\x1bOA", 0, kScanUp},
    {"\x1bOB", 0, kScanDown},
    {"\x1bOC", 0, kScanRight},
    {"\x1bOD", 0, kScanLeft},
    {"\x1b[1;5A", 0, kScanUp},
    {"\x1b[1;2B", 0, kScanDown},
    {"\x1b[1;3C", 0, kScanRight},
    {"\x1b[1;8D", 0, kScanLeft},
    {"\x1b[a", 0, kScanUp},
    {"\x1bOd", 0, kScanLeft},
    // Editing keys.
    {"\x1b[H", 0, kScanHome},
    {"\x1bOH", 0, kScanHome},
    {"\x1b[1~", 0, kScanHome},
    {"\x1b[7~", 0, kScanHome},
    {"\x1b[1;5H", 0, kScanHome},
    {"\x1b[F", 0, kScanEnd},
    {"\x1bOF", 0, kScanEnd},
    {"\x1b[4~", 0, kScanEnd},
    {"\x1b[8~", 0, kScanEnd},
    {"\x1b[2~", 0, kScanIns},
    {"\x1b[3~", 0, kScanDel},
    {"\x1b[3;5~", 0, kScanDel},
    {"\x1b[3$", 0, kScanDel},
    {"\x1b[5~", 0, kScanPgUp},
    {"\x1b[5^", 0, kScanPgUp},
    {"\x1b[6~", 0, kScanPgDn},
    {"\x1b[6;2~", 0, kScanPgDn},
    {"\x1b[E", 0, kScanCenter},
    {"\x1b[G", 0, kScanCenter},
    {"\x1bOE", 0, kScanCenter},
    {"\x1b[Z", 0, kScanShiftTab},
    // Function keys: xterm SS3, vt220 CSI n ~, the Linux console's ESC [ [,
    // modified forms of xterm and old xterms.
    {"\x1bOP", 0, 59},
    {"\x1bOQ", 0, 60},
    {"\x1bOR", 0, 61},
    {"\x1bOS", 0, 62},
    {"\x1b[11~", 0, 59},
    {"\x1b[12~", 0, 60},
    {"\x1b[13~", 0, 61},
    {"\x1b[14~", 0, 62},
    {"\x1b[15~", 0, 63},
    {"\x1b[17~", 0, 64},
    {"\x1b[18~", 0, 65},
    {"\x1b[19~", 0, 66},
    {"\x1b[20~", 0, 67},
    {"\x1b[21~", 0, 68},
    {"\x1b[23~", 0, kScanF11},
    {"\x1b[24~", 0, kScanF12},
    {"\x1b[[A", 0, 59},
    {"\x1b[[B", 0, 60},
    {"\x1b[[C", 0, 61},
    {"\x1b[[D", 0, 62},
    {"\x1b[[E", 0, 63},
    {"\x1b[1;2P", 0, 59},
    {"\x1b[1;5S", 0, 62},
    {"\x1b[15;5~", 0, 63},
    {"\x1b[24;2~", 0, kScanF12},
    {"\x1bO2P", 0, 59},
    {"\x1bO5Q", 0, 60},
    // The keypad in application mode.
    {"\x1bOM", kKeyEnter, 0},
    {"\x1bOp", '0', 0},
    {"\x1bOy", '9', 0},
    {"\x1bOj", '*', 0},
    {"\x1bOn", '.', 0},
};

TEST(KeyDecoder, EachKeyGivesItsCodesAndTakesExactlyItsBytes) {
  for (const KeyCase& c : kKeyCases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    // Followed by another key, it must take its own bytes and no more.
    const std::string bytes = std::string(c.bytes) + "x";
    for (const bool more : {true, false}) {
      const KeyDecode d = decode(bytes, more);
      ASSERT_EQ(d.status, KeyStatus::kKey);
      EXPECT_EQ(d.ch, c.ch);
      EXPECT_EQ(d.scan, c.scan);
      EXPECT_EQ(d.length, c.bytes.size());
    }
  }
}

TEST(KeyDecoder, ScanCodesAreThePcKeyboards) {
  EXPECT_EQ(kScanF1, 59);
  EXPECT_EQ(kScanF10, 68);
  EXPECT_EQ(kScanHome, 71);
  EXPECT_EQ(kScanUp, 72);
  EXPECT_EQ(kScanPgUp, 73);
  EXPECT_EQ(kScanLeft, 75);
  EXPECT_EQ(kScanRight, 77);
  EXPECT_EQ(kScanEnd, 79);
  EXPECT_EQ(kScanDown, 80);
  EXPECT_EQ(kScanPgDn, 81);
  EXPECT_EQ(kScanIns, 82);
  EXPECT_EQ(kScanDel, 83);
}

// A sequence that has not all arrived waits for the rest; if nothing more
// can come, its Escape is a lone Escape and the rest are keys of their own.
TEST(KeyDecoder, SplitSequenceWaitsForTheRest) {
  for (const KeyCase& c : kKeyCases) {
    if (c.bytes.size() < 2 || c.bytes[0] != '\x1b') continue;
    for (std::size_t n = 1; n < c.bytes.size(); ++n) {
      const std::string_view prefix = c.bytes.substr(0, n);
      SCOPED_TRACE(testing::PrintToString(std::string(prefix)));
      const KeyDecode waiting = decode(prefix, true);
      EXPECT_EQ(waiting.status, KeyStatus::kIncomplete);
      EXPECT_EQ(waiting.length, 0);
      const KeyDecode at_end = decode(prefix, false);
      ASSERT_EQ(at_end.status, KeyStatus::kKey);
      EXPECT_EQ(at_end.ch, kKeyEscape);
      EXPECT_EQ(at_end.length, 1);
    }
  }
}

TEST(KeyDecoder, LoneEscape) {
  struct Case {
    std::string_view bytes;
    bool more;
    KeyStatus status;
    std::uint8_t length;
  };
  const Case cases[] = {
      {"\x1b", true, KeyStatus::kIncomplete, 0}, {"\x1b", false, KeyStatus::kKey, 1},
      {"\x1bx", true, KeyStatus::kKey, 1},       // Escape, then x
      {"\x1b\x1b[A", true, KeyStatus::kKey, 1},  // Escape, then Up
      {"\x1b\r", true, KeyStatus::kKey, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    const KeyDecode d = decode(c.bytes, c.more);
    EXPECT_EQ(d.status, c.status);
    EXPECT_EQ(d.length, c.length);
    if (c.status == KeyStatus::kKey) {
      EXPECT_EQ(d.ch, kKeyEscape);
    }
  }
  const KeyDecode next = decode("\x1b[A");
  EXPECT_EQ(next.scan, kScanUp);
}

// Sequences that are no key are dropped whole (so none of their bytes turns
// into a key); a byte that cannot be part of a sequence ends it and is a key
// of its own.
TEST(KeyDecoder, UnknownSequencesAreDropped) {
  struct Case {
    std::string_view bytes;
    std::uint8_t dropped;
  };
  const Case cases[] = {
      {"\x1b[99~", 5},
      {"\x1b[200~", 6},
      {"\x1b[<0;12;5M", 10},
      {"\x1b[?1;2c", 7},
      {"\x1b[u", 3},
      {"\x1bOz", 3},
      {"\x1b[[Z", 4},
      {"\x1b[1 q", 5},
      {"\x1b[9$", 4},
      {"\x1b[3\x03", 3},
      {"\x1bO\x03", 2},
      // Longer than any key: dropped once it is known to be too long.
      {"\x1b[11111111111111111111~", static_cast<std::uint8_t>(kMaxKeySequence)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    const KeyDecode d = decode(c.bytes, true);
    EXPECT_EQ(d.status, KeyStatus::kIgnored);
    EXPECT_EQ(d.length, c.dropped);
  }
  const KeyDecode after = decode("\x03");
  EXPECT_EQ(after.ch, kKeyCtrlC);
}

// Arbitrary bytes never stall the decoder: each call takes at least one byte
// and no more than it was given, unless it waits for more, which it never
// does when no more can come.
TEST(KeyDecoder, ArbitraryBytesAlwaysMakeProgress) {
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<unsigned char>(seed >> 16);
  };
  const unsigned char kInteresting[] = {0x1B, '[', 'O', '1', ';', '~', 'A', 'P', 0x00, 0x7F};
  for (int round = 0; round < 2000; ++round) {
    std::vector<unsigned char> bytes(1 + next() % 24);
    for (unsigned char& b : bytes) {
      b = (next() & 1) != 0 ? kInteresting[next() % sizeof kInteresting] : next();
    }
    std::size_t pos = 0;
    while (pos < bytes.size()) {
      const std::size_t left = bytes.size() - pos;
      const KeyDecode waiting = decode_key(bytes.data() + pos, left, true);
      if (waiting.status == KeyStatus::kIncomplete) {
        EXPECT_EQ(waiting.length, 0);
        EXPECT_LT(left, kMaxKeySequence);
        EXPECT_EQ(bytes[pos], 0x1B);
      } else {
        EXPECT_GE(waiting.length, 1u);
        EXPECT_LE(waiting.length, left);
      }
      const KeyDecode d = decode_key(bytes.data() + pos, left, false);
      ASSERT_NE(d.status, KeyStatus::kIncomplete);
      ASSERT_GE(d.length, 1u);
      ASSERT_LE(d.length, left);
      if (d.status == KeyStatus::kKey && d.ch == 0) {
        EXPECT_NE(d.scan, 0);
      }
      pos += d.length;
    }
  }
}

}  // namespace
}  // namespace rbear
