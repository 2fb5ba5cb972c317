// Reading the home-position file and the station list with rbear's own
// text file services (platform/files/text_file.h: the same line ends,
// Ctrl-Z and 255-character lines) and updating every station line with
// rbear's own pure update (station/update.h). No console, none of the run's
// state.
#pragma once

#include <string>
#include <vector>

#include "data/read_files.h"
#include "station/data_files.h"
#include "station/update.h"
#include "text/real.h"

namespace rbear::map {

// The data files (station/data_files.h), as C strings.
inline constexpr const char* kHomeFileName = rbear::kHomeFileName.data();
inline constexpr const char* kListFileName = rbear::kListFileName.data();

// A station line that converted: its name and where it lies from home.
struct Station {
  std::string name;          // columns 1-20 with the blanks around them trimmed (raw bytes)
  Real range;                // statute miles, as rbear computes it
  Real bearing;              // degrees clockwise from north, as rbear computes it
  std::string range_text;    // the 5 columns rbear writes (blanks in front)
  std::string bearing_text;  // the 3 columns rbear writes
  HomePosition position{};   // degrees as converted, longitude WEST positive
  std::string locator{};     // the 6-character locator of its position
};

struct Input {
  HomePosition home{};
  std::string home_lat_text;  // the home fields as read
  std::string home_lon_text;
  std::vector<Station> stations;  // in list order
  std::size_t lines = 0;          // lines read from the list
  std::size_t skipped = 0;        // lines not drawn: a field did not convert
};

// A failure: the file it concerns and the reason.
using InputError = data::FileError;

// The name of a station line (data/read_files.h).
using data::station_name;

// The home position from the first line of a home-position file's text.
// Returns false with `reason` set when a field does not convert (the
// latitude is checked first, as rbear does).
bool home_from_line(std::string_view line, Input& input, std::string& reason);

// One station line, updated as rbear updates it: a converted one is added
// to the stations, any other counted as skipped.
void add_station_line(std::string_view line, Input& input);

// Reads both files from the current directory. Returns false with `error`
// set when a file cannot be opened or read, or a home field does not
// convert.
bool read_input(Input& input, InputError& error);

}  // namespace rbear::map
