// The program's fast paths (large-block reads, writes gathered inside a
// space reservation, the home terms kept, the count drawn lazily) against
// the same program built without them: every list, every failure and every
// stop must leave the user the same files (bytes and blocks), the same
// screen and the same exit status.
//
// Failures come from real limits where a test can set them (a small tmpfs,
// a file size limit) and otherwise from the fault harness (a bad spot on
// the disk, a disk that fills up at a chosen byte, a refused call), built
// for both.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/fixture_data.h"

#include "e2e/term_fixture.h"

namespace rbear::e2e {
namespace {

using rbear::testing::kCountRow;

constexpr std::size_t kUpdatedLineBytes = 41;  // 39 characters, CR LF
constexpr std::size_t kHandOverBytes = 128;
constexpr long long kMiB = 1024 * 1024;

// A deterministic list of `lines` stations: line lengths, line ends, notes
// after column 31 and fields that do not convert all vary, so that line
// ends fall at every place in a 128-byte fetch.
std::string make_list(std::size_t lines) {
  std::uint32_t state = 12345;
  auto next = [&state](std::uint32_t range) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % range;
  };
  std::string s;
  char line[80];
  for (std::size_t i = 0; i < lines; ++i) {
    const double lat = static_cast<double>(next(18000)) / 100.0 - 90.0;
    const double lon = static_cast<double>(next(36000)) / 100.0 - 180.0;
    std::snprintf(line, sizeof line, "ST%06zu %-11.*s%5.1f%6.1f", i, static_cast<int>(next(11)),
                  "ABCDEFGHIJK", lat, lon);
    s += line;
    if (next(7) == 0) s += " OLD 12 345";
    if (next(31) == 0) s.replace(s.size() - 3, 1, "x");  // a field that does not convert
    s += next(5) == 0 ? "\n" : "\r\n";
  }
  return s;
}

struct Outcome {
  ExitStatus status;
  std::string screen;  // the plain text, or the terminal's rows
  std::optional<std::string> list;
  std::optional<std::string> work;
  long long list_blocks = -1;
  long long work_blocks = -1;
  std::vector<std::string> names;
};

long long blocks_of(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_blocks) : -1;
}

void collect_files(const TempDir& dir, Outcome& o) {
  o.list = dir.read_file("kpl2.txt");
  o.work = dir.read_file("$rbear.tmp");
  o.list_blocks = blocks_of(dir.path("kpl2.txt"));
  o.work_blocks = blocks_of(dir.path("$rbear.tmp"));
  o.names = dir.list();
}

void prepare(const TempDir& dir, const std::string& list) {
  dir.write_file(rbear::testing::kHome, rbear::testing::kHomeLine);
  dir.write_file("kpl2.txt", list);
}

// One run without a terminal in `dir`.
Outcome run_plain(const std::string& binary, const TempDir& dir,
                  std::vector<std::string> words = {},
                  std::optional<std::uint64_t> fsize_limit = std::nullopt) {
  std::vector<std::string> argv{binary};
  argv.insert(argv.end(), words.begin(), words.end());
  RunOptions opts;
  opts.cwd = dir.path();
  opts.fsize_limit = fsize_limit;
  const RunResult r = run_without_terminal(argv, opts);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.err, "");
  Outcome o;
  o.status = r.status;
  o.screen = r.out;
  collect_files(dir, o);
  return o;
}

void expect_same(const Outcome& fast, const Outcome& exact) {
  EXPECT_EQ(fast.status, exact.status);
  EXPECT_EQ(fast.screen, exact.screen);
  EXPECT_EQ(fast.names, exact.names);
  EXPECT_TRUE(fast.list == exact.list) << "the station lists differ";
  EXPECT_TRUE(fast.work == exact.work)
      << "the work files differ: " << (fast.work ? fast.work->size() : 0) << " bytes against "
      << (exact.work ? exact.work->size() : 0);
  EXPECT_EQ(fast.list_blocks, exact.list_blocks);
  EXPECT_EQ(fast.work_blocks, exact.work_blocks);
}

