// End-to-end tests of the console: the built rbear on a pseudo-terminal read
// through a terminal emulator, and without any terminal. The first group
// checks the fixture itself with small shell programs, so that a failure
// further down is the program's and not the harness's.
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/text_lines.h"

#include "e2e/term_fixture.h"

namespace rbear::e2e {
namespace {

using rbear::testing::lines_of;

using namespace std::chrono_literals;

std::vector<std::string> sh(const std::string& script) {
  return {"/bin/sh", "-c", script};
}

bool screen_contains(const TermSession& s, std::string_view text) {
  return s.screen_dump().find(text) != std::string::npos;
}

// The settings a fresh pty starts with.
termios fresh_pty_termios() {
  int m, s;
  if (openpty(&m, &s, nullptr, nullptr, nullptr) < 0)
    throw std::system_error(errno, std::generic_category(), "openpty");
  termios t;
  int r = tcgetattr(s, &t);
  int e = errno;
  close(m);
  close(s);
  if (r < 0) throw std::system_error(e, std::generic_category(), "tcgetattr");
  return t;
}

// ===================== the fixture, checked with /bin/sh =====================

TEST(TermFixture, PositionedTextLandsInItsCell) {
  TermSession s(sh(R"(printf '\033[2J\033[3;5Hhello\033[10;1Hrow ten\033[25;78Hend')"));
  ASSERT_EQ(s.wait_exit(), Exited(0));
  EXPECT_EQ(s.text_at(3, 5, 5), "hello") << s.screen_dump();
  EXPECT_EQ(s.text_at(3, 4, 3), " he");
  EXPECT_EQ(s.row_text(3), "    hello");
  EXPECT_EQ(s.row_text(10), "row ten");
  EXPECT_EQ(s.row_text(25), std::string(77, ' ') + "end");
  EXPECT_EQ(s.row_text(1), "");
  EXPECT_EQ(s.text_at(25, 78, 10), "end") << "clipped at the right edge";
  EXPECT_EQ(s.cursor(), (Pos{25, 80}));
}

// One byte sequence is one cell or several, as the locale's encoding says.
TEST(TermFixture, CellsFollowTheLocaleEncoding) {
  struct Case {
    const char* lang;
    bool utf8;
    int cells;  // cells taken by the two bytes of U+00E9
  };
  for (const Case& c : {Case{"C.UTF-8", true, 1}, Case{"C", false, 2}}) {
    SCOPED_TRACE(c.lang);
    TermSession s(sh(R"(printf '\303\251|')"), {.env = {{"LANG", c.lang}}});
    ASSERT_EQ(s.wait_exit(), Exited(0));
    EXPECT_EQ(s.utf8(), c.utf8);
    EXPECT_EQ(s.text_at(1, c.cells + 1, 1), "|") << s.screen_dump();
    if (c.utf8) {
      EXPECT_EQ(s.text_at(1, 1, 2), "\u00e9|");
    }
  }
}

TEST(TermFixture, ExitStatusOnTerminalAndWithout) {
  struct Case {
    const char* script;
    ExitStatus want;
  };
  const Case cases[] = {{"exit 0", Exited(0)},
                        {"exit 7", Exited(7)},
                        {"exit 255", Exited(255)},
                        {"kill -TERM $$", KilledBy(SIGTERM)},
                        {"kill -QUIT $$", KilledBy(SIGQUIT)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    TermSession s(sh(c.script));
    EXPECT_EQ(s.wait_exit(), c.want);
    EXPECT_FALSE(s.running());
    RunResult r = run_without_terminal(sh(c.script));
    EXPECT_EQ(r.status, c.want);
    EXPECT_FALSE(r.timed_out);
  }
}

TEST(TermFixture, TermiosCompareSeesEveryChange) {
  struct Case {
    const char* script;
    bool same;
    const char* named;  // what the failure message must name
  };
  const Case cases[] = {
      {"true", true, ""},
      {"stty -echo; stty echo", true, ""},
      {"stty -echo", false, "-ECHO"},
      {"stty -icanon min 1 time 0", false, "-ICANON"},
      {"stty -isig", false, "-ISIG"},
      {"stty -icrnl -opost", false, "-ICRNL"},
      {"stty intr ^A", false, "VINTR"},
      {"stty 9600", false, "speed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    TermSession s(sh(c.script));
    ASSERT_EQ(s.wait_exit(), Exited(0)) << s.screen_dump();
    auto same = SameTermios(s.termios_before(), s.termios_now());
    EXPECT_EQ(static_cast<bool>(same), c.same) << same.message();
    if (!c.same) {
      EXPECT_NE(std::string(same.message()).find(c.named), std::string::npos) << same.message();
    }
  }
}

// The pty starts with the settings given, and "before" is what the program
// found.
TEST(TermFixture, StartsWithGivenTermios) {
  termios odd = fresh_pty_termios();
  odd.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL);
  odd.c_cc[VERASE] = 8;
  TermSession s(sh("stty -a"), {.initial_termios = odd});
  ASSERT_EQ(s.wait_exit(), Exited(0));
  EXPECT_TRUE(SameTermios(odd, s.termios_before()));
  EXPECT_TRUE(screen_contains(s, "-echoctl")) << s.screen_dump();
  EXPECT_TRUE(screen_contains(s, "erase = ^H")) << s.screen_dump();
}

// Keys arrive byte for byte: the program below reads them raw and prints
// them in hex.
TEST(TermFixture, KeysReachTheProgramUnchanged) {
  struct Case {
    const char* name;
    std::string_view key;
    const char* hex;
  };
  const Case cases[] = {{"letter", "x", "78"},         {"Enter", keys::kEnter, "0d"},
                        {"F1", keys::kF1, "1b 4f 50"}, {"F10", keys::kF10, "1b 5b 32 31 7e"},
                        {"Up", keys::kUp, "1b 5b 41"}, {"Ctrl-C, raw", keys::kCtrlC, "03"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TermSession s(sh("stty raw -echo; printf 'ready\\r\\n'; head -c " +
                     std::to_string(c.key.size()) + " | od -An -tx1"));
    ASSERT_TRUE(s.wait_for_text(1, 1, "ready")) << s.screen_dump();
    s.send(c.key);
    ASSERT_EQ(s.wait_exit(), Exited(0)) << s.screen_dump();
    EXPECT_EQ(s.row_text(2), std::string(" ") + c.hex) << s.screen_dump();
  }
}

TEST(TermFixture, CtrlCRaisesSigintWhileIsigIsOn) {
  TermSession s(sh("printf 'ready'; exec sleep 30"));
  ASSERT_TRUE(s.wait_for_text(1, 1, "ready"));
  s.send(keys::kCtrlC);
  EXPECT_EQ(s.wait_exit(), KilledBy(SIGINT));
}

// pgrp, session and the terminal's foreground group of a process
// (fields 5, 6 and 8 of /proc/PID/stat).
struct Job {
  long pgrp, session, tpgid;
};
Job job_of(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(f, line);
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string state;
  long ppid, tty;
  Job j{};
  rest >> state >> ppid >> j.pgrp >> j.session >> tty >> j.tpgid;
  return j;
}

TEST(TermFixture, ProgramIsAForegroundJobOrTheSessionLeader) {
  for (bool leader : {false, true}) {
    SCOPED_TRACE(leader ? "session leader" : "foreground job");
    TermSession s(sh("printf 'ready'; exec sleep 30"), {.session_leader = leader});
    ASSERT_TRUE(s.wait_for_text(1, 1, "ready"));
    Job j = job_of(s.pid());
    EXPECT_EQ(j.pgrp, s.pid());
    EXPECT_EQ(j.tpgid, s.pid()) << "the program's group is the terminal's foreground group";
    EXPECT_EQ(j.session == s.pid(), leader);
    s.send(keys::kCtrlC);
    EXPECT_EQ(s.wait_exit(), KilledBy(SIGINT)) << "the session ends as the program does";
  }
}

// Ctrl-Z stops a foreground job and SIGCONT resumes it; the kernel discards
// a terminal stop for a session leader's orphaned group.
TEST(TermFixture, CtrlZStopsAForegroundJob) {
  TermSession s(sh("printf 'ready'; exec sleep 30"));
  ASSERT_TRUE(s.wait_for_text(1, 1, "ready"));
  s.send(keys::kCtrlZ);
  EXPECT_TRUE(s.wait_until([&] { return process_state(s.pid()) == 'T'; }));
  s.kill(SIGCONT);
  EXPECT_TRUE(s.wait_until([&] { return process_state(s.pid()) != 'T'; }));
  EXPECT_TRUE(s.running());

  TermSession lone(sh("printf 'ready'; exec sleep 30"), {.session_leader = true});
  ASSERT_TRUE(lone.wait_for_text(1, 1, "ready"));
  lone.send(keys::kCtrlZ);
  lone.pump_for(200ms);
  EXPECT_NE(process_state(lone.pid()), 'T');
}

TEST(TermFixture, RawLogAndBells) {
  TermSession s(sh(R"(printf '\033[31mred\007\033[0m')"));
  ASSERT_EQ(s.wait_exit(), Exited(0));
  EXPECT_EQ(s.raw_output(), "\x1b[31mred\a\x1b[0m");
  EXPECT_EQ(s.row_text(1), "red");
  EXPECT_EQ(s.bells(), 1);
}

TEST(TermFixture, WindowSizeAsConfigured) {
  struct Case {
    int rows, cols;
    bool set;
    const char* want;
  };
  for (const Case& c :
       {Case{25, 80, true, "25 80"}, Case{30, 100, true, "30 100"}, Case{25, 80, false, "0 0"}}) {
    SCOPED_TRACE(c.want);
    TermSession s(sh("stty size"), {.rows = c.rows, .cols = c.cols, .set_winsize = c.set});
    ASSERT_EQ(s.wait_exit(), Exited(0));
    EXPECT_EQ(s.row_text(1), c.want);
    EXPECT_EQ(s.rows(), c.rows);
  }
}

TEST(TermFixture, ProgramHasThePtyAsControllingTerminal) {
  TermSession s(sh("tty; (exec 3</dev/tty) && echo has-tty"));
  ASSERT_EQ(s.wait_exit(), Exited(0)) << s.screen_dump();
  EXPECT_EQ(s.row_text(1).rfind("/dev/pts/", 0), 0u) << s.screen_dump();
  EXPECT_TRUE(screen_contains(s, "has-tty")) << s.screen_dump();
}

TEST(TermFixture, EnvironmentIsSmallAndChangeable) {
  TermSession s(sh("env | sort"),
                {.cols = 200, .env = {{"RBEAR_E2E_X", "1"}, {"LANG", std::nullopt}}});
  ASSERT_EQ(s.wait_exit(), Exited(0));
  EXPECT_TRUE(screen_contains(s, "|TERM=xterm\n")) << s.screen_dump();
  EXPECT_TRUE(screen_contains(s, "|RBEAR_E2E_X=1\n")) << s.screen_dump();
  EXPECT_FALSE(screen_contains(s, "LANG=")) << s.screen_dump();
  EXPECT_FALSE(s.utf8());
}

TEST(TermFixture, TimeoutsReturnAndTheChildIsKilled) {
  pid_t pid;
  {
    TermSession s(sh("exec sleep 30"));
    pid = s.pid();
    EXPECT_FALSE(s.wait_for_text(1, 1, "never", 200ms));
    EXPECT_FALSE(s.wait_exit(200ms).finished());
    EXPECT_TRUE(s.running());
  }
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(TermFixture, UnreadInputIsWhatTheProgramLeft) {
  TermSession s(sh("stty -icanon -echo; printf 'ready'; head -c 1 >/dev/null"));
  ASSERT_TRUE(s.wait_for_text(1, 1, "ready"));
  s.send("abc");
  ASSERT_EQ(s.wait_exit(), Exited(0));
  termios after = s.termios_now();
  EXPECT_EQ(s.unread_input(), "bc");
  EXPECT_TRUE(SameTermios(after, s.termios_now())) << "unread_input leaves the settings";
}

TEST(TermFixture, ProgramThatCannotStartThrows) {
  EXPECT_THROW(TermSession({"/nonexistent/program"}), std::system_error);
  EXPECT_THROW(run_without_terminal({"/nonexistent/program"}), std::system_error);
  TempDir dir;
  EXPECT_THROW(TermSession(sh("true"), {.cwd = dir.path("missing")}), std::system_error);
}

TEST(TermFixture, TempDirFiles) {
  std::string where;
  {
    TempDir dir;
    where = dir.path();
    dir.write_file("b.txt", std::string("x\0y\r\n", 5), 0600);
    dir.write_file("a.txt", "");
    ASSERT_EQ(symlink("/nonexistent", dir.path("link").c_str()), 0);
    EXPECT_EQ(dir.read_file("b.txt"), std::string("x\0y\r\n", 5));
    EXPECT_EQ(dir.read_file("a.txt"), "");
    EXPECT_EQ(dir.read_file("none"), std::nullopt);
    EXPECT_TRUE(dir.exists("link")) << "a dangling link is an entry";
    EXPECT_FALSE(dir.exists("none"));
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"a.txt", "b.txt", "link"}));
    struct stat st;
    ASSERT_EQ(stat(dir.path("b.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(mkdir(dir.path("sub").c_str(), 0700), 0);
    TempDir other;
    EXPECT_NE(other.path(), dir.path());
  }
  EXPECT_NE(access(where.c_str(), F_OK), 0) << "removed with its contents";
}

TEST(TermFixture, RunsInTheGivenDirectory) {
  TempDir dir;
  TermSession s(sh("printf x > made.txt"), {.cwd = dir.path()});
  ASSERT_EQ(s.wait_exit(), Exited(0));
  EXPECT_EQ(dir.read_file("made.txt"), "x");
  RunResult r = run_without_terminal(sh("pwd"), {.cwd = dir.path()});
  EXPECT_EQ(r.out, dir.path() + "\n");
}

// A file size limit makes a writer see a full disk (here head, which does
// not ignore SIGXFSZ, is killed by it after the part that fits).
TEST(TermFixture, FileSizeLimit) {
  TempDir dir;
  const auto script = sh("exec head -c 5000 /dev/zero > big");
  {
    TermSession s(script, {.cwd = dir.path(), .fsize_limit = 1000});
    EXPECT_EQ(s.wait_exit(), KilledBy(SIGXFSZ));
    EXPECT_EQ(dir.read_file("big").value_or("").size(), 1000u);
  }
  ASSERT_EQ(unlink(dir.path("big").c_str()), 0);
  RunResult r = run_without_terminal(script, {.cwd = dir.path(), .fsize_limit = 1000});
  EXPECT_EQ(r.status, KilledBy(SIGXFSZ));
  EXPECT_EQ(dir.read_file("big").value_or("").size(), 1000u);
}

TEST(TermFixture, WithoutTerminal) {
  RunResult r = run_without_terminal(
      sh("if (exec 3</dev/tty) 2>/dev/null; then echo tty; else echo none; fi; echo err >&2; "
         "exit 3"));
  EXPECT_EQ(r.status, Exited(3));
  EXPECT_EQ(r.out, "none\n");
  EXPECT_EQ(r.err, "err\n");
}

TEST(TermFixture, WithoutTerminalStandardInput) {
  const std::string what_is_stdin =
      "if [ -e /proc/self/fd/0 ]; then readlink /proc/self/fd/0; else echo closed; fi";
  EXPECT_EQ(run_without_terminal(sh(what_is_stdin), {.input = Stdin::Closed}).out, "closed\n");
  EXPECT_EQ(run_without_terminal(sh(what_is_stdin), {.input = Stdin::DevNull}).out, "/dev/null\n");
  EXPECT_EQ(run_without_terminal({"/bin/cat"}, {.input = Stdin::Bytes, .input_bytes = ""}).out, "");
  // More than any pipe holds, in and out at once: no deadlock.
  std::string big(1 << 20, 'q');
  big[12345] = '\n';
  RunResult r = run_without_terminal({"/bin/cat"}, {.input = Stdin::Bytes, .input_bytes = big});
  EXPECT_EQ(r.status, Exited(0));
  EXPECT_TRUE(r.out == big) << "cat gave back " << r.out.size() << " bytes";
  // A program that never reads its input neither blocks nor kills the test.
  r = run_without_terminal(sh("exit 4"), {.input = Stdin::Bytes, .input_bytes = big});
  EXPECT_EQ(r.status, Exited(4));
}

TEST(TermFixture, WithoutTerminalTimeoutKills) {
  RunResult r = run_without_terminal(sh("exec sleep 30"), {.timeout = 200ms});
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.status, KilledBy(SIGKILL));
}

// The CPU reading tells a spinning process from a sleeping one.
TEST(TermFixture, CpuTimeSeesSpinning) {
  TermSession spin(sh("while :; do :; done"));
  EXPECT_TRUE(spin.wait_until([&] { return cpu_seconds(spin.pid()).value_or(0) >= 0.2; }));
  TermSession idle(sh("printf 'ready'; exec sleep 30"));
  ASSERT_TRUE(idle.wait_for_text(1, 1, "ready"));
  auto t0 = cpu_seconds(idle.pid());
  idle.pump_for(500ms);
  auto t1 = cpu_seconds(idle.pid());
  ASSERT_TRUE(t0 && t1);
  EXPECT_LT(*t1 - *t0, 0.05);
  EXPECT_EQ(cpu_seconds(-1), std::nullopt);
}

// ============================ rbear on a terminal ============================

constexpr const char* kTitle = "Range and Bearing Calculator.";
constexpr const char* kMissingHome = "DOS error 2 while opening kpl1.txt.";
constexpr const char* kNotFound = "Error description: File not found";
constexpr const char* kPrompt = "Press any key to continue...";

class Rbear : public ::testing::Test {
 protected:
  std::unique_ptr<TermSession> start(TermOptions opts = {}) {
    opts.cwd = dir.path();
    return std::make_unique<TermSession>(std::vector<std::string>{RBEAR_BINARY}, opts);
  }
  // Waits for the error stop's prompt; the program must then be waiting.
  static void await_prompt(TermSession& s) {
    ASSERT_TRUE(s.wait_for_text(20, 1, kPrompt)) << s.screen_dump();
    ASSERT_TRUE(s.running()) << "ended without waiting for a key: " << s.wait_exit();
  }

  TempDir dir;
};

// The screen is cleared at start: what was on the terminal before is gone,
// and the title is the only text above the message.
TEST_F(Rbear, ClearsTheScreenAndShowsTheTitleOnRow2) {
  TermSession s({"/bin/sh", "-c",
                 "i=0; while [ $i -lt 30 ]; do printf 'left over from before\\r\\n'; "
                 "i=$((i+1)); done; exec \"$0\"",
                 RBEAR_BINARY},
                {.cwd = dir.path()});
  await_prompt(s);
  EXPECT_EQ(s.row_text(2), kTitle) << s.screen_dump();
  for (int row : {1, 3, 5, 6, 7, 17, 19, 21, 22, 23, 24, 25})
    EXPECT_EQ(s.row_text(row), "") << "row " << row << "\n" << s.screen_dump();
  s.send("x");
  EXPECT_EQ(s.wait_exit(), Exited(1));
}

struct MissingHomeCase {
  const char* name;
  const char* lang;
  bool odd_settings;  // start from settings no "sane" default would give back
};
void PrintTo(const MissingHomeCase& c, std::ostream* os) {
  *os << c.name;
}

class RbearMissingHome : public Rbear, public ::testing::WithParamInterface<MissingHomeCase> {};

TEST_P(RbearMissingHome, MessagesThenOneKeyEndsWithStatus1) {
  TermOptions opts{.env = {{"LANG", GetParam().lang}}};
  if (GetParam().odd_settings) {
    termios t = fresh_pty_termios();
    t.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL | ECHOKE);
    t.c_iflag |= IXOFF;
    t.c_iflag &= ~static_cast<tcflag_t>(IMAXBEL);
    t.c_cc[VERASE] = 8;
    t.c_cc[VKILL] = 25;
    t.c_cc[VMIN] = 4;
    t.c_cc[VTIME] = 2;
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    opts.initial_termios = t;
  }
  auto s = start(opts);
  await_prompt(*s);
  EXPECT_EQ(s->row_text(2), kTitle) << s->screen_dump();
  EXPECT_EQ(s->row_text(4), kMissingHome) << s->screen_dump();
  EXPECT_EQ(s->row_text(18), kNotFound) << s->screen_dump();
  EXPECT_EQ(s->row_text(20), kPrompt) << s->screen_dump();

  s->pump_for(300ms);
  ASSERT_TRUE(s->running()) << "must wait for a key";
  s->send("x");
  EXPECT_EQ(s->wait_exit(), Exited(1)) << s->screen_dump();
  EXPECT_TRUE(SameTermios(s->termios_before(), s->termios_now()));
  EXPECT_EQ(s->row_text(4), kMissingHome) << "the text stays after the run";
  EXPECT_EQ(s->unread_input(), "");
  EXPECT_EQ(dir.list(), std::vector<std::string>{}) << "nothing created";
}

INSTANTIATE_TEST_SUITE_P(Locales, RbearMissingHome,
                         ::testing::Values(MissingHomeCase{"utf8", "C.UTF-8", false},
                                           MissingHomeCase{"c_locale", "C", false},
                                           MissingHomeCase{"odd_settings", "C.UTF-8", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Any key ends the wait at once, a key of several bytes as one key: nothing
// of it is left behind in the terminal's input.
TEST_F(Rbear, AnyKeyEndsTheWaitWholly) {
  struct Case {
    const char* name;
    std::string_view key;
  };
  const Case cases[] = {{"letter", "x"},           {"Enter", keys::kEnter},
                        {"Escape", keys::kEscape}, {"F1", keys::kF1},
                        {"F10", keys::kF10},       {"Up", keys::kUp},
                        {"Delete", keys::kDelete}, {"PageDown", keys::kPageDown}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = start();
    await_prompt(*s);
    s->send(c.key);
    EXPECT_EQ(s->wait_exit(), Exited(1)) << s->screen_dump();
    EXPECT_EQ(s->unread_input(), "");
    EXPECT_TRUE(SameTermios(s->termios_before(), s->termios_now()));
  }
}

// Keys typed before the prompt appears end the wait at once, and every one
// of them is consumed.
TEST_F(Rbear, TypeaheadEndsTheWaitAndIsDiscarded) {
  auto s = start();
  s->send("ab");
  s->send(keys::kF1);
  s->send("c");
  EXPECT_EQ(s->wait_exit(), Exited(1)) << s->screen_dump();
  EXPECT_EQ(s->row_text(20), kPrompt) << s->screen_dump();
  EXPECT_EQ(s->unread_input(), "");
  EXPECT_TRUE(SameTermios(s->termios_before(), s->termios_now()));
}

TEST_F(Rbear, CtrlCAtThePromptEndsWith255) {
  auto s = start();
  await_prompt(*s);
  s->send(keys::kCtrlC);
  EXPECT_EQ(s->wait_exit(), Exited(255)) << s->screen_dump();
  EXPECT_EQ(s->row_text(20), std::string(kPrompt) + "^C") << s->screen_dump();
  EXPECT_EQ(s->cursor(), (Pos{21, 1})) << "\"^C\" is followed by CR LF";
  EXPECT_EQ(s->row_text(4), kMissingHome);
  EXPECT_TRUE(SameTermios(s->termios_before(), s->termios_now()));
}

TEST_F(Rbear, PromptWaitsWithoutSpinning) {
  auto s = start();
  await_prompt(*s);
  auto t0 = cpu_seconds(s->pid());
  s->pump_for(1000ms);
  auto t1 = cpu_seconds(s->pid());
  ASSERT_TRUE(t0 && t1);
  ASSERT_TRUE(s->running());
  EXPECT_LT(*t1 - *t0, 0.05) << "CPU seconds used during one second at the prompt";
  s->send("x");
  EXPECT_EQ(s->wait_exit(), Exited(1));
}

// Screen text and keys go through the terminal even when standard input and
// output are redirected.
TEST_F(Rbear, UsesTheTerminalWhenStandardStreamsAreRedirected) {
  TermSession s({"/bin/sh", "-c", "exec \"$0\" </dev/null >out.txt", RBEAR_BINARY},
                {.cwd = dir.path()});
  await_prompt(s);
  EXPECT_EQ(s.row_text(2), kTitle) << s.screen_dump();
  EXPECT_EQ(s.row_text(4), kMissingHome) << s.screen_dump();
  s.send("x");
  EXPECT_EQ(s.wait_exit(), Exited(1)) << s.screen_dump();
  EXPECT_TRUE(SameTermios(s.termios_before(), s.termios_now()));
}

// ============================ rbear without a terminal =======================

struct NoTerminalCase {
  const char* name;
  Stdin input;
  const char* bytes;
};
void PrintTo(const NoTerminalCase& c, std::ostream* os) {
  *os << c.name;
}

class RbearNoTerminal : public Rbear, public ::testing::WithParamInterface<NoTerminalCase> {};

// No controlling terminal: the error stop does not hang, and the screen's
// text comes out on standard output as plain lines, one per row.
TEST_P(RbearNoTerminal, MissingHomeFileEndsAtOnceWithTheScreenOnStdout) {
  RunResult r = run_without_terminal(
      {RBEAR_BINARY},
      {.cwd = dir.path(), .input = GetParam().input, .input_bytes = GetParam().bytes});
  EXPECT_FALSE(r.timed_out) << "waited for a key that cannot come";
  EXPECT_EQ(r.status, Exited(1)) << r.out << r.err;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "no escape sequences:\n" << r.out;
  std::vector<std::string> lines = lines_of(r.out);
  ASSERT_GE(lines.size(), 20u) << r.out;
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], kTitle);
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], kMissingHome);
  EXPECT_EQ(lines[17], kNotFound);
  EXPECT_EQ(lines[19], kPrompt);
  for (const auto& line : lines)
    EXPECT_TRUE(line.empty() || line.back() != ' ') << "trailing blanks in \"" << line << "\"";
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.list(), std::vector<std::string>{}) << "nothing created";
}

INSTANTIATE_TEST_SUITE_P(StandardInput, RbearNoTerminal,
                         ::testing::Values(NoTerminalCase{"closed", Stdin::Closed, ""},
                                           NoTerminalCase{"dev_null", Stdin::DevNull, ""},
                                           NoTerminalCase{"empty_pipe", Stdin::Bytes, ""},
                                           NoTerminalCase{"one_key", Stdin::Bytes, "x\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rbear::e2e
