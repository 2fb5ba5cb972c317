// The data files read with the text file services.
#include "data/read_files.h"

#include <cerrno>
#include <cstring>

#include "platform/files/text_file.h"
#include "platform/files/text_input.h"
#include "station/fields.h"

namespace rbear::data {

namespace {

// Why a file could not be opened for reading: the system's own words, from
// the errno the file services kept; a code of their own is named.
std::string open_reason(const TextFile& file, IoCode code) {
  if (file.error != 0) return std::strerror(file.error);
  return "cannot be opened (I/O result code " + std::to_string(code) + ")";
}

std::string read_reason(IoCode code) {
  // Only a device read fault is put in the system's words; other codes are shown by number.
  if (code == kIoDeviceReadFault) return std::strerror(EIO);
  return "read failed (I/O result code " + std::to_string(code) + ")";
}

bool open_file(TextFile& file, const char* path, FileError& error) {
  ASSIGN(file, path);
  RESET(file);
  const IoCode code = IORESULT();
  if (code == kIoOk) return true;
  error = {path, open_reason(file, code)};
  return false;
}

// A checked operation's code: anything but 0 is a failure reading `path`.
bool read_ok(TextFile& file, const char* path, FileError& error) {
  // The code is taken before the file is closed below, because the IORESULT after CLOSE is
  // dropped: the caller hears of the read failure, not of a second one from the cleanup.
  const IoCode code = IORESULT();
  if (code == kIoOk) return true;
  if (file.state != FileState::kClosed) {
    CLOSE(file);
    static_cast<void>(IORESULT());
  }
  error = {path, read_reason(code)};
  return false;
}

}  // namespace

std::string shown_field(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // The backslash is escaped too, so a literal \x1B in a file comes out as \x5Cx1B and can't be
    // mistaken for the byte 0x1B, which gives \x1B (high digit 1, low digit B).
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

std::string station_name(std::string_view line) {
  std::string_view name = COPY(line, kNameStart, kNameWidth);
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return std::string(name);
}

std::string home_line_fault(const HomeLine& home) {
  // When both fields are bad, only the latitude is reported.
  if (home.lat.code != 0) {
    return "invalid home latitude \"" + shown_field(home.lat_text) + "\" (columns 1-5)";
  }
  if (home.lon.code != 0) {
    return "invalid home longitude \"" + shown_field(home.lon_text) + "\" (columns 6-11)";
  }
  return {};
}

bool read_first_line(const char* path, LineString& line, FileError& error) {
  TextFile file;
  if (!open_file(file, path, error)) return false;
  READLN(file, line);
  if (!read_ok(file, path, error)) return false;
  CLOSE(file);
  // A failed close returns false even though `line` has already been read into.
  return read_ok(file, path, error);
}

bool read_lines(const char* path, const std::function<void(std::string_view)>& each,
                FileError& error) {
  TextFile file;
  LineString line;
  if (!open_file(file, path, error)) return false;
  for (;;) {
    // The end-of-file test can itself fail, so its result is held until read_ok has passed.
    const bool at_end = TEXT_EOF(file);
    if (!read_ok(file, path, error)) return false;
    if (at_end) break;
    READLN(file, line);
    if (!read_ok(file, path, error)) return false;
    // The view is into `line`, which the next READLN overwrites: `each` must copy what it wants to
    // keep.
    each(line.view());
  }
  CLOSE(file);
  // A false from here comes after every line has been handed over.
  return read_ok(file, path, error);
}

}  // namespace rbear::data
