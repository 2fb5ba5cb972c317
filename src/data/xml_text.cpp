// Station names as XML text: any bytes in, text every XML 1.0 parser takes.
#include "data/xml_text.h"

#include <cstdint>

#include "text/cp437.h"

namespace rbear::data {

namespace {

// The length of the well-formed UTF-8 sequence of an allowed character at
// the start of `s` (from `i`), or 0 when the byte there is to be shown as
// its glyph.
std::size_t allowed_sequence(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) return b0 >= 0x20 && b0 != 0x7F ? 1 : 0;  // C0 controls and DEL: glyphs
  std::size_t n = 0;
  std::uint32_t code = 0;
  std::uint32_t least = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2, code = b0 & 0x1Fu, least = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3, code = b0 & 0x0Fu, least = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4, code = b0 & 0x07u, least = 0x10000;
  } else {
    return 0;  // a continuation byte, C0, C1 or F5-FF: never a start
  }
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return 0;
    code = code << 6 | (b & 0x3Fu);
  }
  if (code < least || code > 0x10FFFF) return 0;   // overlong or too large
  if (code >= 0xD800 && code <= 0xDFFF) return 0;  // surrogates
  if (code == 0xFFFE || code == 0xFFFF) return 0;  // not XML characters
  if (code >= 0x80 && code <= 0x9F) return 0;      // C1 controls
  return n;
}

void append_glyph(std::string& out, unsigned char b) {
  switch (b) {
    // These glyphs are the ASCII characters themselves.
    case '&':
      out += "&amp;";
      return;
    case '<':
      out += "&lt;";
      return;
    case '>':
      out += "&gt;";
      return;
    case '"':
      out += "&quot;";
      return;
    case '\'':
      out += "&apos;";
      return;
    default:
      break;
  }
  char glyph[kMaxCp437Utf8];
  out.append(glyph, cp437_utf8(b, glyph));
}

}  // namespace

void append_xml_text(std::string& out, std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t n = allowed_sequence(bytes, i);
    if (n <= 1) {
      // ASCII text and the bytes shown as glyphs: the ASCII glyphs of code
      // page 437 are the characters themselves.
      append_glyph(out, static_cast<unsigned char>(bytes[i]));
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
}

std::string utf8_text(std::string_view bytes) {
  std::string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t n = allowed_sequence(bytes, i);
    if (n == 0) {
      char glyph[kMaxCp437Utf8];
      out.append(glyph, cp437_utf8(static_cast<unsigned char>(bytes[i]), glyph));
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string xml_text(std::string_view bytes) {
  std::string out;
  append_xml_text(out, bytes);
  return out;
}

std::size_t shown_characters(std::string_view bytes) {
  // Every byte shown as a glyph is one character, as is every sequence.
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t n = allowed_sequence(bytes, i);
    i += n == 0 ? 1 : n;
    ++count;
  }
  return count;
}

}  // namespace rbear::data
