// The outputs of rbear-map and rbear-list export end to end: a file size
// limit, a signal in the middle of the write or memory running out leave
// the old output and no temporary file.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/term_fixture.h"

namespace rbear::e2e {
namespace {

constexpr char kHomeFile[] = "kpl1.txt";
constexpr char kListFile[] = "kpl2.txt";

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

RunResult run_in(const TempDir& dir, std::vector<std::string> argv, EnvChanges env = {},
                 std::optional<std::uint64_t> fsize_limit = std::nullopt) {
  RunOptions o;
  o.cwd = dir.path();
  o.input = Stdin::DevNull;
  o.env = std::move(env);
  o.fsize_limit = fsize_limit;
  return run_without_terminal(std::move(argv), o);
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
