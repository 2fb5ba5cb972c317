// Run control: the main routine and the error stop.
#pragma once

#include <cstdint>

namespace rbear {

// The whole run: start, home position, station list pass, replacement of
// the list. Ends the process with 0 after a complete run, 1 after the error
// stop, the I/O result code after a run-time stop, 255 after the break key.
[[noreturn]] void MAIN_ROUTINE();

// The error stop: the description of `code` on row 18 (none for 0), the
// prompt on row 20, a wait for a key, every waiting key discarded, exit 1.
[[noreturn]] void ERROR_HALT(std::uint16_t code);

}  // namespace rbear
