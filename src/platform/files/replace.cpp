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
#include "platform/files/kept_name.h"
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
    const mode_t mode = file_ops::new_file_mode();
    return retrying([&] { return SYS.fchmod(fd, mode); });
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

// A failure of the replacement: 0, the errno, kNotTheWorkFile, kListChanged
// or kNoKeptName; the step it belongs to; whether the target's name stands
// for the new file all the same; and whether the reservation was filled.
struct Refusal {
  int err = 0;
  ReplaceStep step = ReplaceStep::kReplace;
  bool target_is_new = false;
  bool kept = false;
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

// The work file, as written, under the list's name: the success, or
// what another process did to the old list under the work file's name.
Refusal settle_new_list(const char* from, const char* to, Holder at_work, Reservation& kept) {
  int err = 0;
  if (at_work == Holder::kListRead) {
    // Only now the old list, under the work file's name, goes; should it
    // stay there, it is kept rather than left for the next run to remove.
    err = retrying([&] { return SYS.unlink(from); });
    if (err == 0) return {};
    const bool moved = move_to_reservation(from, kept) == 0;
    return {err, ReplaceStep::kAfterReplace, true, moved};
  }
  if (at_work == Holder::kListWrittenInto) {
    // The new list, as written, stays. The old one, written into since it
    // was read (through a descriptor opened on the list, or through the
    // work file's name), is kept: whatever was written is there. Should
    // that fail, the old list, with what was written, is the list again.
    err = move_to_reservation(from, kept);
    if (err == 0) return {kListChanged, ReplaceStep::kCheckList, true, true};
    // Should that fail too, the names stay exchanged: the new list stands.
    const int back = file_ops::exchange_uninterrupted(from, to);
    return back == 0 ? Refusal{err, ReplaceStep::kCheckList}
                     : Refusal{back, ReplaceStep::kCheckList, true};
  }
  if (at_work == Holder::kOther) {
    // A save made just before the exchange: the list again. Should the
    // exchange back fail, the save is kept and the new list stays.
    const int back = file_ops::exchange_uninterrupted(from, to);
    if (back == 0) return {kListChanged, ReplaceStep::kCheckList};
    const bool moved = move_to_reservation(from, kept) == 0;
    return {back, ReplaceStep::kCheckList, true, moved};
  }
  // The old list removed by another process meanwhile: the new list
  // stands, but was not put there over the list that was read.
  return {kNotTheWorkFile, ReplaceStep::kReplace, true};
}

// The work file, changed by another process, under the list's name.
Refusal keep_changed_work_file(const char* from, const char* to, Holder at_work,
                               Reservation& kept) {
  int err = 0;
  // A work file written into or truncated under the list's name holds what
  // another program wrote into the list (an appended line): kept, not left
  // where the next run removes it. What stands under the work file's name
  // goes to the kept name first, and then exchanges with the changed work
  // file: at every step each file stands under a name no run removes.
  const Refusal refusal = at_work == Holder::kListWrittenInto || at_work == Holder::kOther
                              ? Refusal{kListChanged, ReplaceStep::kCheckList}
                              : Refusal{kNotTheWorkFile};
  if (at_work == Holder::kNothing) {
    err = move_to_reservation(to, kept);
    return err == 0 ? Refusal{refusal.err, refusal.step, false, true} : Refusal{err};
  }
  err = move_to_reservation(from, kept);
  if (err == 0) {
    err = file_ops::exchange_uninterrupted(kept.name, to);
    // Failed, the old list stays under the kept name and the changed work
    // file under the list's: each under a name no run removes.
    return err == 0 ? Refusal{refusal.err, refusal.step, false, true}
                    : Refusal{err, ReplaceStep::kReplace, false, true};
  }
  // The old list could not be set aside: the names go back, and the
  // changed work file, now under its own name, goes to the kept name.
  const int back = file_ops::exchange_uninterrupted(from, to);
  if (back != 0) return {back};
  const bool moved = move_to_reservation(from, kept) == 0;
  return {err, ReplaceStep::kReplace, false, moved};
}

// After the exchange, the list's name (`to`) must stand for this run's work
// file, still as this run wrote it, and the work file's name (`from`) for
// the list that was read, unchanged; then the old list is removed. Anything
// else means another process acted in the instant around the exchange, and
// every file is put where its owner expects it, moving only what is the
// run's to move, and only ever to the kept name reserved before the
// exchange (`kept`) or back where it was:
//  - the work file under the list's name and another file under the work
//    file's name (an editor's save made just before the exchange): the
//    names are exchanged back, so that file is the list again;
//  - the work file, as written, under the list's name, and the old list,
//    written into since it was read (by a program that had it open, or
//    through the work file's name) under the other: the new list stays, the
//    old one moves to the kept name, with whatever was written;
//  - the work file under the list's name but changed (truncated or written
//    into by another process, which took it for the list): it may hold an
//    edit, so it goes to the kept name, and the old list is the list again;
//  - anything but the work file under the list's name (an editor's save
//    made just after the exchange, which replaced the work file; or a file
//    put under the work file's name in the instant between the last look at
//    that name and the exchange, which cannot be told from such a save):
//    that file stays. The old list, or another file, under the work file's
//    name would be removed by the next run as a leftover, so it moves to the
//    kept name (or, the list's name being free, back to it).
// Every way but the first succeeds in nothing: a refusal.
Refusal settle_exchange(const TextFile& work, const TextFile& target, const char* from,
                        const char* to, Reservation& kept) {
  Holder at_list = Holder::kNothing;
  Holder at_work = Holder::kNothing;
  int err = holder_of(to, false, work, target, at_list);
  if (err == 0) err = holder_of(from, true, work, target, at_work);
  bool unchanged = false;
  if (err == 0 && at_list == Holder::kWorkFile) err = work_file_unchanged(work, unchanged);
  if (err != 0) {
    // Nothing is known for sure: the names go back as they were.
    const int back = file_ops::exchange_uninterrupted(from, to);
    return {back == 0 ? err : back};
  }
  if (at_list == Holder::kWorkFile && unchanged) return settle_new_list(from, to, at_work, kept);
  if (at_list == Holder::kWorkFile) return keep_changed_work_file(from, to, at_work, kept);
  if (at_work == Holder::kListRead || at_work == Holder::kListWrittenInto ||
      at_work == Holder::kOther) {
    // Something else under the list's name stays; what stands under the
    // work file's name goes back to the list's name when that is free and
    // it is the list as read, else to the kept name.
    err = at_list == Holder::kNothing && at_work == Holder::kListRead
              ? file_ops::rename_without_replacing(from, to)
              : EEXIST;
    if (err == 0) return {kNotTheWorkFile};
    err = move_to_reservation(from, kept);
    if (err != 0) return {err};
    return {kNotTheWorkFile, ReplaceStep::kReplace, false, true};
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

// The replacement up to the removal of the old list, with the kept name
// reserved before anything is moved.
Refusal replace(const TextFile& work, const TextFile& target, Reservation& kept) {
  const CPath from(work.path);
  const CPath to(target.path);
  int err = reserve(target.path, kept);
  if (err != 0) return {err, ReplaceStep::kReserveKeptName};
  // What takes time comes first: the work file's owner, bits and flush.
  struct stat st {};
  err = retrying([&] { return SYS.stat(to.text, &st); });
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
  return settle_exchange(work, target, from.text, to.text, kept);
}

}  // namespace

ReplaceResult RENAME_OVER(TextFile& work, const TextFile& target) {
  Reservation& kept = the_reservation();
  Refusal refusal = replace(work, target, kept);
  ReplaceResult result;
  if (refusal.kept) std::snprintf(result.kept, sizeof result.kept, "%s", kept.name);
  if (refusal.err != 0) {
    give_up_after_failure(kept);
    let_go_of_pin(work);  // given up: its close has nothing to add
    if (refusal.err == kNotTheWorkFile || refusal.err == kListChanged ||
        refusal.err == kNoKeptName) {
      fail(work, kIoAccessDenied);
    } else {
      fail_errno(work, refusal.err, IoDirection::kOther);
    }
    if (refusal.target_is_new) {
      // The new list stands: made durable all the same. What is reported is
      // the failure before; a second one would add nothing to it.
      work.path = target.path;
      IoDirection unused = IoDirection::kOther;
      static_cast<void>(flush_directory(target.path, unused));
    }
    result.step = refusal.step;
    result.target_is_new = refusal.target_is_new;
    return result;
  }
  work.path = target.path;
  result.target_is_new = true;
  result.step = ReplaceStep::kAfterReplace;
  int err = give_up(kept);
  IoDirection direction = IoDirection::kOther;
  const int flush_err = flush_directory(target.path, direction);
  if (err == 0) {
    err = flush_err;
  } else {
    direction = IoDirection::kOther;
  }
  // The pin has done its work; a failure to close it is reported as any
  // failure after the replacement.
  const int pin_err = work.pin_fd >= 0 ? close_once(work.pin_fd) : 0;
  work.pin_fd = -1;
  if (err == 0 && pin_err != 0) {
    err = pin_err;
    direction = IoDirection::kOther;
  }
  if (err != 0) fail_errno(work, err, direction);
  return result;
}

}  // namespace rbear
