// The console as a whole, in child processes: without a terminal (a new
// session, so no controlling terminal, standard output into a pipe) and on a
// pseudo-terminal whose output goes into a terminal emulator (libvterm).
// Each child runs one small body that uses the console the way the program
// does and ends the run through it, so the test sees the exit status, what
// reached standard output or the screen, and the terminal's settings.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <vterm.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "platform/console/console.h"
#include "platform/console/update_timer.h"
#include "platform/files/sys.h"
#include "platform/files/text_file.h"
#include "platform/halt.h"
#include "support/fixture_data.h"

namespace rbear {
namespace {

using testing::kPrompt;
using testing::kTitle;
using testing::kTitleRow;

using Body = void (*)();
using Clock = std::chrono::steady_clock;

constexpr auto kTimeout = std::chrono::seconds(20);
constexpr unsigned kChildAlarmSeconds = 30;  // a child that hangs dies of SIGALRM
constexpr int kFellThrough = 99;             // a body that did not end the run

int exit_status(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
int term_signal(int status) {
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

void child_setup() {
  alarm(kChildAlarmSeconds);
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);  // SIGQUIT leaves no core file behind
}

[[noreturn]] void run_body(Body body) {
  body();
  _exit(kFellThrough);
}

// Reads from `fd` into `acc` until `done(acc)` holds or the input ends;
// false on a timeout.
bool read_until(int fd, std::string& acc, const std::function<bool(const std::string&)>& done) {
  const auto deadline = Clock::now() + kTimeout;
  while (!done(acc)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;  // the end: the caller checks what it has
    acc.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

// Waits for a child, killing it after the timeout.
int wait_child(pid_t pid) {
  const auto deadline = Clock::now() + kTimeout;
  int status = 0;
  for (;;) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "child did not end";
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// --- without a terminal ------------------------------------------------------

enum class Input { kClosed, kDevNull, kEndless, kPipeThenEnd, kPipeKeptOpen };

struct Detached {
  pid_t pid = -1;
  int out = -1;      // the child's standard output
  int keys_in = -1;  // the child's standard input, while kept open
  std::string text;  // what came out so far

  // Reads the rest of the output and waits for the child.
  int finish() {
    EXPECT_TRUE(read_until(out, text, [](const std::string&) { return false; }));
    const int status = wait_child(pid);
    close(out);
    if (keys_in >= 0) close(keys_in);
    return status;
  }
};

const char* g_locale = "C";

Detached start_detached(Body body, Input input, std::string_view keys = {}) {
  int out[2];
  int in[2] = {-1, -1};
  EXPECT_EQ(pipe(out), 0);
  if (input == Input::kPipeThenEnd || input == Input::kPipeKeptOpen) {
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(write(in[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    // Regression: the write end used to be closed only after the fork, so a
    // child quick enough read the keys before their end and never saw it.
    if (input == Input::kPipeThenEnd) {
      close(in[1]);
      in[1] = -1;
    }
  }
  const pid_t pid = fork();
  if (pid == 0) {
    child_setup();
    setsid();  // no controlling terminal from here on
    setenv("LC_ALL", g_locale, 1);
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    switch (input) {
      case Input::kClosed:
        close(0);
        break;
      case Input::kDevNull:
        dup2(open("/dev/null", O_RDONLY), 0);
        break;
      case Input::kEndless:
        dup2(open("/dev/zero", O_RDONLY), 0);
        break;
      default:
        dup2(in[0], 0);
        close(in[0]);
        if (in[1] >= 0) close(in[1]);
        break;
    }
    run_body(body);
  }
  close(out[1]);
  Detached d;
  d.pid = pid;
  d.out = out[0];
  if (in[0] >= 0) close(in[0]);
  if (input == Input::kPipeKeptOpen) {
    d.keys_in = in[1];
  } else if (in[1] >= 0) {
    close(in[1]);
  }
  return d;
}

std::string blank_rows(int n) {
  return std::string(static_cast<std::size_t>(n), '\n');
}

// The screen of the program's error stop: the prompt on row 20.
const std::string kPromptDump = blank_rows(19) + std::string(kPrompt) + "\n";

void body_screen_text() {
  CONSOLE_INIT();
  CLRSCR();
  GOTOXY(1, 2);
  WRITE("Range and Bearing Calculator.   ");
  GOTOXY(1, 4);
  WRITE("Invalid home latitude: ", std::string_view("\x1b[2J\t", 5));
  GOTOXY(5, 6);
  WRITE("Records processed -> ", Num{7, 5});
  HALT(0);
}

// Plain lines, trailing blanks trimmed, up to the last row used; the
// bytes a terminal would act on are stand-ins, in the locale's encoding.
TEST(ConsoleWithoutTerminal, ScreenTextGoesToStandardOutputAsPlainLines) {
  struct Case {
    const char* locale;
    std::string_view stand_ins;
  };
  const Case cases[] = {{"C", "?[2J?"}, {"C.UTF-8", "\u2190[2J\u25CB"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    g_locale = c.locale;
    Detached d = start_detached(body_screen_text, Input::kDevNull);
    const int status = d.finish();
    g_locale = "C";
    EXPECT_EQ(exit_status(status), 0);
    EXPECT_EQ(d.text, "\nRange and Bearing Calculator.\n\nInvalid home latitude: " +
                          std::string(c.stand_ins) + "\n\n    Records processed ->     7\n");
    EXPECT_EQ(d.text.find('\x1b'), std::string::npos);
  }
}

// A running count handed over many numbers at a time: where its place is on
// the window only the last one shows (the numbers wrap after 65535); where
// the place is off the window, each number follows the one before, as that
// many write statements leave them. None at all draws nothing.
void body_running_counts() {
  CONSOLE_INIT();
  CLRSCR();
  GOTOXY(1, 2);
  WRITE("count: ");
  write_numbers_at(26, 2, Num{65534, 5}, 3);
  GOTOXY(1, 4);
  WRITE("ab");
  write_numbers_at(90, 4, Num{98, 3}, 3);  // column 90 of 80
  write_numbers_at(90, 4, Num{7, 3}, 0);
  HALT(0);
}

TEST(ConsoleWithoutTerminal, RunningCountsShowAsWrittenOneByOne) {
  Detached d = start_detached(body_running_counts, Input::kDevNull);
  EXPECT_EQ(exit_status(d.finish()), 0);
  EXPECT_EQ(d.text, "\ncount: " + std::string(18, ' ') + "    0\n\nab 98 99100\n");
}

// The error stop's pattern: prompt, wait, read every key waiting, end with 1.
// The keys read are written on row 21.
void body_prompt_then_keys() {
  CONSOLE_INIT();
  CLRSCR();
  GOTOXY(1, 20);
  WRITE(kPrompt);
  wait_for_key();
  GOTOXY(1, 21);
  while (KEYPRESSED()) WRITE(Num{READKEY()}, " ");
  HALT(1);
}

TEST(ConsoleWithoutTerminal, KeysComeFromStandardInputAndItsEndIsOneKey) {
  struct Case {
    const char* name;
    Input input;
    std::string_view keys;
    std::string_view read;  // row 21
  };
  const Case cases[] = {
      {"stdin closed", Input::kClosed, "", "13"},
      {"stdin /dev/null", Input::kDevNull, "", "13"},
      {"two letters, then the end", Input::kPipeThenEnd, "ab", "97 98 13"},
      {"cursor and function key", Input::kPipeThenEnd, "\x1b[A\x1bOP", "0 72 0 59 13"},
      {"Escape at the end", Input::kPipeThenEnd, "\x1b", "27 13"},
      {"a key, input still open", Input::kPipeKeptOpen, "x", "120"},
      {"lone Escape, input still open", Input::kPipeKeptOpen, "\x1b", "27"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Detached d = start_detached(body_prompt_then_keys, c.input, c.keys);
    const int status = d.finish();
    EXPECT_EQ(exit_status(status), 1);
    // The screen before the wait, then the final one.
    EXPECT_EQ(d.text, kPromptDump + kPromptDump + std::string(c.read) + "\n");
  }
}

// KEYPRESSED and READKEY in turn while KEYPRESSED reports a key, at most
// four times, written on row 1 as they come.
void body_key_sequence() {
  CONSOLE_INIT();
  CLRSCR();
  for (int i = 0; i < 4; ++i) {
    const bool pressed = KEYPRESSED();
    console_put(Num{pressed});
    if (!pressed) break;
    console_put(' ');
    console_put(Num{READKEY()});
    console_put(' ');
  }
  console_end_write();
  HALT(0);
}

TEST(ConsoleWithoutTerminal, KeyPressedAndReadKey) {
  struct Case {
    const char* name;
    Input input;
    std::string_view keys;
    std::string_view seen;
  };
  const Case cases[] = {
      // A two-code key: 0, then its scan code, then nothing.
      {"F10", Input::kPipeKeptOpen, "\x1b[21~", "1 0 1 68 0"},
      {"Ctrl-Up is Up", Input::kPipeKeptOpen, "\x1b[1;5A", "1 0 1 72 0"},
      // The end of input is exactly one key.
      {"end of input", Input::kDevNull, "", "1 13 0"},
      // Ctrl-C as a key is 3 and no break: the run ends with 0.
      {"Ctrl-C typed", Input::kPipeKeptOpen, "\x03", "1 3 0"},
      {"unknown sequence then a key", Input::kPipeKeptOpen, "\x1b[99~q", "1 113 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Detached d = start_detached(body_key_sequence, c.input, c.keys);
    const int status = d.finish();
    EXPECT_EQ(exit_status(status), 0);
    EXPECT_EQ(d.text, std::string(c.seen) + "\n");
  }
}

void body_prompt_wait_end() {
  CONSOLE_INIT();
  CLRSCR();
  GOTOXY(1, 20);
  WRITE(kPrompt);
  wait_for_key();
  while (KEYPRESSED()) READKEY();
  HALT(1);
}

// The end writes nothing when the screen did not change since the wait.
TEST(ConsoleWithoutTerminal, UnchangedScreenIsWrittenOnce) {
  Detached d = start_detached(body_prompt_wait_end, Input::kDevNull);
  EXPECT_EQ(exit_status(d.finish()), 1);
  EXPECT_EQ(d.text, kPromptDump);
}

// An endless standard input cannot keep the error stop reading keys.
TEST(ConsoleWithoutTerminal, EndlessInputEndsTheWaitToo) {
  Detached d = start_detached(body_prompt_wait_end, Input::kEndless);
  EXPECT_EQ(exit_status(d.finish()), 1);
  EXPECT_EQ(d.text, kPromptDump);
}

// Signals at the wait: the break key ends it with "^C" and 255; the others
// end the process by the same signal.
TEST(ConsoleWithoutTerminal, SignalsDuringTheWait) {
  struct Case {
    int sig;
    int status;  // exit status, or -1 when killed by `sig`
    std::string_view after;
  };
  const Case cases[] = {
      {SIGINT, 255, "^C"}, {SIGTERM, -1, ""}, {SIGHUP, -1, ""}, {SIGQUIT, -1, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.sig));
    Detached d = start_detached(body_prompt_wait_end, Input::kPipeKeptOpen);
    ASSERT_TRUE(read_until(d.out, d.text, [](const std::string& t) { return t == kPromptDump; }))
        << d.text;
    kill(d.pid, c.sig);
    const int status = d.finish();
    if (c.status >= 0) {
      EXPECT_EQ(exit_status(status), c.status);
      EXPECT_EQ(d.text, kPromptDump + blank_rows(19) + std::string(kPrompt) + "^C\n");
    } else {
      EXPECT_EQ(term_signal(status), c.sig);
      EXPECT_EQ(d.text, kPromptDump);
    }
  }
}

// Ctrl-C during the pass: acted on only at the end of the next write
// statement, right after the count it wrote.
void body_break_during_pass() {
  CONSOLE_INIT();
  CLRSCR();
  GOTOXY(5, 6);
  WRITE("Records processed -> ");
  GOTOXY(26, 6);
  WRITE(Num{1, 5});
  raise(SIGINT);
  if (!KEYPRESSED()) _exit(3);  // the break key's entry waits
  // Neither these nor KEYPRESSED act on the break: were it acted on here,
  // the run would end with the count still 1.
  CLRSCR();
  GOTOXY(5, 6);
  console_put("Records processed -> ");
  GOTOXY(26, 6);
  WRITE(Num{2, 5});
  _exit(5);
}

TEST(ConsoleWithoutTerminal, BreakDuringThePass) {
  Detached d = start_detached(body_break_during_pass, Input::kPipeKeptOpen);
  EXPECT_EQ(exit_status(d.finish()), 255);
  EXPECT_EQ(d.text, blank_rows(5) + "    Records processed ->     2^C\n");
}

IoCode g_stop_code = 0;
CodeLocation g_stop_at{0, 0};

void body_runtime_stop() {
  CONSOLE_INIT();
  CLRSCR();
  GOTOXY(1, 2);
  WRITE("Title");
  runtime_stop(g_stop_code, g_stop_at);
}

void body_io_check() {
  CONSOLE_INIT();
  CLRSCR();
  GOTOXY(1, 2);
  WRITE("Title");
  INOUTRES = g_stop_code;
  IO_CHECK(g_stop_at);
  GOTOXY(1, 3);
  WRITE("went on, code ", Num{INOUTRES});
  HALT(0);
}

TEST(ConsoleWithoutTerminal, RuntimeStopReport) {
  struct Case {
    Body body;
    IoCode code;
    CodeLocation at;
    std::string_view row2;
    int status;
  };
  const Case cases[] = {
      {body_runtime_stop, 101, {0x0001, 0x00AF}, "TitleRuntime error 101 at 0001:00AF.", 101},
      {body_runtime_stop, 5, {0xBEEF, 0x0000}, "TitleRuntime error 005 at BEEF:0000.", 5},
      {body_io_check, 150, {0x0010, 0xFA0C}, "TitleRuntime error 150 at 0010:FA0C.", 150},
      {body_io_check, 2, {0x0000, 0x0001}, "TitleRuntime error 002 at 0000:0001.", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row2);
    g_stop_code = c.code;
    g_stop_at = c.at;
    Detached d = start_detached(c.body, Input::kDevNull);
    EXPECT_EQ(exit_status(d.finish()), c.status);
    EXPECT_EQ(d.text, "\n" + std::string(c.row2) + "\n");
  }
  g_stop_code = 0;
  Detached ok = start_detached(body_io_check, Input::kDevNull);
  EXPECT_EQ(exit_status(ok.finish()), 0);
  EXPECT_EQ(ok.text, "\nTitle\nwent on, code 0\n");
}

// A standard output closed at the start must not be handed to a file the
// program opens later, or the screen text would land in it.
void body_closed_stdout() {
  close(1);
  CONSOLE_INIT();
  const int fd = open("/dev/null", O_RDONLY);
  exit_process(fd > 2 ? 0 : 10 + fd);
}

TEST(ConsoleWithoutTerminal, ClosedStandardOutputIsKeptFromFiles) {
  Detached d = start_detached(body_closed_stdout, Input::kDevNull);
  EXPECT_EQ(exit_status(d.finish()), 0);
}

// A key read that fails (EIO: a terminal hung up) ends the input: the wait
// ends, and the end is one key (13), as at the end of the input. The keys
// that were there are never read.
void body_key_read_fails() {
  SYS.key_read = [](int, void*, size_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  body_prompt_then_keys();
}

TEST(ConsoleWithoutTerminal, AFailingKeyReadEndsTheInput) {
  Detached d = start_detached(body_key_read_fails, Input::kPipeKeptOpen, "xy");
  EXPECT_EQ(exit_status(d.finish()), 1);
  EXPECT_EQ(d.text, kPromptDump + kPromptDump + "13\n");
}

// The update timer: an update asked for sooner than 1/60 s after the last
// one is held back, and the timer set for when it may go out. A timer that
// cannot be set (setitimer refused through the seam) leaves the update to
// the next write statement: none runs. Row 1: held back, timer running.
void body_timer_state() {
  CONSOLE_INIT();
  bool held = false;
  // Two calls in a row are well within 1/60 s, but for a thread that was
  // preempted in between: then once more.
  for (int tries = 0; tries < 100 && !held; ++tries) {
    note_update_sent();
    held = !update_allowed_now();
  }
  const bool running = update_timer_running();
  CLRSCR();
  WRITE(Num{held}, " ", Num{running});
  HALT(0);
}

void body_timer_refused() {
  SYS.setitimer = [](int, const itimerval*, itimerval*) {
    errno = EINVAL;
    return -1;
  };
  body_timer_state();
}

TEST(ConsoleWithoutTerminal, AnUpdateTimerThatCannotBeSetIsNotCountedOn) {
  struct Case {
    const char* name;
    Body body;
    std::string_view row;
  };
  for (const Case& c : {Case{"timer set", body_timer_state, "1 1"},
                        Case{"setitimer refused", body_timer_refused, "1 0"}}) {
    SCOPED_TRACE(c.name);
    Detached d = start_detached(c.body, Input::kDevNull);
    EXPECT_EQ(exit_status(d.finish()), 0);
    EXPECT_EQ(d.text, std::string(c.row) + "\n");
  }
}

// --- a terminal faked through the system-call seam ---------------------------

// The terminal the console opens is the write end of a pipe whose settings
// the seam makes up: the test reads what was sent to the terminal, and makes
// its calls fail, without a pseudo-terminal.
int g_fake_tty = -1;
bool g_refuse_settings = false;

void body_on_fake_terminal() {
  SYS.tty_open = [](const char*, int) { return dup(g_fake_tty); };
  SYS.tcgetattr = [](int, termios* t) {
    *t = termios{};
    t->c_lflag = ICANON | ECHO;
    return 0;
  };
  SYS.tcsetattr = [](int, int, const termios*) {
    if (!g_refuse_settings) return 0;
    errno = EIO;
    return -1;
  };
  SYS.tcgetpgrp = [](int) { return getpgrp(); };
  SYS.window_size = [](int, winsize*) {
    errno = ENOTTY;
    return -1;
  };
  setenv("TERM", "dumb", 1);
  body_screen_text();
}

// A terminal that refuses the run's settings is left as it was and not
// used: the screen text goes to standard output as plain lines, as without
// a terminal. One that takes them gets the text (plain lines for a dumb
// terminal, so the bytes can be compared), and standard output nothing.
TEST(ConsoleOnAFakedTerminal, RefusedSettingsLeaveItUnusedAndTheTextPlain) {
  const std::string plain =
      "\nRange and Bearing Calculator.\n\nInvalid home latitude: ?[2J?\n\n    Records processed "
      "->     7\n";
  for (const bool refuse : {true, false}) {
    SCOPED_TRACE(refuse ? "settings refused" : "settings taken");
    int tty[2];
    ASSERT_EQ(pipe(tty), 0);
    g_fake_tty = tty[1];
    g_refuse_settings = refuse;
    Detached d = start_detached(body_on_fake_terminal, Input::kDevNull);
    close(tty[1]);
    const int status = d.finish();
    std::string shown;
    EXPECT_TRUE(read_until(tty[0], shown, [](const std::string&) { return false; }));
    close(tty[0]);
    EXPECT_EQ(exit_status(status), 0);
    EXPECT_EQ(d.text, refuse ? plain : "");
    EXPECT_EQ(shown, refuse ? "" : plain);
  }
}

// --- on a terminal -------------------------------------------------------------

class Emulator {
 public:
  Emulator() : vt_(vterm_new(kRows, kCols)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~Emulator() { vterm_free(vt_); }
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  void feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

  // Row `row` (from 1), trailing blanks trimmed; non-ASCII cells as '#'.
  std::string row(int row) const {
    std::string text;
    for (int col = 0; col < kCols; ++col) {
      VTermScreenCell c{};
      vterm_screen_get_cell(screen_, VTermPos{row - 1, col}, &c);
      const std::uint32_t ch = c.chars[0];
      text += ch == 0 ? ' ' : ch < 0x80 ? static_cast<char>(ch) : '#';
    }
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }

  static constexpr int kRows = 25;
  static constexpr int kCols = 80;

 private:
  VTerm* vt_;
  VTermScreen* screen_;
};

bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

termios settings_of(int fd) {
  termios t{};
  EXPECT_EQ(tcgetattr(fd, &t), 0);
  return t;
}

// A child whose controlling terminal is a fresh pseudo-terminal.
class OnTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    winsize size{};
    size.ws_row = Emulator::kRows;
    size.ws_col = Emulator::kCols;
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
    before_ = settings_of(slave_);
  }
  void TearDown() override {
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
    close(slave_);
    if (report_ >= 0) close(report_);
  }

  // In the child: a new session with the terminal as its controlling one.
  void become_terminal_session() {
    close(master_);  // first: with no standard input, the master may be fd 0
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    dup2(slave_, 0);
    dup2(slave_, 1);
    dup2(slave_, 2);
    setenv("LC_ALL", "C.UTF-8", 1);
  }

  void start(Body body) {
    pid_ = fork();
    if (pid_ == 0) {
      child_setup();
      become_terminal_session();
      run_body(body);
    }
  }

  // Runs `body` as a job of its own on the terminal, the way a shell with
  // job control runs a command: the session leader stays in another process
  // group (so the job may be stopped) and reports each stop of the job on a
  // pipe. Returns the job's pid.
  pid_t start_job(Body body) {
    int report[2];
    EXPECT_EQ(pipe(report), 0);
    pid_ = fork();
    if (pid_ == 0) {
      child_setup();
      become_terminal_session();
      close(report[0]);
      const pid_t job = fork();
      if (job == 0) {
        child_setup();
        setpgid(0, 0);
        while (tcgetpgrp(0) != getpid()) usleep(1000);
        run_body(body);
      }
      setpgid(job, job);
      signal(SIGTTOU, SIG_IGN);
      tcsetpgrp(0, job);
      if (write(report[1], &job, sizeof job) != sizeof job) _exit(kFellThrough);
      for (;;) {
        int st = 0;
        if (waitpid(job, &st, WUNTRACED) < 0) _exit(kFellThrough);
        if (WIFSTOPPED(st)) {
          const char stopped = 'S';
          if (write(report[1], &stopped, 1) != 1) _exit(kFellThrough);
          continue;
        }
        _exit(WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st));
      }
    }
    close(report[1]);
    report_ = report[0];
    std::string got;
    EXPECT_TRUE(
        read_until(report_, got, [](const std::string& t) { return t.size() >= sizeof(pid_t); }));
    pid_t job = -1;
    if (got.size() >= sizeof job) std::memcpy(&job, got.data(), sizeof job);
    return job;
  }
  bool job_stopped() {
    std::string got;
    return read_until(report_, got, [](const std::string& t) { return !t.empty(); }) && got == "S";
  }

  // Feeds what the terminal has written to the emulator, waiting at most
  // `ms` for it.
  void drain(int ms) {
    pollfd p{master_, POLLIN, 0};
    while (poll(&p, 1, ms) > 0) {
      char buf[4096];
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) return;
      term_->feed(std::string(buf, static_cast<std::size_t>(n)));
      ms = 0;
    }
  }
  // Feeds the terminal's output to the emulator until `done` holds.
  bool show_until(const std::function<bool(const Emulator&)>& done) {
    const auto deadline = Clock::now() + kTimeout;
    while (!done(*term_)) {
      if (Clock::now() > deadline) return false;
      drain(50);
    }
    return true;
  }
  bool row_shows(int row, std::string_view text) {
    return show_until([&](const Emulator& t) { return t.row(row) == text; });
  }
  void type(std::string_view keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // Waits for the child to end, feeding the emulator meanwhile.
  int finish() {
    const auto deadline = Clock::now() + kTimeout;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        ADD_FAILURE() << "child did not end";
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      drain(10);
    }
    drain(0);
    pid_ = -1;
    return status;
  }

  int master_ = -1;
  int slave_ = -1;
  int report_ = -1;
  pid_t pid_ = -1;
  termios before_{};
  std::unique_ptr<Emulator> term_ = std::make_unique<Emulator>();
};

void body_terminal_prompt() {
  CONSOLE_INIT();
  CLRSCR();
  GOTOXY(1, 2);
  WRITE(kTitle);
  GOTOXY(1, 20);
  WRITE(kPrompt);
  wait_for_key();
  GOTOXY(1, 21);
  while (KEYPRESSED()) WRITE(Num{READKEY()}, " ");
  HALT(1);
}

TEST_F(OnTerminal, ModeDuringTheRunAndSettingsGivenBackAtTheEnd) {
  start(body_terminal_prompt);
  ASSERT_TRUE(row_shows(20, kPrompt));
  EXPECT_EQ(term_->row(kTitleRow), kTitle);
  const termios during = settings_of(slave_);
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_NE(during.c_lflag & ISIG, 0u);
  EXPECT_EQ(during.c_cc[VMIN], 1);
  EXPECT_EQ(during.c_cc[VTIME], 0);
  // No flow control during the run: Ctrl-S and Ctrl-Q are keys like any
  // other. Nothing else of the input and output settings changes.
  ASSERT_NE(before_.c_iflag & IXON, 0u) << "the test terminal starts with flow control";
  EXPECT_EQ(during.c_iflag & (IXON | IXOFF), 0u);
  EXPECT_EQ(during.c_iflag | (before_.c_iflag & (IXON | IXOFF)), before_.c_iflag);
  EXPECT_EQ(during.c_oflag, before_.c_oflag);
  type("\x1b[15~");  // F5
  ASSERT_TRUE(row_shows(21, "0 63"));
  const int status = finish();
  EXPECT_EQ(exit_status(status), 1);
  EXPECT_TRUE(same_settings(settings_of(slave_), before_));
}

TEST_F(OnTerminal, CtrlCAtTheWaitEndsWith255) {
  start(body_prompt_wait_end);
  ASSERT_TRUE(row_shows(20, kPrompt));
  type("\x03");  // the terminal raises SIGINT
  ASSERT_TRUE(row_shows(20, std::string(kPrompt) + "^C"));
  EXPECT_EQ(exit_status(finish()), 255);
  EXPECT_TRUE(same_settings(settings_of(slave_), before_));
}

TEST_F(OnTerminal, SuspendGivesTheSettingsBackAndResumeRepaints) {
  const pid_t job = start_job(body_terminal_prompt);
  ASSERT_GT(job, 0);
  ASSERT_TRUE(row_shows(20, kPrompt));
  type("\x1a");  // Ctrl-Z: the terminal raises SIGTSTP
  ASSERT_TRUE(job_stopped());
  EXPECT_TRUE(same_settings(settings_of(slave_), before_));
  drain(0);
  term_ = std::make_unique<Emulator>();  // whatever was on the screen meanwhile is gone
  kill(job, SIGCONT);
  ASSERT_TRUE(row_shows(20, kPrompt));  // the whole screen, from the model
  EXPECT_EQ(term_->row(kTitleRow), kTitle);
  const termios resumed = settings_of(slave_);
  EXPECT_EQ(resumed.c_lflag & (ICANON | ECHO), 0u);
  type("k");
  ASSERT_TRUE(row_shows(21, "107"));
  EXPECT_EQ(exit_status(finish()), 1);
  EXPECT_TRUE(same_settings(settings_of(slave_), before_));
}

class OnTerminalSignal : public OnTerminal, public ::testing::WithParamInterface<int> {};

TEST_P(OnTerminalSignal, EndsBySameSignalWithSettingsGivenBack) {
  start(body_terminal_prompt);
  ASSERT_TRUE(row_shows(20, kPrompt));
  kill(pid_, GetParam());
  EXPECT_EQ(term_signal(finish()), GetParam());
  EXPECT_TRUE(same_settings(settings_of(slave_), before_));
}

INSTANTIATE_TEST_SUITE_P(Signals, OnTerminalSignal, ::testing::Values(SIGTERM, SIGHUP, SIGQUIT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

}  // namespace
}  // namespace rbear
