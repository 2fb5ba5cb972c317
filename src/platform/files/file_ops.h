// Small file operations that both programs share, below the text files:
// system calls made again while a signal interrupts them (through the seam
// SYS), whole writes, the directory of a path, the identity of a file and
// the flush of a directory. They know nothing of text files or of the run.
//
// What an interrupted call does besides being made again is the caller's
// policy, installed from above (set_interrupt_hooks): without hooks, as in
// rbear-map, an interrupted call is simply made again, as plain POSIX code
// does; the run installs hooks that act on its signals first.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <string_view>

#include "text/pstring.h"

namespace rbear::file_ops {

// A path as a NUL-terminated C string.
struct CPath {
  char text[PathString::kCapacity + 1];
  explicit CPath(const PathString& path) {
    std::memcpy(text, path.data, path.len);
    text[path.len] = '\0';
  }
};

// What an interrupted call may act on besides the signals that end or
// suspend the run. Input can wait for ever (a list that is a FIFO or a
// device), so the break key ends the run there at once. Output and the
// replacement of the list never wait for anything but the disk; the break
// is left to the next test point, so that the break key pressed after the
// last count still lets the list be replaced before the run ends with 255.
enum class OnBreak : bool { kLeave, kAct };

// The policy for interrupted calls, installed by the program above.
struct InterruptHooks {
  // A call was interrupted: act on the signals that came, not the break.
  void (*signals)() = nullptr;
  // The same, and on the break key too.
  void (*signals_and_break)() = nullptr;
  // Set when a signal has arrived (tested after every fetch of input);
  // null: never.
  const volatile sig_atomic_t* arrived = nullptr;
};

// Installs the hooks (a second call replaces the first).
void set_interrupt_hooks(const InterruptHooks& hooks);

// A system call was interrupted by a signal: the installed hooks act on it
// (in the run a terminating signal ends the run, a suspend stops it here; on
// input the break key ends the run with 255), then the call is made again.
void interrupted(OnBreak on_break);

// After every fetch of input: a signal that arrived since the last time is
// acted on as on an interrupted input call, so that an input that never
// blocks (an endless line) can still be stopped.
void after_input_fetch();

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

// fsync(2), retried when interrupted. A file that cannot be synced (EINVAL:
// a pipe or a device) has nothing to flush. Returns 0 or the errno.
int sync_retrying(int fd);

// The write(2) a whole write is made with: SYS.write for files, another
// entry of the seam for the terminal.
using WriteCall = ssize_t (*)(int fd, const void* buf, size_t count);

// Writes all of data[0, len) to `fd` (already open) with `write` (null:
// SYS.write), through partial writes, interruptions and a non-blocking
// descriptor (waiting until it takes more). An interrupted write is made
// again unless `give_up` (may be null) says to stop. Returns 0, or the errno
// of the failure (ENOSPC when the system takes no bytes or fails without
// saying why; EINTR when it gave up).
int write_all(int fd, const void* data, std::size_t len, bool (*give_up)() = nullptr,
              WriteCall write = nullptr);

// The permission bits a new file gets: 0666 less the umask (read, and put
// back, through the seam).
[[nodiscard]] mode_t new_file_mode();

// Renames `from` to `to` (in the current directory, or with paths) only
// while nothing stands under `to`: renameat2(2) with RENAME_NOREPLACE, or,
// on a file system that cannot refuse to replace in a rename, a new link
// (refused where a name exists) and then the removal of `from`. Retried
// when interrupted. Returns 0 or the errno (EEXIST: `to` exists).
int rename_without_replacing(const char* from, const char* to);

// SIGXFSZ ignored, so that a write beyond the file size limit (ulimit -f)
// fails with EFBIG and is reported, instead of ending the process without
// a word. For rbear, rbear-map, rbear-list and rbear-turn alike.
void ignore_file_size_signal();

// renameat2(2) with RENAME_EXCHANGE of `a` and `b` (in the current
// directory), made again while it is interrupted without acting on any
// signal meanwhile: for the exchanges that put files back where their
// owners expect them, which a run ended halfway would leave where the next
// run removes them. Returns 0 or the errno.
int exchange_uninterrupted(const char* a, const char* b);

// The directory part of a path: "." for a bare name, "/" for a name in the
// root, else everything before the last slash.
[[nodiscard]] std::string_view directory_of(std::string_view path);
// The same, NUL-terminated.
void directory_of(const PathString& path, char (&out)[PathString::kCapacity + 1]);

// Makes what was renamed in the directory `dir` (NUL-terminated) durable:
// opens and flushes it. Returns 0 or the errno; `opened` says whether the
// directory was opened (a failure after that is its flush or its close).
int sync_directory(const char* dir, bool& opened);

// A file written under a temporary name beside the file it replaces, then
// renamed over it: the name holds the old file or the complete new one at
// every moment. The caller owns the storage of the name (so that a signal
// handler can remove the temporary file by it).
struct TemporaryFile {
  int fd = -1;           // open for writing while it is written
  char* path = nullptr;  // the caller's buffer, NUL-terminated
  std::size_t capacity = 0;
};

// Creates the temporary file for `target`: "DIR/.BASE.N" in the target's
// directory, created exclusively with mode 0600 (N chosen so that the name
// is new). `temp.path` and `temp.capacity` are the caller's buffer.
// Returns 0, or the errno (ENAMETOOLONG when the name does not fit).
int create_temporary(std::string_view target, TemporaryFile& temp);

// Not errnos, and returned where an errno could be: why a replacement was
// refused. The target's name stands for something else than a regular
// file, which is never renamed over; the work file's name refers to
// another file than the one written; the file to replace is no longer the
// one that was read, unchanged.
inline constexpr int kTargetNotRegular = -1;
inline constexpr int kNotTheWorkFile = -2;
inline constexpr int kListChanged = -3;

// The temporary file written (through temp.fd, for example with
// write_all): given `mode`, flushed, closed and renamed over `target`, and
// the directory flushed. Only a regular file (or nothing) is ever renamed
// over: should something else have taken the target's name meanwhile (a
// FIFO, a device, a link, a directory), it stays, and the result is
// kTargetNotRegular. On a failure before the rename the temporary file is
// removed and the target left as it was. Returns 0, the errno of the first
// failure or kTargetNotRegular; `replaced` says whether the rename was made
// (a failure after it is the directory's flush).
int replace_by_temporary(TemporaryFile& temp, const char* target, mode_t mode, bool& replaced);

// Gives up a temporary file: closed (if open) and removed.
void discard_temporary(TemporaryFile& temp);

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

// The file open as `fd` still holds what its writer left in it: the size
// and modification time of `id`, taken just after its last write, and no
// hole before its end (a truncation followed by a write past it leaves
// one). Cheap, whatever the size: one fstat and one lseek. A change that
// keeps the size and is made within the same tick of the clock as the last
// write, on a file system without fine-grained times, is not seen. Returns
// 0 with `same` set, or the errno of a failure to look.
[[nodiscard]] int written_unchanged(int fd, const FileIdentity& id, bool& same);

}  // namespace rbear::file_ops
