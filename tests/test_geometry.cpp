// Range and bearing: ACS and CALC.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "station/geometry.h"

#include "support/fixture_data.h"

namespace rbear {
namespace {

constexpr double kR0 = std::numbers::pi / 180.0;              // radians per degree
constexpr double kThreeDecimals = 0.0005;                     // a value rounded to 3 decimals
constexpr double kAcsOffset = 1.5708 - std::numbers::pi / 2;  // radians
constexpr double kMilesPerRadian = 69.041 * 180 / std::numbers::pi;

// The range CALC gives for a great-circle arc of `degrees`: the arc on
// rbear's sphere and the formula's known offset.
constexpr double range_of_arc(double degrees) {
  return degrees * 69.041 + testing::kRangeOffsetMiles;
}

// Next to 0 and to half a turn an arc is ill-conditioned: a rounding in the
// last place of what it is worked out from moves it by about the square
// root of that rounding. The smallest such arc, that of a cosine one
// rounding below 1 (1.5e-8 rad), in miles: 0.00006.
const double kRoundingArcMiles = std::acos(std::nextafter(1.0, 0.0)) * kMilesPerRadian;

struct Position {
  double lat;  // degrees north
  double lon;  // degrees west
};

struct Result {
  double range;
  double bearing;
};

Result Calc(Position home, Position station) {
  Result r{-1.0, -1.0};
  CALC(home.lat * kR0, home.lon * kR0, station.lat * kR0, station.lon * kR0, r.range, r.bearing);
  return r;
}

void ExpectBearingInRange(double bearing) {
  EXPECT_TRUE(std::isfinite(bearing));
  EXPECT_GE(bearing, 0.0);
  EXPECT_LE(bearing, 360.0);
}

TEST(Acs, EndsAreExactAndTheInsideCarriesTheOffset) {
  EXPECT_EQ(ACS(1.0), 0.0);
  EXPECT_EQ(ACS(-1.0), std::numbers::pi);
  EXPECT_EQ(ACS(0.0), 1.5708);
  EXPECT_NEAR(ACS(0.5), 1.0472012, 5e-8);
  EXPECT_NEAR(ACS(0.5), std::numbers::pi / 3 + kAcsOffset, 1e-12);
  EXPECT_NEAR(ACS(-0.5), 2 * std::numbers::pi / 3 + kAcsOffset, 1e-12);
  // Next to the ends the offset stays: no jump to the true arccosine.
  EXPECT_NEAR(ACS(std::nextafter(1.0, 0.0)), std::acos(std::nextafter(1.0, 0.0)) + kAcsOffset,
              1e-12);
  EXPECT_NEAR(ACS(std::nextafter(-1.0, 0.0)), std::acos(std::nextafter(-1.0, 0.0)) + kAcsOffset,
              1e-12);
}

TEST(Calc, WorkedExamplesFromNewYork) {
  struct Case {
    Position home;
    Position station;
    double range;
    double bearing;
  };
  const Position new_york{40.70, 74.00};
  std::vector<Case> cases = {
      // Along home's meridian, where the arc is the difference in latitude.
      // Due north: the ACS offset shows in the bearing.
      {new_york, {60.00, 74.00}, range_of_arc(19.30), 0.263},
      // Due south: a sine of 0 is not mirrored.
      {new_york, {30.00, 74.00}, range_of_arc(10.70), 179.643},
      // The nearer, the further the bearing from 0.
      {new_york, {41.70, 74.00}, range_of_arc(1.00), 1.176},
      // C1 just below -1.
      {new_york, {-60.00, 74.00}, range_of_arc(100.70), 180.000},
  };
  // The data format's worked examples: east (no mirror step), west
  // (mirrored), an east longitude (mirrored), south and east, just west of
  // north.
  const Position home{testing::kHomeLatitude, testing::kHomeLongitude};
  for (const testing::StationExample& e : testing::kStationExamples) {
    const std::string line = e.station;
    cases.push_back({home,
                     {std::stod(line.substr(kLatStart - 1, kLatWidth)),
                      std::stod(line.substr(kLonStart - 1, kLonWidth))},
                     e.range,
                     e.bearing});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.station.lat) + " " + std::to_string(c.station.lon));
    const Result r = Calc(c.home, c.station);
    EXPECT_NEAR(r.range, c.range, kThreeDecimals);
    EXPECT_NEAR(r.bearing, c.bearing, kThreeDecimals);
  }
}

TEST(Calc, CosineAboveOneGivesExactlyNorth) {
  const Result r = Calc({-40.00, 74.00}, {60.00, 74.00});
  EXPECT_NEAR(r.range, range_of_arc(100), kThreeDecimals);
  EXPECT_EQ(r.bearing, 0.0);
}

