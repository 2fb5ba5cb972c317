// The text console on a Linux terminal.
//
// Screen. Every write statement changes the screen model (screen_model.h),
// which applies the PC screen's rules itself; the real terminal is then
// brought up to date from the model with standard escape sequences (cursor
// moves and the changed runs of cells), all of one update in one write(2).
// While the run goes on, the terminal is brought up to date at most 60 times
// a second: a statement that comes sooner than that after the last update
// leaves its changes pending, and the first statement after the interval
// sends them; should none come (the program waits for a slow list), a
// one-shot timer (SIGALRM) set for the end of the interval sends them from
// the next safe point, the interrupted wait. Pending changes always go out before a key wait,
// before the break report, before any stop (the error stop, a run-time stop, a signal that ends or
// suspends the run) and at the end, so every screen a person can see, and the final screen, is
// exactly the model's.
//
// Attributes. A terminal cannot report the attribute of the cell under its
// cursor, so TEXTATTR is always light grey on black (0x07) and is shown as
// the terminal's default rendition: no colours are sent, and the rendition
// is reset (SGR 0) with every full repaint, the first update among them.
//
// Characters. One byte is one cell. Bytes a terminal would act on (control
// characters other than CR, LF, bell and backspace, DEL, and bytes above 127
// that are not text in the terminal's encoding) go out as visible one-cell
// stand-ins: their code page 437 glyph when the locale's character set is
// UTF-8, else '?'. So no text shown (a hostile home file included) can move
// the cursor or send an escape sequence to the terminal.
//
// Terminal settings. Initialise saves the settings once and sets
// non-canonical input without echo, keeping signal generation (Ctrl-C raises
// SIGINT: the break key). They are given back exactly as found at every end
// of the run: through EXIT_PROCESS, and on SIGTERM, SIGHUP and SIGQUIT,
// which end the process by the same signal once the terminal is restored. On
// SIGTSTP (Ctrl-Z) the settings are given back before the process stops; on
// resuming (SIGCONT, after this or any other stop) they are set again and
// the whole screen is repainted from the model, whatever was drawn over it
// meanwhile. Nothing else is restored: text and cursor stay.
//
// Signals. The handlers only set flags; the flags are acted on at safe
// points (SERVICE_SIGNALS): every write statement and key wait, and the file
// services after an interrupted system call. The handlers are installed
// without SA_RESTART, so a key wait or a terminal write returns at once to
// let a flag be acted on. A signal that was ignored when the run started
// (nohup, a background job) stays ignored. SIGXFSZ is ignored, so a file
// size limit comes back to the file services as EFBIG instead of ending the
// run; SIGPIPE is ignored, so writing to a standard output nobody reads
// cannot end it either (writing to the screen never fails).
//
// Without a terminal (no controlling terminal: cron, CI, a pipe) the model
// is kept all the same; CONSOLE_FLUSH writes its text to standard output as
// plain lines, and only when it changed since the last time. Keys come from
// standard input when it is readable; its end (or a standard input that is
// closed or unusable) counts as exactly one key, Enter, and after it no
// more keys come; so does reading 4096 bytes from it. So the error stop
// can neither hang nor loop.

#include "platform/console.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "platform/halt.h"
#include "platform/keys.h"
#include "platform/numtext.h"
#include "platform/screen_model.h"

