// The text console: a screen of cells with a cursor and a window that is
// the whole screen, the keyboard, and the break key (Ctrl-C). Built from
// terminal output (terminal.h), the keyboard (keyboard.h), signals and
// suspend (signals.h) and update timing (update_timer.h).
//
// Screen text goes to the controlling terminal (opened by name, so it
// reaches the screen even when standard output is redirected) and keys come
// from it. Without a controlling terminal the model is kept all the same and
// its text is written to standard output as plain lines before a key wait
// and at the end of the run; keys then come from standard input, and the end
// of input counts as one key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rbear {

// Initialise: first call of the run. Opens the terminal, saves its settings
// and sets non-canonical, no-echo input (Ctrl-C still raises SIGINT: the
// break key); installs the signal handlers; window from the terminal size
// (80x25 when it cannot tell); clears the break flag and the pending key.
void CONSOLE_INIT();

// Fills the window with blanks; cursor to (1, 1).
void CLRSCR();

// Cursor to column x, row y of the window (both from 1). Nothing happens
// when either is 0 or the cell lies outside the window.
void GOTOXY(std::uint8_t x, std::uint8_t y);

// An unsigned number item of a write statement: its digits, blanks in front
// up to `width`.
struct Num {
  std::uint16_t value;
  std::size_t width = 0;
};

// Items of a write statement, in order: CR, LF, bell and backspace act;
// every other byte is drawn in one cell (a byte the terminal would act on
// is shown as a visible stand-in).
void console_put(std::string_view text);
void console_put(char c);
void console_put(Num number);

// End of a write statement: pending signals are acted on, the screen is
// brought up to date (during a long run at most 60 times a second; always
// before a key wait, a stop and the end), then the break flag is tested:
// when set it is cleared, waiting keys are discarded, "^C" CR LF is written
// and the run ends with status 255.
void console_end_write();

// One write statement: WRITE("DOS error ", Num{code}, " while opening ", name, ".");
template <class... Items>
void WRITE(const Items&... items) {
  (console_put(items), ...);
  console_end_write();
}

// A number field written again and again, such as the running count: the
// same as GOTOXY(x, y) followed by WRITE(number), except that while nothing
// reads the screen (an update of the terminal, the plain-text dump, the
// break report, a stop, the end) only the latest number is kept, and it is
// drawn when something does. Any other screen function draws it first. A
// field that would not stay within its row is drawn at once.
void write_number_at(std::uint8_t x, std::uint8_t y, Num number);

// `count` numbers of a running count written at (x, y) in one write
// statement: `first`, then each one more than the one before (wrapping
// after 65535, as a Num's value does). The screen is left as `count`
// write_number_at calls in turn would leave it: where the field stays
// within its row only the last is drawn; where it would not (a window too
// small for the place: each number then goes where the text before it
// ended) every one is. Signals and the break key are acted on once, after
// the last. Nothing happens for a count of 0.
void write_numbers_at(std::uint8_t x, std::uint8_t y, Num first, std::uint64_t count);

// True if a key (the break key's entry included) or a pending key code
// waits. Never waits, never removes a key.
bool KEYPRESSED();

// Returns and clears the pending key code if any; else waits for a key and
// returns its character. Function and cursor keys give 0 and leave their PC
// scan code pending (F1 59 .. F10 68, Home 71, Up 72, PgUp 73, Left 75,
// Right 77, End 79, Down 80, PgDn 81, Ins 82, Del 83). A lone Escape is 27;
// Ctrl-C typed as a key and the break key's entry give 3. The break flag is
// tested at the end, as at the end of a write statement.
std::uint8_t READKEY();

// Idles, using no CPU, until KEYPRESSED would report a key (or a signal has
// to be acted on). Used by the error stop's wait.
void wait_for_key();

// The break test alone, as at the end of the run: when the flag is set,
// reports the break and ends the run with 255; else returns.
void console_break_test();

// Ends the process with `status` and no break test: screen brought up to
// date, terminal given back. Every way out of the run passes through here.
// The program's own files are deliberately neither flushed nor closed; the
// exit hook first cuts a file written in large blocks back to what was
// last committed (exit_hook.h).
[[noreturn]] void exit_process(int status);

}  // namespace rbear
