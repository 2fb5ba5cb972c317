// Writing an output file: a regular file replaced through a temporary one,
// a device or FIFO written as it is, or the standard output.
#include "data/output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/files/file_ops.h"
#include "platform/files/sys.h"
#include "station/data_files.h"

namespace rbear::data {

namespace {

// The temporary file being written, for the signal handler; empty when none.
constexpr std::size_t kMaxPath = 4096;
char g_temp_path[kMaxPath + 1];
volatile sig_atomic_t g_have_temp = 0;

// Every catchable signal whose default action ends the process: each one
// removes the temporary file first. SIGXFSZ among them, for a program that
// does not ignore it (rbear-map and rbear-list do, so that a file size
// limit is a failing write). The real-time signals are added at run time.
constexpr int kCleanupSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT,
                                   SIGBUS,  SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE,
                                   SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM,
                                   SIGPROF, SIGIO,   SIGPWR,    SIGSYS};
constexpr int kMaxSignal = 64;  // SIGRTMAX on Linux

// The names of the standard streams, and their descriptors.
constexpr std::pair<std::string_view, int> kStandardStreamNames[] = {
    {"/dev/stdin", STDIN_FILENO}, {"/dev/stdout", STDOUT_FILENO}, {"/dev/stderr", STDERR_FILENO}};
// A descriptor number has at most this many digits (so it fits an int).
constexpr std::size_t kMaxDescriptorDigits = 9;
constexpr int kDecimalBase = 10;
// Symbolic links followed to a descriptor's name, at most (as the system
// follows at most 40 in one path).
constexpr int kMaxLinkHops = 40;

extern "C" void remove_temp_and_die(int sig) {
  // Async-signal-safe calls only, made directly (sys.h); nothing is left to
  // report a failure to. The signal is blocked while its handler runs, so
  // raised again with the default action it ends the process as the
  // handler returns (a fault by being made again).
  if (g_have_temp != 0 && g_temp_path[0] != '\0') static_cast<void>(::unlink(g_temp_path));
  static_cast<void>(::signal(sig, SIG_DFL));
  static_cast<void>(::raise(sig));
}

// Calls f(sig) for every signal of the cleanup.
template <typename F>
void for_each_cleanup_signal(F f) {
  for (const int sig : kCleanupSignals) f(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX && sig <= kMaxSignal; ++sig) f(sig);
}

// The temporary file of one replacement, from before it is made until it
// is renamed or given up: while it exists, every signal of the cleanup that
// was not ignored removes it before the process ends by that signal, and
// when the replacement is left any other way (an exception such as
// std::bad_alloc included) it is closed and removed here. The actions in
// force before are put back at the end.
class TemporaryGuard {
 public:
  TemporaryGuard() {
    g_temp_path[0] = '\0';
    struct sigaction sa {};
    sa.sa_handler = remove_temp_and_die;
    static_cast<void>(::sigemptyset(&sa.sa_mask));  // cannot fail on a valid set
    for_each_cleanup_signal([&](int sig) { static_cast<void>(::sigaddset(&sa.sa_mask, sig)); });
    for_each_cleanup_signal([&](int sig) {
      struct sigaction& old = old_[static_cast<std::size_t>(sig)];
      // sigaction fails only for a number that is no catchable signal:
      // such a number is left alone.
      if (::sigaction(sig, nullptr, &old) != 0) return;
      if (old.sa_handler == SIG_IGN) return;  // nohup: stays ignored
      installed_[static_cast<std::size_t>(sig)] = ::sigaction(sig, &sa, nullptr) == 0;
    });
  }
  ~TemporaryGuard() {
    discard();
    for_each_cleanup_signal([&](int sig) {
      const auto k = static_cast<std::size_t>(sig);
      // Puts back what it read: cannot fail.
      if (installed_[k]) static_cast<void>(::sigaction(sig, &old_[k], nullptr));
    });
  }
  TemporaryGuard(const TemporaryGuard&) = delete;
  TemporaryGuard& operator=(const TemporaryGuard&) = delete;

