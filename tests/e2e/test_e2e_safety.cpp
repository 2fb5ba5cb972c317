// End-to-end: the ways other processes and endless inputs meet a run.
// Two runs in one directory (the second must change nothing and the first
// must complete), an input that never ends a line (every signal and key
// must still stop it), the suspend key under a wrapper (sh -c) from a
// job-control shell, and a list that is a device (the new list must not
// take its permission bits), and a standard output that blocks at the end.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/fixture_data.h"
#include "support/text_lines.h"

#include "e2e/fifo_list.h"
#include "e2e/term_fixture.h"

namespace rbear::e2e {
namespace {

using rbear::testing::line_at;
using rbear::testing::lines_of;

using namespace std::chrono_literals;

using rbear::testing::kCountColumn;
using rbear::testing::kCountLabel;
using rbear::testing::kCountRow;
using rbear::testing::kCountWidth;
using rbear::testing::kDescriptionRow;
using rbear::testing::kHome;
using rbear::testing::kHomeLine;
using rbear::testing::kList;
using rbear::testing::kMessageRow;
using rbear::testing::kPrompt;
using rbear::testing::kPromptRow;
using rbear::testing::kTitle;
using rbear::testing::kWork;
// A deadline that only catches a run that hangs; nothing here is timed.
constexpr std::chrono::milliseconds kDeadline = 10s;

// The first worked example, as stored and once updated.
const std::string kStationLine = std::string(rbear::testing::kEast.station) + "\r\n";
const std::string kUpdatedLine = std::string(rbear::testing::kEast.updated) + "\r\n";

std::string repeat(std::string_view line, std::size_t n) {
  std::string s;
  s.reserve(n * line.size());
  for (std::size_t i = 0; i < n; ++i) s.append(line);
  return s;
}

bool is_fifo(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// ============================ two runs, one directory ===========================

// Where the first run is when the second one starts.
enum class FirstRunAt { kOpeningTheList, kMidPass, kSuspendedMidPass };

struct OverlapCase {
  const char* name;
  FirstRunAt at;
};

class Overlap : public ::testing::TestWithParam<OverlapCase> {
 protected:
  void SetUp() override { signal(SIGPIPE, SIG_IGN); }
  TempDir dir;
};

// A second run started while the first is under way (waiting to open its
// list, in the middle of its pass, or suspended there and continued after)
// stops at once as a run that cannot create the work file does: row 4
// "DOS error 5 while opening $rbear.tmp.", the description of 5, the
// prompt, status 1, and it changes nothing. The first run then completes
// with every line.
// Regression: the second run removed the first one's work file and created
// its own; the first renamed the second's half-written file over the list.
TEST_P(Overlap, ASecondRunChangesNothingAndTheFirstCompletes) {
  constexpr std::size_t kLinesBefore = 3;
  constexpr std::size_t kLinesAfter = 4;
  dir.write_file(kHome, kHomeLine);
  FifoList list(dir);
  TermSession first({RBEAR_BINARY}, {.cwd = dir.path()});

  if (GetParam().at == FirstRunAt::kOpeningTheList) {
    // Nothing writes to the list yet: the first run waits to open it, with
    // its work file created.
    ASSERT_TRUE(first.wait_until(
        [&] { return dir.exists(kWork) && process_state(first.pid()) == 'S'; }, kDeadline))
        << first.screen_dump();
  } else {
    ASSERT_TRUE(list.connect(first, kDeadline));
    list.write(first, repeat(kStationLine, kLinesBefore));
    ASSERT_TRUE(list.await_drained(first, kDeadline)) << first.screen_dump();
  }
  if (GetParam().at == FirstRunAt::kSuspendedMidPass) {
    first.send(keys::kCtrlZ);
    ASSERT_TRUE(first.wait_until([&] { return process_state(first.pid()) == 'T'; }, kDeadline));
    EXPECT_TRUE(same_termios(first.termios_before(), first.termios_now()));
  }
  const std::optional<std::string> work_before = dir.read_file(kWork);

  for (int second_run = 0; second_run < 2; ++second_run) {
    SCOPED_TRACE(second_run == 0 ? "second run" : "third run");
    const RunResult r =
        run_without_terminal({RBEAR_BINARY}, {.cwd = dir.path(), .timeout = kDeadline});
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, exited(1)) << r.out;
    EXPECT_EQ(line_at(lines, kMessageRow), "DOS error 5 while opening $rbear.tmp.") << r.out;
    EXPECT_EQ(line_at(lines, kDescriptionRow), "Error description: File access denied") << r.out;
    EXPECT_EQ(line_at(lines, kPromptRow), kPrompt) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.read_file(kWork), work_before) << "the first run's work file was touched";
    EXPECT_TRUE(is_fifo(dir.path(kList)));
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"$rbear.tmp", "kpl1.txt", "kpl2.txt"}));
  }

  if (GetParam().at == FirstRunAt::kSuspendedMidPass) first.kill(SIGCONT);
  if (GetParam().at == FirstRunAt::kOpeningTheList) {
    ASSERT_TRUE(list.connect(first, kDeadline));
  }
  const std::size_t total =
      GetParam().at == FirstRunAt::kOpeningTheList ? kLinesAfter : kLinesBefore + kLinesAfter;
  list.write(first, repeat(kStationLine, kLinesAfter));
  list.finish();
  EXPECT_EQ(first.wait_exit(kDeadline), exited(0)) << first.screen_dump();
  EXPECT_EQ(first.row_text(kCountRow), std::string(kCountLabel) + "    " + std::to_string(total));
  EXPECT_EQ(dir.read_file(kList), repeat(kUpdatedLine, total));
  EXPECT_FALSE(dir.exists(kWork));
  EXPECT_TRUE(same_termios(first.termios_before(), first.termios_now()));
}

