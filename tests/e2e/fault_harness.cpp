// The program with a failing disk, for the tests: its system calls fail as
// a disk with a bad spot or without room would make them fail. Built twice,
// with and without the large-block paths, so that a test runs the same
// failure through both. Words on the command line (the program itself
// takes none):
//   eio=B       a read of the list that takes in byte B fails with EIO
//   partial     ... and one that starts before B first returns the bytes
//               before it, as a disk does
//   disk=C      the work file has room for C bytes: a write past them is cut
//               short there and then fails with ENOSPC
//   weio=B      a write of the work file that would take in byte B fails
//               with EIO, taking nothing (a bad spot on the disk)
//   fail=CALL:N:E  the Nth call of CALL (a name of tests/support/faults.h,
//               the tests' one vocabulary of failing calls: pread,
//               ftruncate, ...) fails with errno E
//   held=FIFO   right after the terminal's settings are first changed, one
//               byte is written into the FIFO (opened by the test for
//               reading), and the run waits there until a signal is
//               handled: a signal aimed at the first instant the terminal
//               is in the run's settings
// The failing calls come from the tests' fault injector (faults.h); the
// disk's bad spot and its room are modelled here, around it.
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <optional>

#include "platform/files/sys.h"
#include "run/run.h"
#include "support/faults.h"

namespace {

using rbear::SYS;
using rbear::testing::Call;
using rbear::testing::FaultInjector;
using rbear::testing::FaultPlan;

constexpr std::string_view kList = "kpl2.txt";
constexpr std::string_view kWork = "$rbear.tmp";

struct Plan {
  long long eio_at = -1;
  bool partial = false;
  long long disk = -1;
  long long write_eio_at = -1;
  FaultPlan failure;                // fail=CALL:N:E
  const char* held_fifo = nullptr;  // held=FIFO
};
Plan g_plan;
rbear::SysCalls g_inner;  // the fault injector's calls
int g_list_fd = -1;
int g_work_fd = -1;

bool names(const char* path, std::string_view name) {
  const std::string_view p(path);
  return p.size() >= name.size() && p.substr(p.size() - name.size()) == name;
}

// Cuts a read of the list at [offset, offset + count) short before the bad
// byte, or fails it; false when it fails.
bool read_allowed(int fd, off_t offset, size_t& count) {
  if (fd != g_list_fd || g_plan.eio_at < 0) return true;
  const long long end = offset + static_cast<long long>(count);
  if (g_plan.eio_at < offset || g_plan.eio_at >= end) return true;
  if (g_plan.partial && offset < g_plan.eio_at) {
    count = static_cast<size_t>(g_plan.eio_at - offset);
    return true;
  }
  errno = EIO;
  return false;
}

int h_open(const char* path, int flags, mode_t mode) {
  const int fd = g_inner.open(path, flags, mode);
  if (fd >= 0 && names(path, kList)) g_list_fd = fd;
  if (fd >= 0 && names(path, kWork) && (flags & O_ACCMODE) == O_WRONLY) g_work_fd = fd;
  return fd;
}
ssize_t h_read(int fd, void* buf, size_t count) {
  return read_allowed(fd, lseek(fd, 0, SEEK_CUR), count) ? g_inner.read(fd, buf, count) : -1;
}
ssize_t h_pread(int fd, void* buf, size_t count, off_t offset) {
  if (!read_allowed(fd, offset, count)) return -1;
  return g_inner.pread(fd, buf, count, offset);
}
ssize_t h_write(int fd, const void* buf, size_t count) {
  if (fd == g_work_fd && g_plan.write_eio_at >= 0) {
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at <= g_plan.write_eio_at && g_plan.write_eio_at < at + static_cast<long long>(count)) {
      errno = EIO;
      return -1;
    }
  }
  if (fd == g_work_fd && g_plan.disk >= 0) {
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at >= g_plan.disk) {
      errno = ENOSPC;
      return -1;
    }
    if (at + static_cast<long long>(count) > g_plan.disk)
      count = static_cast<size_t>(g_plan.disk - at);
  }
  return g_inner.write(fd, buf, count);
}

// Exit statuses of the harness itself, none of which the program uses.
constexpr int kBadWord = 198;
constexpr int kFifoUnusable = 197;

// The first change of the terminal's settings, then the hold: every signal
// is blocked from just before the change until the wait, so none can come
// between the two, and the wait (sigsuspend with the mask of before) ends
// only when a signal's handler has run; with no handler in place, the
// signal's default action is taken inside the wait.
int h_tcsetattr(int fd, int when, const termios* settings) {
  static bool held = false;
  if (held || g_plan.held_fifo == nullptr) return g_inner.tcsetattr(fd, when, settings);
  held = true;
  sigset_t all;
  sigset_t old;
  sigfillset(&all);
  if (sigprocmask(SIG_BLOCK, &all, &old) != 0) _exit(kFifoUnusable);
  const int result = g_inner.tcsetattr(fd, when, settings);
  const int saved_errno = errno;
  const int fifo = ::open(g_plan.held_fifo, O_WRONLY | O_CLOEXEC);
  const char ready = 'R';
  if (fifo < 0 || ::write(fifo, &ready, 1) != 1 || ::close(fifo) != 0) _exit(kFifoUnusable);
  static_cast<void>(sigsuspend(&old));  // returns -1 (EINTR) once a handler has run
  if (sigprocmask(SIG_SETMASK, &old, nullptr) != 0) _exit(kFifoUnusable);
  errno = saved_errno;
  return result;
}
}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg.starts_with("eio=")) {
      g_plan.eio_at = std::atoll(argv[i] + 4);
    } else if (arg == "partial") {
      g_plan.partial = true;
    } else if (arg.starts_with("weio=")) {
      g_plan.write_eio_at = std::atoll(argv[i] + 5);
    } else if (arg.starts_with("disk=")) {
      g_plan.disk = std::atoll(argv[i] + 5);
    } else if (arg.starts_with("fail=")) {
      if (!rbear::testing::parse_failure(arg.substr(5), g_plan.failure)) return kBadWord;
    } else if (arg.starts_with("held=")) {
      g_plan.held_fifo = argv[i] + 5;
    } else {
      return kBadWord;
    }
  }
  // The run never returns: the injector is never destroyed, so it is made
  // in static storage.
  static std::optional<FaultInjector> injector;
  injector.emplace(g_plan.failure);
  g_inner = SYS;
  SYS.open = h_open;
  SYS.read = h_read;
  SYS.pread = h_pread;
  SYS.write = h_write;
  SYS.tcsetattr = h_tcsetattr;
  rbear::MAIN_ROUTINE();
}
