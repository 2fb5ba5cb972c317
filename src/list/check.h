// The check of both data files as rbear reads them: the same field
// conversion, the same line rules, the same pure update. Every line the
// run would not update as the user expects is named with what is wrong
// and the columns.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "data/read_files.h"
#include "station/update.h"

namespace rbear::list {

// A line that is not what the run needs: "FILE:LINE: reason".
struct LineFault {
  std::string file;
  std::size_t line;
  std::string reason;
};

// What is wrong with the station line `line`, updated as `update`; empty
// when nothing is. A field that does not convert (the run skips the line),
// a position off the globe, and text after column 39 (the run drops it).
[[nodiscard]] std::string station_line_fault(std::string_view line, const StationUpdate& update);

// The home position, when its line gives one.
struct CheckedHome {
  bool ok = false;
  HomePosition home{};
};

// Reads the home file and the list from the current directory. Faults of
// the home line and of every station line go to `faults`; every station
// line without a fault goes to `good` with its update. False with `error`
// set when a file cannot be read (a missing list is an empty one).
bool check_files(CheckedHome& home, std::vector<LineFault>& faults,
                 const std::function<void(std::string_view, const StationUpdate&)>& good,
                 data::FileError& error);

// "FILE:LINE: reason", with a line end.
[[nodiscard]] std::string fault_text(const LineFault& fault);

}  // namespace rbear::list
