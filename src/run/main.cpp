// rbear: range and bearing from a home position to every station of a list.
//
// --help (-h) and --version are answered here, before the run starts, so
// they open no file and leave the terminal alone. The first of them on the
// command line wins; "--" ends the options. Every other argument is ignored,
// as it always has been: scripts may pass some.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "rbear_version.h"
#include "run/run.h"

namespace {

constexpr const char kUsage[] =
    "Usage: rbear [--help | --version]\n"
    "\n"
    "Works out the great-circle range (statute miles) and the initial bearing\n"
    "(degrees clockwise from true north) from a home position to every station\n"
    "of a list, and writes both into the list. The files are in the current\n"
    "directory; columns are counted in bytes from 1:\n"
    "  kpl1.txt  home position, first line only: latitude in columns 1-5,\n"
    "            longitude in columns 6-11 (degrees; north and west positive)\n"
    "  kpl2.txt  stations, one a line: name in columns 1-20, latitude 21-25,\n"
    "            longitude 26-31; each run writes the bearing into columns\n"
    "            32-34 and the range into columns 35-39\n"
    "\n"
    "Options:\n"
    "  -h, --help  show this help and exit\n"
    "  --version   show the version and exit\n"
    "Any other argument is ignored.\n"
    "\n"
    "Exit status: 0 the list was updated; 1 a handled error (a file that cannot\n"
    "be opened, a bad home field, a failure writing the updates); 2-162 a\n"
    "run-time stop, the status being its I/O result code; 255 Ctrl-C.\n"
    "\n"
    "See rbear(1).\n";

constexpr const char kVersion[] = "rbear " RBEAR_VERSION "\n";

// Writes the text to standard output. 0 when it all got there; otherwise
// says why on standard error and gives 1, as other command-line tools do.
int print(const char* text) {
  if (std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0) return 0;
  const int error = errno;
  std::fprintf(stderr, "rbear: cannot write to standard output: %s\n", std::strerror(error));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--") == 0) break;
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) return print(kUsage);
    if (std::strcmp(arg, "--version") == 0) return print(kVersion);
  }
  rbear::MAIN_ROUTINE();
}
