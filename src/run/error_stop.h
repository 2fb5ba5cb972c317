// The error stop: how a failure that the run handles itself ends it.
#pragma once

#include <cstdint>

namespace rbear {

// The description of `code` on row 18 (none for 0), the prompt on row 20, a
// wait for a key, every waiting key discarded, exit status 1. The messages
// above it stay; the screen is never cleared.
[[noreturn]] void ERROR_HALT(std::uint16_t code);

}  // namespace rbear
