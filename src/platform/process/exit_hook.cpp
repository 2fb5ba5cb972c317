// The work done on every way out of the process (a hook a slot, set by the
// file services).
#include "platform/process/exit_hook.h"

#include <atomic>
#include <cstddef>

namespace rbear {

namespace {

constexpr std::size_t kSlots = static_cast<std::size_t>(ExitHookSlot::kCount);

// Read by a signal handler: each hook is set and read whole.
constinit std::atomic<ExitHook> g_exit_hooks[kSlots] = {};
static_assert(std::atomic<ExitHook>::is_always_lock_free);

}  // namespace

void set_exit_hook(ExitHookSlot slot, ExitHook hook) {
  g_exit_hooks[static_cast<std::size_t>(slot)].store(hook);
}

void run_exit_hook() {
  for (std::atomic<ExitHook>& slot : g_exit_hooks) {
    const ExitHook hook = slot.load();
    if (hook != nullptr) hook();
  }
}

}  // namespace rbear
