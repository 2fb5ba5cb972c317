// The screen as the console keeps it: cells of a character and an attribute,
// a cursor and a window that is the whole screen, with the rules of a PC text
// screen applied here rather than left to the terminal. A pure renderer turns
// the difference between this model and a copy of what the terminal shows
// into the escape sequences that bring the terminal up to date, and a dump
// gives the model's text as plain lines. Nothing here does any I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rbear {

inline constexpr std::size_t kMaxScreenCols = 255;
inline constexpr std::size_t kMaxScreenRows = 255;
inline constexpr unsigned kDefaultScreenCols = 80;
inline constexpr unsigned kDefaultScreenRows = 25;

// The attribute every character is written and every cell cleared with
// (TEXTATTR): light grey on black. A terminal cannot tell the attribute of
// the cell under its cursor, so the console always starts with this one and
// shows it as the terminal's default rendition, without colours.
inline constexpr std::uint8_t kDefaultTextAttr = 0x07;

// The bytes a write acts on instead of drawing them.
inline constexpr unsigned char kCharBell = 7;
inline constexpr unsigned char kCharBackspace = 8;
inline constexpr unsigned char kCharLineFeed = 10;
inline constexpr unsigned char kCharReturn = 13;

struct Cell {
  unsigned char ch;
  std::uint8_t attr;
  bool operator==(const Cell&) const = default;
};

// All zero until screen_init sets it up (so a screen in static storage takes
// no room in the program file); screen_init comes before any other use.
struct Screen {
  std::uint8_t cols;      // window width, 1..255
  std::uint8_t rows;      // window height, 1..255
  std::uint8_t x;         // cursor column, from 0
  std::uint8_t y;         // cursor row, from 0
  std::uint8_t attr;      // TEXTATTR
  std::uint32_t version;  // raised by every change of cells or cursor
  std::uint32_t clears;   // number of clears so far
  std::uint32_t bells;    // number of bells rung so far
  Cell cells[kMaxScreenRows][kMaxScreenCols];
};

// A screen of cols x rows (each clamped to 1..255) filled with blanks in
// `attr`, cursor at the top left.
void screen_init(Screen& screen, unsigned cols, unsigned rows,
                 std::uint8_t attr = kDefaultTextAttr);

// CLRSCR: the window filled with blanks in TEXTATTR, cursor to the top left.
void screen_clear(Screen& screen);

// GOTOXY: cursor to column x, row y (both from 1). Nothing happens when
// either is 0 or the cell lies outside the window.
void screen_gotoxy(Screen& screen, std::uint8_t x, std::uint8_t y);

// One byte written at the cursor. CR: to the left edge. LF: one row down.
// Bell: rings (counted in `bells`). Backspace: one column left, not past the
// edge, erasing nothing. Any other byte is stored in the cell in TEXTATTR and
// the cursor moves right, from the right edge to the start of the next row.
// Moving below the bottom row scrolls the window up one row, the new row
// blank in TEXTATTR, the cursor staying on the bottom row; so a character in
// the bottom-right cell scrolls at once.
void screen_put(Screen& screen, unsigned char byte);
void screen_put_text(Screen& screen, std::string_view text);

// How each byte stored in a cell is shown on the terminal: the bytes sent
// for it, always one cell wide. Printable ASCII is itself. Every other byte
// (the control characters, DEL and the bytes above 127, which a terminal
// would act on or take as part of a multibyte character) is a stand-in:
// with a UTF-8 terminal its code page 437 glyph in UTF-8, so the screen
// looks as it would on a PC; otherwise '?', unless it is a printable
// one-cell character of the terminal's own single-byte encoding (marked with
// glyph_set_text). A stored byte can thus never move the terminal's cursor
// or start an escape sequence.
inline constexpr std::size_t kMaxGlyphBytes = 3;
struct GlyphTable {
  std::uint8_t len[256];
  char bytes[256][kMaxGlyphBytes];
};
enum class TermCharset : std::uint8_t { kUtf8, kOther };
void glyphs_init(GlyphTable& glyphs, TermCharset charset);
// Marks a byte above 127 as text of the terminal's single-byte encoding:
// it is then sent as itself. Ignores bytes up to 127.
void glyph_set_text(GlyphTable& glyphs, unsigned char byte);

// A fixed buffer that bytes are appended to. An append that does not fit is
// dropped whole and sets `overflow`.
struct OutBuffer {
  char* data;
  std::size_t capacity;
  std::size_t len = 0;
  bool overflow = false;
  void append(std::string_view bytes);
  void append(char c);
};

// Bytes the renderer or the dump may need for one screen at most: a cursor
// move and every cell of the row in its longest glyph, for every row, plus a
// clear, a bell and the final cursor move.
inline constexpr std::size_t kMaxCursorMoveBytes = 10;  // ESC [ 255 ; 255 H
inline constexpr std::size_t kScreenOutputCapacity =
    32 + kMaxScreenRows * (kMaxCursorMoveBytes + kMaxScreenCols * kMaxGlyphBytes) +
    kMaxCursorMoveBytes;

// What the terminal shows, as far as the renderer knows it. While `valid` is
// false (at the start, after a suspend or a failed write) nothing is known
// and the next render repaints everything.
struct TermCopy {
  Screen screen;
  bool valid;
};

// Appends to `out` the escape sequences that make the terminal show `model`:
// a full repaint (rendition reset, clear, home) when the copy is not valid;
// a clear when the model was cleared since; a bell when one rang; then a
// cursor move and the cells for each changed run of cells (short stretches
// of unchanged cells inside a row are sent again when that is shorter than
// a cursor move); and last the cursor move to the model's cursor. `shown`
// then equals the model. `out` needs kScreenOutputCapacity bytes of room.
void render(const Screen& model, TermCopy& shown, const GlyphTable& glyphs, OutBuffer& out);

// Appends the model's text as plain lines: rows from the first to the last
// one holding anything but blanks, each without its trailing blanks and
// ending with '\n'; every cell as its glyph, no escape sequences.
void dump_text(const Screen& model, const GlyphTable& glyphs, OutBuffer& out);

}  // namespace rbear
