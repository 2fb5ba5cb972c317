/*
 * Keeps a grid of character cells as bytes are written to it, and brings a terminal into step by
 * sending the differences. Writes change the model alone and raise its version; a clear or a bell
 * is just counted there. render then compares the model with a copy of what the terminal was last
 * given, queues glyphs and cursor moves in an OutBuffer, and updates that copy. A GlyphTable,
 * filled by glyphs_init before any output, turns each cell's byte into what is sent. dump_text
 * uses the same table to give the screen as plain lines without escape sequences.
 */
#include "platform/screen_model.h"

#include <cstring>

#include "text/number_text.h"

namespace rbear {

namespace {

// Code page 437: the Unicode character of the PC's glyph for each byte.
// Byte 0 and byte 255 are blank on the PC and stay blank here.
constexpr char16_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kLastPrintable = 0x7E;
constexpr char kUnknownGlyph = '?';
constexpr std::string_view kResetRendition = "\x1b[0m";
// ESC [2J erases but leaves the cursor where it is, so the home sequence is needed for render to
// take row 0, column 0 as the position afterwards.
constexpr std::string_view kHomeAndClear = "\x1b[H\x1b[2J";

// The bytes a write acts on instead of drawing them: all below 14, so one
// comparison settles every other byte.
constexpr unsigned kActingBytes =
    1u << kCharReturn | 1u << kCharLineFeed | 1u << kCharBell | 1u << kCharBackspace;
static_assert(kCharReturn < 14 && kCharLineFeed < 14 && kCharBell < 14 && kCharBackspace < 14);
bool acts_on(unsigned char byte) {
  // The range test comes first because it also keeps the shift count below the width of the mask;
  // shifting by a byte such as 200 would be undefined.
  return byte < 14 && (kActingBytes >> byte & 1u) != 0;
}

bool is_printable_ascii(unsigned byte) {
  return byte >= kFirstPrintable && byte <= kLastPrintable;
}

// UTF-8 in one, two or three bytes, which covers every entry of the table. Byte 0x82 maps to
// 0x00E9 and gives C3 A9; byte 0xDB maps to 0x2588 and gives E2 96 88.
void set_glyph_utf8(GlyphTable& glyphs, unsigned byte, char16_t code) {
  char* out = glyphs.bytes[byte];
  if (code < 0x80) {
    out[0] = static_cast<char>(code);
    glyphs.len[byte] = 1;
  } else if (code < 0x800) {
    out[0] = static_cast<char>(0xC0 | (code >> 6));
    out[1] = static_cast<char>(0x80 | (code & 0x3F));
    glyphs.len[byte] = 2;
  } else {
    out[0] = static_cast<char>(0xE0 | (code >> 12));
    out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (code & 0x3F));
    glyphs.len[byte] = 3;
  }
}

void set_glyph_byte(GlyphTable& glyphs, unsigned byte, char c) {
  glyphs.bytes[byte][0] = c;
  glyphs.len[byte] = 1;
}

std::string_view glyph_of(const GlyphTable& glyphs, unsigned char byte) {
  return {glyphs.bytes[byte], glyphs.len[byte]};
}

// Judged by what is sent, not by the byte: with UTF-8, byte 0 counts as blank since its table
// entry is 0x20, while byte 255 becomes a two-byte no-break space and does not.
bool is_blank_glyph(const GlyphTable& glyphs, unsigned char byte) {
  return glyphs.len[byte] == 1 && glyphs.bytes[byte][0] == ' ';
}

// Blanks take the attribute now in force, so it must be set before a fill.
void fill_blank(Screen& screen, std::size_t row) {
  for (std::size_t col = 0; col < screen.cols; ++col) screen.cells[row][col] = {' ', screen.attr};
}

void fill_all_blank(Screen& screen) {
  for (std::size_t row = 0; row < screen.rows; ++row) fill_blank(screen, row);
}

// One row down; below the bottom row the window scrolls up one row.
void line_feed(Screen& screen) {
  if (screen.y + 1 < screen.rows) {
    ++screen.y;
    return;
  }
  const std::size_t row_bytes = sizeof(Cell) * screen.cols;
  // Top to bottom, so that each row is copied up before it is overwritten itself. With a single
  // row the loop does nothing and that row is simply blanked.
  for (std::size_t row = 1; row < screen.rows; ++row) {
    std::memcpy(screen.cells[row - 1], screen.cells[row], row_bytes);
  }
  fill_blank(screen, screen.rows - 1u);
}

// ESC [ row ; col H, both from 1.
void append_cursor_move(OutBuffer& out, std::size_t row, std::size_t col) {
  char text[kMaxCursorMoveBytes];
  std::size_t len = 0;
  text[len++] = '\x1b';
  text[len++] = '[';
  len += uint_to_text(static_cast<std::uint16_t>(row + 1), 0, text + len);
  text[len++] = ';';
  len += uint_to_text(static_cast<std::uint16_t>(col + 1), 0, text + len);
  text[len++] = 'H';
  out.append(std::string_view(text, len));
}

// Must stay in step with append_cursor_move: the 4 stands for ESC, '[', ';' and 'H'. Row 4, column
// 9 is sent as ESC [5;10H, and 4 + 1 + 2 gives its 7 bytes.
std::size_t cursor_move_length(std::size_t row, std::size_t col) {
  char digits[5];
  return 4 + uint_to_text(static_cast<std::uint16_t>(row + 1), 0, digits) +
         uint_to_text(static_cast<std::uint16_t>(col + 1), 0, digits);
}

}  // namespace

