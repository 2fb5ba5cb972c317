// The key decoder: terminal input bytes to PC key codes and scan codes (pure).
#include "platform/console/keys.h"

namespace rbear {

namespace {

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kNul = 0x00;
constexpr unsigned char kLineFeed = 0x0A;
constexpr unsigned char kDel = 0x7F;
constexpr unsigned char kCsiIntroducer = '[';
constexpr unsigned char kSs3Introducer = 'O';

// ECMA-48 byte classes inside a control sequence.
bool is_parameter_byte(unsigned char b) {
  return b >= 0x30 && b <= 0x3F;
}
bool is_intermediate_byte(unsigned char b) {
  return b >= 0x20 && b <= 0x2F;
}
bool is_final_byte(unsigned char b) {
  return b >= 0x40 && b <= 0x7E;
}
// A parameter string starting with one of < = > ? is a private one
// (mouse and other reports), never a key.
bool is_private_marker(unsigned char b) {
  return b >= 0x3C && b <= 0x3F;
}

// rxvt ends a shifted editing or function key with '$'.
constexpr unsigned char kRxvtShiftFinal = '$';

constexpr KeyDecode key(std::size_t length, std::uint8_t ch) {
  return {KeyStatus::kKey, static_cast<std::uint8_t>(length), ch, 0};
}
constexpr KeyDecode extended(std::size_t length, std::uint8_t scan) {
  return {KeyStatus::kKey, static_cast<std::uint8_t>(length), 0, scan};
}
constexpr KeyDecode ignored(std::size_t length) {
  return {KeyStatus::kIgnored, static_cast<std::uint8_t>(length), 0, 0};
}
constexpr KeyDecode incomplete() {
  return {KeyStatus::kIncomplete, 0, 0, 0};
}
constexpr KeyDecode lone_escape() {
  return key(1, kKeyEscape);
}

// The start of a sequence that has not ended: wait for more while more may
// come (and the sequence is not already too long to be a key).
KeyDecode unfinished(std::size_t seen, bool more_may_follow) {
  if (!more_may_follow) return lone_escape();
  if (seen >= kMaxKeySequence) return ignored(seen);
  return incomplete();
}

// Scan code of a final byte shared by CSI and SS3 forms; 0 if none.
std::uint8_t cursor_key_scan(unsigned char final) {
  switch (final) {
    case 'A':
    case 'a':
      return kScanUp;
    case 'B':
    case 'b':
      return kScanDown;
    case 'C':
    case 'c':
      return kScanRight;
    case 'D':
    case 'd':
      return kScanLeft;
    case 'H':
      return kScanHome;
    case 'F':
      return kScanEnd;
    case 'E':
    case 'G':
      return kScanCenter;
    case 'P':
      return kScanF1;
    case 'Q':
      return kScanF1 + 1;
    case 'R':
      return kScanF1 + 2;
    case 'S':
      return kScanF1 + 3;
    default:
      return 0;
  }
}

// Scan code of ESC [ n ~ (vt220, xterm, Linux console, rxvt); 0 if none.
std::uint8_t tilde_key_scan(unsigned n) {
  switch (n) {
    case 1:
    case 7:
      return kScanHome;
    case 2:
      return kScanIns;
    case 3:
      return kScanDel;
    case 4:
    case 8:
      return kScanEnd;
    case 5:
      return kScanPgUp;
    case 6:
      return kScanPgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<std::uint8_t>(kScanF1 + (n - 11));  // F1 .. F5
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return static_cast<std::uint8_t>(kScanF1 + 5 + (n - 17));  // F6 .. F10
    case 23:
      return kScanF11;
    case 24:
      return kScanF12;
    default:
      return 0;
  }
}

// Characters of the keypad in application mode: ESC O j .. ESC O y.
std::uint8_t keypad_char(unsigned char final) {
  constexpr char kKeypad[] = "*+,-./0123456789";  // j .. y
  if (final >= 'j' && final <= 'y') return static_cast<std::uint8_t>(kKeypad[final - 'j']);
  if (final == 'X') return '=';
  if (final == 'M') return kKeyEnter;
  return 0;
}

// ESC [ [ A .. ESC [ [ E: F1 .. F5 of the Linux console.
KeyDecode decode_linux_function(const unsigned char* bytes, std::size_t count,
                                bool more_may_follow) {
  if (count < 4) return unfinished(count, more_may_follow);
  const unsigned char final = bytes[3];
  if (final >= 'A' && final <= 'E') {
    return extended(4, static_cast<std::uint8_t>(kScanF1 + (final - 'A')));
  }
  return ignored(4);
}

KeyDecode decode_csi(const unsigned char* bytes, std::size_t count, bool more_may_follow) {
  if (count > 2 && bytes[2] == kCsiIntroducer) {
    return decode_linux_function(bytes, count, more_may_follow);
  }
  std::size_t i = 2;
  unsigned first = 0;  // the first parameter; 0 when it is absent
  bool in_first = true;
  const bool is_private = i < count && is_private_marker(bytes[i]);
  while (i < count && is_parameter_byte(bytes[i]) && i < kMaxKeySequence) {
    const unsigned char b = bytes[i];
    if (b >= '0' && b <= '9' && in_first) {
      if (first < 1000) first = first * 10 + (b - '0');
    } else {
      in_first = false;
    }
    ++i;
  }
  const std::size_t params_end = i;
  if (i < count && bytes[i] == kRxvtShiftFinal && params_end > 2 && !is_private) {
    const std::uint8_t scan = tilde_key_scan(first);
    return scan != 0 ? extended(i + 1, scan) : ignored(i + 1);
  }
  while (i < count && is_intermediate_byte(bytes[i]) && i < kMaxKeySequence) ++i;
  if (i == count || i >= kMaxKeySequence) return unfinished(i, more_may_follow);
  const unsigned char final = bytes[i];
  // A byte that cannot be in a sequence ends it unfinished; the byte is a
  // key of its own.
  if (!is_final_byte(final)) return ignored(i);
  const std::size_t length = i + 1;
  if (is_private || i != params_end) return ignored(length);
  if (final == '~' || final == '^' || final == '@') {
    const std::uint8_t scan = tilde_key_scan(first);
    return scan != 0 ? extended(length, scan) : ignored(length);
  }
  if (final == 'Z') return extended(length, kScanShiftTab);
  const std::uint8_t scan = cursor_key_scan(final);
  return scan != 0 ? extended(length, scan) : ignored(length);
}

KeyDecode decode_ss3(const unsigned char* bytes, std::size_t count, bool more_may_follow) {
  std::size_t i = 2;
  // Old xterms put a modifier between: ESC O 5 P, ESC O 1 ; 5 P.
  while (i < count && is_parameter_byte(bytes[i]) && i < kMaxKeySequence) ++i;
  if (i == count || i >= kMaxKeySequence) return unfinished(i, more_may_follow);
  const unsigned char final = bytes[i];
  if (!is_final_byte(final)) return ignored(i);
  const std::size_t length = i + 1;
  const std::uint8_t scan = cursor_key_scan(final);
  if (scan != 0) return extended(length, scan);
  const std::uint8_t ch = keypad_char(final);
  return ch != 0 ? key(length, ch) : ignored(length);
}

}  // namespace

KeyDecode decode_key(const unsigned char* bytes, std::size_t count, bool more_may_follow) {
  if (count == 0) return incomplete();
  const unsigned char first = bytes[0];
  if (first != kEsc) {
    switch (first) {
      case kLineFeed:
        return key(1, kKeyEnter);
      case kDel:
        return key(1, kKeyBackspace);
      case kNul:
        return extended(1, kScanCtrl2);
      default:
        return key(1, first);
    }
  }
  if (count == 1) return unfinished(1, more_may_follow);
  if (bytes[1] == kCsiIntroducer) return decode_csi(bytes, count, more_may_follow);
  if (bytes[1] == kSs3Introducer) return decode_ss3(bytes, count, more_may_follow);
  return lone_escape();
}

}  // namespace rbear
