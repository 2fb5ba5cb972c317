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

// What a name stands for, looked at once the names have been exchanged.
enum class Holder : std::uint8_t {
  kNothing,          // no entry of that name
  kWorkFile,         // this run's work file (by identity)
  kListRead,         // the list that was read, unchanged (its change time aside)
  kListWrittenInto,  // the list that was read, written into since (same file)
  kOther,            // anything else: a file saved meanwhile, a link
};

// Looks at `path`: with stat for the work file's name (where the list is
// reached through a symbolic link, the link stands there after the
// exchange, and the list behind it is what counts), with lstat for the
// list's name (a link put there is no file of this run's). A dangling link
// is something, not nothing. Returns 0 or the errno.
int holder_of(const char* path, bool follow, const TextFile& work, const TextFile& list,
              Holder& holder) {
  struct stat st {};
  int err = retrying([&] { return follow ? SYS.stat(path, &st) : SYS.lstat(path, &st); });
  if (err == ENOENT && follow) {
    err = retrying([&] { return SYS.lstat(path, &st); });
    if (err == 0) {
      holder = Holder::kOther;
      return 0;
    }
  }
  if (err == ENOENT) {
    holder = Holder::kNothing;
    return 0;
  }
  if (err != 0) return err;
  if (work.identity.known && same_file(work.identity, st)) {
    holder = Holder::kWorkFile;
  } else if (still_the_list_read(list, st, ChangeTime::kIgnore)) {
    holder = Holder::kListRead;
  } else if (same_file(list.identity, st)) {
    holder = Holder::kListWrittenInto;
  } else {
    holder = Holder::kOther;
  }
  return 0;
}

// The work file, through its pin, still holds what this run wrote (its size
// and modification time after the last write, no hole): not truncated or
// written into by another process since. Returns 0 with `same` set, or the
// errno.
int work_file_unchanged(const TextFile& work, bool& same) {
  if (work.pin_fd < 0) return EBADF;  // not made by REWRITE
  return file_ops::written_unchanged(work.pin_fd, work.identity, same);
}

// The same as a refusal: 0, the errno, or kNotTheWorkFile.
int prove_work_file(const TextFile& work) {
  bool same = false;
  const int err = work_file_unchanged(work, same);
  return err != 0 ? err : (same ? 0 : kNotTheWorkFile);
}

// The list under `to` is still the one that was read, unchanged, change
// time included: 0, the errno, or kListChanged.
int compare_list(const TextFile& list, const char* to) {
  struct stat st {};
  const int err = retrying([&] { return SYS.stat(to, &st); });
  if (err != 0) return err;
  return still_the_list_read(list, st, ChangeTime::kCompare) ? 0 : kListChanged;
}

// Renames `from` to `to` unless `to` exists (EEXIST then).
int rename_without_replacing(const char* from, const char* to) {
  return retrying([&] { return SYS.renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE); });
}

// The most kept copies of one list side by side: LIST.kept, LIST.kept.1
// ... LIST.kept.99.
constexpr int kKeptNames = 100;

// A name beside the list that no run removes.
using KeptName = char[PathString::kCapacity + sizeof ".kept.99"];

// Moves what stands under `from` to a kept name, `kept`: the list's path
// with ".kept" after it, or ".kept.N" (N from 1) when that is taken; nothing
// that stands under a name is ever replaced. Returns 0 or the errno (EEXIST
// when every such name is taken).
int move_to_kept_name(const char* from, const PathString& list, KeptName& kept) {
  const CPath base(list);
  int err = EEXIST;
  for (int n = 0; n < kKeptNames && err == EEXIST; ++n) {
    if (n == 0) {
      std::snprintf(kept, sizeof kept, "%s.kept", base.text);
    } else {
      std::snprintf(kept, sizeof kept, "%s.kept.%d", base.text, n);
    }
    err = rename_without_replacing(from, kept);
  }
  return err;
}

int move_to_kept_name(const char* from, const PathString& list) {
  KeptName kept;
  return move_to_kept_name(from, list, kept);
}

