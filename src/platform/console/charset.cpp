// The terminal's character set, asked of the locale once at the start.
#include "platform/console/charset.h"

#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>

namespace rbear {

void probe_charset(GlyphTable& glyphs) {
  const bool have_locale = std::setlocale(LC_CTYPE, "") != nullptr;
  const char* codeset = have_locale ? nl_langinfo(CODESET) : "";
  const bool utf8 = std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0;
  glyphs_init(glyphs, utf8 ? TermCharset::kUtf8 : TermCharset::kOther);
  // In a multibyte set other than UTF-8, a high byte may be only part of a character, so none is
  // marked as text.
  if (have_locale && !utf8 && MB_CUR_MAX == 1) {
    for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
      const char c = static_cast<char>(byte);
      // Fresh for each byte, so a failed conversion cannot affect the next.
      std::mbstate_t state{};
      wchar_t wc = 0;
      // An undecodable byte gives (size_t)-1, not 1; width 1 keeps one byte to one cell.
      if (std::mbrtowc(&wc, &c, 1, &state) == 1 && std::iswprint(static_cast<wint_t>(wc)) &&
          wcwidth(wc) == 1) {
        glyph_set_text(glyphs, static_cast<unsigned char>(byte));
      }
    }
  }
  std::setlocale(LC_CTYPE, "C");
}

}  // namespace rbear
