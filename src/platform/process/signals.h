// Signals: the handlers, which only set flags, and the service that acts on
// those flags at the program's safe points.
//
// Hooked: SIGINT (the break key), SIGTERM, SIGHUP and SIGQUIT (end the
// run), SIGTSTP (suspend), SIGCONT (resumed), SIGALRM (the screen update
// timer). A signal that was ignored when the run started (nohup, a
// background job) stays ignored. The handlers are installed without
// SA_RESTART, so a wait or a write returns at once to let a flag be acted
// on. SIGPIPE is ignored: a standard output nobody reads cannot end the
// run (SIGXFSZ is ignored by the file services, file_ops.h, so that a file
// size limit comes back to them as EFBIG). On a crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT),
// on whichever thread it happens, the exit hook runs and the terminal is given back, once, with
// async-signal-safe calls only, then the signal is raised again with its default action. The worker
// threads leave these signals unblocked for that reason.
//
// The console owns the terminal, so what has to happen to it around a stop
// or an end comes in as hooks. The file services never see this unit: what
// they do on an interrupted call comes to them as hooks the run installs.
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
  // On a crash, from the signal handler on the thread that crashed: give
  // the terminal back using async-signal-safe calls only. Called once, even
  // when two threads crash together.
  void (*crash_restore)();
};

// Installs the handlers (first call of the run, by the console).
void install_signal_handlers(const SignalHooks& hooks);

// Set by the handler of every hooked signal; cleared only by
// act_on_signals_and_break. The cheap test of the paths that run for every
// line.
extern volatile sig_atomic_t SIGNAL_ARRIVED;

namespace signal_detail {
// The work of the two tests below, out of line.
void act_on_flags();
void act_on_flags_and_break();
}  // namespace signal_detail

// Acts on the signals that came, at a safe point (a write statement, an
// interrupted call, the key wait): a terminating signal runs before_stop and
// ends the process by that signal; a suspend runs before_stop, stops, and
// runs after_continue once continued; a continue after any other stop runs
// after_continue; a timer that ran out runs update_due. The break key is
// left to act_on_break. One load when no signal has come since
// SIGNAL_ARRIVED was last cleared (every flag is set together with it, and
// it is cleared only where every flag is acted on).
inline void act_on_signals() {
  if (SIGNAL_ARRIVED != 0) signal_detail::act_on_flags();
}

// The same and the break key too (as act_on_break), clearing
// SIGNAL_ARRIVED: after every fetch of input and on an interrupted input
// call, so that an input that never blocks (an endless line) can still be
// stopped. One load when no signal has come.
inline void act_on_signals_and_break() {
  if (SIGNAL_ARRIVED != 0) signal_detail::act_on_flags_and_break();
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

// Any flag that act_on_signals or the key wait acts on is set.
[[nodiscard]] bool signal_flags_pending();

// The signals whose handler is in place, for a race-free wait.
[[nodiscard]] const sigset_t& hooked_signals();

}  // namespace rbear
