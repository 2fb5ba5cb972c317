// What every part of rbear-list knows of the program: its name in its
// messages, its failure status, and the country file that places call
// signs.
#pragma once

#include "data/command_line.h"
#include "data/target.h"

namespace rbear::list {

inline constexpr const char* kProgram = "rbear-list";
inline constexpr int kExitFailure = data::kExitFailure;

// The country file that places call signs (--country-file FILE): the
// one TARGET resolution takes too.
using CountryOptions = data::TargetOptions;

}  // namespace rbear::list
