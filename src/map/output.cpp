// Writing the chart: a regular file replaced through a temporary one, a device
// or FIFO written as it is, or the standard output.
#include "map/output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/files/file_ops.h"

namespace rbear::map {

namespace {

// The temporary file being written, for the signal handler; empty when none.
constexpr std::size_t kMaxPath = 4096;
char g_temp_path[kMaxPath + 1];
volatile sig_atomic_t g_have_temp = 0;

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void remove_temp_and_die(int sig) {
  // Async-signal-safe calls only; nothing is left to report a failure to.
  if (g_have_temp != 0) static_cast<void>(::unlink(g_temp_path));
  static_cast<void>(::signal(sig, SIG_DFL));
  static_cast<void>(::raise(sig));
}

class TempGuard {
 public:
  TempGuard() {
    for (const int sig : kCleanupSignals) {
      struct sigaction sa {};
      struct sigaction old {};
      ::sigaction(sig, nullptr, &old);
      if (old.sa_handler == SIG_IGN) continue;  // nohup: stays ignored
      sa.sa_handler = remove_temp_and_die;
      ::sigemptyset(&sa.sa_mask);
      ::sigaction(sig, &sa, nullptr);
    }
  }
  ~TempGuard() { forget(); }
  TempGuard(const TempGuard&) = delete;
  TempGuard& operator=(const TempGuard&) = delete;
  void forget() { g_have_temp = 0; }
};

std::string base_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t new_file_mode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

bool write_file_atomically(const std::string& path, std::string_view data, std::string& reason) {
  const std::string dir(file_ops::directory_of(path));
  std::string temp = dir + "/." + base_of(path) + ".XXXXXX";
  if (temp.size() > kMaxPath) {
    reason = std::strerror(ENAMETOOLONG);
    return false;
  }
  TempGuard guard;
  // Block the cleanup signals while the name is set up, so the handler sees
  // either no temporary file or the whole name.
  sigset_t block, old;
  ::sigemptyset(&block);
  for (const int sig : kCleanupSignals) ::sigaddset(&block, sig);
  ::sigprocmask(SIG_BLOCK, &block, &old);
  std::memcpy(g_temp_path, temp.c_str(), temp.size() + 1);
  const int fd = ::mkstemp(g_temp_path);
  const int open_err = errno;
  if (fd >= 0) g_have_temp = 1;
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
  if (fd < 0) {
    reason = std::strerror(open_err);
    return false;
  }
  temp = g_temp_path;

  int err = file_ops::write_all(fd, data.data(), data.size());
  bool ok = err == 0;
  if (ok && ::fchmod(fd, new_file_mode(path)) != 0) ok = false, err = errno;
  if (ok && ::fsync(fd) != 0) ok = false, err = errno;
  if (::close(fd) != 0 && ok && errno != EINTR) ok = false, err = errno;
  // Only a regular file is ever renamed over: should something else have
  // taken the name while the chart was written, it stays.
  bool replaced_meanwhile = false;
  if (ok) {
    struct stat st {};
    replaced_meanwhile = ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
    if (replaced_meanwhile) ok = false;
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false, err = errno;
  if (!ok) {
    static_cast<void>(::unlink(temp.c_str()));  // the failure reported is the write's
    guard.forget();
    reason = replaced_meanwhile ? "is no longer a regular file; not replaced" : std::strerror(err);
    return false;
  }
  guard.forget();
  // Make the rename itself durable; the chart is in place either way.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    static_cast<void>(::fsync(dfd));  // the chart is in place either way
    static_cast<void>(::close(dfd));  // opened only for the flush
  }
  return true;
}

bool write_into_stream(const std::string& path, std::string_view data, std::string& reason) {
  // No O_CREAT, no O_TRUNC: only what is there is opened (a FIFO waits
  // here for its reader), and nothing is ever put in its place.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  struct stat st {};
  int err = 0;
  bool ok = ::fstat(fd, &st) == 0;
  if (!ok) err = errno;
  if (ok && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || S_ISBLK(st.st_mode))) {
    // Replaced since it was looked at: written into, it would be changed
    // in place. Left as it is.
    static_cast<void>(::close(fd));  // nothing was written
    reason = "changed while it was being opened; not written";
    return false;
  }
  if (ok) {
    err = file_ops::write_all(fd, data.data(), data.size());
    ok = err == 0;
  }
  if (::close(fd) != 0 && ok && errno != EINTR) ok = false, err = errno;
  if (!ok) reason = std::strerror(err);
  return ok;
}

bool replace_link_target(const std::string& path, std::string_view data, std::string& reason) {
  // The file the link leads to (through every link on the way) is
  // replaced in its own directory; the link stays as it is.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    reason = std::strerror(errno);
    return false;
  }
  const std::string target = resolved;
  std::free(resolved);  // NOLINT(cppcoreguidelines-no-malloc): realpath's own buffer
  return write_file_atomically(target, data, reason);
}

OutputKind output_kind(const std::string& path, int& err) {
  err = 0;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return OutputKind::kNewFile;
    err = errno;
    return OutputKind::kUnusable;
  }
  bool link = false;
  if (S_ISLNK(st.st_mode)) {
    link = true;
    if (::stat(path.c_str(), &st) != 0) {
      err = errno;
      return errno == ENOENT ? OutputKind::kBrokenLink : OutputKind::kUnusable;
    }
  }
  if (S_ISREG(st.st_mode)) return link ? OutputKind::kLinkToFile : OutputKind::kFile;
  if (S_ISDIR(st.st_mode)) return OutputKind::kDirectory;
  if (S_ISBLK(st.st_mode)) return OutputKind::kBlockDevice;
  return OutputKind::kStream;  // a character device, a FIFO or a socket
}

bool write_chart(const std::string& path, std::string_view data, std::string& reason) {
  int err = 0;
  switch (output_kind(path, err)) {
    case OutputKind::kNewFile:
    case OutputKind::kFile:
      return write_file_atomically(path, data, reason);
    case OutputKind::kLinkToFile:
      return replace_link_target(path, data, reason);
    case OutputKind::kStream:
      return write_into_stream(path, data, reason);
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

bool write_standard_output(std::string_view data, std::string& reason) {
  const int err = file_ops::write_all(STDOUT_FILENO, data.data(), data.size());
  if (err != 0) reason = std::strerror(err);
  return err == 0;
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace rbear::map
