// rbear-map's input: the two files read with the file services and every
// station line updated as rbear updates it.
#include "map/input.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/files/text_file.h"
#include "station/fields.h"
#include "text/number_text.h"
#include "text/pstring.h"

namespace rbear::map {

namespace {

constexpr std::size_t kNameWidth = 20;

// Why a file could not be opened for reading: the system's own words, from
// the errno the file services kept; a code of their own is named.
std::string open_reason(const TextFile& file, IoCode code) {
  if (file.error != 0) return std::strerror(file.error);
  return "cannot be opened (I/O result code " + std::to_string(code) + ")";
}

std::string read_reason(IoCode code) {
  if (code == kIoDeviceReadFault) return std::strerror(EIO);
  return "read failed (I/O result code " + std::to_string(code) + ")";
}

bool open_file(TextFile& file, const char* path, InputError& error) {
  ASSIGN(file, path);
  RESET(file);
  const IoCode code = IORESULT();
  if (code == kIoOk) return true;
  error = {path, open_reason(file, code)};
  return false;
}

// A checked operation's code: anything but 0 is a failure reading `path`.
bool read_ok(TextFile& file, const char* path, InputError& error) {
  const IoCode code = IORESULT();
  if (code == kIoOk) return true;
  if (file.state != FileState::kClosed) {
    CLOSE(file);
    static_cast<void>(IORESULT());
  }
  error = {path, read_reason(code)};
  return false;
}

// A field as read, for a message on a terminal: printable ASCII as it is,
// any other byte as \xNN, so no byte of the file can act on the terminal.
std::string shown_field(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      out += c;
    } else {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  return out;
}

}  // namespace

std::string station_name(std::string_view line) {
  std::string_view name = COPY(line, 1, kNameWidth);
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return std::string(name);
}

bool home_from_line(std::string_view line, Input& input, std::string& reason) {
  const std::string_view lat_text = COPY(line, kHomeLatStart, kLatWidth);
  const std::string_view lon_text = COPY(line, kHomeLonStart, kLonWidth);
  input.home_lat_text = std::string(lat_text);
  input.home_lon_text = std::string(lon_text);
  const Conversion lat = TEXT_TO_REAL(lat_text);
  if (lat.code != 0) {
    reason = "invalid home latitude \"" + shown_field(lat_text) + "\" (columns 1-5)";
    return false;
  }
  const Conversion lon = TEXT_TO_REAL(lon_text);
  if (lon.code != 0) {
    reason = "invalid home longitude \"" + shown_field(lon_text) + "\" (columns 6-11)";
    return false;
  }
  input.home = {lat.value, lon.value};
  return true;
}

void add_station_line(std::string_view line, Input& input) {
  ++input.lines;
  const StationUpdate update = update_station_line(input.home, line);
  // A position far off the globe (a latitude of 1E30) still converts; one
  // whose range or bearing is not a number cannot be drawn.
  if (update.skip || !std::isfinite(update.range) || !std::isfinite(update.bearing)) {
    ++input.skipped;
    return;
  }
  input.stations.push_back({station_name(line),
                            update.range,
                            update.bearing,
                            std::string(update.range_text.view()),
                            std::string(update.bearing_text.view()),
                            {update.lat.value, update.lon.value}});
}

bool read_input(Input& input, InputError& error) {
  TextFile file;
  LineString line;

  // The home position: the first line only.
  if (!open_file(file, kHomeFileName, error)) return false;
  READLN(file, line);
  if (!read_ok(file, kHomeFileName, error)) return false;
  CLOSE(file);
  if (!read_ok(file, kHomeFileName, error)) return false;
  std::string reason;
  if (!home_from_line(line.view(), input, reason)) {
    error = {kHomeFileName, reason};
    return false;
  }

  // The station list, with the end-of-file test before every line, as the
  // run reads it.
  TextFile list;
  if (!open_file(list, kListFileName, error)) return false;
  for (;;) {
    const bool at_end = TEXT_EOF(list);
    if (!read_ok(list, kListFileName, error)) return false;
    if (at_end) break;
    READLN(list, line);
    if (!read_ok(list, kListFileName, error)) return false;
    add_station_line(line.view(), input);
  }
  CLOSE(list);
  return read_ok(list, kListFileName, error);
}

}  // namespace rbear::map