  // Makes the temporary file for `target`, with the cleanup signals blocked
  // meanwhile, so that the handler sees either no name or the whole one.
  // Returns 0 or the errno.
  int create(const std::string& target) {
    sigset_t block;
    sigset_t old;
    static_cast<void>(::sigemptyset(&block));  // cannot fail on a valid set
    for_each_cleanup_signal([&](int sig) { static_cast<void>(::sigaddset(&block, sig)); });
    static_cast<void>(::sigprocmask(SIG_BLOCK, &block, &old));  // valid arguments: cannot fail
    const int err = file_ops::create_temporary(target, temp);
    if (err == 0) g_have_temp = 1;
    static_cast<void>(::sigprocmask(SIG_SETMASK, &old, nullptr));
    return err;
  }
  // Closed and removed, if it is still there.
  void discard() {
    if (g_have_temp != 0) file_ops::discard_temporary(temp);
    g_have_temp = 0;
  }
  // Renamed into place (or removed by the replacement): nothing to remove.
  void forget() { g_have_temp = 0; }

  file_ops::TemporaryFile temp{.fd = -1, .path = g_temp_path, .capacity = sizeof g_temp_path};

 private:
  std::array<struct sigaction, kMaxSignal + 1> old_{};
  std::array<bool, kMaxSignal + 1> installed_{};
};

// The descriptor number of "/dev/fd/N", "/proc/self/fd/N", ... : N, or -1
// when `name` has none of these forms.
int descriptor_in_name(std::string_view name) {
  for (const auto& [standard, fd] : kStandardStreamNames) {
    if (name == standard) return fd;
  }
  std::string_view number;
  const std::string own = "/proc/" + std::to_string(::getpid()) + "/fd/";
  for (const std::string_view dir :
       {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/"),
        std::string_view("/proc/thread-self/fd/"), std::string_view(own)}) {
    if (name.starts_with(dir)) number = name.substr(dir.size());
  }
  if (number.empty() || number.size() > kMaxDescriptorDigits) return -1;
  int fd = 0;
  for (const char c : number) {
    if (c < '0' || c > '9') return -1;
    fd = fd * kDecimalBase + (c - '0');
  }
  return fd;
}

// The whole of `data` into the open descriptor `fd`. Returns 0 or the errno.
int write_data(int fd, std::string_view data) {
  return file_ops::write_all(fd, data.data(), data.size());
}

mode_t new_file_mode(const std::string& path) {
  struct stat st {};
  if (SYS.stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  return file_ops::new_file_mode();
}

}  // namespace

bool write_file_atomically(const std::string& path, const OutputWriter& write,
                           std::string& reason) {
  TemporaryGuard guard;
  int err = guard.create(path);
  if (err != 0) {
    reason = std::strerror(err);
    return false;
  }

  err = write(guard.temp.fd);
  if (err != 0) {
    guard.discard();  // the failure reported is the write's
    reason = std::strerror(err);
    return false;
  }
  bool replaced = false;
  err = file_ops::replace_by_temporary(guard.temp, path.c_str(), new_file_mode(path), replaced);
  guard.forget();  // renamed, or removed by the replacement that failed
  if (err == file_ops::kTargetNotRegular) {
    reason = "is no longer a regular file; not replaced";
    return false;
  }
  // A failure after the rename is the directory's flush: the chart is in
  // place all the same.
  if (err != 0 && !replaced) {
    reason = std::strerror(err);
    return false;
  }
  return true;
}

bool write_into_stream(const std::string& path, const OutputWriter& write, std::string& reason) {
  // No O_CREAT, no O_TRUNC: only what is there is opened (a FIFO waits
  // here for its reader), and nothing is ever put in its place.
  int err = 0;
  const int fd = file_ops::open_retrying(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC, 0, err,
                                         file_ops::OnBreak::kLeave);
  if (fd < 0) {
    reason = std::strerror(err);
    return false;
  }
  struct stat st {};
  if (SYS.fstat(fd, &st) != 0) {
    err = errno;
    file_ops::close_after_failure(fd);
    reason = std::strerror(err);
    return false;
  }
  if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || S_ISBLK(st.st_mode)) {
    // Replaced since it was looked at: written into, it would be changed
    // in place. Left as it is.
    file_ops::close_after_failure(fd);  // nothing was written
    reason = "changed while it was being opened; not written";
    return false;
  }
  err = write(fd);
  const int close_err = file_ops::close_once(fd);
  if (err == 0) err = close_err;
  if (err != 0) reason = std::strerror(err);
  return err == 0;
}

bool replace_link_target(const std::string& path, const OutputWriter& write, std::string& reason) {
  // The file the link leads to (through every link on the way) is
  // replaced in its own directory; the link stays as it is.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    reason = std::strerror(errno);
    return false;
  }
  const std::string target = resolved;
  std::free(resolved);  // NOLINT(cppcoreguidelines-no-malloc): realpath's own buffer
  return write_file_atomically(target, write, reason);
}