namespace rbear {

namespace {

constexpr char kTerminalPath[] = "/dev/tty";
constexpr char kNullDevice[] = "/dev/null";
constexpr int kStdin = 0;
constexpr int kStdout = 1;
constexpr int kStderr = 2;

constexpr long kNanosPerSecond = 1'000'000'000;
constexpr long kNanosPerMilli = 1'000'000;
constexpr long kNanosPerMicro = 1'000;
constexpr long kMinUpdateIntervalNs = kNanosPerSecond / 60;  // at most 60 updates a second
constexpr long kEscapeWaitNs = 25 * kNanosPerMilli;          // for the rest of a key's sequence
constexpr int kFallbackWaitMs = 100;  // key wait when the race-free one cannot be had

constexpr std::size_t kInputBufferSize = 64;
constexpr std::size_t kKeyQueueSize = 32;
// Without a terminal, keys come from standard input up to this many bytes;
// then it counts as ended, so an endless input (yes | rbear, /dev/zero)
// cannot keep the error stop reading keys for ever.
constexpr std::size_t kMaxKeyBytesWithoutTerminal = 4096;
constexpr std::size_t kDiscardReads = 64;           // reads at most when discarding keys
constexpr std::uint8_t kEndOfInputKey = kKeyEnter;  // what the end of input counts as
constexpr int kBreakExitStatus = 255;
constexpr int kSignalExitBase = 128;  // exit status if a re-raised signal does not end us
constexpr std::string_view kBreakReport = "^C\r\n";

constexpr int kHookedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGALRM};

struct QueuedKey {
  std::uint8_t ch;
  std::uint8_t scan;
};

// --- state --------------------------------------------------------------

bool g_initialised = false;
int g_tty = -1;     // the terminal; -1 without one
int g_in = kStdin;  // where keys come from; -1 when nothing can come
bool g_stdout_usable = true;
termios g_saved{};  // the settings as found
termios g_mode{};   // the settings while the run goes on
volatile sig_atomic_t g_saved_valid = 0;
sigset_t g_hooked;  // the signals whose handler is in place

Screen g_model;  // set up by CONSOLE_INIT, all zero before
TermCopy g_shown;
GlyphTable g_glyphs;
char g_out_data[kScreenOutputCapacity];
std::uint32_t g_dumped_version = 0;
timespec g_last_update{};
bool g_updated_once = false;

unsigned char g_in_buf[kInputBufferSize];
std::size_t g_in_len = 0;
QueuedKey g_queue[kKeyQueueSize];
std::size_t g_queue_head = 0;
std::size_t g_queue_count = 0;
std::uint8_t g_pending_scan = 0;  // 0: none
bool g_input_ended = false;       // the end of input was met
bool g_end_key_due = false;       // ... and its key is still to be queued
std::size_t g_key_bytes_read = 0;

volatile sig_atomic_t g_break_flag = 0;
volatile sig_atomic_t g_break_entry = 0;  // the break key's keyboard entry
volatile sig_atomic_t g_terminate_signal = 0;
volatile sig_atomic_t g_suspend_flag = 0;
volatile sig_atomic_t g_continue_flag = 0;
volatile sig_atomic_t g_update_due = 0;  // the held-back update's timer ran out
bool g_update_timer_set = false;         // that timer is running

// --- signals ------------------------------------------------------------

void on_signal(int sig) {
  switch (sig) {
    case SIGINT:
      g_break_flag = 1;
      g_break_entry = 1;
      break;
    case SIGTSTP:
      g_suspend_flag = 1;
      break;
    case SIGCONT:
      g_continue_flag = 1;
      break;
    case SIGALRM:
      g_update_due = 1;
      break;
    default:
      g_terminate_signal = sig;
      break;
  }
}

// sigaction fails only for an invalid signal number or SIGKILL/SIGSTOP.
bool set_action(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (const int s : kHookedSignals) sigaddset(&action.sa_mask, s);
  action.sa_flags = 0;  // no SA_RESTART
  return sigaction(sig, &action, nullptr) == 0;
}

bool was_ignored(int sig) {
  struct sigaction old {};
  return sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
}

void install_signals() {
  sigemptyset(&g_hooked);
  for (const int sig : kHookedSignals) {
    if (sig != SIGCONT && sig != SIGALRM && was_ignored(sig)) continue;
    if (set_action(sig, on_signal)) sigaddset(&g_hooked, sig);
  }
  // These two cannot fail (valid, catchable signals).
  static_cast<void>(set_action(SIGXFSZ, SIG_IGN));
  static_cast<void>(set_action(SIGPIPE, SIG_IGN));
}

bool unblock(int sig) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  return sigprocmask(SIG_UNBLOCK, &set, nullptr) == 0;
}

bool signal_flags_pending() {
  return g_break_entry != 0 || g_terminate_signal != 0 || g_suspend_flag != 0 ||
         g_continue_flag != 0 || g_update_due != 0;
}

// --- time ---------------------------------------------------------------

bool monotonic_now(timespec& now) {
  return clock_gettime(CLOCK_MONOTONIC, &now) == 0;
}