TEST(Calc, CosineBelowMinusOneGivesExactlySouth) {
  const Result r = Calc({40.70, 74.00}, {-60.00, 74.00});
  EXPECT_EQ(r.bearing, 180.0);  // B0 = pi, not ACS of a value near -1
}

TEST(Calc, AlongTheEquator) {
  const Result east = Calc({0, 0}, {0, -90});
  EXPECT_NEAR(east.range, range_of_arc(90), kThreeDecimals);
  EXPECT_NEAR(east.bearing, 90.00021, 1e-5);
  const Result west = Calc({0, 0}, {0, 90});
  EXPECT_NEAR(west.range, range_of_arc(90), kThreeDecimals);
  EXPECT_NEAR(west.bearing, 269.99979, 1e-5);
}

TEST(Calc, LongitudeWrapsByWholeTurns) {
  for (const Position home : {Position{40.70, 74.00}, Position{-33.9, -151.2}}) {
    for (const double lat : {-36.9, 10.0, 51.5}) {
      const Result a = Calc(home, {lat, 190.0});
      const Result b = Calc(home, {lat, -170.0});
      EXPECT_NEAR(a.range, b.range, 1e-9);
      EXPECT_NEAR(a.bearing, b.bearing, 1e-9);
    }
  }
}

TEST(Calc, StationAtHome) {
  // R1 computed as exactly 1, or above 1 and held at 1: range 0, divisor 0,
  // bearing 0 by our choice.
  for (const Position p : {Position{0, 0}, Position{-26.3, 74.0}, Position{-74.6, 74.0}}) {
    const Result exact = Calc(p, p);
    EXPECT_EQ(exact.range, 0.0);
    EXPECT_EQ(exact.bearing, 0.0);
  }
  // R1 rounded just below 1: a few hundredths of a mile, some finite bearing.
  for (const Position p : {Position{40.70, 74.00}, Position{51.5, 0.12}, Position{-36.9, -174.8}}) {
    const Result r = Calc(p, p);
    EXPECT_GE(r.range, 0.0);
    EXPECT_LT(r.range, 0.05);
    ExpectBearingInRange(r.bearing);
  }
  // What geometry.cpp, the README and the manual say of it: a range that
  // rounds to 0 miles, either 0 or the known offset and the smallest arc;
  // a bearing of 0 or, where the rounding falls so, that of ACS(0), 1.5708
  // rad = 90.00021 degrees, never mirrored. Both bearings occur, 0 the more
  // often.
  std::mt19937_64 rng(26);
  std::uniform_real_distribution<double> lat(-89.99, 89.99), lon(-180, 180);
  int nineties = 0;
  for (int n = 0; n < 2000; ++n) {
    const Position p{lat(rng), lon(rng)};
    const Result r = Calc(p, p);
    EXPECT_GE(r.range, 0.0) << p.lat << " " << p.lon;
    EXPECT_LT(r.range, 0.5) << p.lat << " " << p.lon;
    if (r.range != 0.0) {
      EXPECT_NEAR(r.range, testing::kRangeOffsetMiles + kRoundingArcMiles, 0.0001)
          << p.lat << " " << p.lon;
    }
    if (r.bearing != 0.0) {
      ++nineties;
      EXPECT_NEAR(r.bearing, 90.00021, 0.00001) << p.lat << " " << p.lon;
    }
  }
  EXPECT_GT(nineties, 0);
  EXPECT_LT(nineties, 1000);
}

TEST(Calc, StationAtTheAntipode) {
  // R1 computed as exactly -1, or below -1 and held at -1: 180 degrees of
  // arc, ACS(-1) being pi itself; at most the known offset more.
  for (const auto& [home, station] : std::vector<std::pair<Position, Position>>{
           {{0, 0}, {0, 180}}, {{-26.3, 74.0}, {26.3, -106.0}}, {{-74.6, 74.0}, {74.6, -106.0}}}) {
    const Result exact = Calc(home, station);
    EXPECT_GE(exact.range, kAntipodeMiles - 1e-6);
    EXPECT_LE(exact.range, kAntipodeMiles + testing::kRangeOffsetMiles + 1e-6);
    ExpectBearingInRange(exact.bearing);
  }
  // Half a turn, less what the rounding of an arc next to it can leave
  // out, or the known offset more.
  for (const Position p : {Position{40.70, 74.00}, Position{51.5, 0.12}, Position{-36.9, -174.8}}) {
    const Result r = Calc(p, {-p.lat, p.lon - 180});
    EXPECT_GE(r.range, kAntipodeMiles - 2 * kRoundingArcMiles);
    EXPECT_LE(r.range, kAntipodeMiles + testing::kRangeOffsetMiles + 1e-6);
    ExpectBearingInRange(r.bearing);
  }
}

