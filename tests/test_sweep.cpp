// The fault sweep: the whole program, run in a child process on a small
// station list, with one system call of the file services failing. For
// every kind of call and N = 1, 2, ... until a run makes fewer than N calls
// of that kind, the Nth call fails once, for good, or (EINTR) for a burst,
// with each of a few errnos. After every run:
//   - kpl2.txt is byte for byte the old list or the complete new one, and
//     the new one exactly when the replacement was made;
//   - the exit status and the screen (standard output, as the program
//     writes it without a terminal) say what the program says for that
//     failure: the row 4 open message, the row 7 write message, or the
//     run-time stop, each with the mapped code; EINTR is never reported;
//   - the work file holds nothing but a prefix of the new list (or the
//     left-over it replaces), and the whole new list when the failure came
//     after it was closed; kpl1.txt and a file outside the directory are
//     untouched, and nothing else appears.
// The expected new list is written out in the test, line by line.
//
// The child also reports, through memory shared with the test, what the
// failing call was made on and how far the run had got (list closed, work
// file closed, list replaced), so that each run's outcome is checked
// against the one the program must give at that point, not merely against
// the set of possible ones.
//
// The break key after the last count is checked here too, in the same kind
// of child: a signal raised from the seam at a chosen call after the pass
// is the only way to place it there deterministically.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files/replace.h"
#include "run/run.h"
#include "support/faults.h"
#include "support/fixture_data.h"
#include "support/text_lines.h"
#include "text/exact_io.h"

namespace rbear {
namespace {

using rbear::testing::count_row;
using rbear::testing::kBadLatitude;
using rbear::testing::kCalculating;
using rbear::testing::kCalculatingRow;
using rbear::testing::kCountRow;
using rbear::testing::kDescriptionRow;
using rbear::testing::kEast;
using rbear::testing::kHome;
using rbear::testing::kHomeLine;
using rbear::testing::kKept;
using rbear::testing::kList;
using rbear::testing::kMessageRow;
using rbear::testing::kPrompt;
using rbear::testing::kPromptRow;
using rbear::testing::kStationExamples;
using rbear::testing::kTitle;
using rbear::testing::kTitleRow;
using rbear::testing::kUpdatedLineBytes;
using rbear::testing::kWork;
using rbear::testing::kWriteErrorRow;
using rbear::testing::line_at;
using rbear::testing::lines_of;
using rbear::testing::unconverted_line;

using testing::Call;
using testing::CallInfo;
using testing::FaultInjector;
using testing::FaultPlan;
using testing::kCallNames;
using testing::kCallsOfBothBuilds;

// This sweep runs on both builds. The fast one (large-block reads and
// gathered writes) also makes the large-block calls, and a failed large read
// is read again with 128-byte preads, so a read fails there only when the
// disk fails from then on.
constexpr bool kFastBuild = !kExactIo;
constexpr std::size_t kCallsOfThisBuild =
    kFastBuild ? testing::kCallsOfAFastRun : kCallsOfBothBuilds;

namespace fs = std::filesystem;

// The station lines as stored (line ends mixed, the last one without) and
// the updated line each must give with the home position 40.70 N 74.00 W:
// the worked examples, one with an old bearing and note, one with an old
// note, and lines that do not convert.
struct ListLine {
  std::string in;
  std::string_view end;
  std::string updated;  // kUpdatedLineLength characters
};
const std::vector<ListLine> kListLines = [] {
  const auto& e = kStationExamples;
  return std::vector<ListLine>{
      {e[0].station, "\r\n", e[0].updated},
      {e[1].station, "\r\n", e[1].updated},
      {e[2].station, "\n", e[2].updated},
      {e[3].station, "\r\n", e[3].updated},
      {e[4].station, "\r", e[4].updated},
      {std::string(e[0].updated) + " OLD NOTE", "\r\n", e[0].updated},
      {kBadLatitude.station, "\r\n", kBadLatitude.updated},
      {"", "\r\n", unconverted_line("")},
      {"HEADING", "\n", unconverted_line("HEADING")},
      {e[0].station, "\r\n", e[0].updated},
      {std::string(e[1].station) + " OLD", "\r\n", e[1].updated},
      {e[2].station, "\r\n", e[2].updated},
      {e[3].station, "\n", e[3].updated},
      {e[4].station, "", e[4].updated},
  };
}();
const std::size_t kListLineCount = kListLines.size();
constexpr std::size_t kBufferBytes = 128;  // the work file is handed over in these

std::string old_list() {
  std::string s;
  for (const ListLine& l : kListLines) s.append(l.in).append(l.end);
  return s;
}

std::string new_list() {
  std::string s;
  for (const ListLine& l : kListLines) s.append(l.updated).append("\r\n");
  return s;
}

const std::string kOldList = old_list();
const std::string kNewList = new_list();
const std::string kLeftOver = "LEFT OVER FROM AN EARLIER RUN\r\n";
const std::string kOutsideBytes = "outside the directory\n";

// The codes and descriptions the errnos of the sweep are reported with.
struct ErrnoCase {
  int err;
  const char* name;
};
constexpr ErrnoCase kErrnos[] = {
    {ENOSPC, "ENOSPC"}, {EIO, "EIO"}, {EACCES, "EACCES"}, {EROFS, "EROFS"}, {EINTR, "EINTR"}};

int expected_code(int err, Call call) {
  switch (err) {
    case ENOSPC:
      return 101;
    case EIO:
      return call == Call::kRead || call == Call::kPread ? 161 : 160;
    case EACCES:
      return 5;
    case EROFS:
      return 150;
    default:
      ADD_FAILURE() << "no code for errno " << err;
      return -1;
  }
}

std::string_view description(int code) {
  switch (code) {
    case 5:
      return "File access denied";
    case 101:
      return "Disk write error";
    case 150:
      return "Disk is write-protexted";
    case 160:
      return "Device write fault";
    case 161:
      return "Device read fault";
    default:
      return "?";
  }
}

// ----------------------------------------------------------------------
// What the child saw, in memory shared with the test.

enum class Target { kHome, kList, kWork, kDirectory, kOther };

// Where a signal is raised from the seam: at the Nth call of one kind, or,
// counting only the calls made once the pass is over (from the closing of
// kpl2.txt on) on one file, at the Nth of those. The call may be
// interrupted by the signal as well (it fails with EINTR).
struct RaisePoint {
  int signal = 0;  // 0: none
  Call call = Call::kOpen;
  long nth = 1;
  bool after_pass = false;     // count only the calls made once the pass is over
  std::optional<Target> on{};  // count only the calls made on this
  bool interrupt = false;
};

// For the tests of what another process does during a run: done in the
// child when a chosen call comes, before it is made.
enum class Action {
  kNone,
  kSecondRun,        // a second run of the program, in the same directory
  kReplaceList,      // an editor's save: a new file renamed over the list
  kAppendToList,     // a line appended to the list
  kTruncateList,     // the list truncated to nothing
  kSameSizeTouched,  // the list rewritten at the same size, its time set back (touch -d)
  kReplaceWorkName,  // another file put under the work file's name
  kSwapWorkName,     // the work file's name exchanged with another file's
  kTruncateWork,     // the file under the work file's name truncated (an editor, a sync tool)
  kWriteIntoWork,    // ... written into at its start, at the same size
};

struct ActionPlan {
  Action action = Action::kNone;
  Call at = Call::kOpen;
  long nth = 0;
  // Count calls of every kind made once the work file has been closed
  // (`at` is not looked at): the Nth call of the replacement.
  bool in_replacement = false;
  // The run killed (SIGKILL, as a power cut would stop it) just before the
  // Nth call of the replacement, after the action; 0: never.
  long kill_at = 0;
};

constexpr std::size_t kSecondOutCapacity = 4096;

struct Seen {
  bool fired;
  bool persistent;   // the planned failure lasts: every later call of its kind fails
  Call call;         // the first failing call
  Target target;     // what it was made on
  long n;            // its number among the calls of its kind
  bool list_closed;  // before it: kpl2.txt was closed
  bool work_closed;  // ... the work file was closed
  bool renamed;      // ... the work file was renamed over the list
  long exchanges;    // ... the work file and the list exchanged names, so often
  bool old_removed;  // ... the old list was removed after the exchange
  // For the signal tests: where to raise it.
  RaisePoint raise_point;
  bool pass_over;            // kpl2.txt has been closed (whatever failed before)
  long matched;              // calls so far that count towards raise_point.nth
  bool raised;               // the signal was raised
  bool raised_after_pass;    // ... once the list was being closed, or later
  bool raised_after_rename;  // ... once the list was replaced
  // For the action tests: do this when that call comes.
  ActionPlan action;
  bool locking;                    // the directory lock was asked for, before the current call
  bool work_file_closed;           // the work file has been closed, before the current call
  long replacement_calls;          // calls made once the work file was closed
  bool acted;                      // the action was done
  bool acted_after_lock;           // ... after the directory lock was asked for
  Call acted_at;                   // ... at this call, before it was made
  bool acted_after_replacement;    // ... once the list was exchanged or renamed
  bool acted_after_name_check;     // ... once the work file's name was last looked at
  long work_name_checks;           // lstat calls on the work file once it was closed
  bool acted_after_content_check;  // ... once the work file's content was looked at
  long work_content_checks;        // fstat calls (its size and time) once it was closed
  long renames_in_replacement;     // renameat2 calls once the work file was closed
  long first_repair_call;          // the number of the call of the second of them
  bool second_exited;              // the second run exited (else: killed, or did not end)
  int second_status;               // its exit status, or the signal
  bool second_kept_files;          // the run directory's files were the same after it
  std::size_t second_len;
  char second_out[kSecondOutCapacity];  // its standard output
};

Seen* g_seen = nullptr;  // MAP_SHARED, set up once before the first fork

Target target_of(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (name == kHome) return Target::kHome;
  if (name == kList) return Target::kList;
  if (name == kWork) return Target::kWork;
  if (name == ".") return Target::kDirectory;  // the run directory, by the name the program uses
  return Target::kOther;
}

// What a call is made on, from the path it names or the descriptor it uses.
Target target_of(const CallInfo& info) {
  struct stat st {};
  if (info.path != nullptr) {
    const Target t = target_of(std::string_view(info.path));
    return t == Target::kOther && stat(info.path, &st) == 0 && S_ISDIR(st.st_mode)
               ? Target::kDirectory
               : t;
  }
  if (info.fd < 0) return Target::kOther;
  if (fstat(info.fd, &st) == 0 && S_ISDIR(st.st_mode)) return Target::kDirectory;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", info.fd);
  char path[4096];
  const ssize_t n = readlink(link, path, sizeof path);
  if (n <= 0) return Target::kOther;
  return target_of(std::string_view(path, static_cast<std::size_t>(n)));
}

void act_at_call(Seen& s);

bool counts_towards(const RaisePoint& p, const CallInfo& info, Target target, bool pass_over) {
  return info.call == p.call && (!p.after_pass || pass_over) && (!p.on || *p.on == target);
}

bool action_due(const Seen& s, const CallInfo& info) {
  if (s.action.action == Action::kNone || s.acted) return false;
  if (s.action.in_replacement) return s.replacement_calls == s.action.nth;
  return info.call == s.action.at && info.n == s.action.nth;
}

void observe(CallInfo& info) {
  Seen& s = *g_seen;
  const int saved_errno = errno;
  const Target target = target_of(info);
  if (s.work_file_closed) ++s.replacement_calls;
  if (s.work_file_closed && info.call == Call::kRenameat2 && ++s.renames_in_replacement == 2) {
    s.first_repair_call = s.replacement_calls;
  }
  if (action_due(s, info)) {
    s.acted = true;
    s.acted_after_lock = s.locking;
    s.acted_at = info.call;
    s.acted_after_replacement = s.renamed || s.exchanges > 0;
    s.acted_after_name_check = s.work_name_checks > 0;
    s.acted_after_content_check = s.work_content_checks > 0;
    act_at_call(s);
  }
  if (s.action.kill_at > 0 && s.work_file_closed && s.replacement_calls == s.action.kill_at) {
    raise(SIGKILL);
  }
  if (info.call == Call::kFlock) s.locking = true;
  if (info.call == Call::kClose && target == Target::kWork) s.work_file_closed = true;
  if (info.call == Call::kLstat && target == Target::kWork && s.work_file_closed) {
    ++s.work_name_checks;
  }
  if (info.call == Call::kFstat && s.work_file_closed) ++s.work_content_checks;
  if (info.call == Call::kClose && target == Target::kList) s.pass_over = true;
  const RaisePoint& p = s.raise_point;
  if (p.signal != 0 && !s.raised && counts_towards(p, info, target, s.pass_over) &&
      ++s.matched == p.nth) {
    s.raised = true;
    s.raised_after_pass = s.pass_over;
    s.raised_after_rename = s.renamed;
    if (p.interrupt) info.fails = true;
    raise(p.signal);
  }
  if (!s.fired) {
    if (info.fails) {
      s.fired = true;
      s.call = info.call;
      s.target = target;
      s.n = info.n;
    } else if (info.call == Call::kClose && target == Target::kList) {
      s.list_closed = true;
    } else if (info.call == Call::kClose && target == Target::kWork) {
      s.work_closed = true;
    } else if (info.call == Call::kRename) {
      s.renamed = true;
    } else if (info.call == Call::kRenameat2) {
      ++s.exchanges;
    } else if (info.call == Call::kUnlink && target == Target::kWork && s.exchanges > 0) {
      s.old_removed = true;
    }
  }
  errno = saved_errno;
}

// ----------------------------------------------------------------------
// One run of the whole program in a child process.

struct RunOutcome {
  bool exited = false;
  int status = -1;  // exit status, or the signal when !exited
  std::string out;
  std::string err;
  bool timed_out = false;
  Seen seen{};
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

class SweepDir {
 public:
  // In a new directory under `base` (null: $TMPDIR or /tmp).
  explicit SweepDir(const char* base = nullptr) {
    if (g_seen == nullptr) {
      void* mem =
          mmap(nullptr, sizeof(Seen), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
      if (mem == MAP_FAILED) throw std::runtime_error("mmap");
      g_seen = static_cast<Seen*>(mem);
    }
    const char* tmp = base != nullptr ? base : std::getenv("TMPDIR");
    std::string tmpl =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/rbear-sweep-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
    root_ = tmpl;
    write_file(root_ / "outside.txt", kOutsideBytes);
    outside_ = stat_of(root_ / "outside.txt");
  }
  ~SweepDir() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  SweepDir(const SweepDir&) = delete;
  SweepDir& operator=(const SweepDir&) = delete;

  [[nodiscard]] fs::path run_dir() const { return root_ / "run"; }

  // A fresh run directory: kpl1.txt, kpl2.txt and maybe a left-over work file.
  void prepare(bool left_over) const {
    std::error_code ec;
    fs::remove_all(run_dir(), ec);
    fs::create_directory(run_dir());
    write_file(run_dir() / kHome, kHomeLine);
    write_file(run_dir() / kList, kOldList);
    if (left_over) write_file(run_dir() / kWork, kLeftOver);
  }

  // Nothing outside the run directory changed.
  void expect_outside_untouched() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"outside.txt", "run"}));
    EXPECT_EQ(read_file(root_ / "outside.txt"), kOutsideBytes);
    const struct stat now = stat_of(root_ / "outside.txt");
    EXPECT_EQ(now.st_ino, outside_.st_ino);
    EXPECT_EQ(now.st_mtim.tv_sec, outside_.st_mtim.tv_sec);
    EXPECT_EQ(now.st_mtim.tv_nsec, outside_.st_mtim.tv_nsec);
  }

