// The kept name the replacement's repair may move a file to, reserved
// before anything is moved.
#include "platform/files/kept_name.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/files/sys.h"
#include "platform/process/exit_hook.h"

namespace rbear {

namespace {

using file_ops::close_after_failure;
using file_ops::close_once;
using file_ops::CPath;
using file_ops::retrying;
using file_ops::same_file;

constexpr mode_t kReservationMode = 0600;

// The reservation of this process's replacement (one run, one replacement).
Reservation g_reservation;

// The kept name `n` of `list`: LIST.kept for 0, else LIST.kept.N.
void kept_name(const CPath& list, int n, KeptName& out) {
  if (n == 0) {
    std::snprintf(out, sizeof out, "%s.kept", list.text);
  } else {
    std::snprintf(out, sizeof out, "%s.kept.%d", list.text, n);
  }
}

// Removes the reservation's empty file from under `path` if that name still
// stands for it: whatever another program put there is left alone. Returns
// 0 or the errno.
int remove_reservation_at(const char* path, const Reservation& r) {
  struct stat st {};
  const int err = retrying([&] { return SYS.lstat(path, &st); });
  if (err == ENOENT) return 0;
  if (err != 0) return err;
  if (!same_file(r.identity, st)) return 0;
  return retrying([&] { return SYS.unlink(path); });
}

// On a way out of the process while the reservation is held (a terminating
// signal acted on during the replacement, a crash): its empty file removed,
// with async-signal-safe calls only.
void remove_reservation_on_exit() {
  Reservation& r = g_reservation;
  if (r.held == 0) return;
  r.held = 0;
  struct stat st {};
  if (SYS.lstat(r.name, &st) == 0 && same_file(r.identity, st)) {
    static_cast<void>(SYS.unlink(r.name));  // the process ends: nothing to report to
  }
}

}  // namespace

Reservation& the_reservation() {
  return g_reservation;
}

// Gives the reservation up: its empty file removed. Returns 0 or the errno.
// Held until it is gone, so that a way out of the process while it is being
// removed, or after a failure to remove it, still tries.
int give_up(Reservation& r) {
  if (r.held == 0) return 0;
  const int err = remove_reservation_at(r.name, r);
  if (err == 0) r.held = 0;
  return err;
}

// The same after a failure that is what gets reported: a second failure
// would add nothing to it, and an empty kept file holds nothing of anyone's.
void give_up_after_failure(Reservation& r) {
  static_cast<void>(give_up(r));
}

// Makes an empty file, exclusively, under the first free kept name of
// `list`; no name that stands for anything is ever taken. Between the
// file's creation and the hold on it no signal is acted on, so the exit
// hook always knows of it. Returns 0, kNoKeptName when all of them are
// taken, or the errno.
int reserve(const PathString& list, Reservation& r) {
  set_exit_hook(ExitHookSlot::kReservation, remove_reservation_on_exit);
  const CPath base(list);
  for (int n = 0; n < kKeptNames; ++n) {
    kept_name(base, n, r.name);
    int err = 0;
    const int fd =
        file_ops::open_retrying(r.name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                kReservationMode, err, file_ops::OnBreak::kLeave);
    if (fd < 0 && err == EEXIST) continue;
    if (fd < 0) return err;
    struct stat st {};
    while (SYS.fstat(fd, &st) != 0) {
      err = errno;
      if (err != EINTR) break;
      err = 0;
    }
    if (err == 0) {
      r.identity = file_ops::identity_of(st);
      r.held = 1;
      return close_once(fd);  // held: the exit hook or a give_up removes it
    }
    close_after_failure(fd);
    // Made, but not known as this run's: removed again by name.
    static_cast<void>(SYS.unlink(r.name));  // what is reported is the failure before
    return err;
  }
  r.name[0] = '\0';
  return kNoKeptName;
}

// Moves what stands under `from` to the reserved name, in place of the
// empty file there: by a rename over it, or, should that fail, by
// exchanging the two and then removing the empty file from under `from`.
// The reservation is then filled. Returns 0 or the errno of the rename.
int move_to_reservation(const char* from, Reservation& r) {
  struct stat st {};
  int err = retrying([&] { return SYS.lstat(r.name, &st); });
  if (err == 0 && !same_file(r.identity, st)) err = EEXIST;  // taken over meanwhile
  if (err != 0) return err;
  err = retrying([&] { return SYS.rename(from, r.name); });
  if (err != 0) {
    if (file_ops::exchange_uninterrupted(from, r.name) != 0) return err;
    // The empty file now stands under `from`.
    r.held = 0;
    static_cast<void>(remove_reservation_at(from, r));  // an empty file left holds nothing
    return 0;
  }
  r.held = 0;
  return 0;
}

}  // namespace rbear
