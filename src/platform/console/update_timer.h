// Update timing: the terminal is brought up to date at most 60 times a
// second while the run goes on. A write statement that comes sooner than
// that after the last update leaves its changes pending, and the first
// statement after the interval sends them; should none come (the program
// waits for a slow list), a one-shot timer (SIGALRM) set for the end of the
// interval has them sent from the next safe point.
#pragma once

#include <time.h>

namespace rbear {

inline constexpr long kNanosPerSecond = 1'000'000'000;
inline constexpr long kNanosPerMilli = 1'000'000;
inline constexpr long kMinUpdateIntervalNs = kNanosPerSecond / 60;  // at most 60 updates a second

// The monotonic clock; false when it cannot be read.
[[nodiscard]] bool monotonic_now(timespec& now);
[[nodiscard]] long nanos_between(const timespec& from, const timespec& to);

// True when an update may go out now; otherwise the timer is set (unless
// it runs already, or SIGALRM is not hooked) for when it may. While the
// timer runs, an update is held back already: false, without reading the
// clock.
[[nodiscard]] bool update_allowed_now();

// The timer runs: a held-back update goes out when it runs out.
[[nodiscard]] bool update_timer_running();

// An update went out now.
void note_update_sent();

// The timer ran out (from the signal service): it is no longer running.
void note_update_timer_expired();

}  // namespace rbear
