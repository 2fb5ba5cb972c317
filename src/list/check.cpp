// Both data files checked as rbear reads them.
#include "list/check.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include "data/lat_lon.h"
#include "data/text_tools.h"
#include "list/counted.h"
#include "platform/files/file_ops.h"
#include "platform/files/sys.h"
#include "station/data_files.h"
#include "station/fields.h"
#include "station/home_line.h"
#include "text/line_rules.h"
#include "text/pstring.h"

namespace rbear::list {

namespace {

using data::kMaxLatitude;
using data::kMaxLongitude;

// Both ends are counted from 1 and included: start 21 and width 5 give "columns 21-25".
std::string columns(std::size_t start, std::size_t width) {
  return "columns " + std::to_string(start) + "-" + std::to_string(start + width - 1);
}

// Why a field that did not convert fails: blank, or the column of the
// first character the conversion could not take (its code is one more
// than the characters it took). `line_length`: the line's, in characters;
// a field the line does not fill is blank where the line ends.
std::string field_fault(const char* what, std::string_view text, const Conversion& c,
                        std::size_t start, std::size_t width, std::size_t line_length) {
  const std::string where = columns(start, width);
  // An empty text counts as blank too, which covers a line that ends before the field begins.
  if (text.find_first_not_of(' ') == std::string_view::npos) {
    std::string end;
    if (line_length == 0) {
      end = " (the line is empty)";
    } else if (text.size() < width) {
      end = " (the line ends at column " + std::to_string(line_length) + ")";
    }
    return std::string("no ") + what + " in " + where + end;
  }
  // The code is one more than the characters taken, hence the - 1: for "4x.00" from column 21 the
  // code is 2, and the column named is 22.
  return std::string(what) + " \"" + data::shown_field(text) + "\" in " + where +
         " is not a number (column " + std::to_string(start + c.code - 1) + ")";
}

// Returns an empty text for a value in range, the limit itself included. `limit` must be one of
// the two constants, as the message knows only 90 and 180.
std::string range_fault(const char* what, double value, double limit, std::size_t start,
                        std::size_t width) {
  if (std::fabs(value) <= limit) return {};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", value);
  return std::string(what) + " " + buf + " in " + columns(start, width) + " is beyond " +
         (limit == kMaxLatitude ? "90" : "180") + " degrees";
}

// Gives the first fault only. Conversion comes first, because a field that failed holds 0 and
// would pass the range tests.
std::string home_fault(const HomeLine& home) {
  std::string reason = data::home_line_fault(home);
  if (!reason.empty()) return reason;
  reason = range_fault("home latitude", home.lat.value, kMaxLatitude, kHomeLatStart, kHomeLatWidth);
  if (!reason.empty()) return reason;
  return range_fault("home longitude", home.lon.value, kMaxLongitude, kHomeLonStart, kHomeLonWidth);
}

// Bytes read at a time looking for a Ctrl-Z: whole words of marks.
constexpr std::size_t kScanBlock = std::size_t{1} << 16;

// The Ctrl-Z that ends the list `path` early, when the list is a regular
// file (a FIFO or a device was read once and is not opened again). A list
// that cannot be read again now has nothing more to say.
std::optional<CtrlZStop> ctrl_z_stop(const char* path) {
  int err = 0;
  // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO; the S_ISREG test
  // below then turns it away.
  const int fd = file_ops::open_retrying(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0, err,
                                         file_ops::OnBreak::kLeave);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  CtrlZScan scan;
  bool whole = SYS.fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  std::array<unsigned char, kScanBlock> block{};
  while (whole) {
    const ssize_t n = SYS.read(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Only a clean end of file counts as a whole scan. After a read error the counts would be
      // too low, so no stop is reported.
      whole = n == 0;
      break;
    }
    scan.take(block.data(), static_cast<std::size_t>(n));
  }
  if (file_ops::close_once(fd) != 0) whole = false;
  return whole ? scan.stop() : std::nullopt;
}

}  // namespace

bool station_on_globe(const StationUpdate& update) {
  // `skip` has to be tested as well: a field that did not convert has the value 0, which lies on
  // the globe.
  return !update.skip && data::within_globe(update.lat.value, update.lon.value);
}

// May be called with blocks of any size in turn, the members carrying the state across.
// marks_of_word gets only a pointer, so the memory must be readable to the end of the last word;
// `valid` masks off the bits past `size`.
void CtrlZScan::take(const unsigned char* bytes, std::size_t size) {
  namespace lr = line_rules;
  for (std::size_t word = 0; word < size; word += lr::kWordBytes) {
    const std::size_t count = std::min(lr::kWordBytes, size - word);
    const lr::Marks m = lr::marks_of_word(bytes + word);
    const std::uint64_t valid = lr::bits_below(count);
    // Uses cr_before_ from the previous word, so it must come before the next line, which replaces
    // it. The carry lets a CR and LF split between two words count as one line end.
    std::uint64_t ends = lr::line_end_starts(m, cr_before_) & valid;
    // Looks at the last valid byte, not the last of the word, so that a short read carries over
    // correctly.
    cr_before_ = ((m.cr >> (count - 1)) & 1) != 0;
    // The bytes that lie after the first Ctrl-Z: the whole word if it was found earlier, otherwise
    // cut down below.
    std::uint64_t after = valid;
    if (!found_) {
      const std::uint64_t z = m.ctrl_z & valid;
      if (z == 0) {
        ends_before_ += static_cast<std::size_t>(std::popcount(ends));
        continue;
      }
      const auto first = static_cast<std::size_t>(std::countr_zero(z));
      ends_before_ += static_cast<std::size_t>(std::popcount(ends & lr::bits_below(first)));
      found_ = true;
      after &= ~lr::bits_below(first + 1);
    }
    ends &= after;
    // Further Ctrl-Zs are no text, so a tail made only of them is not taken for a line.
    const std::uint64_t text = after & ~(m.cr | m.lf | m.ctrl_z);
    ends_after_ += static_cast<std::size_t>(std::popcount(ends));
    if (ends != 0) {
      const auto last = lr::kWordBytes - 1 - static_cast<std::size_t>(std::countl_zero(ends));
      // Only text behind the last line end is an unfinished line. This also clears the flag when
      // an end closes a line begun in an earlier word.
      text_after_ = (text & ~lr::bits_below(last + 1)) != 0;
    } else if (text != 0) {
      text_after_ = true;
    }
  }
}

std::optional<CtrlZStop> CtrlZScan::stop() const {
  // A last line without a line end still counts as one. With nothing after the Ctrl-Z no line is
  // lost, and there is no stop to report.
  const std::size_t after = ends_after_ + (text_after_ ? 1 : 0);
  if (!found_ || after == 0) return std::nullopt;
  return CtrlZStop{ends_before_ + 1, after};
}

std::string ctrl_z_fault(const CtrlZStop& stop) {
  return "a Ctrl-Z here ends the list for rbear: the " +
         counted(stop.lines_after, "line after it is", "lines after it are") + " not kept";
}

// Unlike home_fault, gathers every fault of the line, joined by "; ". An empty result means there
// is nothing to report.
std::string station_line_fault(std::string_view line, const StationUpdate& update) {
  std::vector<std::string> parts;
  if (update.lat.code != 0) {
    parts.push_back(field_fault("latitude", COPY(line, kLatStart, kLatWidth), update.lat, kLatStart,
                                kLatWidth, line.size()));
  }
  if (update.lon.code != 0) {
    parts.push_back(field_fault("longitude", COPY(line, kLonStart, kLonWidth), update.lon,
                                kLonStart, kLonWidth, line.size()));
  }
  // Ranges are judged only when both fields converted.
  if (!update.skip) {
    std::string r = range_fault("latitude", update.lat.value, kMaxLatitude, kLatStart, kLatWidth);
    if (!r.empty()) parts.push_back(r);
    r = range_fault("longitude", update.lon.value, kMaxLongitude, kLonStart, kLonWidth);
    if (!r.empty()) parts.push_back(r);
  }
  // Columns 32-39 are written anew by the run, so only text from column 40 on is lost. A line of
  // 45 characters gives "columns 40-45".
  if (line.size() > kUpdatedLineLength) {
    parts.push_back("the run drops the text in " +
                    columns(kUpdatedLineLength + 1, line.size() - kUpdatedLineLength) + " (\"" +
                    data::shown_field(line.substr(kUpdatedLineLength)) + "\")");
  }
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : "; ") + p;
  // Text that is too long does not by itself skip the line, so this ending depends on `skip`
  // alone.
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
  // Filled in even when faulty, a failed field being 0, because check_list computes with it
  // without looking at `ok`.
  home.home = {line.lat.value, line.lon.value};
  if (!home.ok) fault({home_file, 1, reason});
  return true;
}

