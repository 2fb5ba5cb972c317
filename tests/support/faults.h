// Fault injection through the file services' system-call seam: make the Nth
// call of one kind fail with a chosen errno, once or from then on, and count
// the calls of every kind.
#pragma once

#include <array>
#include <cerrno>
#include <cstddef>
#include <string_view>

#include "platform/sys.h"

namespace rbear::testing {

enum class Call : std::size_t {
  kOpen,
  kRead,
  kWrite,
  kFsync,
  kClose,
  kUnlink,
  kRename,
  kFchmod,
  kFchown,
  kFstat,
  kStat,
  kLstat,
  kCount
};

inline constexpr std::array<std::string_view, static_cast<std::size_t>(Call::kCount)> kCallNames = {
    "open",   "read",   "write",  "fsync", "close", "unlink",
    "rename", "fchmod", "fchown", "fstat", "stat",  "lstat"};

struct FaultPlan {
  Call call = Call::kOpen;
  long nth = 0;             // 1-based number of the call that fails; 0: none
  int err = 0;              // the errno it fails with
  bool persistent = false;  // every later call of that kind fails too
};

// Installs a plan for its lifetime and restores the real calls after.
// One at a time (the state is process-wide, like the seam).
class FaultInjector {
 public:
  explicit FaultInjector(FaultPlan plan = {}) {
    state() = State{};
    state().plan = plan;
    SYS = SysCalls{
        .open = [](const char* p, int f,
                   mode_t m) { return fails(Call::kOpen) ? -1 : real().open(p, f, m); },
        .read = [](int fd, void* b, size_t n) -> ssize_t {
          return fails(Call::kRead) ? -1 : real().read(fd, b, n);
        },
        .write = [](int fd, const void* b, size_t n) -> ssize_t {
          return fails(Call::kWrite) ? -1 : real().write(fd, b, n);
        },
        .fsync = [](int fd) { return fails(Call::kFsync) ? -1 : real().fsync(fd); },
        .close =
            [](int fd) {
              // A failing close still closes, as on Linux.
              const bool f = fails(Call::kClose);
              const int r = real().close(fd);
              if (f) {
                errno = state().plan.err;
                return -1;
              }
              return r;
            },
        .unlink = [](const char* p) { return fails(Call::kUnlink) ? -1 : real().unlink(p); },
        .rename = [](const char* a,
                     const char* b) { return fails(Call::kRename) ? -1 : real().rename(a, b); },
        .fchmod = [](int fd, mode_t m) { return fails(Call::kFchmod) ? -1 : real().fchmod(fd, m); },
        .fchown = [](int fd, uid_t u,
                     gid_t g) { return fails(Call::kFchown) ? -1 : real().fchown(fd, u, g); },
        .fstat = [](int fd,
                    struct stat* st) { return fails(Call::kFstat) ? -1 : real().fstat(fd, st); },
        .stat = [](const char* p,
                   struct stat* st) { return fails(Call::kStat) ? -1 : real().stat(p, st); },
        .lstat = [](const char* p,
                    struct stat* st) { return fails(Call::kLstat) ? -1 : real().lstat(p, st); },
    };
  }
  ~FaultInjector() { SYS = REAL_SYSCALLS(); }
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
    static const SysCalls r = REAL_SYSCALLS();
    return r;
  }
  static constexpr std::size_t index(Call c) { return static_cast<std::size_t>(c); }
  static bool fails(Call call) {
    State& s = state();
    const long n = ++s.counts[index(call)];
    if (s.plan.nth == 0 || s.plan.call != call) return false;
    if (n == s.plan.nth || (s.plan.persistent && n > s.plan.nth)) {
      s.fired = true;
      errno = s.plan.err;
      return true;
    }
    return false;
  }
};

}  // namespace rbear::testing
