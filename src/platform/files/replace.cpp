// The replacement of the station list: one run per directory, the check
// that the list may be replaced, and the atomic rename of the work file
// over it.
#include "platform/files/replace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/file_ops.h"
#include "platform/files/sys.h"

namespace rbear {

namespace {

using file_ops::close_after_failure;
using file_ops::close_once;
using file_ops::CPath;
using file_ops::directory_of;
using file_ops::fail;
using file_ops::fail_errno;
using file_ops::let_go_of_pin;
using file_ops::OnBreak;
using file_ops::open_retrying;
using file_ops::retrying;
using file_ops::same_file;
using file_ops::same_unchanged_file;
using file_ops::sync_retrying;

constexpr mode_t kPermissionBits = 07777;
constexpr mode_t kAnyWriteBit = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t kNewFileMode = 0666;  // less the umask, as a new file gets
// Not an errno: the work file's name refers to another file than this run's.
constexpr int kNotTheWorkFile = -1;

// The directory lock of this run, held until the process ends (the
// descriptor is never closed: the lock goes with the process, so a run that
// is killed leaves no stale lock). -1 while none is held.
int g_directory_lock = -1;
bool g_lock_tried = false;

// flock(2) failures that say the file system cannot lock here: the run goes
// on without the lock. EBADF: a file system that emulates flock with
// byte-range locks (NFS) gives it for an exclusive lock on a descriptor not
// open for writing, which a directory's never is.
bool cannot_lock_here(int err) {
  return err == ENOLCK || err == EINVAL || err == EOPNOTSUPP || err == ENOSYS || err == EBADF;
}

// The work file's name still refers to the file REWRITE created (when it is
// known).
bool still_the_work_file(const TextFile& work, const struct stat& st) {
  return !work.identity.known || same_file(work.identity, st);
}

// The owner, group and permission bits for the work file `fd` from the list
// it replaces (`list`): all of them from a regular file (an owner the
// process may not give is left as it is); from a device or a FIFO only the
// bits a new file gets. Returns 0 or the errno.
int take_list_bits(int fd, const struct stat& list) {
  if (!S_ISREG(list.st_mode)) {
    const mode_t mask = umask(0);
    static_cast<void>(umask(mask));  // cannot fail: puts back what it gave
    return retrying([&] { return SYS.fchmod(fd, kNewFileMode & ~mask); });
  }
  int err = retrying([&] { return SYS.fchown(fd, list.st_uid, list.st_gid); });
  if (err == EPERM) err = 0;
  if (err == 0) err = retrying([&] { return SYS.fchmod(fd, list.st_mode & kPermissionBits); });
  return err;
}

// Opens the work file by name, makes sure it is the one this run wrote,
// gives it the list's bits and flushes it. Returns 0, the errno, or
// kNotTheWorkFile.
int prepare_work_file(const TextFile& work, const char* path, const struct stat& list) {
  int err = 0;
  const int fd =
      open_retrying(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0, err, OnBreak::kLeave);
  if (fd < 0) return err;
  struct stat st {};
  err = retrying([&] { return SYS.fstat(fd, &st); });
  if (err == 0 && !still_the_work_file(work, st)) err = kNotTheWorkFile;
  if (err == 0) err = take_list_bits(fd, list);
  if (err == 0) err = sync_retrying(fd);
  if (err != 0) {
    close_after_failure(fd);
    return err;
  }
  return close_once(fd);
}

// Makes the rename durable: flushes the directory of `path`. Returns 0 or
// the errno; `direction` says how to report it.
int flush_directory(const PathString& path, IoDirection& direction) {
  char dir[PathString::kCapacity + 1];
  directory_of(path, dir);
  int err = 0;
  direction = IoDirection::kOther;
  const int dfd = open_retrying(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0, err, OnBreak::kLeave);
  if (dfd < 0) return err;
  direction = IoDirection::kWriting;
  err = sync_retrying(dfd);
  const int close_err = close_once(dfd);
  return err != 0 ? err : close_err;
}

}  // namespace

void LOCK_DIRECTORY(TextFile& file) {
  if (g_lock_tried) return;
  char dir[PathString::kCapacity + 1];
  directory_of(file.path, dir);
  int err = 0;
  const int fd = open_retrying(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0, err, OnBreak::kLeave);
  if (fd < 0) {
    fail_errno(file, err, IoDirection::kOther);
    return;
  }
  err = retrying([fd] { return SYS.flock(fd, LOCK_EX | LOCK_NB); });
  if (err == 0) {
    g_directory_lock = fd;
    g_lock_tried = true;
    return;
  }
  close_after_failure(fd);
  if (cannot_lock_here(err)) {
    g_lock_tried = true;
    return;
  }
  if (err == EWOULDBLOCK) {
    fail(file, kIoAccessDenied);  // another run holds it
  } else {
    fail_errno(file, err, IoDirection::kOther);
  }
}

void CHECK_REPLACEABLE(TextFile& file) {
  const CPath path(file.path);
  struct stat st {};
  const int err = retrying([&] { return SYS.stat(path.text, &st); });
  if (err != 0) {
    fail_errno(file, err, IoDirection::kOther);
    return;
  }
  // Refused as read-only: a directory, or a file without any write bit; or
  // changed or replaced since it was opened (an edit saved meanwhile), when
  // replacing it would throw that edit away.
  const bool read_only = S_ISDIR(st.st_mode) || (st.st_mode & kAnyWriteBit) == 0;
  const bool changed = file.identity.known && !same_unchanged_file(file.identity, st);
  if (read_only || changed) fail(file, kIoAccessDenied);
}

namespace {

// The replacement up to and including the rename; 0, the errno, or
// kNotTheWorkFile.
int replace(TextFile& work, const TextFile& target) {
  const CPath from(work.path);
  const CPath to(target.path);
  struct stat list {};
  int err = retrying([&] { return SYS.stat(to.text, &list); });
  if (err == 0) err = prepare_work_file(work, from.text, list);
  // Just before the rename, once more: the name must still be this run's
  // work file, or the rename would put another file in the list's place.
  struct stat now {};
  if (err == 0) err = retrying([&] { return SYS.lstat(from.text, &now); });
  if (err == 0 && !still_the_work_file(work, now)) err = kNotTheWorkFile;
  if (err == 0) err = retrying([&] { return SYS.rename(from.text, to.text); });
  return err;
}

}  // namespace

void RENAME_OVER(TextFile& work, const TextFile& target) {
  int err = replace(work, target);
  if (err != 0) {
    let_go_of_pin(work);  // given up: its close has nothing to add
    if (err == kNotTheWorkFile) {
      fail(work, kIoAccessDenied);
    } else {
      fail_errno(work, err, IoDirection::kOther);
    }
    return;
  }
  work.path = target.path;
  IoDirection direction = IoDirection::kOther;
  err = flush_directory(target.path, direction);
  // The pin has done its work; a failure to close it is reported as any
  // failure after the rename.
  const int pin_err = work.pin_fd >= 0 ? close_once(work.pin_fd) : 0;
  work.pin_fd = -1;
  if (err == 0 && pin_err != 0) {
    err = pin_err;
    direction = IoDirection::kOther;
  }
  if (err != 0) fail_errno(work, err, direction);
}

}  // namespace rbear
