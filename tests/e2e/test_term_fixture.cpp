// Tests of the end-to-end fixture itself, with small shell programs instead
// of rbear: the pty and the terminal emulator, keys, exit status, terminal
// settings, job control, the environment, timeouts, scratch directories and
// runs without a terminal. A failure in the end-to-end tests of rbear is
// then the program's and not the harness's.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/term_fixture.h"

namespace rbear::e2e {
namespace {

using namespace std::chrono_literals;

// The script is one argument, so its quoting and expansions are left to the shell. The started
// process is that shell itself, so scripts whose pid or signal status matters replace it with
// `exec`.
std::vector<std::string> sh(const std::string& script) {
  return {"/bin/sh", "-c", script};
}

// Searches the whole dump, so a caller need not know the row. Tests below also rely on the dump's
// framing, a `|` before a row's text and a newline after it, to match a full row.
bool screen_contains(const TermSession& s, std::string_view text) {
  return s.screen_dump().find(text) != std::string::npos;
}

TEST(TermFixture, PositionedTextLandsInItsCell) {
  // The raw string leaves the backslashes for the shell's printf, which turns \033 into ESC.
  // Positions are row;column counted from 1, so "end" from column 78 fills 78 to 80, the last
  // three cells of the last row.
  TermSession s(sh(R"(printf '\033[2J\033[3;5Hhello\033[10;1Hrow ten\033[25;78Hend')"));
  ASSERT_EQ(s.wait_exit(), exited(0));
  EXPECT_EQ(s.text_at(3, 5, 5), "hello") << s.screen_dump();
  // Starts one cell early: column 4 was never written and must read as a blank, not be skipped.
  EXPECT_EQ(s.text_at(3, 4, 3), " he");
  // Leading blanks are kept, four before column 5, while the unwritten cells after the text are
  // dropped.
  EXPECT_EQ(s.row_text(3), "    hello");
  EXPECT_EQ(s.row_text(10), "row ten");
  EXPECT_EQ(s.row_text(25), std::string(77, ' ') + "end");
  EXPECT_EQ(s.row_text(1), "");
  EXPECT_EQ(s.text_at(25, 78, 10), "end") << "clipped at the right edge";
  // Writing the last column leaves the cursor there, since a wrap waits for the next character.
  // Wrapping at once would scroll the screen and shift each row checked above.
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
    // The bytes \303\251 are C3 A9. The bar after them shows how many cells they took: it lands in
    // column 2 under UTF-8 and in column 3 under C.
    TermSession s(sh(R"(printf '\303\251|')"), {.env = {{"LANG", c.lang}}});
    ASSERT_EQ(s.wait_exit(), exited(0));
    EXPECT_EQ(s.utf8(), c.utf8);
    EXPECT_EQ(s.text_at(1, c.cells + 1, 1), "|") << s.screen_dump();
    if (c.utf8) {
      // Two cells but three bytes, so the width given to text_at counts cells.
      EXPECT_EQ(s.text_at(1, 1, 2), "\u00e9|");
    }
  }
}

TEST(TermFixture, ExitStatusOnTerminalAndWithout) {
  struct Case {
    const char* script;
    ExitStatus want;
  };
  // `$$` is the shell's own pid, so the last two scripts die by the signal itself and must be told
  // apart from a plain exit. 255 is the largest code an exit status can carry.
  const Case cases[] = {{"exit 0", exited(0)},
                        {"exit 7", exited(7)},
                        {"exit 255", exited(255)},
                        {"kill -TERM $$", killed_by(SIGTERM)},
                        {"kill -QUIT $$", killed_by(SIGQUIT)}};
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
  // The second case changes a flag and puts it back, so the comparison must look at the final
  // settings and not at whether anything was touched. The others cover local, input and output
  // flags, a control character and the line speed.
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
    ASSERT_EQ(s.wait_exit(), exited(0)) << s.screen_dump();
    // The settings are read after the program has ended, so they must outlast it. The result is
    // kept because it serves both as a truth value and as the message searched below.
    auto same = same_termios(s.termios_before(), s.termios_now());
    EXPECT_EQ(static_cast<bool>(same), c.same) << same.message();
    if (!c.same) {
      EXPECT_NE(std::string(same.message()).find(c.named), std::string::npos) << same.message();
    }
  }
}

