// End-to-end tests of the whole run: the built rbear in a fresh directory
// holding kpl1.txt and kpl2.txt, on a pseudo-terminal read through a
// terminal emulator (and once without any terminal). Each test checks the
// screen cell by cell, the exit status, and the files left behind.
//
// The expected updated lines are the worked examples of the program's data
// format (home 40.70 N 74.00 W), written out by hand (here and in
// support/fixture_data.h), never taken from the program's own output.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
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

using rbear::testing::kBadLatitude;
using rbear::testing::kCalculating;
using rbear::testing::kCountLabel;
using rbear::testing::kEast;
using rbear::testing::kNorth;
using rbear::testing::kSecondHome;
using rbear::testing::kStationExamples;
using rbear::testing::kTitleRow;
using rbear::testing::kUpdatedLineBytes;
using rbear::testing::kWork;
using rbear::testing::kWriteErrorRow;
using rbear::testing::lines_of;
using rbear::testing::StationExample;
using rbear::testing::unconverted_line;

using namespace std::chrono_literals;

// The suite of these tests.
using RbearRun = Rbear;

// A station line and the updated line it gives.
struct ListExample {
  std::string station;
  std::string updated;
};

// The worked examples and two more station lines: one with an old bearing,
// range and note after the written columns, one whose latitude does not convert.
const std::vector<ListExample> kExamples = [] {
  std::vector<ListExample> all;
  for (const StationExample& e : kStationExamples) all.push_back({e.station, e.updated});
  all.push_back({std::string(kEast.updated) + " OLD NOTE", kEast.updated});
  all.push_back({kBadLatitude.station, kBadLatitude.updated});
  return all;
}();

// The first worked example's columns from 21 on, before and after the update.
const std::string kEastPosition = std::string(kEast.station).substr(kNameWidth);
const std::string kEastUpdated = std::string(kEast.updated).substr(kNameWidth);
// The last one's line ended inside the longitude field (74.1 for 74.10).
const std::string kNorthShort = std::string(kNorth.station).substr(0, 30);

// The station lines, each ended by `eol`.
std::string example_list(const std::string& eol = "\r\n") {
  std::string text;
  for (const ListExample& e : kExamples) text += std::string(e.station) + eol;
  return text;
}

// What the list becomes: the updated lines, each ended by CR LF.
std::string example_updated() {
  std::string text;
  for (const ListExample& e : kExamples) text += std::string(e.updated) + "\r\n";
  return text;
}

// `n` distinct station lines (numbered names, EAST STATION's position), so
// that order and completeness of the updated list can be checked.
std::string numbered_name(int i) {
  // Five digits after "STATION ", then blanks to the name field's 20
  // columns; the count taken as unsigned, so the text can never be longer.
  constexpr unsigned kNumbers = 100000;
  char name[21];
  std::snprintf(name, sizeof name, "STATION %05u       ", static_cast<unsigned>(i) % kNumbers);
  return name;
}
std::string numbered_list(int n) {
  std::string text;
  text.reserve(static_cast<std::size_t>(n) * 33);
  for (int i = 0; i < n; ++i) text += numbered_name(i) + kEastPosition + "\r\n";
  return text;
}
std::string numbered_updated(int n) {
  std::string text;
  text.reserve(static_cast<std::size_t>(n) * kUpdatedLineBytes);
  for (int i = 0; i < n; ++i) text += numbered_name(i) + kEastUpdated + "\r\n";
  return text;
}

// A literal's bytes, NULs included.
template <std::size_t N>
std::string bytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}

// Row 6 after the pass: the label and the count as shown (5 columns).
std::string count_row(const char* count) {
  return std::string(kCountLabel) + count;
}

// "SSSS:OOOO." with upper-case hexadecimal digits: where a run-time stop
// happened.
bool is_code_location(std::string_view text) {
  if (text.size() != 10 || text[4] != ':' || text[9] != '.') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 7, 8})
    if (!std::isdigit(static_cast<unsigned char>(text[i])) && (text[i] < 'A' || text[i] > 'F'))
      return false;
  return true;
}

// A number right-justified in 5 columns: blanks, then at least one digit.
bool is_count_field(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  return text.size() == 5 && first != std::string_view::npos &&
         text.find_first_not_of("0123456789", first) == std::string_view::npos;
}

