// End-to-end tests of the console: the built rbear on a pseudo-terminal read
// through a terminal emulator, and without any terminal. The fixture itself
// is checked in test_term_fixture.cpp.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/fixture_data.h"
#include "support/text_lines.h"

#include "e2e/rbear_fixture.h"
#include "e2e/term_fixture.h"

namespace rbear::e2e {
namespace {

using rbear::testing::count_row;
using rbear::testing::kCountLabel;
using rbear::testing::kStationExamples;
using rbear::testing::kTitleRow;
using rbear::testing::kUpdatedLineBytes;
using rbear::testing::kWork;
using rbear::testing::lines_of;

using namespace std::chrono_literals;

constexpr const char* kMissingHome = "DOS error 2 while opening kpl1.txt.";
constexpr const char* kNotFound = "Error description: File not found";

// ============================ rbear on a terminal ============================

// The screen is cleared at start: what was on the terminal before is gone,
// and the title is the only text above the message.
TEST_F(Rbear, ClearsTheScreenAndShowsTheTitleOnRow2) {
  TermSession s({"/bin/sh", "-c",
                 "i=0; while [ $i -lt 30 ]; do printf 'left over from before\\r\\n'; "
                 "i=$((i+1)); done; exec \"$0\"",
                 RBEAR_BINARY},
                {.cwd = dir.path()});
  await_prompt(s);
  EXPECT_EQ(s.row_text(kTitleRow), kTitle) << s.screen_dump();
  for (int row : {1, 3, 5, 6, 7, 17, 19, 21, 22, 23, 24, 25})
    EXPECT_EQ(s.row_text(row), "") << "row " << row << "\n" << s.screen_dump();
  s.send("x");
  EXPECT_EQ(s.wait_exit(), exited(1));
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
  EXPECT_EQ(s->row_text(kTitleRow), kTitle) << s->screen_dump();
  EXPECT_EQ(s->row_text(kMessageRow), kMissingHome) << s->screen_dump();
  EXPECT_EQ(s->row_text(kDescriptionRow), kNotFound) << s->screen_dump();
  EXPECT_EQ(s->row_text(kPromptRow), kPrompt) << s->screen_dump();

  s->pump_for(300ms);
  ASSERT_TRUE(s->running()) << "must wait for a key";
  s->send("x");
  EXPECT_EQ(s->wait_exit(), exited(1)) << s->screen_dump();
  EXPECT_TRUE(same_termios(s->termios_before(), s->termios_now()));
  EXPECT_EQ(s->row_text(kMessageRow), kMissingHome) << "the text stays after the run";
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
    EXPECT_EQ(s->wait_exit(), exited(1)) << s->screen_dump();
    EXPECT_EQ(s->unread_input(), "");
    EXPECT_TRUE(same_termios(s->termios_before(), s->termios_now()));
  }
}

// A program held back until the test lets it go: a shell waits for a line
// from a FIFO before it starts the program, so that what the test does
// first is done before the program runs.
class StartGate {
 public:
  explicit StartGate(const TempDir& dir) : path_(dir.path("gate")) {
    if (mkfifo(path_.c_str(), 0644) != 0) throw std::runtime_error("mkfifo " + path_);
  }

  // The command line: `binary` started once the gate is opened.
  static std::vector<std::string> argv(const char* binary) {
    return {"/bin/sh", "-c", "read go <gate && exec \"$0\"", binary};
  }

  // Opens the gate: true once the waiting shell has been given its line.
  bool open(TermSession& s) const {
    for (int tries = 0; tries < kTimeout.count() / kRetryMs; ++tries) {
      const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        const bool written = ::write(fd, "\n", 1) == 1;
        return ::close(fd) == 0 && written;
      }
      if (errno != ENXIO || !s.running()) return false;  // ENXIO: no reader yet
      s.pump(std::chrono::milliseconds{kRetryMs});
    }
    return false;
  }

 private:
  static constexpr int kRetryMs = 10;
  std::string path_;
};

