// A shared object preloaded into rbear by the crash tests: its atan, which
// the range of every station line is worked out with, stores through a null
// pointer when it is called on any thread but the process's first one, and
// is the maths library's own there. So the update of a line faults on a
// worker thread, and only there.
#include <dlfcn.h>
#include <unistd.h>

namespace {

using AtanFunction = double (*)(double);

// The sanitizers would report the store themselves; the point is the
// program's own crash handling.
__attribute__((no_sanitize_address, no_sanitize_undefined, noinline)) void store_through_null() {
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
}

}  // namespace

extern "C" double atan(double x) {
  if (gettid() != getpid()) store_through_null();
  static const auto real = reinterpret_cast<AtanFunction>(dlsym(RTLD_NEXT, "atan"));
  return real(x);
}