INSTANTIATE_TEST_SUITE_P(
    Moments, Overlap,
    ::testing::Values(OverlapCase{"opening_the_list", FirstRunAt::kOpeningTheList},
                      OverlapCase{"mid_pass", FirstRunAt::kMidPass},
                      OverlapCase{"suspended_mid_pass", FirstRunAt::kSuspendedMidPass}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs started together, many times: each either completes or is refused
// with the row 4 message; never a run-time stop, and the list always ends
// up complete.
// Regression: the run that lost the race to create the work file stopped
// with a run-time error 2.
TEST(StartedTogether, OneCompletesTheOtherIsRefusedOrWaitedFor) {
  constexpr int kTrials = 10;
  constexpr std::size_t kLines = 20000;
  TempDir dir;
  dir.write_file(kHome, kHomeLine);
  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE(trial);
    dir.write_file(kList, repeat(kStationLine, kLines));
    std::unique_ptr<TermSession> runs[2];
    for (auto& run : runs)
      run = std::make_unique<TermSession>(std::vector<std::string>{RBEAR_BINARY},
                                          TermOptions{.cwd = dir.path()});
    int completed = 0;
    for (auto& run : runs) {
      // A refused run waits for a key at its prompt.
      ASSERT_TRUE(run->wait_until(
          [&] { return !run->running() || run->row_text(kPromptRow) == kPrompt; }, kDeadline))
          << run->screen_dump();
      if (run->running()) {
        EXPECT_EQ(run->row_text(kMessageRow), "DOS error 5 while opening $rbear.tmp.")
            << run->screen_dump();
        EXPECT_EQ(run->row_text(kDescriptionRow), "Error description: File access denied");
        run->send(keys::kEnter);
        EXPECT_EQ(run->wait_exit(kDeadline), exited(1));
      } else {
        EXPECT_EQ(run->wait_exit(kDeadline), exited(0)) << run->screen_dump();
        ++completed;
      }
    }
    EXPECT_GE(completed, 1);
    EXPECT_EQ(dir.read_file(kList), repeat(kUpdatedLine, kLines));
    EXPECT_FALSE(dir.exists(kWork));
  }
}

// ============================== endless input ===================================

// Which file is an endless line (a link to /dev/zero: reads never block and
// never meet a line end), and what the user does about it.
enum class Endless { kHomeFile, kList };
enum class Stop { kSigterm, kCtrlC, kCtrlZ };

struct EndlessCase {
  const char* name;
  Endless file;
  Stop stop;
};

class EndlessInput : public ::testing::TestWithParam<EndlessCase> {};

// The run is stopped as any other: SIGTERM ends it by that signal, Ctrl-C
// with 255 and "^C" at the cursor, Ctrl-Z suspends it; the terminal is
// given back each time, and the list is as it was.
// Regression: the line reader skipped the rest of the endless line without
// ever looking at a signal, at 100% CPU; only SIGKILL ended it, and the
// terminal was left without echo.
TEST_P(EndlessInput, EveryStopStillWorks) {
  const EndlessCase c = GetParam();
  TempDir dir;
  if (c.file == Endless::kHomeFile) {
    std::filesystem::create_symlink("/dev/zero", dir.path(kHome));
    dir.write_file(kList, kStationLine);
  } else {
    dir.write_file(kHome, kHomeLine);
    std::filesystem::create_symlink("/dev/zero", dir.path(kList));
  }
  TermSession s({RBEAR_BINARY}, {.cwd = dir.path()});
  const int row = c.file == Endless::kHomeFile ? 2 : 6;
  const std::string shown =
      c.file == Endless::kHomeFile ? std::string(kTitle) : std::string(kCountLabel);
  // Shown, and busy in the read.
  ASSERT_TRUE(s.wait_for_text(row, 1, shown, kDeadline)) << s.screen_dump();
  ASSERT_TRUE(s.wait_until([&] { return process_state(s.pid()) == 'R'; }, kDeadline));

  switch (c.stop) {
    case Stop::kSigterm:
      s.kill(SIGTERM);
      EXPECT_EQ(s.wait_exit(kDeadline), killed_by(SIGTERM)) << s.screen_dump();
      break;
    case Stop::kCtrlC:
      s.send(keys::kCtrlC);
      EXPECT_EQ(s.wait_exit(kDeadline), exited(255)) << s.screen_dump();
      EXPECT_EQ(s.row_text(row), shown + "^C");
      break;
    case Stop::kCtrlZ:
      s.send(keys::kCtrlZ);
      ASSERT_TRUE(s.wait_until([&] { return process_state(s.pid()) == 'T'; }, kDeadline))
          << "not suspended";
      EXPECT_TRUE(same_termios(s.termios_before(), s.termios_now()));
      s.kill(SIGTERM);
      s.kill(SIGCONT);
      EXPECT_EQ(s.wait_exit(kDeadline), killed_by(SIGTERM)) << s.screen_dump();
      break;
  }
  EXPECT_TRUE(same_termios(s.termios_before(), s.termios_now()));
  if (c.file == Endless::kList) {
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path(kList))) << "the list was replaced";
    EXPECT_EQ(dir.read_file(kWork), "");
  } else {
    EXPECT_FALSE(dir.exists(kWork));
    EXPECT_EQ(dir.read_file(kList), std::string(kStationLine));
  }
}