  // Runs the whole program in the run directory with this plan.
  RunOutcome run(FaultPlan plan, RaisePoint raise_point = {}, ActionPlan action = {}) const {
    *g_seen = Seen{};
    g_seen->persistent = plan.persistent;
    g_seen->raise_point = raise_point;
    g_seen->action = action;
    plan.observe = observe;
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe2");
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
      // No controlling terminal: the screen goes to standard output as plain
      // lines, and the end of standard input is the one key.
      setsid();
      const int null = open("/dev/null", O_RDONLY);
      if (null < 0 || dup2(null, 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0 ||
          chdir(run_dir().c_str()) != 0) {
        _exit(199);
      }
      alarm(60);  // never outlive the test
      FaultInjector faults(plan);
      MAIN_ROUTINE();
    }
    close(out[1]);
    close(err[1]);
    RunOutcome r;
    collect(pid, out[0], err[0], r);
    r.seen = *g_seen;
    return r;
  }

 private:
  static struct stat stat_of(const fs::path& p) {
    struct stat st {};
    if (stat(p.c_str(), &st) != 0) throw std::runtime_error("stat " + p.string());
    return st;
  }

  static void collect(pid_t pid, int out, int err, RunOutcome& r) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    int open_count = 2;
    while (open_count > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        r.timed_out = true;
        kill(pid, SIGKILL);
        break;
      }
      if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char buf[4096];
        const ssize_t n = read(fds[i].fd, buf, sizeof buf);
        if (n > 0) {
          sinks[i]->append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
          close(fds[i].fd);
          fds[i].fd = -1;
          --open_count;
        }
      }
    }
    for (const pollfd& p : fds) {
      if (p.fd >= 0) close(p.fd);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.exited = WIFEXITED(status);
    r.status = r.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  }

  fs::path root_;
  struct stat outside_ {};
};

std::optional<std::string> file_in(const fs::path& dir, std::string_view name) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(dir / name, ec))) return std::nullopt;
  return read_file(dir / name);
}

// ----------------------------------------------------------------------
// What another process does while the run is under way, done from the
// child at a chosen call (its working directory is the run directory).

constexpr std::string_view kEditedList = "EDITED BY HAND       1.00  2.00\r\n";
const std::string kAppended = std::string("\r\n") + kEast.station + "\r\n";
const std::string kAppendedUpdated = std::string(kEast.updated) + "\r\n";
constexpr std::string_view kOtherWork = "ANOTHER PROCESS'S HALF-WRITTEN FILE\r\n";
constexpr mode_t kOtherWorkMode = 0604;
// The file another process exchanges with the work file, outside the run
// directory (a path from it).
constexpr const char* kForeign = "../foreign.txt";
constexpr std::string_view kForeignBytes = "A FILE THIS RUN NEVER WROTE\r\n";
// What the same-size edit puts first, and the time it sets (2001-01-01).
constexpr char kTouchedFirst = '#';
constexpr time_t kTouchedTime = 978307200;

// The list as an edit of `kind` leaves it when made to `before`.
std::string edited(Action kind, const std::string& before) {
  switch (kind) {
    case Action::kReplaceList:
      return std::string(kEditedList);
    case Action::kAppendToList:
      return before + std::string(kAppended);
    case Action::kTruncateList:
      return "";
    case Action::kSameSizeTouched:
      return before.empty() ? before : kTouchedFirst + before.substr(1);
    default:
      ADD_FAILURE() << "not an edit";
      return before;
  }
}

