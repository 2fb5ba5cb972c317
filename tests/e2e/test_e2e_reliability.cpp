// End-to-end reliability: the built rbear stopped by signals at chosen
// points of the run, suspended and resumed, and given hostile or odd files.
// Whatever happens, kpl2.txt is the old list or the complete new one, the
// terminal is given back as it was found, and the user is told what
// happened.
//
// "A long pass" comes in two kinds: a busy one (a list of a million lines,
// the signal sent while the count is moving) and a blocked one (the list is
// a FIFO fed by the test, so the program waits in a read with an exactly
// known count on the screen: the signal then interrupts that read).
//
// The expected updated lines are the worked examples of the data format
// (home 40.70 N 74.00 W), written out by hand in support/fixture_data.h.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files/block_io.h"
#include "support/fixture_data.h"
#include "support/text_lines.h"

#include "e2e/fifo_list.h"
#include "e2e/rbear_fixture.h"
#include "e2e/term_fixture.h"

namespace rbear::e2e {
namespace {

using rbear::testing::count_row;
using rbear::testing::kCalculating;
using rbear::testing::kCalculatingRow;
using rbear::testing::kEast;
using rbear::testing::kTitleRow;
using rbear::testing::kUpdatedLineBytes;
using rbear::testing::kWork;
using rbear::testing::line_at;
using rbear::testing::lines_of;
using rbear::testing::unconverted_line;

using namespace std::chrono_literals;

// The worked examples, taken in turn for a list of any length.
constexpr auto& kStations = rbear::testing::kStationExamples;
constexpr std::size_t kStationCount = std::size(kStations);

// `n` station lines, the examples in turn, CR LF after each.
std::string station_lines(std::size_t n, std::size_t first = 0) {
  std::string s;
  s.reserve(n * 33);  // 31 characters and CR LF a line
  for (std::size_t i = first; i < first + n; ++i) {
    s.append(kStations[i % kStationCount].station).append("\r\n");
  }
  return s;
}

// What those lines become.
std::string updated_lines(std::size_t n, std::size_t first = 0) {
  std::string s;
  s.reserve(n * kUpdatedLineBytes);
  for (std::size_t i = first; i < first + n; ++i) {
    s.append(kStations[i % kStationCount].updated).append("\r\n");
  }
  return s;
}

struct stat lstat_of(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) ADD_FAILURE() << "lstat " << path << ": " << errno;
  return st;
}

// Three million lines keep the normal build busy for about 80 ms on 15
// CPUs, some five screen updates: long enough for a signal sent once the
// count shows to land in the pass as a rule. The tests tell the other
// outcomes apart all the same.
constexpr std::size_t kLongListLines = 3000000;

// The work file's bytes when a pass of `lines` lines has written its last
// count: its whole 128-byte hand-overs (the rest goes out as it is closed).
// A work file shorter than that is still in the pass, before that count.
constexpr std::size_t work_bytes_at_last_count(std::size_t lines) {
  return lines * kUpdatedLineBytes / rbear::kTextBufferSize * rbear::kTextBufferSize;
}

// A long pass: a busy one through a big list, or one blocked in a read of
// a slow list (a FIFO the test feeds).
enum class Pass { kBusy, kBlocked };

class Reliability : public Rbear {
 protected:
  static void SetUpTestSuite() {
    // Writing to a FIFO whose reader was killed must fail, not end the test.
    signal(SIGPIPE, SIG_IGN);
  }

  // A busy pass: waits until the count shows.
  static void await_moving_count(TermSession& s) {
    ASSERT_TRUE(s.wait_until([&] {
      return s.text_at(kCountRow, kCountColumn, kCountWidth) != "     ";
    })) << s.screen_dump();
  }

