// The text console the run calls: CLRSCR, GOTOXY, WRITE, KEYPRESSED, READKEY,
// the break key and the common exit, over the screen model and the terminal.
#include "platform/console/console.h"

#include <unistd.h>

#include "platform/console/keyboard.h"
#include "platform/console/keys.h"
#include "platform/console/screen_model.h"
#include "platform/console/terminal.h"
#include "platform/console/update_timer.h"
#include "platform/files/file_ops.h"
#include "platform/process/exit_hook.h"
#include "platform/process/signals.h"
#include "text/exact_io.h"
#include "text/number_text.h"

namespace rbear {

namespace {

constexpr int kBreakExitStatus = 255;
constexpr std::string_view kBreakReport = "^C\r\n";

// The digits of the largest number a Num holds.
constexpr std::size_t kMaxNumberDigits = 5;

// A number field not yet drawn (write_number_at).
struct PendingField {
  bool set = false;
  std::uint8_t x = 0;
  std::uint8_t y = 0;
  Num number{0};
};

struct ConsoleState {
  bool initialised = false;
  std::uint8_t pending_scan = 0;  // the scan code READKEY gives next; 0: none
  PendingField field;
};
constinit ConsoleState g_console;

void put_number(Screen& s, Num number) {
  // A width beyond the longest text a number can have is cut to it.
  const std::size_t width = number.width < kMaxNumberWidth ? number.width : kMaxNumberWidth;
  char text[kMaxNumberWidth];
  const std::size_t len = uint_to_text(number.value, width, text);
  screen_put_text(s, std::string_view(text, len));
}

// Draws the pending number field into the model, as GOTOXY and the write
// would have. The terminal's screen() calls it before every use of the
// model (set_screen_settle_hook): that one place is where the field is
// drawn, so nothing can look at the model with the field still pending.
void draw_field(Screen& s) {
  if (!g_console.field.set) return;
  g_console.field.set = false;
  screen_gotoxy(s, g_console.field.x, g_console.field.y);
  put_number(s, g_console.field.number);
}

void stop_screen() {
  terminal_signal_seen();
  terminal_update_now();
  terminal_restore();
}

void resume_screen() {
  terminal_resume();
}

void timer_ran_out() {
  note_update_timer_expired();
  // Coalesced as any update: when a write statement has brought the
  // terminal up to date since the timer was set, the held-back changes are
  // newer than that update, and sending them at once would make two updates
  // within one interval; the timer is set again instead.
  terminal_update_coalesced();
}

void discard_all_keys() {
  g_console.pending_scan = 0;
  take_break_entry();
  discard_keys();
}

// The break key acted on: the screen as it stands, then the report.
[[noreturn]] void report_break() {
  discard_all_keys();
  terminal_signal_seen();
  terminal_update_now();
  screen_put_text(screen(), kBreakReport);
  exit_process(kBreakExitStatus);
}

bool keys_waiting() {
  return g_console.pending_scan != 0 || key_queued() || break_entry_waiting();
}

// The model for the screen functions: should anything be written before
// CONSOLE_INIT (a stop early in the run), the console is initialised then.
Screen& model() {
  if (!g_console.initialised) CONSOLE_INIT();
  return screen();
}

// The field stays within its row wherever the number's text ends: then
// drawing only the last of several numbers leaves the screen as drawing
// each in turn.
bool field_fits(ScreenSize s, std::uint8_t x, std::uint8_t y, std::size_t width) {
  const std::size_t len = width > kMaxNumberDigits ? width : kMaxNumberDigits;
  return x >= 1 && y >= 1 && y <= s.rows && x - 1 + len < s.cols;
}

}  // namespace

void CONSOLE_INIT() {
  if (g_console.initialised) return;
  g_console.initialised = true;
  // The handlers come first: terminal_init changes the terminal's settings,
  // and a signal at any instant after that change must find a handler that
  // gives them back (a flag acted on at the next safe point, or the crash
  // handler's restore), never the default action that would end or stop
  // the process with the terminal left in the run's settings.
  install_signal_handlers(SignalHooks{.before_stop = stop_screen,
                                      .after_continue = resume_screen,
                                      .update_due = timer_ran_out,
                                      .on_break = report_break,
                                      .crash_restore = terminal_restore});
  // A write beyond the file size limit fails (EFBIG), reported as any
  // failing write, instead of ending the run without a word.
  file_ops::ignore_file_size_signal();
  terminal_init();
  set_screen_settle_hook(draw_field);
  const bool have_terminal = terminal_fd() >= 0;
  keyboard_init(have_terminal ? terminal_fd() : plain_input_fd(), have_terminal);
  g_console.pending_scan = 0;
}

void CLRSCR() {
  screen_clear(model());
}

void GOTOXY(std::uint8_t x, std::uint8_t y) {
  screen_gotoxy(model(), x, y);
}

void console_put(std::string_view text) {
  screen_put_text(model(), text);
}

void console_put(char c) {
  screen_put(model(), static_cast<unsigned char>(c));
}

void console_put(Num number) {
  put_number(model(), number);
}

void console_end_write() {
  act_on_signals();
  terminal_reclaim();
  // A field left pending while the terminal's update waits anyway: nothing
  // to draw or send now.
  if (!g_console.field.set || !terminal_update_waits()) terminal_update_coalesced();
  console_break_test();
}

void write_number_at(std::uint8_t x, std::uint8_t y, Num number) {
  if constexpr (!kExactIo) {  // the exact build draws every number at once
    if (!g_console.initialised) CONSOLE_INIT();
    const PendingField& field = g_console.field;
    // A field pending elsewhere is drawn first; one pending here is replaced.
    if (field.set && (field.x != x || field.y != y || field.number.width != number.width)) {
      static_cast<void>(screen());  // settled: that field is drawn
    }
    if (field_fits(screen_size(), x, y, number.width)) {
      g_console.field = PendingField{true, x, y, number};
      console_end_write();
      return;
    }
  }
  GOTOXY(x, y);
  WRITE(number);
}

void write_numbers_at(std::uint8_t x, std::uint8_t y, Num first, std::uint64_t count) {
  if (count == 0) return;
  if (!g_console.initialised) CONSOLE_INIT();
  // Every number but the last where each one shows.
  const std::uint64_t drawn_first = field_fits(screen_size(), x, y, first.width) ? 0 : count - 1;
  Num number = first;
  for (std::uint64_t i = 0; i < drawn_first; ++i) {
    GOTOXY(x, y);
    console_put(number);
    ++number.value;  // wraps after 65535
  }
  number.value = static_cast<std::uint16_t>(first.value + (count - 1));
  write_number_at(x, y, number);
}

bool KEYPRESSED() {
  if (keys_waiting()) return true;
  poll_keys();
  return keys_waiting();
}

std::uint8_t READKEY() {
  std::uint8_t code = 0;
  if (g_console.pending_scan != 0) {
    code = g_console.pending_scan;
    g_console.pending_scan = 0;
  } else {
    while (!KEYPRESSED()) wait_for_key();
    if (key_queued()) {
      const Key k = take_key();
      code = k.ch;
      if (k.ch == 0) g_console.pending_scan = k.scan;
    } else {
      take_break_entry();
      code = kKeyCtrlC;
    }
  }
  console_break_test();
  return code;
}

void wait_for_key() {
  terminal_flush();
  for (;;) {
    act_on_signals();
    terminal_reclaim();
    if (KEYPRESSED()) return;
    idle_until_input_or_signal();
  }
}

void console_break_test() {
  act_on_break();
}

void exit_process(int status) {
  run_exit_hook();  // the work file cut back to what was committed
  terminal_flush();
  // A terminating signal that made a blocked write give up (a standard
  // output nobody reads) ends the run by that signal: the run has not said
  // how it ended.
  if (terminate_pending()) act_on_signals();
  terminal_restore();
  _exit(status);
}

}  // namespace rbear