// Every entry of the current directory: name, inode, mode and bytes.
std::string directory_snapshot() {
  std::vector<std::string> entries;
  for (const auto& e : fs::directory_iterator(".")) {
    struct stat st {};
    if (lstat(e.path().c_str(), &st) != 0) continue;
    std::ostringstream os;
    os << e.path().filename().string() << ' ' << st.st_ino << ' ' << std::oct << st.st_mode << ' '
       << read_file(e.path());
    entries.push_back(os.str());
  }
  std::sort(entries.begin(), entries.end());
  std::string all;
  for (const std::string& e : entries) all += e + '\n';
  return all;
}

// The built program run to its end here, with no terminal and standard
// input at its end; its status and output go to `s`.
void run_second(Seen& s) {
  const std::string before = directory_snapshot();
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) _exit(198);
  const pid_t pid = fork();
  if (pid < 0) _exit(198);
  if (pid == 0) {
    const int null = open("/dev/null", O_RDONLY);
    if (null < 0 || dup2(null, 0) < 0 || dup2(out[1], 1) < 0 || dup2(out[1], 2) < 0) _exit(199);
    execl(RBEAR_BINARY, RBEAR_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;  // nothing yet, or interrupted by our own timer
    char buf[512];
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n == 0 || (n < 0 && errno != EINTR)) break;
    if (n < 0) continue;
    const std::size_t take =
        std::min(static_cast<std::size_t>(n), kSecondOutCapacity - s.second_len);
    std::memcpy(s.second_out + s.second_len, buf, take);
    s.second_len += take;
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  s.second_exited = WIFEXITED(status);
  s.second_status = s.second_exited ? WEXITSTATUS(status) : WTERMSIG(status);
  s.second_kept_files = directory_snapshot() == before;
}

void act_at_call(Seen& s) {
  switch (s.action.action) {
    case Action::kNone:
      break;
    case Action::kSecondRun:
      run_second(s);
      break;
    case Action::kReplaceList: {
      const std::string edited = std::string(kList) + ".new";
      write_file(edited, kEditedList);
      if (rename(edited.c_str(), std::string(kList).c_str()) != 0) _exit(197);
      break;
    }
    case Action::kAppendToList:
      std::ofstream(std::string(kList), std::ios::binary | std::ios::app) << kAppended;
      break;
    case Action::kTruncateList:
      if (truncate(std::string(kList).c_str(), 0) != 0) _exit(197);
      break;
    case Action::kSameSizeTouched: {
      const int fd = open(std::string(kList).c_str(), O_WRONLY | O_CLOEXEC);
      const timespec times[2] = {{kTouchedTime, 0}, {kTouchedTime, 0}};
      if (fd < 0 || pwrite(fd, &kTouchedFirst, 1, 0) != 1 || futimens(fd, times) != 0 ||
          close(fd) != 0) {
        _exit(197);
      }
      break;
    }
    case Action::kReplaceWorkName:
      // Gone already (removed after the replacement): the other file is
      // simply created.
      if (unlink(std::string(kWork).c_str()) != 0 && errno != ENOENT) _exit(197);
      write_file(std::string(kWork), kOtherWork);
      if (chmod(std::string(kWork).c_str(), kOtherWorkMode) != 0) _exit(197);
      break;
    case Action::kSwapWorkName:
      // Gone already (removed after the replacement): nothing to exchange.
      if (renameat2(AT_FDCWD, std::string(kWork).c_str(), AT_FDCWD, kForeign, RENAME_EXCHANGE) !=
              0 &&
          errno != ENOENT) {
        _exit(197);
      }
      break;
    case Action::kTruncateWork:
      if (truncate(std::string(kWork).c_str(), 0) != 0 && errno != ENOENT) _exit(197);
      break;
    case Action::kWriteIntoWork: {
      const int fd = open(std::string(kWork).c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0 && errno == ENOENT) break;
      if (fd < 0 || pwrite(fd, &kTouchedFirst, 1, 0) != 1 || close(fd) != 0) _exit(197);
      break;
    }
  }
}

// ----------------------------------------------------------------------
// The outcome a failure must have, from what it hit and how far the run had got.

enum class Outcome { kComplete, kOpenMessage, kWriteMessage, kRuntimeStop };

struct Expected {
  Outcome outcome = Outcome::kComplete;
  std::string_view name;  // the file named on row 4
  int code = 0;
};

Expected expected_outcome(const Seen& seen, int err) {
  if (!seen.fired || err == EINTR) return {};
  const Call c = seen.call;
  const int code = expected_code(err, c);
  const bool opening = c == Call::kOpen || c == Call::kFstat || c == Call::kLstat ||
                       c == Call::kUnlink || c == Call::kDup;
  // Opening the home file, creating the work file, opening the list: all
  // unchecked, each reported on row 4.
  if (opening && seen.target == Target::kHome) return {Outcome::kOpenMessage, kHome, code};
  // (Looking at the work file after the pass is its closing.)
  if (opening && seen.target == Target::kWork && !seen.list_closed) {
    return {Outcome::kOpenMessage, kWork, code};
  }
  // The fast build writes its hand-overs in large blocks; a block whose
  // write fails is written on one hand-over at a time from where it
  // stopped, so a write that fails only once is made again and the run
  // goes on. One that fails for good fails again there, as the 128-byte
  // writes do.
  if (kFastBuild && c == Call::kWrite && !seen.persistent) return {};
  // The directory is locked before the work file is touched; a run that
  // cannot lock it stops as one that cannot create the work file.
  if (c == Call::kFlock ||
      (c == Call::kOpen && seen.target == Target::kDirectory && !seen.work_closed)) {
    return {Outcome::kOpenMessage, kWork, code};
  }
  if (opening && seen.target == Target::kList && !seen.list_closed) {
    return {Outcome::kOpenMessage, kList, code};
  }
  // The work file is written during the pass (unchecked, row 7) until the
  // list is closed; what is still buffered is handed over when the work
  // file is closed after it (checked).
  if (c == Call::kWrite && !seen.list_closed) return {Outcome::kWriteMessage, kWork, code};
  return {Outcome::kRuntimeStop, {}, code};
}

std::string describe(const Seen& seen) {
  static constexpr const char* kTargets[] = {kHome, kList, kWork, "directory", "other"};
  if (!seen.fired) return "no fault fired";
  std::ostringstream os;
  os << kCallNames[static_cast<std::size_t>(seen.call)] << " #" << seen.n << " on "
     << kTargets[static_cast<std::size_t>(seen.target)] << (seen.list_closed ? ", list closed" : "")
     << (seen.work_closed ? ", work file closed" : "") << (seen.renamed ? ", renamed" : "")
     << (seen.exchanges > 0 ? ", exchanged" : "") << (seen.old_removed ? ", old list removed" : "");
  return os.str();
}

