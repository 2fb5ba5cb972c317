// The terminal's character set, from the locale (LC_ALL, LC_CTYPE, LANG):
// which bytes above 127 a terminal shows as text, and which glyphs stand in
// for the others.
#pragma once

#include "platform/console/screen_model.h"

namespace rbear {

// Fills `glyphs` for the locale's character set: UTF-8 shows code page 437
// glyphs for bytes that are not text; a single-byte character set keeps
// its printable bytes; anything else shows '?'. The locale is set only to
// be asked and then put back to "C", so nothing else in the program
// depends on it.
void probe_charset(GlyphTable& glyphs);

}  // namespace rbear