mode_t mode_of(const TempDir& dir, const char* name) {
  struct stat st {};
  if (lstat(dir.path(name).c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

std::string rtrim(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The whole screen must be exactly `rows` (row number -> text, every other
// row blank).
void expect_screen(const TermSession& s, const std::vector<std::pair<int, std::string>>& rows) {
  for (int r = 1; r <= s.rows(); ++r) {
    std::string want;
    for (const auto& [row, text] : rows)
      if (row == r) want = text;
    EXPECT_EQ(s.row_text(r), rtrim(want)) << "row " << r << "\n" << s.screen_dump();
  }
}

// What a directory entry holds, for before/after comparisons: the bytes of a
// file, or a mark for a directory or no entry.
std::string snapshot(const TempDir& dir, const char* name) {
  struct stat st {};
  if (lstat(dir.path(name).c_str(), &st) != 0) return "<no entry>";
  if (S_ISDIR(st.st_mode)) return "<directory>";
  return dir.read_file(name).value_or("<unreadable>");
}

// ============================== complete runs ================================

struct ListCase {
  const char* name;
  std::string home;
  std::string list;
  std::string want;   // the list after the run
  const char* count;  // row 6, columns 26-30
};
void PrintTo(const ListCase& c, std::ostream* os) {
  *os << c.name;
}

class RbearCompleteRun : public RbearRun, public ::testing::WithParamInterface<ListCase> {};

// A complete run: the list is replaced by its updated lines, nothing else is
// left in the directory, the screen holds the title, the two labels and the
// final count and nothing else, and the terminal is given back as found.
TEST_P(RbearCompleteRun, ReplacesTheListByItsUpdatedLines) {
  const ListCase& c = GetParam();
  dir.write_file(kHome, c.home);
  dir.write_file(kList, c.list, 0640);
  auto s = start();
  ASSERT_EQ(s->wait_exit(), exited(0)) << s->screen_dump();
  EXPECT_EQ(dir.read_file(kList), c.want);
  EXPECT_EQ(dir.read_file(kHome), c.home) << "the home file is never written";
  EXPECT_EQ(dir.list(), (std::vector<std::string>{kHome, kList})) << "no work file left";
  EXPECT_EQ(mode_of(dir, kList), 0640u) << "the replaced list keeps its permission bits";
  expect_screen(*s, {{2, kTitle}, {5, kCalculating}, {6, count_row(c.count)}});
  // The cursor stays where the last text left it: after the count, or after
  // the label when no line was handled.
  const bool counted = std::string_view(c.count) != "     ";
  EXPECT_EQ(s->cursor(), (Pos{6, counted ? 31 : 26}));
  EXPECT_TRUE(same_termios(s->termios_before(), s->termios_now()));
}

INSTANTIATE_TEST_SUITE_P(
    Lists, RbearCompleteRun,
    ::testing::Values(
        ListCase{"worked_examples", kHomeLine, example_list(), example_updated(), "    7"},
        // The home fields may be right-aligned with blanks: 40.7 N, 74.0 W.
        ListCase{"home_with_blanks", " 40.7  74.0\r\n", example_list(), example_updated(), "    7"},
        // Another home position (2.35 E) changes only the columns from 32 on.
        ListCase{"second_home_line", std::string(kSecondHome.home) + "ignored\r\n",
                 std::string(kEast.updated) + "\r\n", std::string(kSecondHome.updated) + "\r\n",
                 "    1"},
        // Lines ended by LF alone are still lines (the last one has no end at
        // all): every one is kept, and written back with CR LF.
        ListCase{"lf_only_list", kHomeLine,
                 example_list("\n").substr(0, example_list("\n").size() - 1), example_updated(),
                 "    7"},
        // Lines shorter than 31 characters are padded with blanks to 31, so
        // the bearing always starts in column 32; one that ends in
        // the longitude field still converts.
        ListCase{"short_lines_padded", kHomeLine, kNorthShort + "\r\nHEADING\r\n\r\n",
                 kNorthShort + " " + std::string(kNorth.updated).substr(kKeptColumns) + "\r\n" +
                     unconverted_line("HEADING") + "\r\n" + unconverted_line("") + "\r\n",
                 "    3"},
        // A line longer than 255 characters: the rest of it is skipped and the
        // next read starts on the following line.
        ListCase{"line_of_300_characters", kHomeLine,
                 std::string(kExamples[0].station) + std::string(269, 'x') + "\r\n" +
                     kExamples[1].station + "\r\n",
                 std::string(kExamples[0].updated) + "\r\n" + kExamples[1].updated + "\r\n",
                 "    2"},
        // CR alone ends a line too.
        ListCase{"cr_only_list", kHomeLine, example_list("\r"), example_updated(), "    7"},
        // An empty list: no line handled, no count shown, an empty list left.
        ListCase{"empty_list", kHomeLine, "", "", "     "},
        // Ctrl-Z ends the data: nothing after it is read or kept.
        ListCase{"ctrl_z_at_line_start", kHomeLine,
                 std::string(kExamples[0].station) + "\r\n" + kExamples[1].station + "\r\n\x1a" +
                     kExamples[4].station + "\r\n",
                 std::string(kExamples[0].updated) + "\r\n" + kExamples[1].updated + "\r\n",
                 "    2"},
        ListCase{"ctrl_z_inside_a_line", kHomeLine,
                 std::string(kExamples[0].station) + "\r\nWEST STA\x1aTION        34.05118.25\r\n",
                 std::string(kExamples[0].updated) + "\r\n" + unconverted_line("WEST STA") + "\r\n",
                 "    2"},
        ListCase{"ctrl_z_first", kHomeLine, "\x1a" + example_list(), "", "     "},
        // The name columns are carried over byte for byte, whatever they hold.
        ListCase{"any_bytes_in_the_name", kHomeLine,
                 bytes("NUL \0 DEL \x7f HI \xff\xfe   ") + kEastPosition + " OLD\r\n",
                 bytes("NUL \0 DEL \x7f HI \xff\xfe   ") + kEastUpdated + "\r\n", "    1"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every run rebuilds the columns from 32 on, so a second run gives the same list.
TEST_F(RbearRun, RunningTwiceGivesTheSameList) {
  dir.write_file(kHome, kHomeLine);
  dir.write_file(kList, example_list());
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    auto s = start();
    ASSERT_EQ(s->wait_exit(), exited(0)) << s->screen_dump();
    EXPECT_EQ(dir.read_file(kList), example_updated());
    EXPECT_EQ(dir.list(), (std::vector<std::string>{kHome, kList}));
  }
}

// The updated list takes the place of the old one with its owner, group and
// permission bits: a private list of another user stays that user's and
// private.
TEST_F(RbearRun, ReplacedListKeepsItsOwnerGroupAndMode) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give the list another owner";
  constexpr uid_t kOwner = 4321;
  constexpr gid_t kGroup = 4322;
  dir.write_file(kHome, kHomeLine);
  dir.write_file(kList, example_list(), 0600);
  ASSERT_EQ(chown(dir.path(kList).c_str(), kOwner, kGroup), 0);
  auto s = start();
  ASSERT_EQ(s->wait_exit(), exited(0)) << s->screen_dump();
  EXPECT_EQ(dir.read_file(kList), example_updated());
  struct stat st {};
  ASSERT_EQ(stat(dir.path(kList).c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kOwner);
  EXPECT_EQ(st.st_gid, kGroup);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// The count is 16 bits wide: after 65,536 lines it shows 0, and still every
// line is written, in order.
TEST_F(RbearRun, CountWrapsTo0After65535AndEveryLineIsWritten) {
  constexpr int kLines = 65536;
  dir.write_file(kHome, kHomeLine);
  dir.write_file(kList, numbered_list(kLines));
  auto s = start();
  ASSERT_EQ(s->wait_exit(), exited(0)) << s->screen_dump();
  EXPECT_EQ(s->text_at(kCountRow, 1, 31), count_row("    0") + " ") << s->screen_dump();
  const std::optional<std::string> list = dir.read_file(kList);
  ASSERT_TRUE(list.has_value());
  EXPECT_TRUE(*list == numbered_updated(kLines)) << "updated list of " << list->size() << " bytes";
}

// ================== failures the program stops on itself =====================

struct HomeCase {
  const char* name;
  std::optional<std::string> home;  // nullopt: no home file
  std::string row4;
  std::string row18;
};
void PrintTo(const HomeCase& c, std::ostream* os) {
  *os << c.name;
}

class RbearHomeFails : public RbearRun, public ::testing::WithParamInterface<HomeCase> {};

// A home file that cannot be opened or does not convert: the message on row
// 4 (the field text as read), the description on row 18 only for a file
// error, the prompt on row 20; one key ends the run with status 1 before
// any file has been created or changed.
TEST_P(RbearHomeFails, MessageThenOneKeyEndsWithStatus1) {
  const HomeCase& c = GetParam();
  if (c.home) dir.write_file(kHome, *c.home);
  dir.write_file(kList, example_list());
  const std::vector<std::string> files_before = dir.list();
  auto s = start();
  await_prompt(*s);
  std::vector<std::pair<int, std::string>> rows{{2, kTitle}, {4, c.row4}, {20, kPrompt}};
  if (!c.row18.empty()) rows.emplace_back(18, c.row18);
  expect_screen(*s, rows);
  s->send("x");
  EXPECT_EQ(s->wait_exit(), exited(1)) << s->screen_dump();
  EXPECT_EQ(dir.list(), files_before) << "nothing created";
  EXPECT_EQ(dir.read_file(kList), example_list());
  EXPECT_EQ(dir.read_file(kHome), c.home);
  EXPECT_TRUE(same_termios(s->termios_before(), s->termios_now()));
}

INSTANTIATE_TEST_SUITE_P(
    Home, RbearHomeFails,
    ::testing::Values(
        HomeCase{"missing", std::nullopt, "DOS error 2 while opening kpl1.txt.",
                 "Error description: File not found"},
        HomeCase{"bad_latitude", "4O.70 74.00\r\n", "Invalid home latitude: 4O.70", ""},
        HomeCase{"bad_longitude", "40.70 7A.00\r\n", "Invalid home longitude:  7A.00", ""},
        // The latitude is checked first: only it is reported.
        HomeCase{"both_bad", "4O.70 7A.00\r\n", "Invalid home latitude: 4O.70", ""},
        // An empty file reads as one empty line: nothing after the text.
        // The field text is shown as read; a tab (never a blank) is drawn as
        // its PC glyph, not acted on.
        HomeCase{"tab_before_latitude", "\t40.7 74.00\r\n", "Invalid home latitude: \u25cb40.7",
                 ""},
        HomeCase{"empty_file", "", "Invalid home latitude: ", ""},
        HomeCase{"empty_first_line", "\r\n40.70 74.00\r\n", "Invalid home latitude: ", ""},
        // Blanks are allowed before a number, never after it.
        HomeCase{"latitude_left_aligned", "40.7  74.0\r\n", "Invalid home latitude: 40.7 ", ""},
        // Only the first line counts, even when a later one is good.
        HomeCase{"only_first_line", "home\r\n40.70 74.00\r\n", "Invalid home latitude: home", ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct OpenCase {
  const char* name;
  void (*setup)(const TempDir&);
  std::string row4;
  std::string row18;
  std::vector<std::string> files_after;
  std::string work_after;  // what has the work file's name after the run
};
void PrintTo(const OpenCase& c, std::ostream* os) {
  *os << c.name;
}

class RbearOpenFails : public RbearRun, public ::testing::WithParamInterface<OpenCase> {};

// The work file cannot be made or the list cannot be opened: the message on
// row 4 naming the file, before the progress labels; the description on row
// 18; one key ends the run with status 1.
TEST_P(RbearOpenFails, MessageNamesTheFileAndTheRunEndsWithStatus1) {
  const OpenCase& c = GetParam();
  dir.write_file(kHome, kHomeLine);
  c.setup(dir);
  const std::string list_before = snapshot(dir, kList);
  auto s = start();
  await_prompt(*s);
  expect_screen(*s, {{2, kTitle}, {4, c.row4}, {18, c.row18}, {20, kPrompt}});
  s->send(keys::kEnter);
  EXPECT_EQ(s->wait_exit(), exited(1)) << s->screen_dump();
  EXPECT_EQ(dir.list(), c.files_after);
  EXPECT_EQ(snapshot(dir, kList), list_before);
  EXPECT_EQ(snapshot(dir, kWork), c.work_after);
  EXPECT_EQ(dir.read_file(kHome), kHomeLine);
  EXPECT_TRUE(same_termios(s->termios_before(), s->termios_now()));
}

INSTANTIATE_TEST_SUITE_P(Open, RbearOpenFails,
                         ::testing::Values(
                             // The work file made before the list is opened stays, empty.
                             OpenCase{"list_missing",
                                      [](const TempDir&) {},
                                      "DOS error 2 while opening kpl2.txt.",
                                      "Error description: File not found",
                                      {kWork, kHome},
                                      ""},
                             OpenCase{"list_is_a_directory",
                                      [](const TempDir& d) {
                                        ASSERT_EQ(mkdir(d.path(kList).c_str(), 0755), 0);
                                      },
                                      "DOS error 5 while opening kpl2.txt.",
                                      "Error description: File access denied",
                                      {kWork, kHome, kList},
                                      ""},
                             // A directory named like the work file is never removed.
                             OpenCase{"work_file_is_a_directory",
                                      [](const TempDir& d) {
                                        d.write_file(kList, example_list());
                                        ASSERT_EQ(mkdir(d.path(kWork).c_str(), 0755), 0);
                                      },
                                      "DOS error 5 while opening $rbear.tmp.",
                                      "Error description: File access denied",
                                      {kWork, kHome, kList},
                                      "<directory>"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A disk that fills up while the updated lines are written (a file size
// limit of 1000 bytes on the program): the failure surfaces at the write
// that hands over the buffer reaching byte 1024, which is in the line
// after the last one the count shows. The list stays as it was.
TEST_F(RbearRun, DiskFullWhileWritingStopsWithRow7AndStatus1) {
  constexpr std::size_t kLimit = 1000;
  constexpr std::size_t kHandedOver = 1024;  // the end of the buffer that crosses kLimit
  constexpr std::size_t kFailingLine = (kHandedOver + kUpdatedRowBytes - 1) / kUpdatedRowBytes;
  dir.write_file(kHome, kHomeLine);
  dir.write_file(kList, numbered_list(100));
  auto s = start({.fsize_limit = kLimit});
  await_prompt(*s);
  expect_screen(*s, {{2, kTitle},
                     {5, kCalculating},
                     {6, rbear::testing::count_row(kFailingLine - 1)},
                     {kWriteErrorRow, "DOS Error 101 writing updates to $rbear.tmp"},
                     {kDescriptionRow, "Error description: Disk write error"},
                     {20, kPrompt}});
  s->send("x");
  EXPECT_EQ(s->wait_exit(), exited(1)) << s->screen_dump();
  EXPECT_EQ(dir.read_file(kList), numbered_list(100)) << "the list is unchanged";
  EXPECT_EQ(dir.read_file(kWork), numbered_updated(100).substr(0, kLimit));
  EXPECT_TRUE(same_termios(s->termios_before(), s->termios_now()));
}

// ======================= run-time stops after the pass =======================

struct StopCase {
  const char* name;
  std::string list;
  mode_t list_mode;
  std::optional<std::uint64_t> fsize_limit;
  int code;
  const char* count;
  std::string work_after;  // what the work file holds after the stop
};
void PrintTo(const StopCase& c, std::ostream* os) {
  *os << c.name;
}

class RbearRuntimeStop : public RbearRun, public ::testing::WithParamInterface<StopCase> {};

// A failure after the last line has been handled ends the run at once with
// the run-time stop: its report follows the count on row 6, the exit status
// is the code, there is no key wait, and the list is left as it was.
TEST_P(RbearRuntimeStop, ReportAfterTheCountAndListUnchanged) {
  const StopCase& c = GetParam();
  dir.write_file(kHome, kHomeLine);
  dir.write_file(kList, c.list, c.list_mode);
  auto s = start({.fsize_limit = c.fsize_limit});
  ASSERT_EQ(s->wait_exit(), exited(c.code)) << s->screen_dump();
  char code[4];
  std::snprintf(code, sizeof code, "%03d", c.code);
  const std::string report = std::string(kCountLabel) + c.count + "Runtime error " + code + " at ";
  const std::string row6 = s->row_text(kCountRow);
  EXPECT_EQ(row6.substr(0, report.size()), report) << s->screen_dump();
  EXPECT_TRUE(is_code_location(row6.substr(std::min(report.size(), row6.size()))))
      << "\"" << row6 << "\" must end with the location SSSS:OOOO and a full stop";
  EXPECT_EQ(s->cursor(), (Pos{7, 1})) << "the report ends with CR LF";
  for (int row : {4, 7, 18, 20}) EXPECT_EQ(s->row_text(row), "") << "row " << row;
  EXPECT_EQ(dir.read_file(kList), c.list) << "the list is unchanged";
  EXPECT_EQ(mode_of(dir, kList), c.list_mode);
  EXPECT_EQ(dir.read_file(kWork), c.work_after);
  EXPECT_TRUE(same_termios(s->termios_before(), s->termios_now()));
}

INSTANTIATE_TEST_SUITE_P(
    Stops, RbearRuntimeStop,
    ::testing::Values(
        // The last partial buffer only goes out when the work file is closed:
        // 10 lines are 410 bytes, 3 full buffers (384 bytes) fit the limit,
        // the last 26 bytes do not.
        StopCase{"disk_full_at_close", numbered_list(10), 0644, 384, 101, "   10",
                 numbered_updated(10).substr(0, 384)},
        // A list without any write permission bit is read and processed, then
        // not replaced (for root too); the updated lines stay in the work file.
        StopCase{"read_only_list", example_list(), 0444, std::nullopt, 5, "    7",
                 example_updated()}),
    [](const auto& info) { return std::string(info.param.name); });

// Sets or clears the immutable attribute of a file; false where the file
// system or the process's privileges do not allow it.
bool set_immutable(const std::string& path, bool on) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  close(fd);
  return ok;
}

// A list that may not be replaced although it has write permission (here an
// immutable file, which refuses even root): the rename fails, the run ends
// with the run-time stop and its code, the old list stays under its name and
// the updated lines stay in the work file.
TEST_F(RbearRun, RefusedReplacementKeepsTheListAndTheWorkFile) {
  dir.write_file(kHome, kHomeLine);
  dir.write_file(kList, example_list());
  if (!set_immutable(dir.path(kList), true))
    GTEST_SKIP() << "no immutable attribute here (file system or privileges)";
  struct Unlock {
    std::string path;
    ~Unlock() { set_immutable(path, false); }
  } unlock{dir.path(kList)};
  auto s = start();
  ASSERT_EQ(s->wait_exit(), exited(5)) << s->screen_dump();
  const std::string report = count_row("    7") + "Runtime error 005 at ";
  const std::string row6 = s->row_text(kCountRow);
  EXPECT_EQ(row6.substr(0, report.size()), report) << s->screen_dump();
  EXPECT_TRUE(is_code_location(row6.substr(std::min(report.size(), row6.size())))) << row6;
  EXPECT_EQ(dir.read_file(kList), example_list()) << "the old list is kept";
  EXPECT_EQ(dir.read_file(kWork), example_updated()) << "the updated lines are kept";
  EXPECT_TRUE(same_termios(s->termios_before(), s->termios_now()));
}

// ============================= the work file =================================

struct WorkEntryCase {
  const char* name;
  // Makes the entry named $rbear.tmp in `dir`, possibly pointing at
  // `outside` (a file in another directory).
  void (*make)(const TempDir& dir, const std::string& outside);
};
void PrintTo(const WorkEntryCase& c, std::ostream* os) {
  *os << c.name;
}

class RbearWorkEntry : public RbearRun, public ::testing::WithParamInterface<WorkEntryCase> {};

// Whatever has the work file's name before the run is replaced without
// comment, and the run never writes through it into another file.
TEST_P(RbearWorkEntry, IsReplacedAndNothingOutsideChanges) {
  TempDir elsewhere;
  const std::string precious = "do not touch\r\n";
  elsewhere.write_file("precious.txt", precious);
  dir.write_file(kHome, kHomeLine);
  dir.write_file(kList, example_list());
  GetParam().make(dir, elsewhere.path("precious.txt"));
  auto s = start();
  ASSERT_EQ(s->wait_exit(), exited(0)) << s->screen_dump();
  EXPECT_EQ(elsewhere.read_file("precious.txt"), precious);
  EXPECT_EQ(elsewhere.list(), std::vector<std::string>{"precious.txt"});
  EXPECT_EQ(dir.read_file(kList), example_updated());
  EXPECT_EQ(dir.list(), (std::vector<std::string>{kHome, kList}));
  EXPECT_EQ(s->row_text(kMessageRow), "") << s->screen_dump();
}

INSTANTIATE_TEST_SUITE_P(
    Entries, RbearWorkEntry,
    ::testing::Values(WorkEntryCase{"left_over_file",
                                    [](const TempDir& d, const std::string&) {
                                      d.write_file(kWork, std::string(500, 'x') + "\r\n");
                                    }},
                      WorkEntryCase{"symlink_to_outside_file",
                                    [](const TempDir& d, const std::string& outside) {
                                      ASSERT_EQ(symlink(outside.c_str(), d.path(kWork).c_str()), 0);
                                    }},
                      WorkEntryCase{"hard_link_to_outside_file",
                                    [](const TempDir& d, const std::string& outside) {
                                      ASSERT_EQ(link(outside.c_str(), d.path(kWork).c_str()), 0);
                                    }},
                      WorkEntryCase{"dangling_symlink",
                                    [](const TempDir& d, const std::string& outside) {
                                      const std::string target = outside + ".new";
                                      ASSERT_EQ(symlink(target.c_str(), d.path(kWork).c_str()), 0);
                                    }},
                      // Written through, these would empty the list before it is read.
                      WorkEntryCase{"symlink_to_the_list",
                                    [](const TempDir& d, const std::string&) {
                                      ASSERT_EQ(symlink(kList, d.path(kWork).c_str()), 0);
                                    }},
                      WorkEntryCase{"hard_link_to_the_list",
                                    [](const TempDir& d, const std::string&) {
                                      ASSERT_EQ(link(d.path(kList).c_str(), d.path(kWork).c_str()),
                                                0);
                                    }},
                      // Opened for writing, a FIFO would block the run.
                      WorkEntryCase{"fifo",
                                    [](const TempDir& d, const std::string&) {
                                      ASSERT_EQ(mkfifo(d.path(kWork).c_str(), 0644), 0);
                                    }}),
    [](const auto& info) { return std::string(info.param.name); });

// =============================== the break key ===============================

// Ctrl-C at the error prompt ends the run with 255, not the error stop's 1.
TEST_F(RbearRun, CtrlCAtTheErrorPromptEndsWith255) {
  dir.write_file(kHome, kHomeLine);
  auto s = start();
  await_prompt(*s);
  s->send(keys::kCtrlC);
  EXPECT_EQ(s->wait_exit(), exited(255)) << s->screen_dump();
  EXPECT_EQ(s->row_text(kPromptRow), std::string(kPrompt) + "^C") << s->screen_dump();
  EXPECT_EQ(s->row_text(kMessageRow), "DOS error 2 while opening kpl2.txt.");
  EXPECT_TRUE(same_termios(s->termios_before(), s->termios_now()));
}

// Ctrl-C while the count is moving: "^C" right after the count, status 255,
// the list as it was; the work file keeps only the buffers already handed
// over (whole 128-byte blocks of updated lines). A run that was past its
// last count when the key came (the list new, or the run complete: a
// loaded machine can hold the test back that long) is made again.
TEST_F(RbearRun, CtrlCDuringThePassEndsWith255AndKeepsTheList) {
  // Long enough to be still under way when the key arrives, with the
  // update on every CPU.
  constexpr int kLines = 3000000;
  const std::string list = numbered_list(kLines);
  const std::string updated = numbered_updated(kLines);
  for (int run = 1;; ++run) {
    ASSERT_LE(run, kRunsToActDuringAPass) << "every pass was over before the key";
    dir.write_file(kHome, kHomeLine);
    dir.write_file(kList, list);
    auto s = start();
    std::string first;
    ASSERT_TRUE(s->wait_until([&] {
      first = s->text_at(kCountRow, kCountColumn, kCountWidth);
      return first != "     ";
    })) << s->screen_dump();
    ASSERT_TRUE(s->wait_until([&] {
      const std::string now = s->text_at(kCountRow, kCountColumn, kCountWidth);
      return now != first && now != "     ";
    })) << "the count must be moving\n"
        << s->screen_dump();
    s->send(keys::kCtrlC);
    const ExitStatus status = s->wait_exit();
    EXPECT_TRUE(same_termios(s->termios_before(), s->termios_now()));
    if (dir.read_file(kList) != list) {
      // Past the last count: the list replaced, then the key (if at all).
      EXPECT_TRUE(status == exited(255) || status == exited(0)) << status;
      EXPECT_TRUE(dir.read_file(kList) == updated) << "the list is new";
      EXPECT_EQ(dir.list(), (std::vector<std::string>{kHome, kList}));
      continue;
    }
    ASSERT_EQ(status, exited(255)) << s->screen_dump();

    const std::string count = s->text_at(kCountRow, kCountColumn, kCountWidth);
    EXPECT_TRUE(is_count_field(count)) << "\"" << count << "\"";
    EXPECT_EQ(s->row_text(kCountRow), std::string(kCountLabel) + count + "^C") << s->screen_dump();
    EXPECT_EQ(s->cursor(), (Pos{7, 1})) << "\"^C\" is followed by CR LF";
    for (int row : {4, 7, 18, 20}) EXPECT_EQ(s->row_text(row), "") << "row " << row;
    const std::string work = dir.read_file(kWork).value_or("<none>");
    EXPECT_EQ(work.size() % 128, 0u);
    EXPECT_LT(work.size(), static_cast<std::size_t>(kLines) * kUpdatedLineBytes)
        << "stopped during the pass";
    EXPECT_TRUE(updated.compare(0, work.size(), work) == 0)
        << "the work file holds the first updated lines";
    break;
  }
}

// ============================= without a terminal ============================

// No controlling terminal and no standard input (a cron job): a complete run
// still replaces the list, and its screen comes out on standard output.
TEST_F(RbearRun, WithoutTerminalACompleteRunExits0) {
  dir.write_file(kHome, kHomeLine);
  dir.write_file(kList, example_list());
  RunResult r = run_plain();
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, exited(0)) << r.out << r.err;
  EXPECT_EQ(dir.read_file(kList), example_updated());
  EXPECT_EQ(dir.list(), (std::vector<std::string>{kHome, kList}));
  EXPECT_EQ(lines_of(r.out),
            (std::vector<std::string>{"", kTitle, "", "", kCalculating, count_row("    7")}))
      << r.out;
  EXPECT_EQ(r.err, "");
}

// The README and the manual promised the screen on standard output
// "without a terminal (cron, a pipe, CI)": from a terminal, `rbear >
// run.log` leaves the log empty, as the screen is bound to the terminal.
// What they say now, run as written: a redirect on a terminal logs
// nothing, and `setsid -w rbear < /dev/null > run.log` gives the log.
TEST_F(RbearRun, OnATerminalARedirectLogsNothingAndSetsidGivesALog) {
  const std::string rbear = std::string("'") + RBEAR_BINARY + "'";
  {
    SCOPED_TRACE("rbear > run.log");
    TempDir here;
    here.write_file(kHome, kHomeLine);
    here.write_file(kList, example_list());
    TermSession s({"/bin/sh", "-c", rbear + " > run.log"}, {.cwd = here.path()});
    ASSERT_EQ(s.wait_exit(), exited(0)) << s.screen_dump();
    EXPECT_EQ(s.row_text(kTitleRow), kTitle) << s.screen_dump();
    EXPECT_EQ(here.read_file("run.log"), "");
    EXPECT_EQ(here.read_file(kList), example_updated());
  }
  {
    SCOPED_TRACE("setsid -w rbear < /dev/null > run.log");
    TempDir here;
    here.write_file(kHome, kHomeLine);
    here.write_file(kList, example_list());
    TermSession s({"/bin/sh", "-c", "setsid -w " + rbear + " < /dev/null > run.log"},
                  {.cwd = here.path()});
    ASSERT_EQ(s.wait_exit(), exited(0)) << s.screen_dump();
    EXPECT_EQ(s.row_text(kTitleRow), "") << s.screen_dump();
    EXPECT_EQ(lines_of(here.read_file("run.log").value_or("")),
              (std::vector<std::string>{"", kTitle, "", "", kCalculating, count_row("    7")}));
    EXPECT_EQ(here.read_file(kList), example_updated());
  }
}

// The error stop without a terminal does not wait for a key that cannot
// come: it ends at once with status 1, its messages on standard output.
TEST_F(RbearRun, WithoutTerminalAFailureExits1AtOnce) {
  struct Case {
    const char* name;
    bool home;
    const char* row4;
  };
  for (const Case& c : {Case{"home_missing", false, "DOS error 2 while opening kpl1.txt."},
                        Case{"list_missing", true, "DOS error 2 while opening kpl2.txt."}}) {
    SCOPED_TRACE(c.name);
    TempDir here;
    if (c.home) here.write_file(kHome, kHomeLine);
    RunResult r = run_plain_in(here);
    ASSERT_FALSE(r.timed_out) << "waited for a key that cannot come";
    EXPECT_EQ(r.status, exited(1)) << r.out << r.err;
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_GE(lines.size(), 20u) << r.out;
    EXPECT_EQ(lines[1], kTitle);
    EXPECT_EQ(lines[3], c.row4);
    EXPECT_EQ(lines[17], "Error description: File not found");
    EXPECT_EQ(lines[19], kPrompt);
  }
}

}  // namespace
}  // namespace rbear::e2e
