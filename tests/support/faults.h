// Fault injection through the file services' system-call seam, the one
// vocabulary of the tests that make calls fail (the sweep, the file tests,
// the fault harness): make the Nth call of one kind fail with a chosen
// errno, once, for a burst of calls or from then on, count the calls of
// every kind, and let a test watch every call as it is made. The kinds are
// every call the file services make, the large-block ones (pread and
// ftruncate, made only by the fast build) among them; the console's
// calls and umask pass through (a test swaps those entries itself).
#pragma once

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/files/sys.h"

namespace rbear::testing {

enum class Call : std::size_t {
  kOpen,
  kRead,
  kWrite,
  kFsync,
  kClose,
  kUnlink,
  kRename,
  kRenameat2,
  kFchmod,
  kFchown,
  kFstat,
  kStat,
  kLstat,
  kFlock,
  kDup,
  kLseek,
  // The large-block calls (block_io.h), made only by the fast build: a
  // read again 128 bytes at a time after a large read failed, and, on a
  // way out of the run, cutting the work file back to what was committed.
  kPread,
  kFtruncate,
  kCount
};

// The kinds of call both builds make, and those a run of the fast build
// without a failed write makes.
inline constexpr std::size_t kCallsOfBothBuilds = static_cast<std::size_t>(Call::kPread);
inline constexpr std::size_t kCallsOfAFastRun = static_cast<std::size_t>(Call::kFtruncate);

inline constexpr std::array<std::string_view, static_cast<std::size_t>(Call::kCount)> kCallNames = {
    "open",   "read",  "write", "fsync", "close", "unlink", "rename", "renameat2", "fchmod",
    "fchown", "fstat", "stat",  "lstat", "flock", "dup",    "lseek",  "pread",     "ftruncate"};

// One call as the seam sees it, before it is made.
struct CallInfo {
  Call call;
  long n;      // 1-based number of this call among those of its kind
  bool fails;  // the call fails: the plan says so, or the observer set it
  // The path named (open, unlink, the source of rename and renameat2, stat,
  // lstat), else null;
  // the descriptor used (read, write, fsync, close, fchmod, fchown, fstat,
  // flock, dup, lseek, pread, ftruncate), else -1; open's
  // flags, else 0.
  const char* path;
  int fd;
  int flags;
};

struct FaultPlan {
  Call call = Call::kOpen;
  long nth = 0;  // 1-based number of the call that fails; 0: none
  int err = 0;   // the errno it fails with
  // Every later call of that kind fails too; for reads, every later pread
  // as well (a disk that fails from there on fails both).
  bool persistent = false;
  long burst = 1;  // without `persistent`: calls nth .. nth + burst - 1 fail
  // Not 0: the file system cannot exchange two names. Every renameat2 with
  // RENAME_EXCHANGE fails with this errno (EINVAL, ENOSYS or EOPNOTSUPP),
  // counted, but as no planned fault and unseen by `observe`.
  int no_exchange = 0;
  // Called for every call through the seam before it is made (may be null).
  // Runs in the process making the call, so it may raise a signal there or
  // record what it sees in memory shared with a parent process. Setting
  // `fails` makes this call fail too, with `err`: a test can pick the call
  // by what it is made on and when, not only by its number.
  void (*observe)(CallInfo& info) = nullptr;
};

// A failure written "CALL:N:E" (a name of kCallNames, the 1-based number of
// the call that fails, its errno) into `plan`; false when it is not one.
inline bool parse_failure(std::string_view text, FaultPlan& plan) {
  const std::size_t a = text.find(':');
  const std::size_t b = text.rfind(':');
  if (a == std::string_view::npos || b == a) return false;
  const std::string_view name = text.substr(0, a);
  std::size_t kind = 0;
  while (kind < kCallNames.size() && kCallNames[kind] != name) ++kind;
  if (kind == kCallNames.size()) return false;
  plan.call = static_cast<Call>(kind);
  plan.nth = std::atol(std::string(text.substr(a + 1, b - a - 1)).c_str());
  plan.err = std::atoi(std::string(text.substr(b + 1)).c_str());
  return true;
}

// Installs a plan for its lifetime and restores the real calls after.
// One at a time (the state is process-wide, like the seam).
class FaultInjector {
 public:
  explicit FaultInjector(FaultPlan plan = {}) {
    state() = State{};
    state().plan = plan;
    SYS = SysCalls{
        .open = [](const char* p, int f,
                   mode_t m) { return fails(Call::kOpen, p, -1, f) ? -1 : real().open(p, f, m); },
        .read = [](int fd, void* b, size_t n) -> ssize_t {
          return fails(Call::kRead, nullptr, fd) ? -1 : real().read(fd, b, n);
        },
        .write = [](int fd, const void* b, size_t n) -> ssize_t {
          return fails(Call::kWrite, nullptr, fd) ? -1 : real().write(fd, b, n);
        },
        .fsync = [](int fd) { return fails(Call::kFsync, nullptr, fd) ? -1 : real().fsync(fd); },
        .close =
            [](int fd) {
              // A failing close still closes, as on Linux.
              const bool f = fails(Call::kClose, nullptr, fd);
              const int r = real().close(fd);
              if (f) {
                errno = state().plan.err;
                return -1;
              }
              return r;
            },
        .unlink = [](const char* p) { return fails(Call::kUnlink, p) ? -1 : real().unlink(p); },
        .rename = [](const char* a,
                     const char* b) { return fails(Call::kRename, a) ? -1 : real().rename(a, b); },
        .renameat2 =
            [](int ad, const char* a, int bd, const char* b, unsigned flags) {
              if (state().plan.no_exchange != 0 && (flags & RENAME_EXCHANGE) != 0) {
                ++state().counts[index(Call::kRenameat2)];
                errno = state().plan.no_exchange;
                return -1;
              }
              return fails(Call::kRenameat2, a) ? -1 : real().renameat2(ad, a, bd, b, flags);
            },
        .fchmod =
            [](int fd, mode_t m) {
              return fails(Call::kFchmod, nullptr, fd) ? -1 : real().fchmod(fd, m);
            },
        .fchown =
            [](int fd, uid_t u, gid_t g) {
              return fails(Call::kFchown, nullptr, fd) ? -1 : real().fchown(fd, u, g);
            },
        .fstat =
            [](int fd, struct stat* st) {
              return fails(Call::kFstat, nullptr, fd) ? -1 : real().fstat(fd, st);
            },
        .stat = [](const char* p,
                   struct stat* st) { return fails(Call::kStat, p) ? -1 : real().stat(p, st); },
        .lstat = [](const char* p,
                    struct stat* st) { return fails(Call::kLstat, p) ? -1 : real().lstat(p, st); },
        .pread = [](int fd, void* b, size_t n, off_t at) -> ssize_t {
          return fails(Call::kPread, nullptr, fd) ? -1 : real().pread(fd, b, n, at);
        },
        .ftruncate =
            [](int fd, off_t length) {
              return fails(Call::kFtruncate, nullptr, fd) ? -1 : real().ftruncate(fd, length);
            },
        .flock =
            [](int fd, int op) {
              return fails(Call::kFlock, nullptr, fd) ? -1 : real().flock(fd, op);
            },
        .dup = [](int fd) { return fails(Call::kDup, nullptr, fd) ? -1 : real().dup(fd); },
        .lseek = [](int fd, off_t at, int whence) -> off_t {
          return fails(Call::kLseek, nullptr, fd) ? -1 : real().lseek(fd, at, whence);
        },
        // The console's calls and umask pass through uncounted.
        .tty_open = real().tty_open,
        .tcgetattr = real().tcgetattr,
        .tcsetattr = real().tcsetattr,
        .tcflush = real().tcflush,
        .tcgetpgrp = real().tcgetpgrp,
        .window_size = real().window_size,
        .screen_write = real().screen_write,
        .descriptor_flags = real().descriptor_flags,
        .key_read = real().key_read,
        .poll = real().poll,
        .ppoll = real().ppoll,
        .setitimer = real().setitimer,
        .umask = real().umask,
    };
  }
  ~FaultInjector() { SYS = real_syscalls(); }
  FaultInjector(const FaultInjector&) = delete;
  FaultInjector& operator=(const FaultInjector&) = delete;

