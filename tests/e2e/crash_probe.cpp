// A test-only program that sets the terminal up as rbear does, shows a line,
// and then crashes in the way its argument names: "segv" (a real invalid
// store), "bus", "fpe", "ill" (raised) or "abort". The terminal must come back as
// it was found all the same. Built only for the tests.
#include <signal.h>

#include <cstdlib>
#include <string_view>

#include "platform/console/console.h"

namespace {

// The sanitizers would report the store themselves and end the process
// another way; the point here is the program's own crash handling.
__attribute__((no_sanitize_address, no_sanitize_undefined, noinline)) void store_through_null() {
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
}

}  // namespace

int main(int argc, char** argv) {
  rbear::CONSOLE_INIT();
  rbear::CLRSCR();
  rbear::GOTOXY(1, 2);
  rbear::WRITE("Range and Bearing Calculator.");
  const std::string_view how = argc > 1 ? argv[1] : "";
  if (how == "segv") store_through_null();
  if (how == "bus") raise(SIGBUS);
  if (how == "fpe") raise(SIGFPE);
  if (how == "ill") raise(SIGILL);
  if (how == "abort") std::abort();
  return 0;
}
