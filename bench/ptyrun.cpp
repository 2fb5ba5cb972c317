// ptyrun: runs a command on a fresh pseudo-terminal of 80x25 and reads
// everything it shows, as a terminal emulator would (without drawing it).
//
//   ptyrun [-C DIR] [-o FILE] COMMAND [ARG...]
//
// -C DIR   run the command in DIR
// -o FILE  also save the bytes the terminal received in FILE
//
// The command gets the terminal as its controlling terminal and as its
// standard input, output and error. ptyrun reads the terminal's output until
// the command has closed it and exits with the command's exit status (128 +
// the signal number when a signal ended it). The number of bytes received
// goes to standard error with -v.
#include <fcntl.h>
#include <pty.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned short kRows = 25;
constexpr unsigned short kCols = 80;
constexpr std::size_t kReadSize = 65536;
constexpr int kSignalStatusBase = 128;
constexpr int kUsageStatus = 125;
constexpr int kExecFailedStatus = 127;

[[noreturn]] void usage() {
  std::fputs("usage: ptyrun [-v] [-C DIR] [-o FILE] COMMAND [ARG...]\n", stderr);
  std::exit(kUsageStatus);
}

}  // namespace

int main(int argc, char** argv) {
  const char* dir = nullptr;
  const char* save = nullptr;
  bool verbose = false;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    if (std::strcmp(argv[i], "-C") == 0 && i + 1 < argc) {
      dir = argv[++i];
    } else if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
      save = argv[++i];
    } else if (std::strcmp(argv[i], "-v") == 0) {
      verbose = true;
    } else {
      usage();
    }
  }
  if (i == argc) usage();

  FILE* out = nullptr;
  if (save != nullptr && (out = std::fopen(save, "wb")) == nullptr) {
    std::perror(save);
    return kUsageStatus;
  }

  winsize ws{};
  ws.ws_row = kRows;
  ws.ws_col = kCols;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) {
    std::perror("forkpty");
    return kUsageStatus;
  }
  if (pid == 0) {
    if (dir != nullptr && chdir(dir) != 0) {
      std::perror(dir);
      _exit(kExecFailedStatus);
    }
    execvp(argv[i], argv + i);
    std::perror(argv[i]);
    _exit(kExecFailedStatus);
  }

  // Read until the last holder of the terminal's other side has closed it
  // (EIO on Linux), then collect the exit status.
  static char buf[kReadSize];
  unsigned long long received = 0;
  for (;;) {
    const ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) {
      received += static_cast<unsigned long long>(n);
      if (out != nullptr) std::fwrite(buf, 1, static_cast<std::size_t>(n), out);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  close(master);
  if (out != nullptr) std::fclose(out);
  if (verbose) std::fprintf(stderr, "ptyrun: %llu bytes from the terminal\n", received);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return kSignalStatusBase + WTERMSIG(status);
  return kUsageStatus;
}
