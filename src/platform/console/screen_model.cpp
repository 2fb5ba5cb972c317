// The PC text screen's model (cells, cursor, wrap, scroll) and its renderer and
// text dump (pure: no I/O).
#include "platform/console/screen_model.h"

#include <cstring>

#include "text/cp437.h"
#include "text/number_text.h"

namespace rbear {

namespace {

constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kLastPrintable = 0x7E;
constexpr char kUnknownGlyph = '?';
constexpr std::string_view kResetRendition = "\x1b[0m";
constexpr std::string_view kHomeAndClear = "\x1b[H\x1b[2J";

// The bytes a write acts on instead of drawing them: all below 14, so one
// comparison settles every other byte.
constexpr unsigned kActingBytes =
    1u << kCharReturn | 1u << kCharLineFeed | 1u << kCharBell | 1u << kCharBackspace;
static_assert(kCharReturn < 14 && kCharLineFeed < 14 && kCharBell < 14 && kCharBackspace < 14);
bool acts_on(unsigned char byte) {
  // The comparison must come first, since shifting by a byte of 32 or more would be undefined.
  // With it, LF (10) finds bit 10 set and acts, tab (9) finds bit 9 clear and is drawn, and 'A'
  // (65) never reaches the shift.
  return byte < 14 && (kActingBytes >> byte & 1u) != 0;
}

bool is_printable_ascii(unsigned byte) {
  return byte >= kFirstPrintable && byte <= kLastPrintable;
}

// The byte's code page 437 glyph in UTF-8 (text/cp437.h).
static_assert(kMaxCp437Utf8 <= kMaxGlyphBytes);
void set_glyph_utf8(GlyphTable& glyphs, unsigned byte) {
  const auto c = static_cast<unsigned char>(byte);
  glyphs.len[byte] = static_cast<std::uint8_t>(cp437_utf8(c, glyphs.bytes[byte]));
}

void set_glyph_byte(GlyphTable& glyphs, unsigned byte, char c) {
  glyphs.bytes[byte][0] = c;
  glyphs.len[byte] = 1;
}

std::string_view glyph_of(const GlyphTable& glyphs, unsigned char byte) {
  return {glyphs.bytes[byte], glyphs.len[byte]};
}

// Compares what would be sent, not the stored byte, so a byte other than 0x20 also counts as blank
// when its glyph is a single space.
bool is_blank_glyph(const GlyphTable& glyphs, unsigned char byte) {
  return glyphs.len[byte] == 1 && glyphs.bytes[byte][0] == ' ';
}

void fill_blank(Screen& screen, std::size_t row) {
  for (std::size_t col = 0; col < screen.cols; ++col) screen.cells[row][col] = {' ', screen.attr};
}

void fill_all_blank(Screen& screen) {
  for (std::size_t row = 0; row < screen.rows; ++row) fill_blank(screen, row);
}

// One row down; below the bottom row the window scrolls up one row.
void line_feed(Screen& screen) {
  // Rows count from 0: in a window of 25 rows, y = 23 still moves down to 24, while y = 24 stays
  // there and scrolls. The column is left alone; returning to the left edge is up to the caller.
  if (screen.y + 1 < screen.rows) {
    ++screen.y;
    return;
  }
  const std::size_t row_bytes = sizeof(Cell) * screen.cols;
  // Rows are copied one by one because each is kMaxScreenCols cells apart though only `cols` of
  // them are in use. Going from the top down, each row is read before it is overwritten. A window
  // of one row skips the loop and is just blanked.
  for (std::size_t row = 1; row < screen.rows; ++row) {
    std::memcpy(screen.cells[row - 1], screen.cells[row], row_bytes);
  }
  fill_blank(screen, screen.rows - 1u);
}

// ESC [ row ; col H, both from 1.
void append_cursor_move(OutBuffer& out, std::size_t row, std::size_t col) {
  // Just large enough for the longest move: two bytes of ESC [, three digits, the semicolon, three
  // digits and the H make 10.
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

std::size_t cursor_move_length(std::size_t row, std::size_t col) {
  char digits[5];
  // The 4 stands for ESC, [, ; and H. Row 4, column 13 is sent as 5;14, so the length is 4 + 1 + 2
  // = 7.
  return 4 + uint_to_text(static_cast<std::uint16_t>(row + 1), 0, digits) +
         uint_to_text(static_cast<std::uint16_t>(col + 1), 0, digits);
}

}  // namespace

void screen_init(Screen& screen, unsigned cols, unsigned rows, std::uint8_t attr) {
  auto clamp = [](unsigned n, std::size_t max) {
    // Limited before the narrowing cast: 300 becomes 255, where a bare cast would give 44, and 0
    // becomes 1, so the window has at least one cell.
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
  // Comes after the size and attribute are set, because the fill reads all three.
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
  // The zero test also protects the subtraction below, where 0 - 1 would turn into 255. A refused
  // move leaves the version as it was.
  if (x == 0 || y == 0 || x > screen.cols || y > screen.rows) return;
  screen.x = static_cast<std::uint8_t>(x - 1);
  screen.y = static_cast<std::uint8_t>(y - 1);
  ++screen.version;
}

void screen_put(Screen& screen, unsigned char byte) {
  // Raised for every byte, even a bell or a backspace at the left edge; screen_put_text counts the
  // same way.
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
    // The last column is left out because a byte drawn there wraps and perhaps scrolls. At x = 70
    // of 80 columns room is 9, filling columns 70 to 78; at x = 79 it is 0.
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
    // What stopped the run is either an acting byte or one for the last column, and screen_put
    // handles both. It takes one byte each time, so the loop advances even when the run was empty.
    if (left > 0) {
      screen_put(screen, *p++);
      --left;
    }
  }
}

// Sets all 256 entries, so glyph_set_text has to be called after it or its marks are lost.
void glyphs_init(GlyphTable& glyphs, TermCharset charset) {
  for (unsigned byte = 0; byte < 256; ++byte) {
    if (is_printable_ascii(byte)) {
      set_glyph_byte(glyphs, byte, static_cast<char>(byte));
    } else if (charset == TermCharset::kUtf8) {
      set_glyph_utf8(glyphs, byte);
    } else {
      set_glyph_byte(glyphs, byte, kUnknownGlyph);
    }
  }
}

void glyph_set_text(GlyphTable& glyphs, unsigned char byte) {
  if (byte > 0x7F) set_glyph_byte(glyphs, byte, static_cast<char>(byte));
}

void OutBuffer::append(std::string_view bytes) {
  // `len` never exceeds `capacity`, so the subtraction cannot wrap, whereas adding the sizes
  // could.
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
    term.attr = model.attr;
    // The copy now matches the cleared terminal, so the loop below sends only cells that differ
    // from a blank.
    fill_all_blank(term);
    tx = ty = 0;
    shown.valid = true;
  } else if (model.clears != term.clears) {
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
    // A Cell is two single bytes without padding, so comparing memory gives the same answer as
    // comparing cells.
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
        // With the cursor at column 10 of row 4 and the next change at column 13, three ASCII
        // cells cost 3 bytes against 7 for the move, so they are sent again. The cells in between
        // already match the terminal, so this only carries the cursor along.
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
  // An unknown column, -1, never equals model.x, so a row ended at its last column always gets
  // this move. When nothing changed, nothing is appended.
  if (tx != model.x || ty != model.y) append_cursor_move(out, model.y, model.x);
  term.x = model.x;
  term.y = model.y;
  term.attr = model.attr;
  term.version = model.version;
  term.clears = model.clears;
  term.bells = model.bells;
}

void dump_text(const Screen& model, const GlyphTable& glyphs, OutBuffer& out) {
  std::size_t used_rows = 0;
  std::size_t row_len[kMaxScreenRows] = {};
  for (std::size_t row = 0; row < model.rows; ++row) {
    std::size_t len = model.cols;
    while (len > 0 && is_blank_glyph(glyphs, model.cells[row][len - 1].ch)) --len;
    row_len[row] = len;
    // Ends as one past the last row with text, so blank rows above it are kept as empty lines:
    // text on rows 0 and 3 gives four lines. A blank screen gives no output at all.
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
