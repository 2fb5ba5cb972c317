// End-to-end tests of what rbear does to the terminal: a crash still gives
// the settings back, and so does a signal at the first instant the
// terminal is in the run's settings; terminals that take no escape
// sequences get plain text; flow-control keys are keys.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fixture_data.h"

#include "e2e/rbear_fixture.h"
#include "e2e/term_fixture.h"

namespace rbear::e2e {
namespace {

using namespace std::chrono_literals;

using rbear::testing::kTitleRow;

// Regression: a crash left the terminal without echo and in non-canonical
// mode, so the shell after it was unusable.
TEST(Crash, GivesTheTerminalBackAndEndsByTheSameSignal) {
  struct Case {
    const char* how;
    int sig;
  };
  for (const Case& c : {Case{"segv", SIGSEGV}, Case{"bus", SIGBUS}, Case{"fpe", SIGFPE},
                        Case{"ill", SIGILL}, Case{"abort", SIGABRT}}) {
    SCOPED_TRACE(c.how);
    TermSession s({RBEAR_CRASH_PROBE, c.how},
                  {.env = {{"ASAN_OPTIONS",
                            "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:"
                            "handle_abort=0:disable_coredump=1"}}});
    EXPECT_EQ(s.wait_exit(), killed_by(c.sig));
    EXPECT_EQ(s.row_text(kTitleRow), kTitle) << s.screen_dump();
    EXPECT_TRUE(same_termios(s.termios_before(), s.termios_now()));
  }
}

// A list long enough for the run to update it on worker threads, whose
// update faults there (the preloaded atan): the process ends by SIGSEGV, as
// a crash does, with the terminal's settings as they were and the list
// untouched.
// Regression: the workers blocked every signal, so the fault ended the
// process by the default action and left the terminal without echo and in
// non-canonical mode.
TEST_F(Rbear, AFaultOnAWorkerThreadGivesTheTerminalBack) {
  cpu_set_t cpus;
  ASSERT_EQ(sched_getaffinity(0, sizeof cpus, &cpus), 0);
  if (CPU_COUNT(&cpus) < 2) GTEST_SKIP() << "one CPU: the run starts no worker thread";
  // Lists of 1 MiB or more are updated by the workers: 4 MiB of lines.
  const std::string line = std::string(rbear::testing::kStationExamples[0].station) + "\r\n";
  std::string list;
  while (list.size() < std::size_t{4} * 1024 * 1024) list += line;
  dir.write_file(kHome, kHomeLine);
  dir.write_file(kList, list);
  const std::unique_ptr<TermSession> s = start(
      {.env = {{"LD_PRELOAD", RBEAR_ATAN_FAULT},
               // The sanitizers' runtime would want to come first, and
               // to take the fault itself.
               {"ASAN_OPTIONS", "verify_asan_link_order=0:handle_segv=0:disable_coredump=1"}}});
  EXPECT_EQ(s->wait_exit(), killed_by(SIGSEGV)) << s->screen_dump();
  EXPECT_EQ(s->row_text(kTitleRow), kTitle) << s->screen_dump();
  EXPECT_TRUE(same_termios(s->termios_before(), s->termios_now()));
  EXPECT_EQ(dir.read_file(kList), list);
}

// How a signal ends the run: the break key's report and 255, by the signal
// itself, or a stop (continued, the run goes on to the error stop).
enum class Ends { kBreak, kBySignal, kStops };

struct AimedSignal {
  const char* name;
  std::string_view key;  // typed on the terminal; empty: sent with kill
  int sig;
  Ends ends;
};

void PrintTo(const AimedSignal& c, std::ostream* os) {
  *os << c.name;
}

class SignalAtTheFirstChange : public ::testing::TestWithParam<AimedSignal> {};

// Every signal the manual names, typed or sent, at the first instant the
// terminal is in the run's settings: the fault harness holds the run right
// after its first change of the settings until the signal is handled
// (held=FIFO), so the signal lands exactly there. The terminal is then
// exactly as it was found, and the run ends as the manual says.
// Regression: the terminal was changed before the handlers were in place,
// so a signal in that window took its default action and left the
// terminal without echo, in non-canonical mode and without flow control.
TEST_P(SignalAtTheFirstChange, LeavesTheTerminalExactlyAsItWasFound) {
  const AimedSignal& c = GetParam();
  TempDir where;  // no kpl1.txt: a run that goes on waits at the error stop
  const std::string fifo = where.path("held");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int ready = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(ready, 0);
  TermSession s({RBEAR_FAULTS_BINARY, "held=" + fifo}, {.cwd = where.path()});
  char byte = 0;
  const bool held = s.wait_until([&] { return read(ready, &byte, 1) == 1; });
  ASSERT_EQ(close(ready), 0);
  ASSERT_TRUE(held) << "the run never changed the terminal: " << s.wait_exit();
  ASSERT_FALSE(same_termios(s.termios_before(), s.termios_now())) << "the run's settings are on";

  if (c.key.empty()) {
    s.kill(c.sig);
  } else {
    s.send(c.key);
  }
  switch (c.ends) {
    case Ends::kBreak:
      EXPECT_EQ(s.wait_exit(), exited(255)) << s.screen_dump();
      break;
    case Ends::kBySignal:
      EXPECT_EQ(s.wait_exit(), killed_by(c.sig)) << s.screen_dump();
      break;
    case Ends::kStops:
      ASSERT_TRUE(s.wait_until([&] { return process_state(s.pid()) == 'T'; })) << "not stopped";
      EXPECT_TRUE(same_termios(s.termios_before(), s.termios_now())) << "while stopped";
      s.kill(SIGCONT);
      ASSERT_TRUE(s.wait_for_text(kPromptRow, 1, kPrompt)) << s.screen_dump();
      EXPECT_FALSE(same_termios(s.termios_before(), s.termios_now())) << "set up again";
      s.send("x");
      EXPECT_EQ(s.wait_exit(), exited(1)) << s.screen_dump();
      break;
  }
  EXPECT_TRUE(same_termios(s.termios_before(), s.termios_now()));
}

INSTANTIATE_TEST_SUITE_P(
    EverySignalTheManualNames, SignalAtTheFirstChange,
    ::testing::Values(AimedSignal{"CtrlC", keys::kCtrlC, SIGINT, Ends::kBreak},
                      AimedSignal{"CtrlBackslash", keys::kCtrlBackslash, SIGQUIT, Ends::kBySignal},
                      AimedSignal{"CtrlZ", keys::kCtrlZ, SIGTSTP, Ends::kStops},
                      AimedSignal{"Sigint", {}, SIGINT, Ends::kBreak},
                      AimedSignal{"Sigterm", {}, SIGTERM, Ends::kBySignal},
                      AimedSignal{"Sighup", {}, SIGHUP, Ends::kBySignal},
                      AimedSignal{"Sigquit", {}, SIGQUIT, Ends::kBySignal},
                      AimedSignal{"Sigtstp", {}, SIGTSTP, Ends::kStops}),
    [](const ::testing::TestParamInfo<AimedSignal>& info) { return std::string(info.param.name); });

// TERM values of terminals without cursor addressing: the screen's text as
// plain lines, never an escape byte; keys still come from the terminal.
TEST_F(Rbear, PlainTerminalGetsNoEscapeSequenceAndKeysStillWork) {
  struct Case {
    const char* name;
    std::optional<std::string> term;
  };
  for (const Case& c : {Case{"dumb", "dumb"}, Case{"unknown", "unknown"}, Case{"empty", ""},
                        Case{"unset", std::nullopt}}) {
    SCOPED_TRACE(c.name);
    TempDir where;  // no kpl1.txt: the error stop, which waits for a key
    const std::unique_ptr<TermSession> s = start_in(where, {.env = {{"TERM", c.term}}});
    ASSERT_TRUE(s->wait_until([&] { return s->raw_output().find(kPrompt) != std::string::npos; }))
        << s->raw_output();
    s->send("x");
    EXPECT_EQ(s->wait_exit(), exited(1));
    const std::string& out = s->raw_output();
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
    const std::size_t title = out.find(kTitle);
    ASSERT_NE(title, std::string::npos) << out;
    EXPECT_EQ(out.substr(title + std::string_view(kTitle).size(), 2), "\r\n") << out;
    EXPECT_NE(out.find("DOS error 2 while opening kpl1.txt."), std::string::npos) << out;
    EXPECT_NE(out.find("Error description: File not found"), std::string::npos) << out;
    EXPECT_TRUE(same_termios(s->termios_before(), s->termios_now()));
  }
}

// Regression: Ctrl-S and Ctrl-Q went to the terminal's flow control, so they
// froze the screen and did not end the key wait.
TEST_F(Rbear, FlowControlKeysEndTheKeyWaitLikeAnyOther) {
  for (const std::string_view key : {std::string_view("\x13"), std::string_view("\x11")}) {
    SCOPED_TRACE(static_cast<int>(key[0]));
    const std::unique_ptr<TermSession> s = start();  // no kpl1.txt: the error stop
    await_prompt(*s);
    s->send(key);
    EXPECT_EQ(s->wait_exit(), exited(1));
    EXPECT_EQ(s->unread_input(), "");
    EXPECT_TRUE(same_termios(s->termios_before(), s->termios_now()));
  }
}

}  // namespace
}  // namespace rbear::e2e