// The pty starts with the settings given, and "before" is what the program
// found.
TEST(TermFixture, StartsWithGivenTermios) {
  // Two changes from the defaults, one flag and one control character, show that both kinds reach
  // the program. Character 8 is Ctrl-H, which stty prints as ^H.
  termios odd = fresh_pty_termios();
  odd.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL);
  odd.c_cc[VERASE] = 8;
  TermSession s(sh("stty -a"), {.initial_termios = odd});
  ASSERT_EQ(s.wait_exit(), exited(0));
  EXPECT_TRUE(same_termios(odd, s.termios_before()));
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
    // Raw mode must be set before "ready" is printed, as the test sends the key on seeing that
    // text. Earlier, the terminal would hold the key back until a newline, turn Enter's 0d into 0a
    // and make Ctrl-C a signal. Raw mode also stops newline translation on output, hence the
    // explicit \r. head ends after exactly the key's length, such as 5 bytes for F10.
    TermSession s(sh("stty raw -echo; printf 'ready\\r\\n'; head -c " +
                     std::to_string(c.key.size()) + " | od -An -tx1"));
    ASSERT_TRUE(s.wait_for_text(1, 1, "ready")) << s.screen_dump();
    s.send(c.key);
    ASSERT_EQ(s.wait_exit(), exited(0)) << s.screen_dump();
    // od puts a space before each byte, hence the leading one.
    EXPECT_EQ(s.row_text(2), std::string(" ") + c.hex) << s.screen_dump();
  }
}

TEST(TermFixture, CtrlCRaisesSigintWhileIsigIsOn) {
  // With `exec`, sleep takes over the shell's pid, so the status seen is that of the process the
  // signal ends.
  TermSession s(sh("printf 'ready'; exec sleep 30"));
  ASSERT_TRUE(s.wait_for_text(1, 1, "ready"));
  s.send(keys::kCtrlC);
  EXPECT_EQ(s.wait_exit(), killed_by(SIGINT));
}

// pgrp, session and the terminal's foreground group of a process
// (fields 5, 6 and 8 of /proc/PID/stat).
struct Job {
  long pgrp, session, tpgid;
};
// The process must still have its entry in /proc when this is called.
Job job_of(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(f, line);
  // The second field is the command name in parentheses and may itself hold spaces or a `)`.
  // Reading therefore starts after the last `)` and the space behind it: "42 (a b) S 1 42 40"
  // leaves "S 1 42 40".
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string state;
  long ppid, tty;
  Job j{};
  // The state, ppid and tty are read just to step over them to the wanted fields.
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
    // The program leads its own process group in both modes. What differs is the session, which
    // bears its pid only when it is the session leader.
    EXPECT_EQ(j.session == s.pid(), leader);
    s.send(keys::kCtrlC);
    EXPECT_EQ(s.wait_exit(), killed_by(SIGINT)) << "the session ends as the program does";
  }
}

// Ctrl-Z stops a foreground job and SIGCONT resumes it; the kernel discards
// a terminal stop for a session leader's orphaned group.
TEST(TermFixture, CtrlZStopsAForegroundJob) {
  TermSession s(sh("printf 'ready'; exec sleep 30"));
  ASSERT_TRUE(s.wait_for_text(1, 1, "ready"));
  s.send(keys::kCtrlZ);
  // 'T' is the kernel's letter for a stopped process. The stop comes some time after the key is
  // sent, so it is waited for.
  EXPECT_TRUE(s.wait_until([&] { return process_state(s.pid()) == 'T'; }));
  s.kill(SIGCONT);
  EXPECT_TRUE(s.wait_until([&] { return process_state(s.pid()) != 'T'; }));
  // A process that had ended would also no longer be in state 'T', so this shows that it was
  // resumed.
  EXPECT_TRUE(s.running());

  TermSession lone(sh("printf 'ready'; exec sleep 30"), {.session_leader = true});
  ASSERT_TRUE(lone.wait_for_text(1, 1, "ready"));
  lone.send(keys::kCtrlZ);
  // A stop that must not happen cannot be waited for, so the key gets 200 ms to take effect before
  // the state is read once.
  lone.pump_for(200ms);
  EXPECT_NE(process_state(lone.pid()), 'T');
}

TEST(TermFixture, RawLogAndBells) {
  TermSession s(sh(R"(printf '\033[31mred\007\033[0m')"));
  ASSERT_EQ(s.wait_exit(), exited(0));
  // The log keeps escape sequences and the bell byte as written, while the row below holds just
  // the printed text.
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
    // `stty size` prints what the kernel holds for the pty. With set_winsize off that stays "0 0",
    // yet the emulator still has its 25 rows, as the last check shows.
    TermSession s(sh("stty size"), {.rows = c.rows, .cols = c.cols, .set_winsize = c.set});
    ASSERT_EQ(s.wait_exit(), exited(0));
    EXPECT_EQ(s.row_text(1), c.want);
    EXPECT_EQ(s.rows(), c.rows);
  }
}