// Keys typed before the program starts end the wait at once, and every one
// of them is consumed: a key of several bytes and the keys after it too.
// The keys are typed while the program is held back, and the program is let
// go once the terminal has taken all of them (their echo is on the screen):
// typed while the program already waits, the later keys would come after
// the wait had ended.
TEST_F(Rbear, TypeaheadEndsTheWaitAndIsDiscarded) {
  const StartGate gate(dir);
  TermSession s(StartGate::argv(RBEAR_BINARY), {.cwd = dir.path()});
  s.send("ab");
  s.send(keys::kF1);
  s.send("c");
  ASSERT_TRUE(s.wait_for_text(1, 1, "ab^[OPc")) << s.screen_dump();
  ASSERT_TRUE(gate.open(s)) << s.screen_dump();
  EXPECT_EQ(s.wait_exit(), exited(1)) << s.screen_dump();
  EXPECT_EQ(s.row_text(kPromptRow), kPrompt) << s.screen_dump();
  EXPECT_EQ(s.row_text(kMessageRow), kMissingHome) << s.screen_dump();
  EXPECT_EQ(s.unread_input(), "");
  EXPECT_TRUE(same_termios(s.termios_before(), s.termios_now()));
}

TEST_F(Rbear, CtrlCAtThePromptEndsWith255) {
  auto s = start();
  await_prompt(*s);
  s->send(keys::kCtrlC);
  EXPECT_EQ(s->wait_exit(), exited(255)) << s->screen_dump();
  EXPECT_EQ(s->row_text(kPromptRow), std::string(kPrompt) + "^C") << s->screen_dump();
  EXPECT_EQ(s->cursor(), (Pos{21, 1})) << "\"^C\" is followed by CR LF";
  EXPECT_EQ(s->row_text(kMessageRow), kMissingHome);
  EXPECT_TRUE(same_termios(s->termios_before(), s->termios_now()));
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
  EXPECT_EQ(s->wait_exit(), exited(1));
}

// Screen text and keys go through the terminal even when standard input and
// output are redirected.
TEST_F(Rbear, UsesTheTerminalWhenStandardStreamsAreRedirected) {
  TermSession s({"/bin/sh", "-c", "exec \"$0\" </dev/null >out.txt", RBEAR_BINARY},
                {.cwd = dir.path()});
  await_prompt(s);
  EXPECT_EQ(s.row_text(kTitleRow), kTitle) << s.screen_dump();
  EXPECT_EQ(s.row_text(kMessageRow), kMissingHome) << s.screen_dump();
  s.send("x");
  EXPECT_EQ(s.wait_exit(), exited(1)) << s.screen_dump();
  EXPECT_TRUE(same_termios(s.termios_before(), s.termios_now()));
}

