// The seam between the program and the operating system. Every system call
// the file services make, and every call on the terminal, goes through SYS,
// so that an entry can be swapped to make, say, the third write fail with
// ENOSPC, or the terminal refuse its settings, without a real disk failing
// or a pseudo-terminal. The normal build points every entry at the system;
// the cost is one indirect call.
#pragma once

#include <sys/ioctl.h>
#include <sys/stat.h>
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
  // The terminal (console/terminal.h): opening it, its settings, its size
  // and the screen's output (to the terminal, or plain text to standard
  // output). Async-signal-safe, as the calls themselves: the crash handler
  // gives the settings back through tcsetattr.
  int (*tty_open)(const char* path, int flags);
  int (*tcgetattr)(int fd, struct termios* settings);
  int (*tcsetattr)(int fd, int when, const struct termios* settings);
  int (*tcflush)(int fd, int queue);
  pid_t (*tcgetpgrp)(int fd);
  int (*window_size)(int fd, struct winsize* size);  // ioctl TIOCGWINSZ
  ssize_t (*screen_write)(int fd, const void* buf, size_t count);
};

// The table in force. The program itself never assigns an entry.
extern SysCalls SYS;

// The table that points at the system, for restoring SYS.
[[nodiscard]] SysCalls real_syscalls();

}  // namespace rbear
