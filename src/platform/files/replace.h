// The replacement of the station list by the work file: one run per
// directory, the check that the list may be replaced, and the exchange of
// names that replaces it.
#pragma once

#include <cstdint>

#include "platform/files/kept_name.h"
#include "platform/files/text_file.h"

namespace rbear {

// One run per directory: takes an exclusive lock on the directory of
// `file` (not yet created), held until the process ends, before the file
// is touched. Another process holding it gives 5; a failure to open the
// directory gives its mapped code. Where the file system cannot lock, the
// run goes on without the lock. Taken once; later calls do nothing.
void LOCK_DIRECTORY(TextFile& file);

// The check that replaces deleting the station list before the rename: the
// (closed) file must exist, be no directory and have a write permission bit
// (a file without any is read-only, for every user), and, when it was
// opened since it was named, still be the file that was opened, unchanged
// (compared as file_ops.h says); else 5, or the mapped code of the
// failure to look at it.
void CHECK_REPLACEABLE(TextFile& file);

// Which step of the replacement a failure belongs to, and so what stands
// under the target's name:
//  - kCheckList: the target may no longer be replaced (it is not the file
//    that was read, unchanged); it is as the other program left it, or the
//    new target stands and the old one, written into, is kept (below);
//  - kReserveKeptName: no kept name could be reserved before the exchange
//    (every one is taken, or the directory cannot take a new name); nothing
//    has been moved;
//  - kReplace: the replacement itself was refused or undone;
//  - kAfterReplace: the target is the new file, and what failed came after
//    the exchange (removing the old target, flushing the directory).
enum class ReplaceStep : std::uint8_t { kCheckList, kReserveKeptName, kReplace, kAfterReplace };

// What a replacement did: where a failure belongs, whether the target's
// name stands for the new file as it was written (on success, and after
// some failures), and the kept name a file was moved to (empty if none).
struct ReplaceResult {
  ReplaceStep step = ReplaceStep::kReplace;
  bool target_is_new = false;
  KeptName kept{};
};

// Replaces `target` (closed) by `work` (closed, made by REWRITE), so that
// at every moment the target's name stands for the old file or the complete
// new one. In this order:
//  1. A kept name is reserved (an empty file made exclusively under the
//     first free one of TARGET.kept, TARGET.kept.1 ... TARGET.kept.99):
//     every move the repair after the exchange may make goes to a name held
//     before the first file is set aside, so no file is ever left under the
//     work file's name, which the next run removes. None free, or the
//     directory taking no new name: refused (kReserveKeptName; 5 when every
//     name is taken, else the mapped code), nothing moved. The reservation
//     is removed on every way out but the one that fills it.
//  2. The work file, through its pin, takes the owner and group (where the
//     process may set them) and the permission bits of a target that is a
//     regular file; for a device or a FIFO it gets the bits a new file gets
//     (0666 less the umask). It is flushed with them.
//  3. With nothing slow in between: the work file's name must still be the
//     file REWRITE created, and that file still as CLOSE left it (its size
//     and modification time, no hole: not truncated or written into by
//     another process; else 5, kReplace), and the target, when it was
//     opened since it was named, still that file unchanged, compared as
//     CHECK_REPLACEABLE does (else 5, kCheckList).
//  4. The two names are exchanged (renameat2 with RENAME_EXCHANGE). Then
//     the target's name must stand for the work file, still as it was
//     written, and the work file's name for the target that was read,
//     unchanged but for the change time the exchange sets; only then is
//     the old target, now under the work file's name, removed (should that
//     fail, it moves to the kept name: kAfterReplace). Otherwise another
//     process acted in the instant around the exchange, and every file is
//     put where its owner expects it (5; kCheckList when the target was
//     changed or replaced before the exchange, else kReplace):
//      - the work file under the target's name, another file under the
//        work file's name: the names are exchanged back, both files as
//        they were (a save made just before the exchange is the target
//        again);
//      - the work file as written under the target's name, the old target
//        written into since it was read under the other: the new target
//        stays, the old one moves to the kept name;
//      - the work file, changed, under the target's name: the old target
//        is the target again, and the changed work file, which may hold
//        another program's edit, moves to the kept name;
//      - anything else under the target's name (a save made just after the
//        exchange): it stays; the old target, or another file, under the
//        work file's name moves to the kept name, or back to the target's
//        name when that is free.
//     Each move that fails is followed by the one that puts the same files
//     under names no run removes another way (the exchange back, or the
//     exchange with the reservation in place of a rename), so that no one
//     failing call leaves anything but this run's work file under the work
//     file's name.
//     Where the file system cannot exchange (EINVAL, ENOSYS, EOPNOTSUPP),
//     the work file is renamed over the target instead; the target's name
//     must then stand for the work file, as it was written (else 5,
//     kReplace: a rename cannot be undone, but is not reported as a
//     success).
//  5. The directory is flushed (a failure: kAfterReplace).
// On success `work` carries the target's path.
ReplaceResult RENAME_OVER(TextFile& work, const TextFile& target);

}  // namespace rbear
