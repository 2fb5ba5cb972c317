// Work that has to be done on every way out of the process, before it ends:
// the common exit path (exit_process) and the end by a terminating signal or
// a crash (signals.h) run the hook first. The file services register one
// when a file is written in large blocks: it cuts the file back to what was
// last committed (block_io.h), so that what the run had not yet counted as
// written never stays in it.
#pragma once

namespace rbear {

// The hook must use async-signal-safe calls only: it also runs from the
// crash handler.
using ExitHook = void (*)();

// Sets the hook (one; a second call replaces the first).
void set_exit_hook(ExitHook hook);

// Runs the hook, if one is set.
void run_exit_hook();

}  // namespace rbear