TEST(Calc, HomeAtAPole) {
  for (const double pole : {90.0, -90.0}) {
    for (const Position station :
         {Position{51.5, 0.12}, Position{-36.9, -174.8}, Position{pole, 0}}) {
      const Result r = Calc({pole, 0}, station);
      // The arc from a pole is the distance in latitude.
      EXPECT_NEAR(r.range, std::fabs(pole - station.lat) * 69.041, 0.05);
      ExpectBearingInRange(r.bearing);
    }
    // More than 30 degrees from the equator the cosine of the bearing comes
    // out exactly 0 (geometry.cpp): 90.00021, or mirrored 269.99979 for a
    // station west of home's meridian.
    for (const double lat : {-89.0, -60.0, -30.5, 30.5, 45.0, 89.0}) {
      for (const double lon : {-170.0, -90.0, -0.5, 0.5, 90.0, 170.0}) {
        const Result r = Calc({pole, 0}, {lat, lon});
        EXPECT_NEAR(r.bearing, lon > 0 ? 269.99979 : 90.00021, 0.00001) << lat << " " << lon;
      }
    }
  }
}

// Against values worked out without this code. Every range is the
// formula's known offset, testing::kRangeOffsetMiles, longer than the arc
// (range_of_arc); the arccosine's offset shifts the bearings by more the
// nearer the station (README, Accuracy).
//
// How far the offset can move a bearing, degrees, for an arc of `miles`:
// the bearing's cosine is worked out with the sine of the lengthened arc,
// off by the offset times the arc's cotangent in relative terms, and near
// due north or south (a cosine near 1) an arccosine turns a relative error
// e into an angle of up to sqrt(2 e). A thousandth of a degree more for
// the rounding.
double bearing_slack(double miles) {
  const double arc = miles / kMilesPerRadian;
  const double relative = kAcsOffset * std::fabs(std::cos(arc) / std::sin(arc));
  return std::sqrt(2 * relative) * 180 / std::numbers::pi + 1e-3;
}

// The difference of two bearings, degrees, a whole turn apart being none.
double bearing_off(double a, double b) {
  return std::fabs(std::remainder(a - b, 360.0));
}

TEST(Calc, KnownArcs) {
  struct Case {
    const char* what;
    Position home, station;
    double arc_degrees;  // the great circle between them, by hand
    double bearing;      // the true initial bearing, by hand
  };
  for (const Case& c : std::vector<Case>{
           {"a quarter turn east along the equator", {0, 0}, {0, -90}, 90, 90},
           {"a quarter turn west along the equator", {0, 0}, {0, 90}, 90, 270},
           {"equator to the north pole", {0, 30}, {90, 30}, 90, 0},
           {"one degree of a meridian, southward", {10, 0}, {9, 0}, 1, 180},
           {"across the pole along a meridian", {60, 0}, {60, 180}, 60, 0},
           {"a third of the equator east", {0, 10}, {0, -110}, 120, 90},
           {"45 degrees up the meridian of Greenwich", {-20, 0}, {25, 0}, 45, 0},
       }) {
    SCOPED_TRACE(c.what);
    const Result r = Calc(c.home, c.station);
    EXPECT_NEAR(r.range, range_of_arc(c.arc_degrees), 1e-6);
    EXPECT_LE(bearing_off(r.bearing, c.bearing), bearing_slack(r.range));
  }
}

// The cells of the README's accuracy table: independent results worked out
// by scripts/accuracy.py with GeographicLib on rbear's own sphere.
struct TableRow {
  std::string name;
  Position station;
  double bearing, range;  // the sphere's, to one decimal
};
std::vector<TableRow> readme_accuracy_table() {
  std::ifstream in(std::string(RBEAR_SOURCE_DIR) + "/README.md");
  std::vector<TableRow> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("| ", 0) != 0) continue;
    std::vector<std::string> cells;
    std::stringstream cut(line.substr(1));
    for (std::string cell; std::getline(cut, cell, '|');) cells.push_back(cell);
    // station | lat | long (W+) | rbear bearing | sphere | WGS84 | rbear range | sphere | WGS84
    if (cells.size() != 9 || cells[0].find("station") != std::string::npos) continue;
    try {
      rows.push_back({cells[0],
                      {std::stod(cells[1]), std::stod(cells[2])},
                      std::stod(cells[4]),
                      std::stod(cells[7])});
    } catch (const std::exception&) {
      continue;  // not a row of numbers
    }
  }
  return rows;
}

TEST(Calc, AgreesWithTheReadmeAccuracyTable) {
  const std::vector<TableRow> rows = readme_accuracy_table();
  ASSERT_GE(rows.size(), 10u) << "the accuracy table of README.md was not found";
  for (const TableRow& row : rows) {
    SCOPED_TRACE(row.name);
    const Result r = Calc({40.70, 74.00}, row.station);
    // The table's rounding, and the offset.
    EXPECT_NEAR(r.range, row.range + testing::kRangeOffsetMiles, 0.05 + 1e-6);
    EXPECT_LE(bearing_off(r.bearing, row.bearing), 0.05 + bearing_slack(r.range));
  }
}

