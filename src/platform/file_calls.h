// The file services' own helpers around the system-call seam (sys.h):
// calls made again while a signal interrupts them, failures turned into
// I/O result codes, and what the services remember of a file they opened.
// Used by the file services only (files.cpp, replace.cpp).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/iocodes.h"
#include "text/pstring.h"

namespace rbear::file_calls {

// A path as a NUL-terminated C string.
struct CPath {
  char text[PathString::kCapacity + 1];
  explicit CPath(const PathString& path) {
    std::memcpy(text, path.data, path.len);
    text[path.len] = '\0';
  }
};

// Sets the file's code and the pending code.
void fail(TextFile& file, IoCode code);
void fail_errno(TextFile& file, int err, IoDirection direction);

// What an interrupted call may act on besides the signals that end or
// suspend the run. Input can wait for ever (a list that is a FIFO or a
// device), so the break key ends the run there at once. Output and the
// replacement of the list never wait for anything but the disk; the break
// is left to the next test point, so that the break key pressed after the
// last count still lets the list be replaced before the run ends with 255.
enum class OnBreak : bool { kLeave, kAct };

// A system call was interrupted by a signal: act on it (a terminating
// signal ends the run, a suspend stops it here; on input the break key ends
// the run with 255), then the call is made again.
void interrupted(OnBreak on_break);

// A system call returning 0 or -1, made again while it is interrupted.
// Returns 0 or the errno.
template <class Call>
int retrying(Call call) {
  for (;;) {
    if (call() == 0) return 0;
    const int err = errno;
    if (err != EINTR) return err;
    interrupted(OnBreak::kLeave);
  }
}

// open(2), retried when interrupted. Returns the descriptor (`err` 0), or
// -1 with the errno in `err`.
int open_retrying(const char* path, int flags, mode_t mode, int& err, OnBreak on_break);

// A second descriptor of `fd` (close-on-exec), retried when interrupted.
// Returns it (`err` 0), or -1 with the errno in `err`.
int dup_retrying(int fd, int& err);

// close(2) once: never retried, since the descriptor is gone either way. An
// interrupted close has lost nothing (output was flushed before), so only
// other failures are reported. Returns 0 or the errno.
int close_once(int fd);

// Closes a descriptor after a failure that is what gets reported: a second
// failure while closing would add nothing to it.
void close_after_failure(int fd);

// Closes the file's pin (files.h), if it has one. Nothing is written
// through a pin and the file was flushed through its other descriptor, so
// its close can lose nothing and has nothing to report.
void let_go_of_pin(TextFile& file);

// fsync(2), retried when interrupted. A file that cannot be synced (EINVAL:
// a pipe or a device) has nothing to flush. Returns 0 or the errno.
int sync_retrying(int fd);

// The directory part of a path ("." for a bare name), NUL-terminated.
void directory_of(const PathString& path, char (&out)[PathString::kCapacity + 1]);

// What is remembered of a file when it is opened.
[[nodiscard]] FileIdentity identity_of(const struct stat& st);

// `st` is the same file (device and inode).
[[nodiscard]] bool same_file(const FileIdentity& id, const struct stat& st);

// Whether the change time counts in a comparison. It is left out where the
// comparing party has just changed it itself: renaming a file sets it.
enum class ChangeTime : bool { kCompare, kIgnore };

// `st` is the same file and, for a regular file, unchanged: same size,
// modification time and (unless ignored) change time, both to the
// nanosecond. The access time is not looked at, so reading the file changes
// nothing here. A FIFO or a device is compared by identity only: its times
// move with every write to it.
[[nodiscard]] bool same_unchanged_file(const FileIdentity& id, const struct stat& st,
                                       ChangeTime ctime = ChangeTime::kCompare);

}  // namespace rbear::file_calls