// Faults are sent while the list is being read, so some may already have gone out when this
// returns false.
bool check_list(const CheckedHome& home, const FaultSink& fault, const GoodLine& good,
                data::FileError& error) {
  const std::string list_file(kListFileName);
  std::size_t number = 0;
  const bool read = data::read_lines(
      list_file.c_str(),
      [&](std::string_view text) {
        ++number;
        const StationUpdate update = update_station_line(home.home, text);
        std::string reason = station_line_fault(text, update);
        const bool on_globe = station_on_globe(update);
        // The last value is true when the line gives no usable position. A line that is merely too
        // long is reported with false and still goes to `good`.
        if (!reason.empty()) fault({list_file, number, std::move(reason), !on_globe});
        if (on_globe) good(text, update);
      },
      error);
  if (!read) return false;
  // A second pass over the file, made only after a complete first one. Its fault comes last, even
  // if its line number is lower than those before it.
  if (const std::optional<CtrlZStop> stop = ctrl_z_stop(list_file.c_str())) {
    fault({list_file, stop->line, ctrl_z_fault(*stop), true});
  }
  return true;
}

std::string fault_text(const LineFault& fault) {
  return fault.file + ":" + std::to_string(fault.line) + ": " + fault.reason + "\n";
}

}  // namespace rbear::list
