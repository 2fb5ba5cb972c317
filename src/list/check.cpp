// Both data files checked as rbear reads them.
#include "list/check.h"

#include <cmath>
#include <cstdio>

#include "station/data_files.h"
#include "station/fields.h"
#include "station/home_line.h"
#include "text/pstring.h"

namespace rbear::list {

namespace {

// Parses the first home line and each list line, then words what is wrong with them by column.
// check_home goes first, because it fills the position that check_list passes to
// update_station_line for each station. Results leave through callbacks, so no line is kept here.
// A false return means a file could not be read; a faulty line still gives true.
constexpr double kMaxLatitude = 90;
constexpr double kMaxLongitude = 180;

std::string columns(std::size_t start, std::size_t width) {
  return "columns " + std::to_string(start) + "-" + std::to_string(start + width - 1);
}

// Why a field that did not convert fails: blank, or the column of the
// first character the conversion could not take (its code is one more
// than the characters it took).
std::string field_fault(const char* what, std::string_view text, const Conversion& c,
                        std::size_t start, std::size_t width) {
  const std::string where = columns(start, width);
  if (text.find_first_not_of(' ') == std::string_view::npos) {
    return std::string("no ") + what + " in " + where +
           (text.size() < width
                ? " (the line ends at column " + std::to_string(start - 1 + text.size()) + ")"
                : std::string());
  }
  // The code counts from 1 within the field, so code 3 in a field starting at column 21 points to
  // column 23.
  return std::string(what) + " \"" + data::shown_field(text) + "\" in " + where +
         " is not a number (column " + std::to_string(start + c.code - 1) + ")";
}

std::string range_fault(const char* what, double value, double limit, std::size_t start,
                        std::size_t width) {
  // A value equal to the limit passes, and a NaN would not, since its comparison is false. The
  // message picks "90" or "180" by comparing the limit, so callers must pass one of the two
  // constants.
  if (std::fabs(value) <= limit) return {};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", value);
  return std::string(what) + " " + buf + " in " + columns(start, width) + " is beyond " +
         (limit == kMaxLatitude ? "90" : "180") + " degrees";
}

std::string home_fault(const HomeLine& home) {
  // Conversion faults come first, because the range tests use the converted values. Only the first
  // fault is returned, whereas a station line collects all of its own.
  std::string reason = data::home_line_fault(home);
  if (!reason.empty()) return reason;
  reason = range_fault("home latitude", home.lat.value, kMaxLatitude, kHomeLatStart, kHomeLatWidth);
  if (!reason.empty()) return reason;
  return range_fault("home longitude", home.lon.value, kMaxLongitude, kHomeLonStart, kHomeLonWidth);
}

}  // namespace

std::string station_line_fault(std::string_view line, const StationUpdate& update) {
  std::vector<std::string> parts;
  if (update.lat.code != 0) {
    parts.push_back(field_fault("latitude", COPY(line, kLatStart, kLatWidth), update.lat, kLatStart,
                                kLatWidth));
  }
  if (update.lon.code != 0) {
    parts.push_back(field_fault("longitude", COPY(line, kLonStart, kLonWidth), update.lon,
                                kLonStart, kLonWidth));
  }
  // The ranges are tested only for a line the run does not skip, so a field that failed to convert
  // is not also reported as off the globe.
  if (!update.skip) {
    std::string r = range_fault("latitude", update.lat.value, kMaxLatitude, kLatStart, kLatWidth);
    if (!r.empty()) parts.push_back(r);
    r = range_fault("longitude", update.lon.value, kMaxLongitude, kLonStart, kLonWidth);
    if (!r.empty()) parts.push_back(r);
  }
  if (line.size() > kUpdatedLineLength) {
    // Starting one past the kept length with the remaining size as width makes the range end at
    // the line's last column.
    parts.push_back("the run drops the text in " +
                    columns(kUpdatedLineLength + 1, line.size() - kUpdatedLineLength) + " (\"" +
                    data::shown_field(line.substr(kUpdatedLineLength)) + "\")");
  }
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : "; ") + p;
  if (update.skip && !out.empty()) out += ": the run skips this line";
  return out;
}

bool check_home(CheckedHome& home, const FaultSink& fault, data::FileError& error) {
  const std::string home_file(kHomeFileName);
  LineString first;
  if (!data::read_first_line(home_file.c_str(), first, error)) return false;
  const HomeLine line = parse_home_line(first.view());
  const std::string reason = home_fault(line);
  home.ok = reason.empty();
  // The position is stored even when the line is faulty, so that a caller can still go on to check
  // the list.
  home.home = {line.lat.value, line.lon.value};
  if (!home.ok) fault({home_file, 1, reason});
  return true;
}

bool check_list(const CheckedHome& home, const FaultSink& fault, const GoodLine& good,
                data::FileError& error) {
  const std::string list_file(kListFileName);
  std::size_t number = 0;
  return data::read_lines(
      list_file.c_str(),
      [&](std::string_view text) {
        // Counted before any test, so the number starts at 1 and includes faulty lines.
        ++number;
        const StationUpdate update = update_station_line(home.home, text);
        std::string reason = station_line_fault(text, update);
        if (!reason.empty()) {
          fault({list_file, number, std::move(reason)});
        } else {
          good(text, update);
        }
      },
      error);
}

std::string fault_text(const LineFault& fault) {
  return fault.file + ":" + std::to_string(fault.line) + ": " + fault.reason + "\n";
}

}  // namespace rbear::list
