// Run control: the main routine.
#pragma once

namespace rbear {

// The whole run: start, home position, station list pass, replacement of
// the list. Ends the process with 0 after a complete run, 1 after the error
// stop, the I/O result code after a run-time stop, 255 after the break key.
[[noreturn]] void MAIN_ROUTINE();

}  // namespace rbear
