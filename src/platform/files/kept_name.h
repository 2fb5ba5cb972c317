// The kept name beside a file being replaced, where the replacement's
// repair moves what it must not leave under the work file's name (which the
// next run removes): FILE.kept, or FILE.kept.1 ... FILE.kept.99 when that is
// taken. It is reserved, as an empty file made exclusively, before anything
// is moved, so that no move can fail for want of a name, and removed again
// on every way out of the process (the exit hook) unless a file was moved
// there. No name that stands for anything is ever taken over.
#pragma once

#include <signal.h>

#include "platform/files/file_ops.h"
#include "text/pstring.h"

namespace rbear {

// The most kept copies of one file side by side: FILE.kept, FILE.kept.1
// ... FILE.kept.99.
inline constexpr int kKeptNames = 100;

// A kept name, NUL-terminated.
using KeptName = char[PathString::kCapacity + sizeof ".kept.99"];

// Not an errno, returned where one could be: every kept name is taken.
inline constexpr int kNoKeptName = -4;

// A kept name held: the empty file made under it, by identity, until a file
// is moved there or the reservation is given up. `held` is read by the exit
// hook, which may run from a signal handler.
struct Reservation {
  KeptName name{};
  file_ops::FileIdentity identity{};
  volatile sig_atomic_t held = 0;
};

// The one reservation of the process (one replacement a run).
[[nodiscard]] Reservation& the_reservation();

// Makes an empty file, exclusively, under the first free kept name of
// `file`, and sets the exit hook that removes it. Returns 0, kNoKeptName
// when all of them are taken, or the errno (ENOSPC: the directory takes no
// new name).
int reserve(const PathString& file, Reservation& r);

// Moves what stands under `from` to the reserved name, in place of the
// empty file there: by a rename over it, or, should that fail, by
// exchanging the two and then removing the empty file from under `from`.
// The reservation is then filled. Returns 0 or the errno of the rename
// (EEXIST: the reserved name was taken over meanwhile).
int move_to_reservation(const char* from, Reservation& r);

// Gives the reservation up: its empty file removed, if its name still
// stands for it. Returns 0 or the errno; after a failure the exit hook
// tries again.
int give_up(Reservation& r);

// The same after a failure that is what gets reported: a second failure
// would add nothing to it, and an empty kept file holds nothing of anyone's.
void give_up_after_failure(Reservation& r);

}  // namespace rbear
