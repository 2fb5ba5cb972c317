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
// a position off the globe, and text after the last column the run writes
// (the run drops it).
[[nodiscard]] std::string station_line_fault(std::string_view line, const StationUpdate& update);

// The home position, when its line gives one.
struct CheckedHome {
  bool ok = false;
  HomePosition home{};
};

// Where the faults go, and the lines without one (with their update).
using FaultSink = std::function<void(const LineFault&)>;
using GoodLine = std::function<void(std::string_view, const StationUpdate&)>;

// Reads the home file's first line from the current directory; its fault
// goes to `fault`. False with `error` set when the file cannot be read.
bool check_home(CheckedHome& home, const FaultSink& fault, data::FileError& error);

// Reads the list from the current directory, every line updated from
// `home`: a fault to `fault`, a line without one to `good`, in list order.
// False with `error` set when the list cannot be read (the lines before
// the failure were handed over).
bool check_list(const CheckedHome& home, const FaultSink& fault, const GoodLine& good,
                data::FileError& error);

// "FILE:LINE: reason", with a line end.
[[nodiscard]] std::string fault_text(const LineFault& fault);

}  // namespace rbear::list