// The line ends with "Runtime error CCC at XXXX:XXXX." (three decimal
// digits, two groups of four upper-case hexadecimal ones).
bool ends_with_runtime_report(std::string_view line, int code) {
  char head[32];
  std::snprintf(head, sizeof head, "Runtime error %03d at ", code);
  const std::string_view want(head);
  constexpr std::size_t kLocation = 10;  // XXXX:XXXX.
  if (line.size() < want.size() + kLocation) return false;
  const std::string_view tail = line.substr(line.size() - want.size() - kLocation);
  if (tail.substr(0, want.size()) != want) return false;
  const std::string_view at = tail.substr(want.size());
  for (std::size_t i = 0; i < kLocation; ++i) {
    const char c = at[i];
    const bool ok = i == 4   ? c == ':'
                    : i == 9 ? c == '.'
                             : (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    if (!ok) return false;
  }
  return true;
}

bool is_prefix_of_new(const std::string& s) {
  return kNewList.compare(0, s.size(), s) == 0 && s.size() <= kNewList.size();
}

// Every check of one run. `left_over` says whether a work file was there before.
void check_run(const SweepDir& dir, const RunOutcome& r, int err, bool left_over) {
  SCOPED_TRACE(describe(r.seen));
  ASSERT_FALSE(r.timed_out) << "the run did not end";
  const Expected want = expected_outcome(r.seen, err);
  const std::vector<std::string> lines = lines_of(r.out);
  const std::optional<std::string> list = file_in(dir.run_dir(), kList);
  const std::optional<std::string> work = file_in(dir.run_dir(), kWork);
  const std::string trace = "\n--- stdout:\n" + r.out + "--- stderr:\n" + r.err;

  EXPECT_EQ(r.err, "") << trace;
  EXPECT_LE(lines.size(), 25u) << "one screen, written once" << trace;
  // The run-time stop report follows the text at the cursor, maybe the title.
  EXPECT_EQ(line_at(lines, kTitleRow).substr(0, std::string_view(kTitle).size()), kTitle) << trace;
  if (want.outcome != Outcome::kRuntimeStop) {
    EXPECT_EQ(line_at(lines, kTitleRow), kTitle) << trace;
  }
  EXPECT_EQ(read_file(dir.run_dir() / kHome), kHomeLine) << "the home file is never changed";
  dir.expect_outside_untouched();
  // The kept name reserved for the replacement's repair is removed on every
  // way out; it stays, empty, only when removing it fails for good, and it
  // holds the old list when that could not be removed after the exchange.
  const std::optional<std::string> kept = file_in(dir.run_dir(), kKept);
  // (With lstat failing for good the run cannot tell that the name still
  // stands for its own empty file, and leaves it.)
  const bool reservation_stuck =
      r.seen.fired && r.seen.persistent && r.seen.work_closed &&
      ((r.seen.call == Call::kUnlink && r.seen.target == Target::kOther) ||
       r.seen.call == Call::kLstat);
  const bool old_list_stuck =
      r.seen.exchanges > 0 && r.seen.call == Call::kUnlink && r.seen.target == Target::kWork;
  for (const auto& e : fs::directory_iterator(dir.run_dir())) {
    const std::string name = e.path().filename();
    EXPECT_TRUE(name == kHome || name == kList || name == kWork ||
                (name == kKept && (reservation_stuck || old_list_stuck)))
        << "unexpected " << name;
  }
  if (kept.has_value() && reservation_stuck) {
    EXPECT_EQ(*kept, "") << "the reservation, empty";
  }
  ASSERT_TRUE(list.has_value()) << "kpl2.txt is gone" << trace;
  EXPECT_TRUE(*list == kOldList || *list == kNewList) << "kpl2.txt is neither list:\n" << *list;
  if (work.has_value()) {
    // The old list stands under the work file's name between the exchange
    // and its removal.
    EXPECT_TRUE(is_prefix_of_new(*work) || (left_over && *work == kLeftOver) ||
                (r.seen.exchanges > 0 && *work == kOldList))
        << "work file holds:\n"
        << *work;
  }

  switch (want.outcome) {
    case Outcome::kComplete:
      EXPECT_TRUE(r.exited && r.status == 0) << "status " << r.status << trace;
      EXPECT_EQ(*list, kNewList);
      EXPECT_FALSE(work.has_value()) << "work file left after a complete run";
      EXPECT_EQ(line_at(lines, kMessageRow), "") << trace;
      EXPECT_EQ(line_at(lines, kCalculatingRow), kCalculating) << trace;
      EXPECT_EQ(line_at(lines, kCountRow), count_row(kListLineCount)) << trace;
      EXPECT_EQ(lines.size(), 6u) << trace;
      break;

    case Outcome::kOpenMessage: {
      EXPECT_TRUE(r.exited && r.status == 1) << "status " << r.status << trace;
      EXPECT_EQ(line_at(lines, kMessageRow), "DOS error " + std::to_string(want.code) +
                                                 " while opening " + std::string(want.name) + ".")
          << trace;
      EXPECT_EQ(line_at(lines, kCalculatingRow), "") << trace;
      EXPECT_EQ(line_at(lines, kCountRow), "") << trace;
      EXPECT_EQ(line_at(lines, kDescriptionRow),
                "Error description: " + std::string(description(want.code)))
          << trace;
      EXPECT_EQ(line_at(lines, kPromptRow), kPrompt) << trace;
      EXPECT_EQ(*list, kOldList);
      if (want.name == kList) {
        EXPECT_EQ(work, std::string()) << "the work file stays, empty";
      } else if ((r.seen.call == Call::kFstat || r.seen.call == Call::kDup) &&
                 r.seen.target == Target::kWork) {
        // Looking at the work file just created, or pinning it, failed: it
        // stays, empty.
        EXPECT_EQ(work, std::string()) << "the work file stays, empty";
      } else if (work.has_value()) {
        EXPECT_TRUE(left_over && *work == kLeftOver) << "work file holds:\n" << *work;
      }
      break;
    }

    case Outcome::kWriteMessage: {
      EXPECT_TRUE(r.exited && r.status == 1) << "status " << r.status << trace;
      // The Nth hand-over of the 128-byte buffer happens while the line
      // that fills it is written; the count shows the line before.
      const std::size_t handed = static_cast<std::size_t>(r.seen.n);
      const std::size_t failing_line =
          (handed * kBufferBytes + kUpdatedLineBytes - 1) / kUpdatedLineBytes;
      EXPECT_EQ(line_at(lines, kMessageRow), "") << trace;
      EXPECT_EQ(line_at(lines, kCalculatingRow), kCalculating) << trace;
      EXPECT_EQ(line_at(lines, kCountRow), count_row(failing_line - 1)) << trace;
      EXPECT_EQ(line_at(lines, kWriteErrorRow),
                "DOS Error " + std::to_string(want.code) + " writing updates to $rbear.tmp")
          << trace;
      EXPECT_EQ(line_at(lines, kDescriptionRow),
                "Error description: " + std::string(description(want.code)))
          << trace;
      EXPECT_EQ(line_at(lines, kPromptRow), kPrompt) << trace;
      EXPECT_EQ(*list, kOldList);
      EXPECT_EQ(work, kNewList.substr(0, (handed - 1) * kBufferBytes))
          << "the buffers handed over before the failing one";
      break;
    }

    case Outcome::kRuntimeStop: {
      EXPECT_TRUE(r.exited && r.status == want.code) << "status " << r.status << trace;
      int reports = 0;
      for (const std::string& line : lines) {
        if (line.find("Runtime error") == std::string::npos) continue;
        ++reports;
        EXPECT_TRUE(ends_with_runtime_report(line, want.code)) << line;
      }
      EXPECT_EQ(reports, 1) << trace;
      EXPECT_EQ(r.out.find(kPrompt), std::string::npos) << "no key wait" << trace;
      // A failure once the list is new says so: its own stop address.
      // (Where the file system cannot exchange, a failure to prove what the
      // rename put there leaves it unproved: the replacement's own stop.)
      const bool list_is_new = r.seen.old_removed || old_list_stuck ||
                               (r.seen.renamed && r.seen.target == Target::kDirectory);
      if (list_is_new) {
        EXPECT_NE(r.out.find(" at 0001:01A0."), std::string::npos) << trace;
      }
      if (r.seen.renamed || r.seen.old_removed) {
        EXPECT_EQ(*list, kNewList) << "replaced before the failure";
        EXPECT_FALSE(work.has_value());
      } else if (old_list_stuck) {
        // Regression: the old list stayed under the work file's name, which
        // the next run empties; it is kept instead.
        EXPECT_EQ(*list, kNewList) << "replaced; the old list could not be removed";
        EXPECT_FALSE(work.has_value()) << "nothing is left for the next run to remove";
        EXPECT_EQ(kept, kOldList) << "the old list is kept";
      } else {
        // Any other failure after the exchange: the names are exchanged back.
        EXPECT_EQ(*list, kOldList);
        if (r.seen.work_closed) {
          EXPECT_EQ(work, kNewList) << "every updated line is kept in the work file";
        }
      }
      break;
    }
  }
}

// ----------------------------------------------------------------------

struct SweepTotals {
  long runs = 0;
  long fired = 0;
};

// A file system without the exchange of two names: the replacement
// renames instead.
constexpr int kNoExchange = EINVAL;

class FaultSweep : public ::testing::TestWithParam<std::tuple<Call, bool>> {};

// The sweep for one kind of call: every errno, once / for good (a burst for
// EINTR, which a real system never returns for ever), every N, with and
// without a left-over work file; on a file system that can exchange two
// names and on one that cannot.
TEST_P(FaultSweep, EveryFailureLeavesTheOldListOrTheNewOne) {
  const auto [call, can_exchange] = GetParam();
  SweepDir dir;
  SweepTotals totals;
  constexpr long kMaxN = 64;
  constexpr long kEintrBurst = 3;
  for (const bool left_over : {false, true}) {
    for (const ErrnoCase& e : kErrnos) {
      for (const bool persistent : {false, true}) {
        if (kFastBuild && call == Call::kRead && !persistent) continue;
        long n = 1;
        for (; n <= kMaxN; ++n) {
          SCOPED_TRACE(::testing::Message()
                       << kCallNames[static_cast<std::size_t>(call)] << " #" << n << " " << e.name
                       << (persistent ? (e.err == EINTR ? " burst" : " persistent") : " once")
                       << (left_over ? ", left-over work file" : ""));
          FaultPlan plan{call, n, e.err, persistent && e.err != EINTR};
          if (persistent && e.err == EINTR) plan.burst = kEintrBurst;
          if (!can_exchange) plan.no_exchange = kNoExchange;
          dir.prepare(left_over);
          const RunOutcome r = dir.run(plan);
          ++totals.runs;
          check_run(dir, r, e.err, left_over);
          if (::testing::Test::HasFatalFailure()) return;
          if (!r.seen.fired) break;
          ++totals.fired;
        }
        EXPECT_LE(n, kMaxN) << "the sweep did not reach a run without a fault";
      }
    }
  }
  RecordProperty("runs", static_cast<int>(totals.runs));
  RecordProperty("fault_runs", static_cast<int>(totals.fired));
  std::printf("[ sweep    ] %s%s: %ld runs, %ld with a fault\n",
              std::string(kCallNames[static_cast<std::size_t>(call)]).c_str(),
              can_exchange ? "" : " (no exchange)", totals.runs, totals.fired);
}

// Every kind of call the build makes.
constexpr Call kSweptCalls[] = {
    Call::kOpen,
    Call::kRead,
    Call::kWrite,
    Call::kFsync,
    Call::kClose,
    Call::kUnlink,
    Call::kRename,
    Call::kRenameat2,
    Call::kFchmod,
    Call::kFchown,
    Call::kFstat,
    Call::kStat,
    Call::kLstat,
    Call::kFlock,
    Call::kDup,
    // The look for a hole in the work file: a failure there is no proof
    // that the work file is as written.
    Call::kLseek,
#if !defined(RBEAR_EXACT_IO)
    Call::kPread,
#endif
};

INSTANTIATE_TEST_SUITE_P(
    Calls, FaultSweep, ::testing::Combine(::testing::ValuesIn(kSweptCalls), ::testing::Bool()),
    [](const auto& info) {
      return std::string(kCallNames[static_cast<std::size_t>(std::get<0>(info.param))]) +
             (std::get<1>(info.param) ? "" : "_no_exchange");
    });

// The sweep must reach every stage: guards against a seam that the file
// services stopped using (the sweep would then pass without testing). The
// list is replaced by the exchange where the file system can, else by the
// rename.
TEST(FaultSweepCoverage, AFaultFreeRunMakesEveryKindOfCall) {
  SweepDir dir;
  dir.prepare(true);
  const RunOutcome r = dir.run(FaultPlan{});
  check_run(dir, r, 0, true);
  for (const bool can_exchange : {true, false}) {
    for (std::size_t k = 0; k < kCallsOfThisBuild; ++k) {
      const Call call = static_cast<Call>(k);
      const bool made = can_exchange ? call != Call::kRename : call != Call::kRenameat2;
      SCOPED_TRACE(::testing::Message() << kCallNames[k] << (can_exchange ? "" : ", no exchange"));
      dir.prepare(true);
      const RunOutcome first = dir.run(FaultPlan{
          .call = call, .nth = 1, .err = EIO, .no_exchange = can_exchange ? 0 : kNoExchange});
      EXPECT_EQ(first.seen.fired, made) << "the run makes no call of this kind, or one it must not";
    }
  }
}

// ----------------------------------------------------------------------
// The break key pressed after the last count: the list is still replaced,
// then "^C" and status 255. The signal is raised from the seam at a call
// made once the pass is over (from the closing of the list on), found by
// what it is made on, not by its number: each point is the first call of
// its kind on that file after the pass. The call is interrupted by the
// signal (EINTR), as a slow call would be, or not.
//
// Regression: the file services acted on the break as soon as a call after
// the pass was interrupted (closing the work file, the replacement), so the
// run ended with 255 and the old list; and an interrupted stat or rename
// was reported as a failure (code 162) instead of being made again.

struct BreakPoint {
  const char* name;
  Call call;
  Target on;
  long nth = 1;  // among the calls of this kind on this file after the pass
};

TEST(BreakAfterTheLastCount, TheListIsStillReplacedThen255) {
  // The steps after the last count, in order.
  const BreakPoint points[] = {
      {"closing the list", Call::kClose, Target::kList},
      {"last hand-over of the work file", Call::kWrite, Target::kWork},
      {"work file flush", Call::kFsync, Target::kWork},
      {"closing the work file", Call::kClose, Target::kWork},
      {"list check", Call::kStat, Target::kList},
      {"replacement: the list's bits", Call::kStat, Target::kList, 2},
      {"replacement: owner", Call::kFchown, Target::kWork},
      {"replacement: permission bits", Call::kFchmod, Target::kWork},
      {"replacement: work file flush", Call::kFsync, Target::kWork, 2},
      {"replacement: the work file's name is still its own", Call::kLstat, Target::kWork},
      {"replacement: the list is still the one read", Call::kStat, Target::kList, 3},
      {"exchange", Call::kRenameat2, Target::kWork},
      {"proof: the old list under the work file's name", Call::kStat, Target::kWork},
      {"proof: the work file under the list's name", Call::kLstat, Target::kList},
      {"removal of the old list", Call::kUnlink, Target::kWork},
      {"directory flush", Call::kFsync, Target::kDirectory},
  };
  SweepDir dir;
  for (const BreakPoint& p : points) {
    for (const bool interrupted : {false, true}) {
      SCOPED_TRACE(::testing::Message()
                   << p.name << ": " << kCallNames[static_cast<std::size_t>(p.call)]
                   << (interrupted ? ", interrupted" : ""));
      dir.prepare(false);
      const RunOutcome r = dir.run(FaultPlan{.err = EINTR}, RaisePoint{.signal = SIGINT,
                                                                       .call = p.call,
                                                                       .nth = p.nth,
                                                                       .after_pass = true,
                                                                       .on = p.on,
                                                                       .interrupt = interrupted});
      const std::vector<std::string> lines = lines_of(r.out);
      ASSERT_FALSE(r.timed_out);
      ASSERT_TRUE(r.seen.raised) << "the run made no such call after the pass\n" << r.out;
      EXPECT_EQ(r.seen.fired, interrupted) << "only the call the signal came at is interrupted";
      EXPECT_TRUE(r.exited && r.status == 255) << "status " << r.status << "\n" << r.out;
      EXPECT_EQ(line_at(lines, kCountRow), count_row(kListLineCount) + "^C") << r.out;
      EXPECT_EQ(lines.size(), 6u) << r.out;
      EXPECT_EQ(file_in(dir.run_dir(), kList), kNewList) << "the list is replaced all the same";
      EXPECT_FALSE(file_in(dir.run_dir(), kWork).has_value());
      EXPECT_EQ(r.err, "");
    }
  }
}

// A terminating signal raised at the Nth call of each kind (the call
// interrupted by it, or not), for every N the run reaches.
struct SignalRun {
  Call call;
  long n;
  bool interrupted;
  RunOutcome r;
  std::optional<std::string> list;
};

template <class Check>
long sweep_signal(int sig, const Check& check) {
  SweepDir dir;
  long runs = 0;
  for (std::size_t k = 0; k < kCallsOfThisBuild; ++k) {
    const Call call = static_cast<Call>(k);
    for (const bool interrupted : {false, true}) {
      for (long n = 1; n <= 64; ++n) {
        SCOPED_TRACE(::testing::Message() << "signal " << sig << " at " << kCallNames[k] << " #"
                                          << n << (interrupted ? ", interrupted" : ""));
        dir.prepare(false);
        const RaisePoint at{.signal = sig, .call = call, .nth = n, .interrupt = interrupted};
        SignalRun s{call, n, interrupted, dir.run(FaultPlan{.err = EINTR}, at), std::nullopt};
        ++runs;
        if (s.r.timed_out) {
          ADD_FAILURE() << "the run did not end";
          return runs;
        }
        if (!s.r.seen.raised) {
          EXPECT_TRUE(s.r.exited && s.r.status == 0) << "status " << s.r.status;
          break;  // the run makes no Nth call of this kind
        }
        s.list = file_in(dir.run_dir(), kList);
        if (!s.list.has_value()) {
          ADD_FAILURE() << "kpl2.txt is gone";
          continue;
        }
        EXPECT_TRUE(*s.list == kOldList || *s.list == kNewList);
        if (s.r.seen.raised_after_rename) {
          EXPECT_EQ(s.list, kNewList);
        }
        EXPECT_EQ(read_file(dir.run_dir() / kHome), kHomeLine);
        dir.expect_outside_untouched();
        check(s);
        // Whatever the signal left behind (a work file, or the old list
        // under its name between the exchange and its removal), the next
        // run completes.
        if (!s.r.exited) {
          SCOPED_TRACE("the next run");
          check_run(dir, dir.run(FaultPlan{}), 0, true);
        }
      }
    }
  }
  return runs;
}

// Up to the end of the pass, a terminating signal at any call of the file
// services ends the run by that signal, and the list is unchanged. After
// it, the list is the old one or the complete new one; the run ends by the
// signal or completes.
TEST(SignalSweep, TerminationAtAnyCallLeavesTheOldListOrTheNewOne) {
  for (const int sig : {SIGTERM, SIGHUP}) {
    const long runs = sweep_signal(sig, [sig](const SignalRun& s) {
      const std::string how = std::string(s.r.exited ? "exited with " : "killed by signal ") +
                              std::to_string(s.r.status) + ", list " +
                              (*s.list == kNewList ? "new" : "old") + "\n" + s.r.out;
      if (!s.r.seen.raised_after_pass) {
        EXPECT_TRUE(!s.r.exited && s.r.status == sig) << how;
        EXPECT_EQ(s.list, kOldList);
      } else {
        EXPECT_TRUE((!s.r.exited && s.r.status == sig) || (s.r.exited && s.r.status == 0)) << how;
      }
    });
    std::printf("[ sweep    ] signal %d: %ld runs\n", sig, runs);
  }
}

// A terminating signal that arrives after the last count, while the files
// are closed and the list replaced, must still end the run by that signal
// once the list is replaced, as the break key ends it with 255 then.
// Regression: the exit path tested the break but did not act on a pending
// terminating signal, so the run exited with 0 and the signal was lost.
TEST(SignalSweep, TerminationAfterTheLastCountEndsTheRunByThatSignal) {
  sweep_signal(SIGTERM, [](const SignalRun& s) {
    if (!s.r.seen.raised_after_pass) return;
    EXPECT_TRUE(!s.r.exited && s.r.status == SIGTERM)
        << (s.r.exited ? "exited with " : "killed by signal ") << s.r.status;
  });
}

// ----------------------------------------------------------------------
// Two runs in one directory. A second run of the built program is made at
// every call of the first, so at every moment of it: before the pass,
// during it, while the files are closed and during the replacement. Once
// the first has asked for the directory lock, the second stops at once as
// a run that cannot create the work file does (row 4 with code 5, the
// description, the prompt, status 1) and changes nothing; before, it runs
// to its end. The first run completes either way.
//
// Regression: the second run removed the first one's work file and created
// its own under the same name, and the first renamed that half-written file
// over the list and exited 0; a second run that lost the race to create the
// work file stopped with a run-time error 2.
TEST(SecondRun, AtEveryMomentOfTheFirstTouchesNothingOnceTheDirectoryIsLocked) {
  SweepDir dir;
  long refused = 0;
  long completed = 0;
  for (std::size_t k = 0; k < kCallsOfThisBuild; ++k) {
    const Call call = static_cast<Call>(k);
    for (long n = 1; n <= 64; ++n) {
      SCOPED_TRACE(::testing::Message() << "second run at " << kCallNames[k] << " #" << n);
      dir.prepare(false);
      const RunOutcome r = dir.run(FaultPlan{}, {}, {Action::kSecondRun, call, n});
      check_run(dir, r, 0, false);
      if (::testing::Test::HasFatalFailure()) return;
      if (!r.seen.acted) break;  // the first run makes no Nth call of this kind
      const std::string out(r.seen.second_out, r.seen.second_len);
      const std::vector<std::string> lines = lines_of(out);
      if (r.seen.acted_after_lock) {
        ++refused;
        EXPECT_TRUE(r.seen.second_exited && r.seen.second_status == 1)
            << "status " << r.seen.second_status << "\n"
            << out;
        EXPECT_EQ(line_at(lines, kMessageRow), "DOS error 5 while opening $rbear.tmp.") << out;
        EXPECT_EQ(line_at(lines, kDescriptionRow), "Error description: File access denied") << out;
        EXPECT_EQ(line_at(lines, kPromptRow), kPrompt) << out;
        EXPECT_TRUE(r.seen.second_kept_files) << "the second run changed the directory";
      } else {
        ++completed;
        EXPECT_TRUE(r.seen.second_exited && r.seen.second_status == 0)
            << "status " << r.seen.second_status << "\n"
            << out;
        EXPECT_EQ(line_at(lines, kCountRow), count_row(kListLineCount)) << out;
      }
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(completed, 0);
  std::printf("[ sweep    ] second run: %ld refused, %ld before the lock\n", refused, completed);
}

// An edit saved to the list while the run is under way (by an editor that
// writes a new file and renames it over the list, by an append, by a
// truncation), during the pass or after it: the list is not replaced, so
// the edit is kept; the run stops at the check that the list may be
// replaced with code 5; the work file holds everything the run computed.
// Regression: the list was replaced all the same, the edit lost, status 0.
TEST(ListEditedDuringTheRun, TheEditIsKeptAndTheRunStopsWith5) {
  const std::string kNewFirstThree = kNewList.substr(0, 3 * kUpdatedLineBytes);
  const struct {
    const char* name;
    Action action;
    Call at;
    long nth;
    std::string list;
    std::optional<std::string> work;  // nullopt: the first three lines, then one more
  } cases[] = {
      // Read #3 is the list's second fetch: three lines are done.
      {"saved by rename mid-pass", Action::kReplaceList, Call::kRead, 3, std::string(kEditedList),
       kNewList},
      {"appended to mid-pass", Action::kAppendToList, Call::kRead, 3,
       kOldList + std::string(kAppended), kNewList + std::string(kAppendedUpdated)},
      {"truncated mid-pass", Action::kTruncateList, Call::kRead, 3, "", std::nullopt},
      // Fsync #1 flushes the work file, after the list was closed.
      {"saved by rename after the pass", Action::kReplaceList, Call::kFsync, 1,
       std::string(kEditedList), kNewList},
      {"appended to after the pass", Action::kAppendToList, Call::kFsync, 1,
       kOldList + std::string(kAppended), kNewList},
      {"truncated after the pass", Action::kTruncateList, Call::kFsync, 1, "", kNewList},
  };
  SweepDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.prepare(false);
    const RunOutcome r = dir.run(FaultPlan{}, {}, {c.action, c.at, c.nth});
    ASSERT_FALSE(r.timed_out);
    ASSERT_TRUE(r.seen.acted);
    const std::vector<std::string> lines = lines_of(r.out);
    EXPECT_TRUE(r.exited && r.status == 5) << "status " << r.status << "\n" << r.out;
    EXPECT_NE(r.out.find("Runtime error 005 at 0001:0180."), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(kPrompt), std::string::npos) << r.out;
    EXPECT_EQ(file_in(dir.run_dir(), kList), c.list) << "the edit is kept";
    const std::optional<std::string> work = file_in(dir.run_dir(), kWork);
    ASSERT_TRUE(work.has_value()) << "the work file is kept";
    if (c.work.has_value()) {
      EXPECT_EQ(*work, *c.work);
    } else {
      EXPECT_EQ(work->substr(0, kNewFirstThree.size()), kNewFirstThree);
      EXPECT_EQ(work->size(), 4 * kUpdatedLineBytes) << *work;
    }
    EXPECT_EQ(r.err, "");
  }
}

// ----------------------------------------------------------------------
// The replacement, call by call: an edit saved to the list, or another
// file put under the work file's name, just before each call the run makes
// once the work file is closed, on a file system that can exchange two
// names and on one that cannot.
//
// Regression: the work file was given its owner and bits and flushed after
// the last comparison of the list, and only an lstat stood between the
// check of the work file's name and the rename: an edit saved in that gap
// was lost with status 0 (37 of 48 edits made as the owner was set), and a
// file exchanged with the work file in that instant became the list with
// status 0.

// Runs the program with `action` done at the Nth call of the replacement,
// for N = 1, 2, ... until the run makes no Nth call; `check` sees each run.
// Files under the kept names before the run: the first `taken_kept_names`
// of kpl2.txt.kept, kpl2.txt.kept.1, ...
std::string taken_kept_name(int n) {
  return n == 0 ? std::string(kKept) : std::string(kKept) + "." + std::to_string(n);
}
std::string taken_kept_bytes(int n) {
  return "kept by an earlier run " + std::to_string(n) + "\n";
}

template <class Check>
long at_every_replacement_call(Action action, bool can_exchange, const Check& check,
                               FaultPlan faults = {}, int taken_kept_names = 0) {
  SweepDir dir;
  long runs = 0;
  faults.no_exchange = can_exchange ? 0 : kNoExchange;
  for (long n = 1; n <= 64; ++n) {
    dir.prepare(false);
    write_file(dir.run_dir() / kForeign, kForeignBytes);
    for (int k = 0; k < taken_kept_names; ++k) {
      write_file(dir.run_dir() / taken_kept_name(k), taken_kept_bytes(k));
    }
    const RunOutcome r =
        dir.run(faults, {}, ActionPlan{.action = action, .nth = n, .in_replacement = true});
    if (r.timed_out) {
      ADD_FAILURE() << "the run did not end";
      break;
    }
    if (!r.seen.acted) {
      EXPECT_GT(n, 10) << "too few calls in the replacement";
      break;
    }
    ++runs;
    SCOPED_TRACE(::testing::Message()
                 << "at call " << n << " of the replacement ("
                 << kCallNames[static_cast<std::size_t>(r.seen.acted_at)] << ")"
                 << (r.seen.acted_after_replacement ? ", after the replacement" : "")
                 << (can_exchange ? "" : ", no exchange") << "\n"
                 << r.out);
    EXPECT_EQ(r.err, "");
    check(dir, r, file_in(dir.run_dir(), kList), file_in(dir.run_dir(), kWork));
  }
  return runs;
}

// Between the last comparison of the list and a rename there is no way to
// see an edit: where the file system cannot exchange, an edit saved in the
// instant of the rename itself is lost (the manual says so under BUGS).
bool at_the_rename_without_exchange(const Seen& seen, bool can_exchange) {
  return !can_exchange && !seen.acted_after_replacement &&
         (seen.acted_at == Call::kRenameat2 || seen.acted_at == Call::kRename);
}

// The files the replacement keeps beside the list (kpl2.txt.kept,
// kpl2.txt.kept.1, ...), by name, and every other name in the directory but
// the run's own three.
std::vector<std::pair<std::string, std::string>> kept_files(const fs::path& dir) {
  std::vector<std::pair<std::string, std::string>> kept;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename();
    if (name != kHome && name != kList && name != kWork) kept.emplace_back(name, read_file(e));
  }
  std::sort(kept.begin(), kept.end());
  return kept;
}

// The next run, in the same directory, with nothing failing: it completes
// and leaves every kept file as it was (a kept file is never a leftover).
void expect_next_run_keeps(const SweepDir& dir,
                           const std::vector<std::pair<std::string, std::string>>& kept) {
  const RunOutcome next = dir.run(FaultPlan{});
  ASSERT_FALSE(next.timed_out);
  EXPECT_TRUE(next.exited && next.status == 0) << "the next run: status " << next.status << "\n"
                                               << next.out;
  EXPECT_EQ(kept_files(dir.run_dir()), kept) << "the next run removed or changed a kept file";
  EXPECT_FALSE(file_in(dir.run_dir(), kWork).has_value());
}

// Regression: an editor's save made just after the exchange was exchanged
// back under the work file's name, where the next run removed it as its
// leftover; an append to what was by then the new list (the work file) was
// exchanged back with it, and lost the same way.
TEST(ReplacementCallByCall, AnEditIsNeverLostAndNeverReportedAsSuccess) {
  for (const bool can_exchange : {true, false}) {
    for (const auto& [kind, name] :
         {std::pair{Action::kReplaceList, "saved by rename"},
          std::pair{Action::kAppendToList, "appended to"},
          std::pair{Action::kTruncateList, "truncated"},
          std::pair{Action::kSameSizeTouched, "rewritten at the same size, touch -d"}}) {
      const std::string edited_old = edited(kind, kOldList);
      const std::string edited_new = edited(kind, kNewList);
      const long runs = at_every_replacement_call(
          kind, can_exchange,
          [&](const SweepDir& dir, const RunOutcome& r, const std::optional<std::string>& list,
              const std::optional<std::string>& work) {
            ASSERT_TRUE(r.exited);
            if (at_the_rename_without_exchange(r.seen, can_exchange)) {
              EXPECT_TRUE(r.status == 0 || r.status == 5) << r.status;
            } else if (!r.seen.acted_after_replacement) {
              // Seen by the last comparison, or by the proof after the
              // exchange: an editor's file is the list again (the names
              // exchanged back), the work file keeps the new one; the old
              // list written into in the instant before the exchange is kept
              // beside the new list, which stays.
              EXPECT_EQ(r.status, 5);
              EXPECT_NE(r.out.find("Runtime error 005 at 0001:0180."), std::string::npos);
              const auto kept = kept_files(dir.run_dir());
              const bool edit_is_list = list == edited_old && work == kNewList && kept.empty();
              const bool edit_kept = list == kNewList && !work.has_value() &&
                                     kept == std::vector<std::pair<std::string, std::string>>{
                                                 {std::string(kList) + ".kept", edited_old}};
              EXPECT_TRUE(edit_is_list || edit_kept) << "the edit is lost";
              EXPECT_TRUE(edit_is_list || kind != Action::kReplaceList);
              expect_next_run_keeps(dir, kept);
            } else {
              // Made to the new list once the names were exchanged: kept
              // there (status 0); or seen by the proof after the exchange
              // and reported: an editor's file put in the list's place
              // stays the list, the old list kept beside it; an edit made
              // in the new list (the work file, written into) kept beside
              // the list, which is the old one again. Nothing is left under
              // the work file's name for the next run to remove.
              const auto kept = kept_files(dir.run_dir());
              if (r.status == 0 || !can_exchange) {
                // Where the file system cannot exchange, whatever is done to
                // the list after the rename stays in it.
                EXPECT_TRUE(r.status == 0 || r.status == 5) << r.status;
                EXPECT_EQ(list, edited_new);
                EXPECT_FALSE(work.has_value());
                EXPECT_TRUE(kept.empty());
              } else {
                EXPECT_EQ(r.status, 5);
                EXPECT_NE(r.out.find("Runtime error 005 at 0001:0190."), std::string::npos);
                EXPECT_FALSE(work.has_value()) << *work;
                const bool save_stays = list == edited_new && kind == Action::kReplaceList &&
                                        kept.size() == 1 && kept[0].second == kOldList;
                const bool edit_kept =
                    list == kOldList && kept.size() == 1 && kept[0].second == edited_new;
                EXPECT_TRUE(save_stays || edit_kept) << "the edit is lost";
                if (!kept.empty()) {
                  EXPECT_EQ(kept[0].first, std::string(kList) + ".kept");
                }
              }
              expect_next_run_keeps(dir, kept);
            }
          });
      std::printf("[ sweep    ] list %s%s: %ld runs\n", name, can_exchange ? "" : " (no exchange)",
                  runs);
    }
  }
}

// Regression: a repair step that failed after the exchange (every kept name
// taken, or the rename to one refused once by a full directory) left the
// old list, or another program's line, under the work file's name, and the
// next run emptied it: 2,000 stations gone after a truncated work file.
// Now, whatever the other program does at whatever call of the replacement
// and whichever repair step fails: nothing but this run's own work file is
// under the work file's name, the other program's change is in the list or
// a kept file, a run ending with 0 has put the complete new list in place,
// and the next run changes no kept file.
TEST(ReplacementCallByCall, ARepairThatFailsStrandsNothing) {
  struct RepairFault {
    const char* name;
    FaultPlan plan;
    int taken_kept_names;
  };
  const RepairFault faults[] = {
      {"every kept name taken", {}, kKeptNames},
      {"the move to the kept name refused once (ENOSPC)",
       {.call = Call::kRename, .nth = 1, .err = ENOSPC},
       0},
      {"every rename refused (EIO)",
       {.call = Call::kRename, .nth = 1, .err = EIO, .persistent = true},
       0},
      {"the first exchange after the exchange refused once (EIO)",
       {.call = Call::kRenameat2, .nth = 2, .err = EIO},
       0},
  };
  for (const RepairFault& fault : faults) {
    for (const auto& [kind, name] : {std::pair{Action::kAppendToList, "appended to"},
                                     std::pair{Action::kReplaceList, "saved by rename"},
                                     std::pair{Action::kTruncateWork, "work file truncated"},
                                     std::pair{Action::kWriteIntoWork, "work file written into"}}) {
      const bool list_edit = kind == Action::kAppendToList || kind == Action::kReplaceList;
      const std::string edited_new = list_edit ? edited(kind, kNewList) : kNewList;
      const std::string changed_new = kind == Action::kTruncateWork ? std::string()
                                      : kind == Action::kWriteIntoWork
                                          ? kTouchedFirst + kNewList.substr(1)
                                          : std::string();
      const long runs = at_every_replacement_call(
          kind, true,
          [&](const SweepDir& dir, const RunOutcome& r, const std::optional<std::string>& list,
              const std::optional<std::string>& work) {
            ASSERT_TRUE(r.exited);
            ASSERT_TRUE(list.has_value() || !list_edit) << "kpl2.txt is gone";
            if (r.status == 0) {
              EXPECT_TRUE(list == kNewList || list == edited_new) << *list;
            }
            // Under the work file's name: at most this run's own work file,
            // as written or as the other program changed it there.
            if (work.has_value()) {
              EXPECT_TRUE(is_prefix_of_new(*work) || (!list_edit && *work == changed_new))
                  << "left under the work file's name, for the next run to remove:\n"
                  << *work;
            }
            const auto kept = kept_files(dir.run_dir());
            auto anywhere = [&](std::string_view text) {
              if (list.has_value() && list->find(text) != std::string::npos) return true;
              return std::any_of(kept.begin(), kept.end(), [&](const auto& k) {
                return k.second.find(text) != std::string::npos;
              });
            };
            if (kind == Action::kAppendToList) {
              EXPECT_TRUE(anywhere(kAppended) || anywhere(kAppendedUpdated))
                  << "the appended line is lost";
            }
            if (kind == Action::kReplaceList) {
              EXPECT_TRUE(anywhere(kEditedList)) << "the save is lost";
            }
            // The old list is in the list or kept, unless the new one (or a
            // save) replaced it as it should.
            const bool replaced = list == kNewList || list == edited_new || list == kEditedList;
            if (!replaced) {
              EXPECT_TRUE(anywhere(kOldList)) << "the old list is lost";
            }
            for (int k = 0; k < fault.taken_kept_names; ++k) {
              EXPECT_EQ(read_file(dir.run_dir() / taken_kept_name(k)), taken_kept_bytes(k))
                  << "a kept name taken over";
            }
            // The next run removes nothing but its own work file.
            const std::optional<std::string> list_before = list;
            const RunOutcome next = dir.run(FaultPlan{});
            ASSERT_TRUE(next.exited);
            EXPECT_EQ(kept_files(dir.run_dir()), kept) << "the next run changed a kept file";
            const std::optional<std::string> list_after = file_in(dir.run_dir(), kList);
            if (next.status != 0) {
              EXPECT_EQ(list_after, list_before) << "a failed next run changed the list";
            } else if (list_before.has_value()) {
              EXPECT_GE(lines_of(*list_after).size(), lines_of(*list_before).size())
                  << "the next run lost lines";
            }
          },
          fault.plan, fault.taken_kept_names);
      std::printf("[ sweep    ] %s, list %s: %ld runs\n", fault.name, name, runs);
    }
  }
}

// A run that ends with 0 has the complete new list in place; any other
// stops with a run-time error 5. Returns whether the run ended with 0.
bool expect_success_only_with_the_new_list(const RunOutcome& r,
                                           const std::optional<std::string>& list,
                                           const char* what) {
  if (r.status == 0) {
    EXPECT_EQ(list, kNewList) << what;
    return true;
  }
  EXPECT_EQ(r.status, 5);
  EXPECT_NE(r.out.find("Runtime error 005 at 0001:0"), std::string::npos) << r.out;
  return false;
}

TEST(ReplacementCallByCall, AnotherFileUnderTheWorkFilesNameNeverBecomesAListReportedAsSuccess) {
  for (const bool can_exchange : {true, false}) {
    for (const auto& [kind, name] :
         {std::pair{Action::kSwapWorkName, "exchanged with the work file"},
          std::pair{Action::kReplaceWorkName, "put under the work file's name"}}) {
      const std::string other =
          std::string(kind == Action::kSwapWorkName ? kForeignBytes : kOtherWork);
      const long runs = at_every_replacement_call(
          kind, can_exchange,
          [&](const SweepDir& dir, const RunOutcome& r, const std::optional<std::string>& list,
              const std::optional<std::string>& work) {
            ASSERT_TRUE(r.exited);
            expect_success_only_with_the_new_list(
                r, list, "a file this run did not write, reported as the list");
            if (r.seen.acted_after_replacement) return;
            // A file put there after the last look at the name is renamed
            // over the list where the file system cannot exchange:
            // reported, but not undone (BUGS in the manual). Where it can,
            // the exchange puts it under the list's name, where it cannot
            // be told from an editor's save made just after the exchange:
            // it stays, reported, and the old list is kept beside it.
            if (r.seen.acted_after_name_check) {
              if (!can_exchange) return;
              EXPECT_EQ(r.status, 5);
              EXPECT_NE(r.out.find("Runtime error 005 at 0001:0190."), std::string::npos);
              EXPECT_EQ(list, kind == Action::kSwapWorkName ? std::string(kForeignBytes) : other);
              EXPECT_FALSE(work.has_value());
              EXPECT_EQ(kept_files(dir.run_dir()),
                        (std::vector<std::pair<std::string, std::string>>{
                            {std::string(kList) + ".kept", kOldList}}));
              return;
            }
            // Put there before the replacement: it is kept out, as it is,
            // and the list stays as it was.
            EXPECT_EQ(r.status, 5);
            EXPECT_NE(r.out.find("Runtime error 005 at 0001:0190."), std::string::npos);
            EXPECT_EQ(list, kOldList);
            EXPECT_EQ(work, other);
            if (kind == Action::kSwapWorkName) {
              EXPECT_EQ(read_file(dir.run_dir() / kForeign), kNewList);
            } else {
              struct stat st {};
              ASSERT_EQ(lstat((dir.run_dir() / kWork).c_str(), &st), 0);
              EXPECT_EQ(st.st_mode & 07777, kOtherWorkMode);
            }
          });
      std::printf("[ sweep    ] another file %s%s: %ld runs\n", name,
                  can_exchange ? "" : " (no exchange)", runs);
    }
  }
}

// The work file truncated or written into through its name by another
// process (an editor, a sync tool) at every step of the replacement: never
// taken as the list. Before the exchange the list stays as it was; once the
// names are exchanged the work file's name stands for the old list, and
// what is done to it there is done to the old list, which is then either
// removed (status 0, the new list in place) or put back as the list.
// Regression: the replacement proved the work file by identity only, and a
// truncated work file became the list with status 0.
TEST(ReplacementCallByCall, AChangedWorkFileNeverBecomesTheList) {
  for (const bool can_exchange : {true, false}) {
    for (const auto& [kind, name] : {std::pair{Action::kTruncateWork, "truncated"},
                                     std::pair{Action::kWriteIntoWork, "written into"}}) {
      const std::string changed_new =
          kind == Action::kTruncateWork ? std::string() : kTouchedFirst + kNewList.substr(1);
      const std::string changed_old =
          kind == Action::kTruncateWork ? std::string() : kTouchedFirst + kOldList.substr(1);
      const long runs = at_every_replacement_call(
          kind, can_exchange,
          [&](const SweepDir& dir, const RunOutcome& r, const std::optional<std::string>& list,
              const std::optional<std::string>& work) {
            ASSERT_TRUE(r.exited);
            if (expect_success_only_with_the_new_list(r, list,
                                                      "a changed work file reported as the list")) {
              EXPECT_FALSE(work.has_value());
              return;
            }
            if (r.seen.acted_after_replacement) {
              EXPECT_TRUE(list == kOldList || list == changed_old || list == kNewList) << *list;
              return;
            }
            // Changed under its own name before its content was looked at:
            // seen there, and nothing is moved.
            const bool seen_before =
                list == kOldList && work == changed_new && kept_files(dir.run_dir()).empty();
            if (!r.seen.acted_after_content_check || seen_before) {
              EXPECT_TRUE(seen_before);
              return;
            }
            // Changed in the instant after that: seen after the exchange,
            // which is undone, and the changed file kept beside the list;
            // where the file system cannot exchange, seen after the rename:
            // reported, not undone (BUGS in the manual).
            EXPECT_FALSE(work.has_value());
            if (!can_exchange) {
              EXPECT_EQ(list, changed_new);
              return;
            }
            EXPECT_EQ(list, kOldList);
            EXPECT_EQ(kept_files(dir.run_dir()), (std::vector<std::pair<std::string, std::string>>{
                                                     {std::string(kList) + ".kept", changed_new}}));
          });
      std::printf("[ sweep    ] work file %s%s: %ld runs\n", name,
                  can_exchange ? "" : " (no exchange)", runs);
    }
  }
}

// A run killed outright (SIGKILL, a power cut) at any call once it has
// begun to put files back after the exchange, with another process having
// acted just before or just after the exchange: at every such moment each
// file stands under a name no run removes, so after the next run the
// editor's save, the line appended to the new list, or the complete new
// list (where another process truncated the old one under the work file's
// name) is the list or a kept file. Killed before that first step, between
// the exchange and the proof after it, a save can be left under the work
// file's name (BUGS in the manual): not looked at here.
// Regression guard: the changed work file was exchanged back first and
// moved to its kept name after, so a run killed in between left the
// appended line where the next run removes it.
TEST(ReplacementCallByCall, AKilledRunNeverLosesWhatItWasPuttingBack) {
  struct Case {
    const char* name;
    Action action;
    long after_exchange;  // acted at the exchange's call (0) or the one after it (1)
    std::string must_survive;
  };
  const Case cases[] = {
      {"saved just after the exchange", Action::kReplaceList, 1, std::string(kEditedList)},
      {"appended to just after the exchange", Action::kAppendToList, 1,
       kNewList + std::string(kAppended)},
      {"appended to just before the exchange", Action::kAppendToList, 0,
       kOldList + std::string(kAppended)},
      {"work file truncated just after the exchange", Action::kTruncateWork, 1, kNewList},
      {"work file truncated just before the exchange", Action::kTruncateWork, 0, kOldList},
  };
  SweepDir dir;
  // Where the exchange comes among the calls of the replacement: the run
  // killed before each call in turn, until one killed has exchanged.
  long exchange_call = 0;
  for (long n = 1; n <= 64 && exchange_call == 0; ++n) {
    dir.prepare(false);
    const RunOutcome r =
        dir.run(FaultPlan{}, {}, ActionPlan{.action = Action::kNone, .kill_at = n});
    if (r.exited) break;
    if (r.seen.exchanges > 0) exchange_call = n - 1;
  }
  ASSERT_GT(exchange_call, 0) << "no exchange seen";
  long checked = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (long kill = exchange_call + 1; kill <= exchange_call + 40; ++kill) {
      dir.prepare(false);
      const RunOutcome r = dir.run(FaultPlan{}, {},
                                   ActionPlan{.action = c.action,
                                              .nth = exchange_call + c.after_exchange,
                                              .in_replacement = true,
                                              .kill_at = kill});
      ASSERT_FALSE(r.timed_out);
      ASSERT_TRUE(r.seen.acted);
      if (r.exited) break;  // the run ended before that call
      if (r.seen.first_repair_call == 0 || kill <= r.seen.first_repair_call) continue;
      ++checked;
      SCOPED_TRACE(::testing::Message() << "killed before call " << kill << " of the replacement");
      const auto kept = kept_files(dir.run_dir());
      const std::optional<std::string> list = file_in(dir.run_dir(), kList);
      const bool survives = list == c.must_survive ||
                            std::any_of(kept.begin(), kept.end(),
                                        [&](const auto& k) { return k.second == c.must_survive; });
      EXPECT_TRUE(survives) << "lost:\n" << c.must_survive;
      expect_next_run_keeps(dir, kept);
    }
  }
  EXPECT_GT(checked, 0) << "no kill came after a first step of putting files back";
  std::printf("[ sweep    ] killed while putting files back: %ld runs\n", checked);
}

