// The small file operations both programs share: retried system calls,
// whole writes, the directory of a path, the identity of a file.
#include "platform/files/file_ops.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>  // renameat2, RENAME_EXCHANGE
#include <unistd.h>

#include <cerrno>

#include "platform/files/sys.h"

namespace rbear::file_ops {

namespace {

// Repeats interrupted system calls, letting the installed hooks act first in most cases, and
// builds on those wrappers the replacement of a file by a new one. For a replacement,
// create_temporary comes first, then the writes through `temp.fd`, then replace_by_temporary, or
// discard_temporary to give up. Errors travel as return values or through `err`, with errno copied
// before a hook or a later call can overwrite it. The hook set is the only state kept between
// calls.
constinit InterruptHooks g_interrupt_hooks;

}  // namespace

void set_interrupt_hooks(const InterruptHooks& hooks) {
  g_interrupt_hooks = hooks;
}

void interrupted(OnBreak on_break) {
  void (*const act)() =
      on_break == OnBreak::kAct ? g_interrupt_hooks.signals_and_break : g_interrupt_hooks.signals;
  if (act != nullptr) act();
}

void after_input_fetch() {
  // The flag is only read here: while it stays set, every later fetch runs the hook again.
  const volatile sig_atomic_t* const arrived = g_interrupt_hooks.arrived;
  if (arrived != nullptr && *arrived != 0) interrupted(OnBreak::kAct);
}

int open_retrying(const char* path, int flags, mode_t mode, int& err, OnBreak on_break) {
  for (;;) {
    const int fd = SYS.open(path, flags, mode);
    if (fd >= 0) {
      // Clears the EINTR that an earlier round may have left in `err`.
      err = 0;
      return fd;
    }
    err = errno;
    if (err != EINTR) return -1;
    interrupted(on_break);
  }
}

int dup_retrying(int fd, int& err) {
  for (;;) {
    const int copy = SYS.dup(fd);
    if (copy >= 0) {
      err = 0;
      return copy;
    }
    err = errno;
    if (err != EINTR) return -1;
    interrupted(OnBreak::kLeave);
  }
}

int close_once(int fd) {
  if (SYS.close(fd) == 0) return 0;
  const int err = errno;
  return err == EINTR ? 0 : err;
}

void close_after_failure(int fd) {
  static_cast<void>(close_once(fd));
}

int sync_retrying(int fd) {
  const int err = retrying([fd] { return SYS.fsync(fd); });
  return err == EINVAL ? 0 : err;
}

// `p` and `len` move together, so each retry starts at the first byte not yet written: of 10 bytes
// with 4 taken, the next call offers the other 6. Interruptions go to `give_up` and never to the
// installed hooks. A length of 0 succeeds without a call.
int write_all(int fd, const void* data, std::size_t len, bool (*give_up)(), WriteCall write) {
  const WriteCall write_call = write != nullptr ? write : SYS.write;
  const auto* p = static_cast<const unsigned char*>(data);
  while (len > 0) {
    const ssize_t n = write_call(fd, p, len);
    if (n > 0) {
      p += n;
      len -= static_cast<std::size_t>(n);
      continue;
    }
    // A write that returns 0 need not set errno, which may still hold an older value, so 0 stands
    // in for it and leads to ENOSPC below.
    const int err = n < 0 ? errno : 0;
    if (err == EINTR) {
      if (give_up != nullptr && give_up()) return EINTR;
      continue;
    }
    if (err == EAGAIN || err == EWOULDBLOCK) {
      pollfd waiting{fd, POLLOUT, 0};
      // Waits without a time limit. `revents` is not examined: an error condition on the
      // descriptor also ends the wait, and the next write reports it.
      if (SYS.poll(&waiting, 1, -1) < 0) {
        const int poll_err = errno;
        if (poll_err != EINTR) return poll_err;
        if (give_up != nullptr && give_up()) return EINTR;
      }
      continue;
    }
    return err != 0 ? err : ENOSPC;  // a write that takes nothing is a full disk
  }
  return 0;
}

// The result points into `path` or at a literal, so it lives no longer than the path's storage and
// is not NUL-terminated in general: "a/b" gives the one character "a", still followed by the
// slash.
std::string_view directory_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";  // keep "/" for the root
  return path.substr(0, slash);
}

