/*
 * Starts a program either on a pseudo-terminal, whose output is fed to a libvterm screen, or on
 * plain pipes, and reports what it wrote and how it ended. Both ways fill a ChildPlan and hand it
 * to spawn(), which forks, lets run_child() set up the process and exec, and learns over a
 * close-on-exec pipe whether that worked. A TermSession has no reader thread: its screen moves on
 * when a caller pumps, waits or sends against a full input queue, so a test must do one of these
 * before it looks at cells. The child that gets reaped is the session leader, which in the
 * shell-like layout is a different process from the program and repeats its exit status.
 */
#include "e2e/term_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace rbear::e2e {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Reads errno at the moment of the throw, so a caller that cleans up first has to save errno and
// put it back.
[[noreturn]] void throw_errno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Resets the caller's variable to -1, so a second call on the same descriptor does nothing;
// cleanup code relies on that to run at any stage.
void close_fd(int& fd) {
  if (fd >= 0) {
    // A failed close of a pty or pipe descriptor loses nothing we need.
    (void)::close(fd);
    fd = -1;
  }
}

void set_nonblocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) throw_errno("fcntl O_NONBLOCK");
}

// Never negative, because poll() takes a negative timeout as "wait forever". The cast truncates,
// so 0.7 ms left already counts as 0 and ends a wait.
milliseconds remaining(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? left : milliseconds{0};
}

// poll() on one descriptor, retried on EINTR. Returns revents (0 on timeout).
short poll_one(int fd, short events, milliseconds wait) {
  pollfd p{fd, events, 0};
  for (;;) {
    // The count is capped because poll() takes an int. After EINTR the full wait starts again, so
    // callers with a time limit keep a deadline of their own.
    int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(wait.count(), INT_MAX)));
    if (r >= 0) return r == 0 ? 0 : p.revents;
    if (errno != EINTR) throw_errno("poll");
  }
}

