// End-to-end tests of the command line: --help, -h and --version answer and
// end without starting the run (no file opened or written, no terminal
// setting changed, nothing drawn), every other argument is ignored, and the
// version printed is the project's, the one the manual page shows.
//
// Each option is tried in a directory ready for a real run (home file,
// station list and a leftover work file, which a run would replace), so
// that a run started by mistake would show in the files.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/fixture_data.h"
#include "support/text_lines.h"

#include "e2e/term_fixture.h"

namespace rbear::e2e {
namespace {

using rbear::testing::count_row;
using rbear::testing::kCalculating;
using rbear::testing::kCountLabel;
using rbear::testing::kCountRow;
using rbear::testing::kEast;
using rbear::testing::kFarEast;
using rbear::testing::kHome;
using rbear::testing::kHomeLine;
using rbear::testing::kList;
using rbear::testing::kPrompt;
using rbear::testing::kStationExamples;
using rbear::testing::kTitle;
using rbear::testing::kTitleRow;
using rbear::testing::kWork;

using rbear::testing::lines_of;

// The first worked example, with an old note where the run writes.
const std::string kStation = std::string(kStationExamples[0].station) + " OLD\r\n";
const std::string kUpdated = std::string(kStationExamples[0].updated) + "\r\n";
constexpr const char* kLeftover = "lines of an earlier run\r\n";

// The version as the build knows it (project(VERSION) in CMakeLists.txt),
// passed in by the build rather than taken from the program's header.
const std::string kVersionLine = std::string("rbear ") + RBEAR_PROJECT_VERSION;

// What a directory entry is: its bytes, inode, size and modification time.
// A file rewritten with the same bytes, or replaced by a copy, differs.
struct EntryState {
  std::string bytes;
  ino_t inode = 0;
  timespec mtime{};
  mode_t mode = 0;

  bool operator==(const EntryState& o) const {
    return bytes == o.bytes && inode == o.inode && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && mode == o.mode;
  }
};
std::ostream& operator<<(std::ostream& os, const EntryState& e) {
  return os << "inode " << e.inode << ", mode " << std::oct << e.mode << std::dec << ", mtime "
            << e.mtime.tv_sec << "." << e.mtime.tv_nsec << ", " << e.bytes.size() << " bytes";
}

EntryState state_of(const TempDir& dir, const char* name) {
  EntryState e;
  struct stat st {};
  if (lstat(dir.path(name).c_str(), &st) != 0) return e;
  e.bytes = dir.read_file(name).value_or("");
  e.inode = st.st_ino;
  e.mtime = st.st_mtim;
  e.mode = st.st_mode;
  return e;
}

// A directory ready for a run, and everything in it as it was.
class ReadyDir {
 public:
  ReadyDir() {
    dir.write_file(kHome, kHomeLine);
    dir.write_file(kList, kStation);
    dir.write_file(kWork, kLeftover);
    for (const char* name : {kHome, kList, kWork}) before.push_back(state_of(dir, name));
  }
  // Nothing in the directory changed, came or went.
  void expect_untouched() const {
    EXPECT_EQ(dir.list(), (std::vector<std::string>{kWork, kHome, kList}));
    int i = 0;
    for (const char* name : {kHome, kList, kWork})
      EXPECT_EQ(state_of(dir, name), before[i++]) << name << " was changed";
  }

