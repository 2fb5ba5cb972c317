// Signals: handlers that only set flags, the actions on those flags at the
// safe points, and the crash handlers.
#include "platform/process/signals.h"

#include <unistd.h>

#include <atomic>

#include "platform/process/exit_hook.h"

namespace rbear {

namespace {

constexpr int kHookedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGALRM};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kSignalExitBase = 128;  // exit status if a re-raised signal does not end us

// File-static so that the handlers can reach it; the flags are the only
// thing a handler writes.
struct SignalState {
  SignalHooks hooks{};
  sigset_t hooked{};  // the signals whose handler is in place
  volatile sig_atomic_t break_flag = 0;
  volatile sig_atomic_t break_entry = 0;  // the break key's keyboard entry
  volatile sig_atomic_t terminate_signal = 0;
  volatile sig_atomic_t suspend = 0;
  volatile sig_atomic_t resumed = 0;
  volatile sig_atomic_t update_due = 0;
};
constinit SignalState g_signals;

// How far the crash handler has come, shared by every thread that crashes:
// the first one gives the terminal back, any other waits for it to finish
// before it ends the process. A lock-free atomic, so the handler may use it.
enum class CrashStage : int { kNone, kRestoring, kRestored };
constinit std::atomic<CrashStage> g_crash_stage{CrashStage::kNone};
static_assert(std::atomic<CrashStage>::is_always_lock_free);

void on_signal(int sig) {
  SIGNAL_ARRIVED = 1;
  switch (sig) {
    case SIGINT:
      g_signals.break_flag = 1;
      g_signals.break_entry = 1;
      break;
    case SIGTSTP:
      g_signals.suspend = 1;
      break;
    case SIGCONT:
      g_signals.resumed = 1;
      break;
    case SIGALRM:
      g_signals.update_due = 1;
      break;
    default:
      g_signals.terminate_signal = sig;
      break;
  }
}

// sigaction fails only for an invalid signal number or SIGKILL/SIGSTOP.
// While the handler runs, the hooked signals are blocked, and with
// `also_crashes` the crash signals too.
bool set_action(int sig, void (*handler)(int), bool also_crashes = false) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (const int s : kHookedSignals) sigaddset(&action.sa_mask, s);
  if (also_crashes) {
    for (const int s : kCrashSignals) sigaddset(&action.sa_mask, s);
  }
  action.sa_flags = 0;  // no SA_RESTART
  return sigaction(sig, &action, nullptr) == 0;
}

bool was_ignored(int sig) {
  struct sigaction old {};
  return sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
}

bool unblock(int sig) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  return sigprocmask(SIG_UNBLOCK, &set, nullptr) == 0;
}

// A crash, on any thread: the exit hook and the terminal back as it was
// found, then the default action, so the process ends as it would have (a
// core dump included). Only async-signal-safe calls. The first thread to
// crash does the restore, once; a thread that crashes meanwhile waits for
// it (the restore takes a few system calls) and then ends the process by
// its own signal. Every crash signal is blocked while the handler runs, so
// a fault inside the restore ends the process at once by the default
// action.
void on_crash(int sig) {
  CrashStage none = CrashStage::kNone;
  if (g_crash_stage.compare_exchange_strong(none, CrashStage::kRestoring)) {
    run_exit_hook();
    if (g_signals.hooks.crash_restore != nullptr) g_signals.hooks.crash_restore();
    g_crash_stage.store(CrashStage::kRestored);
  } else {
    while (g_crash_stage.load() != CrashStage::kRestored) {
    }
  }
  if (set_action(sig, SIG_DFL) && unblock(sig)) static_cast<void>(raise(sig));
  _exit(kSignalExitBase + sig);  // reached only if the signal did not end the process
}

void suspend() {
  g_signals.resumed = 0;
  g_signals.hooks.before_stop();
  // A continue that came while the terminal was being given back means the
  // job was stopped and continued already (a wrapper such as sh -c stops at
  // once and the shell's fg continues it): a stop now would never be ended.
  if (g_signals.resumed == 0 && set_action(SIGTSTP, SIG_DFL) && unblock(SIGTSTP)) {
    // Returns once the process is continued; refused (an orphaned process
    // group is not stopped) it returns at once. Either way the run resumes.
    static_cast<void>(raise(SIGTSTP));
  }
  if (!set_action(SIGTSTP, on_signal)) sigdelset(&g_signals.hooked, SIGTSTP);
  g_signals.resumed = 0;
  g_signals.hooks.after_continue();
}

[[noreturn]] void end_by_signal(int sig) {
  run_exit_hook();
  g_signals.hooks.before_stop();
  if (set_action(sig, SIG_DFL) && unblock(sig)) static_cast<void>(raise(sig));
  _exit(kSignalExitBase + sig);  // reached only if the signal did not end the process
}

}  // namespace

volatile sig_atomic_t SIGNAL_ARRIVED = 0;

void install_signal_handlers(const SignalHooks& hooks) {
  g_signals.hooks = hooks;
  g_signals.break_flag = 0;
  g_signals.break_entry = 0;
  sigemptyset(&g_signals.hooked);
  for (const int sig : kHookedSignals) {
    if (sig != SIGCONT && sig != SIGALRM && was_ignored(sig)) continue;
    if (set_action(sig, on_signal)) sigaddset(&g_signals.hooked, sig);
  }
  for (const int sig : kCrashSignals) {
    if (!was_ignored(sig)) static_cast<void>(set_action(sig, on_crash, true));
  }
  // Cannot fail (a valid, catchable signal).
  static_cast<void>(set_action(SIGPIPE, SIG_IGN));
}

namespace signal_detail {

void act_on_flags() {
  const int sig = g_signals.terminate_signal;
  if (sig != 0) end_by_signal(sig);
  if (g_signals.update_due != 0) {
    g_signals.update_due = 0;
    g_signals.hooks.update_due();
  }
  if (g_signals.suspend != 0) {
    g_signals.suspend = 0;
    suspend();
  }
  if (g_signals.resumed != 0) {
    g_signals.resumed = 0;
    g_signals.hooks.after_continue();
  }
}

void act_on_flags_and_break() {
  SIGNAL_ARRIVED = 0;
  act_on_flags();
  act_on_break();
}

}  // namespace signal_detail

void act_on_break() {
  if (g_signals.break_flag == 0) return;
  g_signals.break_flag = 0;
  g_signals.hooks.on_break();
}

bool break_entry_waiting() {
  return g_signals.break_entry != 0;
}

void take_break_entry() {
  g_signals.break_entry = 0;
}

bool terminate_pending() {
  return g_signals.terminate_signal != 0;
}

bool signal_flags_pending() {
  return g_signals.break_entry != 0 || g_signals.terminate_signal != 0 || g_signals.suspend != 0 ||
         g_signals.resumed != 0 || g_signals.update_due != 0;
}

const sigset_t& hooked_signals() {
  return g_signals.hooked;
}

}  // namespace rbear
