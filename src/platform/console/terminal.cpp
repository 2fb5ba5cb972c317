// Terminal output and settings: the screen model shown on the terminal (or as
// plain text), the settings saved once and given back on every way out.
#include "platform/console/terminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/console/charset.h"
#include "platform/console/update_timer.h"
#include "platform/files/file_ops.h"
#include "platform/files/sys.h"
#include "platform/process/signals.h"

namespace rbear {

namespace {

constexpr char kTerminalPath[] = "/dev/tty";
constexpr char kNullDevice[] = "/dev/null";
constexpr int kStdin = 0;
constexpr int kStdout = 1;
constexpr int kStderr = 2;
// TERM values of terminals that take no cursor addressing.
constexpr const char* kPlainTerms[] = {"", "dumb", "unknown"};

// File-static so that the crash handler can reach the saved settings.
struct TerminalState {
  int tty = -1;                // the terminal; -1 without one
  int plain_input = kStdin;    // keys without a terminal; -1 when closed
  int plain_output = kStdout;  // where plain text goes; -1 when unusable
  bool addressable = false;    // escape sequences go to the terminal
  termios saved{};             // the settings as found
  termios mode{};              // the settings while the run goes on
  // The run's settings are in force: the ones found are to be given back.
  // Atomic (and lock-free): the crash handler reads and clears it on
  // whichever thread crashed.
  std::atomic<bool> mode_applied{false};
  // Continued while in the background: the run's settings wait until the
  // process is in the terminal's foreground process group again.
  bool resume_pending = false;
  Screen model{};  // set up by terminal_init, all zero before; used only through screen()
  void (*settle)(Screen& model) = nullptr;  // what screen() does first
  TermCopy shown{};                         // what the terminal shows
  GlyphTable glyphs{};
  std::uint32_t dumped_version = 0;  // the model's version last written as text
  char out[kScreenOutputCapacity] = {};
};
constinit TerminalState g_term;
static_assert(std::atomic<bool>::is_always_lock_free);

void close_quietly(int fd) {
  // Only ever a descriptor this file opened and gives up on; whatever close
  // reports, it is released and nothing was written through it.
  static_cast<void>(close(fd));
}

bool apply_mode() {
  while (SYS.tcsetattr(g_term.tty, TCSANOW, &g_term.mode) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Sets the terminal's settings with SIGTTOU blocked, so that a process in
// the background (under a wrapper such as sh -c that stopped at once, the
// shell has taken the terminal back) makes the change instead of being
// stopped in the middle of it. Async-signal-safe.
bool set_settings_unstopped(const termios& settings) {
  sigset_t ttou;
  sigset_t old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  const bool blocked = sigprocmask(SIG_BLOCK, &ttou, &old) == 0;
  bool done = true;
  while (SYS.tcsetattr(g_term.tty, TCSANOW, &settings) != 0) {
    if (errno != EINTR) {
      done = false;
      break;
    }
  }
  // Cannot fail: the mask is the one it gave back.
  if (blocked) static_cast<void>(sigprocmask(SIG_SETMASK, &old, nullptr));
  return done;
}

// The process is in the terminal's foreground process group, or that cannot
// be told.
bool in_foreground() {
  const pid_t foreground = SYS.tcgetpgrp(g_term.tty);
  return foreground <= 0 || foreground == getpgrp();
}

// Opens the controlling terminal and sets it up; false when there is none
// (or it cannot be set up, which leaves it as it was).
bool open_terminal() {
  int fd;
  do {
    fd = SYS.tty_open(kTerminalPath, O_RDWR | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  if (SYS.tcgetattr(fd, &g_term.saved) != 0) {
    close_quietly(fd);
    return false;
  }
  g_term.mode = g_term.saved;
  // ISIG stays: Ctrl-C is SIGINT, the break key.
  g_term.mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  g_term.mode.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
  g_term.mode.c_cc[VMIN] = 1;
  g_term.mode.c_cc[VTIME] = 0;
  g_term.tty = fd;
  // Started in the background, the process is stopped here until it is
  // brought to the foreground, as any program that sets the terminal up.
  g_term.mode_applied.store(true);
  if (apply_mode()) return true;
  // A terminal that refuses the settings is left as it was and not used.
  g_term.mode_applied.store(false);
  g_term.tty = -1;
  close_quietly(fd);
  return false;
}

bool term_takes_escapes() {
  const char* term = std::getenv("TERM");
  if (term == nullptr) return false;
  for (const char* plain : kPlainTerms) {
    if (std::strcmp(term, plain) == 0) return false;
  }
  return true;
}

void terminal_size(unsigned& cols, unsigned& rows) {
  cols = kDefaultScreenCols;
  rows = kDefaultScreenRows;
  winsize size{};
  if (g_term.tty < 0 || SYS.window_size(g_term.tty, &size) != 0) return;
  if (size.ws_col != 0) cols = size.ws_col;
  if (size.ws_row != 0) rows = size.ws_row;
}

// Standard input, output and error closed at the start would let the file
// services' files take their numbers, and the screen text reach a data
// file: each closed one is opened on /dev/null instead.
void ensure_standard_fds() {
  for (const int fd : {kStdin, kStdout, kStderr}) {
    if (SYS.descriptor_flags(fd) != -1 || errno != EBADF) continue;
    // The lowest free number is `fd`, the ones below being open.
    const bool usable = SYS.tty_open(kNullDevice, O_RDWR) == fd;
    if (fd == kStdin && !usable) g_term.plain_input = -1;
    if (fd == kStdout && !usable) g_term.plain_output = -1;
  }
}

bool terminal_behind() {
  return !g_term.shown.valid || g_term.shown.screen.version != screen().version;
}

// Writes all of data[0, len) to the screen's descriptor `fd` (the whole
// write of file_ops.h through the screen's entry of the seam), giving up
// when a signal that ends the run interrupts it. False when not all was
// written.
bool write_to_screen(int fd, const char* data, std::size_t len) {
  return file_ops::write_all(fd, data, len, terminate_pending, SYS.screen_write) == 0;
}

// Brings the terminal up to date with the model in one write.
void send_update() {
  OutBuffer out{g_term.out, sizeof g_term.out};
  render(screen(), g_term.shown, g_term.glyphs, out);
  const bool sent = out.len == 0 || write_to_screen(g_term.tty, out.data, out.len);
  // Whatever did not arrive is repainted by the next update.
  if (!sent || out.overflow) g_term.shown.valid = false;
  note_update_sent();
}

// The model's text as plain lines, when it changed.
void send_plain_text() {
  const Screen& model = screen();
  if (model.version == g_term.dumped_version) return;
  g_term.dumped_version = model.version;
  if (g_term.plain_output < 0) return;
  OutBuffer out{g_term.out, sizeof g_term.out};
  dump_text(model, g_term.glyphs, out);
  // An output that cannot be written to is not tried again.
  if (out.len > 0 && !write_to_screen(g_term.plain_output, out.data, out.len)) {
    g_term.plain_output = -1;
  }
}

}  // namespace

void terminal_init() {
  ensure_standard_fds();
  probe_charset(g_term.glyphs);
  if (open_terminal()) {
    g_term.addressable = term_takes_escapes();
    if (!g_term.addressable) g_term.plain_output = g_term.tty;
  }
  unsigned cols = 0;
  unsigned rows = 0;
  terminal_size(cols, rows);
  screen_init(g_term.model, cols, rows, kDefaultTextAttr);
  g_term.shown.valid = false;
  g_term.dumped_version = g_term.model.version;
}

Screen& screen() {
  if (g_term.settle != nullptr) g_term.settle(g_term.model);
  return g_term.model;
}

ScreenSize screen_size() {
  return {g_term.model.cols, g_term.model.rows};
}

void set_screen_settle_hook(void (*settle)(Screen& model)) {
  g_term.settle = settle;
}

int terminal_fd() {
  return g_term.tty;
}

int plain_input_fd() {
  return g_term.plain_input;
}

void terminal_flush() {
  if (g_term.addressable) {
    if (terminal_behind()) send_update();
  } else {
    send_plain_text();
  }
}

void terminal_update_now() {
  if (g_term.addressable && terminal_behind()) send_update();
}

void terminal_update_coalesced() {
  if (!g_term.addressable || !terminal_behind()) return;
  if (update_allowed_now()) send_update();
}

bool terminal_update_waits() {
  return !g_term.addressable || update_timer_running();
}

void terminal_signal_seen() {
  if ((g_term.mode.c_lflag & NOFLSH) == 0) g_term.shown.valid = false;
}

void terminal_restore() {
  if (!g_term.mode_applied.load() || g_term.tty < 0) return;
  const int saved_errno = errno;
  if (set_settings_unstopped(g_term.saved)) g_term.mode_applied.store(false);
  errno = saved_errno;
}

void terminal_resume() {
  if (g_term.tty < 0) return;
  g_term.resume_pending = true;
  terminal_reclaim();
}

void terminal_reclaim() {
  if (!g_term.resume_pending || !in_foreground()) return;
  g_term.resume_pending = false;
  if (!set_settings_unstopped(g_term.mode)) return;
  g_term.mode_applied.store(true);
  if (!g_term.addressable) return;
  g_term.shown.valid = false;  // whatever was drawn meanwhile: repaint everything
  send_update();
}

bool terminal_discard_input() {
  return g_term.tty >= 0 && SYS.tcflush(g_term.tty, TCIFLUSH) == 0;
}

}  // namespace rbear