  TempDir dir;
  std::vector<EntryState> before;
};

// The text a terminal receives for `text` written by the program: the line
// discipline turns LF into CR LF.
std::string on_terminal(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The usage: short, on standard output, naming what the program does, both
// files and their columns, every exit status, that other arguments are
// ignored, and the manual page.
void expect_usage(const std::string& out) {
  const std::vector<std::string> lines = lines_of(out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "Usage: rbear [--help | --version]");
  EXPECT_EQ(lines.back(), "See rbear(1).");
  EXPECT_LE(lines.size(), 24u) << "fits on one screen";
  for (const std::string& line : lines) EXPECT_LE(line.size(), 79u) << line;
  for (const char* needed : {"range", "bearing", "kpl1.txt", "kpl2.txt", "columns 1-5",
                             "columns 6-11", "columns 1-20", "21-25", "26-31", "32-34", "35-39",
                             "-h, --help", "--version", "Any other argument is ignored.",
                             "0 the list was updated", "1 a handled error", "2-162", "255 Ctrl-C"})
    EXPECT_NE(out.find(needed), std::string::npos) << "no \"" << needed << "\" in\n" << out;
}

struct OptionCase {
  const char* name;
  std::vector<std::string> args;
  bool version;  // false: the usage
};
void PrintTo(const OptionCase& c, std::ostream* os) {
  *os << c.name;
}

class RbearOption : public ::testing::TestWithParam<OptionCase> {
 protected:
  std::vector<std::string> argv() const {
    std::vector<std::string> v{RBEAR_BINARY};
    v.insert(v.end(), GetParam().args.begin(), GetParam().args.end());
    return v;
  }
  void expect_answer(const std::string& out) const {
    if (GetParam().version) {
      EXPECT_EQ(out, kVersionLine + "\n");
    } else {
      expect_usage(out);
    }
  }
  ReadyDir ready;
};

// On a terminal: the answer and nothing else reaches the screen (no escape
// sequence: the screen is neither cleared nor drawn on), the terminal's
// settings are as they were, the directory is untouched, and the program
// ends at once with 0 without waiting for a key.
TEST_P(RbearOption, OnATerminalAnswersAndTouchesNothing) {
  TermSession s(argv(), {.cwd = ready.dir.path()});
  ASSERT_EQ(s.wait_exit(), exited(0)) << s.screen_dump();
  EXPECT_EQ(s.raw_output().find('\x1b'), std::string::npos) << "an escape sequence was sent";
  // The line discipline's CR LF taken back to LF: the program wrote no CR
  // of its own.
  const std::string& out = s.raw_output();
  std::string text;
  for (std::size_t i = 0; i < out.size(); ++i)
    if (!(out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n')) text += out[i];
  EXPECT_EQ(on_terminal(text), out) << "a CR the program wrote itself";
  expect_answer(text);
  EXPECT_TRUE(same_termios(s.termios_before(), s.termios_now()));
  ready.expect_untouched();
}

// Without a terminal (a script, a pipe): the same answer on standard output,
// nothing on standard error, nothing touched.
TEST_P(RbearOption, WithoutATerminalAnswersOnStandardOutput) {
  RunResult r = run_without_terminal(argv(), {.cwd = ready.dir.path()});
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, exited(0)) << r.out << r.err;
  expect_answer(r.out);
  EXPECT_EQ(r.err, "");
  ready.expect_untouched();
}

INSTANTIATE_TEST_SUITE_P(
    Options, RbearOption,
    ::testing::Values(OptionCase{"help", {"--help"}, false}, OptionCase{"h", {"-h"}, false},
                      OptionCase{"version", {"--version"}, true},
                      // The first of the two options decides.
                      OptionCase{"version_then_help", {"--version", "--help"}, true},
                      OptionCase{"h_then_version", {"-h", "--version"}, false},
                      // Ignored arguments before the option do not hide it.
                      OptionCase{"after_ignored_arguments", {"kpl2.txt", "-x", "--version"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The help and the version print exactly the same text on a terminal and
// without one, so scripts see what people see.
TEST(RbearOptions, SameTextWithAndWithoutATerminal) {
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    ReadyDir ready;
    TermSession s({RBEAR_BINARY, option}, {.cwd = ready.dir.path()});
    ASSERT_EQ(s.wait_exit(), exited(0));
    RunResult r = run_without_terminal({RBEAR_BINARY, option}, {.cwd = ready.dir.path()});
    EXPECT_EQ(on_terminal(r.out), s.raw_output());
  }
}

// Standard output that cannot take the text (a full disk) is an error, as
// for other command-line tools: said on standard error, status 1.
TEST(RbearOptions, FailedWriteOfTheAnswerEndsWithStatus1) {
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    ReadyDir ready;
    RunResult r = run_without_terminal(
        {"/bin/sh", "-c", "exec \"$0\" \"$1\" >/dev/full", RBEAR_BINARY, option},
        {.cwd = ready.dir.path()});
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, exited(1));
    EXPECT_EQ(r.err, "rbear: cannot write to standard output: No space left on device\n");
    ready.expect_untouched();
  }
}

struct IgnoredCase {
  const char* name;
  std::vector<std::string> args;
};
void PrintTo(const IgnoredCase& c, std::ostream* os) {
  *os << c.name;
}

class RbearIgnoredArguments : public ::testing::TestWithParam<IgnoredCase> {};

// Any other argument changes nothing: the run is the normal one, on a
// terminal and without one. After "--" even --help is an ignored argument.
TEST_P(RbearIgnoredArguments, RunIsTheNormalOne) {
  std::vector<std::string> argv{RBEAR_BINARY};
  argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
  {
    SCOPED_TRACE("on a terminal");
    TempDir dir;
    dir.write_file(kHome, kHomeLine);
    dir.write_file(kList, kStation);
    dir.write_file(kWork, kLeftover);
    TermSession s(argv, {.cwd = dir.path()});
    ASSERT_EQ(s.wait_exit(), exited(0)) << s.screen_dump();
    EXPECT_EQ(s.row_text(kTitleRow), kTitle) << s.screen_dump();
    EXPECT_EQ(s.row_text(kCountRow), count_row(1)) << s.screen_dump();
    EXPECT_EQ(dir.read_file(kList), kUpdated);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{kHome, kList})) << "the work file went";
    EXPECT_TRUE(same_termios(s.termios_before(), s.termios_now()));
  }
  {
    SCOPED_TRACE("without a terminal");
    TempDir dir;
    dir.write_file(kHome, kHomeLine);
    dir.write_file(kList, kStation);
    RunResult r = run_without_terminal(argv, {.cwd = dir.path()});
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, exited(0)) << r.out << r.err;
    EXPECT_EQ(dir.read_file(kList), kUpdated);
    EXPECT_EQ(lines_of(r.out),
              (std::vector<std::string>{"", kTitle, "", "", kCalculating, count_row(1)}));
  }
}

INSTANTIATE_TEST_SUITE_P(Arguments, RbearIgnoredArguments,
                         ::testing::Values(IgnoredCase{"unknown_option", {"--frobnicate"}},
                                           IgnoredCase{"file_names", {"kpl1.txt", "other.txt"}},
                                           IgnoredCase{"option_like_words",
                                                       {"-help", "--HELP", "-v", "--versions"}},
                                           IgnoredCase{"empty_argument", {""}},
                                           IgnoredCase{"help_after_double_dash", {"--", "--help"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The first line of a file (empty when it cannot be read).
std::string first_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// One version everywhere: the program's --version, the built manual page's
// title line, the Debian changelog's latest entry and CHANGELOG.md's latest
// release all give the project's version.
TEST(RbearVersion, ProgramManualAndChangelogsAgreeWithTheProject) {
  const std::string version = RBEAR_PROJECT_VERSION;
  ASSERT_FALSE(version.empty());

  RunResult r = run_without_terminal({RBEAR_BINARY, "--version"});
  EXPECT_EQ(r.out, "rbear " + version + "\n");

  const std::string th = first_line(RBEAR_MANUAL);
  ASSERT_EQ(th.rfind(".TH RBEAR 1 ", 0), 0u) << th;
  EXPECT_NE(th.find("\"rbear " + version + "\""), std::string::npos) << th;

  EXPECT_EQ(first_line(std::string(RBEAR_SOURCE_DIR) + "/packaging/changelog")
                .rfind("rbear (" + version + ") ", 0),
            0u);

  // The changes not released yet, when there are any, come first under
  // "## Unreleased"; the heading after them is the latest release's.
  std::ifstream changes(std::string(RBEAR_SOURCE_DIR) + "/CHANGELOG.md");
  std::string line;
  while (std::getline(changes, line) && (line.rfind("## ", 0) != 0 || line == "## Unreleased")) {
  }
  EXPECT_EQ(line.rfind("## " + version + " ", 0), 0u) << "latest release heading: " << line;
}

// The whole of a file of the source tree.
std::string source_file(const char* name) {
  std::ifstream in(std::string(RBEAR_SOURCE_DIR) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The manual page's source with the escapes of its hyphens and minus signs
// taken out, as a reader sees the text.
std::string unescaped_manual() {
  std::string text = source_file("doc/rbear.1.in");
  for (std::size_t at = 0; (at = text.find("\\-", at)) != std::string::npos;) text.erase(at, 1);
  return text;
}

// README.md and rbear(1) quoted the screen's texts and the worked example,
// and nothing checked them against the program: a title changed in the
// program and in the tests would have left them wrong. Each text the run
// shows (taken from the one source the tests check the program with) is
// quoted as it is.
TEST(RbearDocs, TheScreenTextsTheyQuoteAreTheProgramsOwn) {
  const std::string readme = source_file("README.md");
  const std::string manual = unescaped_manual();
  ASSERT_FALSE(readme.empty());
  ASSERT_FALSE(manual.empty());
  // The count's label as the prose quotes it: without the blanks around it.
  std::string label = kCountLabel;
  label = label.substr(label.find_first_not_of(' '));
  label.erase(label.find_last_not_of(' ') + 1);
  for (const std::string& text :
       {std::string(kTitle), std::string(kCalculating), label, std::string(kPrompt)}) {
    EXPECT_NE(readme.find("`" + text + "`"), std::string::npos)
        << "README.md lacks `" << text << "`";
  }
  for (const std::string& text : {std::string(kCalculating), label, std::string(kPrompt)}) {
    EXPECT_NE(manual.find("\"" + text + "\""), std::string::npos)
        << "doc/rbear.1.in lacks \"" << text << "\"";
  }
  // The worked examples: the home line, and a station line and what it
  // becomes, in the manual the one east of Greenwich as they are and in the
  // README the first under the name LONDON.
  const std::string home = std::string(kHomeLine).substr(0, std::string(kHomeLine).find('\r'));
  for (const std::string& line :
       {home, std::string(kFarEast.station), std::string(kFarEast.updated)}) {
    EXPECT_NE(manual.find("\n" + line + "\n"), std::string::npos)
        << "doc/rbear.1.in lacks " << line;
  }
  const std::string station = kEast.station, updated = kEast.updated;
  const std::string london = "LONDON" + std::string(14, ' ');
  for (const std::string& line : {home, london + station.substr(20), london + updated.substr(20)}) {
    EXPECT_NE(readme.find("    " + line + "\n"), std::string::npos) << "README.md lacks " << line;
  }
}

}  // namespace
}  // namespace rbear::e2e
