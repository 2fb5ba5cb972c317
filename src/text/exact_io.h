// Whether this build is the exact one: every file read and written 128
// bytes at a time, one line at a time on one thread, every number text
// worked out in full, the count drawn at every line. The shipped program is
// the fast one; the exact one is built from the same sources
// (RBEAR_EXACT_IO) to check that the fast paths change nothing the user
// sees. Code chooses with `if constexpr (kExactIo)`; `#if` only where a
// path cannot be compiled in the other build.
#pragma once

namespace rbear {

#if defined(RBEAR_EXACT_IO)
inline constexpr bool kExactIo = true;
#else
inline constexpr bool kExactIo = false;
#endif

}  // namespace rbear