INSTANTIATE_TEST_SUITE_P(
    DevZero, EndlessInput,
    ::testing::Values(EndlessCase{"home_sigterm", Endless::kHomeFile, Stop::kSigterm},
                      EndlessCase{"home_ctrl_c", Endless::kHomeFile, Stop::kCtrlC},
                      EndlessCase{"home_ctrl_z", Endless::kHomeFile, Stop::kCtrlZ},
                      EndlessCase{"list_sigterm", Endless::kList, Stop::kSigterm},
                      EndlessCase{"list_ctrl_c", Endless::kList, Stop::kCtrlC},
                      EndlessCase{"list_ctrl_z", Endless::kList, Stop::kCtrlZ}),
    [](const auto& info) { return std::string(info.param.name); });

// ============================ suspend under a wrapper ============================

// The processes whose parent is `parent`.
std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> kids;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream f(e.path() / "stat");
    std::string line;
    if (!std::getline(f, line)) continue;
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 && ppid == parent) {
      kids.push_back(static_cast<pid_t>(std::stol(name)));
    }
  }
  return kids;
}

// Ctrl-Z and fg, many times at random moments of long passes, with rbear
// under sh -c started by a job-control shell: the wrapper stops at once and
// the shell takes the terminal back while rbear is still giving it back.
// Each time, rbear ends up stopped with the terminal as it was found, and
// after fg it goes on (the count moves again) with its own settings. Every
// third time the job is first continued in the background (bg): rbear goes
// on there but leaves the terminal's settings alone until it is in the
// foreground again. Every run completes.
// Regression: rbear's restore ran from the background and was stopped by
// SIGTTOU; fg then only resumed it into its own stop, and it stayed stopped
// in the foreground with the terminal frozen (13 of 105 trials).
TEST(SuspendUnderAWrapper, CtrlZAndFgNeverLeaveItStopped) {
  constexpr int kWantedTrials = 100;
  // Passes long enough for several suspends each on a fast machine too
  // (with the update on every CPU a million lines take well under a tenth
  // of a second), and runs enough for the trials; the loop stops as soon
  // as it has them.
  constexpr int kMaxRuns = 48;
  constexpr int kFgTries = 10;  // fg at the end of a run, at most
  constexpr std::size_t kLines = 4000000;
  // The count wraps after 65535 and is shown right-justified.
  const std::string digits = std::to_string(kLines % 65536);
  const std::string kFinalCount = std::string(kCountWidth - digits.size(), ' ') + digits;
  TempDir dir;
  dir.write_file(kHome, kHomeLine);
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> delay_ms(0, 30);
  int trials = 0;
  int background_trials = 0;
  int runs = 0;
  for (; runs < kMaxRuns && trials < kWantedTrials; ++runs) {
    SCOPED_TRACE(::testing::Message() << "run " << runs);
    dir.write_file(kList, repeat(kStationLine, kLines));
    TermSession s({RBEAR_JOB_SHELL, "/bin/sh", "-c", "\"$0\"; exit $?", RBEAR_BINARY},
                  {.cwd = dir.path(), .session_leader = true});
    ASSERT_TRUE(s.wait_until(
        [&] { return s.text_at(kCountRow, kCountColumn, kCountWidth) != "     "; }, kDeadline))
        << s.screen_dump();
    const std::vector<pid_t> wrapper = children_of(s.pid());
    ASSERT_EQ(wrapper.size(), 1u);
    const std::vector<pid_t> program = children_of(wrapper[0]);
    ASSERT_EQ(program.size(), 1u);
    const pid_t sh = wrapper[0];
    const pid_t rbear = program[0];
    auto stopped = [](pid_t pid) { return process_state(pid) == 'T'; };

    // The run has ended (it gives the terminal back as it ends, and the
    // wrapper may be stopped by a key that came too late for rbear).
    auto gone = [&] {
      const std::optional<char> state = process_state(rbear);
      return !state || *state == 'Z' || *state == 'X';
    };
    auto count_now = [&] { return s.text_at(kCountRow, kCountColumn, kCountWidth); };
    while (trials < kWantedTrials && !gone()) {
      s.pump_for(std::chrono::milliseconds(delay_ms(random)));
      s.send(keys::kCtrlZ);
      ASSERT_TRUE(
          s.wait_until([&] { return (stopped(sh) && stopped(rbear)) || gone(); }, kDeadline))
          << "not stopped\n"
          << s.screen_dump();
      if (gone()) break;
      ++trials;
      SCOPED_TRACE(::testing::Message() << "trial " << trials);
      // Everything it wrote before it stopped is on the screen.
      while (s.pump(20ms)) {
      }
      EXPECT_TRUE(same_termios(s.termios_before(), s.termios_now())) << "stopped";
      std::string count = count_now();
      auto moved = [&] { return count_now() != count || gone(); };
      if (trials % 3 == 0) {
        ++background_trials;
        s.kill(SIGUSR2);  // bg
        ASSERT_TRUE(s.wait_until(moved, kDeadline)) << "bg: the count stays";
        if (gone()) break;
        EXPECT_TRUE(same_termios(s.termios_before(), s.termios_now())) << "in the background";
        count = count_now();  // still moving: fg must make it move on
      }
      s.kill(SIGUSR1);  // fg
      // In the foreground again it goes on with its own settings, or it has
      // ended (and given them back). A count that moved is not enough: the
      // output it wrote in the background may reach the screen only now.
      auto on_with_its_settings = [&] {
        const bool own = (s.termios_now().c_lflag & static_cast<tcflag_t>(ICANON | ECHO)) == 0;
        return gone() || (own && moved());
      };
      ASSERT_TRUE(s.wait_until(on_with_its_settings, kDeadline))
          << "after fg: left stopped, or in the foreground without its settings\n"
          << s.screen_dump();
    }
    // A wrapper stopped by a key that came as rbear ended: fg, and again
    // while rbear is over and the wrapper not (the key's stop may reach the
    // wrapper only after the first fg). rbear itself gets one fg: should it
    // stay stopped, that is the fault this test is for. Regression: one fg
    // alone left such a wrapper stopped, a race of the test, not of rbear.
    ExitStatus status;
    s.kill(SIGUSR1);
    status = s.wait_exit(gone() ? kDeadline / kFgTries : kDeadline);
    for (int fg = 1; fg < kFgTries && !status.finished() && gone(); ++fg) {
      s.kill(SIGUSR1);
      status = s.wait_exit(kDeadline / kFgTries);
    }
    EXPECT_EQ(status, exited(0)) << s.screen_dump();
    EXPECT_EQ(count_now(), kFinalCount) << "the last count is on the screen";
    EXPECT_TRUE(same_termios(s.termios_before(), s.termios_now()));
    EXPECT_EQ(dir.read_file(kList)->size(), kLines * kUpdatedLine.size());
    EXPECT_FALSE(dir.exists(kWork));
    if (::testing::Test::HasFatalFailure()) return;
  }
  EXPECT_GE(trials, kWantedTrials / 2) << "too few trials to tell";
  RecordProperty("trials", trials);
  std::printf(
      "[ trials   ] %d suspends (%d of them continued in the background first) in %d runs\n",
      trials, background_trials, runs);
}

