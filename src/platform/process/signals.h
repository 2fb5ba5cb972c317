// Signals: the handlers, which only set flags, and the service that acts on
// those flags at the program's safe points.
//
// Hooked: SIGINT (the break key), SIGTERM, SIGHUP and SIGQUIT (end the
// run), SIGTSTP (suspend), SIGCONT (resumed), SIGALRM (the screen update
// timer). A signal that was ignored when the run started (nohup, a
// background job) stays ignored. The handlers are installed without
// SA_RESTART, so a wait or a write returns at once to let a flag be acted
// on. SIGXFSZ and SIGPIPE are ignored: a file size limit comes back to the
// file services as EFBIG, and a standard output nobody reads cannot end the
// run. On a crash (SIGSEGV, SIGBUS, SIGFPE, SIGABRT) the terminal is given
// back with async-signal-safe calls only, then the signal is raised again
// with its default action.
//
// The console owns the terminal, so what has to happen to it around a stop
// or an end comes in as hooks; the file services use this unit directly and
// never see the console.
#pragma once

#include <signal.h>

namespace rbear {

struct SignalHooks {
  // Before the process stops or ends by a signal: screen up to date,
  // terminal given back.
  void (*before_stop)();
  // After the process was continued (from our own stop or any other).
  void (*after_continue)();
  // The screen update timer ran out.
  void (*update_due)();
  // The break key was pressed and is acted on: reports it and ends the run
  // with 255. Never returns.
  void (*on_break)();
  // On a crash, from the signal handler: give the terminal back using
  // async-signal-safe calls only.
  void (*crash_restore)();
};

// Installs the handlers (first call of the run, by the console).
void install_signal_handlers(const SignalHooks& hooks);

// Set by the handler of every hooked signal; cleared only by
// service_arrived_signals. The cheap test of the paths that run for every
// line.
extern volatile sig_atomic_t SIGNAL_ARRIVED;

// Acts on the pending flags: a terminating signal runs before_stop and ends
// the process by that signal; a suspend runs before_stop, stops, and runs
// after_continue once continued; a continue after any other stop runs
// after_continue; a timer that ran out runs update_due. Does not act on the
// break key.
void service_pending_signals();

// service_pending_signals when a signal has arrived since SIGNAL_ARRIVED was
// last cleared: one load when none did (every flag is set together with
// SIGNAL_ARRIVED, and it is cleared only where every flag is acted on).
inline void service_signals() {
  if (SIGNAL_ARRIVED != 0) service_pending_signals();
}

// Clears SIGNAL_ARRIVED, then acts on the pending flags as service_signals
// does and on the break key as act_on_break does.
void service_arrived_signals();

// After every fetch of input: a signal that arrived since the last time is
// acted on as on an interrupted input call, so that an input that never
// blocks (an endless line) can still be stopped. One load when none did.
inline void service_input_signals() {
  if (SIGNAL_ARRIVED != 0) service_arrived_signals();
}

// When the break key was pressed: clears the flag and runs on_break, which
// never returns. Else returns.
void act_on_break();
// The break key's keyboard entry is waiting (READKEY gives it as 3); taking
// it clears it.
[[nodiscard]] bool break_entry_waiting();
void take_break_entry();

// A signal that ends the run is pending: a blocking write gives up.
[[nodiscard]] bool terminate_pending();

// Any flag that service_signals or the key wait acts on is set.
[[nodiscard]] bool signal_flags_pending();

// The signals whose handler is in place, for a race-free wait.
[[nodiscard]] const sigset_t& hooked_signals();

}  // namespace rbear