void sleep_ms(int ms) {
  // 1500 ms becomes 1 s and 500000000 ns. nanosleep() stores the unslept rest back in ts, so a
  // retry after a signal does not start over.
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// ---- environment ----

bool locale_is_utf8(const std::vector<std::string>& env) {
  // An unset variable and an empty one both give "", so the lookups below fall through LC_ALL,
  // LC_CTYPE and LANG in the order the C library uses.
  auto get = [&](std::string_view name) -> std::string {
    for (const auto& e : env)
      if (e.size() > name.size() && e.compare(0, name.size(), name) == 0 && e[name.size()] == '=')
        return e.substr(name.size() + 1);
    return "";
  };
  std::string loc = get("LC_ALL");
  if (loc.empty()) loc = get("LC_CTYPE");
  if (loc.empty()) loc = get("LANG");
  std::transform(loc.begin(), loc.end(), loc.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return loc.find("utf-8") != std::string::npos || loc.find("utf8") != std::string::npos;
}

std::vector<std::string> make_env(bool terminal, const EnvChanges& changes) {
  // Starts from a fixed set instead of the inherited environment, so that a developer's own locale
  // or terminal type does not change a test's result.
  std::vector<std::pair<std::string, std::string>> vars = {
      {"PATH", "/usr/local/bin:/usr/bin:/bin"},
      {"LANG", "C.UTF-8"},
  };
  if (terminal) vars.emplace_back("TERM", "xterm");
  // Sanitizer settings and the scratch directory come from the test run.
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view kv(*e);
    auto eq = kv.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view name = kv.substr(0, eq);
    if (name == "TMPDIR" || name == "ASAN_OPTIONS" || name == "UBSAN_OPTIONS" ||
        name == "LSAN_OPTIONS")
      vars.emplace_back(std::string(name), std::string(kv.substr(eq + 1)));
  }
  for (const auto& [name, value] : changes) {
    auto it =
        std::find_if(vars.begin(), vars.end(), [&](const auto& v) { return v.first == name; });
    // The old entry goes before the new one is added, so a name occurs once. A change without a
    // value therefore removes the variable, and of two changes to one name the later wins.
    if (it != vars.end()) vars.erase(it);
    if (value) vars.emplace_back(name, *value);
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
  return out;
}

// ---- starting a child ----

// What the child does with its standard descriptors; prepared before fork,
// so the child only makes async-signal-safe calls.
struct ChildPlan {
  std::vector<std::string> argv;
  std::vector<std::string> env;
  std::string cwd;
  std::optional<std::uint64_t> fsize_limit;
  // Evaluated when the plan is built, which is before the fork, so it holds the test process's pid
  // and the child can compare it with getppid().
  pid_t parent = getpid();
  int tty = -1;             // pty slave: controlling terminal and fds 0, 1, 2
  bool shell_like = false;  // with tty: the program is a foreground job of a leader
  int in = -1;              // without tty: fd 0 (-1: closed)
  bool in_devnull = false;
  int out = -1;  // fd 1
  int err = -1;  // fd 2
};

// Start-up report, written to a close-on-exec pipe: the program's pid (from
// the session leader, in the shell-like layout) or the step that failed.
struct ChildReport {
  // From 0 upwards it is an index into kSteps; err then holds the errno of that step.
  int step;  // -1: pid report
  int err;
  pid_t pid;
};

// The position of a name is the number given to child_fail(), so the two must change together:
// child_fail(report, 5) is reported as "chdir".
const char* const kSteps[] = {"fcntl", "setsid",    "TIOCSCTTY", "dup2",      "open /dev/null",
                              "chdir", "setrlimit", "fork",      "tcsetpgrp", "execve"};

[[noreturn]] void child_fail(int report, int step) {
  // errno is copied before write() can change it. The record is far below PIPE_BUF, so it reaches
  // the pipe in one piece, and _exit() skips the exit handlers and stdio buffers inherited from
  // the test process.
  ChildReport r{step, errno, 0};
  ssize_t n = ::write(report, &r, sizeof r);
  (void)n;  // nothing more the child can do
  _exit(127);
}

// Moves fd to 10 or above, so that the dup2 calls below never clobber a
// source that happens to be 0, 1 or 2.
int lift(int fd, int report) {
  if (fd < 0) return fd;
  // The copy is close-on-exec and disappears at the exec, while the duplicates dup2() makes on 0,
  // 1 and 2 do not carry the flag and stay. A source already sitting on its target number would
  // keep the flag, since dup2() onto itself changes nothing.
  int hi = fcntl(fd, F_DUPFD_CLOEXEC, 10);
  if (hi < 0) child_fail(report, 0);
  return hi;
}

void set_disposition(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);  // fails harmlessly for SIGKILL, SIGSTOP
}

// The session leader of the shell-like layout: waits for the program and
// ends the same way, by the same signal if it was killed by one.
[[noreturn]] void lead_session(pid_t program) {
  // The test process waits for the leader, not for the program, so the leader's own end has to
  // carry the program's status. The last line is reached if the signal did not end the leader:
  // signal 9 would give 137.
  int status;
  while (waitpid(program, &status, 0) < 0) {
    if (errno != EINTR) _exit(126);
  }
  if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
  int sig = WTERMSIG(status);
  set_disposition(sig, SIG_DFL);
  kill(getpid(), sig);
  _exit(128 + sig);
}

// Nothing outlives a test process that is killed: a child whose parent
// has gone is killed too.
void die_with_parent(pid_t parent) {
  // The death signal is not sent for a parent that died before prctl() ran, which is why getppid()
  // is checked afterwards. A fork clears the setting, so the program of the shell-like layout
  // calls this again with the leader as its parent.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) < 0 || getppid() != parent) _exit(127);
}

[[noreturn]] void run_child(const ChildPlan& plan, char* const* argv, char* const* envp,
                            int report) {
  // The signal mask and ignored signals survive an exec. Without this reset the program would
  // inherit, for example, the SIGPIPE that run_without_terminal() ignores.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int s = 1; s < NSIG; ++s) set_disposition(s, SIG_DFL);

  report = lift(report, report);
  int tty = lift(plan.tty, report);
  int in = lift(plan.in, report);
  int out = lift(plan.out, report);
  int err = lift(plan.err, report);

  // A new session has no controlling terminal yet, which TIOCSCTTY requires. It also makes this
  // process a group leader, so a signal sent to the negative pid reaches its whole group.
  if (setsid() < 0) child_fail(report, 1);
  die_with_parent(plan.parent);
  if (tty >= 0) {
    if (ioctl(tty, TIOCSCTTY, 0) < 0) child_fail(report, 2);
    for (int fd = 0; fd < 3; ++fd)
      if (dup2(tty, fd) < 0) child_fail(report, 3);
  } else {
    // /dev/null takes precedence over plan.in. The open may return 0, 1 or 2 if the test process
    // had that one closed, hence the lift.
    if (plan.in_devnull) {
      int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (fd < 0) child_fail(report, 4);
      in = lift(fd, report);
    }
    if (in >= 0) {
      if (dup2(in, 0) < 0) child_fail(report, 3);
    } else {
      ::close(0);  // standard input closed: EBADF when already closed is fine
    }
    if (dup2(out, 1) < 0 || dup2(err, 2) < 0) child_fail(report, 3);
  }
  if (!plan.cwd.empty() && chdir(plan.cwd.c_str()) < 0) child_fail(report, 5);
  if (plan.fsize_limit) {
    // Soft and hard limit are equal, so an ordinary process cannot raise it again. A write beyond
    // it raises SIGXFSZ, whose default action was restored above.
    rlimit rl{static_cast<rlim_t>(*plan.fsize_limit), static_cast<rlim_t>(*plan.fsize_limit)};
    if (setrlimit(RLIMIT_FSIZE, &rl) < 0) child_fail(report, 6);
  }
  // A program that dies by SIGQUIT or SIGSEGV leaves no core file behind
  // among the files a test checks.
  rlimit no_core{0, 0};
  if (setrlimit(RLIMIT_CORE, &no_core) < 0) child_fail(report, 6);
  // Nothing of the test process leaks into the program.
  if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) < 0) {
    // Used when close_range() fails: descriptors from 3 to at most 4095 are marked one by one.
    // They are marked rather than closed because the report pipe must still carry a failed execve.
    long max = std::min(sysconf(_SC_OPEN_MAX), 4096L);
    for (int fd = 3; fd < max; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  if (tty >= 0 && plan.shell_like) {
    // Taken before the fork, so the program can tell whether its leader has died in the meantime.
    pid_t leader = getpid();
    pid_t program = fork();
    if (program < 0) child_fail(report, 7);
    if (program > 0) {
      // The test process cannot learn this pid from its own fork(), which returned the leader's,
      // so the leader sends it.
      ChildReport r{-1, 0, program};
      if (::write(report, &r, sizeof r) != static_cast<ssize_t>(sizeof r)) {
        kill(program, SIGKILL);
        _exit(127);
      }
      // The leader execs nothing: it drops every descriptor of its own, so
      // that the report pipe closes when the program's exec succeeds.
      if (close_range(3, ~0U, 0) < 0) {
        long max = std::min(sysconf(_SC_OPEN_MAX), 4096L);
        for (int fd = 3; fd < max; ++fd) ::close(fd);
      }
      lead_session(program);
    }
    // The program: its own process group, made the terminal's foreground
    // group, as a job-control shell starts a command.
    die_with_parent(leader);
    // Its own group lets the test signal the program and its group without hitting the leader,
    // which has to survive to pass on the status.
    if (setpgid(0, 0) < 0) child_fail(report, 1);
    // tcsetpgrp() called from a background group raises SIGTTOU, which would stop the process. The
    // default is restored afterwards because an ignored signal would stay ignored in the program.
    set_disposition(SIGTTOU, SIG_IGN);
    if (tcsetpgrp(0, getpid()) < 0) child_fail(report, 8);
    set_disposition(SIGTTOU, SIG_DFL);
  }
  // There is no PATH search: argv[0] is a path, and a relative one is resolved in plan.cwd.
  // execve() returns only on failure.
  execve(argv[0], argv, envp);
  child_fail(report, 9);
}

// The pointers refer to the strings in v, so v must stay alive and unchanged while they are in
// use. spawn() builds both arrays before the fork because allocating memory in the child is not
// async-signal-safe.
std::vector<char*> c_strings(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

void reap_blocking(pid_t pid) {
  int status;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

struct Spawned {
  pid_t child;    // the process forked here (the session leader)
  pid_t program;  // the program: the same process unless shell-like
};

// Forks and execs; returns once the exec has succeeded, throws (after
// reaping the child) when it has not.
Spawned spawn(ChildPlan plan) {
  if (plan.argv.empty()) throw std::invalid_argument("spawn: empty argv");
  auto argv = c_strings(plan.argv);
  auto envp = c_strings(plan.env);
  int report[2];
  // The close-on-exec flag is what signals success: the exec closes the child's write end and the
  // parent reads end of file.
  if (pipe2(report, O_CLOEXEC) < 0) throw_errno("pipe2");
  pid_t pid = fork();
  if (pid < 0) {
    int e = errno;
    ::close(report[0]);
    ::close(report[1]);
    errno = e;
    throw_errno("fork");
  }
  if (pid == 0) run_child(plan, argv.data(), envp.data(), report[1]);
  ::close(report[1]);
  Spawned sp{pid, pid};
  ChildReport r{};
  // A direct start that succeeds gives end of file at once; a shell-like one gives the pid record
  // first and then end of file. A record with another step means failure. The parent's own write
  // end had to be closed before this loop, or end of file would never come.
  for (;;) {
    ssize_t n = ::read(report[0], &r, sizeof r);
    if (n < 0 && errno == EINTR) continue;
    if (n == static_cast<ssize_t>(sizeof r) && r.step == -1) {
      sp.program = r.pid;
      continue;
    }
    int read_errno = errno;
    ::close(report[0]);
    if (n == 0) return sp;  // exec succeeded: the pipe closed on exec
    // A leader that has reported a pid is waiting for its program, so the program must go first or
    // the wait for the leader could last as long as the program does.
    if (sp.program != pid) (void)::kill(sp.program, SIGKILL);
    reap_blocking(pid);
    if (n < 0) {
      errno = read_errno;
      throw_errno("reading the child's start-up report");
    }
    if (n != static_cast<ssize_t>(sizeof r)) throw std::runtime_error("short start-up report");
    // With step 5 and ENOENT the message reads "cannot start PROGRAM (chdir): No such file or
    // directory".
    std::string step =
        (r.step >= 0 && r.step < static_cast<int>(std::size(kSteps))) ? kSteps[r.step] : "?";
    throw std::system_error(r.err, std::generic_category(),
                            "cannot start " + plan.argv[0] + " (" + step + ")");
  }
}

// ---- termios description ----

struct FlagName {
  tcflag_t bit;
  const char* name;
};
const FlagName kIflags[] = {{IGNBRK, "IGNBRK"},   {BRKINT, "BRKINT"}, {IGNPAR, "IGNPAR"},
                            {PARMRK, "PARMRK"},   {INPCK, "INPCK"},   {ISTRIP, "ISTRIP"},
                            {INLCR, "INLCR"},     {IGNCR, "IGNCR"},   {ICRNL, "ICRNL"},
                            {IXON, "IXON"},       {IXANY, "IXANY"},   {IXOFF, "IXOFF"},
                            {IMAXBEL, "IMAXBEL"}, {IUTF8, "IUTF8"}};
const FlagName kOflags[] = {
    {OPOST, "OPOST"}, {ONLCR, "ONLCR"}, {OCRNL, "OCRNL"}, {ONOCR, "ONOCR"}, {ONLRET, "ONLRET"}};
const FlagName kCflags[] = {{CSTOPB, "CSTOPB"}, {CREAD, "CREAD"}, {PARENB, "PARENB"},
                            {PARODD, "PARODD"}, {HUPCL, "HUPCL"}, {CLOCAL, "CLOCAL"}};
const FlagName kLflags[] = {{ISIG, "ISIG"},       {ICANON, "ICANON"}, {ECHO, "ECHO"},
                            {ECHOE, "ECHOE"},     {ECHOK, "ECHOK"},   {ECHONL, "ECHONL"},
                            {NOFLSH, "NOFLSH"},   {TOSTOP, "TOSTOP"}, {ECHOCTL, "ECHOCTL"},
                            {ECHOPRT, "ECHOPRT"}, {ECHOKE, "ECHOKE"}, {IEXTEN, "IEXTEN"}};

// Writes nothing when a equals b. On Linux, a = 0x500 and b = 0x100 for c_iflag gives "c_iflag:
// 0x500 -> 0x100 -IXON"; '+' marks a bit that is set only in b. The stream goes back to decimal
// because same_termios() goes on writing to it.
template <std::size_t N>
void describe_flags(std::ostream& os, const char* field, tcflag_t a, tcflag_t b,
                    const FlagName (&names)[N]) {
  if (a == b) return;
  os << "\n  " << field << ": 0x" << std::hex << a << " -> 0x" << b << std::dec;
  tcflag_t named = 0;
  for (const auto& f : names) {
    named |= f.bit;
    if ((a & f.bit) != (b & f.bit)) os << ' ' << ((b & f.bit) ? '+' : '-') << f.name;
  }
  // Catches changes in bits without a table entry, such as the multi-bit character size in
  // c_cflag, which would otherwise show only as two hex numbers.
  if ((a & ~named) != (b & ~named)) os << " (other bits)";
}

// Indexed by the Linux c_cc positions, VINTR = 0 to VEOL2 = 16; the order must stay.
// same_termios() prints "?" for positions past the end.
const char* const kCcNames[] = {"VINTR",    "VQUIT",    "VERASE",  "VKILL",  "VEOF",  "VTIME",
                                "VMIN",     "VSWTC",    "VSTART",  "VSTOP",  "VSUSP", "VEOL",
                                "VREPRINT", "VDISCARD", "VWERASE", "VLNEXT", "VEOL2"};

// ---- UTF-8 ----

void put_utf8(std::string& s, std::uint32_t c) {
  // Each branch puts the high bits in the lead byte and six bits in each following byte: 0x20AC
  // gives E2 82 AC.
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string rtrim(std::string s) {
  auto end = s.find_last_not_of(' ');
  s.erase(end == std::string::npos ? 0 : end + 1);
  return s;
}

}  // namespace

// ---- TempDir ----

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/rbear-e2e-XXXXXX";
  // mkdtemp() replaces the six X characters inside tmpl itself, so tmpl holds the real directory
  // name afterwards.
  if (mkdtemp(tmpl.data()) == nullptr) throw_errno("mkdtemp " + tmpl);
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);  // a destructor reports nothing
}

std::string TempDir::path(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

void TempDir::write_file(std::string_view name, std::string_view bytes, mode_t mode) const {
  std::string p = path(name);
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) throw_errno("open " + p);
  // Closes the descriptor without losing the errno of the failed call, and always throws. The
  // write loop depends on that: if it returned, n = -1 would be added to done.
  auto fail = [&](const char* what) {
    int e = errno;
    ::close(fd);
    errno = e;
    throw_errno(std::string(what) + " " + p);
  };
  // open() applies the mode through the umask, and not at all to a file that already exists;
  // fchmod() sets exactly the bits asked for.
  if (fchmod(fd, mode) < 0) fail("fchmod");
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("write");
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) < 0) throw_errno("close " + p);
}

