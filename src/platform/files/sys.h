// The seam between the program and the operating system. Every system call
// the file services make, the console's (terminal, keyboard, update timer),
// the replacement's and the chart's output goes through SYS, so a test can
// swap an entry and make, say, the third write fail with ENOSPC, or the
// terminal refuse its settings, without a real disk failing or a
// pseudo-terminal. The normal build points every entry at the system; the
// cost is one indirect call.
//
// Outside the seam, made directly:
// - the signal service's calls (sigaction, sigprocmask, raise, and the
//   masks the console sets around a wait or a change of the settings): with
//   valid arguments they cannot fail, and what a test would change there is
//   which signals arrive, not whether a call fails;
// - the output's signal handler (rbear-map's chart, rbear-list's export),
//   which removes the temporary file with unlink(2) itself: a handler makes
//   async-signal-safe calls only, and an entry a test has swapped need not
//   be one;
// - readlink(2), which follows the links of an output's name to the name
//   of an open descriptor (/dev/stdout): a name that is no link, or one
//   that cannot be read, is then looked at through the seam as it is;
// - clock_gettime(CLOCK_MONOTONIC), which cannot fail on Linux (should it,
//   the screen is updated at once), and getpgrp, which cannot fail;
// - the close of a terminal given up at the start (its settings refused):
//   nothing was written through it, and whatever close says changes
//   nothing;
// - library functions that make calls of their own: realpath (the chart
//   through a symbolic link), setlocale and nl_langinfo (the character set);
// - the worker pool's thread calls and sched_getaffinity, below the files;
// - the link(2) of a rename that refuses to replace, made only where a
//   file system cannot rename without replacing (RENAME_NOREPLACE);
// - the sigaction that ignores SIGXFSZ (file_ops.h), as the signal
//   service's calls.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <termios.h>

namespace rbear {

struct SysCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buf, size_t count);
  ssize_t (*write)(int fd, const void* buf, size_t count);
  int (*fsync)(int fd);
  int (*close)(int fd);
  int (*unlink)(const char* path);
  int (*rename)(const char* from, const char* to);
  // renameat2(2): the replacement exchanges the work file and the list
  // with RENAME_EXCHANGE where the file system can.
  int (*renameat2)(int from_dir, const char* from, int to_dir, const char* to, unsigned flags);
  int (*fchmod)(int fd, mode_t mode);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  int (*fstat)(int fd, struct stat* st);
  int (*stat)(const char* path, struct stat* st);
  int (*lstat)(const char* path, struct stat* st);
  // Large-block input and output (block_io.h): the 128-byte reads after a
  // failed large one; cutting the work file back to what was committed.
  ssize_t (*pread)(int fd, void* buf, size_t count, off_t offset);
  int (*ftruncate)(int fd, off_t length);
  int (*flock)(int fd, int operation);
  int (*dup)(int fd);  // close-on-exec, as every descriptor of the file services
  // lseek(2): the replacement looks for a hole in the work file (SEEK_HOLE).
  off_t (*lseek)(int fd, off_t offset, int whence);
  // The terminal (console/terminal.h): opening it (and /dev/null in place
  // of a closed standard descriptor), its settings, its size and the
  // screen's output (to the terminal, or plain text to standard
  // output). Async-signal-safe, as the calls themselves: the crash handler
  // gives the settings back through tcsetattr.
  int (*tty_open)(const char* path, int flags);
  int (*tcgetattr)(int fd, struct termios* settings);
  int (*tcsetattr)(int fd, int when, const struct termios* settings);
  int (*tcflush)(int fd, int queue);
  pid_t (*tcgetpgrp)(int fd);
  int (*window_size)(int fd, struct winsize* size);  // ioctl TIOCGWINSZ
  ssize_t (*screen_write)(int fd, const void* buf, size_t count);
  // fcntl(F_GETFD): whether a standard descriptor is open at the start.
  int (*descriptor_flags)(int fd);
  // The keyboard: the bytes of keys, the wait for them (ppoll, with the
  // signals unblocked only inside it), and the bounded waits (also the
  // wait of a whole write on a non-blocking descriptor, file_ops.h).
  ssize_t (*key_read)(int fd, void* buf, size_t count);
  int (*poll)(struct pollfd* fds, nfds_t count, int timeout_ms);
  int (*ppoll)(struct pollfd* fds, nfds_t count, const struct timespec* timeout,
               const sigset_t* mask);
  // The screen update timer (update_timer.h): setitimer(ITIMER_REAL).
  int (*setitimer)(int which, const struct itimerval* value, struct itimerval* old);
  // umask(2), read (and put back) for the bits a new file gets: the list
  // replaced when it was a device or a FIFO, a new chart.
  mode_t (*umask)(mode_t mask);
};

// The table in force. The program itself never assigns an entry.
extern SysCalls SYS;

// The table that points at the system, for restoring SYS.
[[nodiscard]] SysCalls real_syscalls();

}  // namespace rbear