void screen_init(Screen& screen, unsigned cols, unsigned rows, std::uint8_t attr) {
  // Limits are applied before the value is narrowed, so 256 cannot wrap to 0. At least one row and
  // one column must exist: the cursor always stands on a cell, and rows - 1 is used as an index.
  auto clamp = [](unsigned n, std::size_t max) {
    return static_cast<std::uint8_t>(n < 1 ? 1 : (n > max ? max : n));
  };
  screen.cols = clamp(cols, kMaxScreenCols);
  screen.rows = clamp(rows, kMaxScreenRows);
  screen.attr = attr;
  screen.x = 0;
  screen.y = 0;
  screen.version = 0;
  screen.clears = 0;
  screen.bells = 0;
  fill_all_blank(screen);
}

void screen_clear(Screen& screen) {
  fill_all_blank(screen);
  screen.x = 0;
  screen.y = 0;
  ++screen.clears;
  ++screen.version;
}

void screen_gotoxy(Screen& screen, std::uint8_t x, std::uint8_t y) {
  // Coordinates count from 1. A position outside the screen is ignored whole, leaving cursor and
  // version as they were: with 80 columns, x = 80 goes to column 79 and x = 81 does nothing.
  if (x == 0 || y == 0 || x > screen.cols || y > screen.rows) return;
  screen.x = static_cast<std::uint8_t>(x - 1);
  screen.y = static_cast<std::uint8_t>(y - 1);
  ++screen.version;
}

void screen_put(Screen& screen, unsigned char byte) {
  ++screen.version;
  switch (byte) {
    case kCharReturn:
      screen.x = 0;
      return;
    case kCharLineFeed:
      line_feed(screen);
      return;
    case kCharBell:
      ++screen.bells;
      return;
    case kCharBackspace:
      // Moves without erasing, and stops at the first column rather than going back to the row
      // above.
      if (screen.x > 0) --screen.x;
      return;
    default:
      break;
  }
  screen.cells[screen.y][screen.x] = {byte, screen.attr};
  if (screen.x + 1 < screen.cols) {
    ++screen.x;
    return;
  }
  // The wrap happens at once, not at the next byte, which keeps x below cols. A byte drawn in the
  // bottom right corner therefore scrolls the screen.
  screen.x = 0;
  line_feed(screen);
}

void screen_put_text(Screen& screen, std::string_view text) {
  // Byte by byte as screen_put, but a run of drawn bytes that ends before
  // the row's last column (such as the count of lines) is stored in one go:
  // the same cells, cursor and version as one screen_put per byte.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t left = text.size();
  while (left > 0) {
    // The last column is left out of the run because drawing there wraps and may scroll. With 80
    // columns and the cursor at 77, room is 2: columns 77 and 78 are stored here and column 79
    // goes through screen_put.
    const std::size_t room =
        screen.x + 1 < screen.cols ? static_cast<std::size_t>(screen.cols - 1 - screen.x) : 0;
    const std::size_t most = left < room ? left : room;
    Cell* const cell = screen.cells[screen.y] + screen.x;
    const std::uint8_t attr = screen.attr;
    std::size_t k = 0;
    for (; k < most && !acts_on(p[k]); ++k) cell[k] = {p[k], attr};
    screen.x = static_cast<std::uint8_t>(screen.x + k);
    screen.version += static_cast<std::uint32_t>(k);
    p += k;
    left -= k;
    // What stopped the run is an acting byte or one for the last column. Taking it here also
    // guarantees progress when the run was empty, as for the line feed in "AB\r\n", where the
    // second round stores nothing.
    if (left > 0) {
      screen_put(screen, *p++);
      --left;
    }
  }
}

void glyphs_init(GlyphTable& glyphs, TermCharset charset) {
  for (unsigned byte = 0; byte < 256; ++byte) {
    if (is_printable_ascii(byte)) {
      set_glyph_byte(glyphs, byte, static_cast<char>(byte));
    } else if (charset == TermCharset::kUtf8) {
      set_glyph_utf8(glyphs, byte, kCp437[byte]);
    } else {
      set_glyph_byte(glyphs, byte, kUnknownGlyph);
    }
  }
}

// Sends a high byte unchanged as a single byte. Bytes up to 0x7F keep their entry, so no control
// code gets through raw. Call it after glyphs_init, which rewrites all 256 entries.
void glyph_set_text(GlyphTable& glyphs, unsigned char byte) {
  if (byte > 0x7F) set_glyph_byte(glyphs, byte, static_cast<char>(byte));
}

