// The check of both data files as rbear reads them: the same field
// conversion, the same line rules, the same pure update. Every line the
// run would not update as the user expects is named with what is wrong
// and the columns.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/read_files.h"
#include "station/update.h"

namespace rbear::list {

// A line that is not what the run needs: "FILE:LINE: reason". `left_out`:
// the line gives no station on the globe (the run skips it, its position
// is off the globe, or it lies after a Ctrl-Z, where the run stops), so
// an export leaves it out.
struct LineFault {
  std::string file;
  std::size_t line;
  std::string reason;
  bool left_out = true;
};

// What is wrong with the station line `line`, updated as `update`; empty
// when nothing is. A field that does not convert (the run skips the line),
// a position off the globe, and text after the last column the run writes
// (the run drops it).
[[nodiscard]] std::string station_line_fault(std::string_view line, const StationUpdate& update);

// The line, updated as `update`, gives a station on the globe: the run
// updates it (it does not skip it) and its position is within 90 and 180
// degrees.
[[nodiscard]] bool station_on_globe(const StationUpdate& update);

// Where the first Ctrl-Z of a list ends it for rbear, when lines follow:
// the line it is on (from 1) and the lines after it, counted by the line
// rules the list is read with (the text after it on its own line is one).
// A Ctrl-Z with nothing after it but more Ctrl-Zs, the old end-of-file
// mark, loses nothing and is not reported.
struct CtrlZStop {
  std::size_t line;
  std::size_t lines_after;
};

// Finds it in data given a block at a time, as long as the blocks come.
class CtrlZScan {
 public:
  // The next `size` bytes of the data at `bytes`, which must be readable
  // up to the next multiple of 64 bytes past `size` (those are not looked
  // at).
  void take(const unsigned char* bytes, std::size_t size);
  // What the data given so far hold.
  [[nodiscard]] std::optional<CtrlZStop> stop() const;

 private:
  bool cr_before_ = false;  // the last byte given is a CR
  bool found_ = false;      // the first Ctrl-Z has been seen
  std::size_t ends_before_ = 0;
  std::size_t ends_after_ = 0;
  bool text_after_ = false;  // bytes after the last line end after it
};

// The message for a Ctrl-Z that ends the list early.
[[nodiscard]] std::string ctrl_z_fault(const CtrlZStop& stop);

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
// `home`: a fault to `fault`, each line that gives a station on the globe
// to `good` (after its fault, if it has one: text the run drops), in list
// order; then, for a list that is a regular file, a Ctrl-Z that ends it
// with lines after it, to `fault`. False with `error` set when the list
// cannot be read (the lines before the failure were handed over).
bool check_list(const CheckedHome& home, const FaultSink& fault, const GoodLine& good,
                data::FileError& error);

// "FILE:LINE: reason", with a line end.
[[nodiscard]] std::string fault_text(const LineFault& fault);

}  // namespace rbear::list
