// The names of the data files, in the current directory: the same for
// every program that reads or writes them.
#pragma once

#include <string_view>

namespace rbear {

inline constexpr std::string_view kHomeFileName = "kpl1.txt";  // the home position
inline constexpr std::string_view kListFileName = "kpl2.txt";  // the station list
// The work file the list (or the home file) is written to before it takes
// the file's place; one per directory, under the directory lock.
inline constexpr std::string_view kWorkFileName = "$rbear.tmp";

}  // namespace rbear
