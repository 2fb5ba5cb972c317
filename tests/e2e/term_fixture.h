// End-to-end test fixture: runs a program as a user would, on a fresh
// pseudo-terminal whose output is fed into a real terminal emulator
// (libvterm), so that a test reads the screen cell by cell, sends keys, and
// reads the exit status, the terminal settings and the files left behind.
// Also runs a program with no terminal at all (a cron job, a pipe, CI).
//
// Every wait has a timeout, and a session that is still running when it is
// destroyed is killed: a test never hangs. Failures of the fixture itself
// (a directory that cannot be made, a program that cannot be started) throw
// std::system_error / std::runtime_error, which GoogleTest reports.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

struct VTerm;
struct VTermScreen;

namespace rbear::e2e {

// Generous: the sanitizer build is several times slower than the normal one.
inline constexpr std::chrono::milliseconds kTimeout{20000};

// Bytes a terminal sends for keys (xterm in its normal cursor-key mode).
namespace keys {
inline constexpr std::string_view kEnter = "\r";
inline constexpr std::string_view kEscape = "\x1b";
inline constexpr std::string_view kCtrlC = "\x03";
inline constexpr std::string_view kCtrlZ = "\x1a";
inline constexpr std::string_view kCtrlBackslash = "\x1c";
inline constexpr std::string_view kBackspace = "\x7f";
inline constexpr std::string_view kF1 = "\x1bOP";
inline constexpr std::string_view kF2 = "\x1bOQ";
inline constexpr std::string_view kF3 = "\x1bOR";
inline constexpr std::string_view kF4 = "\x1bOS";
inline constexpr std::string_view kF5 = "\x1b[15~";
inline constexpr std::string_view kF6 = "\x1b[17~";
inline constexpr std::string_view kF7 = "\x1b[18~";
inline constexpr std::string_view kF8 = "\x1b[19~";
inline constexpr std::string_view kF9 = "\x1b[20~";
inline constexpr std::string_view kF10 = "\x1b[21~";
inline constexpr std::string_view kUp = "\x1b[A";
inline constexpr std::string_view kDown = "\x1b[B";
inline constexpr std::string_view kRight = "\x1b[C";
inline constexpr std::string_view kLeft = "\x1b[D";
inline constexpr std::string_view kHome = "\x1b[H";
inline constexpr std::string_view kEnd = "\x1b[F";
inline constexpr std::string_view kInsert = "\x1b[2~";
inline constexpr std::string_view kDelete = "\x1b[3~";
inline constexpr std::string_view kPageUp = "\x1b[5~";
inline constexpr std::string_view kPageDown = "\x1b[6~";
}  // namespace keys

// A fresh directory under $TMPDIR (else /tmp), removed with everything in
// it when the object goes. Names are relative to the directory.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string path(std::string_view name) const;

  // Creates or replaces the file with exactly these bytes and this mode
  // (whatever the umask).
  void write_file(std::string_view name, std::string_view bytes, mode_t mode = 0644) const;
  // The file's bytes; nullopt when there is no such file.
  std::optional<std::string> read_file(std::string_view name) const;
  // True for any entry of that name, a dangling symbolic link included.
  bool exists(std::string_view name) const;
  // Names of the entries, sorted.
  std::vector<std::string> list() const;

 private:
  std::string path_;
};

// How a child process ended. A default-constructed value means "has not
// ended (yet)".
struct ExitStatus {
  bool exited = false;
  int code = -1;
  bool signaled = false;
  int signal = 0;

  bool finished() const { return exited || signaled; }
  bool operator==(const ExitStatus&) const = default;
};
inline ExitStatus exited(int code) {
  return {true, code, false, 0};
}
inline ExitStatus killed_by(int sig) {
  return {false, -1, true, sig};
}
ExitStatus from_wait_status(int status);
std::ostream& operator<<(std::ostream& os, const ExitStatus& st);

// All termios fields compared (flags, line discipline, every control
// character, both speeds); the failure message names what differs.
::testing::AssertionResult same_termios(const termios& expected, const termios& actual);

// 1-based screen position.
struct Pos {
  int row = 0;
  int col = 0;
  bool operator==(const Pos&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Pos& p);

// Environment changes on top of the fixture's small fixed environment
// (PATH, LANG=C.UTF-8, TERM=xterm on a terminal, and the sanitizer and
// TMPDIR variables passed through). A nullopt value removes the variable.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct TermOptions {
  std::string cwd{};  // empty: the test's own working directory
  int rows = 25;
  int cols = 80;
  // false: the pty reports a size of 0x0, as a terminal that cannot tell.
  bool set_winsize = true;
  EnvChanges env{};
  // RLIMIT_FSIZE of the child, in bytes (a full disk for a program that
  // ignores SIGXFSZ).
  std::optional<std::uint64_t> fsize_limit{};
  // Settings the pty starts with; default: the kernel's for a new pty.
  std::optional<termios> initial_termios{};
  // false (the default): laid out as under a job-control shell. A session
  // leader holds the pty as controlling terminal and waits; the program is
  // its child, in a process group of its own that is the terminal's
  // foreground group, so Ctrl-C reaches it alone and Ctrl-Z / SIGTSTP can
  // stop it (a stop signal to an orphaned process group is discarded).
  // The session ends as the program does (same exit status or signal).
  // true: the program itself is the session leader.
  bool session_leader = false;
  // Send the emulator's answers to terminal queries (cursor position,
  // device attributes) back to the program. Off: nothing is ever answered.
  bool answer_queries = false;
};