// GeodSolve (GeographicLib, Debian package geographiclib-tools) on a sphere
// of 69.041 miles a degree, for random pairs of places.
TEST(Calc, AgreesWithGeodSolveOnTheSameSphere) {
  if (std::system("command -v GeodSolve >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "GeodSolve (Debian package geographiclib-tools) is not installed";
  }
  std::mt19937_64 rng(25);
  std::uniform_real_distribution<double> lat(-89, 89), lon(-180, 180);
  std::vector<std::pair<Position, Position>> pairs;
  for (int n = 0; n < 2000; ++n) pairs.push_back({{lat(rng), lon(rng)}, {lat(rng), lon(rng)}});
  const std::string in = ::testing::TempDir() + "geodsolve-in.txt";
  const std::string out = ::testing::TempDir() + "geodsolve-out.txt";
  {
    std::ofstream f(in);
    f.precision(17);
    // GeodSolve counts longitude east positive.
    for (const auto& [a, b] : pairs)
      f << a.lat << ' ' << -a.lon << ' ' << b.lat << ' ' << -b.lon << '\n';
  }
  std::ostringstream command;
  command.precision(17);
  command << "GeodSolve -i -p 9 -e " << kMilesPerRadian << " 0 < '" << in << "' > '" << out << "'";
  ASSERT_EQ(std::system(command.str().c_str()), 0) << command.str();
  std::ifstream results(out);
  int compared = 0;
  for (const auto& [home, station] : pairs) {
    double azimuth = 0, back = 0, miles = 0;
    ASSERT_TRUE(results >> azimuth >> back >> miles);
    const Result r = Calc(home, station);
    EXPECT_NEAR(r.range, miles + testing::kRangeOffsetMiles, 1e-6)
        << home.lat << " " << home.lon << " -> " << station.lat << " " << station.lon;
    // Bearings away from home and the antipode, where the offset's shift
    // has a bound.
    if (miles > 10 && miles < 180 * 69.041 - 10) {
      ++compared;
      EXPECT_LE(bearing_off(r.bearing, azimuth), bearing_slack(miles))
          << home.lat << " " << home.lon << " -> " << station.lat << " " << station.lon;
    }
  }
  EXPECT_GT(compared, 1900);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// Neither a division by zero nor an invalid operation is ever made for
// finite positions, the awkward ones included.
TEST(Calc, NoDivisionByZeroOrInvalidOperation) {
  const std::vector<std::pair<Position, Position>> cases = {
      {{0, 0}, {0, 0}},         {{40.7, 74}, {40.7, 74}},
      {{0, 0}, {0, 180}},       {{40.7, 74}, {-40.7, -106}},
      {{90, 0}, {10, 20}},      {{-90, 0}, {-90, 0}},
      {{40.7, 74}, {60, 74}},   {{40.7, 74}, {-60, 74}},
      {{95, 400}, {-95, -400}},
  };
  for (const auto& [home, station] : cases) {
    std::feclearexcept(FE_ALL_EXCEPT);
    const Result r = Calc(home, station);
    EXPECT_FALSE(std::fetestexcept(FE_DIVBYZERO | FE_INVALID))
        << home.lat << " " << home.lon << " -> " << station.lat << " " << station.lon;
    EXPECT_TRUE(std::isfinite(r.range));
    ExpectBearingInRange(r.bearing);
  }
}

TEST(Calc, ExtremeFiniteArgumentsStayInRange) {
  const double big = 1.7e308;
  for (const auto& in : std::vector<std::vector<double>>{
           {big, -big, -big, big}, {0, -big, 0, big}, {1e-310, 0, -1e-310, 0}, {1e300, 2, 3, 4}}) {
    double range = -1.0;
    double bearing = -1.0;
    CALC(in[0], in[1], in[2], in[3], range, bearing);
    EXPECT_TRUE(std::isfinite(range));
    EXPECT_GE(range, 0.0);
    EXPECT_LE(range, 12427.395);
    ExpectBearingInRange(bearing);
  }
}

TEST(Calc, NonFiniteArgumentsStillGiveAFiniteBearing) {
  for (const double bad : {NAN, INFINITY, -INFINITY}) {
    double range = 0.0;
    double bearing = -1.0;
    CALC(0.5, bad, 0.5, 0.2, range, bearing);
    EXPECT_EQ(bearing, 0.0);
    CALC(bad, 0.1, 0.5, 0.2, range, bearing);
    EXPECT_EQ(bearing, 0.0);
  }
}

}  // namespace
}  // namespace rbear
