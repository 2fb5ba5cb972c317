// End-to-end tests of what rbear does to the terminal: a crash still gives
// the settings back; terminals that take no escape sequences get plain
// text; flow-control keys are keys.
#include <sched.h>
#include <signal.h>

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
