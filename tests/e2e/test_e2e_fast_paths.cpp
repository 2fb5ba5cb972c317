// The program's fast paths (large-block reads, gathered writes made again
// one by one where a large one fails, the updates computed ahead on worker
// threads, the home terms kept, the count drawn lazily) against the same
// program built without them: every list, every failure and every stop
// must leave the user the same files (bytes and blocks), the same screen
// and the same exit status, on every file system the test can mount.
//
// Failures come from real limits where a test can set them (a small file
// system of each kind, a file size limit) and otherwise from the fault
// harness (a bad spot on the disk, a disk that fills up at a chosen byte, a
// refused call), built for both.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files/block_io.h"
#include "support/fixture_data.h"

#include "e2e/rbear_fixture.h"
#include "e2e/term_fixture.h"

namespace rbear::e2e {
namespace {

using rbear::testing::kCountLabel;
using rbear::testing::kCountRow;
using rbear::testing::kUpdatedLineBytes;

constexpr std::size_t kHandOverBytes = 128;
constexpr long long kMiB = 1024 * 1024;
// Bytes of one large read or write of the fast build.
constexpr long long kBlock = static_cast<long long>(rbear::kBlockSize);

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
  // Empty, shorter than a fetch, several blocks.
  for (const std::size_t lines : {0u, 3u, 1724u, 1725u, 30000u}) {
    SCOPED_TRACE(lines);
    compare_plain(kFast, kExact, make_list(lines));
  }
  // Exactly one block, one byte more.
  std::string block = make_list(12000).substr(0, kBlock);
  compare_plain(kFast, kExact, block);
  compare_plain(kFast, kExact, block + "X");
  compare_plain(kFast, kExact, make_list(500) + "\x1a" + make_list(20));
}

// A read that fails at byte B surfaces at the same line, with the same
// count and the same work file, whether or not the disk first hands over
// the bytes before B.
TEST(FastPaths, AReadFailureSurfacesAtTheSameFetch) {
  const std::string list = make_list(32000);  // over 4 large blocks
  ASSERT_GT(static_cast<long long>(list.size()), 4 * kBlock);
  const long long kBytes[] = {0,
                              1,
                              127,
                              128,
                              129,
                              kBlock - 1,
                              kBlock,
                              kBlock + 1,
                              2 * kBlock - 1,
                              2 * kBlock,
                              3 * kBlock + 4700,
                              3 * kBlock + 8000,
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

// A disk that fills up: in the first hand-over, inside the first block and
// at its end, in later blocks, at the last hand-over (at close), and not
// at all.
TEST(FastPaths, AFullDiskSurfacesAtTheSameHandOver) {
  const std::string list = make_list(90000);  // about 3.7 MB updated
  const long long updated = 90000LL * kUpdatedLineBytes;
  for (const long long room : {0LL, 1000LL, kBlock - 1, kBlock, kBlock + 128, kMiB - 1, kMiB + 5000,
                               3 * kMiB + 777, updated - 1, 100 * kMiB}) {
    SCOPED_TRACE(::testing::Message() << "room for " << room << " bytes");
    compare_plain(kFaultsFast, kFaultsExact, list, {"disk=" + std::to_string(room)});
  }
}

// A bad spot on the disk: a write that would take in byte B fails with EIO
// and takes nothing, wherever B lies in a hand-over and a block.
TEST(FastPaths, AWriteFailureAtAFixedByteSurfacesAtTheSameHandOver) {
  const std::string list = make_list(30000);  // about 1.2 MB updated
  const long long updated = 30000LL * kUpdatedLineBytes;
  for (const long long b :
       {0LL, 127LL, 128LL, kBlock - 1, kBlock, 3 * kBlock + 3000, updated - 1}) {
    SCOPED_TRACE(::testing::Message() << "EIO at byte " << b);
    compare_plain(kFaultsFast, kFaultsExact, list, {"weio=" + std::to_string(b)});
  }
}

TEST(FastPaths, TheFileSizeLimitSurfacesAtTheSameHandOver) {
  const std::string list = make_list(60000);
  for (const std::uint64_t limit : {100ull, 4096ull, 65536ull, 1048576ull + 3000, 2097152ull + 1}) {
    SCOPED_TRACE(::testing::Message() << "RLIMIT_FSIZE " << limit);
    compare_plain(kFast, kExact, list, {}, limit);
  }
}

// A large write that fails is not cut back: the rest of its block is
// written one hand-over at a time from where it stopped, so a file that
// cannot be cut back changes nothing, and the count shown is the one of the
// 128-byte path (a failed cut-back used to report the block's first
// hand-over while the file kept what the large write took).
TEST(FastPaths, AFailedWriteThatCannotBeCutBackStopsAtTheSameHandOver) {
  const std::string list = make_list(30000);
  for (const long long room : {200000LL, kBlock + 77, 3 * kBlock - 128}) {
    SCOPED_TRACE(::testing::Message() << "room for " << room << " bytes");
    compare_plain(kFaultsFast, kFaultsExact, list,
                  {"disk=" + std::to_string(room), "fail=ftruncate:1:5"});
  }
}

// ----------------------------------------------------------------------

// A file system of one kind, made by the test and mounted on a directory
// for the object's life: tmpfs (of a size) and ramfs directly; ext2, ext4
// and btrfs in an image file of a size on a loop device; an overlay whose
// upper layer lies on a tmpfs of a size. Where the kernel or the tools
// refuse, mounted() is false and why_not() says why.
class TestFileSystem {
 public:
  TestFileSystem(const std::string& type, const std::string& dir, long long bytes,
                 long long block_bytes = 0)
      : dir_(dir), block_bytes_(block_bytes) {
    const std::string size = "size=" + std::to_string(bytes);
    if (type == "tmpfs" || type == "ramfs") {
      mount_directly(type, type == "tmpfs" ? size : "");
    } else if (type == "overlay") {
      const std::string top = scratch_.path("top");
      if (mkdir(top.c_str(), 0755) != 0 ||
          mount("rbear-test", top.c_str(), "tmpfs", 0, size.c_str()) != 0) {
        why_not_ = "cannot mount a tmpfs for the upper layer";
        return;
      }
      top_mounted_ = true;
      for (const char* d : {"top/upper", "top/work", "lower"})
        mkdir(scratch_.path(d).c_str(), 0755);
      mount_directly("overlay", "lowerdir=" + scratch_.path("lower") +
                                    ",upperdir=" + scratch_.path("top/upper") +
                                    ",workdir=" + scratch_.path("top/work"));
    } else {
      mount_image(type, bytes);
    }
  }
  ~TestFileSystem() {
    if (mounted_) static_cast<void>(umount2(dir_.c_str(), MNT_DETACH));
    if (top_mounted_) static_cast<void>(umount2(scratch_.path("top").c_str(), MNT_DETACH));
  }
  TestFileSystem(const TestFileSystem&) = delete;
  TestFileSystem& operator=(const TestFileSystem&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }

 private:
  void mount_directly(const std::string& type, const std::string& options) {
    mounted_ = mount("rbear-test", dir_.c_str(), type.c_str(), 0, options.c_str()) == 0;
    if (!mounted_) why_not_ = "mounting " + type + " is refused here";
  }
  void mount_image(const std::string& type, long long bytes) {
    const std::string image = scratch_.path("image");
    const int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ftruncate(fd, bytes) != 0) {
      if (fd >= 0) close(fd);
      why_not_ = "cannot make an image file";
      return;
    }
    close(fd);
    std::vector<std::string> mkfs{"/usr/sbin/mkfs." + type, "-q"};
    mkfs.push_back(type == "btrfs" ? "-f" : "-F");
    if (type == "btrfs") mkfs.push_back("--mixed");  // small images
    if (block_bytes_ > 0) {
      mkfs.push_back("-b");
      mkfs.push_back(std::to_string(block_bytes_));
    }
    mkfs.push_back(image);
    if (access(mkfs[0].c_str(), X_OK) != 0) {
      why_not_ = mkfs[0] + " is not installed";
      return;
    }
    if (run_without_terminal(mkfs).status != exited(0)) {
      why_not_ = mkfs[0] + " failed";
      return;
    }
    const RunResult m = run_without_terminal({"/usr/bin/mount", "-o", "loop", image, dir_});
    mounted_ = m.status == exited(0);
    if (!mounted_) why_not_ = "mounting a loop device is refused here: " + m.err;
  }

  TempDir scratch_;  // the image, or the overlay's layers
  std::string dir_;
  long long block_bytes_;  // of the image's file system; 0: as mkfs picks
  bool mounted_ = false;
  bool top_mounted_ = false;
  std::string why_not_;
};

const char* const kFileSystems[] = {"tmpfs", "ramfs", "ext2", "ext4", "btrfs", "overlay"};
constexpr long long kFileSystemBytes = 64 * kMiB;

// Fills the file system of `dir` with a file "ballast" until about `room`
// bytes are left for others (as statvfs counts them).
void leave_room(const TempDir& dir, long long room) {
  struct statvfs vfs {};
  ASSERT_EQ(statvfs(dir.path().c_str(), &vfs), 0);
  const unsigned long long blocks = geteuid() == 0 ? vfs.f_bfree : vfs.f_bavail;
  long long ballast = static_cast<long long>(blocks * vfs.f_frsize) - room;
  const int fd = open(dir.path("ballast").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  const std::string chunk(65536, 'B');
  while (ballast > 0) {
    const ssize_t w =
        write(fd, chunk.data(), static_cast<std::size_t>(std::min<long long>(ballast, 65536)));
    if (w <= 0) break;
    ballast -= w;
  }
  fsync(fd);
  close(fd);
}

// The same list through both builds, each in its own fresh file system of
// `type` (of `fs_bytes`, with about `room` bytes left beside the list when
// given; the list flushed to the disk first); the
// exit status of the run, or nullopt (with the reason in `why_not`) when
// the file system cannot be mounted.
// The list flushed to the disk before the run, so that no block of it is
// being allocated while the run fills the disk.
void flush_list(const TempDir& dir) {
  const int fd = open(dir.path("kpl2.txt").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fsync(fd), 0);
  close(fd);
}

std::optional<ExitStatus> compare_on(const std::string& type, const std::string& list,
                                     std::string& why_not,
                                     std::optional<long long> room = std::nullopt,
                                     std::optional<std::uint64_t> fsize_limit = std::nullopt,
                                     long long fs_bytes = kFileSystemBytes,
                                     long long block_bytes = 0) {
  TempDir a;
  TempDir b;
  TestFileSystem fa(type, a.path(), fs_bytes, block_bytes);
  TestFileSystem fb(type, b.path(), fs_bytes, block_bytes);
  if (!fa.mounted() || !fb.mounted()) {
    why_not = fa.mounted() ? fb.why_not() : fa.why_not();
    return std::nullopt;
  }
  prepare(a, list);
  prepare(b, list);
  flush_list(a);
  flush_list(b);
  if (room) {
    leave_room(a, *room);
    leave_room(b, *room);
  }
  const Outcome f = run_plain(kFast, a, {}, fsize_limit);
  const Outcome e = run_plain(kExact, b, {}, fsize_limit);
  expect_same(f, e);
  return e.status;
}

TEST(FastPaths, EveryFileSystemGivesTheSameFilesAndScreen) {
  std::string skipped;
  for (const std::string type : kFileSystems) {
    for (const std::size_t lines : {0u, 1725u, 9000u, 60000u}) {
      SCOPED_TRACE(type + ", " + std::to_string(lines) + " lines");
      std::string why_not;
      const std::optional<ExitStatus> status = compare_on(type, make_list(lines), why_not);
      if (!status) {
        skipped += type + ": " + why_not + "; ";
        break;
      }
      EXPECT_EQ(*status, exited(0));
    }
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// Each file system full at several points of the work file (about 1.6 MB
// updated): early, in the middle, near the end; and a file size limit on
// each. ramfs has no size to fill.
TEST(FastPaths, EveryFileSystemFillsUpAtTheSameHandOver) {
  const std::string list = make_list(40000);
  std::string skipped;
  for (const std::string type : kFileSystems) {
    if (type == "ramfs") continue;
    for (const long long room : {kMiB / 4, kMiB + kMiB / 4}) {
      SCOPED_TRACE(::testing::Message() << type << ", room for about " << room << " bytes");
      std::string why_not;
      const std::optional<ExitStatus> status = compare_on(type, list, why_not, room);
      if (!status) {
        skipped += type + ": " + why_not + "; ";
        break;
      }
      EXPECT_EQ(*status, exited(1)) << "the file system did not fill up";
    }
  }
  for (const std::string type : kFileSystems) {
    for (const std::uint64_t limit : {4096ull, 1048576ull + 3000}) {
      SCOPED_TRACE(::testing::Message() << type << ", RLIMIT_FSIZE " << limit);
      std::string why_not;
      const std::optional<ExitStatus> status = compare_on(type, list, why_not, std::nullopt, limit);
      if (!status) break;
      EXPECT_EQ(*status, exited(1));
    }
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

std::string full_new_list(const std::string& list);

// The count on the plain screen's row 6, or -1.
long count_on_plain_screen(const std::string& screen) {
  const std::string_view label = "Records processed -> ";
  const std::size_t at = screen.find(label);
  if (at == std::string::npos) return -1;
  return std::stol(screen.substr(at + label.size(), 5));
}

// An ext4 too small for the work file beside the list, at several sizes,
// with blocks of 1 KiB (smaller than a page) and of 4 KiB: the disk fills
// inside a large write, at another place of a block and a page each time.
// Each build stops with a failed write, its count that of the line before
// the one whose 128-byte hand-over the disk stopped in, its work file the
// start of the new list. Where the two builds stop is not always the same
// place: ext4 fills a block earlier or later with timing (doc/design.md).
// A large write that gave back what it took, or a count taken from
// another hand-over, is caught here.
TEST(FastPaths, AFullExt4StopsWhereTheDiskStopped) {
  const std::string list = make_list(60000);
  const std::string updated = full_new_list(list);
  struct Size {
    long long kib;
    long long block;
  };
  for (const Size size :
       {Size{5200, 1024}, Size{5555, 1024}, Size{5900, 1024}, Size{8600, 4096}, Size{9000, 4096}}) {
    SCOPED_TRACE(::testing::Message()
                 << "ext4 of " << size.kib << " KiB, blocks of " << size.block);
    std::size_t work_bytes[2] = {};
    for (int k = 0; k < 2; ++k) {
      SCOPED_TRACE(k == 0 ? "fast" : "exact");
      TempDir dir;
      TestFileSystem fs("ext4", dir.path(), size.kib * 1024, size.block);
      if (!fs.mounted()) GTEST_SKIP() << fs.why_not();
      prepare(dir, list);
      flush_list(dir);
      const Outcome o = run_plain(k == 0 ? kFast : kExact, dir);
      ASSERT_EQ(o.status, exited(1)) << "the file system did not fill up";
      EXPECT_EQ(o.list, list);
      ASSERT_TRUE(o.work.has_value());
      const std::size_t w = o.work->size();
      work_bytes[k] = w;
      EXPECT_TRUE(updated.compare(0, w, *o.work) == 0);
      // The hand-over the disk stopped in, and the line its last byte is in.
      const std::size_t last_byte = w / kHandOverBytes * kHandOverBytes + kHandOverBytes - 1;
      const std::size_t failing_line = last_byte / kUpdatedLineBytes + 1;
      EXPECT_EQ(count_on_plain_screen(o.screen), static_cast<long>((failing_line - 1) % 65536))
          << o.screen;
      EXPECT_NE(o.screen.find("DOS Error 101 writing updates to $rbear.tmp"), std::string::npos);
    }
    // ext4 itself moves the place by a block from run to run, either way
    // (it depends on timing); a block written and given back moves it by
    // far more.
    const std::size_t apart = work_bytes[0] > work_bytes[1] ? work_bytes[0] - work_bytes[1]
                                                            : work_bytes[1] - work_bytes[0];
    EXPECT_LE(apart, static_cast<std::size_t>(4 * size.block))
        << "fast " << work_bytes[0] << " bytes, exact " << work_bytes[1];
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
  const std::string_view label = kCountLabel;
  if (row.size() < label.size() + 5) return 0;
  return static_cast<std::size_t>(std::stoul(row.substr(label.size(), 5)));
}

// Long enough to be still under way when the signal or the key arrives,
// with the update on every CPU: a part repeated, whose updated lines are
// the part's updated lines repeated (a line's update depends on that line
// alone), so that only the part is run through to the end.
constexpr std::size_t kStopListPartLines = 30000;
constexpr std::size_t kStopListParts = 100;
constexpr std::size_t kStopListLines = kStopListPartLines * kStopListParts;

TEST(FastPaths, SigtermAndTheBreakKeyMidRunLeaveTheHandOversMadeSoFar) {
  const std::string part = make_list(kStopListPartLines);
  const std::string part_updated = full_new_list(part);
  std::string list;
  std::string updated;
  for (std::size_t k = 0; k < kStopListParts; ++k) {
    list += part;
    updated += part_updated;
  }
  for (const bool use_break : {false, true}) {
    for (const std::string& binary : {kFast, kExact}) {
      SCOPED_TRACE(binary + (use_break ? ", break key" : ", SIGTERM"));
      for (int run = 1;; ++run) {
        ASSERT_LE(run, kRunsToActDuringAPass) << "every pass was over before the stop";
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
        if (dir.read_file("kpl2.txt") != list) {
          // Past the last count (a loaded machine can hold the test back
          // that long): the list replaced; made again.
          EXPECT_TRUE(st == (use_break ? exited(255) : killed_by(SIGTERM)) || st == exited(0))
              << st;
          EXPECT_TRUE(dir.read_file("kpl2.txt") == updated) << "the list is new";
          continue;
        }
        EXPECT_EQ(st, use_break ? exited(255) : killed_by(SIGTERM)) << s.screen_dump();
        if (use_break) {
          EXPECT_EQ(s.row_text(kCountRow).substr(30), "^C") << s.screen_dump();
        }
        const std::optional<std::string> work = dir.read_file("$rbear.tmp");
        ASSERT_TRUE(work.has_value());
        // The count wraps after 65535: the lines handed over are the count
        // shown plus some multiple of 65536, all of them when the stop came
        // at the last count.
        const std::size_t shown = count_shown(s);
        bool consistent = false;
        for (std::size_t lines = shown; lines <= kStopListLines; lines += 65536) {
          consistent |= work->size() == lines * kUpdatedLineBytes / kHandOverBytes * kHandOverBytes;
        }
        EXPECT_TRUE(consistent) << "count shown " << shown << ", work file " << work->size();
        EXPECT_TRUE(updated.compare(0, work->size(), *work) == 0);
        EXPECT_EQ(blocks_of(dir.path("$rbear.tmp")), blocks_written_plainly(dir, *work));
        break;
      }
    }
  }
}

// The whole terminal screen and the cursor after a complete run on a
// terminal of these rows and columns.
struct TerminalCase {
  const char* name;
  int cols;
  int rows;
};

void PrintTo(const TerminalCase& c, std::ostream* os) {
  *os << c.name;
}

class TerminalSize : public ::testing::TestWithParam<TerminalCase> {};

// On a terminal too narrow (under 30 columns) or too short (under 6 rows)
// for the count's place, each count goes where the text before it ended,
// wrapping and scrolling, in both builds alike.
// Regression: on such a terminal the fast build drew only the counts the
// screen was brought up to date with, and glued the digits of some of them
// together ("d ->  204834464" at 20x8 for 100,000 lines).
TEST_P(TerminalSize, CompleteRunsShowTheSameTerminalScreen) {
  const TerminalCase& c = GetParam();
  const std::string list = make_list(100000);
  std::string screens[2];
  for (int k = 0; k < 2; ++k) {
    TempDir dir;
    prepare(dir, list);
    TermSession s({k == 0 ? kFast : kExact},
                  TermOptions{.cwd = dir.path(), .rows = c.rows, .cols = c.cols});
    EXPECT_EQ(s.wait_exit(), exited(0));
    for (int row = 1; row <= s.rows(); ++row) screens[k] += s.row_text(row) + "\n";
    screens[k] += "cursor " + std::to_string(s.cursor().row) + "," + std::to_string(s.cursor().col);
  }
  EXPECT_EQ(screens[0], screens[1]);
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalSize,
                         ::testing::Values(TerminalCase{"cols80_rows25", 80, 25},
                                           TerminalCase{"cols20_rows8", 20, 8},
                                           TerminalCase{"cols40_rows5", 40, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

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