  // How many calls of `call` were made, and whether the planned fault fired.
  [[nodiscard]] static long calls(Call call) { return state().counts[index(call)]; }
  [[nodiscard]] static bool fired() { return state().fired; }

 private:
  struct State {
    FaultPlan plan;
    std::array<long, static_cast<std::size_t>(Call::kCount)> counts{};
    bool fired = false;
  };
  static State& state() {
    static State s;
    return s;
  }
  static const SysCalls& real() {
    static const SysCalls r = real_syscalls();
    return r;
  }
  static constexpr std::size_t index(Call c) { return static_cast<std::size_t>(c); }
  static bool planned(Call call, long n) {
    const FaultPlan& p = state().plan;
    if (call == Call::kPread && p.call == Call::kRead && p.persistent && state().fired) return true;
    if (p.nth == 0 || p.call != call || n < p.nth) return false;
    return p.persistent || n < p.nth + (p.burst > 1 ? p.burst : 1);
  }
  static bool fails(Call call, const char* path, int fd = -1, int flags = 0) {
    State& s = state();
    const long n = ++s.counts[index(call)];
    CallInfo info{call, n, planned(call, n), path, fd, flags};
    if (s.plan.observe != nullptr) s.plan.observe(info);
    if (!info.fails) return false;
    s.fired = true;
    errno = s.plan.err;
    return true;
  }
};

}  // namespace rbear::testing
