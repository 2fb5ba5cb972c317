// The replacement of the station list: one run per directory, the check
// that the list may be replaced, and the replacement itself: the work file
// and the list exchange names in one step, what then stands under each name
// is proved, and only then is the old list removed.
#include "platform/files/replace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/files/file_ops.h"
#include "platform/files/sys.h"
#include "platform/files/text_file_internal.h"

namespace rbear {

namespace {

using file_ops::ChangeTime;
using file_ops::close_after_failure;
using file_ops::close_once;
using file_ops::CPath;
using file_ops::directory_of;
using file_ops::fail;
using file_ops::fail_errno;
using file_ops::kListChanged;
using file_ops::kNotTheWorkFile;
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
    const mode_t mask = SYS.umask(0);
    static_cast<void>(SYS.umask(mask));  // cannot fail: puts back what it gave
    return retrying([&] { return SYS.fchmod(fd, kNewFileMode & ~mask); });
  }
  int err = retrying([&] { return SYS.fchown(fd, list.st_uid, list.st_gid); });
  if (err == EPERM) err = 0;
  if (err == 0) err = retrying([&] { return SYS.fchmod(fd, list.st_mode & kPermissionBits); });
  return err;
}

// Gives the work file, through its pin (never through its name, which
// another process could have taken over), the list's owner and bits, and
// flushes it with them. Returns 0 or the errno.
int prepare_work_file(const TextFile& work, const struct stat& list) {
  if (work.pin_fd < 0) return EBADF;  // not made by REWRITE
  const int err = take_list_bits(work.pin_fd, list);
  return err != 0 ? err : sync_retrying(work.pin_fd);
}

// Makes the replacement durable: flushes the directory of `path`. Returns 0 or
// the errno; `direction` says how to report it.
int flush_directory(const PathString& path, IoDirection& direction) {
  char dir[PathString::kCapacity + 1];
  directory_of(path, dir);
  bool opened = false;
  const int err = file_ops::sync_directory(dir, opened);
  direction = opened ? IoDirection::kWriting : IoDirection::kOther;
  return err;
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

// A failure of the replacement: 0, the errno, kNotTheWorkFile or
// kListChanged, and the check it belongs to.
struct Refusal {
  int err = 0;
  ReplaceStep step = ReplaceStep::kReplace;
};

// renameat2(2) refusing RENAME_EXCHANGE: a file system (or a kernel) that
// cannot exchange two names. The replacement renames instead.
bool cannot_exchange_here(int err) {
  return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP;
}

// The list as it stands now (`st`) is the one that was read, unchanged
// (when it was opened since it was named).
bool still_the_list_read(const TextFile& list, const struct stat& st, ChangeTime ctime) {
  return !list.identity.known || same_unchanged_file(list.identity, st, ctime);
}

int exchange(const char* a, const char* b) {
  return retrying([&] { return SYS.renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE); });
}

// The exchange back, made again while it is interrupted without acting on
// any signal meanwhile: a run ended before it would leave the edited list,
// or another process's file, under the work file's name, which the next
// run removes. Returns 0 or the errno.
int exchange_back(const char* a, const char* b) {
  for (;;) {
    if (SYS.renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

// After the exchange: under the work file's name (`from`) must stand the
// list that was read, unchanged (its change time is the exchange's), and
// under the list's name (`to`) this run's work file.
Refusal prove_exchange(const TextFile& work, const TextFile& target, const char* from,
                       const char* to) {
  struct stat st {};
  int err = retrying([&] { return SYS.stat(from, &st); });
  if (err != 0) return {err};
  if (!still_the_list_read(target, st, ChangeTime::kIgnore)) {
    return {kListChanged, ReplaceStep::kCheckList};
  }
  err = retrying([&] { return SYS.lstat(to, &st); });
  if (err != 0) return {err};
  if (!still_the_work_file(work, st)) return {kNotTheWorkFile};
  return {};
}

// Where the file system cannot exchange: the rename, then the same proof
// of what now stands as the list. A rename cannot be undone; a list that
// is not this run's file is reported all the same.
Refusal rename_and_prove(const TextFile& work, const char* from, const char* to) {
  int err = retrying([&] { return SYS.rename(from, to); });
  if (err != 0) return {err};
  struct stat st {};
  err = retrying([&] { return SYS.lstat(to, &st); });
  if (err == 0 && !still_the_work_file(work, st)) err = kNotTheWorkFile;
  return {err};
}

// The replacement up to the removal of the old list.
Refusal replace(const TextFile& work, const TextFile& target) {
  const CPath from(work.path);
  const CPath to(target.path);
  // What takes time comes first: the work file's owner, bits and flush.
  struct stat st {};
  int err = retrying([&] { return SYS.stat(to.text, &st); });
  if (err == 0) err = prepare_work_file(work, st);
  if (err != 0) return {err};
  // Then, with nothing slow in between: the work file's name is still this
  // run's file, the list is still the one that was read, unchanged, and the
  // two exchange names.
  err = retrying([&] { return SYS.lstat(from.text, &st); });
  if (err == 0 && !still_the_work_file(work, st)) err = kNotTheWorkFile;
  if (err != 0) return {err};
  err = retrying([&] { return SYS.stat(to.text, &st); });
  if (err == 0 && !still_the_list_read(target, st, ChangeTime::kCompare)) err = kListChanged;
  if (err != 0) return {err, ReplaceStep::kCheckList};
  err = exchange(from.text, to.text);
  if (cannot_exchange_here(err)) return rename_and_prove(work, from.text, to.text);
  if (err != 0) return {err};
  // An edit saved, or another file put under the work file's name, in the
  // instant before the exchange: the names are exchanged back, so both
  // files stay as they were.
  const Refusal proof = prove_exchange(work, target, from.text, to.text);
  if (proof.err != 0) {
    const int back = exchange_back(from.text, to.text);
    return back == 0 ? proof : Refusal{back};
  }
  // Only now the old list, under the work file's name, goes.
  return {retrying([&] { return SYS.unlink(from.text); })};
}

}  // namespace

ReplaceStep RENAME_OVER(TextFile& work, const TextFile& target) {
  const Refusal refusal = replace(work, target);
  if (refusal.err != 0) {
    let_go_of_pin(work);  // given up: its close has nothing to add
    if (refusal.err == kNotTheWorkFile || refusal.err == kListChanged) {
      fail(work, kIoAccessDenied);
    } else {
      fail_errno(work, refusal.err, IoDirection::kOther);
    }
    return refusal.step;
  }
  work.path = target.path;
  IoDirection direction = IoDirection::kOther;
  int err = flush_directory(target.path, direction);
  // The pin has done its work; a failure to close it is reported as any
  // failure after the replacement.
  const int pin_err = work.pin_fd >= 0 ? close_once(work.pin_fd) : 0;
  work.pin_fd = -1;
  if (err == 0 && pin_err != 0) {
    err = pin_err;
    direction = IoDirection::kOther;
  }
  if (err != 0) fail_errno(work, err, direction);
  return ReplaceStep::kReplace;
}

}  // namespace rbear
