// The fixture every end-to-end test of rbear starts from: a fresh working
// directory, the built program started in it on a pseudo-terminal or
// without any terminal, and the wait for the error stop's prompt.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fixture_data.h"

#include "e2e/term_fixture.h"

namespace rbear::e2e {

// The screen layout and the file names every test of rbear looks at.
using rbear::testing::kCountColumn;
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

// At most this many runs for a test that must act on a run during its
// pass. A loaded machine can hold the test back for longer than the rest of
// a pass takes; when what the run has done shows that the act came after
// the pass (the list replaced, or the run complete), that outcome is
// checked as documented for it and the run is made again.
inline constexpr int kRunsToActDuringAPass = 5;

class Rbear : public ::testing::Test {
 protected:
  // The built rbear in `dir` (or `where`, for a test of several runs), on a
  // terminal.
  std::unique_ptr<TermSession> start(TermOptions opts = {}) const { return start_in(dir, opts); }
  static std::unique_ptr<TermSession> start_in(const TempDir& where, TermOptions opts = {}) {
    opts.cwd = where.path();
    return std::make_unique<TermSession>(std::vector<std::string>{RBEAR_BINARY}, opts);
  }

  // The built rbear in `dir` (or `where`), with no terminal at all.
  RunResult run_plain(RunOptions opts = {}) const { return run_plain_in(dir, opts); }
  static RunResult run_plain_in(const TempDir& where, RunOptions opts = {}) {
    opts.cwd = where.path();
    return run_without_terminal({RBEAR_BINARY}, opts);
  }

  // Waits for the error stop's prompt and checks that the program then waits
  // for a key instead of ending on its own.
  static void await_prompt(TermSession& s) {
    ASSERT_TRUE(s.wait_for_text(kPromptRow, 1, kPrompt)) << s.screen_dump();
    s.pump_for(std::chrono::milliseconds{200});
    ASSERT_TRUE(s.running()) << "ended without waiting for a key: " << s.wait_exit();
  }

  TempDir dir;
};

}  // namespace rbear::e2e