// A terminating signal that interrupts the exchange back (after an editor's
// save in the instant before the exchange) does not end the run before
// the names are back: the edit is the list again, the new one the work
// file, and the run then ends by the signal.
// Regression guard: ending the run at that interruption would leave the
// edit under the work file's name, which the next run removes.
TEST(ReplacementCallByCall, ASignalDuringTheExchangeBackWaitsForIt) {
  SweepDir dir;
  dir.prepare(false);
  const RunOutcome r =
      dir.run(FaultPlan{.err = EINTR},
              RaisePoint{.signal = SIGTERM, .call = Call::kRenameat2, .nth = 2, .interrupt = true},
              ActionPlan{.action = Action::kReplaceList, .at = Call::kRenameat2, .nth = 1});
  ASSERT_FALSE(r.timed_out);
  ASSERT_TRUE(r.seen.acted);
  ASSERT_TRUE(r.seen.raised) << "no exchange back\n" << r.out;
  EXPECT_TRUE(!r.exited && r.status == SIGTERM)
      << (r.exited ? "exited with " : "killed by signal ") << r.status;
  EXPECT_EQ(file_in(dir.run_dir(), kList), kEditedList);
  EXPECT_EQ(file_in(dir.run_dir(), kWork), kNewList);
}

// A complete run gives the same files and status whether the list is
// replaced by the exchange or, where the file system cannot exchange, by
// the rename: the new list with the old one's mode, size and blocks, no
// work file, status 0, the same screen. On the run's own temporary
// directory and, where there is one, on a tmpfs.
TEST(ReplacementPaths, ExchangeAndRenameGiveTheSameFiles) {
  constexpr mode_t kListMode = 0640;
  std::vector<const char*> bases = {nullptr};
  struct stat shm {};
  if (stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) && access("/dev/shm", W_OK) == 0) {
    bases.push_back("/dev/shm");
  }
  for (const char* base : bases) {
    SweepDir dir(base);
    std::optional<struct stat> first;
    for (const int no_exchange : {0, EINVAL, ENOSYS, EOPNOTSUPP}) {
      SCOPED_TRACE(::testing::Message() << (base != nullptr ? base : "temporary directory")
                                        << ", exchange refused with " << no_exchange);
      dir.prepare(false);
      ASSERT_EQ(chmod((dir.run_dir() / kList).c_str(), kListMode), 0);
      const RunOutcome r = dir.run(FaultPlan{.no_exchange = no_exchange});
      check_run(dir, r, 0, false);
      EXPECT_EQ(r.seen.exchanges > 0, no_exchange == 0);
      EXPECT_EQ(r.seen.renamed, no_exchange != 0);
      struct stat st {};
      ASSERT_EQ(stat((dir.run_dir() / kList).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, kListMode);
      if (!first) {
        first = st;
        continue;
      }
      EXPECT_EQ(st.st_size, first->st_size);
      EXPECT_EQ(st.st_blocks, first->st_blocks);
      EXPECT_EQ(st.st_nlink, first->st_nlink);
    }
  }
}

// Where the file system cannot lock (no lock support, a lock manager that
// is not there, an emulation that refuses an exclusive lock on a directory),
// the run goes on without the lock and completes.
TEST(DirectoryLock, WhereTheFileSystemCannotLockTheRunGoesOnWithoutIt) {
  SweepDir dir;
  for (const int err : {ENOLCK, EOPNOTSUPP, EINVAL, ENOSYS, EBADF}) {
    SCOPED_TRACE(err);
    dir.prepare(false);
    const RunOutcome r = dir.run(FaultPlan{Call::kFlock, 1, err, true});
    ASSERT_TRUE(r.seen.fired);
    check_run(dir, RunOutcome{r.exited, r.status, r.out, r.err, r.timed_out, Seen{}}, 0, false);
  }
}

}  // namespace
}  // namespace rbear
