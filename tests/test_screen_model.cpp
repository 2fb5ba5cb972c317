// The screen model's rules, the glyph stand-ins, and the renderer checked
// against a real terminal emulator (libvterm): whatever the model holds,
// the renderer's bytes must make the emulator show exactly that.

#include "platform/console/screen_model.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/number_text.h"

#include "support/fixture_data.h"

namespace rbear {
namespace {

std::unique_ptr<Screen> make_screen(unsigned cols = 80, unsigned rows = 25) {
  auto s = std::make_unique<Screen>();
  screen_init(*s, cols, rows);
  return s;
}

// Row `row` (from 1) as text, trailing blanks trimmed.
std::string row_text(const Screen& s, unsigned row) {
  std::string text;
  for (unsigned col = 0; col < s.cols; ++col) text += static_cast<char>(s.cells[row - 1][col].ch);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Cursor as (column, row), both from 1.
std::pair<int, int> cursor(const Screen& s) {
  return {s.x + 1, s.y + 1};
}

void put_count(Screen& s, std::uint16_t n) {
  char text[kMaxNumberWidth];
  const std::size_t len = uint_to_text(n, 5, text);
  screen_put_text(s, std::string_view(text, len));
}

// --- the rules of the model ------------------------------------------------

TEST(ScreenModel, GotoxyOutsideTheWindowDoesNothing) {
  struct Case {
    std::uint8_t x, y;
  };
  const Case outside[] = {{0, 5}, {5, 0}, {0, 0}, {81, 1}, {1, 26}, {255, 255}, {81, 25}};
  for (const Case& c : outside) {
    SCOPED_TRACE(::testing::Message() << "GOTOXY(" << int{c.x} << ", " << int{c.y} << ")");
    auto s = make_screen();
    screen_gotoxy(*s, 3, 4);
    screen_put_text(*s, "ab");
    screen_gotoxy(*s, c.x, c.y);
    EXPECT_EQ(cursor(*s), std::make_pair(5, 4));
    screen_put_text(*s, "cd");  // follows the previous text
    EXPECT_EQ(row_text(*s, 4), "  abcd");
  }
  auto s = make_screen();
  screen_gotoxy(*s, 80, 25);  // the last cell is inside
  EXPECT_EQ(cursor(*s), std::make_pair(80, 25));
}

TEST(ScreenModel, CountOverwritesTheSameCells) {
  auto s = make_screen();
  screen_gotoxy(*s, 5, 6);
  screen_put_text(*s, "Records processed -> ");
  EXPECT_EQ(cursor(*s), std::make_pair(26, 6));
  for (const std::uint16_t n : {1, 12, 65535, 7}) {
    screen_gotoxy(*s, 26, 6);
    put_count(*s, n);
    EXPECT_EQ(cursor(*s), std::make_pair(31, 6));
  }
  EXPECT_EQ(row_text(*s, 6), "    Records processed ->     7");
}

TEST(ScreenModel, WrapsAtTheRightEdge) {
  auto s = make_screen();
  screen_gotoxy(*s, 79, 1);
  screen_put_text(*s, "abc");
  EXPECT_EQ(s->cells[0][78].ch, 'a');
  EXPECT_EQ(s->cells[0][79].ch, 'b');
  EXPECT_EQ(s->cells[1][0].ch, 'c');
  EXPECT_EQ(cursor(*s), std::make_pair(2, 2));
  screen_gotoxy(*s, 80, 3);
  screen_put(*s, 'z');  // the last column: on to the next row at once
  EXPECT_EQ(cursor(*s), std::make_pair(1, 4));
}

TEST(ScreenModel, BottomRightCellScrollsAtOnce) {
  auto s = make_screen();
  screen_gotoxy(*s, 1, 1);
  screen_put_text(*s, "top");
  screen_gotoxy(*s, 1, 2);
  screen_put_text(*s, "second");
  screen_gotoxy(*s, 80, 25);
  screen_put(*s, 'Z');
  EXPECT_EQ(row_text(*s, 1), "second");
  EXPECT_EQ(s->cells[23][79].ch, 'Z');
  EXPECT_EQ(row_text(*s, 25), "");
  EXPECT_EQ(cursor(*s), std::make_pair(1, 25));
}

TEST(ScreenModel, ControlBytesAct) {
  auto s = make_screen();
  screen_gotoxy(*s, 10, 3);
  screen_put_text(*s, "abc\r");
  EXPECT_EQ(cursor(*s), std::make_pair(1, 3));
  screen_put_text(*s, "\n");  // one row down, same column
  EXPECT_EQ(cursor(*s), std::make_pair(1, 4));
  screen_gotoxy(*s, 4, 4);
  screen_put_text(*s, "\n");
  EXPECT_EQ(cursor(*s), std::make_pair(4, 5));

  screen_gotoxy(*s, 10, 3);
  screen_put_text(*s, "\b\b");  // back two, erasing nothing
  EXPECT_EQ(cursor(*s), std::make_pair(8, 3));
  EXPECT_EQ(row_text(*s, 3), "         abc");
  screen_put_text(*s, "X");
  EXPECT_EQ(row_text(*s, 3), "       X abc");
  screen_gotoxy(*s, 1, 7);
  screen_put_text(*s, "\b");  // not past the edge
  EXPECT_EQ(cursor(*s), std::make_pair(1, 7));

  const std::uint32_t bells = s->bells;
  screen_put_text(*s, "\a\a");
  EXPECT_EQ(s->bells, bells + 2);
  EXPECT_EQ(cursor(*s), std::make_pair(1, 7));
  EXPECT_EQ(row_text(*s, 7), "");

  // LF on the bottom row scrolls, keeping the column.
  screen_gotoxy(*s, 1, 1);
  screen_put_text(*s, "gone");
  screen_gotoxy(*s, 6, 25);
  screen_put_text(*s, "\n");
  EXPECT_EQ(cursor(*s), std::make_pair(6, 25));
  EXPECT_EQ(row_text(*s, 2), "       X abc");
}

TEST(ScreenModel, OtherBytesAreDrawnInOneCell) {
  auto s = make_screen();
  for (unsigned b = 0; b < 256; ++b) {
    if (b == kCharBell || b == kCharBackspace || b == kCharLineFeed || b == kCharReturn) continue;
    screen_gotoxy(*s, 1, 1);
    screen_put(*s, static_cast<unsigned char>(b));
    EXPECT_EQ(s->cells[0][0].ch, b);
    EXPECT_EQ(s->cells[0][0].attr, kDefaultTextAttr);
    EXPECT_EQ(cursor(*s), std::make_pair(2, 1));
  }
}

TEST(ScreenModel, ClearFillsBlanksAndHomes) {
  auto s = make_screen(40, 10);
  screen_put_text(*s, "some text\r\nmore");
  screen_clear(*s);
  for (unsigned row = 1; row <= 10; ++row) EXPECT_EQ(row_text(*s, row), "");
  EXPECT_EQ(s->cells[1][3], (Cell{' ', kDefaultTextAttr}));
  EXPECT_EQ(cursor(*s), std::make_pair(1, 1));
}

TEST(ScreenModel, SizeIsClampedAndTinyScreensStillWork) {
  auto s = make_screen(0, 300);
  EXPECT_EQ(s->cols, 1);
  EXPECT_EQ(s->rows, 255);
  auto one = make_screen(1, 1);
  screen_put(*one, 'a');  // the only cell is the bottom-right one
  EXPECT_EQ(one->cells[0][0].ch, ' ');
  EXPECT_EQ(cursor(*one), std::make_pair(1, 1));
}

TEST(ScreenModel, TextIsWrittenAsByteByByte) {
  // A text goes in as runs of drawn bytes stored together; cells, cursor,
  // version and bells must come out as writing it one byte at a time does,
  // whatever the text holds and wherever it starts, at the right edge and
  // the bottom row included.
  std::mt19937 rng(2024);
  const unsigned char bytes[] = {'a', 'Z', '7', ' ', 0xB0, 0x01, 13, 10, 7, 8};
  for (const auto& [cols, rows] : {std::pair{80u, 25u}, {7u, 3u}, {1u, 1u}, {2u, 5u}}) {
    for (int n = 0; n < 300; ++n) {
      auto runs = make_screen(cols, rows);
      auto bytewise = make_screen(cols, rows);
      const auto x = static_cast<std::uint8_t>(1 + rng() % cols);
      const auto y = static_cast<std::uint8_t>(1 + rng() % rows);
      screen_gotoxy(*runs, x, y);
      screen_gotoxy(*bytewise, x, y);
      std::string text(rng() % 200, ' ');
      for (char& c : text) {
        // Mostly drawn bytes, as real texts are; now and then one that acts.
        c = static_cast<char>(bytes[rng() % 8 == 0 ? 5 + rng() % 5 : rng() % 5]);
      }
      SCOPED_TRACE(::testing::Message() << cols << "x" << rows << " at (" << int{x} << ", "
                                        << int{y} << "), " << text.size() << " bytes");
      screen_put_text(*runs, text);
      for (const char c : text) screen_put(*bytewise, static_cast<unsigned char>(c));
      ASSERT_EQ(cursor(*runs), cursor(*bytewise));
      ASSERT_EQ(runs->version, bytewise->version);
      ASSERT_EQ(runs->bells, bytewise->bells);
      for (unsigned row = 0; row < rows; ++row) {
        for (unsigned col = 0; col < cols; ++col) {
          ASSERT_EQ(runs->cells[row][col], bytewise->cells[row][col])
              << "cell " << col << ", " << row;
        }
      }
    }
  }
}

// --- glyphs ------------------------------------------------------------------

std::string glyph(const GlyphTable& g, unsigned char b) {
  return std::string(g.bytes[b], g.len[b]);
}

// Decodes one UTF-8 character; -1 if `text` is not exactly one.
long decode_utf8(std::string_view text) {
  if (text.empty()) return -1;
  const auto b0 = static_cast<unsigned char>(text[0]);
  std::size_t n = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : 0;
  if (n == 0 || n != text.size()) return -1;
  long cp = n == 1 ? b0 : n == 2 ? (b0 & 0x1F) : (b0 & 0x0F);
  for (std::size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (b & 0x3F);
  }
  return cp;
}

TEST(Glyphs, Utf8TerminalGetsCodePage437Glyphs) {
  GlyphTable g;
  glyphs_init(g, TermCharset::kUtf8);
  struct Case {
    unsigned char byte;
    std::string_view text;
  };
  const Case cases[] = {
      {'A', "A"},       {' ', " "},       {'~', "~"},       {0x00, " "},      {0x01, "\u263A"},
      {0x09, "\u25CB"}, {0x0C, "\u2640"}, {0x1A, "\u2192"}, {0x1B, "\u2190"}, {0x7F, "\u2302"},
      {0x80, "\u00C7"}, {0x9B, "\u00A2"}, {0xB0, "\u2591"}, {0xC4, "\u2500"}, {0xDB, "\u2588"},
      {0xE1, "\u00DF"}, {0xE3, "\u03C0"}, {0xF8, "\u00B0"}, {0xFE, "\u25A0"}, {0xFF, "\u00A0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(glyph(g, c.byte), c.text) << "byte " << int{c.byte};
  }
}

// No stand-in can reach the terminal as anything it would act on: every
// glyph is one UTF-8 character that is neither a C0 nor a C1 control nor
// DEL.
TEST(Glyphs, NoGlyphIsAControl) {
  GlyphTable g;
  glyphs_init(g, TermCharset::kUtf8);
  for (unsigned b = 0; b < 256; ++b) {
    const long cp = decode_utf8(glyph(g, static_cast<unsigned char>(b)));
    EXPECT_GE(cp, 0x20) << "byte " << b;
    EXPECT_FALSE(cp >= 0x7F && cp <= 0x9F) << "byte " << b;
  }
  glyphs_init(g, TermCharset::kOther);
  for (unsigned b = 0; b < 256; ++b) {
    const std::string text = glyph(g, static_cast<unsigned char>(b));
    ASSERT_EQ(text.size(), 1u);
    const auto c = static_cast<unsigned char>(text[0]);
    EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << b;
    if (b >= 0x20 && b < 0x7F) {
      EXPECT_EQ(c, b);
    } else {
      EXPECT_EQ(c, '?');
    }
  }
}

TEST(Glyphs, TextOfASingleByteEncodingIsSentAsItself) {
  GlyphTable g;
  glyphs_init(g, TermCharset::kOther);
  glyph_set_text(g, 0xE9);
  glyph_set_text(g, 0x1B);  // never: a control stays a stand-in
  EXPECT_EQ(glyph(g, 0xE9), "\xe9");
  EXPECT_EQ(glyph(g, 0x1B), "?");
  EXPECT_EQ(glyph(g, 0xEA), "?");
}

// --- the renderer on a real terminal emulator ------------------------------

class Emulator {
 public:
  Emulator(int cols, int rows) : vt_(vterm_new(rows, cols)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_.bell = [](void* user) {
      ++static_cast<Emulator*>(user)->bells;
      return 1;
    };
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
  }
  ~Emulator() { vterm_free(vt_); }
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  void feed(const OutBuffer& out) { vterm_input_write(vt_, out.data, out.len); }
  void feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

  // Character of a cell (blank for an empty one) and its width.
  std::pair<long, int> cell(int row, int col) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
    return {c.chars[0] == 0 ? ' ' : static_cast<long>(c.chars[0]), c.width};
  }
  std::pair<int, int> cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return {pos.col + 1, pos.row + 1};
  }

  int bells = 0;

 private:
  VTerm* vt_;
  VTermScreen* screen_;
  VTermScreenCallbacks callbacks_{};
};

// The emulator shows exactly the model: every cell's glyph and the cursor.
void expect_shows(const Emulator& term, const Screen& model, const GlyphTable& g) {
  int wrong = 0;
  for (int row = 0; row < model.rows; ++row) {
    for (int col = 0; col < model.cols; ++col) {
      const unsigned char b = model.cells[row][col].ch;
      const long want = decode_utf8(glyph(g, b));
      const auto [have, width] = term.cell(row, col);
      if ((have != want || width != 1) && ++wrong <= 5) {
        ADD_FAILURE() << "cell (" << col + 1 << ", " << row + 1 << "): byte " << int{b}
                      << " should show U+" << std::hex << want << ", shows U+" << have << std::dec
                      << " width " << width;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(term.cursor(), cursor(model));
}

struct Rendering {
  std::vector<char> data = std::vector<char>(kScreenOutputCapacity);
  OutBuffer out{data.data(), data.size()};
  std::string text() const { return std::string(out.data, out.len); }
};

Rendering render(const Screen& model, TermCopy& shown, const GlyphTable& g) {
  Rendering r;
  render(model, shown, g, r.out);
  EXPECT_FALSE(r.out.overflow);
  return r;
}

class Renderer : public ::testing::Test {
 protected:
  void SetUp() override { glyphs_init(glyphs, TermCharset::kUtf8); }
  // Renders the model, feeds the bytes to the emulator, checks the screen.
  std::string update(const Screen& model, Emulator& term) {
    const Rendering r = render(model, *shown, glyphs);
    term.feed(r.out);
    expect_shows(term, model, glyphs);
    return r.text();
  }
  GlyphTable glyphs;
  std::unique_ptr<TermCopy> shown = std::make_unique<TermCopy>();
};

TEST_F(Renderer, TheProgramsScreenArrivesAsTheModel) {
  auto s = make_screen();
  Emulator term(80, 25);
  term.feed("old text\r\nthat was there");
  screen_clear(*s);
  screen_gotoxy(*s, 1, 2);
  screen_put_text(*s, rbear::testing::kTitle);
  update(*s, term);  // the first update repaints the whole screen
  screen_gotoxy(*s, 1, 5);
  screen_put_text(*s, rbear::testing::kCalculating);
  screen_gotoxy(*s, 5, 6);
  screen_put_text(*s, "Records processed -> ");
  update(*s, term);
  for (std::uint16_t n = 1; n <= 120; ++n) {
    screen_gotoxy(*s, 26, 6);
    put_count(*s, n);
    update(*s, term);
  }
  EXPECT_EQ(term.cursor(), std::make_pair(31, 6));
}

// What an update costs: nothing when nothing changed, a cursor move and the
// changed cells otherwise.
TEST_F(Renderer, SendsOnlyWhatChanged) {
  auto s = make_screen();
  Emulator term(80, 25);
  screen_gotoxy(*s, 5, 6);
  screen_put_text(*s, "Records processed ->     9");
  update(*s, term);
  EXPECT_EQ(update(*s, term), "");
  screen_gotoxy(*s, 26, 6);
  put_count(*s, 10);  // two cells change; the cursor ends where it was
  EXPECT_EQ(update(*s, term), "\x1b[6;29H10");
  screen_gotoxy(*s, 26, 6);
  put_count(*s, 11);
  EXPECT_EQ(update(*s, term), "\x1b[6;30H1");
  screen_gotoxy(*s, 1, 1);
  EXPECT_EQ(update(*s, term), "\x1b[1;1H");
  // Cells far apart on a row: a move for each; close together: one run.
  screen_gotoxy(*s, 2, 3);
  screen_put_text(*s, "a");
  screen_gotoxy(*s, 70, 3);
  screen_put_text(*s, "b");
  screen_gotoxy(*s, 2, 4);
  screen_put_text(*s, "c  d");
  EXPECT_EQ(update(*s, term), "\x1b[3;2Ha\x1b[3;70Hb\x1b[4;2Hc  d");
}

TEST_F(Renderer, ClearScrollBellAndWrapArriveAsInTheModel) {
  auto s = make_screen();
  Emulator term(80, 25);
  for (unsigned row = 1; row <= 25; ++row) {
    screen_gotoxy(*s, 1, static_cast<std::uint8_t>(row));
    screen_put_text(*s, "row ");
    screen_put(*s, static_cast<unsigned char>('A' + row));
  }
  update(*s, term);
  screen_gotoxy(*s, 78, 25);
  screen_put_text(*s, "xyz");  // wraps off the bottom right: scrolls
  update(*s, term);
  screen_gotoxy(*s, 80, 25);
  screen_put_text(*s, "Q");  // the bottom-right cell alone
  update(*s, term);
  screen_put_text(*s, "\a\a");
  update(*s, term);
  EXPECT_EQ(term.bells, 1);
  screen_clear(*s);
  screen_gotoxy(*s, 3, 3);
  screen_put_text(*s, "after");
  const std::string bytes = update(*s, term);
  EXPECT_NE(bytes.find("\x1b[2J"), std::string::npos);
}

// Every byte a home file may hold, shown at once: each is a stand-in in its
// cell, nothing moves and the cursor ends where the model has it.
TEST_F(Renderer, HostileBytesCannotMoveTheCursor) {
  auto s = make_screen();
  Emulator term(80, 25);
  screen_gotoxy(*s, 1, 3);
  for (unsigned b = 0; b < 256; ++b) {
    if (b == kCharBell || b == kCharBackspace || b == kCharLineFeed || b == kCharReturn) continue;
    screen_put(*s, static_cast<unsigned char>(b));
  }
  screen_put_text(*s,
                  "\x1b[2J\x1b]0;title\x07\x9b"
                  "31m\x1b"
                  "c");
  update(*s, term);
  EXPECT_EQ(term.bells, 1);  // the one bell byte rang, as the model says
}

// A long random history of writes, each followed by an update on one
// emulator: the screen must match the model every time, including when the
// renderer's copy is lost and it repaints everything.
TEST_F(Renderer, RandomWritesAlwaysArriveExactly) {
  for (const auto& size : {std::make_pair(80u, 25u), std::make_pair(13u, 4u),
                           std::make_pair(1u, 1u), std::make_pair(132u, 50u)}) {
    SCOPED_TRACE(::testing::Message() << size.first << "x" << size.second);
    auto s = make_screen(size.first, size.second);
    Emulator term(static_cast<int>(size.first), static_cast<int>(size.second));
    shown = std::make_unique<TermCopy>();
    std::uint32_t seed = 99;
    auto next = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return seed >> 8;
    };
    for (int step = 0; step < 300; ++step) {
      const unsigned ops = 1 + next() % 6;
      for (unsigned op = 0; op < ops; ++op) {
        switch (next() % 6) {
          case 0:
            screen_gotoxy(*s, static_cast<std::uint8_t>(next() % (size.first + 2)),
                          static_cast<std::uint8_t>(next() % (size.second + 2)));
            break;
          case 1:
            screen_put(*s, static_cast<unsigned char>(next()));
            break;
          case 2:
            if (next() % 40 == 0) screen_clear(*s);
            break;
          default:
            for (unsigned i = next() % 12; i > 0; --i) {
              screen_put(*s, static_cast<unsigned char>('a' + next() % 26));
            }
            break;
        }
      }
      if (next() % 50 == 0) shown->valid = false;
      update(*s, term);
      if (HasFailure()) return;
    }
  }
}

TEST_F(Renderer, LargestScreenFitsTheBuffer) {
  auto s = make_screen(255, 255);
  for (unsigned row = 0; row < 255; ++row) {
    for (unsigned col = 0; col < 255; ++col) s->cells[row][col] = {0xDB, kDefaultTextAttr};
  }
  screen_gotoxy(*s, 17, 200);
  const Rendering r = render(*s, *shown, glyphs);
  EXPECT_GT(r.out.len, 255u * 255u * 3u);
  EXPECT_LE(r.out.len, kScreenOutputCapacity);
  // Every other cell changed: the gaps are sent again rather than moved over.
  for (unsigned row = 0; row < 255; ++row) {
    for (unsigned col = 0; col < 255; col += 2) s->cells[row][col] = {0xB0, kDefaultTextAttr};
  }
  const Rendering again = render(*s, *shown, glyphs);
  EXPECT_LE(again.out.len, 255u * (kMaxCursorMoveBytes + 255u * 3u) + kMaxCursorMoveBytes);
}

// --- the plain dump ------------------------------------------------------------

std::string dump(const Screen& s, const GlyphTable& g) {
  std::vector<char> data(kScreenOutputCapacity);
  OutBuffer out{data.data(), data.size()};
  dump_text(s, g, out);
  EXPECT_FALSE(out.overflow);
  return std::string(out.data, out.len);
}

TEST(Dump, PlainLinesUpToTheLastUsedRow) {
  GlyphTable g;
  glyphs_init(g, TermCharset::kOther);
  auto s = make_screen();
  EXPECT_EQ(dump(*s, g), "");
  screen_gotoxy(*s, 1, 2);
  screen_put_text(*s, "Range and Bearing Calculator.   ");
  screen_gotoxy(*s, 5, 6);
  screen_put_text(*s, "Records processed ->     3");
  screen_gotoxy(*s, 1, 4);
  screen_put_text(*s, "bad: \x1b[2J\tx");
  EXPECT_EQ(dump(*s, g),
            "\nRange and Bearing Calculator.\n\nbad: ?[2J?x\n\n    Records processed ->     3\n");
  const std::string before = dump(*s, g);
  screen_gotoxy(*s, 80, 25);  // the cursor alone uses no row
  EXPECT_EQ(dump(*s, g), before);

  glyphs_init(g, TermCharset::kUtf8);
  screen_clear(*s);
  screen_put_text(*s, std::string_view("a\x1b\x00\xff\x00", 5));
  // NUL is a blank and trimmed at the end; 255 is a no-break space.
  EXPECT_EQ(dump(*s, g), "a\u2190 \u00A0\n");
}

}  // namespace
}  // namespace rbear