int named_descriptor(const std::string& path) {
  std::string name = path;
  for (int hops = 0; hops <= kMaxLinkHops; ++hops) {
    const int fd = descriptor_in_name(name);
    if (fd >= 0) return fd;
    // Made directly (sys.h): a name that is no link, or one that cannot be
    // read, names no descriptor, and is looked at as it is.
    std::array<char, kMaxPath> target{};
    const ssize_t len = ::readlink(name.c_str(), target.data(), target.size());
    if (len <= 0 || static_cast<std::size_t>(len) >= target.size()) return -1;
    const std::string_view to(target.data(), static_cast<std::size_t>(len));
    if (to.front() == '/') {
      name = to;
    } else {
      const std::string_view dir = file_ops::directory_of(name);
      name = std::string(dir) + "/" + std::string(to);
    }
  }
  return -1;
}

OutputKind output_kind(const std::string& path, int& err) {
  err = 0;
  if (named_descriptor(path) >= 0) return OutputKind::kDescriptor;
  struct stat st {};
  if (SYS.lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return OutputKind::kNewFile;
    err = errno;
    return OutputKind::kUnusable;
  }
  bool link = false;
  if (S_ISLNK(st.st_mode)) {
    link = true;
    if (SYS.stat(path.c_str(), &st) != 0) {
      err = errno;
      return errno == ENOENT ? OutputKind::kBrokenLink : OutputKind::kUnusable;
    }
  }
  if (S_ISREG(st.st_mode)) return link ? OutputKind::kLinkToFile : OutputKind::kFile;
  if (S_ISDIR(st.st_mode)) return OutputKind::kDirectory;
  if (S_ISBLK(st.st_mode)) return OutputKind::kBlockDevice;
  return OutputKind::kStream;  // a character device, a FIFO or a socket
}

bool write_chart(const std::string& path, const OutputWriter& write, std::string& reason) {
  int err = 0;
  switch (output_kind(path, err)) {
    case OutputKind::kDescriptor:
      return write_into_descriptor(named_descriptor(path), write, reason);
    case OutputKind::kNewFile:
    case OutputKind::kFile:
      return write_file_atomically(path, write, reason);
    case OutputKind::kLinkToFile:
      return replace_link_target(path, write, reason);
    case OutputKind::kStream:
      return write_into_stream(path, write, reason);
    case OutputKind::kDirectory:
      reason = std::strerror(EISDIR);
      return false;
    case OutputKind::kBlockDevice:
      reason = "is a block device; not written";
      return false;
    case OutputKind::kBrokenLink:
      reason = "is a symbolic link to a missing file; not written";
      return false;
    case OutputKind::kUnusable:
      break;
  }
  reason = std::strerror(err);
  return false;
}

bool write_into_descriptor(int fd, const OutputWriter& write, std::string& reason) {
  // Written as it is, at its own offset or at the end when it was opened
  // for appending; never closed, flushed or replaced.
  const int err = write(fd);
  if (err != 0) {
    reason = std::strerror(err);
    return false;
  }
  return true;
}

bool write_standard_output(const OutputWriter& write, std::string& reason) {
  return write_into_descriptor(STDOUT_FILENO, write, reason);
}

OutputWriter writer_of(std::string_view data) {
  return [data](int fd) { return write_data(fd, data); };
}

bool write_file_atomically(const std::string& path, std::string_view data, std::string& reason) {
  return write_file_atomically(path, writer_of(data), reason);
}

bool write_chart(const std::string& path, std::string_view data, std::string& reason) {
  return write_chart(path, writer_of(data), reason);
}

bool write_into_stream(const std::string& path, std::string_view data, std::string& reason) {
  return write_into_stream(path, writer_of(data), reason);
}

bool replace_link_target(const std::string& path, std::string_view data, std::string& reason) {
  return replace_link_target(path, writer_of(data), reason);
}

bool write_standard_output(std::string_view data, std::string& reason) {
  return write_standard_output(writer_of(data), reason);
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  return SYS.stat(a.c_str(), &sa) == 0 && SYS.stat(b.c_str(), &sb) == 0 &&
         file_ops::same_file(file_ops::identity_of(sa), sb);
}

std::string output_is_input(const std::string& output) {
  if (output == "-") return {};
  for (const std::string_view name : {kHomeFileName, kListFileName}) {
    if (same_file(output, std::string(name))) {
      return "is the input file " + std::string(name) + "; not overwritten";
    }
  }
  return {};
}

}  // namespace rbear::data