TEST(TermFixture, ProgramHasThePtyAsControllingTerminal) {
  // /dev/tty can be opened only by a process with a controlling terminal. The subshell is needed
  // because a failed redirection on `exec` would end the shell running it.
  TermSession s(sh("tty; (exec 3</dev/tty) && echo has-tty"));
  ASSERT_EQ(s.wait_exit(), exited(0)) << s.screen_dump();
  // rfind from position 0 is a prefix test, as the pty's number varies.
  EXPECT_EQ(s.row_text(1).rfind("/dev/pts/", 0), 0u) << s.screen_dump();
  EXPECT_TRUE(screen_contains(s, "has-tty")) << s.screen_dump();
}

TEST(TermFixture, EnvironmentIsSmallAndChangeable) {
  // The wide screen keeps long variables on one row. A nullopt value removes LANG, which differs
  // from setting it to an empty string.
  TermSession s(sh("env | sort"),
                {.cols = 200, .env = {{"RBEAR_E2E_X", "1"}, {"LANG", std::nullopt}}});
  ASSERT_EQ(s.wait_exit(), exited(0));
  // The bar and the newline pin the whole row, so a longer name ending in TERM cannot match.
  EXPECT_TRUE(screen_contains(s, "|TERM=xterm\n")) << s.screen_dump();
  EXPECT_TRUE(screen_contains(s, "|RBEAR_E2E_X=1\n")) << s.screen_dump();
  EXPECT_FALSE(screen_contains(s, "LANG=")) << s.screen_dump();
  EXPECT_FALSE(s.utf8());
}

TEST(TermFixture, TimeoutsReturnAndTheChildIsKilled) {
  // Declared outside the block because it is needed after the session's destructor has run.
  pid_t pid;
  {
    TermSession s(sh("exec sleep 30"));
    pid = s.pid();
    EXPECT_FALSE(s.wait_for_text(1, 1, "never", 200ms));
    EXPECT_FALSE(s.wait_exit(200ms).finished());
    EXPECT_TRUE(s.running());
  }
  // Signal 0 tests for existence without sending anything. A zombie would still be found, so ESRCH
  // shows that the child was reaped as well as killed.
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(TermFixture, UnreadInputIsWhatTheProgramLeft) {
  // Without -icanon the three keys, which have no newline, would never be handed to head. It takes
  // the "a" and leaves "bc" in the terminal's queue.
  TermSession s(sh("stty -icanon -echo; printf 'ready'; head -c 1 >/dev/null"));
  ASSERT_TRUE(s.wait_for_text(1, 1, "ready"));
  s.send("abc");
  ASSERT_EQ(s.wait_exit(), exited(0));
  // Taken before unread_input, so that a setting changed by that call would show in the
  // comparison.
  termios after = s.termios_now();
  EXPECT_EQ(s.unread_input(), "bc");
  EXPECT_TRUE(same_termios(after, s.termios_now())) << "unread_input leaves the settings";
}

TEST(TermFixture, ProgramThatCannotStartThrows) {
  // A failed start must surface as an exception, not as an exit status that a program could also
  // have returned. A missing working directory counts too, even though the shell exists.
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
    // The length is given because the text holds a NUL: x, NUL, y, CR and LF make 5 bytes, and
    // without it the string would end after the x.
    dir.write_file("b.txt", std::string("x\0y\r\n", 5), 0600);
    dir.write_file("a.txt", "");
    ASSERT_EQ(symlink("/nonexistent", dir.path("link").c_str()), 0);
    EXPECT_EQ(dir.read_file("b.txt"), std::string("x\0y\r\n", 5));
    EXPECT_EQ(dir.read_file("a.txt"), "");
    // A missing file gives nullopt, distinct from the empty string of the empty file above.
    EXPECT_EQ(dir.read_file("none"), std::nullopt);
    EXPECT_TRUE(dir.exists("link")) << "a dangling link is an entry";
    EXPECT_FALSE(dir.exists("none"));
    // Names come back sorted, not in order of creation: b.txt was written first.
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"a.txt", "b.txt", "link"}));
    struct stat st;
    ASSERT_EQ(stat(dir.path("b.txt").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Together with the dangling link, the subdirectory makes the final removal deal with more
    // than plain files.
    ASSERT_EQ(mkdir(dir.path("sub").c_str(), 0700), 0);
    TempDir other;
    EXPECT_NE(other.path(), dir.path());
  }
  EXPECT_NE(access(where.c_str(), F_OK), 0) << "removed with its contents";
}

TEST(TermFixture, RunsInTheGivenDirectory) {
  TempDir dir;
  TermSession s(sh("printf x > made.txt"), {.cwd = dir.path()});
  ASSERT_EQ(s.wait_exit(), exited(0));
  EXPECT_EQ(dir.read_file("made.txt"), "x");
  RunResult r = run_without_terminal(sh("pwd"), {.cwd = dir.path()});
  EXPECT_EQ(r.out, dir.path() + "\n");
}