// A missing file gives nullopt and an empty file an empty string, so a test can tell them apart.
// Other failures throw.
std::optional<std::string> TempDir::read_file(std::string_view name) const {
  std::string p = path(name);
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw_errno("open " + p);
  }
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      errno = e;
      throw_errno("read " + p);
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  if (::close(fd) < 0) throw_errno("close " + p);
  return data;
}

bool TempDir::exists(std::string_view name) const {
  struct stat st;
  std::string p = path(name);
  // lstat() does not follow links, so a symbolic link with a missing target still counts as
  // existing.
  if (lstat(p.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  throw_errno("lstat " + p);
}

std::vector<std::string> TempDir::list() const {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(path_))
    names.push_back(e.path().filename().string());
  // The directory is read in no defined order; sorting lets a test compare the result with a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

// ---- ExitStatus, termios, Pos ----

ExitStatus from_wait_status(int status) {
  if (WIFEXITED(status)) return exited(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return killed_by(WTERMSIG(status));
  return {};
}

// Signal 9 prints as "killed by signal 9 (SIGKILL)"; sigabbrev_np() returns null for a number it
// does not know.
std::ostream& operator<<(std::ostream& os, const ExitStatus& st) {
  if (st.exited) return os << "exit status " << st.code;
  if (st.signaled) {
    const char* name = sigabbrev_np(st.signal);
    return os << "killed by signal " << st.signal << " (SIG" << (name ? name : "?") << ")";
  }
  return os << "still running";
}

::testing::AssertionResult same_termios(const termios& a, const termios& b) {
  std::ostringstream os;
  // a is the earlier state and b the later one. Each difference adds text, so an empty text at the
  // end means the settings are equal.
  describe_flags(os, "c_iflag", a.c_iflag, b.c_iflag, kIflags);
  describe_flags(os, "c_oflag", a.c_oflag, b.c_oflag, kOflags);
  describe_flags(os, "c_cflag", a.c_cflag, b.c_cflag, kCflags);
  describe_flags(os, "c_lflag", a.c_lflag, b.c_lflag, kLflags);
  if (a.c_line != b.c_line) os << "\n  c_line: " << int(a.c_line) << " -> " << int(b.c_line);
  for (int i = 0; i < NCCS; ++i) {
    if (a.c_cc[i] == b.c_cc[i]) continue;
    os << "\n  c_cc[" << (i < static_cast<int>(std::size(kCcNames)) ? kCcNames[i] : "?") << " " << i
       << "]: " << int(a.c_cc[i]) << " -> " << int(b.c_cc[i]);
  }
  if (cfgetispeed(&a) != cfgetispeed(&b))
    os << "\n  input speed: " << cfgetispeed(&a) << " -> " << cfgetispeed(&b);
  if (cfgetospeed(&a) != cfgetospeed(&b))
    os << "\n  output speed: " << cfgetospeed(&a) << " -> " << cfgetospeed(&b);
  std::string diff = os.str();
  if (diff.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "terminal settings differ:" << diff;
}

std::ostream& operator<<(std::ostream& os, const Pos& p) {
  return os << "(row " << p.row << ", col " << p.col << ")";
}

// ---- TermSession ----

TermSession::TermSession(std::vector<std::string> argv, TermOptions opts)
    : rows_(opts.rows), cols_(opts.cols), answer_queries_(opts.answer_queries) {
  // Without set_winsize the kernel reports a size of 0 by 0 to the program, while the emulated
  // screen still has rows_ by cols_ cells.
  winsize ws{};
  if (opts.set_winsize) {
    ws.ws_row = static_cast<unsigned short>(rows_);
    ws.ws_col = static_cast<unsigned short>(cols_);
  }
  termios* initial = opts.initial_termios ? &*opts.initial_termios : nullptr;
  if (openpty(&master_, &slave_, nullptr, initial, &ws) < 0) throw_errno("openpty");
  if (fcntl(master_, F_SETFD, FD_CLOEXEC) < 0 || fcntl(slave_, F_SETFD, FD_CLOEXEC) < 0) {
    int e = errno;
    close_fd(master_);
    close_fd(slave_);
    errno = e;
    throw_errno("fcntl FD_CLOEXEC");
  }
  try {
    // read_available() reads until EAGAIN, so on a blocking master it would hang once the output
    // ran dry.
    set_nonblocking(master_);
    // Taken before the child exists, so it shows the settings the program found.
    if (tcgetattr(slave_, &before_) < 0) throw_errno("tcgetattr");

    ChildPlan plan;
    plan.argv = std::move(argv);
    plan.env = make_env(true, opts.env);
    plan.cwd = opts.cwd;
    plan.fsize_limit = opts.fsize_limit;
    // This process keeps its slave descriptor for the whole session. The terminal therefore
    // outlives the program, and its settings and unread input can still be examined.
    plan.tty = slave_;
    // The emulator must decode bytes by the locale the program will see, so this uses the finished
    // environment, changes included, before the plan is moved away.
    utf8_ = locale_is_utf8(plan.env);

    vt_ = vterm_new(rows_, cols_);
    if (vt_ == nullptr) throw std::runtime_error("vterm_new failed");
    vterm_set_utf8(vt_, utf8_ ? 1 : 0);
    vterm_output_set_callback(vt_, &TermSession::on_vterm_output, this);
    screen_ = vterm_obtain_screen(vt_);
    // libvterm keeps the pointer instead of copying the table, so the table must outlive the
    // session; being static, it does.
    static const VTermScreenCallbacks callbacks = [] {
      VTermScreenCallbacks cb{};
      cb.bell = &TermSession::on_bell;
      return cb;
    }();
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);

    // The start comes last in this block: the handler below frees the emulator and the descriptors
    // but ends no child, and spawn() reaps its own child when it fails.
    plan.shell_like = !opts.session_leader;
    Spawned sp = spawn(std::move(plan));
    leader_ = sp.child;
    pid_ = sp.program;
  } catch (...) {
    if (vt_ != nullptr) vterm_free(vt_);
    vt_ = nullptr;
    close_fd(master_);
    close_fd(slave_);
    throw;
  }
}

TermSession::~TermSession() {
  if (leader_ > 0 && !reaped_) {
    // The program's process group first, so that the session leader reaps
    // the program and ends; then the leader itself if it has not.
    if (::kill(-pid_, SIGKILL) < 0) (void)::kill(pid_, SIGKILL);
    // The leader gets up to five seconds. reap() can throw, and nothing may leave a destructor. If
    // program and leader are the same process the loop is skipped and the blocking wait below
    // collects it.
    auto deadline = Clock::now() + milliseconds{5000};
    try {
      while (leader_ != pid_ && !reap(false) && remaining(deadline).count() > 0) sleep_ms(2);
    } catch (const std::exception&) {
      // reaped below
    }
    if (!reaped_) {
      if (::kill(-leader_, SIGKILL) < 0) (void)::kill(leader_, SIGKILL);
      reap_blocking(leader_);
    }
  }
  if (vt_ != nullptr) vterm_free(vt_);
  close_fd(master_);
  close_fd(slave_);
}

void TermSession::on_vterm_output(const char* s, std::size_t len, void* user) {
  auto* self = static_cast<TermSession*>(user);
  // libvterm calls this from within feed() when the output holds a query, such as one for the
  // cursor position. The answer is written to the master, so the program reads it like typed keys.
  if (!self->answer_queries_) return;
  std::size_t done = 0;
  while (done < len) {
    ssize_t n = ::write(self->master_, s + done, len - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        poll_one(self->master_, POLLOUT, milliseconds{100});
        continue;
      }
      return;  // the answer is lost; the program sees an unanswered query
    }
    done += static_cast<std::size_t>(n);
  }
}

int TermSession::on_bell(void* user) {
  ++static_cast<TermSession*>(user)->bells_;
  return 1;
}

void TermSession::feed(const char* data, std::size_t len) {
  // raw_ keeps the exact bytes next to the interpreted screen. A sequence split over two reads is
  // no problem, since libvterm keeps its parser state between calls.
  raw_.append(data, len);
  vterm_input_write(vt_, data, len);
}

bool TermSession::read_available() {
  bool got = false;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(master_, buf, sizeof buf);
    if (n > 0) {
      feed(buf, static_cast<std::size_t>(n));
      got = true;
      continue;
    }
    if (n == 0) return got;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EIO) return got;  // EIO: no slave left
    throw_errno("read pty master");
  }
}

