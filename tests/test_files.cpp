// Text file services: line rules, buffering and where failures surface,
// the codes real failures give, and the work-file and replacement rules.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files/iocodes.h"
#include "platform/files/replace.h"
#include "platform/files/text_file.h"
#include "platform/files/text_input.h"
#include "support/batch_text.h"
#include "support/faults.h"
#include "support/scratch_dir.h"

namespace rbear {
namespace {

using testing::Call;
using testing::FaultInjector;
using testing::FaultPlan;
using testing::Scratch;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override { INOUTRES = kIoOk; }
  void TearDown() override {
    if (file_.state != FileState::kClosed) CLOSE(file_);
    INOUTRES = kIoOk;
  }

  // Reads the whole file the way the station pass does: the end-of-file
  // test before every line. Read a second time, the lines already read
  // ahead taken many at a time (read_held_run) between single ones, as
  // the pass of the fast build does, it must give the same lines and the
  // same last line; the file is left open after the second reading.
  std::vector<std::string> read_lines(const std::string& bytes) {
    scratch_.write("in.txt", bytes);
    const std::vector<std::string> one_by_one = read_lines_open(false);
    CLOSE(file_);
    EXPECT_EQ(IORESULT(), kIoOk);
    EXPECT_EQ(read_lines_open(true), one_by_one) << "lines taken from what is read ahead";
    return one_by_one;
  }