// ============================ a list that is a device ============================

// A list that is no regular file (here a link to /dev/null, whose mode is
// 0666) is replaced by a regular file with the mode a new file gets (0666
// less the umask), not the device's.
// Regression: the new list took the device's bits and was world-writable.
TEST(ListThatIsADevice, TheNewListGetsTheModeOfANewFile) {
  TempDir dir;
  dir.write_file(kHome, kHomeLine);
  std::filesystem::create_symlink("/dev/null", dir.path(kList));
  const mode_t old_mask = umask(022);
  const RunResult r =
      run_without_terminal({RBEAR_BINARY}, {.cwd = dir.path(), .timeout = kDeadline});
  umask(old_mask);
  EXPECT_EQ(r.status, exited(0)) << r.out;
  struct stat st {};
  ASSERT_EQ(lstat(dir.path(kList).c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(dir.read_file(kList), "");
}

// ========================= a standard output that blocks =========================

// Standard output a pipe that is full and that nobody reads: the run
// replaces the list, then waits in its last screen write, holding the
// directory lock. SIGTERM ends it by that signal, with the list new: the
// run has not said how it ended, so it must not exit 0.
// Regression: the blocked write gave up on the signal and the run exited 0.
TEST(BlockedStandardOutput, SigtermEndsTheRunByThatSignalWithTheListNew) {
  TempDir dir;
  dir.write_file(kHome, kHomeLine);
  dir.write_file(kList, kStationLine);
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  // Full: a write to it blocks.
  ASSERT_EQ(fcntl(out[1], F_SETFL, O_NONBLOCK), 0);
  const std::string chunk(4096, 'x');
  while (write(out[1], chunk.data(), chunk.size()) > 0) {
  }
  ASSERT_EQ(errno, EAGAIN);
  ASSERT_EQ(fcntl(out[1], F_SETFL, 0), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setsid();  // no controlling terminal: the screen goes to standard output
    const int null = open("/dev/null", O_RDWR);
    if (null < 0 || dup2(null, 0) < 0 || dup2(out[1], 1) < 0 || dup2(null, 2) < 0 ||
        chdir(dir.path().c_str()) != 0) {
      _exit(199);
    }
    execl(RBEAR_BINARY, RBEAR_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  bool waiting = false;
  while (!waiting && std::chrono::steady_clock::now() < deadline) {
    waiting = !dir.exists(kWork) && dir.read_file(kList) == std::string(kUpdatedLine) &&
              process_state(pid) == 'S';
    if (!waiting) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(waiting) << "the run did not replace the list and wait";
  EXPECT_EQ(kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  close(out[0]);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
      << (WIFEXITED(status) ? "exited with " + std::to_string(WEXITSTATUS(status)) : "killed");
  EXPECT_EQ(dir.read_file(kList), std::string(kUpdatedLine));
  EXPECT_FALSE(dir.exists(kWork));
}

}  // namespace
}  // namespace rbear::e2e