bool TermSession::reap(bool block) {
  // Once waited for, the pid can be given to a new process, so the status is kept and waitpid() is
  // not called again.
  if (reaped_) return true;
  int status;
  for (;;) {
    pid_t r = waitpid(leader_, &status, block ? 0 : WNOHANG);
    if (r == leader_) break;
    if (r == 0) return false;
    if (errno != EINTR) throw_errno("waitpid");
  }
  reaped_ = true;
  status_ = from_wait_status(status);
  return true;
}

// Output the program wrote just before it ended may still be on its way
// through the pty: read until the master stays quiet for a moment.
void TermSession::drain_after_exit() {
  // The loop ends at the first 50 ms without output. Because slave_ is still open here, poll()
  // reports no hang-up, which would make it return at once on every pass.
  for (;;) {
    read_available();
    if (poll_one(master_, POLLIN, milliseconds{50}) == 0) break;
  }
}

bool TermSession::pump(milliseconds wait) {
  if (read_available()) return true;
  if (wait.count() > 0 && poll_one(master_, POLLIN, wait) != 0) return read_available();
  return false;
}

void TermSession::pump_for(milliseconds duration) {
  auto deadline = Clock::now() + duration;
  // pump() returns as soon as output arrives, so the time left is worked out anew until the whole
  // duration has passed.
  for (auto left = remaining(deadline); left.count() > 0; left = remaining(deadline)) pump(left);
}

