// The system-call seam: the table SYS that the program's system calls go
// through (sys.h says which stay outside), pointing at the system.
#include "platform/files/sys.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cstdio>

namespace rbear {

namespace {

// open(2) is variadic, so its address does not fit the table's three-parameter pointer; this
// wrapper does. The mode counts only when the flags can create a file: RESET passes 0.
int sys_open(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}
int sys_stat(const char* path, struct stat* st) {
  return ::stat(path, st);
}
int sys_lstat(const char* path, struct stat* st) {
  return ::lstat(path, st);
}
int sys_fstat(int fd, struct stat* st) {
  return ::fstat(fd, st);
}
int sys_dup(int fd) {
  // Close-on-exec is set in the same step as the duplication; plain dup(2) would leave it off. The
  // 0 lets the lowest free descriptor be taken.
  return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

// No mode is passed on, so the flags must not include O_CREAT.
int sys_tty_open(const char* path, int flags) {
  return ::open(path, flags);
}
int sys_window_size(int fd, struct winsize* size) {
  return ::ioctl(fd, TIOCGWINSZ, size);
}
int sys_descriptor_flags(int fd) {
  return ::fcntl(fd, F_GETFD);
}

// Entries follow the declaration order of SysCalls, as designated initializers must; one left out
// would be a null pointer. read and key_read share ::read but can be swapped separately.
constexpr SysCalls kRealSyscalls{
    .open = sys_open,
    .read = ::read,
    .write = ::write,
    .fsync = ::fsync,
    .close = ::close,
    .unlink = ::unlink,
    .rename = ::rename,
    .renameat2 = ::renameat2,
    .fchmod = ::fchmod,
    .fchown = ::fchown,
    .fstat = sys_fstat,
    .stat = sys_stat,
    .lstat = sys_lstat,
    .pread = ::pread,
    .ftruncate = ::ftruncate,
    .flock = ::flock,
    .dup = sys_dup,
    .lseek = ::lseek,
    .tty_open = sys_tty_open,
    .tcgetattr = ::tcgetattr,
    .tcsetattr = ::tcsetattr,
    .tcflush = ::tcflush,
    .tcgetpgrp = ::tcgetpgrp,
    .window_size = sys_window_size,
    .screen_write = ::write,
    .descriptor_flags = sys_descriptor_flags,
    .key_read = ::read,
    .poll = ::poll,
    .ppoll = ::ppoll,
    .setitimer = ::setitimer,
    .umask = ::umask,
};

}  // namespace

SysCalls real_syscalls() {
  return kRealSyscalls;
}

// A writable copy, filled in before any dynamic initialization, so even a static constructor
// elsewhere can call through it.
constinit SysCalls SYS = kRealSyscalls;

}  // namespace rbear
