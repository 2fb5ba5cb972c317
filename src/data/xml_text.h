// Station names as XML text: any bytes in, text that every XML 1.0 parser
// takes out. UTF-8 text is kept as it is; bytes that are not UTF-8, and
// the control characters (which XML 1.0 forbids, even escaped), are shown
// as their code page 437 glyphs, as the console shows them. Pure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rbear::data {

// Appends `bytes` to `out` as XML character data that may also stand in an
// attribute value: & < > " ' escaped; a well-formed UTF-8 sequence of a
// character that XML allows and that is not a control (C0, DEL or C1) or a
// noncharacter (U+FFFE, U+FFFF) copied as it is; every other byte (a byte
// of an overlong, truncated or surrogate sequence, or above U+10FFFF, a
// lone continuation byte, a control character) as the UTF-8 text of its
// code page 437 glyph, byte by byte.
void append_xml_text(std::string& out, std::string_view bytes);

// The same, as a new string.
[[nodiscard]] std::string xml_text(std::string_view bytes);

// The same characters as UTF-8 text without the escapes, for formats with
// escapes of their own (JSON, CSV): always well-formed UTF-8.
[[nodiscard]] std::string utf8_text(std::string_view bytes);

// How many characters append_xml_text shows for `bytes`: one for each
// UTF-8 sequence it keeps and one for each byte it shows as a glyph.
[[nodiscard]] std::size_t shown_characters(std::string_view bytes);

}  // namespace rbear::data