// The same list through both builds of `fast` / `exact`, with these words.
void compare_plain(const std::string& fast, const std::string& exact, const std::string& list,
                   const std::vector<std::string>& words = {},
                   std::optional<std::uint64_t> fsize_limit = std::nullopt) {
  TempDir a;
  TempDir b;
  prepare(a, list);
  prepare(b, list);
  const Outcome f = run_plain(fast, a, words, fsize_limit);
  const Outcome e = run_plain(exact, b, words, fsize_limit);
  expect_same(f, e);
}

const std::string kFast = RBEAR_BINARY;
const std::string kExact = RBEAR_EXACT_BINARY;
const std::string kFaultsFast = RBEAR_FAULTS_BINARY;
const std::string kFaultsExact = RBEAR_FAULTS_EXACT_BINARY;

// ----------------------------------------------------------------------

TEST(FastPaths, CompleteRunsGiveTheSameFilesAndScreen) {
  // Empty, shorter than a fetch, exactly one block, one byte more, several blocks.
  for (const std::size_t lines : {0u, 3u, 1724u, 1725u, 9000u}) {
    SCOPED_TRACE(lines);
    compare_plain(kFast, kExact, make_list(lines));
  }
  std::string block = make_list(3000).substr(0, 65536);
  compare_plain(kFast, kExact, block);
  compare_plain(kFast, kExact, block + "X");
  compare_plain(kFast, kExact, make_list(500) + "\x1a" + make_list(20));
}

// A read that fails at byte B surfaces at the same line, with the same
// count and the same work file, whether or not the disk first hands over
// the bytes before B.
TEST(FastPaths, AReadFailureSurfacesAtTheSameFetch) {
  const std::string list = make_list(8000);  // over 4 large blocks
  ASSERT_GT(list.size(), 4 * 65536u);
  const long long kBytes[] = {0,
                              1,
                              127,
                              128,
                              129,
                              65535,
                              65536,
                              65537,
                              131071,
                              131072,
                              196700,
                              200000,
                              static_cast<long long>(list.size()) - 1};
  for (const long long b : kBytes) {
    for (const bool partial : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "EIO at byte " << b << (partial ? ", partial" : ""));
      std::vector<std::string> words{"eio=" + std::to_string(b)};
      if (partial) words.push_back("partial");
      compare_plain(kFaultsFast, kFaultsExact, list, words);
    }
  }
}

// A disk that fills up: before any reservation, after the first one
// succeeded and the second failed, after the second, and not at all.
TEST(FastPaths, AFullDiskSurfacesAtTheSameHandOver) {
  const std::string list = make_list(90000);  // about 3.7 MB updated
  for (const long long room : {0LL, 1000LL, kMiB - 1, kMiB + 5000, 3 * kMiB + 777, 100 * kMiB}) {
    SCOPED_TRACE(::testing::Message() << "room for " << room << " bytes");
    compare_plain(kFaultsFast, kFaultsExact, list, {"disk=" + std::to_string(room)});
  }
}

TEST(FastPaths, TheFileSizeLimitSurfacesAtTheSameHandOver) {
  const std::string list = make_list(60000);
  for (const std::uint64_t limit : {100ull, 4096ull, 1048576ull + 3000, 2097152ull + 1}) {
    SCOPED_TRACE(::testing::Message() << "RLIMIT_FSIZE " << limit);
    compare_plain(kFast, kExact, list, {}, limit);
  }
}

// A refused call of the fast paths changes nothing the user sees: the file
// is then read or written 128 bytes at a time.
TEST(FastPaths, ARefusedReservationOrProbeFallsBackUnseen) {
  const std::string list = make_list(60000);
  const char* kFailures[] = {"fail=fstatfs:1:5",    "fail=getrlimit:1:22", "fail=fallocate:1:95",
                             "fail=fallocate:1:28", "fail=fallocate:2:28", "fail=fallocate:2:4"};
  for (const char* failure : kFailures) {
    SCOPED_TRACE(failure);
    compare_plain(kFaultsFast, kFaultsExact, list, {failure});
  }
}

