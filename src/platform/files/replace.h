// The replacement of the station list by the work file: one run per
// directory, the check that the list may be replaced, and the exchange of
// names that replaces it.
#pragma once

#include <cstdint>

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

// Which check a failure of the replacement belongs to: that the list may
// still be replaced (it is still the list that was read, unchanged), or the
// replacement itself.
enum class ReplaceStep : std::uint8_t { kCheckList, kReplace };

// Replaces `target` (closed) by `work` (closed, made by REWRITE), so that
// at every moment the target's name stands for the old file or the complete
// new one. In this order:
//  1. The work file, through its pin, takes the owner and group (where the
//     process may set them) and the permission bits of a target that is a
//     regular file; for a device or a FIFO it gets the bits a new file gets
//     (0666 less the umask). It is flushed with them.
//  2. With nothing slow in between: the work file's name must still be the
//     file REWRITE created, and that file still as CLOSE left it (its size
//     and modification time, no hole: not truncated or written into by
//     another process; else 5, kReplace), and the target, when it was
//     opened since it was named, still that file unchanged, compared as
//     CHECK_REPLACEABLE does (else 5, kCheckList).
//  3. The two names are exchanged (renameat2 with RENAME_EXCHANGE). Then
//     the target's name must stand for the work file, still as it was
//     written, and the work file's name for the target that was read,
//     unchanged but for the change time the exchange sets; only then is
//     the old target, now under the work file's name, removed. Otherwise
//     another process acted in the instant around the exchange, and every
//     file is put where its owner expects it (5; kCheckList when the target
//     was changed or replaced before the exchange, else kReplace):
//      - the work file under the target's name, another file under the
//        work file's name: the names are exchanged back, both files as
//        they were (a save made just before the exchange is the target
//        again);
//      - the work file as written under the target's name, the old target
//        written into since it was read under the other: the new target
//        stays, the old one moves to TARGET.kept (below);
//      - the work file, changed, under the target's name and nothing under
//        the other: the work file goes back under its own name;
//      - anything else under the target's name (a save made just after the
//        exchange): it stays; the old target, or another file, under the
//        work file's name moves to TARGET.kept (TARGET.kept.1, ... when
//        taken; never over an existing name), which no run removes, or
//        back to the target's name when that is free.
//     Nothing but this run's own work file is left under the work file's
//     name, which the next run removes.
//     Where the file system cannot exchange (EINVAL, ENOSYS, EOPNOTSUPP),
//     the work file is renamed over the target instead; the target's name
//     must then stand for the work file, as it was written (else 5,
//     kReplace: a rename cannot be undone, but is not reported as a
//     success).
//  4. The directory is flushed.
// On success `work` carries the target's path. A failure up to the
// exchange, or one the exchange back undoes, leaves both files as they
// were; a failure to remove the old target leaves it under the work file's
// name, with the target replaced. Returns the check a failure belongs to.
ReplaceStep RENAME_OVER(TextFile& work, const TextFile& target);

}  // namespace rbear