// The condition is tested at least once, even with a zero timeout, and once more after an exit and
// the drain, so text printed just before the end still counts.
bool TermSession::wait_until(const std::function<bool()>& pred, milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    read_available();
    if (pred()) return true;
    if (reap(false)) {
      drain_after_exit();
      return pred();
    }
    auto left = remaining(deadline);
    if (left.count() == 0) return false;
    // The end of the program does not make the master readable, so the wait is cut into slices of
    // at most 10 ms to let reap() notice it.
    poll_one(master_, POLLIN, std::min(left, milliseconds{10}));
  }
}

bool TermSession::wait_for_text(int row, int col, std::string_view text, milliseconds timeout) {
  // Counts characters, each taken as one column: in UTF-8 the continuation bytes (10xxxxxx) are
  // skipped, so the two bytes C3 A9 count as one cell.
  int cells = utf8_ ? 0 : static_cast<int>(text.size());
  if (utf8_)
    for (unsigned char c : text) cells += (c & 0xC0) != 0x80;
  return wait_until([&] { return text_at(row, col, cells) == text; }, timeout);
}

ExitStatus TermSession::wait_exit(milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    read_available();
    if (reap(false)) {
      drain_after_exit();
      return status_;
    }
    auto left = remaining(deadline);
    // A timeout returns an empty status and leaves the program running; a later call can wait
    // again.
    if (left.count() == 0) return {};
    poll_one(master_, POLLIN, std::min(left, milliseconds{10}));
  }
}