  // Whether a busy run was over before the test could act on it: it has
  // ended, or it has given the terminal back, as it does only at its end
  // (a run that never set its own mode is taken so too, every time). Such
  // a run is checked as a complete one: status 0, every line updated.
  bool over_before_the_act(Pass pass, TermSession& s) {
    if (pass != Pass::kBusy) return false;
    if (s.running() && !same_termios(s.termios_before(), s.termios_now())) return false;
    EXPECT_EQ(s.wait_exit(), exited(0)) << s.screen_dump();
    EXPECT_TRUE(dir.read_file(kList) == updated_lines(kLongListLines)) << "a complete run";
    return true;
  }

  // A blocked pass: connects to the FIFO, feeds `lines` lines and waits
  // until the program has read them all and sleeps, waiting for more.
  static void feed_and_await(TermSession& s, FifoList& list, std::size_t lines) {
    ASSERT_TRUE(list.connect(s)) << "the program did not open the list\n" << s.screen_dump();
    list.write(s, station_lines(lines));
    ASSERT_TRUE(list.await_drained(s)) << s.screen_dump();
    ASSERT_TRUE(s.running());
  }

  struct LongPass {
    std::string list;                // the busy list as written (empty when blocked)
    std::unique_ptr<FifoList> slow;  // the slow list (when blocked)
    std::unique_ptr<TermSession> s;
  };

