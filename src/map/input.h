// Reading the home-position file and the station list with rbear's own
// text file services (platform/files/text_file.h: the same line ends,
// Ctrl-Z and 255-character lines) and updating every station line with
// rbear's own pure update (station/update.h). No console, none of the run's
// state.
#pragma once

#include <string>
#include <vector>

#include "station/update.h"
#include "text/real.h"

namespace rbear::map {

inline constexpr const char* kHomeFileName = "kpl1.txt";
inline constexpr const char* kListFileName = "kpl2.txt";

// A station line that converted: its name and where it lies from home.
struct Station {
  std::string name;          // columns 1-20 with the blanks around them trimmed (raw bytes)
  Real range;                // statute miles, as rbear computes it
  Real bearing;              // degrees clockwise from north, as rbear computes it
  std::string range_text;    // the 5 columns rbear writes (blanks in front)
  std::string bearing_text;  // the 3 columns rbear writes
  HomePosition position{};   // degrees as converted, longitude WEST positive
};

struct Input {
  HomePosition home{};
  std::string home_lat_text;  // the home fields as read
  std::string home_lon_text;
  std::vector<Station> stations;  // in list order
  std::size_t lines = 0;          // lines read from the list
  std::size_t skipped = 0;        // lines not drawn: a field did not convert
};

// A failure: the file it concerns and the reason, for one line on the
// standard error.
struct InputError {
  std::string file;
  std::string reason;
};

// The name of a station line: columns 1-20, blanks (character 32) around
// them trimmed.
[[nodiscard]] std::string station_name(std::string_view line);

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
