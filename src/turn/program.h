// What every part of rbear-turn knows of the program: its name in its
// messages and its exit statuses.
#pragma once

#include "data/command_line.h"

namespace rbear::turn {

inline constexpr const char* kProgram = "rbear-turn";
inline constexpr int kExitFailure = data::kExitFailure;
inline constexpr int kExitUsage = data::kExitUsageError;
// The status of a run stopped by the interrupt key (128 + SIGINT), as a
// shell reports one.
inline constexpr int kExitInterrupted = 130;

}  // namespace rbear::turn