bool TermSession::running() {
  return !reap(false);
}

void TermSession::kill(int sig) {
  if (reaped_) return;  // the pid may belong to another process by now
  // ESRCH: the program has ended, and its session leader has reaped it.
  if (::kill(pid_, sig) < 0 && errno != ESRCH) throw_errno("kill");
}

void TermSession::send(std::string_view bytes) {
  // One deadline covers the whole string, and it is checked only while the input queue is full.
  auto deadline = Clock::now() + kTimeout;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n >= 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) throw_errno("write pty master");
    // The program is not reading; keep its output flowing meanwhile.
    if (remaining(deadline).count() == 0) throw std::runtime_error("send: pty input stays full");
    read_available();
    poll_one(master_, POLLOUT, milliseconds{10});
  }
}

// Takes positions from 0. The right half of a wide glyph gives "", so joined cells contain the
// glyph once, and a cell never written reads as a blank. Combining characters follow the base
// character in chars.
std::string TermSession::cell(int row0, int col0) const {
  VTermScreenCell c;
  if (vterm_screen_get_cell(screen_, VTermPos{row0, col0}, &c) == 0) return "";
  if (c.chars[0] == static_cast<std::uint32_t>(-1)) return "";  // right half of a wide glyph
  if (c.chars[0] == 0) return " ";
  std::string s;
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i) put_utf8(s, c.chars[i]);
  return s;
}