  // Starts the program on a long pass and waits until it is under way: the
  // count moving through the busy list, or `fed` lines of the slow list
  // read and the program waiting for more. The caller checks
  // HasFatalFailure() after.
  LongPass start_long_pass(Pass pass, std::size_t fed) {
    LongPass p;
    dir.write_file(kHome, kHomeLine);
    if (pass == Pass::kBusy) {
      p.list = station_lines(kLongListLines);
      dir.write_file(kList, p.list);
    } else {
      p.slow = std::make_unique<FifoList>(dir);
    }
    p.s = start();
    if (pass == Pass::kBusy) {
      await_moving_count(*p.s);
    } else {
      feed_and_await(*p.s, *p.slow, fed);
    }
    return p;
  }
};

// ================================ signals ====================================

struct SignalCase {
  const char* name;
  int sig;
  Pass pass;
};
void PrintTo(const SignalCase& c, std::ostream* os) {
  *os << c.name;
}

class TerminatingSignal : public Reliability, public ::testing::WithParamInterface<SignalCase> {};

// SIGTERM, SIGHUP and SIGQUIT during a long pass end the run by that
// signal, with the terminal given back and the list as it was. A busy pass
// may be at its end by the time the signal is sent: a work file short of
// what the last count leaves, just after the signal was sent, means the
// pass still had lines to go, and the signal must end the run in it; a run that got past
// its last count ends by the signal with the list new (or has ended), and
// is made again.
TEST_P(TerminatingSignal, DuringALongPassEndsTheRunAndKeepsTheList) {
  const SignalCase& c = GetParam();
  for (int run = 1;; ++run) {
    ASSERT_LE(run, kRunsToActDuringAPass)
        << "every pass was over before the signal (or the program never set its mode)";
    LongPass pass = start_long_pass(c.pass, 7);
    if (HasFatalFailure()) return;
    const std::string& list = pass.list;
    TermSession* const s = pass.s.get();
    if (over_before_the_act(c.pass, *s)) continue;
    EXPECT_FALSE(same_termios(s->termios_before(), s->termios_now()))
        << "the program set its own terminal mode";
    s->kill(c.sig);
    struct stat work_at_signal {};
    const bool in_pass =
        stat(dir.path(kWork).c_str(), &work_at_signal) == 0 &&
        static_cast<std::size_t>(work_at_signal.st_size) < work_bytes_at_last_count(kLongListLines);
    const ExitStatus status = s->wait_exit();
    EXPECT_TRUE(same_termios(s->termios_before(), s->termios_now()));
    if (c.pass == Pass::kBusy && !in_pass && dir.read_file(kList) != list) {
      // Past the last count: the list replaced first.
      EXPECT_TRUE(status == killed_by(c.sig) || status == exited(0)) << status;
      EXPECT_TRUE(dir.read_file(kList) == updated_lines(kLongListLines)) << "the list is new";
      EXPECT_EQ(s->row_text(kCountRow), count_row(kLongListLines % 65536)) << s->screen_dump();
      EXPECT_EQ(dir.list(), (std::vector<std::string>{kHome, kList}));
      continue;
    }
    ASSERT_EQ(status, killed_by(c.sig)) << s->screen_dump();
    if (c.pass == Pass::kBusy) {
      EXPECT_TRUE(dir.read_file(kList) == list) << "the list is unchanged";
    } else {
      EXPECT_TRUE(S_ISFIFO(lstat_of(dir.path(kList)).st_mode)) << "the list is unchanged";
      EXPECT_EQ(s->row_text(kCountRow), count_row(7)) << s->screen_dump();
    }
    const std::string work = dir.read_file(kWork).value_or("");
    EXPECT_TRUE(updated_lines(kLongListLines).compare(0, work.size(), work) == 0)
        << "the work file holds nothing but the first updated lines";
    break;
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminatingSignal,
                         ::testing::Values(SignalCase{"sigterm_busy", SIGTERM, Pass::kBusy},
                                           SignalCase{"sighup_busy", SIGHUP, Pass::kBusy},
                                           SignalCase{"sigquit_busy", SIGQUIT, Pass::kBusy},
                                           SignalCase{"sigterm_blocked", SIGTERM, Pass::kBlocked},
                                           SignalCase{"sighup_blocked", SIGHUP, Pass::kBlocked},
                                           SignalCase{"sigquit_blocked", SIGQUIT, Pass::kBlocked}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same signals at the error prompt (a home latitude that does not
// convert): the run ends by the signal, not with status 1; the terminal is
// given back, and nothing has been created or changed.
TEST_F(Reliability, TerminatingSignalsAtTheErrorPrompt) {
  const std::string list = station_lines(3);
  for (const int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(sig);
    dir.write_file(kHome, "40.7  74.00\r\n");
    dir.write_file(kList, list);
    auto s = start();
    await_prompt(*s);
    EXPECT_EQ(s->row_text(kMessageRow), "Invalid home latitude: 40.7");
    s->kill(sig);
    EXPECT_EQ(s->wait_exit(), killed_by(sig)) << s->screen_dump();
    EXPECT_TRUE(same_termios(s->termios_before(), s->termios_now()));
    EXPECT_EQ(dir.read_file(kList), list);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{kHome, kList}));
  }
}

struct SuspendCase {
  const char* name;
  bool key;  // Ctrl-Z typed, else SIGTSTP sent
  Pass pass;
};
void PrintTo(const SuspendCase& c, std::ostream* os) {
  *os << c.name;
}

class Suspend : public Reliability, public ::testing::WithParamInterface<SuspendCase> {};

// Suspended during a long pass, the program stops with the terminal given
// back as it was found (a shell can use it); continued, it sets its mode
// again and the run completes: status 0 and every line updated. A busy
// pass may be at its end by the time the stop arrives: SIGTSTP sent while
// the work file is short of what the last count leaves must stop the run
// in the pass;
// a run that stopped after its last count (the list new while it is
// stopped) is continued and checked as well, and made again.
TEST_P(Suspend, DuringALongPassGivesTheTerminalBackAndTheRunCompletes) {
  const SuspendCase& c = GetParam();
  const std::size_t lines = c.pass == Pass::kBusy ? kLongListLines : 12;
  for (int run = 1;; ++run) {
    ASSERT_LE(run, kRunsToActDuringAPass)
        << "every pass was over before the stop (or the program never set its mode)";
    LongPass pass = start_long_pass(c.pass, 5);
    if (HasFatalFailure()) return;
    const std::string& list = pass.list;
    TermSession* const s = pass.s.get();
    FifoList* const slow = pass.slow.get();
    if (over_before_the_act(c.pass, *s)) continue;
    ASSERT_FALSE(same_termios(s->termios_before(), s->termios_now()));

    if (c.key) {
      s->send(keys::kCtrlZ);
    } else {
      s->kill(SIGTSTP);
    }
    // The key's signal is raised by the terminal driver later on; the
    // signal sent is pending at once.
    struct stat work_at_stop {};
    const bool in_pass =
        !c.key && stat(dir.path(kWork).c_str(), &work_at_stop) == 0 &&
        static_cast<std::size_t>(work_at_stop.st_size) < work_bytes_at_last_count(lines);
    if (!s->wait_until([&] { return process_state(s->pid()) == 'T'; })) {
      ASSERT_TRUE(c.pass == Pass::kBusy && !s->running()) << "not stopped\n" << s->screen_dump();
      // Ended before the stop came.
      EXPECT_FALSE(in_pass) << "SIGTSTP sent during the pass did not stop the run";
      ASSERT_EQ(s->wait_exit(), exited(0)) << s->screen_dump();
      EXPECT_TRUE(dir.read_file(kList) == updated_lines(lines)) << "every line updated, in order";
      continue;
    }
    EXPECT_TRUE(same_termios(s->termios_before(), s->termios_now()))
        << "while stopped the terminal is as it was found";
    bool stopped_in_pass = true;
    if (c.pass == Pass::kBusy) {
      stopped_in_pass = dir.read_file(kList) == list;
      if (!stopped_in_pass) {
        EXPECT_FALSE(in_pass) << "SIGTSTP sent during the pass stopped the run after it";
        EXPECT_TRUE(dir.read_file(kList) == updated_lines(lines)) << "the list is new";
      }
    }

    s->kill(SIGCONT);
    ASSERT_TRUE(s->wait_until([&] { return process_state(s->pid()) != 'T'; }));
    if (c.pass == Pass::kBlocked) {
      EXPECT_TRUE(s->wait_until([&] {
        return !same_termios(s->termios_before(), s->termios_now());
      })) << "the program's mode is set again";
      slow->write(*s, station_lines(lines - 5, 5));
      slow->finish();
    }
    ASSERT_EQ(s->wait_exit(), exited(0)) << s->screen_dump();
    EXPECT_TRUE(same_termios(s->termios_before(), s->termios_now()));
    EXPECT_EQ(s->row_text(kCountRow), count_row(lines % 65536)) << s->screen_dump();
    EXPECT_TRUE(dir.read_file(kList) == updated_lines(lines)) << "every line updated, in order";
    EXPECT_TRUE(S_ISREG(lstat_of(dir.path(kList)).st_mode));
    EXPECT_EQ(dir.list(), (std::vector<std::string>{kHome, kList}));
    if (stopped_in_pass) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Stops, Suspend,
                         ::testing::Values(SuspendCase{"sigtstp_busy", false, Pass::kBusy},
                                           SuspendCase{"ctrl_z_busy", true, Pass::kBusy},
                                           SuspendCase{"sigtstp_blocked", false, Pass::kBlocked},
                                           SuspendCase{"ctrl_z_blocked", true, Pass::kBlocked}),
                         [](const auto& info) { return std::string(info.param.name); });

// Ctrl-C while the program waits for the next line of a slow list: the read
// is interrupted and the run ends at once with 255, "^C" right after the
// count, the list as it was.
// Regression guard: an interrupted read must act on the break key, not just
// be made again, or the user could not stop a run waiting for input.
TEST_F(Reliability, CtrlCWhileWaitingForTheNextLineEndsWith255) {
  dir.write_file(kHome, kHomeLine);
  FifoList slow(dir);
  auto s = start();
  feed_and_await(*s, slow, 9);
  if (HasFatalFailure()) return;
  s->send(keys::kCtrlC);
  ASSERT_EQ(s->wait_exit(), exited(255)) << s->screen_dump();
  EXPECT_EQ(s->row_text(kCountRow), count_row(9) + "^C") << s->screen_dump();
  EXPECT_EQ(s->cursor(), (Pos{7, 1}));
  EXPECT_TRUE(same_termios(s->termios_before(), s->termios_now()));
  EXPECT_TRUE(S_ISFIFO(lstat_of(dir.path(kList)).st_mode)) << "the list is unchanged";
}

// A run started with SIGINT ignored (a command started with "&" by a shell
// without job control, or under nohup) keeps it ignored: neither SIGINT
// sent to it nor the break key typed ends or disturbs the run, which
// completes with every line.
// Regression guard: installing the break key's handler over an ignored
// SIGINT would end such a background run with 255 at the first SIGINT
// meant for the foreground.
TEST_F(Reliability, ARunStartedWithSigintIgnoredKeepsItIgnored) {
  dir.write_file(kHome, kHomeLine);
  FifoList slow(dir);
  // The shell sets SIGINT to be ignored, and exec keeps it so.
  TermSession s({"/bin/sh", "-c", "trap '' INT && exec \"$0\"", RBEAR_BINARY}, {.cwd = dir.path()});
  feed_and_await(s, slow, 4);
  if (HasFatalFailure()) return;
  s.kill(SIGINT);
  s.send(keys::kCtrlC);
  slow.write(s, station_lines(3, 4));
  ASSERT_TRUE(slow.await_drained(s)) << s.screen_dump();
  ASSERT_TRUE(s.running()) << s.wait_exit() << "\n" << s.screen_dump();
  slow.finish();
  ASSERT_EQ(s.wait_exit(), exited(0)) << s.screen_dump();
  EXPECT_EQ(s.row_text(kCountRow), count_row(7)) << s.screen_dump();
  EXPECT_EQ(dir.read_file(kList), updated_lines(7));
  EXPECT_TRUE(same_termios(s.termios_before(), s.termios_now()));
}

// A list that is a FIFO nobody writes to: opening it waits for ever, and
// only the break key or a signal can end the run. Ctrl-C ends it with 255,
// "^C" after the title (no label is shown yet); SIGTERM ends it by that
// signal. Nothing has been written but the empty work file.
TEST_F(Reliability, StoppingARunThatWaitsToOpenTheList) {
  for (const bool ctrl_c : {true, false}) {
    SCOPED_TRACE(ctrl_c ? "Ctrl-C" : "SIGTERM");
    TempDir here;
    here.write_file(kHome, kHomeLine);
    ASSERT_EQ(mkfifo(here.path(kList).c_str(), 0644), 0);
    const auto session = start_in(here);
    TermSession& s = *session;
    ASSERT_TRUE(s.wait_until([&] { return here.exists(kWork); }));
    int asleep = 0;
    ASSERT_TRUE(s.wait_until([&] {
      asleep = process_state(s.pid()) == 'S' ? asleep + 1 : 0;
      if (asleep < 5) s.pump(10ms);
      return asleep >= 5;
    }));
    if (ctrl_c) {
      s.send(keys::kCtrlC);
      ASSERT_EQ(s.wait_exit(), exited(255)) << s.screen_dump();
      EXPECT_EQ(s.row_text(kTitleRow), std::string(kTitle) + "^C") << s.screen_dump();
    } else {
      s.kill(SIGTERM);
      ASSERT_EQ(s.wait_exit(), killed_by(SIGTERM)) << s.screen_dump();
    }
    EXPECT_EQ(s.row_text(kMessageRow), "");
    EXPECT_TRUE(same_termios(s.termios_before(), s.termios_now()));
    EXPECT_TRUE(S_ISFIFO(lstat_of(here.path(kList)).st_mode));
    EXPECT_EQ(here.read_file(kWork), "");
  }
}

// While the program waits for the next line of a slow list, the screen
// shows the lines handled so far, and the run completes when the list ends.
// Regression: screen changes held back (less than 1/60 s after the last
// update) waited for the next write statement, so while the program waited
// in a read the screen showed only the title, however many lines were
// handled.
TEST_F(Reliability, ScreenIsUpToDateWhileWaitingForAFifoList) {
  dir.write_file(kHome, kHomeLine);
  FifoList slow(dir);
  auto s = start();
  feed_and_await(*s, slow, 7);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(s->wait_for_text(kCountRow, 1, count_row(7), 2000ms)) << s->screen_dump();
  EXPECT_EQ(s->row_text(kCalculatingRow), kCalculating);
  slow.finish();
  ASSERT_EQ(s->wait_exit(), exited(0)) << s->screen_dump();
  EXPECT_EQ(dir.read_file(kList), updated_lines(7));
}

// ========================= hostile and odd entries ===========================

// What has the work file's name before the run. A link to the list itself
// or to the home file, or a FIFO, is removed without being followed or
// opened, and the run completes; a directory stops the run on row 4 with
// code 5, and stays as it was.
struct WorkNameCase {
  const char* name;
  void (*make)(const TempDir&);
  bool completes;
};
void PrintTo(const WorkNameCase& c, std::ostream* os) {
  *os << c.name;
}

class WorkName : public Reliability, public ::testing::WithParamInterface<WorkNameCase> {};

TEST_P(WorkName, NeverReachesAnotherFile) {
  const std::string list = station_lines(7);
  dir.write_file(kHome, kHomeLine);
  dir.write_file(kList, list);
  GetParam().make(dir);
  const RunResult r = run_plain();
  ASSERT_FALSE(r.timed_out) << "the run hung on the work file's name";
  const std::vector<std::string> lines = lines_of(r.out);
  EXPECT_EQ(dir.read_file(kHome), std::string(kHomeLine));
  if (GetParam().completes) {
    EXPECT_EQ(r.status, exited(0)) << r.out;
    EXPECT_EQ(line_at(lines, kMessageRow), "") << r.out;
    EXPECT_EQ(dir.read_file(kList), updated_lines(7));
    EXPECT_EQ(lstat_of(dir.path(kList)).st_nlink, 1u);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{kHome, kList}));
  } else {
    EXPECT_EQ(r.status, exited(1)) << r.out;
    EXPECT_EQ(line_at(lines, kMessageRow), "DOS error 5 while opening $rbear.tmp.") << r.out;
    EXPECT_EQ(line_at(lines, kDescriptionRow), "Error description: File access denied") << r.out;
    EXPECT_EQ(line_at(lines, kPromptRow), kPrompt) << r.out;
    EXPECT_EQ(dir.read_file(kList), list);
    EXPECT_TRUE(S_ISDIR(lstat_of(dir.path(kWork)).st_mode));
    EXPECT_EQ(dir.read_file(std::string(kWork) + "/inside.txt"), "kept");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Entries, WorkName,
    ::testing::Values(
        WorkNameCase{"hard_link_to_the_list",
                     [](const TempDir& d) {
                       ASSERT_EQ(link(d.path(kList).c_str(), d.path(kWork).c_str()), 0);
                     },
                     true},
        WorkNameCase{"hard_link_to_the_home_file",
                     [](const TempDir& d) {
                       ASSERT_EQ(link(d.path(kHome).c_str(), d.path(kWork).c_str()), 0);
                     },
                     true},
        WorkNameCase{"symlink_to_the_list",
                     [](const TempDir& d) { ASSERT_EQ(symlink(kList, d.path(kWork).c_str()), 0); },
                     true},
        WorkNameCase{"fifo",
                     [](const TempDir& d) { ASSERT_EQ(mkfifo(d.path(kWork).c_str(), 0644), 0); },
                     true},
        WorkNameCase{"directory",
                     [](const TempDir& d) {
                       ASSERT_EQ(mkdir(d.path(kWork).c_str(), 0755), 0);
                       d.write_file(std::string(kWork) + "/inside.txt", "kept");
                     },
                     false}),
    [](const auto& info) { return std::string(info.param.name); });

// A station list that is a directory cannot be opened: row 4 with code 5,
// the work file left behind empty, the directory untouched.
TEST_F(Reliability, StationListThatIsADirectory) {
  dir.write_file(kHome, kHomeLine);
  ASSERT_EQ(mkdir(dir.path(kList).c_str(), 0755), 0);
  dir.write_file(std::string(kList) + "/inside.txt", "kept");
  const RunResult r = run_plain();
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, exited(1)) << r.out;
  const std::vector<std::string> lines = lines_of(r.out);
  EXPECT_EQ(line_at(lines, kMessageRow), "DOS error 5 while opening kpl2.txt.") << r.out;
  EXPECT_EQ(line_at(lines, kCalculatingRow), "") << r.out;
  EXPECT_EQ(line_at(lines, kDescriptionRow), "Error description: File access denied") << r.out;
  EXPECT_EQ(line_at(lines, kPromptRow), kPrompt) << r.out;
  EXPECT_TRUE(S_ISDIR(lstat_of(dir.path(kList)).st_mode));
  EXPECT_EQ(dir.read_file(std::string(kList) + "/inside.txt"), "kept");
  EXPECT_EQ(dir.read_file(kWork), "");
}

// The replaced list keeps the permission bits, owner and group of the old
// one, whoever owns it: special bits included (a set-group-ID bit that a
// change of owner made after the mode would clear).
TEST_F(Reliability, ReplacedListKeepsModeOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give the list another owner";
  struct Case {
    mode_t mode;
    uid_t uid;
    gid_t gid;
  };
  const Case cases[] = {
      {0640, 12345, 23456}, {02750, 12345, 23456}, {0604, 1, 12345}, {0600, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << std::oct << c.mode << std::dec << " " << c.uid << ":" << c.gid);
    dir.write_file(kHome, kHomeLine);
    dir.write_file(kList, station_lines(6), c.mode);
    ASSERT_EQ(chown(dir.path(kList).c_str(), c.uid, c.gid), 0);
    ASSERT_EQ(chmod(dir.path(kList).c_str(), c.mode), 0);
    const RunResult r = run_plain();
    ASSERT_EQ(r.status, exited(0)) << r.out;
    const struct stat st = lstat_of(dir.path(kList));
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(st.st_uid, c.uid);
    EXPECT_EQ(st.st_gid, c.gid);
    EXPECT_EQ(dir.read_file(kList), updated_lines(6));
  }
}

// Bytes no text editor would write: NULs, bytes above 127, lines of 10,000
// characters. Every line gives one updated line of exactly kUpdatedLineLength
// characters and
// CR LF, with columns 1-31 as they were (a shorter line padded with blanks),
// and a bearing and range exactly when both number fields convert.
TEST_F(Reliability, OddBytesAndLongLines) {
  using namespace std::string_literals;
  const std::string name_nul = "NUL\0IN\0NAME"s + std::string(9, ' ');
  const std::string name_high = "\xe9\xe8\xff\x80\x9b STATION" + std::string(7, ' ');
  ASSERT_EQ(name_nul.size(), kNameWidth);
  ASSERT_EQ(name_high.size(), kNameWidth);
  // The first worked example's columns from 21 on, before and after the update.
  const std::string east_position = std::string(kEast.station).substr(kNameWidth);
  const std::string east_updated = std::string(kEast.updated).substr(kNameWidth);
  std::string tail_bytes;
  for (int i = 0; i < 9969; ++i) tail_bytes += "\0\xff\x7f\x01"s[i % 4];
  struct Line {
    std::string in;
    std::string updated;
  };
  const std::vector<Line> lines = {
      {name_nul + east_position + "\r\n", name_nul + east_updated},
      {name_high + east_position + "\r\n", name_high + east_updated},
      // A NUL in the latitude, a byte above 127 in the longitude: not
      // converted, blank bearing and range.
      {name_high + "51\0"s + "50  0.12\r\n", unconverted_line(name_high + "51\0"s + "50  0.12")},
      {name_nul + "51.50 \xb0" + "0.12\n", unconverted_line(name_nul + "51.50 \xb0" + "0.12")},
      // 10,000 characters: the first 31 kept, the rest skipped up to the
      // line end, and the next line read as usual.
      {std::string(kStations[0].station) + std::string(9969, 'x') + "\r\n",
       std::string(kStations[0].updated)},
      {std::string(kStations[1].station) + "\r\n", std::string(kStations[1].updated)},
      {std::string(kStations[2].station) + tail_bytes + "\n", std::string(kStations[2].updated)},
      {std::string(kStations[3].station) + std::string(224, 'y') + "\r\n",
       std::string(kStations[3].updated)},  // 255 characters
      {std::string(kStations[3].station) + std::string(225, 'y') + "\r\n",
       std::string(kStations[3].updated)},  // 256
      {"SHORT\0"s + "\r\n", unconverted_line("SHORT\0"s)},
      // The last line: 10,000 characters and no line end.
      {std::string(kStations[4].station) + std::string(9969, 'z'),
       std::string(kStations[4].updated)},
  };
  std::string list;
  std::string want;
  for (const Line& l : lines) {
    list += l.in;
    ASSERT_EQ(l.updated.size(), kUpdatedLineLength);
    want += l.updated + "\r\n";
  }
  dir.write_file(kHome, kHomeLine);
  dir.write_file(kList, list);
  const RunResult r = run_plain();
  ASSERT_EQ(r.status, exited(0)) << r.out;
  EXPECT_EQ(line_at(lines_of(r.out), kCountRow), count_row(lines.size()));
  const std::string got = dir.read_file(kList).value_or("");
  EXPECT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(got.substr(i * kUpdatedLineBytes, kUpdatedLineBytes),
              want.substr(i * kUpdatedLineBytes, kUpdatedLineBytes));
  }
}

// A home file whose fields hold escape sequences and control bytes: the
// message on row 4 quotes them as visible stand-ins (their PC glyphs on a
// UTF-8 terminal, '?' on any other), and none of their bytes reaches the
// terminal as such: no reset, no title change, no shift to another
// character set.
struct HostileHomeCase {
  const char* name;
  const char* lang;
  std::string_view home;
  const char* row4;
};
void PrintTo(const HostileHomeCase& c, std::ostream* os) {
  *os << c.name;
}

class HostileHome : public Reliability, public ::testing::WithParamInterface<HostileHomeCase> {};

TEST_P(HostileHome, FieldsAreShownNeverSent) {
  const HostileHomeCase& c = GetParam();
  dir.write_file(kHome, c.home);
  dir.write_file(kList, station_lines(2));
  auto s = start({.env = {{"LANG", c.lang}}});
  await_prompt(*s);
  EXPECT_EQ(s->row_text(kMessageRow), c.row4) << s->screen_dump();
  s->send("x");
  EXPECT_EQ(s->wait_exit(), exited(1)) << s->screen_dump();
  const std::string& raw = s->raw_output();
  for (const std::string_view bad : {"\x1b"
                                     "c",
                                     "\x1b]", "\x0e", "\x7f"}) {
    EXPECT_EQ(raw.find(bad), std::string::npos)
        << "sent to the terminal: " << ::testing::PrintToString(std::string(bad));
  }
  if (!s->utf8()) {
    for (const char ch : raw) {
      EXPECT_LT(static_cast<unsigned char>(ch), 0x80)
          << "a byte above 127 sent to an 8-bit terminal";
    }
  }
  EXPECT_TRUE(same_termios(s->termios_before(), s->termios_now()));
}

INSTANTIATE_TEST_SUITE_P(
    Fields, HostileHome,
    ::testing::Values(HostileHomeCase{"latitude_utf8", "C.UTF-8",
                                      "\x1b"
                                      "c\x0e\x7f\x9b 74.00\r\n",
                                      "Invalid home latitude: \u2190c\u266b\u2302\u00a2"},
                      HostileHomeCase{"latitude_8bit", "C",
                                      "\x1b"
                                      "c\x0e\x7f\x9b 74.00\r\n",
                                      "Invalid home latitude: ?c???"},
                      HostileHomeCase{"longitude_utf8", "C.UTF-8", "40.70\x1b]0;X\x9c\r\n",
                                      "Invalid home longitude: \u2190]0;X\u00a3"},
                      HostileHomeCase{"longitude_8bit", "C", "40.70\x1b]0;X\x9c\r\n",
                                      "Invalid home longitude: ?]0;X?"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rbear::e2e
