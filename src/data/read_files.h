// Reading the home-position file and the station list from the current
// directory with rbear's own text file services (platform/files/text_file.h:
// the same line ends, Ctrl-Z and 255-character lines, the end-of-file test
// before every line), for the programs beside rbear.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "station/home_line.h"
#include "text/pstring.h"

namespace rbear::data {

// A failure: the file it concerns and the reason, for one line on the
// standard error.
struct FileError {
  std::string file;
  std::string reason;
};

// A field as read, for a message on a terminal: printable ASCII as it is,
// any other byte (and the backslash) as \xNN, so no byte of a file can act
// on the terminal.
[[nodiscard]] std::string shown_field(std::string_view text);

// The name of a station line: columns 1-20, blanks (character 32) around
// them trimmed.
[[nodiscard]] std::string station_name(std::string_view line);

// Why the home line's fields do not give a position, for a message (the
// latitude checked first, as rbear does); empty when both converted.
[[nodiscard]] std::string home_line_fault(const HomeLine& home);

// The first line of the file `path`, as rbear reads it. Returns false with
// `error` set when the file cannot be opened, read or closed.
bool read_first_line(const char* path, LineString& line, FileError& error);

// Every line of the file `path`, as rbear reads the list, handed to `each`
// in order. Returns false with `error` set when the file cannot be opened
// or read (the lines before the failure were handed over).
bool read_lines(const char* path, const std::function<void(std::string_view)>& each,
                FileError& error);

}  // namespace rbear::data