// After the exchange, the list's name (`to`) must stand for this run's work
// file, still as this run wrote it, and the work file's name (`from`) for
// the list that was read, unchanged; then the old list is removed. Anything
// else means another process acted in the instant around the exchange, and
// every file is put where its owner expects it, moving only what is the
// run's to move:
//  - the work file under the list's name and another file under the work
//    file's name (an editor's save made just before the exchange): the
//    names are exchanged back, so that file is the list again;
//  - the work file, as written, under the list's name, and the old list,
//    written into since it was read (by a program that had it open, or
//    through the work file's name) under the other: the new list stays, the
//    old one moves to a kept name (below), with whatever was written;
//  - the work file under the list's name but changed (truncated or written
//    into by another process, which took it for the list): exchanged back as
//    well, the old list is the list again, and the changed work file, which
//    may hold an edit, moves to a kept name (below); with nothing under the
//    work file's name it moves there at once, so that no unproved file
//    stands as the list;
//  - anything but the work file under the list's name (an editor's save
//    made just after the exchange, which replaced the work file; or a file
//    put under the work file's name in the instant between the last look at
//    that name and the exchange, which cannot be told from such a save):
//    that file stays. The old list, or another file, under the work file's
//    name would be removed by the next run as a leftover, so it moves to a
//    kept name beside the list (or, the list's name being free, back to
//    it).
// Every way but the first succeeds in nothing: a refusal.
Refusal settle_exchange(const TextFile& work, const TextFile& target, const char* from,
                        const char* to) {
  Holder at_list = Holder::kNothing;
  Holder at_work = Holder::kNothing;
  int err = holder_of(to, false, work, target, at_list);
  if (err == 0) err = holder_of(from, true, work, target, at_work);
  bool unchanged = false;
  if (err == 0 && at_list == Holder::kWorkFile) err = work_file_unchanged(work, unchanged);
  if (err != 0) {
    // Nothing is known for sure: the names go back as they were.
    const int back = exchange_back(from, to);
    return {back == 0 ? err : back};
  }
  if (at_list == Holder::kWorkFile) {
    if (at_work == Holder::kListRead && unchanged) {
      // Only now the old list, under the work file's name, goes.
      return {retrying([&] { return SYS.unlink(from); })};
    }
    // The list written into, or replaced, before the exchange: as the last
    // comparison would have found it. Else the work file is not as written,
    // or the old list was removed by another process.
    const Refusal refusal = at_work == Holder::kListWrittenInto || at_work == Holder::kOther
                                ? Refusal{kListChanged, ReplaceStep::kCheckList}
                                : Refusal{kNotTheWorkFile};
    if (unchanged && at_work != Holder::kOther) {
      // The new list, as written, stays. The old one, written into since it
      // was read (through a descriptor opened on the list, or through the
      // work file's name), is kept: whatever was written is there.
      if (at_work == Holder::kListWrittenInto) {
        const int moved = move_to_kept_name(from, target.path);
        if (moved != 0) return {moved};
      }
      return refusal;
    }
    if (unchanged) {
      const int back = exchange_back(from, to);
      return back == 0 ? refusal : Refusal{back};
    }
    // A work file written into or truncated under the list's name holds what
    // another program wrote into the list (an appended line): kept, not left
    // where the next run removes it. What stands under the work file's name
    // goes to the kept name first, and then exchanges with the changed work
    // file: at every step each file stands under a name no run removes.
    KeptName kept;
    int moved = move_to_kept_name(at_work == Holder::kNothing ? to : from, target.path, kept);
    if (moved == 0 && at_work != Holder::kNothing) moved = exchange_back(kept, to);
    return moved == 0 ? refusal : Refusal{moved};
  }
  if (at_work == Holder::kListRead || at_work == Holder::kOther) {
    err = at_list == Holder::kNothing && at_work == Holder::kListRead
              ? rename_without_replacing(from, to)
              : EEXIST;
    if (err == EEXIST) err = move_to_kept_name(from, target.path);
    if (err != 0) return {err};
  }
  return {kNotTheWorkFile};
}

// Where the file system cannot exchange: the rename, then the same proof
// of what now stands as the list. A rename cannot be undone, so the work
// file is proved unchanged just before it too; a list that is not this
// run's file, as it wrote it, is reported all the same.
Refusal rename_and_prove(const TextFile& work, const char* from, const char* to) {
  int err = retrying([&] { return SYS.rename(from, to); });
  if (err != 0) return {err};
  struct stat st {};
  err = retrying([&] { return SYS.lstat(to, &st); });
  if (err == 0 && !still_the_work_file(work, st)) err = kNotTheWorkFile;
  if (err == 0) err = prove_work_file(work);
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
  // Then, with nothing slow in between: the work file is as this run wrote
  // it, the list is still the one that was read, unchanged, the work file's
  // name is still this run's file, and the two exchange names. The look at
  // the work file's name comes last: a file put there after it becomes the
  // list's (see settle_exchange), an edit of the list after its comparison
  // is still seen after the exchange.
  err = prove_work_file(work);
  if (err != 0) return {err};
  err = compare_list(target, to.text);
  if (err != 0) return {err, ReplaceStep::kCheckList};
  err = retrying([&] { return SYS.lstat(from.text, &st); });
  if (err == 0 && !still_the_work_file(work, st)) err = kNotTheWorkFile;
  if (err != 0) return {err};
  err = exchange(from.text, to.text);
  if (cannot_exchange_here(err)) {
    // A rename cannot be undone, and nothing after it can see an edit of
    // the list: the list is compared once more, last.
    err = compare_list(target, to.text);
    if (err != 0) return {err, ReplaceStep::kCheckList};
    return rename_and_prove(work, from.text, to.text);
  }
  if (err != 0) return {err};
  return settle_exchange(work, target, from.text, to.text);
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
