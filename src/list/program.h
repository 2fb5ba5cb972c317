// What every part of rbear-list knows of the program: its name in its
// messages, its failure status, and the country file that places call
// signs.
#pragma once

#include <string>

#include "data/command_line.h"
#include "data/country_file.h"

namespace rbear::list {

inline constexpr const char* kProgram = "rbear-list";
inline constexpr int kExitFailure = data::kExitFailure;

// The country file that places call signs (--country-file FILE).
struct CountryOptions {
  std::string file = data::kDefaultCountryFile;
};

}  // namespace rbear::list
