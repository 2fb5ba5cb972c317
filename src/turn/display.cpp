// The standard error of rbear-turn.
#include "turn/display.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/files/file_ops.h"
#include "platform/files/sys.h"
#include "turn/program.h"

namespace rbear::turn {

namespace {

constexpr std::size_t kDefaultColumns = 80;
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";

}  // namespace

// Cursor controls need both a terminal and a usable TERM: unset, empty or "dumb" leaves escapes_
// false, and redraw() then works with the carriage return alone.
Display::Display() : terminal_(isatty(STDERR_FILENO) == 1) {
  const char* term = std::getenv("TERM");
  escapes_ = terminal_ && term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

Display::~Display() {
  finish();
}

std::size_t Display::columns() const {
  winsize ws{};
  // A terminal may answer with a width of 0, which counts as unknown just like a failed call.
  if (SYS.window_size(STDERR_FILENO, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return kDefaultColumns;
}

void Display::write(std::string_view bytes) {
  // The flag is never set back to true, so one failed write stays visible to the caller even if
  // later ones succeed.
  if (file_ops::write_all(STDERR_FILENO, bytes.data(), bytes.size()) != 0) written_ = false;
}

void Display::redraw(std::string_view line) {
  if (!terminal_) return;
  std::string out;
  if (escapes_ && !cursor_hidden_) {
    out += kHideCursor;
    cursor_hidden_ = true;
  }
  out += '\r';
  out += line;
  // Blanks over what is left of a longer line drawn before.
  if (line.size() < last_length_) out.append(last_length_ - line.size(), ' ');
  // The unpadded length is enough: after 40 characters then 30, the 10 blanks have already cleared
  // the tail, so the next line only has to cover 30.
  last_length_ = line.size();
  write(out);
  drawn_ = true;
}

void Display::say(std::string_view text) {
  finish();
  std::string out = kProgram;
  out += ": ";
  out += text;
  out += '\n';
  write(out);
}

// Clearing the state makes a second call build an empty string and write nothing, so the
// destructor can follow an explicit call. The zero length keeps the next progress line, on a fresh
// row, from being padded.
void Display::finish() {
  std::string out;
  if (drawn_) out += '\n';
  if (cursor_hidden_) out += kShowCursor;
  drawn_ = false;
  cursor_hidden_ = false;
  last_length_ = 0;
  if (!out.empty()) write(out);
}

}  // namespace rbear::turn
