// Where rbear-map's -o may write: a regular file is replaced through a
// temporary file and a rename; a FIFO or a device is written into and
// stays what it is; a symbolic link stays a link while the file it leads
// to is replaced; a directory is an error. Run as root, -o /dev/full and
// -o /dev/stdout once deleted the device and the link and left a regular
// file in their place.
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "e2e/map_fixture.h"

namespace rbear::map {
namespace {

class MapOutput : public MapE2e {
 protected:
  void SetUp() override {
    MapE2e::SetUp();
    use_samples();
    const Result r = map({"-o", "-"});
    ASSERT_EQ(r.status, 0);
    chart_ = r.out;
  }
  std::string chart_;  // what -o - writes
};

TEST_F(MapOutput, AFifoGetsTheChartAndStaysAFifo) {
  ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  // Held open for writing here too, so that the reader reaches the end
  // once rbear-map is done, whether or not it ever opened the FIFO.
  const int hold = open((dir_ / "pipe").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(hold, 0);
  std::string got;
  std::thread reader([&] { got = read_file_stream(dir_ / "pipe"); });
  const Result r = map({"-o", "pipe"});
  close(hold);
  reader.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(got, chart_);
  struct stat st {};
  ASSERT_EQ(lstat((dir_ / "pipe").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  expect_only({"kpl1.txt", "kpl2.txt", "pipe"});
}

TEST_F(MapOutput, ALinkStaysALinkAndItsFileIsReplaced) {
  fs::create_directory(dir_ / "charts");
  write_file(dir_ / "charts/chart.svg", "old");
  chmod((dir_ / "charts/chart.svg").c_str(), 0640);
  fs::create_symlink("charts/chart.svg", dir_ / "link.svg");
  fs::create_symlink("link.svg", dir_ / "link2.svg");  // a link to the link
  for (const char* name : {"link.svg", "link2.svg"}) {
    write_file(dir_ / "charts/chart.svg", "old");
    const Result r = map({"-o", name});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.svg"));
    EXPECT_EQ(fs::read_symlink(dir_ / "link.svg"), "charts/chart.svg");
    EXPECT_EQ(fs::read_symlink(dir_ / "link2.svg"), "link.svg");
    EXPECT_EQ(read_file(dir_ / "charts/chart.svg"), chart_) << name;
    struct stat st {};
    ASSERT_EQ(stat((dir_ / "charts/chart.svg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(names_in(dir_ / "charts"), std::set<std::string>{"chart.svg"});  // no temporary
  }
  expect_only({"kpl1.txt", "kpl2.txt", "charts", "link.svg", "link2.svg"});
}

TEST_F(MapOutput, ALinkToNothingIsRefusedAndKept) {
  fs::create_symlink("missing/chart.svg", dir_ / "link.svg");
  const Result r = map({"-o", "link.svg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "rbear-map: link.svg: is a symbolic link to a missing file; not written\n");
  EXPECT_EQ(fs::read_symlink(dir_ / "link.svg"), "missing/chart.svg");
  expect_only({"kpl1.txt", "kpl2.txt", "link.svg"});
}

TEST_F(MapOutput, ADirectoryIsAnErrorAndUntouched) {
  fs::create_directory(dir_ / "out");
  write_file(dir_ / "out/keep", "x");
  const Result r = map({"-o", "out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "rbear-map: out: Is a directory\n");
  EXPECT_EQ(names_in(dir_ / "out"), std::set<std::string>{"keep"});
  expect_only({"kpl1.txt", "kpl2.txt", "out"});
}

// A character device made in the scratch folder (the same numbers as
// /dev/null and /dev/full), or a skip where the system does not allow it.
bool make_device(const fs::path& path, unsigned minor) {
  return mknod(path.c_str(), S_IFCHR | 0600, makedev(1, minor)) == 0;
}

void expect_device(const fs::path& path, unsigned minor) {
  struct stat st {};
  ASSERT_EQ(lstat(path.c_str(), &st), 0) << path;
  EXPECT_TRUE(S_ISCHR(st.st_mode)) << path;
  EXPECT_EQ(major(st.st_rdev), 1u);
  EXPECT_EQ(minor(st.st_rdev), minor);
}

TEST_F(MapOutput, ADeviceIsWrittenIntoAndStaysADevice) {
  if (!make_device(dir_ / "null", 3) || !make_device(dir_ / "full", 7)) {
    GTEST_SKIP() << "mknod is not permitted here: " << std::strerror(errno);
  }
  Result r = map({"-o", "null"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  expect_device(dir_ / "null", 3);
  r = map({"-o", "full"});  // every write fails: no space left
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "rbear-map: full: No space left on device\n");
  expect_device(dir_ / "full", 7);
  // Through a link, as /dev/stdout is one.
  fs::create_symlink("null", dir_ / "stdout");
  r = map({"-o", "stdout"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir_ / "stdout"));
  expect_device(dir_ / "null", 3);
  expect_only({"kpl1.txt", "kpl2.txt", "null", "full", "stdout"});
}

// A chart replaced with a system call failing on the way (the chart's
// program built with the fault injector): the temporary chart is flushed
// before it is renamed over the old one, so a failing flush keeps the old
// chart and ends with status 1; a failing flush of the directory comes
// after the rename, with the new chart in place. A failure to look at what
// -o names writes nothing. No temporary file is left either way.
// Regression guard: a chart renamed into place unflushed could be lost, the
// old one with it, by a crash of the system just after.
TEST_F(MapOutput, AFailingCallOnTheWayKeepsTheOldChartOrReportsNone) {
  struct Case {
    const char* name;
    const char* failure;  // RBEAR_FAILURE: CALL:N:ERRNO
    int status;
    const char* err;
    bool replaced;
  };
  for (const Case& c : {Case{"the chart's flush", "fsync:1:5", 1,
                             "rbear-map: chart.svg: Input/output error\n", false},
                        Case{"the directory's flush", "fsync:2:5", 0, "", true},
                        Case{"the look at the output", "lstat:1:13", 1,
                             "rbear-map: chart.svg: Permission denied\n", false}}) {
    SCOPED_TRACE(c.name);
    write_file(dir_ / "chart.svg", "old");
    const Result r = map({"-o", "chart.svg"}, {.env = {{"RBEAR_FAILURE", c.failure}},
                                               .program = RBEAR_MAP_FAULTS_BINARY});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(read_file(dir_ / "chart.svg"), c.replaced ? chart_ : "old");
    expect_only({"kpl1.txt", "kpl2.txt", "chart.svg"});
  }
}

TEST_F(MapOutput, DevStdoutWritesIntoTheStandardOutput) {
  // /dev/stdout is a link to /proc/self/fd/1; here the standard output is
  // a file outside the folder, so the chart reaches it through the link.
  const Result r = map({"-o", "/dev/stdout"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, chart_);
  EXPECT_TRUE(fs::is_symlink("/dev/stdout"));
  expect_only({"kpl1.txt", "kpl2.txt"});
}

}  // namespace
}  // namespace rbear::map
