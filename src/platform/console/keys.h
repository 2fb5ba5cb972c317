// The key decoder: the bytes a terminal sends for a key, turned into the
// PC keyboard's codes. A key with a character gives that character; a
// function or cursor key gives character 0 and its PC scan code. A pure
// function of the bytes, so it does no I/O and keeps no state.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rbear {

inline constexpr std::uint8_t kKeyCtrlC = 3;
inline constexpr std::uint8_t kKeyBackspace = 8;
inline constexpr std::uint8_t kKeyEnter = 13;
inline constexpr std::uint8_t kKeyEscape = 27;

// PC scan codes of the keys without a character.
inline constexpr std::uint8_t kScanCtrl2 = 3;  // Ctrl-@ (the terminal's NUL)
inline constexpr std::uint8_t kScanShiftTab = 15;
inline constexpr std::uint8_t kScanF1 = 59;  // F1 .. F10 are 59 .. 68
inline constexpr std::uint8_t kScanF10 = 68;
inline constexpr std::uint8_t kScanHome = 71;
inline constexpr std::uint8_t kScanUp = 72;
inline constexpr std::uint8_t kScanPgUp = 73;
inline constexpr std::uint8_t kScanLeft = 75;
inline constexpr std::uint8_t kScanCenter = 76;  // keypad 5
inline constexpr std::uint8_t kScanRight = 77;
inline constexpr std::uint8_t kScanEnd = 79;
inline constexpr std::uint8_t kScanDown = 80;
inline constexpr std::uint8_t kScanPgDn = 81;
inline constexpr std::uint8_t kScanIns = 82;
inline constexpr std::uint8_t kScanDel = 83;
inline constexpr std::uint8_t kScanF11 = 133;
inline constexpr std::uint8_t kScanF12 = 134;

// The longest escape sequence looked for; a longer one is dropped.
inline constexpr std::size_t kMaxKeySequence = 16;

enum class KeyStatus : std::uint8_t {
  kKey,         // a key: `ch`, and `scan` when `ch` is 0
  kIgnored,     // a sequence that is no key known here: drop `length` bytes
  kIncomplete,  // the start of a sequence: wait for more bytes
};

struct KeyDecode {
  KeyStatus status;
  std::uint8_t length;  // bytes taken (0 when incomplete)
  std::uint8_t ch;
  std::uint8_t scan;
};

// Decodes the first key in bytes[0, count).
//
// - A byte other than ESC is a key of its own: its character, except LF
//   (what the terminal sends for Enter) which is Enter, 13; DEL (what it
//   sends for Backspace) which is Backspace, 8; and NUL, Ctrl-@, which is 0
//   with scan code 3.
// - ESC [ ... (CSI) and ESC O ... (SS3) sequences of xterm, vt220, rxvt
//   and the Linux console: the arrows, Home, End, Ins, Del, PgUp, PgDn,
//   keypad 5, Shift-Tab and F1 .. F12 give 0 and their scan code; with a
//   modifier (ESC [ 1 ; 5 A for Ctrl-Up) they count as the plain key. Keypad
//   keys in application mode give their characters. Any other complete
//   sequence is ignored.
// - ESC followed by any other byte is a lone Escape, 27; the byte after it
//   is a key of its own.
// - The start of a sequence (ESC alone, ESC [, ESC [ 1 ;) is incomplete
//   while `more_may_follow`; when no more bytes will come, its ESC is a
//   lone Escape.
KeyDecode decode_key(const unsigned char* bytes, std::size_t count, bool more_may_follow);

}  // namespace rbear
