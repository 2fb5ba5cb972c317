// Fuzz target: the program's update of one station line: the latitude from columns 21-25 and the
// longitude from columns 26-31 converted, range and bearing from the home position 40.70 N 74.00 W,
// both formatted, and the updated line built.
//
// The input is the line (its first 255 bytes, any byte values). The
// updated line is checked: columns 1-31 are the line's (blanks after a
// shorter line); the bearing and the range columns are both blank, or
// a right-justified whole number, bearing 0-360 and range 0-12427; and, for
// a line of 31 characters or more, the updated line read again as a
// station line gives itself.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string_view>

#include "station/fields.h"
#include "station/update.h"
#include "text/pstring.h"

namespace {

using rbear::kBearingWidth;
using rbear::kKeptColumns;
using rbear::kRangeWidth;
using rbear::kUpdatedLineLength;

constexpr double kHomeLat = 40.70;
constexpr double kHomeLon = 74.00;
constexpr long kMaxBearing = 360;
constexpr long kMaxRange = 12427;

void Check(bool ok, const char* what, std::string_view line) {
  if (ok) return;
  std::fprintf(stderr, "check failed: %s for a line of %zu bytes\n", what, line.size());
  std::abort();
}

// The program's own update of one line.
void Update(std::string_view line, char (&out)[kUpdatedLineLength]) {
  const rbear::StationUpdate update =
      rbear::update_station_line(rbear::HomePosition{kHomeLat, kHomeLon}, line);
  std::memcpy(out, update.line, sizeof out);
}

// A field of blanks then at least one digit, no more than `max`; or, when
// `blank` is allowed, nothing but blanks. Returns false otherwise.
bool NumberField(std::string_view field, long max, bool& blank) {
  std::size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  blank = i == field.size();
  if (blank) return true;
  long value = 0;
  for (; i < field.size(); ++i) {
    if (field[i] < '0' || field[i] > '9') return false;
    value = value * 10 + (field[i] - '0');
  }
  return value <= max;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(
      reinterpret_cast<const char*>(data),
      size < rbear::LineString::kCapacity ? size : rbear::LineString::kCapacity);
  char a[kUpdatedLineLength];
  Update(line, a);
  const std::string_view out(a, sizeof a);

  for (std::size_t i = 0; i < kKeptColumns; ++i) {
    Check(out[i] == (i < line.size() ? line[i] : ' '), "columns 1-31 kept, blanks after", line);
  }
  bool bearing_blank = false;
  bool range_blank = false;
  Check(NumberField(out.substr(rbear::written_column_start(rbear::kBearingColumn), kBearingWidth),
                    kMaxBearing, bearing_blank),
        "bearing 0-360 or blank", line);
  Check(NumberField(out.substr(rbear::written_column_start(rbear::kRangeColumn), kRangeWidth),
                    kMaxRange, range_blank),
        "range 0-12427 or blank", line);
  Check(bearing_blank == range_blank, "bearing and range both given or both blank", line);

  if (line.size() >= kKeptColumns) {
    char again[kUpdatedLineLength];
    Update(out, again);
    Check(std::memcmp(again, a, sizeof a) == 0, "a second run gives the same line", line);
  }
  return 0;
}