// A file size limit makes a writer see a full disk (here head, which does
// not ignore SIGXFSZ, is killed by it after the part that fits).
TEST(TermFixture, FileSizeLimit) {
  TempDir dir;
  // `exec` makes head the process whose status is read. A shell waiting for it would instead exit
  // with 128 plus the signal number.
  const auto script = sh("exec head -c 5000 /dev/zero > big");
  {
    TermSession s(script, {.cwd = dir.path(), .fsize_limit = 1000});
    EXPECT_EQ(s.wait_exit(), killed_by(SIGXFSZ));
    EXPECT_EQ(dir.read_file("big").value_or("").size(), 1000u);
  }
  // Removed so that the size checked below can come only from the second run.
  ASSERT_EQ(unlink(dir.path("big").c_str()), 0);
  RunResult r = run_without_terminal(script, {.cwd = dir.path(), .fsize_limit = 1000});
  EXPECT_EQ(r.status, killed_by(SIGXFSZ));
  EXPECT_EQ(dir.read_file("big").value_or("").size(), 1000u);
}

TEST(TermFixture, WithoutTerminal) {
  // The subshell's error output is discarded, so a failed open of /dev/tty adds nothing to the
  // text expected on standard error.
  RunResult r = run_without_terminal(
      sh("if (exec 3</dev/tty) 2>/dev/null; then echo tty; else echo none; fi; echo err >&2; "
         "exit 3"));
  EXPECT_EQ(r.status, exited(3));
  EXPECT_EQ(r.out, "none\n");
  EXPECT_EQ(r.err, "err\n");
}

TEST(TermFixture, WithoutTerminalStandardInput) {
  // Existence is tested first because a closed descriptor has no entry to read. Descriptor 0 is
  // inherited, so readlink sees the same one as the shell.
  const std::string what_is_stdin =
      "if [ -e /proc/self/fd/0 ]; then readlink /proc/self/fd/0; else echo closed; fi";
  EXPECT_EQ(run_without_terminal(sh(what_is_stdin), {.input = Stdin::Closed}).out, "closed\n");
  EXPECT_EQ(run_without_terminal(sh(what_is_stdin), {.input = Stdin::DevNull}).out, "/dev/null\n");
  // Empty input must still reach its end, or cat would wait for more.
  EXPECT_EQ(run_without_terminal({"/bin/cat"}, {.input = Stdin::Bytes, .input_bytes = ""}).out, "");
  // More than any pipe holds, in and out at once: no deadlock.
  std::string big(1 << 20, 'q');
  big[12345] = '\n';
  RunResult r = run_without_terminal({"/bin/cat"}, {.input = Stdin::Bytes, .input_bytes = big});
  EXPECT_EQ(r.status, exited(0));
  // Compared inside EXPECT_TRUE so that a failure reports the size and not two strings of a
  // megabyte each.
  EXPECT_TRUE(r.out == big) << "cat gave back " << r.out.size() << " bytes";
  // A program that never reads its input neither blocks nor kills the test.
  r = run_without_terminal(sh("exit 4"), {.input = Stdin::Bytes, .input_bytes = big});
  EXPECT_EQ(r.status, exited(4));
}

TEST(TermFixture, WithoutTerminalTimeoutKills) {
  // `exec` leaves one process to kill. A sleep running as the shell's child could outlive it and
  // hold the output open.
  RunResult r = run_without_terminal(sh("exec sleep 30"), {.timeout = 200ms});
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.status, killed_by(SIGKILL));
}

// The CPU reading tells a spinning process from a sleeping one.
TEST(TermFixture, CpuTimeSeesSpinning) {
  TermSession spin(sh("while :; do :; done"));
  // The loop uses shell builtins, so the time is charged to the shell's own pid. A failed reading
  // counts as 0 and the wait goes on.
  EXPECT_TRUE(spin.wait_until([&] { return cpu_seconds(spin.pid()).value_or(0) >= 0.2; }));
  TermSession idle(sh("printf 'ready'; exec sleep 30"));
  ASSERT_TRUE(idle.wait_for_text(1, 1, "ready"));
  // The first reading comes after "ready", and the difference leaves out the time spent on
  // starting. The bound of 0.05 s is a tenth of the 500 ms waited.
  auto t0 = cpu_seconds(idle.pid());
  idle.pump_for(500ms);
  auto t1 = cpu_seconds(idle.pid());
  ASSERT_TRUE(t0 && t1);
  EXPECT_LT(*t1 - *t0, 0.05);
  EXPECT_EQ(cpu_seconds(-1), std::nullopt);
}

}  // namespace
}  // namespace rbear::e2e
