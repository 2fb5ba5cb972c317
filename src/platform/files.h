// Text files: a path, a state and a 128-byte buffer, with the line rules of
// the program's data files.
//
// Reading: a line ends at CR, at LF, at CR LF (one line end) or at the end
// of the data; Ctrl-Z (26) marks the end of the data and nothing after it
// is ever delivered; a line holds at most 255 characters and the rest of a
// longer line is skipped. Writing: lines end with CR LF.
//
// Every failing operation sets the pending I/O result code INOUTRES (left
// alone by a successful one); IORESULT() fetches and clears it. Output
// operations do nothing while a code is pending, so the items after a
// failed one in the same write statement are dropped, not half-written.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string_view>

#include "platform/block_io.h"
#include "platform/iocodes.h"
#include "text/pstring.h"

namespace rbear {

enum class FileState : std::uint8_t { kClosed, kReading, kWriting };

// A file as it was when it was opened: which file (device and inode) and,
// for a regular file, its size, modification time and change time.
struct FileIdentity {
  bool known = false;  // the file was opened since it was named
  bool regular = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};
};

// A text file: its descriptor and 128-byte buffer (FileBuffer, block_io.h),
// its state, path and the code of its last failed operation.
struct TextFile : FileBuffer {
  FileState state = FileState::kClosed;
  PathString path;
  IoCode result = kIoOk;  // code of the last failed operation on this file
  bool at_end = false;    // reading: the host has no more data (or a fetch failed)
  FileIdentity identity;  // set when opened, kept when closed
  // Written by REWRITE: a second descriptor of the file, held until the
  // replacement, so that its inode number (the identity the replacement
  // checks) cannot be given to another file meanwhile. -1 when none.
  int pin_fd = -1;
};

// The pending I/O result code.
extern IoCode INOUTRES;

// Returns the pending code and sets it to 0.
IoCode IORESULT();

// Names a closed file (the path is cut to 79 characters) and forgets what
// was remembered of the file it named before. Never fails.
void ASSIGN(TextFile& file, std::string_view path);

// Opens an existing file for reading from its start, and remembers its
// identity and state. A directory gives 5.
void RESET(TextFile& file);

// Creates the file for writing, anew: whatever non-directory entry has its
// name (an old file, a symbolic or hard link, a FIFO) is removed without
// being followed, and the file is created exclusively with mode 0600, so
// writing through the file can never reach another file. A directory of
// that name gives 5. The identity of the new file is remembered.
void REWRITE(TextFile& file);

// Reads the next line into `line` (at most 255 characters).
void READLN(TextFile& file, LineString& line);

// True when nothing is left to read or the next character is Ctrl-Z.
// Consumes nothing (it may fetch the next buffer).
bool TEXT_EOF(TextFile& file);

// Write items: blanks first up to `width`, never cut.
void WRITE_TEXT(TextFile& file, std::string_view text, std::size_t width = 0);
// The line end, CR LF.
void WRITELN(TextFile& file);

// Closes the file. Output: the buffer is handed over and the data flushed
// to stable storage (fsync), then the file is closed even if that failed;
// the first failure is reported. Closing a closed file gives 103.
void CLOSE(TextFile& file);

// The replacement of the list (replace.cpp).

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
// (compared as file_calls.h says); else 5, or the mapped code of the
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
//     file REWRITE created (else 5, kReplace), and the target, when it was
//     opened since it was named, still that file unchanged, compared as
//     CHECK_REPLACEABLE does (else 5, kCheckList).
//  3. The two names are exchanged (renameat2 with RENAME_EXCHANGE). Then
//     the work file's name must stand for the target that was read,
//     unchanged but for the change time the exchange sets (else 5,
//     kCheckList), and the target's name for the work file (else 5,
//     kReplace); if not, the names are exchanged back and both files are
//     left as they were. Only then is the old target, now under the work
//     file's name, removed.
//     Where the file system cannot exchange (EINVAL, ENOSYS, EOPNOTSUPP),
//     the work file is renamed over the target instead; the target's name
//     must then stand for the work file (else 5, kReplace: a rename cannot
//     be undone, but is not reported as a success).
//  4. The directory is flushed.
// On success `work` carries the target's path. A failure up to the
// exchange, or one the exchange back undoes, leaves both files as they
// were; a failure to remove the old target leaves it under the work file's
// name, with the target replaced. Returns the check a failure belongs to.
ReplaceStep RENAME_OVER(TextFile& work, const TextFile& target);

}  // namespace rbear