long nanos_between(const timespec& from, const timespec& to) {
  return (to.tv_sec - from.tv_sec) * kNanosPerSecond + (to.tv_nsec - from.tv_nsec);
}

// --- output -------------------------------------------------------------

// Writes all of data[0, len) to fd, through partial writes, interruptions
// and a non-blocking descriptor. Gives up when the descriptor fails, and
// when a signal that ends the run interrupts it (so a terminal that does not
// read cannot keep the run from ending). False when not all was written.
bool write_all(int fd, const char* data, std::size_t len) {
  while (len > 0) {
    const ssize_t n = write(fd, data, len);
    if (n > 0) {
      data += n;
      len -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) {
      if (g_terminate_signal != 0) return false;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, -1) < 0 && (errno != EINTR || g_terminate_signal != 0)) return false;
      continue;
    }
    return false;
  }
  return true;
}

bool terminal_behind() {
  return !g_shown.valid || g_shown.screen.version != g_model.version;
}

// Brings the terminal up to date with the model in one write.
void update_terminal() {
  OutBuffer out{g_out_data, sizeof g_out_data};
  RENDER(g_model, g_shown, g_glyphs, out);
  const bool sent = out.len == 0 || write_all(g_tty, out.data, out.len);
  // Whatever did not arrive is repainted by the next update.
  if (!sent || out.overflow) g_shown.valid = false;
  g_updated_once = monotonic_now(g_last_update);
}

// Sets the one-shot timer that sends a held-back update `delay_ns` from now,
// unless it is already running. Without the timer (it cannot be set) the
// update waits for the next write statement, as it would anyway.
void set_update_timer(long delay_ns) {
  if (g_update_timer_set || !sigismember(&g_hooked, SIGALRM)) return;
  itimerval timer{};
  timer.it_value.tv_sec = delay_ns / kNanosPerSecond;
  timer.it_value.tv_usec = (delay_ns % kNanosPerSecond) / kNanosPerMicro + 1;
  g_update_timer_set = setitimer(ITIMER_REAL, &timer, nullptr) == 0;
}

void update_terminal_now() {
  if (g_tty >= 0 && terminal_behind()) update_terminal();
}

// At the end of a write statement: at most 60 updates a second.
void update_terminal_coalesced() {
  if (g_tty < 0 || !terminal_behind()) return;
  timespec now{};
  if (g_updated_once && monotonic_now(now)) {
    const long since = nanos_between(g_last_update, now);
    if (since < kMinUpdateIntervalNs) {
      set_update_timer(kMinUpdateIntervalNs - since);
      return;
    }
  }
  update_terminal();
}

// Without a terminal: the model's text on standard output, when it changed.
void dump_to_stdout() {
  if (g_model.version == g_dumped_version) return;
  g_dumped_version = g_model.version;
  if (!g_stdout_usable) return;
  OutBuffer out{g_out_data, sizeof g_out_data};
  DUMP_TEXT(g_model, g_glyphs, out);
  // A standard output that cannot be written to is not tried again.
  if (out.len > 0 && !write_all(kStdout, out.data, out.len)) g_stdout_usable = false;
}

// --- terminal -----------------------------------------------------------

void close_quietly(int fd) {
  // Only ever a descriptor this file opened and gives up on; whatever close
  // reports, it is released and nothing was written through it.
  static_cast<void>(close(fd));
}

