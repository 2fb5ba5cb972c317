// A job-control shell for the end-to-end tests, as small as one can be. Run
// as the session leader on a terminal, it starts its arguments as a job (a
// process group of its own, made the terminal's foreground group), takes
// the terminal back whenever the job stops, and on SIGUSR1 gives the
// terminal to the job and continues it ("fg"), on SIGUSR2 continues it
// without the terminal ("bg"). It never changes the terminal's settings. It
// ends as the job's first process does: the same exit status, or killed by
// the same signal.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace {

constexpr int kCannotStart = 127;
constexpr int kBrokenWait = 126;

void nothing(int) {}

// The terminal to `group`. Fails only when the terminal is gone, and then
// there is nothing for this shell to do about it.
void give_terminal(pid_t group) {
  static_cast<void>(tcsetpgrp(STDIN_FILENO, group));
}

[[noreturn]] void end_as(int status) {
  give_terminal(getpgrp());
  if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
  const int sig = WTERMSIG(status);
  signal(sig, SIG_DFL);
  kill(getpid(), sig);
  _exit(128 + sig);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return kCannotStart;
  // As a shell: never stopped by the terminal or by a stop key.
  signal(SIGTTOU, SIG_IGN);
  signal(SIGTTIN, SIG_IGN);
  signal(SIGTSTP, SIG_IGN);
  signal(SIGCHLD, nothing);  // caught, so that it is never discarded
  sigset_t wanted;
  sigset_t old;
  sigemptyset(&wanted);
  sigaddset(&wanted, SIGCHLD);
  sigaddset(&wanted, SIGUSR1);
  sigaddset(&wanted, SIGUSR2);
  if (sigprocmask(SIG_BLOCK, &wanted, &old) != 0) return kCannotStart;

  const pid_t job = fork();
  if (job < 0) return kCannotStart;
  if (job == 0) {
    if (setpgid(0, 0) != 0 || tcsetpgrp(STDIN_FILENO, getpid()) != 0) _exit(kCannotStart);
    for (const int sig : {SIGTTOU, SIGTTIN, SIGTSTP, SIGCHLD}) signal(sig, SIG_DFL);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    execv(argv[1], argv + 1);
    _exit(kCannotStart);
  }
  // Either side may come first; the second call finds it done (EACCES
  // once the job has exec'd).
  static_cast<void>(setpgid(job, job));

  for (;;) {
    int sig = 0;
    if (sigwait(&wanted, &sig) != 0) return kBrokenWait;
    // What happened to the job comes first, whichever signal sigwait gave:
    // it hands out the lowest number first, so a stop's SIGCHLD may still
    // be pending behind an fg that came after the stop.
    int status = 0;
    pid_t r;
    while ((r = waitpid(job, &status, WNOHANG | WUNTRACED)) > 0) {
      if (!WIFSTOPPED(status)) end_as(status);
      give_terminal(getpgrp());
    }
    if (r < 0 && errno != EINTR) return kBrokenWait;
    if (sig == SIGUSR1) {
      give_terminal(job);
      killpg(job, SIGCONT);
    } else if (sig == SIGUSR2) {
      killpg(job, SIGCONT);
    }
  }
}
