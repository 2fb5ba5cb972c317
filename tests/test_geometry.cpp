// Range and bearing: ACS and CALC.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "station/geometry.h"

namespace rbear {
namespace {

constexpr double kR0 = std::numbers::pi / 180.0;              // radians per degree
constexpr double kThreeDecimals = 0.0005;                     // a value rounded to 3 decimals
constexpr double kAcsOffset = 1.5708 - std::numbers::pi / 2;  // radians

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
  const Position home{40.70, 74.00};
  struct Case {
    Position station;
    double range;
    double bearing;
  };
  for (const Case& c : std::vector<Case>{
           {{51.50, 0.12}, 3459.357, 51.213},      // east, no mirror step
           {{34.05, 118.25}, 2444.483, 273.709},   // west, mirrored
           {{35.70, -139.70}, 6736.122, 332.965},  // east longitude, mirrored
           {{-36.90, -174.80}, 8812.790, 250.322},
           {{60.00, 74.00}, 1332.506, 0.263},   // due north: the ACS offset shows
           {{30.00, 74.00}, 738.753, 179.643},  // due south: a sine of 0 is not mirrored
           {{41.70, 74.00}, 69.056, 1.176},
           {{60.00, 74.10}, 1332.513, 359.697},
           {{-60.00, 74.00}, 6952.443, 180.000},  // C1 just below -1
       }) {
    SCOPED_TRACE(std::to_string(c.station.lat) + " " + std::to_string(c.station.lon));
    const Result r = Calc(home, c.station);
    EXPECT_NEAR(r.range, c.range, kThreeDecimals);
    EXPECT_NEAR(r.bearing, c.bearing, kThreeDecimals);
  }
}

TEST(Calc, CosineAboveOneGivesExactlyNorth) {
  const Result r = Calc({-40.00, 74.00}, {60.00, 74.00});
  EXPECT_NEAR(r.range, 6904.115, kThreeDecimals);
  EXPECT_EQ(r.bearing, 0.0);
}

TEST(Calc, CosineBelowMinusOneGivesExactlySouth) {
  const Result r = Calc({40.70, 74.00}, {-60.00, 74.00});
  EXPECT_EQ(r.bearing, 180.0);  // B0 = pi, not ACS of a value near -1
}

TEST(Calc, AlongTheEquator) {
  const Result east = Calc({0, 0}, {0, -90});
  EXPECT_NEAR(east.range, 6213.705, kThreeDecimals);
  EXPECT_NEAR(east.bearing, 90.00021, 1e-5);
  const Result west = Calc({0, 0}, {0, 90});
  EXPECT_NEAR(west.range, 6213.705, kThreeDecimals);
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
  // What geometry.h and the manual say of it: range 0 and bearing 0, or, when
  // R1 rounds just below 1, the arc of ACS's offset (0.0146 mile) and the
  // bearing of ACS(0), 1.5708 rad = 90.00021 degrees, never mirrored.
  std::mt19937_64 rng(26);
  std::uniform_real_distribution<double> lat(-89.99, 89.99), lon(-180, 180);
  int nineties = 0;
  for (int n = 0; n < 2000; ++n) {
    const Position p{lat(rng), lon(rng)};
    const Result r = Calc(p, p);
    if (r.range == 0.0) {
      EXPECT_EQ(r.bearing, 0.0) << p.lat << " " << p.lon;
    } else {
      ++nineties;
      EXPECT_NEAR(r.range, 0.0146, 0.0001) << p.lat << " " << p.lon;
      EXPECT_NEAR(r.bearing, 90.00021, 0.00001) << p.lat << " " << p.lon;
    }
  }
  EXPECT_GT(nineties, 0);
  EXPECT_LT(nineties, 1000);
}

TEST(Calc, StationAtTheAntipode) {
  // R1 computed as exactly -1, or below -1 and held at -1: 180 degrees of
  // arc, ACS(-1) being pi itself.
  for (const auto& [home, station] : std::vector<std::pair<Position, Position>>{
           {{0, 0}, {0, 180}}, {{-26.3, 74.0}, {26.3, -106.0}}, {{-74.6, 74.0}, {74.6, -106.0}}}) {
    const Result exact = Calc(home, station);
    EXPECT_EQ(exact.range, 180 * 69.041);
    ExpectBearingInRange(exact.bearing);
  }
  for (const Position p : {Position{40.70, 74.00}, Position{51.5, 0.12}, Position{-36.9, -174.8}}) {
    const Result r = Calc(p, {-p.lat, p.lon - 180});
    EXPECT_GE(r.range, 12427.38 - 1e-9);
    EXPECT_LT(r.range, 12427.395);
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
    // out exactly 0 (geometry.h): 90.00021, or mirrored 269.99979 for a
    // station west of home's meridian.
    for (const double lat : {-89.0, -60.0, -30.5, 30.5, 45.0, 89.0}) {
      for (const double lon : {-170.0, -90.0, -0.5, 0.5, 90.0, 170.0}) {
        const Result r = Calc({pole, 0}, {lat, lon});
        EXPECT_NEAR(r.bearing, lon > 0 ? 269.99979 : 90.00021, 0.00001) << lat << " " << lon;
      }
    }
  }
}

// Neither a division by zero nor an invalid operation is ever made for
// finite positions, the awkward ones included.
// The formula as written, every sine and cosine called where it appears
// (for arguments whose longitude difference is an ordinary number).
void CalcTermByTerm(double l1, double w1, double l2, double w2, double& range, double& bearing) {
  const double pi = std::numbers::pi;
  auto acs = [pi](double x) {
    if (x == 1.0) return 0.0;
    if (x == -1.0) return pi;
    return 1.5708 - std::atan(x / std::sqrt(1.0 - x * x));
  };
  double r1 = std::sin(l1) * std::sin(l2) + (std::cos(l1) * std::cos(l2)) * std::cos(w2 - w1);
  if (r1 < -1.0) r1 = -1.0;
  if (r1 > 1.0) r1 = 1.0;
  const double r2 = acs(r1);
  range = ((r2 * 180.0) / pi) * 69.041;
  const double divisor = std::cos(l1) * std::sin(r2);
  const double c1 = divisor == 0.0 ? NAN : (std::sin(l2) - std::sin(l1) * r1) / divisor;
  if (!std::isfinite(c1)) {
    bearing = 0.0;  // the program's choice for an undefined bearing
    return;
  }
  const double b0 = c1 > 1.0 ? 0.0 : c1 < -1.0 ? pi : acs(c1);
  double b1 = (b0 * 180.0) / pi;
  if (std::sin(w1 - w2) < 0.0) b1 = 360.0 - b1;
  bearing = b1;
}

TEST(Calc, SameBitsAsTheFormulaTermByTerm) {
  // CALC takes each sine and cosine once (the longitude difference's cosine
  // and sine from one angle): its results must be those of the formula
  // with every function called where it appears, to the last bit.
  std::mt19937_64 rng(31);
  auto degrees = [&rng](double limit) {
    return std::uniform_real_distribution<double>(-limit, limit)(rng) * kR0;
  };
  std::vector<std::vector<double>> cases = {
      {40.7 * kR0, 74 * kR0, 40.7 * kR0, 74 * kR0},
      {0, 0, 0, 180 * kR0},
      {90 * kR0, 0, 10 * kR0, 20 * kR0},
      {-90 * kR0, 0, -90 * kR0, 0},
      {40.7 * kR0, 74 * kR0, -40.7 * kR0, -106 * kR0},
      {95 * kR0, 400 * kR0, -95 * kR0, -400 * kR0},
  };
  for (int n = 0; n < 100000; ++n)
    cases.push_back({degrees(90), degrees(180), degrees(90), degrees(180)});
  for (int n = 0; n < 20000; ++n)
    cases.push_back({degrees(100), degrees(500), degrees(100), degrees(500)});
  for (const auto& in : cases) {
    double range = -1.0;
    double bearing = -1.0;
    double expected_range = -2.0;
    double expected_bearing = -2.0;
    CALC(in[0], in[1], in[2], in[3], range, bearing);
    CalcTermByTerm(in[0], in[1], in[2], in[3], expected_range, expected_bearing);
    ASSERT_EQ(range, expected_range) << in[0] << " " << in[1] << " " << in[2] << " " << in[3];
    ASSERT_EQ(bearing, expected_bearing) << in[0] << " " << in[1] << " " << in[2] << " " << in[3];
  }
}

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
