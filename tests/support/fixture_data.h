// What every test of a whole run works with: the program's file names, the
// screen texts it shows, and station lines with the updated lines they must
// give. The updated lines are the worked examples of the data format (home
// 40.70 N 74.00 W), written out by hand, never taken from the program's own
// output. This is their one copy: the tests, the benchmarks and
// scripts/package.sh (which reads the table below) take them from here.
#pragma once

#include <cstddef>
#include <cstdio>
#include <numbers>
#include <string>
#include <string_view>

#include "station/fields.h"

namespace rbear::testing {

// The files of a run, in its working directory.
inline constexpr char kHome[] = "kpl1.txt";       // the home position, first line only
inline constexpr char kList[] = "kpl2.txt";       // the station list, replaced by the run
inline constexpr char kWork[] = "$rbear.tmp";     // the work file the updated lines go to
inline constexpr char kKept[] = "kpl2.txt.kept";  // the first name a file set aside is kept under

// A home file: 40.70 N 74.00 W.
inline constexpr char kHomeLine[] = "40.70 74.00\r\n";

// Where the run writes: rows and columns from 1.
inline constexpr int kTitleRow = 2;
inline constexpr int kMessageRow = 4;  // a file not opened, a bad home field
inline constexpr int kCalculatingRow = 5;
inline constexpr int kCountRow = 6;       // the label, then the count
inline constexpr int kWriteErrorRow = 7;  // a failure writing the updates
inline constexpr int kDescriptionRow = 18;
inline constexpr int kPromptRow = 20;
inline constexpr int kCountColumn = 26;  // the count, right-justified in 5 columns
inline constexpr int kCountWidth = 5;

// Screen texts: the title on row 2, the progress labels on rows 5 and 6,
// the error stop's prompt on row 20.
inline constexpr char kTitle[] = "Range and Bearing Calculator.";
inline constexpr char kCalculating[] = "Calculating Range and Bearing Information";
// Row 6 up to the count: the label is written from column 5 and ends at
// column 25; the count follows, right-justified in columns 26-30.
inline constexpr char kCountLabel[] = "    Records processed -> ";
inline constexpr char kPrompt[] = "Press any key to continue...";

// Row 6 showing `count`.
inline std::string count_row(std::size_t count) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%5zu", count);
  return std::string(kCountLabel) + digits;
}

// An updated line as written: the line and its line end.
inline constexpr std::size_t kUpdatedLineBytes = rbear::kUpdatedRowBytes;

// kHomeLine's position in degrees, north and west positive.
inline constexpr double kHomeLatitude = 40.70;
inline constexpr double kHomeLongitude = 74.00;

// How much longer than the true great-circle arc on rbear's sphere (69.041
// miles a degree) every range is, miles: the arccosine's offset, 1.5708 -
// pi/2 rad, times the miles per radian, about 0.0145 mile. (Where the
// formula's cosine of the arc computes to 1 or -1, at home and at the
// antipode, the arccosine is exact and the range 0 or half a turn.)
inline constexpr double kRangeOffsetMiles =
    (1.5708 - std::numbers::pi / 2) * (69.041 * 180 / std::numbers::pi);

// A station line (31 characters: name, latitude, longitude), the updated
// line it gives from kHomeLine, and the range (miles) and
// bearing (degrees) before they are rounded, to three decimals, as the
// great-circle formula with its arccosine gives them (worked out by hand
// from the formula, and within a mile and a degree of GeographicLib's
// sphere: README's accuracy table).
struct StationExample {
  const char* station;
  const char* updated;
  double range;
  double bearing;
};
// scripts/package.sh reads the station and updated lines of this table,
// one example a line, as they stand.
inline constexpr StationExample kStationExamples[] = {
    {"EAST STATION        51.50  0.12", "EAST STATION        51.50  0.12 51 3459", 3459.357,
     51.213},
    {"WEST STATION        34.05118.25", "WEST STATION        34.05118.25274 2444", 2444.483,
     273.709},
    {"FAR EAST STATION    35.70-139.7", "FAR EAST STATION    35.70-139.7333 6736", 6736.122,
     332.965},
    {"SOUTH PACIFIC       -36.9-174.8", "SOUTH PACIFIC       -36.9-174.8250 8813", 8812.790,
     250.322},
    {"NORTH STATION       60.00 74.10", "NORTH STATION       60.00 74.10360 1333", 1332.513,
     359.697},
};
// Each of them by what it shows.
inline constexpr const StationExample& kEast = kStationExamples[0];     // east: no mirror step
inline constexpr const StationExample& kFarEast = kStationExamples[2];  // an east longitude
inline constexpr const StationExample& kNorth = kStationExamples[4];    // just west of north

// Station lines that show how the number fields are read, and the updated
// line each gives from kHomeLine (worked out by hand as above): a field
// that does not convert leaves the bearing and range columns blank.
struct LineExample {
  const char* station;
  const char* updated;
};
// scripts/package.sh reads this table too, one example a line.
inline constexpr LineExample kFieldExamples[] = {
    // A blank after the latitude's digits: not a number.
    {"BAD LATITUDE        51.5   0.12", "BAD LATITUDE        51.5   0.12        "},
    // A point alone after blanks is latitude 0: due south of home.
    {"NORTH POINT             . 74.00", "NORTH POINT             . 74.00180 2810"},
    // A blank after the longitude's digits: not a number.
    {"LEFT LONGITUDE      51.50 0.12 ", "LEFT LONGITUDE      51.50 0.12         "},
};
inline constexpr const LineExample& kBadLatitude = kFieldExamples[0];

// A station line updated from another home line (the first line of the
// home file).
struct HomeExample {
  const char* home;
  const char* station;
  const char* updated;
};
// 40.7 N 2.35 E, the fields right-aligned with blanks: the first worked
// example gets other columns from 32 on and keeps the rest.
inline constexpr HomeExample kSecondHome = {" 40.7 -2.35\r\n", kStationExamples[0].station,
                                            "EAST STATION        51.50  0.12352  755"};
// Home on the equator at 0, the station opposite it: 180 x 69.041 =
// 12427.38 miles, five digits in the range columns.
inline constexpr HomeExample kAntipode = {"0.000  0.00\r\n", "ANTIPODE            0.000180.00",
                                          "ANTIPODE            0.000180.0027012427"};

// The updated line of a station line that gives no bearing and range: its
// columns 1-31 (blanks after a shorter line), then blank bearing and range
// columns.
inline std::string unconverted_line(std::string_view station) {
  std::string line(station.substr(0, rbear::kKeptColumns));
  line.resize(rbear::kUpdatedLineLength, ' ');
  return line;
}

}  // namespace rbear::testing
