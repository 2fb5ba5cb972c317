// The outputs of rbear-map and rbear-list export end to end, run as a user
// runs them from a shell: -o naming a descriptor already open (the shell's
// >> log) writes into it as it is; a file size limit, a signal in the
// middle of the write or memory running out leave the old output and no
// temporary file.
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/term_fixture.h"

namespace rbear::e2e {
namespace {

constexpr char kHomeFile[] = "kpl1.txt";
constexpr char kListFile[] = "kpl2.txt";
constexpr char kEarlier[] = "an earlier line of the log\n";

struct Program {
  const char* name;     // in the names of the cases
  const char* command;  // as it names itself in its messages
  const char* binary;
  const char* faults_binary;      // the same program with the faults of program_faults.cpp
  std::vector<std::string> args;  // before -o
};
const Program kMap{"Map", "rbear-map", RBEAR_MAP_BINARY, RBEAR_MAP_FAULTS_BINARY, {}};
const Program kList{"List", "rbear-list", RBEAR_LIST_BINARY, RBEAR_LIST_FAULTS_BINARY, {"export"}};

// From New York the paths to Tokyo and Sydney are long (many points in an
// export), the one to London short; every line converts.
void write_inputs(const TempDir& dir, std::size_t lines) {
  constexpr const char* kRows[] = {"TOKYO               35.70-139.7\r\n",
                                   "SYDNEY              -33.9-151.2\r\n",
                                   "LONDON              51.50  0.12\r\n"};
  std::string list;
  for (std::size_t k = 0; k < lines; ++k) list += kRows[k % std::size(kRows)];
  dir.write_file(kHomeFile, "40.73 74.04\r\n");
  dir.write_file(kListFile, list);
}

std::vector<std::string> names_in(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(path)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

RunResult run_in(const TempDir& dir, std::vector<std::string> argv, EnvChanges env = {},
                 std::optional<std::uint64_t> fsize_limit = std::nullopt) {
  RunOptions o;
  o.cwd = dir.path();
  o.input = Stdin::DevNull;
  o.env = std::move(env);
  o.fsize_limit = fsize_limit;
  return run_without_terminal(std::move(argv), o);
}

// What the program writes with -o - (the standard output, a pipe here).
std::string output_of(const Program& p, const TempDir& dir) {
  std::vector<std::string> argv{p.binary};
  argv.insert(argv.end(), p.args.begin(), p.args.end());
  argv.insert(argv.end(), {"-o", "-"});
  const RunResult r = run_in(dir, argv);
  EXPECT_EQ(r.status, exited(0)) << r.err;
  return r.out;
}

// The directory made immutable (FS_IMMUTABLE_FL) for the object's life: no
// name in it can be made, removed or renamed, by root either, while the
// files in it can still be written. A read-only directory that the
// permission bits, which root passes, cannot give.
class ImmutableDirectory {
 public:
  explicit ImmutableDirectory(const std::string& path) {
    fd_ = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0 || ioctl(fd_, FS_IOC_GETFLAGS, &flags_) != 0) {
      why_not_ = std::strerror(errno);
      return;
    }
    int immutable = flags_ | FS_IMMUTABLE_FL;
    if (ioctl(fd_, FS_IOC_SETFLAGS, &immutable) != 0) {
      why_not_ = std::strerror(errno);
      return;
    }
    set_ = true;
  }
  ~ImmutableDirectory() {
    // Given back so the scratch directory can be removed.
    if (set_ && ioctl(fd_, FS_IOC_SETFLAGS, &flags_) != 0) ADD_FAILURE() << "flags not restored";
    if (fd_ >= 0) close(fd_);
  }
  ImmutableDirectory(const ImmutableDirectory&) = delete;
  ImmutableDirectory& operator=(const ImmutableDirectory&) = delete;
  bool set() const { return set_; }
  const std::string& why_not() const { return why_not_; }

 private:
  int fd_ = -1;
  int flags_ = 0;
  bool set_ = false;
  std::string why_not_;
};

// --- -o naming an open descriptor ---

struct Redirection {
  const char* name;
  const char* output;    // -o
  const char* redirect;  // what the shell does with the log, logs/run.log
};

struct DescriptorCase {
  Program program;
  Redirection redirection;
  bool immutable_directory;  // the log's directory
};

void PrintTo(const DescriptorCase& c, std::ostream* os) {
  *os << c.program.name << " -o " << c.redirection.output << " " << c.redirection.redirect
      << (c.immutable_directory ? " (immutable directory)" : "");
}

class DescriptorOutput : public ::testing::TestWithParam<DescriptorCase> {};

// The log keeps its earlier lines and gets the output after them, whatever
// its directory allows: the output went into the shell's descriptor (opened
// for appending), and no file was made, renamed or removed.
// Regression: /dev/stdout led to the log, which was replaced through a
// temporary file and a rename: its earlier lines were gone, and with the
// log's directory read-only the run failed.
TEST_P(DescriptorOutput, AppendsToTheLogTheShellOpened) {
  const DescriptorCase& c = GetParam();
  TempDir dir;
  write_inputs(dir, 3);
  const std::string expected = std::string(kEarlier) + output_of(c.program, dir);
  ASSERT_EQ(mkdir(dir.path("logs").c_str(), 0755), 0);
  dir.write_file("logs/run.log", kEarlier);
  ASSERT_EQ(symlink("/dev/stdout", dir.path("stdout.link").c_str()), 0);
  std::optional<ImmutableDirectory> frozen;
  if (c.immutable_directory) {
    frozen.emplace(dir.path("logs"));
    if (!frozen->set()) GTEST_SKIP() << "no immutable directory here: " << frozen->why_not();
  }

  std::string command = "exec \"$0\"";
  for (std::size_t k = 0; k < c.program.args.size(); ++k)
    command += " \"$" + std::to_string(k + 1) + "\"";
  command += std::string(" -o ") + c.redirection.output + " " + c.redirection.redirect;
  std::vector<std::string> argv{"/bin/sh", "-c", command, c.program.binary};
  argv.insert(argv.end(), c.program.args.begin(), c.program.args.end());
  const RunResult r = run_in(dir, argv);

  EXPECT_EQ(r.status, exited(0)) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(dir.read_file("logs/run.log") == expected)
      << "the log holds " << dir.read_file("logs/run.log").value_or("nothing").substr(0, 200);
  frozen.reset();
  EXPECT_EQ(names_in(dir.path("logs")), std::vector<std::string>{"run.log"});
  EXPECT_EQ(dir.list(), (std::vector<std::string>{kHomeFile, kListFile, "logs", "stdout.link"}));
}

std::vector<DescriptorCase> descriptor_cases() {
  const Redirection redirections[] = {
      {"DevStdout", "/dev/stdout", ">> logs/run.log"},
      {"DevStderr", "/dev/stderr", "2>> logs/run.log"},
      {"DevFd3", "/dev/fd/3", "3>> logs/run.log"},
      {"ProcSelfFd1", "/proc/self/fd/1", ">> logs/run.log"},
      {"LinkToDevStdout", "stdout.link", ">> logs/run.log"},
  };
  std::vector<DescriptorCase> cases;
  for (const Program& p : {kMap, kList}) {
    for (const Redirection& r : redirections) {
      for (const bool immutable : {false, true}) cases.push_back({p, r, immutable});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, DescriptorOutput, ::testing::ValuesIn(descriptor_cases()),
                         [](const ::testing::TestParamInfo<DescriptorCase>& info) {
                           const DescriptorCase& c = info.param;
                           return std::string(c.program.name) + c.redirection.name +
                                  (c.immutable_directory ? "ImmutableDirectory" : "");
                         });

// A descriptor's name whose descriptor is not open for writing is an error
// said with the name, and nothing is made in its place: no file, no
// temporary file.
TEST(DescriptorOutputRefused, WhenTheDescriptorIsNotOpenForWriting) {
  struct Case {
    const char* output;
    const char* why;
  };
  for (const Program& p : {kMap, kList}) {
    for (const Case& c : {Case{"/dev/fd/9", "not open"}, Case{"/dev/stdin", "open for reading"}}) {
      SCOPED_TRACE(std::string(p.name) + " -o " + c.output + ": " + c.why);
      TempDir dir;
      write_inputs(dir, 3);
      std::vector<std::string> argv{p.binary};
      argv.insert(argv.end(), p.args.begin(), p.args.end());
      argv.insert(argv.end(), {"-o", c.output});
      const RunResult r = run_in(dir, argv);  // standard input: /dev/null, read only
      EXPECT_EQ(r.status, exited(1));
      EXPECT_EQ(r.err, std::string(p.command) + ": " + c.output + ": Bad file descriptor\n");
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(dir.list(), (std::vector<std::string>{kHomeFile, kListFile}));
    }
  }
}

// --- nothing left behind ---

// A list whose export is over 2 MiB, handed over in blocks of 1 MiB: the
// second write of the export's temporary file comes when the file holds
// the first block.
constexpr std::size_t kLongList = 3000;
constexpr std::uint64_t kTwentyKiB = 20 * 1024;  // ulimit -f 20
constexpr char kOld[] = "the old output\n";

struct LeftBehindCase {
  std::string name;
  Program program;
  const char* output;  // -o, a file holding kOld before the run
  EnvChanges faults;   // empty: the program itself, unchanged
  std::optional<std::uint64_t> fsize_limit;
  ExitStatus status;
  std::string err;
};

void PrintTo(const LeftBehindCase& c, std::ostream* os) {
  *os << c.name;
}

class LeftBehind : public ::testing::TestWithParam<LeftBehindCase> {};

// The run ends as it must (status 1 with the reason named, or by the
// signal), the old output is as it was, and the directory holds nothing
// else: no temporary file.
// Regressions: under a file size limit both programs died by SIGXFSZ
// without a word; SIGQUIT, SIGPIPE and the other signals but SIGINT,
// SIGTERM and SIGHUP, and an allocation failure, left the temporary file
// beside the output for ever.
TEST_P(LeftBehind, TheOldOutputAndNoTemporaryFile) {
  const LeftBehindCase& c = GetParam();
  TempDir dir;
  write_inputs(dir, kLongList);
  dir.write_file(c.output, kOld);
  std::vector<std::string> argv{c.faults.empty() ? c.program.binary : c.program.faults_binary};
  argv.insert(argv.end(), c.program.args.begin(), c.program.args.end());
  argv.insert(argv.end(), {"-o", c.output});
  const RunResult r = run_in(dir, argv, c.faults, c.fsize_limit);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(dir.read_file(c.output), kOld);
  std::vector<std::string> only{kHomeFile, kListFile, c.output};
  std::sort(only.begin(), only.end());
  EXPECT_EQ(dir.list(), only);
}

// A signal ignored when the program starts (SIGHUP under nohup) stays
// ignored while the temporary file is written: raised mid-write, it ends
// nothing, and the output is the new one, whole, with no temporary file.
// The fault it guards: a handler for the temporary file that took over a
// signal the program was started with ignored would end a nohup'd export
// by SIGHUP, with nothing written.
TEST(LeftBehindIgnored, AnIgnoredHangupEndsNothing) {
  const struct {
    Program program;
    const char* output;
    const char* mid_write;
  } programs[] = {{kMap, "chart.svg", "write:1"}, {kList, "out.geojson", "write:2"}};
  for (const auto& p : programs) {
    TempDir dir;
    write_inputs(dir, kLongList);
    const std::string expected = output_of(p.program, dir);
    dir.write_file(p.output, kOld);
    // The shell's trap '' HUP is SIG_IGN, which exec passes on.
    std::vector<std::string> argv{"/bin/sh", "-c", "trap '' HUP; exec \"$0\" \"$@\"",
                                  p.program.faults_binary};
    argv.insert(argv.end(), p.program.args.begin(), p.program.args.end());
    argv.insert(argv.end(), {"-o", p.output});
    const RunResult r = run_in(
        dir, argv, {{"RBEAR_SIGNAL_AT", std::string(p.mid_write) + ":" + std::to_string(SIGHUP)}});
    EXPECT_EQ(r.status, exited(0)) << p.program.command << ": " << r.err;
    EXPECT_EQ(dir.read_file(p.output), expected) << p.program.command;
    std::vector<std::string> only{kHomeFile, kListFile, p.output};
    std::sort(only.begin(), only.end());
    EXPECT_EQ(dir.list(), only) << p.program.command;
  }
}

// SIGQUIT as "Quit", a real-time signal as "RTMIN+N": names for the cases.
std::string signal_name(int sig) {
  if (sig >= SIGRTMIN) return "RTMIN" + std::to_string(sig - SIGRTMIN);
  const char* const abbrev = sigabbrev_np(sig);
  return abbrev != nullptr ? abbrev : std::to_string(sig);
}

std::vector<LeftBehindCase> left_behind_cases() {
  const struct {
    Program program;
    const char* output;
    const char* mid_write;  // a call made while the temporary file is written
  } programs[] = {{kMap, "chart.svg", "write:1"}, {kList, "out.geojson", "write:2"}};
  std::vector<LeftBehindCase> cases;
  for (const auto& p : programs) {
    const std::string program = p.program.name;
    cases.push_back({program + "UlimitF20",
                     p.program,
                     p.output,
                     {},
                     kTwentyKiB,
                     exited(1),
                     std::string(p.program.command) + ": " + p.output + ": File too large\n"});
    for (const int sig : {SIGQUIT, SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2,
                          SIGXCPU, SIGABRT, SIGRTMIN}) {
      cases.push_back({program + "Sig" + signal_name(sig),
                       p.program,
                       p.output,
                       {{"RBEAR_SIGNAL_AT", std::string(p.mid_write) + ":" + std::to_string(sig)}},
                       std::nullopt,
                       killed_by(sig),
                       ""});
    }
  }
  // The export allocates as it goes, after its first block is written.
  cases.push_back({"ListOutOfMemoryMidWrite",
                   kList,
                   "out.geojson",
                   {{"RBEAR_BAD_ALLOC_AT", "write:2"}},
                   std::nullopt,
                   exited(1),
                   "rbear-list: Cannot allocate memory\n"});
  // The chart is drawn in memory before its file is made: memory running
  // out while its input is read.
  cases.push_back({"MapOutOfMemory",
                   kMap,
                   "chart.svg",
                   {{"RBEAR_BAD_ALLOC_AT", "open:1"}},
                   std::nullopt,
                   exited(1),
                   "rbear-map: Cannot allocate memory\n"});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, LeftBehind, ::testing::ValuesIn(left_behind_cases()),
                         [](const ::testing::TestParamInfo<LeftBehindCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace rbear::e2e
