// The work done on every way out of the process (one hook, set by the file
// services).
#include "platform/process/exit_hook.h"

namespace rbear {

namespace {

constinit ExitHook g_exit_hook = nullptr;

}  // namespace

void set_exit_hook(ExitHook hook) {
  g_exit_hook = hook;
}

void run_exit_hook() {
  if (g_exit_hook != nullptr) g_exit_hook();
}

}  // namespace rbear