void directory_of(const PathString& path, char (&out)[PathString::kCapacity + 1]) {
  const std::string_view dir = directory_of(path.view());
  std::memcpy(out, dir.data(), dir.size());
  out[dir.size()] = '\0';
}

int sync_directory(const char* dir, bool& opened) {
  int err = 0;
  const int fd = open_retrying(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0, err, OnBreak::kLeave);
  opened = fd >= 0;
  if (fd < 0) return err;
  err = sync_retrying(fd);
  const int close_err = close_once(fd);
  // The close is made either way, but a failed flush is the error that counts.
  return err != 0 ? err : close_err;
}

namespace {

constexpr mode_t kTemporaryMode = 0600;
constexpr std::size_t kMaxPathLength = 4096;  // the longest path Linux takes
constexpr unsigned kTemporaryAttempts = 100;  // names tried before giving up

// "DIR/.BASE.N" into out[0, capacity); false when it does not fit.
bool temporary_name(std::string_view target, unsigned n, char* out, std::size_t capacity) {
  const std::string_view dir = directory_of(target);
  const std::size_t slash = target.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? target : target.substr(slash + 1);
  char number[24];
  std::size_t digits = 0;
  // Digits come out lowest first, 407 as 7, 0, 4, and are copied backwards below. The test at the
  // end gives 0 its one digit.
  do {
    number[digits++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  // The 2 covers the slash and the dot before the base, the 1 the dot before the number. For the
  // root no slash is added, so the sum is then one more than the name needs.
  const std::size_t len = dir.size() + 2 + base.size() + 1 + digits;
  if (len + 1 > capacity) return false;
  char* p = out;
  std::memcpy(p, dir.data(), dir.size());
  p += dir.size();
  if (dir != "/") *p++ = '/';
  *p++ = '.';
  std::memcpy(p, base.data(), base.size());
  p += base.size();
  *p++ = '.';
  while (digits > 0) *p++ = number[--digits];
  *p = '\0';
  return true;
}

}  // namespace

int create_temporary(std::string_view target, TemporaryFile& temp) {
  // Starting from EEXIST lets the first round run; afterwards only a name already taken leads to
  // another try.
  int err = EEXIST;
  // Starting at the process id keeps programs running side by side mostly apart: process 500 tries
  // 500 to 599.
  const auto seed = static_cast<unsigned>(getpid());
  for (unsigned attempt = 0; attempt < kTemporaryAttempts && err == EEXIST; ++attempt) {
    if (!temporary_name(target, seed + attempt, temp.path, temp.capacity)) return ENAMETOOLONG;
    temp.fd = open_retrying(temp.path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            kTemporaryMode, err, OnBreak::kLeave);
    if (temp.fd >= 0) return 0;
  }
  // The last name tried was not created here; left in place, discard_temporary would unlink it.
  temp.path[0] = '\0';
  return err;
}

// Mode and data are flushed before the rename, so the target's name never stands for a file whose
// contents have yet to reach the disk.
int replace_by_temporary(TemporaryFile& temp, const char* target, mode_t mode, bool& replaced) {
  replaced = false;
  int err = retrying([&] { return SYS.fchmod(temp.fd, mode); });
  if (err == 0) err = sync_retrying(temp.fd);
  const int close_err = close_once(temp.fd);
  // Keeps discard_temporary from closing the descriptor a second time, when its number may belong
  // to another file.
  temp.fd = -1;
  if (err == 0) err = close_err;
  if (err == 0) {
    struct stat st {};
    // lstat does not follow a symbolic link, so a link counts as not regular even if it leads to a
    // regular file. ENOENT is fine: there is nothing to replace.
    const int look = retrying([&] { return SYS.lstat(target, &st); });
    if (look == 0 && !S_ISREG(st.st_mode)) err = kTargetNotRegular;
    if (look != 0 && look != ENOENT) err = look;
  }
  if (err == 0) err = retrying([&] { return SYS.rename(temp.path, target); });
  if (err != 0) {
    discard_temporary(temp);
    return err;
  }
  replaced = true;
  // The temporary name is gone after the rename; emptying it leaves a later discard_temporary
  // nothing to remove.
  temp.path[0] = '\0';
  char dir[kMaxPathLength + 1];
  const std::string_view d = directory_of(std::string_view(target));
  if (d.size() >= sizeof dir) return ENAMETOOLONG;
  std::memcpy(dir, d.data(), d.size());
  dir[d.size()] = '\0';
  bool opened = false;  // either way a failure of the flush, after the rename
  return sync_directory(dir, opened);
}

// May be called again: the reset descriptor and emptied name make a second call do nothing.
void discard_temporary(TemporaryFile& temp) {
  if (temp.fd >= 0) close_after_failure(temp.fd);
  temp.fd = -1;
  // Removing it is all that is left to do; a failure would change nothing.
  if (temp.path != nullptr && temp.path[0] != '\0') static_cast<void>(SYS.unlink(temp.path));
  if (temp.path != nullptr) temp.path[0] = '\0';
}

FileIdentity identity_of(const struct stat& st) {
  return FileIdentity{.known = true,
                      .regular = S_ISREG(st.st_mode),
                      .dev = st.st_dev,
                      .ino = st.st_ino,
                      .size = st.st_size,
                      .mtime = st.st_mtim,
                      .ctime = st.st_ctim};
}

bool same_file(const FileIdentity& id, const struct stat& st) {
  return id.dev == st.st_dev && id.ino == st.st_ino;
}

namespace {

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

bool same_unchanged_file(const FileIdentity& id, const struct stat& st, ChangeTime ctime) {
  if (!same_file(id, st)) return false;
  if (!id.regular) return true;
  // The type is tested again because an inode number can be reused for a file of another kind.
  return S_ISREG(st.st_mode) && id.size == st.st_size && same_time(id.mtime, st.st_mtim) &&
         (ctime == ChangeTime::kIgnore || same_time(id.ctime, st.st_ctim));
}

int written_unchanged(int fd, const FileIdentity& id, bool& same) {
  // Stays false on every early return, so a result of 0 alone does not mean unchanged.
  same = false;
  struct stat st {};
  const int err = retrying([&] { return SYS.fstat(fd, &st); });
  if (err != 0) return err;
  if (!same_unchanged_file(id, st, ChangeTime::kIgnore)) return 0;
  // An empty file skips the search, which would fail with ENXIO at its offset 0.
  if (st.st_size > 0) {
    // The first hole at or after the start; a file system that keeps no
    // holes gives the end, and one that cannot say (EINVAL) says nothing
    // against the file. ENXIO: the file was emptied since the fstat.
    off_t hole = -1;
    do {
      hole = SYS.lseek(fd, 0, SEEK_HOLE);
    } while (hole < 0 && errno == EINTR);
    if (hole < 0 && errno == ENXIO) return 0;
    if (hole < 0 && errno != EINVAL) return errno;
    // With a size of 8192, a hole at 4096 means changed, while 8192 is just the end of the file.
    if (hole >= 0 && hole < st.st_size) return 0;
  }
  same = true;
  return 0;
}

mode_t new_file_mode() {
  constexpr mode_t kNewFileBits = 0666;
  // The mask can only be read by setting it, so no file may be created between these two calls. A
  // mask of 022 gives 0644.
  const mode_t mask = SYS.umask(0);
  static_cast<void>(SYS.umask(mask));  // cannot fail: puts back what it gave
  return kNewFileBits & ~mask;
}

int rename_without_replacing(const char* from, const char* to) {
  int err = retrying([&] { return SYS.renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE); });
  // Only errors that mean the flag or call is unsupported lead to the fallback; EEXIST is returned
  // as it is.
  if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) {
    err = retrying([&] { return ::link(from, to); });  // outside the seam: sys.h says why
    // Linking first means the file always has a name; should this removal fail, it keeps both and
    // the error is returned.
    if (err == 0) err = retrying([&] { return SYS.unlink(from); });
  }
  return err;
}

// The setting holds for the whole process and is inherited by programs it executes.
void ignore_file_size_signal() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  // Cannot fail: a valid, catchable signal.
  static_cast<void>(sigaction(SIGXFSZ, &action, nullptr));
}

// Has its own loop because retrying() would run the hooks on EINTR.
int exchange_uninterrupted(const char* a, const char* b) {
  for (;;) {
    if (SYS.renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

}  // namespace rbear::file_ops
