// The replacement of the station list by the work file: one run per
// directory, the check that the list may be replaced, and the atomic rename.
#pragma once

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

// Replaces `target` (closed) by `work` (closed) in one atomic rename. The
// work file first takes the owner and group (where the process may set
// them) and the permission bits of a target that is a regular file; for a
// device or a FIFO it gets the bits a new file gets (0666 less the umask).
// The work file's name must still be the file REWRITE created (5 if not),
// checked on the file opened to set the bits and again just before the
// rename. After the rename the directory is flushed. On success `work`
// carries the target's path. A failure leaves both files as they were.
void RENAME_OVER(TextFile& work, const TextFile& target);

}  // namespace rbear
