// Update timing: at most 60 terminal updates a second, with a one-shot timer.
#include "platform/console/update_timer.h"

#include <signal.h>
#include <sys/time.h>

#include "platform/files/sys.h"
#include "platform/process/signals.h"
#include "text/exact_io.h"

namespace rbear {

namespace {

constexpr long kNanosPerMicro = 1'000;

struct UpdateTiming {
  timespec last_update{};
  bool updated_once = false;  // last_update holds a time
  bool timer_set = false;     // the one-shot timer is running
};
constinit UpdateTiming g_timing;

// Sets the one-shot timer that has a held-back update sent `delay_ns` from
// now, unless it is already running. Without the timer (it cannot be set)
// the update waits for the next write statement, as it would anyway.
void set_update_timer(long delay_ns) {
  if (g_timing.timer_set || !sigismember(&hooked_signals(), SIGALRM)) return;
  itimerval timer{};
  timer.it_value.tv_sec = delay_ns / kNanosPerSecond;
  timer.it_value.tv_usec = (delay_ns % kNanosPerSecond) / kNanosPerMicro + 1;
  g_timing.timer_set = SYS.setitimer(ITIMER_REAL, &timer, nullptr) == 0;
}

}  // namespace

bool monotonic_now(timespec& now) {
  return clock_gettime(CLOCK_MONOTONIC, &now) == 0;
}

long nanos_between(const timespec& from, const timespec& to) {
  return (to.tv_sec - from.tv_sec) * kNanosPerSecond + (to.tv_nsec - from.tv_nsec);
}

bool update_allowed_now() {
  if constexpr (!kExactIo) {
    if (g_timing.timer_set) return false;
  }
  timespec now{};
  if (!g_timing.updated_once || !monotonic_now(now)) return true;
  const long since = nanos_between(g_timing.last_update, now);
  if (since >= kMinUpdateIntervalNs) return true;
  set_update_timer(kMinUpdateIntervalNs - since);
  return false;
}

bool update_timer_running() {
  return g_timing.timer_set;
}

void note_update_sent() {
  g_timing.updated_once = monotonic_now(g_timing.last_update);
}

void note_update_timer_expired() {
  g_timing.timer_set = false;
}

}  // namespace rbear