  std::vector<std::string> read_lines_open(bool held) {
    constexpr std::size_t kMaxLines = 100000;
    constexpr std::size_t kHeldRoom = 1 << 20;
    ASSIGN(file_, scratch_.path("in.txt"));
    RESET(file_);
    EXPECT_EQ(IORESULT(), kIoOk);
    std::vector<std::string> lines;
    LineString line;
    // Few at a time, so that a run of held lines also ends inside a fetch,
    // and in turn with room enough, little room (it also ends for want of
    // it) and none at all (a full batch asks with none: nothing is taken,
    // nothing looked at).
    constexpr std::size_t kLinesAtATime = 7;
    constexpr std::size_t kRooms[] = {kHeldRoom, 100, 0};
    std::size_t turn = 0;
    while (lines.size() < kMaxLines) {
      const std::size_t room = kRooms[turn++ % std::size(kRooms)];
      const HeldRun run = held ? read_held_run(file_, kLinesAtATime, room, line) : HeldRun{};
      EXPECT_LE(run.size, room);
      const std::size_t split =
          testing::split_as_a_batch(run.data, run.size, LineString::kCapacity, lines);
      EXPECT_EQ(split, run.lines) << "the lines counted are the lines split";
      if (run.lines > 0) {
        EXPECT_EQ(line.view(), lines.back()) << "the last line held";
        continue;
      }
      if (TEXT_EOF(file_)) break;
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
  // Over a large block: lines across the blocks read ahead too.
  std::string bytes;
  std::vector<std::string> expected;
  for (int i = 0; i < 10000; ++i) {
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

TEST_F(FilesTest, LineEndsAtTheEdgeOfALargeBlock) {
  // The fast build takes lines from the large block read ahead, but not one
  // whose end, or whose LF after a CR, lies past it: every line end at and
  // around the block's last byte, and a Ctrl-Z there.
  constexpr std::size_t kBlock = kBlockSize;
  const std::string filler_line = std::string(38, 'f') + "\r\n";
  for (std::size_t end_at = kBlock - 3; end_at <= kBlock + 2; ++end_at) {
    for (const std::string end : {"\r\n", "\r", "\n", "\r\x1a"}) {
      SCOPED_TRACE(::testing::Message()
                   << "line end at " << end_at << " " << ::testing::PrintToString(end));
      std::string bytes;
      std::vector<std::string> expected;
      while (bytes.size() + filler_line.size() < end_at - 10) {
        bytes += filler_line;
        expected.push_back(filler_line.substr(0, 38));
      }
      expected.emplace_back(end_at - bytes.size(), 'e');
      bytes += expected.back() + end + "tail\r\n";
      if (end.back() != '\x1a') expected.emplace_back("tail");
      EXPECT_EQ(read_lines(bytes), expected);
      CLOSE(file_);
    }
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

// ---- failures and the codes the user sees ----
//
// Each case makes one operation of the file services fail and checks the
// code it gives: the code the program shows ("DOS error 5 while opening
// kpl2.txt.", "Runtime error 101 at ..."). Wherever the host can be made to
// fail for real, it is: a missing file, a path through a plain file, no
// descriptor left, privileges dropped, a symbolic link loop, a socket,
// another file system, a file size limit. Only failures no test can cause
// come through the system-call seam. Every case runs in a child process, so
// that its limits and dropped privileges stay there.

constexpr int kCannotCauseHere = 250;  // child exit: this host cannot give that failure
constexpr int kSetUpFailed = 251;      // child exit: preparing the failure went wrong

void must(bool ok) {
  if (!ok) _exit(kSetUpFailed);
}

// Gives up root for an ordinary user (nothing to do for one already), so
// that permission bits count.
void drop_privileges(const Scratch& s) {
  if (geteuid() != 0) return;
  must(chmod(s.dir().c_str(), 0755) == 0);
  must(setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0);
}

IoCode code_of_open_for_reading(const std::string& path) {
  TextFile f;
  ASSIGN(f, path);
  RESET(f);
  return IORESULT();
}

IoCode code_of_create(const std::string& path) {
  TextFile f;
  ASSIGN(f, path);
  REWRITE(f);
  return IORESULT();
}

// The code of handing over one full buffer to `path`, made anew.
IoCode code_of_writing_a_buffer(const std::string& path) {
  TextFile f;
  ASSIGN(f, path);
  REWRITE(f);
  must(IORESULT() == kIoOk);
  WRITE_TEXT(f, std::string(kTextBufferSize, 'x'));
  return IORESULT();
}

// The code of replacing `target` by a new work file.
IoCode code_of_replacement(const Scratch& s, const std::string& target) {
  TextFile work;
  ASSIGN(work, s.path("work.tmp"));
  REWRITE(work);
  WRITE_TEXT(work, "new");
  CLOSE(work);
  must(IORESULT() == kIoOk);
  TextFile list;
  ASSIGN(list, target);
  RENAME_OVER(work, list);
  return IORESULT();
}

// The same operations on files that are there: only the seam makes them fail.
IoCode open_a_file(const Scratch& s) {
  s.write("in.txt", "x");
  return code_of_open_for_reading(s.path("in.txt"));
}
IoCode create_a_file(const Scratch& s) {
  return code_of_create(s.path("work.tmp"));
}
IoCode read_a_line(const Scratch& s) {
  s.write("in.txt", "a line\r\n");
  TextFile f;
  ASSIGN(f, s.path("in.txt"));
  RESET(f);
  must(IORESULT() == kIoOk);
  LineString line;
  READLN(f, line);
  return IORESULT();
}
IoCode write_a_buffer(const Scratch& s) {
  return code_of_writing_a_buffer(s.path("out.txt"));
}
IoCode check_a_list(const Scratch& s) {
  s.write("list.txt", "old");
  TextFile f;
  ASSIGN(f, s.path("list.txt"));
  CHECK_REPLACEABLE(f);
  return IORESULT();
}
IoCode replace_a_list(const Scratch& s) {
  s.write("list.txt", "old");
  return code_of_replacement(s, s.path("list.txt"));
}

struct FailureCase {
  const char* name;  // the operation, and why it fails
  FaultPlan fault;   // through the seam; nth 0: a real failure
  // In the child: prepares the failure, makes the operation fail, returns
  // its code (or kCannotCauseHere).
  IoCode (*run)(const Scratch& s);
  IoCode want;
};

FaultPlan failing(Call call, int err) {
  return FaultPlan{call, 1, err, true};
}

const FailureCase kFailureCases[] = {
    // ---- real failures ----
    {"opening a missing file (ENOENT)",
     {},
     [](const Scratch& s) { return code_of_open_for_reading(s.path("missing")); },
     kIoFileNotFound},
    {"creating a file in a missing directory (ENOENT)",
     {},
     [](const Scratch& s) { return code_of_create(s.path("missing/work.tmp")); },
     kIoFileNotFound},
    {"creating a file below a plain file (ENOTDIR)",
     {},
     [](const Scratch& s) {
       s.write("plain", "x");
       return code_of_create(s.path("plain/work.tmp"));
     },
     kIoPathNotFound},
    {"opening with no descriptor left (EMFILE)",
     {},
     [](const Scratch& s) {
       s.write("in.txt", "x");
       // The lowest free descriptor becomes the limit.
       const int lowest = open("/dev/null", O_RDONLY | O_CLOEXEC);
       must(lowest >= 0 && close(lowest) == 0);
       rlimit limit{};
       must(getrlimit(RLIMIT_NOFILE, &limit) == 0);
       limit.rlim_cur = static_cast<rlim_t>(lowest);
       must(setrlimit(RLIMIT_NOFILE, &limit) == 0);
       return code_of_open_for_reading(s.path("in.txt"));
     },
     kIoTooManyOpenFiles},
    {"opening a file the user may not read (EACCES)",
     {},
     [](const Scratch& s) {
       s.write("secret", "x");
       must(chmod(s.path("secret").c_str(), 0) == 0);
       drop_privileges(s);
       return code_of_open_for_reading(s.path("secret"));
     },
     kIoAccessDenied},
    {"creating over another user's file in a sticky directory (EPERM)",
     {},
     [](const Scratch& s) -> IoCode {
       if (geteuid() != 0) return kCannotCauseHere;  // the file must belong to someone else
       must(mkdir(s.path("shared").c_str(), 0777) == 0 &&
            chmod(s.path("shared").c_str(), 01777) == 0);
       s.write("shared/work.tmp", "root's");
       drop_privileges(s);
       return code_of_create(s.path("shared/work.tmp"));
     },
     kIoAccessDenied},
    {"opening a symbolic link that points at itself (ELOOP)",
     {},
     [](const Scratch& s) {
       must(symlink("loop", s.path("loop").c_str()) == 0);
       return code_of_open_for_reading(s.path("loop"));
     },
     kIoAccessDenied},
    {"replacing a directory (EISDIR from the rename)",
     {},
     [](const Scratch& s) {
       must(mkdir(s.path("list").c_str(), 0755) == 0);
       return code_of_replacement(s, s.path("list"));
     },
     kIoAccessDenied},
    {"replacing a list on another file system (EXDEV)",
     {},
     [](const Scratch& s) -> IoCode {
       char other[] = "/dev/shm/rbear-files-XXXXXX";
       struct stat here {};
       struct stat there {};
       if (mkdtemp(other) == nullptr) return kCannotCauseHere;
       if (stat(s.dir().c_str(), &here) != 0 || stat(other, &there) != 0 ||
           here.st_dev == there.st_dev) {
         std::filesystem::remove_all(other);
         return kCannotCauseHere;
       }
       const std::string list = std::string(other) + "/list.txt";
       std::ofstream(list) << "old";
       const IoCode code = code_of_replacement(s, list);
       std::filesystem::remove_all(other);
       return code;
     },
     kIoNotSameDevice},
    {"writing past the file size limit (EFBIG)",
     {},
     [](const Scratch& s) {
       signal(SIGXFSZ, SIG_IGN);  // as the program does
       const rlimit limit{100, 100};
       must(setrlimit(RLIMIT_FSIZE, &limit) == 0);
       return code_of_writing_a_buffer(s.path("big.txt"));
     },
     kIoDiskWriteError},
    {"opening a socket (ENXIO)",
     {},
     [](const Scratch& s) {
       const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
       sockaddr_un addr{};
       addr.sun_family = AF_UNIX;
       const std::string path = s.path("socket");
       must(fd >= 0 && path.size() < sizeof addr.sun_path);
       path.copy(addr.sun_path, path.size());
       must(bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0);
       return code_of_open_for_reading(path);
     },
     kIoDriveNotReady},

    // ---- through the seam: failures no test can cause here (paths are cut
    // to 79 characters, so none is too long; the others need a full system
    // file table, a missing driver, a read-only, full or quota-bound file
    // system, a broken disk, a mount point, or a race) ----
    {"opening: a name too long (ENAMETOOLONG)", failing(Call::kOpen, ENAMETOOLONG), open_a_file,
     kIoPathNotFound},
    {"opening: the system's file table full (ENFILE)", failing(Call::kOpen, ENFILE), open_a_file,
     kIoTooManyOpenFiles},
    {"opening a device with no driver (ENODEV)", failing(Call::kOpen, ENODEV), open_a_file,
     kIoDriveNotReady},
    {"opening: a failure no code names (EINVAL)", failing(Call::kOpen, EINVAL), open_a_file,
     kIoHardwareFailure},
    {"creating: the file is a running program (ETXTBSY)", failing(Call::kOpen, ETXTBSY),
     create_a_file, kIoAccessDenied},
    {"creating: the name keeps coming back (EEXIST)", failing(Call::kOpen, EEXIST), create_a_file,
     kIoAccessDenied},
    {"creating on a read-only file system (EROFS)", failing(Call::kOpen, EROFS), create_a_file,
     kIoWriteProtected},
    {"reading: the device fails (EIO)", failing(Call::kRead, EIO), read_a_line, kIoDeviceReadFault},
    {"reading: a failure no code names (ECONNRESET)", failing(Call::kRead, ECONNRESET), read_a_line,
     kIoHardwareFailure},
    {"writing: the device fails (EIO)", failing(Call::kWrite, EIO), write_a_buffer,
     kIoDeviceWriteFault},
    {"writing: the disk is full (ENOSPC)", failing(Call::kWrite, ENOSPC), write_a_buffer,
     kIoDiskWriteError},
    {"writing: over quota (EDQUOT)", failing(Call::kWrite, EDQUOT), write_a_buffer,
     kIoDiskWriteError},
    {"writing: a failure that gives no reason (errno 0)", failing(Call::kWrite, 0), write_a_buffer,
     kIoDiskWriteError},
    {"checking the list: the device fails (EIO)", failing(Call::kStat, EIO), check_a_list,
     kIoDeviceWriteFault},
    {"replacing: the list is in use (EBUSY)", failing(Call::kRenameat2, EBUSY), replace_a_list,
     kIoAccessDenied},
};

TEST(IoCodes, FailingCallsGiveTheCodesTheUserSees) {
  for (const FailureCase& c : kFailureCases) {
    SCOPED_TRACE(c.name);
    const Scratch scratch;
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      INOUTRES = kIoOk;
      std::optional<FaultInjector> faults;
      if (c.fault.nth != 0) faults.emplace(c.fault);
      _exit(c.run(scratch));
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    const int code = WEXITSTATUS(status);
    if (code == kCannotCauseHere) {
      std::printf("[ not here ] %s\n", c.name);
      continue;
    }
    EXPECT_NE(code, kSetUpFailed) << "the failure could not be prepared";
    EXPECT_EQ(code, c.want);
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
// reached (SIGXFSZ ignored, as the program does), which is a full disk. It
// surfaces at the write that fills the buffer or, where hand-overs are
// gathered, at the commit at the latest; either way with the end of the
// hand-over that crossed the limit, and the file holds what fitted.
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
    commit_output(f);
    const IoCode code = IORESULT();
    if (code == kIoDiskWriteError && f.failed_end != 256) _exit(93);
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kIoDiskWriteError);
  EXPECT_EQ(scratch_.read("limited.txt"), std::string(128, 'a') + std::string(72, 'b'));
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

// Whatever step of the replacement fails, both files are left as they were:
// up to the exchange (or, where the file system cannot exchange, the
// rename), and at the proof after the exchange, which exchanges the names
// back.
TEST_F(FilesTest, FailedReplacementLeavesBothFiles) {
  const struct {
    const char* name;
    Call call;
    long nth;
    int err;
    IoCode code;
    int no_exchange;
  } cases[] = {
      {"list's bits", Call::kStat, 1, EIO, kIoDeviceWriteFault, 0},
      {"owner", Call::kFchown, 1, EIO, kIoDeviceWriteFault, 0},
      {"bits", Call::kFchmod, 1, EROFS, kIoWriteProtected, 0},
      {"flush", Call::kFsync, 1, EIO, kIoDeviceWriteFault, 0},
      {"work file's name", Call::kLstat, 1, EIO, kIoDeviceWriteFault, 0},
      {"list compared", Call::kStat, 2, EIO, kIoDeviceWriteFault, 0},
      {"exchange", Call::kRenameat2, 1, EACCES, kIoAccessDenied, 0},
      {"exchange", Call::kRenameat2, 1, EXDEV, kIoNotSameDevice, 0},
      {"proof of the old list", Call::kStat, 3, EIO, kIoDeviceWriteFault, 0},
      {"proof of the new list", Call::kLstat, 2, EIO, kIoDeviceWriteFault, 0},
      {"rename, no exchange", Call::kRename, 1, EACCES, kIoAccessDenied, EINVAL},
      {"rename, no exchange", Call::kRename, 1, EXDEV, kIoNotSameDevice, ENOSYS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_.write("list.txt", "old");
    open_output("work.tmp");
    WRITE_TEXT(file_, "new");
    CLOSE(file_);
    ASSERT_EQ(IORESULT(), kIoOk);
    TextFile list;
    ASSIGN(list, scratch_.path("list.txt"));
    {
      FaultInjector faults(
          FaultPlan{.call = c.call, .nth = c.nth, .err = c.err, .no_exchange = c.no_exchange});
      RENAME_OVER(file_, list);
      EXPECT_TRUE(FaultInjector::fired());
    }
    EXPECT_EQ(IORESULT(), c.code);
    EXPECT_EQ(scratch_.read("list.txt"), "old");
    EXPECT_EQ(scratch_.read("work.tmp"), "new");
  }
}

// A list that is a FIFO is replaced by a file with the bits a new file
// gets: 0666 less the umask, which the replacement reads through the seam
// (here a process whose umask is 027) and puts back as it was.
TEST_F(FilesTest, RenameOverGivesAFifoListTheBitsOfANewFile) {
  ASSERT_EQ(mkfifo(scratch_.path("list.txt").c_str(), 0600), 0);
  open_output("work.tmp");
  WRITE_TEXT(file_, "new");
  CLOSE(file_);
  TextFile list;
  ASSIGN(list, scratch_.path("list.txt"));
  static mode_t process_umask;
  process_umask = 027;
  SYS.umask = [](mode_t mask) {
    const mode_t old = process_umask;
    process_umask = mask;
    return old;
  };
  RENAME_OVER(file_, list);
  SYS = real_syscalls();
  EXPECT_EQ(IORESULT(), kIoOk);
  EXPECT_EQ(process_umask, 027u);
  EXPECT_EQ(scratch_.read("list.txt"), "new");
  struct stat st {};
  ASSERT_EQ(stat(scratch_.path("list.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0640u);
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