// Giving back the reserved space at close can fail: that is reported as a
// failure of closing the work file, and the list is left as it was.
TEST(FastPaths, AFailedReleaseAtCloseIsARunTimeStop) {
  TempDir dir;
  const std::string list = make_list(30000);
  prepare(dir, list);
  const Outcome o = run_plain(kFaultsFast, dir, {"fail=ftruncate:1:5"});
  if (!o.work.has_value() && o.status == exited(0)) GTEST_SKIP() << "no reservation here";
  EXPECT_EQ(o.status, exited(160));
  EXPECT_NE(o.screen.find("Runtime error 160 at "), std::string::npos) << o.screen;
  EXPECT_EQ(o.list, list);
}

// ----------------------------------------------------------------------

// A tmpfs of `bytes`, mounted on `dir` for the object's life.
class SmallTmpfs {
 public:
  SmallTmpfs(const std::string& dir, long long bytes) : dir_(dir) {
    const std::string opts = "size=" + std::to_string(bytes);
    mounted_ = mount("rbear-test", dir.c_str(), "tmpfs", 0, opts.c_str()) == 0;
  }
  ~SmallTmpfs() {
    if (mounted_) static_cast<void>(umount2(dir_.c_str(), MNT_DETACH));
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string dir_;
  bool mounted_ = false;
};

TEST(FastPaths, ASmallTmpfsFillsUpAtTheSameHandOver) {
  const std::string list = make_list(40000);
  const long long listed = static_cast<long long>(list.size() + 4096 + 4096);
  for (const long long room : {kMiB / 2, kMiB + kMiB / 4, 6 * kMiB}) {
    SCOPED_TRACE(::testing::Message() << "room for " << room << " bytes beside the list");
    TempDir a;
    TempDir b;
    SmallTmpfs fa(a.path(), listed + room);
    SmallTmpfs fb(b.path(), listed + room);
    if (!fa.mounted() || !fb.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    prepare(a, list);
    prepare(b, list);
    const Outcome f = run_plain(kFast, a);
    const Outcome e = run_plain(kExact, b);
    expect_same(f, e);
  }
}

// ----------------------------------------------------------------------
// Stops mid-run on a terminal. Where the run stops depends on timing, so
// each build is checked against what its own screen says: the work file
// holds exactly the hand-overs made up to the count shown, and takes the
// blocks such a file takes.

std::string full_new_list(const std::string& list) {
  TempDir dir;
  prepare(dir, list);
  const Outcome o = run_plain(kExact, dir);
  EXPECT_EQ(o.status, exited(0));
  return o.list.value_or("");
}

long long blocks_written_plainly(const TempDir& dir, const std::string& bytes) {
  const std::string path = dir.path("reference");
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return -1;
  for (std::size_t at = 0; at < bytes.size(); at += kHandOverBytes) {
    const std::size_t n = std::min(kHandOverBytes, bytes.size() - at);
    if (write(fd, bytes.data() + at, n) != static_cast<ssize_t>(n)) break;
  }
  close(fd);
  const long long blocks = blocks_of(path);
  unlink(path.c_str());
  return blocks;
}

std::size_t count_shown(const TermSession& s) {
  const std::string row = s.row_text(kCountRow);
  const std::string_view label = "    Records processed -> ";
  if (row.size() < label.size() + 5) return 0;
  return static_cast<std::size_t>(std::stoul(row.substr(label.size(), 5)));
}

constexpr std::size_t kStopListLines = 400000;

TEST(FastPaths, SigtermAndTheBreakKeyMidRunLeaveTheHandOversMadeSoFar) {
  const std::string list = make_list(kStopListLines);
  const std::string updated = full_new_list(list);
  for (const bool use_break : {false, true}) {
    for (const std::string& binary : {kFast, kExact}) {
      SCOPED_TRACE(binary + (use_break ? ", break key" : ", SIGTERM"));
      TempDir dir;
      prepare(dir, list);
      TermSession s({binary}, TermOptions{.cwd = dir.path()});
      ASSERT_TRUE(s.wait_until([&] { return count_shown(s) >= 3000; })) << s.screen_dump();
      if (use_break) {
        s.send(keys::kCtrlC);
      } else {
        s.kill(SIGTERM);
      }
      const ExitStatus st = s.wait_exit();
      EXPECT_EQ(st, use_break ? exited(255) : killed_by(SIGTERM)) << s.screen_dump();
      if (use_break) {
        EXPECT_EQ(s.row_text(kCountRow).substr(30), "^C") << s.screen_dump();
      }
      const std::optional<std::string> work = dir.read_file("$rbear.tmp");
      ASSERT_TRUE(work.has_value());
      // The count wraps after 65535: the lines handed over are the count
      // shown plus some multiple of 65536, fewer than the list holds.
      const std::size_t shown = count_shown(s);
      bool consistent = false;
      for (std::size_t lines = shown; lines < kStopListLines; lines += 65536) {
        consistent |= work->size() == lines * kUpdatedLineBytes / kHandOverBytes * kHandOverBytes;
      }
      EXPECT_TRUE(consistent) << "count shown " << shown << ", work file " << work->size();
      EXPECT_TRUE(updated.compare(0, work->size(), *work) == 0);
      EXPECT_EQ(blocks_of(dir.path("$rbear.tmp")), blocks_written_plainly(dir, *work));
      EXPECT_EQ(dir.read_file("kpl2.txt"), list);
    }
  }
}

TEST(FastPaths, CompleteRunsShowTheSameTerminalScreen) {
  const std::string list = make_list(20000);
  std::string screens[2];
  for (int k = 0; k < 2; ++k) {
    TempDir dir;
    prepare(dir, list);
    TermSession s({k == 0 ? kFast : kExact}, TermOptions{.cwd = dir.path()});
    EXPECT_EQ(s.wait_exit(), exited(0));
    for (int row = 1; row <= s.rows(); ++row) screens[k] += s.row_text(row) + "\n";
    screens[k] += "cursor " + std::to_string(s.cursor().row) + "," + std::to_string(s.cursor().col);
  }
  EXPECT_EQ(screens[0], screens[1]);
}

// ----------------------------------------------------------------------

// A list that is a FIFO is read 128 bytes at a time: the data after its
// Ctrl-Z stay in the pipe, as many of them with both builds.
TEST(FastPaths, AFifoListIsReadAsBefore) {
  std::string list = make_list(1200) + "\x1a";
  for (int i = 0; i < 30; ++i) list += "NOT OURS\r\n";  // more than one fetch
  ASSERT_LT(list.size(), 60000u);                       // fits in the pipe
  std::string left[2];
  Outcome outcome[2];
  for (int k = 0; k < 2; ++k) {
    TempDir dir;
    dir.write_file(rbear::testing::kHome, rbear::testing::kHomeLine);
    ASSERT_EQ(mkfifo(dir.path("kpl2.txt").c_str(), 0644), 0);
    // Read and write, so that opening it never waits and the data stay.
    const int fd = open(dir.path("kpl2.txt").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, list.data(), list.size()), static_cast<ssize_t>(list.size()));
    outcome[k] = run_plain(k == 0 ? kFast : kExact, dir);
    char buf[65536];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) left[k].assign(buf, static_cast<std::size_t>(n));
    close(fd);
  }
  expect_same(outcome[0], outcome[1]);
  EXPECT_EQ(left[0], left[1]);
  EXPECT_FALSE(left[0].empty()) << "the data after the Ctrl-Z were taken";
}

TEST(FastPaths, ACharacterDeviceListIsReadAsBefore) {
  Outcome outcome[2];
  for (int k = 0; k < 2; ++k) {
    TempDir dir;
    dir.write_file(rbear::testing::kHome, rbear::testing::kHomeLine);
    ASSERT_EQ(symlink("/dev/null", dir.path("kpl2.txt").c_str()), 0);
    outcome[k] = run_plain(k == 0 ? kFast : kExact, dir);
  }
  expect_same(outcome[0], outcome[1]);
}

}  // namespace
}  // namespace rbear::e2e
