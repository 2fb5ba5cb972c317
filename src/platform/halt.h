// Ending the run: the common exit path, and the run-time stop that ends the
// run after a checked file operation failed.
#pragma once

#include <cstdint>

#include "platform/files/iocodes.h"

namespace rbear {

// Where a checked operation sits, shown in the run-time stop report as two
// groups of four upper-case hexadecimal digits joined by ':'. Each checked
// call site has a pair of its own.
struct CodeLocation {
  std::uint16_t segment;
  std::uint16_t offset;
};

// Ends the run with `status` (0 after a complete run, 1 after the error
// stop): the screen is brought up to date, a pending break is reported
// ("^C", CR LF, status 255 instead), the terminal is given back as it was
// found, and the process ends. The program's own files are neither flushed
// nor closed.
[[noreturn]] void HALT(int status);

// The run-time stop: pending screen output is written, then
// "Runtime error NNN at SSSS:OOOO." and CR LF; the run ends with status
// `code`. The program's own files are neither flushed nor closed. Cold:
// never taken in a run that succeeds, so it stays out of the checks'
// fast path.
[[noreturn, gnu::cold]] void runtime_stop(IoCode code, CodeLocation at);

// Called right after a checked operation: the run-time stop if an I/O
// result code is pending (it is fetched and cleared).
void IO_CHECK(CodeLocation at);

}  // namespace rbear
