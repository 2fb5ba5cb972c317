// The turn: the rotator opened within kReachSeconds, the azimuth chosen
// within its range, then polled a few times a second until it is there,
// stands still, is lost or a signal comes.
#include "turn/turn.h"

#include <signal.h>
#include <sys/time.h>
#include <time.h>

#include <cerrno>
#include <csignal>

#include "turn/display.h"
#include "turn/limits.h"
#include "turn/progress.h"

namespace rbear::turn {

namespace {

// How often the rotator is asked where it is and the line redrawn.
constexpr long kPollNanoseconds = 250'000'000;
constexpr double kNanosecondsPerSecond = 1e9;
// Less change than this between polls is no movement (a rotator that
// reports whole degrees moves by one at a time).
constexpr double kMovementDegrees = 0.1;

// The signal that asks for a stop (0: none yet), and the reach timer
// having run out. Set by the handlers, acted on by the loop.
volatile sig_atomic_t g_stop_signal = 0;
volatile sig_atomic_t g_reach_expired = 0;
volatile sig_atomic_t g_suspend = 0;

extern "C" void on_stop_signal(int sig) {
  g_stop_signal = sig;
}
extern "C" void on_reach_alarm(int /*sig*/) {
  g_reach_expired = 1;
}
extern "C" void on_suspend(int /*sig*/) {
  g_suspend = 1;
}

// Without SA_RESTART, so that a wait or a call hamlib makes returns at
// once and the flag is acted on; a stop signal ignored at the start
// (nohup) stays ignored. The reach timer's SIGALRM is the program's own.
void install(int sig, void (*handler)(int)) {
  struct sigaction old {};
  if (sig != SIGALRM && sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  (void)sigaction(sig, &sa, nullptr);  // fails only for an invalid signal
}

void install_handlers() {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) install(sig, on_stop_signal);
  install(SIGALRM, on_reach_alarm);
  install(SIGTSTP, on_suspend);
}

// The suspend key (Ctrl-Z): the progress line ended and the cursor shown
// while the program is stopped (the rotator goes on turning), then the
// handler put back once it is continued.
void suspend(Display& display) {
  g_suspend = 0;
  display.finish();
  (void)signal(SIGTSTP, SIG_DFL);  // fails only for an invalid signal
  (void)raise(SIGTSTP);            // stops here until SIGCONT
  install(SIGTSTP, on_suspend);
}

// The reach timer: one shot of `seconds`, 0 cancels it.
void set_reach_timer(int seconds) {
  itimerval timer{};
  timer.it_value.tv_sec = seconds;
  (void)setitimer(ITIMER_REAL, &timer, nullptr);  // fails only for an invalid timer
}

double now_seconds() {
  timespec ts{};
  (void)clock_gettime(CLOCK_MONOTONIC, &ts);  // the monotonic clock is always there
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / kNanosecondsPerSecond;
}

// Sleeps one poll interval, less when a signal comes.
void pause_poll() {
  const timespec interval{0, kPollNanoseconds};
  // EINTR is the wanted early return: the caller looks at the flags.
  (void)nanosleep(&interval, nullptr);
}

const char* signal_word(int sig) {
  return sig == SIGINT ? "interrupted" : sig == SIGTERM ? "terminated" : "hung up";
}

// The status after the stop signal `sig`, said: 130 for the interrupt
// key; any other ends the process by the signal itself, with its default
// action.
int end_by_signal(Display& display, int sig) {
  display.finish();
  if (sig == SIGINT) return kExitInterrupted;
  (void)signal(sig, SIG_DFL);  // fails only for an invalid signal
  (void)raise(sig);
  return kExitFailure;  // not reached: the signal ends the process
}

// The end after a stop signal: the rotator stopped, where it stopped said,
// and the status of the interrupt key or the end by the signal itself.
int stop_on_signal(Rotator& rotator, Display& display, double last_az) {
  const int sig = g_stop_signal;
  const Result stopped = rotator.stop();
  Position where{last_az, 0};
  const Result asked = stopped.ok() ? rotator.get_position(where) : stopped;
  const std::string why = signal_word(sig);
  if (!stopped.ok()) {
    display.say("the rotator did not stop (" + why + "): " + stopped.reason + "; last seen " +
                where_text(last_az));
  } else if (!asked.ok()) {
    display.say("stopped (" + why + "), last seen " + where_text(last_az));
  } else {
    display.say("stopped " + where_text(where.az) + " (" + why + ")");
  }
  return end_by_signal(display, sig);
}

// Opens the rotator and reads its position, all within kReachSeconds.
// Returns the exit status on failure, -1 when the rotator answered.
int reach(Rotator& rotator, const RotatorSetup& setup, Display& display, Position& present) {
  g_reach_expired = 0;
  set_reach_timer(kReachSeconds);
  Result r = rotator.open(setup);
  if (r.ok()) r = rotator.get_position(present);
  set_reach_timer(0);
  if (r.outcome == Outcome::kBadSetting) {
    display.say(r.reason);
    return kExitUsage;
  }
  if (!r.ok() && g_stop_signal != 0) {
    // Nothing was sent to the rotator: there is nothing to stop.
    display.say(std::string(signal_word(g_stop_signal)) + " before the rotator at " +
                rotator.where() + " answered");
    return end_by_signal(display, g_stop_signal);
  }
  if (!r.ok()) {
    std::string text = "cannot reach the rotator at " + rotator.where();
    if (g_reach_expired != 0) text += " within " + std::to_string(kReachSeconds) + " s";
    display.say(text + ": " + r.reason);
    return kExitFailure;
  }
  return -1;
}

}  // namespace

int run_turn(const TurnRequest& request) {
  install_handlers();
  Display display;
  Rotator rotator;
  Position present{};
  if (const int status = reach(rotator, request.rotator, display, present); status >= 0) {
    return status;
  }
  if (g_stop_signal != 0) return stop_on_signal(rotator, display, present.az);

  const std::optional<double> target =
      rotator_azimuth(request.bearing, present.az, rotator.min_az(), rotator.max_az());
  if (!target) {
    display.say("the " + request.path + " bearing " + bearing_text(request.bearing) + " deg of " +
                request.station + " is outside the rotator's range " +
                azimuth_text(rotator.min_az()) + ".." + azimuth_text(rotator.max_az()) +
                " deg: not turned");
    return kExitFailure;
  }
  const Turn turn{request.station, request.path, request.bearing, present.az, *target};
  if (!request.note.empty()) display.say(request.note);
  if (display.terminal()) {
    display.redraw(progress_line(turn, present.az, display.columns()));
  } else {
    display.say(start_line(turn));
  }
  // The elevation stays where it is.
  if (const Result r = rotator.set_position({*target, present.el}); !r.ok()) {
    display.say("the rotator at " + rotator.where() + " refused to turn to " +
                azimuth_text(*target) + " deg: " + r.reason);
    return kExitFailure;
  }

  double last_moved_az = present.az;
  double last_moved_at = now_seconds();
  for (;;) {
    if (g_stop_signal != 0) return stop_on_signal(rotator, display, present.az);
    if (g_suspend != 0) {
      suspend(display);
      last_moved_at = now_seconds();  // the time stopped is not the rotator's
    }
    if (const Result r = rotator.get_position(present); !r.ok()) {
      if (g_stop_signal != 0) return stop_on_signal(rotator, display, present.az);
      display.say("lost the rotator at " + rotator.where() + ", last seen " +
                  where_text(present.az) + ": " + r.reason);
      return kExitFailure;
    }
    display.redraw(progress_line(turn, present.az, display.columns()));
    if (angle_between(present.az, *target) <= request.tolerance) {
      display.say(where_text(present.az) + ": " + request.station + ", " + request.path + " " +
                  bearing_text(request.bearing) + " deg");
      return display.written() ? 0 : kExitFailure;
    }
    const double now = now_seconds();
    if (angle_between(present.az, last_moved_az) >= kMovementDegrees) {
      last_moved_az = present.az;
      last_moved_at = now;
    } else if (now - last_moved_at >= kStallSeconds) {
      display.say("the rotator stopped " + where_text(present.az) + ", short of " +
                  azimuth_text(*target) + " deg (no movement for " + std::to_string(kStallSeconds) +
                  " s)");
      return kExitFailure;
    }
    pause_poll();
  }
}

}  // namespace rbear::turn