// A program running on its own pseudo-terminal: the pty is its controlling
// terminal and its standard input, output and error. The test keeps the slave side open too, so the
// pty's settings can be read before and after the run.
class TermSession {
 public:
  // argv[0] is the path of the program (no PATH search). Throws when the
  // program cannot be started.
  explicit TermSession(std::vector<std::string> argv, TermOptions opts = {});
  ~TermSession();  // kills the child's process group if it still runs
  TermSession(const TermSession&) = delete;
  TermSession& operator=(const TermSession&) = delete;

  // The program's pid (signals, CPU time, /proc).
  pid_t pid() const { return pid_; }
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  bool utf8() const { return utf8_; }

  // Keys: bytes written to the pty master, as typed. Ctrl-C ("\x03") makes
  // the line discipline raise SIGINT while ISIG is on.
  void send(std::string_view bytes);

  // Feeds what the program has written into the emulator, waiting at most
  // `wait` for the first byte. True if anything came.
  bool pump(std::chrono::milliseconds wait = std::chrono::milliseconds{0});
  // Keeps feeding output for this long (the program is never left blocked
  // on a full pty while the test waits).
  void pump_for(std::chrono::milliseconds duration);
  // Pumps until pred() holds; false on timeout or when the program has
  // ended (all its output read) without pred() holding.
  bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout = kTimeout);
  // Waits until the cells from (row, col) hold exactly `text`.
  bool wait_for_text(int row, int col, std::string_view text,
                     std::chrono::milliseconds timeout = kTimeout);
  // Waits for the end of the program, reads all its remaining output and
  // returns how it ended (not finished() on timeout; the child then goes on
  // until the session is destroyed).
  ExitStatus wait_exit(std::chrono::milliseconds timeout = kTimeout);
  // True while the program has not ended.
  bool running();
  void kill(int sig);

  // Screen contents, 1-based; cells as UTF-8 (an empty cell is a blank).
  // The emulator decodes UTF-8 when the locale given to the program is
  // UTF-8; otherwise it is an 8-bit terminal, to which bytes 128-159 are
  // C1 controls (0x9B starts a control sequence, as on a VT220).
  // row_text: the whole row with trailing blanks trimmed. text_at: exactly
  // `len` cells (fewer at the right edge).
  std::string row_text(int row) const;
  std::string text_at(int row, int col, int len) const;
  Pos cursor() const;
  // The whole screen, one numbered line per row: for failure messages.
  std::string screen_dump() const;
  // Number of bells rung.
  int bells() const { return bells_; }

  // Every byte the program sent to the terminal, unchanged.
  const std::string& raw_output() const { return raw_; }

  // The pty's settings when the program was started, and now.
  const termios& termios_before() const { return before_; }
  termios termios_now() const;

  // After the program has ended: the bytes typed that it never read (still
  // in the pty's input queue). The pty's settings are left as they were.
  std::string unread_input();

 private:
  bool read_available();
  void drain_after_exit();
  bool reap(bool block);
  void feed(const char* data, std::size_t len);
  std::string cell(int row0, int col0) const;
  static void on_vterm_output(const char* s, std::size_t len, void* user);
  static int on_bell(void* user);

  pid_t pid_ = -1;     // the program
  pid_t leader_ = -1;  // the process forked here: session leader, reaped here
  int master_ = -1;
  int slave_ = -1;
  int rows_;
  int cols_;
  bool utf8_ = true;
  bool answer_queries_ = false;
  bool reaped_ = false;
  ExitStatus status_;
  termios before_{};
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::string raw_;
  int bells_ = 0;
};

// Standard input of a program run without a terminal.
enum class Stdin { Closed, DevNull, Bytes };

struct RunOptions {
  std::string cwd{};
  Stdin input = Stdin::Closed;
  std::string input_bytes{};  // with Stdin::Bytes: then end of input
  EnvChanges env{};
  std::optional<std::uint64_t> fsize_limit{};
  std::chrono::milliseconds timeout = kTimeout;
};

struct RunResult {
  ExitStatus status;
  std::string out;
  std::string err;
  bool timed_out = false;  // killed by the fixture after the timeout
};

// Runs the program in a new session with no controlling terminal, its
// standard output and error captured. argv[0] is a path.
RunResult run_without_terminal(std::vector<std::string> argv, RunOptions opts = {});

// State letter of the process from /proc/PID/stat ('R', 'S', 'T' when
// stopped, 'Z' ...); nullopt when there is no such process.
std::optional<char> process_state(pid_t pid);

// CPU time (user + system) the process has used so far, in seconds, from
// /proc/PID/stat; nullopt when it cannot be read.
std::optional<double> cpu_seconds(pid_t pid);

// The settings a new pty starts with (throws when none can be opened).
termios fresh_pty_termios();

}  // namespace rbear::e2e