// A terminal that is behind with the output when the break key is pressed:
// the terminal driver discards what is still queued for it (NOFLSH unset,
// as on every new terminal), so the screen no longer shows what the program
// sent. The count before "^C" must still be the true one: the lines handed
// over to the work file.
// Regression: the screen was updated after the break as if everything sent
// had arrived, so only the cells changed since then went out and the count
// before "^C" could be stale (digits of an older count, or no label at all).
//
// The key is pressed once the work file has grown to a trial's size, and
// the run may be further on by the time it arrives. Each outcome is checked
// whole: stopped in the pass or at its last count (the break is acted on at
// every count written, the last one included), the list as it was and the
// work file the hand-overs of the lines counted; after the last count, the
// list replaced and the last count before "^C". A run that ended before the
// key came is complete, and the trial is made again.
TEST_F(Rbear, TheCountBeforeTheBreakReportIsTrueAfterDiscardedOutput) {
  // The count wraps after 65535; a line is kUpdatedRowBytes updated, and the work
  // file holds whole 128-byte hand-overs.
  constexpr std::size_t kLines = 400000;
  constexpr std::size_t kCountWrap = 65536;
  constexpr std::size_t kHandOverBytes = 128;
  // Written to the terminal before the program starts: more than the pty
  // keeps ready for its reader (4 KiB), so that, while the terminal is not
  // read, all the program writes waits in the queue behind it, which the
  // break key empties; small enough to leave the program room in that queue
  // (16 KiB or more in all on Linux) for the seconds a trial takes.
  const std::string behind(6 * 1024 - 2, 'x');
  std::string list;
  std::string updated;
  for (std::size_t i = 0; i < kLines; ++i) {
    list += std::string(kStationExamples[0].station) + "\r\n";
    updated += std::string(kStationExamples[0].updated) + "\r\n";
  }

  struct Trial {
    const char* binary;
    std::string_view key;
    off_t work_bytes;  // handed over when the key is pressed
  };
  const Trial trials[] = {
      {RBEAR_BINARY, keys::kCtrlC, 1},          {RBEAR_BINARY, keys::kCtrlC, 64 * 1024},
      {RBEAR_BINARY, keys::kCtrlC, 300 * 1024}, {RBEAR_BINARY, keys::kCtrlC, 1024 * 1024},
      {RBEAR_EXACT_BINARY, keys::kCtrlC, 1},    {RBEAR_EXACT_BINARY, keys::kCtrlC, 300 * 1024},
      {RBEAR_BINARY, keys::kCtrlBackslash, 1},  {RBEAR_BINARY, keys::kCtrlBackslash, 300 * 1024},
  };
  for (const Trial& t : trials) {
    const bool quit = t.key == keys::kCtrlBackslash;
    SCOPED_TRACE(std::string(t.binary) + (quit ? " Ctrl-\\ at " : " Ctrl-C at ") +
                 std::to_string(t.work_bytes));
    for (int run = 1;; ++run) {
      ASSERT_LE(run, kRunsToActDuringAPass) << "every run ended before the key reached it";
      TempDir here;
      here.write_file(kHome, kHomeLine);
      here.write_file(kList, list);
      here.write_file("behind.txt", behind + "\r\n");
      TermSession s({"/bin/sh", "-c", "cat behind.txt; exec \"$0\"", t.binary},
                    {.cwd = here.path()});
      // Nothing is read from the terminal until the key has been pressed.
      const std::string work = here.path(kWork);
      struct stat st {};
      for (int waited_ms = 0;; ++waited_ms) {
        if (stat(work.c_str(), &st) == 0 && st.st_size >= t.work_bytes) break;
        ASSERT_LT(waited_ms, kTimeout.count()) << "the pass did not get under way";
        ASSERT_TRUE(s.running()) << s.wait_exit();
        usleep(1000);
      }
      s.send(t.key);
      const ExitStatus status = s.wait_exit();
      if (status == exited(0)) {
        // The key, come after the end, emptied the output queue: the
        // screen is not the run's.
        EXPECT_TRUE(here.read_file(kList) == updated) << "a complete run";
        continue;
      }
      ASSERT_EQ(status, quit ? killed_by(SIGQUIT) : exited(255)) << s.screen_dump();

      const std::string count = s.text_at(kCountRow, kCountColumn, kCountWidth);
      const std::size_t digits = count.find_first_not_of(' ');
      ASSERT_TRUE(digits != std::string::npos &&
                  count.find_first_not_of("0123456789", digits) == std::string::npos)
          << s.screen_dump();
      const auto shown = static_cast<std::size_t>(std::stoul(count));
      EXPECT_EQ(s.row_text(kCountRow), count_row(shown) + (quit ? "" : "^C")) << s.screen_dump();
      EXPECT_EQ(s.row_text(kTitleRow), kTitle) << s.screen_dump();
      const std::optional<std::string> written = here.read_file(kWork);
      if (written.has_value()) {
        // In the pass or at its last count.
        EXPECT_TRUE(here.read_file(kList) == list) << "the list as it was";
        bool consistent = false;
        for (std::size_t lines = shown; lines <= kLines; lines += kCountWrap) {
          consistent |=
              written->size() == lines * kUpdatedLineBytes / kHandOverBytes * kHandOverBytes;
        }
        EXPECT_TRUE(consistent) << "count shown \"" << count << "\", work file of "
                                << written->size() << " bytes";
        EXPECT_TRUE(updated.compare(0, written->size(), *written) == 0)
            << "the work file holds the first updated lines";
      } else {
        // After the last count: acted on once the list is replaced.
        EXPECT_EQ(shown, kLines % kCountWrap) << s.screen_dump();
        EXPECT_TRUE(here.read_file(kList) == updated) << "the list replaced";
        EXPECT_EQ(here.list(), (std::vector<std::string>{"behind.txt", kHome, kList}));
      }
      break;
    }
  }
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
  RunResult r = run_plain({.input = GetParam().input, .input_bytes = GetParam().bytes});
  EXPECT_FALSE(r.timed_out) << "waited for a key that cannot come";
  EXPECT_EQ(r.status, exited(1)) << r.out << r.err;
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