bool apply_mode() {
  while (tcsetattr(g_tty, TCSANOW, &g_mode) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Opens the controlling terminal and sets it up; false when there is none
// (or it cannot be set up, which leaves it as it was).
bool open_terminal() {
  int fd;
  do {
    fd = open(kTerminalPath, O_RDWR | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  if (tcgetattr(fd, &g_saved) != 0) {
    close_quietly(fd);
    return false;
  }
  g_mode = g_saved;
  g_mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);  // ISIG stays: Ctrl-C is SIGINT
  g_mode.c_cc[VMIN] = 1;
  g_mode.c_cc[VTIME] = 0;
  g_tty = fd;
  g_saved_valid = 1;
  return true;
}

void terminal_size(unsigned& cols, unsigned& rows) {
  cols = kDefaultScreenCols;
  rows = kDefaultScreenRows;
  winsize size{};
  if (g_tty < 0 || ioctl(g_tty, TIOCGWINSZ, &size) != 0) return;
  if (size.ws_col != 0) cols = size.ws_col;
  if (size.ws_row != 0) rows = size.ws_row;
}

// The terminal's character set, from the locale's: the glyph table. The
// locale is set only to be asked and then put back to "C", so nothing else
// in the program depends on it.
void init_glyphs() {
  const bool have_locale = std::setlocale(LC_CTYPE, "") != nullptr;
  const char* codeset = have_locale ? nl_langinfo(CODESET) : "";
  const bool utf8 = std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0;
  GLYPHS_INIT(g_glyphs, utf8 ? TermCharset::kUtf8 : TermCharset::kOther);
  if (have_locale && !utf8 && MB_CUR_MAX == 1) {
    for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
      const char c = static_cast<char>(byte);
      std::mbstate_t state{};
      wchar_t wc = 0;
      if (std::mbrtowc(&wc, &c, 1, &state) == 1 && std::iswprint(static_cast<wint_t>(wc)) &&
          wcwidth(wc) == 1) {
        GLYPH_SET_TEXT(g_glyphs, static_cast<unsigned char>(byte));
      }
    }
  }
  std::setlocale(LC_CTYPE, "C");
}

// Standard input, output and error closed at the start would let the file
// services' files take their numbers, and the screen text reach a data
// file: each closed one is opened on /dev/null instead.
void ensure_standard_fds() {
  for (const int fd : {kStdin, kStdout, kStderr}) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is `fd`, the ones below being open.
    const bool usable = open(kNullDevice, O_RDWR) == fd;
    if (fd == kStdin && !usable) g_in = -1;
    if (fd == kStdout && !usable) g_stdout_usable = false;
  }
}

// --- keys ---------------------------------------------------------------

bool queue_full() {
  return g_queue_count == kKeyQueueSize;
}

void push_key(std::uint8_t ch, std::uint8_t scan) {
  if (queue_full()) return;
  g_queue[(g_queue_head + g_queue_count) % kKeyQueueSize] = {ch, scan};
  ++g_queue_count;
}

QueuedKey pop_key() {
  const QueuedKey k = g_queue[g_queue_head];
  g_queue_head = (g_queue_head + 1) % kKeyQueueSize;
  --g_queue_count;
  return k;
}

bool keys_waiting() {
  return g_pending_scan != 0 || g_queue_count != 0 || g_break_entry != 0;
}

void end_of_input() {
  g_input_ended = true;
  g_end_key_due = true;
}

// Reads what the input holds, waiting at most `timeout_ms` for it to hold
// anything. True when bytes came.
bool read_input(int timeout_ms) {
  if (g_input_ended || g_in_len == kInputBufferSize) return false;
  if (g_in < 0) {
    end_of_input();
    return false;
  }
  pollfd p{g_in, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return false;  // nothing yet, or interrupted
  if ((p.revents & POLLNVAL) != 0) {
    end_of_input();
    return false;
  }
  const ssize_t n = read(g_in, g_in_buf + g_in_len, kInputBufferSize - g_in_len);
  if (n > 0) {
    g_in_len += static_cast<std::size_t>(n);
    g_key_bytes_read += static_cast<std::size_t>(n);
    if (g_tty < 0 && g_key_bytes_read >= kMaxKeyBytesWithoutTerminal) end_of_input();
    return true;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return false;
  end_of_input();  // the end, or an input that fails (EBADF, EIO after a hang-up)
  return false;
}

// Turns the bytes read into keys. An unfinished sequence stays while more
// bytes may follow.
void decode_input(bool more_may_follow) {
  std::size_t pos = 0;
  while (pos < g_in_len && !queue_full()) {
    const KeyDecode d = DECODE_KEY(g_in_buf + pos, g_in_len - pos, more_may_follow);
    if (d.status == KeyStatus::kIncomplete) break;
    if (d.status == KeyStatus::kKey) push_key(d.ch, d.scan);
    pos += d.length;
  }
  std::memmove(g_in_buf, g_in_buf + pos, g_in_len - pos);
  g_in_len -= pos;
}

// Reads and decodes what is there without waiting, except briefly for the
// rest of a sequence whose start has come (an Escape alone is then a lone
// Escape).
void poll_keys() {
  if (queue_full()) return;
  read_input(0);
  decode_input(!g_input_ended);
  timespec start{};
  if (g_in_len > 0 && !queue_full() && monotonic_now(start)) {
    for (;;) {
      timespec now{};
      if (g_input_ended || g_in_len == 0 || g_in_len == kInputBufferSize || queue_full() ||
          !monotonic_now(now)) {
        break;
      }
      const long left = kEscapeWaitNs - nanos_between(start, now);
      if (left <= 0) break;
      read_input(static_cast<int>((left + kNanosPerMilli - 1) / kNanosPerMilli));
      decode_input(true);
    }
  }
  decode_input(false);
  if (g_end_key_due && !queue_full()) {
    push_key(kEndOfInputKey, 0);
    g_end_key_due = false;
  }
}

// Drops every key waiting: queued, pending, the break entry, and what the
// terminal holds (so that none reaches the shell after the run).
void discard_keys() {
  g_queue_count = 0;
  g_pending_scan = 0;
  g_break_entry = 0;
  g_in_len = 0;
  g_end_key_due = false;
  if (g_tty >= 0 && tcflush(g_tty, TCIFLUSH) == 0) return;
  // No terminal, or it cannot be flushed: read away what is there now.
  for (std::size_t i = 0; i < kDiscardReads && read_input(0); ++i) g_in_len = 0;
  g_end_key_due = false;
}

// Sleeps until input is readable or a hooked signal came. The signals are
// blocked while the flags are looked at and unblocked by ppoll itself, so
// none can slip in between.
void idle_until_input_or_signal() {
  pollfd p{g_in, POLLIN, 0};
  const nfds_t nfds = (g_input_ended || g_in < 0) ? 0 : 1;
  sigset_t old;
  // Whatever the waits below return, the caller looks at the flags and the
  // input next; they only have to end on input or a signal.
  if (sigprocmask(SIG_BLOCK, &g_hooked, &old) != 0) {
    // Cannot block them: a bounded wait, so a signal is acted on soon.
    static_cast<void>(poll(&p, nfds, kFallbackWaitMs));
    return;
  }
  if (!signal_flags_pending() && !keys_waiting() && ppoll(&p, nfds, nullptr, &old) < 0 &&
      errno != EINTR) {
    // ppoll itself failed: wait a while instead of spinning.
    static_cast<void>(poll(nullptr, 0, kFallbackWaitMs));
  }
  // Cannot fail: the mask is the one it gave back.
  static_cast<void>(sigprocmask(SIG_SETMASK, &old, nullptr));
}

// --- suspend and end by signal -------------------------------------------

void resume() {
  if (g_tty < 0 || !apply_mode()) return;
  g_shown.valid = false;  // whatever was drawn meanwhile: repaint everything
  update_terminal();
}

void suspend() {
  update_terminal_now();
  CONSOLE_RESTORE();
  if (set_action(SIGTSTP, SIG_DFL) && unblock(SIGTSTP)) {
    // Returns once the process is continued; refused (an orphaned process
    // group is not stopped) it returns at once. Either way the run resumes.
    static_cast<void>(raise(SIGTSTP));
  }
  // Running again (or the stop was refused: an orphaned process group).
  if (!set_action(SIGTSTP, on_signal)) sigdelset(&g_hooked, SIGTSTP);
  g_continue_flag = 0;
  resume();
}

[[noreturn]] void end_by_signal(int sig) {
  update_terminal_now();
  CONSOLE_RESTORE();
  if (set_action(sig, SIG_DFL) && unblock(sig)) static_cast<void>(raise(sig));
  _exit(kSignalExitBase + sig);  // reached only if the signal did not end the process
}

// The model for the screen functions: should anything be written before
// CONSOLE_INIT (a stop early in the run), the console is initialised then.
Screen& model() {
  if (!g_initialised) CONSOLE_INIT();
  return g_model;
}

}  // namespace

// --- interface -----------------------------------------------------------

void CONSOLE_INIT() {
  if (g_initialised) return;
  g_initialised = true;
  ensure_standard_fds();
  init_glyphs();
  install_signals();
  const bool have_terminal = open_terminal();
  if (have_terminal && !apply_mode()) {
    // A terminal that refuses the settings is left as it was and not used.
    g_saved_valid = 0;
    close_quietly(g_tty);
    g_tty = -1;
  }
  if (g_tty >= 0) g_in = g_tty;
  unsigned cols = 0;
  unsigned rows = 0;
  terminal_size(cols, rows);
  SCREEN_INIT(g_model, cols, rows, kDefaultTextAttr);
  g_shown.valid = false;
  g_dumped_version = g_model.version;
  g_break_flag = 0;
  g_break_entry = 0;
  g_pending_scan = 0;
}

void CLRSCR() {
  SCREEN_CLEAR(model());
}

void GOTOXY(std::uint8_t x, std::uint8_t y) {
  SCREEN_GOTOXY(model(), x, y);
}

void CON_PUT(std::string_view text) {
  SCREEN_PUT_TEXT(model(), text);
}

void CON_PUT(char c) {
  SCREEN_PUT(model(), static_cast<unsigned char>(c));
}

void CON_PUT(Num number) {
  // A width beyond the longest text a number can have is cut to it.
  const std::size_t width = number.width < kMaxNumberWidth ? number.width : kMaxNumberWidth;
  char text[kMaxNumberWidth];
  const std::size_t len = UINT_TO_TEXT(number.value, width, text);
  SCREEN_PUT_TEXT(model(), std::string_view(text, len));
}

void CON_END_WRITE() {
  SERVICE_SIGNALS();
  update_terminal_coalesced();
  CONSOLE_BREAK_TEST();
}

bool KEYPRESSED() {
  if (keys_waiting()) return true;
  poll_keys();
  return keys_waiting();
}

std::uint8_t READKEY() {
  std::uint8_t code = 0;
  if (g_pending_scan != 0) {
    code = g_pending_scan;
    g_pending_scan = 0;
  } else {
    while (!KEYPRESSED()) WAIT_FOR_KEY();
    if (g_queue_count != 0) {
      const QueuedKey k = pop_key();
      code = k.ch;
      if (k.ch == 0) g_pending_scan = k.scan;
    } else {
      g_break_entry = 0;
      code = kKeyCtrlC;
    }
  }
  CONSOLE_BREAK_TEST();
  return code;
}

void WAIT_FOR_KEY() {
  CONSOLE_FLUSH();
  for (;;) {
    SERVICE_SIGNALS();
    if (KEYPRESSED()) return;
    idle_until_input_or_signal();
  }
}

void CONSOLE_FLUSH() {
  if (g_tty >= 0) {
    update_terminal_now();
  } else {
    dump_to_stdout();
  }
}

void CONSOLE_BREAK_TEST() {
  if (g_break_flag == 0) return;
  g_break_flag = 0;
  discard_keys();
  update_terminal_now();  // the screen as it stands, then the report
  SCREEN_PUT_TEXT(g_model, kBreakReport);
  EXIT_PROCESS(kBreakExitStatus);
}

void CONSOLE_RESTORE() {
  if (g_saved_valid == 0 || g_tty < 0) return;
  const int saved_errno = errno;
  while (tcsetattr(g_tty, TCSANOW, &g_saved) != 0 && errno == EINTR) {
  }
  errno = saved_errno;
}

void SERVICE_SIGNALS() {
  const int sig = g_terminate_signal;
  if (sig != 0) end_by_signal(sig);
  if (g_update_due != 0) {
    g_update_due = 0;
    g_update_timer_set = false;
    // Coalesced as any update: when a write statement has brought the
    // terminal up to date since the timer was set, the held-back changes
    // are newer than that update, and sending them at once would make two
    // updates within one interval; the timer is set again instead.
    update_terminal_coalesced();
  }
  if (g_suspend_flag != 0) {
    g_suspend_flag = 0;
    suspend();
  }
  if (g_continue_flag != 0) {
    g_continue_flag = 0;
    resume();
  }
}

bool BREAK_PENDING() {
  return g_break_flag != 0;
}

}  // namespace rbear
