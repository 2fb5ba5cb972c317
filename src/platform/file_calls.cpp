/*
 * Passes system calls through SYS and turns their outcome into a descriptor, an errno or an I/O
 * code. The retry loops share one path: EINTR goes to interrupted, and the call is repeated if
 * that returns; another errno ends the loop. The remaining helpers split a path and compare a stat
 * result with a recorded identity.
 */
#include "platform/file_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/signals.h"
#include "platform/sys.h"

namespace rbear::file_calls {

void fail(TextFile& file, IoCode code) {
  file.result = code;
  INOUTRES = code;
}

void fail_errno(TextFile& file, int err, IoDirection direction) {
  fail(file, io_code_from_errno(err, direction));
}

void interrupted(OnBreak on_break) {
  service_signals();
  if (on_break == OnBreak::kAct) act_on_break();
}

int open_retrying(const char* path, int flags, mode_t mode, int& err, OnBreak on_break) {
  for (;;) {
    const int fd = SYS.open(path, flags, mode);
    if (fd >= 0) {
      err = 0;
      return fd;
    }
    // Copied before interrupted runs, since signal handling may make calls that change errno.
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

void let_go_of_pin(TextFile& file) {
  if (file.pin_fd < 0) return;
  close_after_failure(file.pin_fd);
  // Makes a second call do nothing; the old number may by then belong to another open file.
  file.pin_fd = -1;
}

int sync_retrying(int fd) {
  const int err = retrying([fd] { return SYS.fsync(fd); });
  return err == EINVAL ? 0 : err;
}

void directory_of(const PathString& path, char (&out)[PathString::kCapacity + 1]) {
  // Ends one past the last '/', or at 0 without one: "data/list" gives 5, so n is 4 and out is
  // "data"; "/list" gives 1 and keeps "/".
  std::size_t slash = path.len;
  while (slash > 0 && path.data[slash - 1] != '/') --slash;
  if (slash == 0) {
    out[0] = '.';
    out[1] = '\0';
    return;
  }
  const std::size_t n = slash == 1 ? 1 : slash - 1;  // keep "/" for the root
  std::memcpy(out, path.data, n);
  out[n] = '\0';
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
  // An inode number is unique only within its device, so both must match.
  return id.dev == st.st_dev && id.ino == st.st_ino;
}

namespace {

// Compared by field, as timespec has no equality operator.
bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

bool same_unchanged_file(const FileIdentity& id, const struct stat& st, ChangeTime ctime) {
  if (!same_file(id, st)) return false;
  if (!id.regular) return true;
  return S_ISREG(st.st_mode) && id.size == st.st_size && same_time(id.mtime, st.st_mtim) &&
         (ctime == ChangeTime::kIgnore || same_time(id.ctime, st.st_ctim));
}

}  // namespace rbear::file_calls
