// Text file services: line rules, buffering and where failures surface,
// the errno table, and the work-file and replacement rules.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/iocodes.h"
#include "support/faults.h"

namespace rbear {
namespace {

using testing::Call;
using testing::FaultInjector;
using testing::FaultPlan;

class Scratch {
 public:
  Scratch() {
    char tmpl[] = "/tmp/rbear-files-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  ~Scratch() { std::filesystem::remove_all(dir_); }
  [[nodiscard]] std::string path(const std::string& name) const { return dir_ + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  [[nodiscard]] std::string read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::string dir_;
};

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override { INOUTRES = kIoOk; }
  void TearDown() override {
    if (file_.state != FileState::kClosed) CLOSE(file_);
    INOUTRES = kIoOk;
  }

  // Reads the whole file the way the station pass does: the end-of-file
  // test before every line.
  std::vector<std::string> read_lines(const std::string& bytes) {
    scratch_.write("in.txt", bytes);
    ASSIGN(file_, scratch_.path("in.txt"));
    RESET(file_);
    EXPECT_EQ(IORESULT(), kIoOk);
    std::vector<std::string> lines;
    LineString line;
    while (!TEXT_EOF(file_) && lines.size() < 10000) {
      READLN(file_, line);
      lines.emplace_back(line.view());
    }
    EXPECT_EQ(IORESULT(), kIoOk);
    return lines;
  }

  void open_output(const std::string& name) {
    ASSIGN(file_, scratch_.path(name));
    REWRITE(file_);
    ASSERT_EQ(IORESULT(), kIoOk);
  }

  Scratch scratch_;
  TextFile file_;
};

struct LineCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

TEST_F(FilesTest, LineRules) {
  const std::string x300(300, 'x');
  const std::string a127(127, 'a');
  const std::vector<LineCase> cases = {
      {"crlf, last line without an end", "A\r\nB", {"A", "B"}},
      {"cr alone ends a line", "A\rB\r", {"A", "B"}},
      {"cr cr lf: a line then an empty one", "A\r\r\nB", {"A", "", "B"}},
      // An LF-only list (the usual line end on this host) keeps every line.
      {"lf alone ends a line", "A\nB\n", {"A", "B"}},
      {"lf then cr: two line ends", "A\n\rB", {"A", "", "B"}},
      {"300 characters: the first 255, the rest skipped",
       x300 + "\r\nB",
       {std::string(255, 'x'), "B"}},
      {"empty file", "", {}},
      {"ctrl-z inside a line ends the data",
       "A\x1A"
       "B\r\nC",
       {"A"}},
      {"ctrl-z at a line start",
       "A\r\n\x1A"
       "B\r\n",
       {"A"}},
      {"ctrl-z first",
       "\x1A"
       "A",
       {}},
      {"cr lf split across two buffers", a127 + "\r\nB", {a127, "B"}},
      {"blank lines", "\r\n\r\n", {"", ""}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_lines(c.bytes), c.lines);
    EXPECT_TRUE(TEXT_EOF(file_));
    CLOSE(file_);
    EXPECT_EQ(IORESULT(), kIoOk);
  }
}

TEST_F(FilesTest, ReadingAtTheEndGivesAnEmptyLineAndNoCode) {
  scratch_.write("in.txt", "");
  ASSIGN(file_, scratch_.path("in.txt"));
  RESET(file_);
  ASSERT_EQ(IORESULT(), kIoOk);
  EXPECT_TRUE(TEXT_EOF(file_));
  LineString line;
  line.assign("stale");
  READLN(file_, line);
  EXPECT_EQ(line.view(), "");
  EXPECT_EQ(IORESULT(), kIoOk);
}

TEST_F(FilesTest, ManyLinesAcrossManyBuffers) {
  std::string bytes;
  std::vector<std::string> expected;
  for (int i = 0; i < 1000; ++i) {
    expected.push_back("line " + std::to_string(i) + std::string(i % 97, '.'));
    bytes += expected.back() + (i % 3 == 0 ? "\n" : "\r\n");
  }
  EXPECT_EQ(read_lines(bytes), expected);
}

TEST_F(FilesTest, LineEndsAtEveryPlaceOfTheBuffer) {
  // The line end is searched for many bytes at a time, the last step of a
  // buffer overlapping the one before: lines of every length from 0 to 300
  // put a line end (CR LF, LF or CR) at every place of a 128-byte buffer,
  // and so does every length of a last line without one.
  for (const char* end : {"\r\n", "\n", "\r"}) {
    std::string bytes;
    std::vector<std::string> expected;
    for (std::size_t length = 0; length <= 300; ++length) {
      const std::string line(length, static_cast<char>('a' + length % 26));
      bytes += line + end;
      expected.push_back(line.substr(0, 255));
    }
    SCOPED_TRACE(::testing::PrintToString(std::string(end)));
    EXPECT_EQ(read_lines(bytes), expected);
    CLOSE(file_);
  }
  for (std::size_t length = 120; length <= 140; ++length) {
    SCOPED_TRACE(length);
    EXPECT_EQ(read_lines("x\r\n" + std::string(length, 'y')),
              (std::vector<std::string>{"x", std::string(length, 'y')}));
    CLOSE(file_);
  }
}

TEST_F(FilesTest, BytesLeftInTheBufferFromAnEarlierFetchAreNeverTaken) {
  // 128 bytes full of line ends, then 10 bytes without one: the second
  // fetch fills only the first 10 bytes of the buffer, and the line ends
  // still in the rest of it, from the first fetch, must not count.
  std::string first;
  std::vector<std::string> expected;
  while (first.size() < 128) {
    first += "a\r";
    expected.emplace_back("a");
  }
  expected.emplace_back("bcdefghijk");
  EXPECT_EQ(read_lines(first + "bcdefghijk"), expected);
}

TEST_F(FilesTest, WriteItemsAndLineEnds) {
  open_output("out.txt");
  WRITE_TEXT(file_, "ab", 5);
  WRITE_TEXT(file_, "toolong", 3);  // never cut
  WRITELN(file_);
  WRITE_TEXT(file_, "", 2);
  WRITELN(file_);
  CLOSE(file_);
  ASSERT_EQ(IORESULT(), kIoOk);
  EXPECT_EQ(scratch_.read("out.txt"), "   abtoolong\r\n  \r\n");
}

TEST_F(FilesTest, OpenFailuresGiveTheirCodes) {
  scratch_.write("plain", "x");
  std::filesystem::create_directory(scratch_.path("dir"));
  const struct {
    const char* name;
    IoCode code;
  } cases[] = {
      {"missing", kIoFileNotFound},
      {"dir", kIoAccessDenied},
      {"plain/below", kIoPathNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSIGN(file_, scratch_.path(c.name));
    RESET(file_);
    EXPECT_EQ(IORESULT(), c.code);
    EXPECT_EQ(file_.state, FileState::kClosed);
  }
}

TEST_F(FilesTest, ClosingAClosedFileGives103) {
  ASSIGN(file_, scratch_.path("never-opened"));
  CLOSE(file_);
  EXPECT_EQ(IORESULT(), kIoFileNotOpen);
}

TEST_F(FilesTest, IoResultFetchesAndClears) {
  ASSIGN(file_, scratch_.path("missing"));
  RESET(file_);
  EXPECT_EQ(INOUTRES, kIoFileNotFound);
  EXPECT_EQ(IORESULT(), kIoFileNotFound);
  EXPECT_EQ(IORESULT(), kIoOk);
}

TEST(IoCodes, ErrnoTable) {
  const struct {
    int err;
    IoDirection direction;
    IoCode code;
  } cases[] = {
      {ENOENT, IoDirection::kOther, 2},         {ENOTDIR, IoDirection::kOther, 3},
      {ENAMETOOLONG, IoDirection::kOther, 3},   {EMFILE, IoDirection::kOther, 4},
      {ENFILE, IoDirection::kOther, 4},         {EACCES, IoDirection::kOther, 5},
      {EPERM, IoDirection::kOther, 5},          {EISDIR, IoDirection::kOther, 5},
      {ELOOP, IoDirection::kOther, 5},          {EBUSY, IoDirection::kOther, 5},
      {ETXTBSY, IoDirection::kOther, 5},        {EXDEV, IoDirection::kOther, 17},
      {ENOSPC, IoDirection::kWriting, 101},     {EFBIG, IoDirection::kWriting, 101},
      {EDQUOT, IoDirection::kWriting, 101},     {0, IoDirection::kWriting, 101},
      {EROFS, IoDirection::kOther, 150},        {ENXIO, IoDirection::kOther, 152},
      {ENODEV, IoDirection::kOther, 152},       {EIO, IoDirection::kWriting, 160},
      {EIO, IoDirection::kReading, 161},        {EINVAL, IoDirection::kOther, 162},
      {ECONNRESET, IoDirection::kReading, 162},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(io_code_from_errno(c.err, c.direction), c.code) << "errno " << c.err;
  }
}

// A failed hand-over surfaces at the write that fills the 128-byte buffer;
// what is still buffered at the end surfaces at close.
TEST_F(FilesTest, FullDiskSurfacesAtTheFillingWriteOrAtClose) {
  {
    open_output("fill.txt");
    FaultInjector faults(FaultPlan{Call::kWrite, 1, ENOSPC, true});
    WRITE_TEXT(file_, std::string(127, 'a'));
    EXPECT_EQ(INOUTRES, kIoOk);
    EXPECT_EQ(FaultInjector::calls(Call::kWrite), 0);
    WRITE_TEXT(file_, "b");  // the 128th byte
    EXPECT_EQ(IORESULT(), kIoDiskWriteError);
    EXPECT_EQ(FaultInjector::calls(Call::kWrite), 1);
    CLOSE(file_);
    EXPECT_EQ(IORESULT(), kIoOk);  // nothing left to hand over
  }
  {
    open_output("close.txt");
    FaultInjector faults(FaultPlan{Call::kWrite, 1, ENOSPC, true});
    WRITE_TEXT(file_, "a line");
    WRITELN(file_);
    EXPECT_EQ(IORESULT(), kIoOk);
    CLOSE(file_);
    EXPECT_EQ(IORESULT(), kIoDiskWriteError);
    EXPECT_EQ(file_.state, FileState::kClosed);
  }
}

// The items after a failed one in the same statement are dropped.
TEST_F(FilesTest, NothingIsWrittenWhileACodeIsPending) {
  open_output("pending.txt");
  WRITE_TEXT(file_, std::string(100, 'a'));
  {
    FaultInjector faults(FaultPlan{Call::kWrite, 1, EIO, false});
    WRITE_TEXT(file_, std::string(28, 'b'));  // fills the buffer: fails once
    WRITE_TEXT(file_, std::string(200, 'c'));
    EXPECT_EQ(FaultInjector::calls(Call::kWrite), 1);
  }
  EXPECT_EQ(IORESULT(), kIoDeviceWriteFault);
  WRITE_TEXT(file_, "after");
  CLOSE(file_);
  EXPECT_EQ(IORESULT(), kIoOk);
  EXPECT_EQ(scratch_.read("pending.txt"), "after");
}

// A real file size limit: the kernel refuses with EFBIG once the limit is
// reached (SIGXFSZ ignored, as the program does), which is a full disk.
TEST_F(FilesTest, FileSizeLimitIsAFullDisk) {
  const std::string path = scratch_.path("limited.txt");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{200, 200};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(90);
    TextFile f;
    ASSIGN(f, path);
    REWRITE(f);
    if (IORESULT() != kIoOk) _exit(91);
    WRITE_TEXT(f, std::string(128, 'a'));  // first buffer: fits
    if (IORESULT() != kIoOk) _exit(92);
    WRITE_TEXT(f, std::string(128, 'b'));  // second: crosses the limit
    _exit(IORESULT());
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kIoDiskWriteError);
}

TEST_F(FilesTest, InterruptedCallsAreRetried) {
  scratch_.write("in.txt", "one\r\ntwo\r\n");
  for (Call call : {Call::kOpen, Call::kRead}) {
    SCOPED_TRACE(testing::kCallNames[static_cast<std::size_t>(call)]);
    FaultInjector faults(FaultPlan{call, 1, EINTR, false});
    ASSIGN(file_, scratch_.path("in.txt"));
    RESET(file_);
    LineString line;
    READLN(file_, line);
    EXPECT_EQ(IORESULT(), kIoOk);
    EXPECT_EQ(line.view(), "one");
    EXPECT_TRUE(FaultInjector::fired());
    CLOSE(file_);
  }
  {
    open_output("out.txt");
    FaultInjector faults(FaultPlan{Call::kWrite, 1, EINTR, false});
    WRITE_TEXT(file_, std::string(128, 'w'));
    EXPECT_EQ(IORESULT(), kIoOk);
    EXPECT_EQ(FaultInjector::calls(Call::kWrite), 2);
  }
  {
    // close is never retried: the descriptor is gone either way, and the
    // data were synced before it.
    FaultInjector faults(FaultPlan{Call::kClose, 1, EINTR, false});
    CLOSE(file_);
    EXPECT_EQ(IORESULT(), kIoOk);
    EXPECT_EQ(FaultInjector::calls(Call::kClose), 1);
  }
  EXPECT_EQ(scratch_.read("out.txt"), std::string(128, 'w'));
}

TEST_F(FilesTest, FailuresWhileClosingOutputAreReported) {
  const struct {
    Call call;
    int err;
    IoCode code;
  } cases[] = {
      {Call::kFsync, EIO, kIoDeviceWriteFault},
      {Call::kFsync, ENOSPC, kIoDiskWriteError},
      {Call::kClose, EIO, kIoDeviceWriteFault},
  };
  for (const auto& c : cases) {
    open_output("close.txt");
    WRITE_TEXT(file_, "x");
    FaultInjector faults(FaultPlan{c.call, 1, c.err, false});
    CLOSE(file_);
    EXPECT_EQ(IORESULT(), c.code);
    EXPECT_EQ(file_.state, FileState::kClosed);  // closed even so
  }
}

// The work file is created anew: whatever entry had its name is removed
// without being followed, so writing can never reach another file.
TEST_F(FilesTest, RewriteNeverWritesThroughTheOldEntry) {
  scratch_.write("outside.txt", "precious");
  scratch_.write("list.txt", "the list");
  struct Case {
    const char* name;
    void (*make)(const Scratch&);
  };
  const Case cases[] = {
      {"left-over file",
       [](const Scratch& s) { s.write("work.tmp", "old contents that must go"); }},
      {"symbolic link",
       [](const Scratch& s) {
         ASSERT_EQ(symlink(s.path("outside.txt").c_str(), s.path("work.tmp").c_str()), 0);
       }},
      {"dangling symbolic link",
       [](const Scratch& s) {
         ASSERT_EQ(symlink(s.path("nowhere").c_str(), s.path("work.tmp").c_str()), 0);
       }},
      {"hard link",
       [](const Scratch& s) {
         ASSERT_EQ(link(s.path("list.txt").c_str(), s.path("work.tmp").c_str()), 0);
       }},
      {"fifo", [](const Scratch& s) { ASSERT_EQ(mkfifo(s.path("work.tmp").c_str(), 0644), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make(scratch_);
    open_output("work.tmp");
    WRITE_TEXT(file_, "new");
    CLOSE(file_);
    ASSERT_EQ(IORESULT(), kIoOk);
    EXPECT_EQ(scratch_.read("work.tmp"), "new");
    EXPECT_EQ(scratch_.read("outside.txt"), "precious");
    EXPECT_EQ(scratch_.read("list.txt"), "the list");
    EXPECT_FALSE(std::filesystem::exists(scratch_.path("nowhere")));
    struct stat st {};
    ASSERT_EQ(lstat(scratch_.path("work.tmp").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    std::filesystem::remove(scratch_.path("work.tmp"));
  }
}

TEST_F(FilesTest, RewriteOfADirectoryGives5) {
  std::filesystem::create_directory(scratch_.path("work.tmp"));
  ASSIGN(file_, scratch_.path("work.tmp"));
  REWRITE(file_);
  EXPECT_EQ(IORESULT(), kIoAccessDenied);
  EXPECT_TRUE(std::filesystem::is_directory(scratch_.path("work.tmp")));
}

TEST_F(FilesTest, CheckReplaceable) {
  scratch_.write("rw.txt", "x");
  scratch_.write("ro.txt", "x");
  ASSERT_EQ(chmod(scratch_.path("ro.txt").c_str(), 0444), 0);
  scratch_.write("groupw.txt", "x");
  ASSERT_EQ(chmod(scratch_.path("groupw.txt").c_str(), 0460), 0);
  std::filesystem::create_directory(scratch_.path("dir"));
  const struct {
    const char* name;
    IoCode code;
  } cases[] = {
      {"rw.txt", kIoOk},           {"groupw.txt", kIoOk},
      {"ro.txt", kIoAccessDenied},  // read-only for root too
      {"dir", kIoAccessDenied},    {"missing", kIoFileNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSIGN(file_, scratch_.path(c.name));
    CHECK_REPLACEABLE(file_);
    EXPECT_EQ(IORESULT(), c.code);
  }
}

TEST_F(FilesTest, RenameOverKeepsTheListsModeAndOwner) {
  scratch_.write("list.txt", "old");
  ASSERT_EQ(chmod(scratch_.path("list.txt").c_str(), 0640), 0);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(scratch_.path("list.txt").c_str(), 1234, 4321), 0);
  }
  open_output("work.tmp");
  WRITE_TEXT(file_, "new");
  CLOSE(file_);
  TextFile list;
  ASSIGN(list, scratch_.path("list.txt"));
  RENAME_OVER(file_, list);
  ASSERT_EQ(IORESULT(), kIoOk);
  EXPECT_EQ(scratch_.read("list.txt"), "new");
  EXPECT_FALSE(std::filesystem::exists(scratch_.path("work.tmp")));
  EXPECT_EQ(file_.path.view(), list.path.view());
  struct stat st {};
  ASSERT_EQ(stat(scratch_.path("list.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (geteuid() == 0) {
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 4321u);
  }
}

// Whatever step of the replacement fails, both files are left as they were.
TEST_F(FilesTest, FailedReplacementLeavesBothFiles) {
  const struct {
    Call call;
    int err;
    IoCode code;
  } cases[] = {
      {Call::kStat, EIO, kIoDeviceWriteFault},   {Call::kOpen, EMFILE, kIoTooManyOpenFiles},
      {Call::kFchown, EIO, kIoDeviceWriteFault}, {Call::kFchmod, EROFS, kIoWriteProtected},
      {Call::kFsync, EIO, kIoDeviceWriteFault},  {Call::kRename, EACCES, kIoAccessDenied},
      {Call::kRename, EXDEV, kIoNotSameDevice},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::kCallNames[static_cast<std::size_t>(c.call)]);
    scratch_.write("list.txt", "old");
    open_output("work.tmp");
    WRITE_TEXT(file_, "new");
    CLOSE(file_);
    ASSERT_EQ(IORESULT(), kIoOk);
    TextFile list;
    ASSIGN(list, scratch_.path("list.txt"));
    {
      FaultInjector faults(FaultPlan{c.call, 1, c.err, false});
      RENAME_OVER(file_, list);
      EXPECT_TRUE(FaultInjector::fired());
    }
    EXPECT_EQ(IORESULT(), c.code);
    EXPECT_EQ(scratch_.read("list.txt"), "old");
    EXPECT_EQ(scratch_.read("work.tmp"), "new");
  }
}

// An owner the process may not give is left as it is; the rest goes on.
TEST_F(FilesTest, RenameOverToleratesAnOwnerItMayNotSet) {
  scratch_.write("list.txt", "old");
  open_output("work.tmp");
  CLOSE(file_);
  TextFile list;
  ASSIGN(list, scratch_.path("list.txt"));
  FaultInjector faults(FaultPlan{Call::kFchown, 1, EPERM, false});
  RENAME_OVER(file_, list);
  EXPECT_EQ(IORESULT(), kIoOk);
  EXPECT_EQ(scratch_.read("list.txt"), "");
}

}  // namespace
}  // namespace rbear
