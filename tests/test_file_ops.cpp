// The small file operations both programs share (platform/files/file_ops.h):
// the directory of a path, whole writes, a file replaced through a
// temporary one, and the errno a text file keeps of its last failure.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/files/file_ops.h"
#include "platform/files/text_file.h"
#include "support/faults.h"
#include "support/scratch_dir.h"

namespace rbear {
namespace {

namespace fs = std::filesystem;
using file_ops::directory_of;
using file_ops::TemporaryFile;
using testing::Call;
using testing::FaultInjector;
using testing::FaultPlan;
using testing::Scratch;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FileOps, DirectoryOfAPath) {
  const struct {
    std::string_view path;
    std::string_view dir;
  } cases[] = {
      {"kpl2.txt", "."},
      {"/kpl2.txt", "/"},
      {"run/kpl2.txt", "run"},
      {"a//b", "a/"},
      {"/srv/run/chart.svg", "/srv/run"},
      {"", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(directory_of(c.path), c.dir) << c.path;
}

// A write call that takes at most three bytes and is interrupted every
// other time, into a string.
std::string g_written;
int g_calls = 0;
ssize_t trickle(int, const void* buf, size_t count) {
  if (++g_calls % 2 == 0) {
    errno = EINTR;
    return -1;
  }
  const std::size_t n = count < 3 ? count : 3;
  g_written.append(static_cast<const char*>(buf), n);
  return static_cast<ssize_t>(n);
}
ssize_t takes_nothing(int, const void*, size_t) {
  return 0;
}
bool g_give_up = false;
bool give_up() {
  return g_give_up;
}

// Partial writes and interruptions go on to the end; a write that takes
// nothing is a full disk; an interruption the caller gives up on stops it.
TEST(FileOps, WriteAllWritesEverythingOrSaysWhy) {
  const std::string text = "Range and Bearing Calculator.";
  g_written.clear();
  g_calls = 0;
  EXPECT_EQ(file_ops::write_all(-1, text.data(), text.size(), nullptr, trickle), 0);
  EXPECT_EQ(g_written, text);
  EXPECT_EQ(file_ops::write_all(-1, text.data(), text.size(), nullptr, takes_nothing), ENOSPC);
  g_written.clear();
  g_calls = 0;
  g_give_up = true;
  EXPECT_EQ(file_ops::write_all(-1, text.data(), text.size(), give_up, trickle), EINTR);
  g_give_up = false;
  EXPECT_EQ(g_written, text.substr(0, 3)) << "stopped at the first interruption";
}

// The new file takes the old one's place with the mode asked for, and no
// temporary file is left; a failed rename leaves the old file and no
// temporary file either.
TEST(FileOps, ATemporaryFileReplacesTheTargetOrNothingChanges) {
  for (const bool rename_fails : {false, true}) {
    SCOPED_TRACE(rename_fails ? "rename fails" : "rename works");
    Scratch dir;
    const std::string target = dir.path("chart.svg");
    std::ofstream(target, std::ios::binary) << "old";
    char name[256];
    TemporaryFile temp{.fd = -1, .path = name, .capacity = sizeof name};
    ASSERT_EQ(file_ops::create_temporary(target, temp), 0);
    EXPECT_EQ(fs::path(name).parent_path(), fs::path(target).parent_path());
    EXPECT_EQ(dir.entries(), 2u);
    ASSERT_EQ(file_ops::write_all(temp.fd, "new chart", 9), 0);
    FaultInjector faults(FaultPlan{Call::kRename, rename_fails ? 1 : 0, EIO});
    bool replaced = false;
    const int err = file_ops::replace_by_temporary(temp, target.c_str(), 0640, replaced);
    EXPECT_EQ(err, rename_fails ? EIO : 0);
    EXPECT_EQ(replaced, !rename_fails);
    EXPECT_EQ(read_file(target), rename_fails ? "old" : "new chart");
    EXPECT_EQ(dir.entries(), 1u) << "no temporary file is left";
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    if (!rename_fails) {
      EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
  }
}

// Only a regular file is ever renamed over: a FIFO that took the target's
// name while the temporary file was written stays a FIFO, and the
// temporary file goes.
TEST(FileOps, ATargetThatIsNoLongerARegularFileIsNotReplaced) {
  Scratch dir;
  const std::string target = dir.path("chart.svg");
  char name[256];
  TemporaryFile temp{.fd = -1, .path = name, .capacity = sizeof name};
  ASSERT_EQ(file_ops::create_temporary(target, temp), 0);
  ASSERT_EQ(file_ops::write_all(temp.fd, "new chart", 9), 0);
  ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
  bool replaced = true;
  EXPECT_EQ(file_ops::replace_by_temporary(temp, target.c_str(), 0640, replaced),
            file_ops::kTargetNotRegular);
  EXPECT_FALSE(replaced);
  struct stat st {};
  ASSERT_EQ(lstat(target.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO is still there";
  EXPECT_EQ(dir.entries(), 1u) << "no temporary file is left";
}

TEST(FileOps, ANameThatDoesNotFitIsRefused) {
  char name[8];
  TemporaryFile temp{.fd = -1, .path = name, .capacity = sizeof name};
  EXPECT_EQ(file_ops::create_temporary("/tmp/a-long-name.svg", temp), ENAMETOOLONG);
  EXPECT_EQ(temp.fd, -1);
}

// A text file keeps the errno of its last failure beside its code, so a
// program can say why in the system's words without asking again.
TEST(FileOps, ATextFileKeepsTheErrnoOfItsLastFailure) {
  Scratch dir;
  const struct {
    std::string name;
    int err;
    IoCode code;
  } cases[] = {{"missing.txt", ENOENT, kIoFileNotFound}, {".", EISDIR, kIoAccessDenied}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextFile file;
    ASSIGN(file, c.name == "." ? dir.path("") : dir.path(c.name));
    RESET(file);
    EXPECT_EQ(IORESULT(), c.code);
    EXPECT_EQ(file.result, c.code);
    EXPECT_EQ(file.error, c.err);
  }
  // A code of the services' own carries no errno.
  TextFile closed;
  CLOSE(closed);
  EXPECT_EQ(IORESULT(), kIoFileNotOpen);
  EXPECT_EQ(closed.error, 0);
}

}  // namespace
}  // namespace rbear
