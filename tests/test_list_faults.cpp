// rbear-list's changes of the data files, call by call: `home`, `add` (to a
// list that exists and to one that does not) and `import`, run in a child
// process with one system call of the file services failing: for every kind
// of call and N = 1, 2, ... until a run makes fewer than N calls of that
// kind, the Nth call fails once or for good. After every run:
//   - the file is byte for byte the old one or the new one;
//   - the status is 0 exactly when the new one is in place, else 1, and
//     what is said on the standard error tells which: an edit in place is
//     said to be written (so that it is not made again), one not in place
//     never is;
//   - nothing but the command's own work file is left under $rbear.tmp, and
//     a kept file beside the list is the old list or an empty reservation
//     the command could not remove.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "list/commands.h"
#include "support/faults.h"
#include "support/scratch_dir.h"

namespace rbear {
namespace {

using testing::Call;
using testing::FaultInjector;
using testing::FaultPlan;
using testing::kCallNames;
using testing::Scratch;

namespace fs = std::filesystem;

constexpr char kHome[] = "kpl1.txt";
constexpr char kList[] = "kpl2.txt";
constexpr char kWork[] = "$rbear.tmp";
constexpr char kImport[] = "in.csv";
constexpr char kWritten[] = "written: the change is made, do not make it again";

const std::string kOldHome = "40.70 74.00\r\nnotes\r\n";
const std::string kOldList = "LONDON              51.50  0.12 51 3459\r\n";
const std::string kCsv = "name,lat,lon\nPARIS,48.86,2.35\nROME,41.9,12.5\n";

struct Command {
  const char* name;
  const char* file;           // the file it changes
  const std::string* before;  // that file before the run; null: missing
  std::function<int()> run;   // in the child, in the scratch directory
};

const std::vector<Command>& commands() {
  static const std::vector<Command> kCommands = {
      {"home", kHome, &kOldHome, [] { return list::set_home("10 20"); }},
      {"add", kList, &kOldList,
       [] { return list::add_station("NEW STATION", "10 20", list::CountryOptions{}); }},
      {"add_to_missing", kList, nullptr,
       [] { return list::add_station("NEW STATION", "10 20", list::CountryOptions{}); }},
      {"import", kList, &kOldList,
       [] { return list::import_files({std::string(kImport)}, list::ImportOptions{}); }},
  };
  return kCommands;
}

struct Outcome {
  bool exited = false;
  int status = -1;
  bool fired = false;
  std::string err;
};

void prepare(const Scratch& dir, const Command& c) {
  for (const auto& e : fs::directory_iterator(dir.dir())) fs::remove_all(e.path());
  dir.write(kHome, kOldHome);
  if (c.before != nullptr && std::string(c.file) == kList) dir.write(kList, *c.before);
  if (std::string(c.file) != kList) dir.write(kList, kOldList);
  dir.write(kImport, kCsv);
}

// Runs the command in a child, in `dir`, with `plan` in place.
Outcome run_in_child(const Scratch& dir, const Command& c, const FaultPlan& plan) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  int fired_pipe[2];
  if (pipe(fired_pipe) != 0) return {};
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    close(fired_pipe[0]);
    dup2(fds[1], STDERR_FILENO);
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, STDOUT_FILENO);
    if (chdir(dir.dir().c_str()) != 0) _exit(99);
    int status = 0;
    {
      const FaultInjector faults(plan);
      status = c.run();
      const char fired = FaultInjector::fired() ? '1' : '0';
      if (write(fired_pipe[1], &fired, 1) != 1) _exit(98);
    }
    std::fflush(nullptr);
    _exit(status);
  }
  close(fds[1]);
  close(fired_pipe[1]);
  Outcome out;
  char buf[4096];
  ssize_t n = 0;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.err.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  char fired = '0';
  out.fired = read(fired_pipe[0], &fired, 1) == 1 && fired == '1';
  close(fired_pipe[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return out;
  out.exited = WIFEXITED(status);
  out.status = out.exited ? WEXITSTATUS(status) : -WTERMSIG(status);
  return out;
}

std::optional<std::string> file_in(const Scratch& dir, const char* name) {
  if (!fs::exists(dir.path(name))) return std::nullopt;
  return dir.read(name);
}

struct ErrnoCase {
  int err;
  const char* name;
};
constexpr ErrnoCase kErrnos[] = {{ENOSPC, "ENOSPC"}, {EIO, "EIO"}};

TEST(ListFaultSweep, EveryFailureLeavesTheOldFileOrTheNewOneAndSaysWhich) {
  const Scratch dir;
  for (const Command& c : commands()) {
    // The new file, from a run without a fault.
    prepare(dir, c);
    const Outcome clean = run_in_child(dir, c, FaultPlan{});
    ASSERT_TRUE(clean.exited && clean.status == 0) << c.name << ": " << clean.err;
    const std::string after = dir.read(c.file);
    ASSERT_NE(c.before != nullptr ? *c.before : std::string(), after);
    long runs = 0;
    for (std::size_t k = 0; k < kCallNames.size(); ++k) {
      for (const ErrnoCase& e : kErrnos) {
        for (const bool persistent : {false, true}) {
          for (long nth = 1;; ++nth) {
            prepare(dir, c);
            const FaultPlan plan{
                .call = static_cast<Call>(k), .nth = nth, .err = e.err, .persistent = persistent};
            const Outcome r = run_in_child(dir, c, plan);
            if (!r.fired) break;
            ++runs;
            SCOPED_TRACE(std::string(c.name) + ": " + std::string(kCallNames[k]) + " #" +
                         std::to_string(nth) + " " + e.name + (persistent ? " for good" : " once") +
                         "\n" + r.err);
            ASSERT_TRUE(r.exited);
            const std::optional<std::string> now = file_in(dir, c.file);
            const bool is_new = now == after;
            const bool is_old = c.before != nullptr ? now == *c.before : !now.has_value();
            EXPECT_TRUE(is_new || is_old) << "neither the old file nor the new one";
            if (r.status == 0) {
              EXPECT_TRUE(is_new) << "success without the new file";
            } else {
              EXPECT_EQ(r.status, 1);
              // Regression: an edit in place after a failed step was reported
              // as refused, and a retry made it twice.
              if (is_new) {
                EXPECT_NE(r.err.find(kWritten), std::string::npos) << "the edit is in place";
              } else {
                EXPECT_EQ(r.err.find(kWritten), std::string::npos) << "the edit is not in place";
              }
            }
            const std::optional<std::string> work = file_in(dir, kWork);
            if (work.has_value()) {
              EXPECT_TRUE(*work == after || after.compare(0, work->size(), *work) == 0)
                  << "left under the work file's name:\n"
                  << *work;
            }
            for (const auto& entry : fs::directory_iterator(dir.dir())) {
              const std::string name = entry.path().filename();
              if (name == kHome || name == kList || name == kWork || name == kImport) continue;
              const std::string bytes = dir.read(name);
              EXPECT_TRUE(name.rfind(std::string(c.file) + ".kept", 0) == 0 &&
                          (bytes.empty() || (c.before != nullptr && bytes == *c.before)))
                  << "unexpected " << name << ":\n"
                  << bytes;
            }
          }
        }
      }
    }
    std::printf("[ sweep    ] %s: %ld runs\n", c.name, runs);
    EXPECT_GT(runs, 30) << c.name;
  }
}

// Another program's append to the list, made once just before a chosen
// call: the first exchange of names, or the Nth look at a name.
struct Aim {
  Call call = Call::kRenameat2;
  long nth = 1;
  bool done = false;
};
Aim g_aim;

constexpr char kAppended[] = "APPENDED BY ANOTHER  1.00  2.00\r\n";
constexpr char kAppendedMark[] = "appended.mark";  // made once the line is appended

void append_when_aimed(testing::CallInfo& info) {
  if (g_aim.done || info.call != g_aim.call || info.n != g_aim.nth) return;
  g_aim.done = true;
  const int fd = open(kList, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0 || write(fd, kAppended, sizeof kAppended - 1) < 0 || close(fd) != 0) _exit(97);
  const int mark = open(kAppendedMark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (mark < 0 || close(mark) != 0) _exit(97);
}

// Regression: with every kept name taken, or the move to the kept name
// refused once, another program's line appended to the list in the instant
// of the exchange was left under $rbear.tmp, which the next command emptied.
TEST(ListFaultSweep, AnAppendAtTheExchangeIsKeptWhateverTheRepairMeets) {
  const Scratch dir;
  const Command& add = commands()[1];
  struct RepairFault {
    const char* name;
    FaultPlan plan;
    int taken;
  };
  const RepairFault faults[] = {
      {"every kept name taken", {}, 100},
      {"the move to the kept name refused once",
       {.call = Call::kRename, .nth = 1, .err = ENOSPC},
       0},
  };
  for (const RepairFault& fault : faults) {
    for (const Call at : {Call::kOpen, Call::kLstat, Call::kRenameat2}) {
      for (long nth = 1; nth <= 8; ++nth) {
        prepare(dir, add);
        for (int k = 0; k < fault.taken; ++k) {
          dir.write(std::string(kList) + ".kept" + (k == 0 ? "" : "." + std::to_string(k)), "x");
        }
        g_aim = Aim{.call = at, .nth = nth};
        FaultPlan plan = fault.plan;
        plan.observe = append_when_aimed;
        const Outcome r = run_in_child(dir, add, plan);
        SCOPED_TRACE(std::string(fault.name) + ", appended before " +
                     std::string(kCallNames[static_cast<std::size_t>(at)]) + " #" +
                     std::to_string(nth) + "\n" + r.err);
        ASSERT_TRUE(r.exited);
        const bool added = dir.read(kList).find("NEW STATION") != std::string::npos;
        if (r.status == 0) {
          EXPECT_TRUE(added) << "success without the edit";
        }
        if (r.status != 0) {
          EXPECT_EQ(r.err.find(kWritten) != std::string::npos, added)
              << "the message does not say whether the edit is in place";
        }
        // The next command, with nothing failing, removes only its own work.
        const Outcome next = run_in_child(dir, commands()[3], FaultPlan{});
        ASSERT_TRUE(next.exited);
        bool appended_somewhere = false;
        for (const auto& entry : fs::directory_iterator(dir.dir())) {
          const std::string name = entry.path().filename();
          if (name != kWork && dir.read(name).find("APPENDED BY ANOTHER") != std::string::npos) {
            appended_somewhere = true;
          }
        }
        if (fs::exists(dir.path(kAppendedMark))) {
          EXPECT_TRUE(appended_somewhere) << "the other program's line is lost";
        }
        const std::optional<std::string> work = file_in(dir, kWork);
        EXPECT_FALSE(work.has_value() && work->find("APPENDED BY ANOTHER") != std::string::npos)
            << "the other program's line under $rbear.tmp";
      }
    }
  }
}

}  // namespace
}  // namespace rbear