std::string TermSession::text_at(int row, int col, int len) const {
  std::string s;
  // Positions count from 1, and the text is cut at the right edge: on 80 columns, col 79 with len
  // 5 reads columns 79 and 80.
  if (row < 1 || row > rows_ || col < 1) return s;
  for (int c = col; c < col + len && c <= cols_; ++c) s += cell(row - 1, c - 1);
  return s;
}

std::string TermSession::row_text(int row) const {
  return rtrim(text_at(row, 1, cols_));
}

Pos TermSession::cursor() const {
  VTermPos p;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
  return {p.row + 1, p.col + 1};
}

std::string TermSession::screen_dump() const {
  std::ostringstream os;
  for (int r = 1; r <= rows_; ++r) {
    os << (r < 10 ? " " : "") << r << "|" << row_text(r) << "\n";
  }
  os << "cursor " << cursor() << "\n";
  return os.str();
}

termios TermSession::termios_now() const {
  termios t;
  if (tcgetattr(slave_, &t) < 0) throw_errno("tcgetattr");
  return t;
}

std::string TermSession::unread_input() {
  // While the program runs, reading here would take input away from it.
  if (!reap(false)) throw std::logic_error("unread_input: the program is still running");
  termios saved = termios_now();
  termios raw = saved;
  // In canonical mode read() hands over complete lines only, so keys without a newline would be
  // missed. VMIN and VTIME of 0 make it return at once when nothing is left. TCSANOW matters too,
  // since TCSAFLUSH would discard the very input wanted.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(slave_, TCSANOW, &raw) < 0) throw_errno("tcsetattr");
  std::string left;
  char buf[1024];
  for (;;) {
    ssize_t n = ::read(slave_, buf, sizeof buf);
    if (n > 0) {
      left.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // 0: nothing left (or EAGAIN/EIO: nothing readable)
  }
  if (tcsetattr(slave_, TCSANOW, &saved) < 0) throw_errno("tcsetattr");
  return left;
}

// ---- without a terminal ----

RunResult run_without_terminal(std::vector<std::string> argv, RunOptions opts) {
  // A program that exits without reading its input must not kill the test
  // with SIGPIPE; the child gets the default disposition back.
  static const bool sigpipe_ignored = [] {
    if (signal(SIGPIPE, SIG_IGN) == SIG_ERR) throw_errno("signal SIGPIPE");
    return true;
  }();
  (void)sigpipe_ignored;

  int out[2] = {-1, -1}, err[2] = {-1, -1}, in[2] = {-1, -1};
  auto close_all = [&] {
    for (int* p : {out, err, in}) {
      close_fd(p[0]);
      close_fd(p[1]);
    }
  };
  // The input pipe exists only for Stdin::Bytes. Otherwise in[0] stays -1, and the child gets
  // /dev/null or a closed standard input.
  if (pipe2(out, O_CLOEXEC) < 0 || pipe2(err, O_CLOEXEC) < 0 ||
      (opts.input == Stdin::Bytes && pipe2(in, O_CLOEXEC) < 0)) {
    int e = errno;
    close_all();
    errno = e;
    throw_errno("pipe2");
  }
  ChildPlan plan;
  plan.argv = std::move(argv);
  plan.env = make_env(false, opts.env);
  plan.cwd = opts.cwd;
  plan.fsize_limit = opts.fsize_limit;
  plan.in = in[0];
  plan.in_devnull = opts.input == Stdin::DevNull;
  plan.out = out[1];
  plan.err = err[1];
  pid_t pid;
  try {
    pid = spawn(std::move(plan)).child;
  } catch (...) {
    close_all();
    throw;
  }
  // The child's ends must be closed here: a write end kept open would hold back end of file on the
  // output, and a read end kept open would hide that the program stopped reading.
  close_fd(out[1]);
  close_fd(err[1]);
  close_fd(in[0]);

  RunResult result;
  auto deadline = Clock::now() + opts.timeout;
  std::size_t sent = 0;
  // With nothing to send, closing at once gives the program end of file.
  if (opts.input == Stdin::Bytes && opts.input_bytes.empty()) close_fd(in[1]);
  try {
    // A blocking write of a large input could deadlock: the program may be stuck on a full output
    // pipe that nobody is reading.
    if (in[1] >= 0) set_nonblocking(in[1]);
    while (out[0] >= 0 || err[0] >= 0) {
      auto left = remaining(deadline);
      if (left.count() == 0) {
        result.timed_out = true;
        break;
      }
      // poll() skips negative descriptors and leaves their revents at 0, so closed pipes can keep
      // their places.
      pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
      int r = ::poll(fds, 3, static_cast<int>(left.count()));
      if (r < 0) {
        if (errno == EINTR) continue;
        throw_errno("poll");
      }
      for (int i = 0; i < 2; ++i) {
        if (fds[i].revents == 0) continue;
        int& fd = i == 0 ? out[0] : err[0];
        std::string& sink = i == 0 ? result.out : result.err;
        char buf[8192];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
          sink.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
          close_fd(fd);
        } else if (errno != EINTR && errno != EAGAIN) {
          throw_errno("read child output");
        }
      }
      if (fds[2].revents != 0) {
        // A write may take part of the rest: of 100000 bytes an empty 65536-byte pipe accepts at
        // most 65536, and sent carries the offset to the next round.
        ssize_t n = ::write(in[1], opts.input_bytes.data() + sent, opts.input_bytes.size() - sent);
        if (n > 0) sent += static_cast<std::size_t>(n);
        if ((n < 0 && errno != EINTR && errno != EAGAIN) || sent == opts.input_bytes.size())
          close_fd(in[1]);  // EPIPE: the program stopped reading
      }
    }
  } catch (...) {
    (void)::kill(-pid, SIGKILL);
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    close_all();
    throw;
  }
  close_all();

  // Output closed: the program has ended or is about to.
  int status = 0;
  for (;;) {
    // waitpid() has no timeout, so it is polled every 5 ms until the deadline. It runs before the
    // kill, so a program that has already ended keeps its real status even if timed_out is set.
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0) {
      if (errno == EINTR) continue;
      throw_errno("waitpid");
    }
    if (result.timed_out || remaining(deadline).count() == 0) {
      result.timed_out = true;
      // spawn() returned after the exec, so setsid() has already made pid a group leader, and this
      // also reaches children that stayed in its group.
      if (::kill(-pid, SIGKILL) < 0) (void)::kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    sleep_ms(5);
  }
  result.status = from_wait_status(status);
  return result;
}