void OutBuffer::append(std::string_view bytes) {
  // A piece goes in whole or not at all, so no sequence is cut in the middle. Later, shorter
  // pieces may still fit, so once overflow is set the contents may have gaps. Since len never
  // exceeds capacity, the subtraction cannot wrap.
  if (bytes.size() > capacity - len) {
    overflow = true;
    return;
  }
  std::memcpy(data + len, bytes.data(), bytes.size());
  len += bytes.size();
}

void OutBuffer::append(char c) {
  append(std::string_view(&c, 1));
}

// The copy in `shown` is updated as bytes are queued, not when they are sent, so it matches the
// terminal only if everything in `out` arrives there.
void render(const Screen& model, TermCopy& shown, const GlyphTable& glyphs, OutBuffer& out) {
  Screen& term = shown.screen;
  // Where the terminal's cursor is; -1 when unknown (after the last column
  // of a row a terminal may hold a pending wrap, so a move always follows).
  int tx = term.x;
  int ty = term.y;
  if (!shown.valid || term.cols != model.cols || term.rows != model.rows) {
    out.append(kResetRendition);
    out.append(kHomeAndClear);
    term.cols = model.cols;
    term.rows = model.rows;
    // Size and attribute are taken over before the fill, which uses both. Afterwards the copy
    // holds blanks, and the loop below sends just the cells that differ from them.
    term.attr = model.attr;
    fill_all_blank(term);
    tx = ty = 0;
    shown.valid = true;
  } else if (model.clears != term.clears) {
    // However many clears came since the last update, one is sent; whatever was drawn after them
    // shows up as differences from the blank copy.
    out.append(kHomeAndClear);
    term.attr = model.attr;
    fill_all_blank(term);
    tx = ty = 0;
  }
  // Bells rung since the last update are given as one: they would sound as
  // one anyway.
  if (model.bells != term.bells) out.append(static_cast<char>(kCharBell));

  const std::size_t cols = model.cols;
  for (std::size_t row = 0; row < model.rows; ++row) {
    const Cell* want = model.cells[row];
    Cell* have = term.cells[row];
    if (std::memcmp(want, have, sizeof(Cell) * cols) == 0) continue;
    for (std::size_t col = 0; col < cols; ++col) {
      if (want[col] == have[col]) continue;
      const bool on_row = ty == static_cast<int>(row) && tx >= 0;
      if (!on_row || tx != static_cast<int>(col)) {
        // Re-sending the unchanged cells in between may be shorter than a
        // cursor move.
        std::size_t gap_bytes = 0;
        if (on_row && tx < static_cast<int>(col)) {
          for (std::size_t c = static_cast<std::size_t>(tx); c < col; ++c) {
            gap_bytes += glyphs.len[want[c].ch];
          }
        }
        // The cells passed over already match the terminal, so sending them again changes nothing.
        // From column 3 to column 6 of the top row, three ASCII glyphs cost 3 bytes against 6 for
        // ESC [1;7H and are re-sent; three 3-byte glyphs cost 9, so the cursor is moved.
        if (on_row && tx < static_cast<int>(col) && gap_bytes <= cursor_move_length(row, col)) {
          for (std::size_t c = static_cast<std::size_t>(tx); c < col; ++c) {
            out.append(glyph_of(glyphs, want[c].ch));
          }
        } else {
          append_cursor_move(out, row, col);
        }
      }
      out.append(glyph_of(glyphs, want[col].ch));
      have[col] = want[col];
      ty = static_cast<int>(row);
      tx = col + 1 < cols ? static_cast<int>(col + 1) : -1;
    }
  }
  // Drawing leaves the cursor after the last changed cell, so it is put where the model has it. An
  // unknown column, -1, never equals model.x and forces the move.
  if (tx != model.x || ty != model.y) append_cursor_move(out, model.y, model.x);
  term.x = model.x;
  term.y = model.y;
  term.attr = model.attr;
  term.version = model.version;
  // With the counters taken over, the same clear or bell is not sent again by the next call.
  term.clears = model.clears;
  term.bells = model.bells;
}

void dump_text(const Screen& model, const GlyphTable& glyphs, OutBuffer& out) {
  std::size_t used_rows = 0;
  std::size_t row_len[kMaxScreenRows] = {};
  for (std::size_t row = 0; row < model.rows; ++row) {
    // Trailing blanks are cut from each row and blank rows from the bottom, while blank rows in
    // between stay as empty lines: "AB", a blank row and "C" give "AB\n\nC\n". A blank screen
    // gives nothing.
    std::size_t len = model.cols;
    while (len > 0 && is_blank_glyph(glyphs, model.cells[row][len - 1].ch)) --len;
    row_len[row] = len;
    if (len > 0) used_rows = row + 1;
  }
  for (std::size_t row = 0; row < used_rows; ++row) {
    for (std::size_t col = 0; col < row_len[row]; ++col) {
      out.append(glyph_of(glyphs, model.cells[row][col].ch));
    }
    out.append('\n');
  }
}

}  // namespace rbear
