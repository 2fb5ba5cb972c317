// Work that has to be done on every way out of the process, before it ends:
// the common exit path (exit_process) and the end by a terminating signal or
// a crash (signals.h) run the hooks first. The file services register them:
// when a file is written in large blocks, one cuts the file back to what was
// last committed (block_io.h), so that what the run had not yet counted as
// written never stays in it; while the list is being replaced, one removes
// the kept name reserved for the replacement's repair (replace.h), so that
// no empty kept file outlives the run.
#pragma once

#include <cstdint>

namespace rbear {

// A hook must use async-signal-safe calls only: it also runs from the
// crash handler.
using ExitHook = void (*)();

// The hooks, one each, run in this order.
enum class ExitHookSlot : std::uint8_t { kWorkFile, kReservation, kCount };

// Sets the hook of `slot` (a second call replaces the first; null removes
// it).
void set_exit_hook(ExitHookSlot slot, ExitHook hook);

// Runs the hooks that are set.
void run_exit_hook();

}  // namespace rbear