// ---- /proc ----

namespace {

// Fields 3 onwards of /proc/PID/stat (field 3 first), read past the command
// name, which may hold blanks and parentheses.
std::optional<std::vector<std::string>> stat_fields(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!f || !std::getline(f, line)) return std::nullopt;
  // Searching from the end skips parentheses in the name: "7 (a) b) S 1" leaves "S 1".
  auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 1));
  std::vector<std::string> fields{std::istream_iterator<std::string>(rest),
                                  std::istream_iterator<std::string>()};
  return fields;
}

}  // namespace

std::optional<char> process_state(pid_t pid) {
  auto fields = stat_fields(pid);
  // The state is field 3 and so comes first here, for example 'R', 'S' or 'Z'. nullopt means there
  // was no entry to read.
  if (!fields || fields->empty() || (*fields)[0].empty()) return std::nullopt;
  return (*fields)[0][0];
}

std::optional<double> cpu_seconds(pid_t pid) {
  auto fields = stat_fields(pid);
  // utime is field 14, stime field 15, in clock ticks.
  if (!fields || fields->size() < 13) return std::nullopt;
  // Field n is at index n - 3, so field 15 at index 12 needs the 13 entries checked above. With
  // 100 ticks per second, 150 + 50 ticks give 2.0 seconds.
  unsigned long long utime = std::stoull((*fields)[14 - 3]);
  unsigned long long stime = std::stoull((*fields)[15 - 3]);
  long tick = sysconf(_SC_CLK_TCK);
  if (tick <= 0) return std::nullopt;
  return static_cast<double>(utime + stime) / static_cast<double>(tick);
}

termios fresh_pty_termios() {
  int master;
  int slave;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) < 0) throw_errno("openpty");
  termios t;
  // Result and errno are kept until both descriptors are closed, so a failure leaks nothing and
  // still reports its own cause.
  const int r = tcgetattr(slave, &t);
  const int e = errno;
  close_fd(master);
  close_fd(slave);
  if (r < 0) {
    errno = e;
    throw_errno("tcgetattr");
  }
  return t;
}

}  // namespace rbear::e2e
