// The standard error as rbear-turn uses it: on a terminal, one progress
// line redrawn in place with the cursor hidden meanwhile; without one,
// whole lines only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rbear::turn {

class Display {
 public:
  Display();   // looks at the standard error
  ~Display();  // ends a progress line and shows the cursor again
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  [[nodiscard]] bool terminal() const { return terminal_; }
  // The terminal's width in columns (80 when it cannot tell).
  [[nodiscard]] std::size_t columns() const;

  // On a terminal: `line` in place of the progress line drawn last.
  void redraw(std::string_view line);
  // A whole line, "rbear-turn: TEXT", below a progress line if one is drawn.
  void say(std::string_view text);
  // The progress line ended and the cursor shown again (idempotent).
  void finish();

  // False once a write to the standard error has failed.
  [[nodiscard]] bool written() const { return written_; }

 private:
  void write(std::string_view bytes);

  bool terminal_;
  bool escapes_;  // the terminal takes cursor controls (not TERM=dumb)
  bool drawn_ = false;
  bool cursor_hidden_ = false;
  bool written_ = true;
  std::size_t last_length_ = 0;
};

}  // namespace rbear::turn
