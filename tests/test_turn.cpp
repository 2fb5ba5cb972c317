// rbear-turn's pure parts: the azimuth chosen within a rotator's range,
// the progress line, the network address, and the command line shared by
// the programs beside rbear.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "turn/limits.h"
#include "turn/progress.h"
#include "turn/rotator.h"

namespace rbear::turn {
namespace {

struct LimitCase {
  const char* name;
  double bearing, present, min_az, max_az;
  bool found;
  double azimuth;
};

class RotatorAzimuth : public ::testing::TestWithParam<LimitCase> {};

TEST_P(RotatorAzimuth, IsTheTurnWithinTheRangeNearestThePresentAzimuth) {
  const LimitCase& c = GetParam();
  const std::optional<double> az = rotator_azimuth(c.bearing, c.present, c.min_az, c.max_az);
  ASSERT_EQ(az.has_value(), c.found);
  if (c.found) {
    EXPECT_DOUBLE_EQ(*az, c.azimuth);
  }
}

const LimitCase kLimitCases[] = {
    {"PlainRotator", 123.4, 0, 0, 360, true, 123.4},
    {"PlainRotatorNeverTurnsPastItsStop", 350, 10, 0, 360, true, 350},
    // A 450-degree rotator near its upper end takes the overlap...
    {"OverlapTakenFromNearTheTop", 10, 350, 0, 450, true, 370},
    // ...and near its lower end the bearing itself.
    {"OverlapLeftFromNearTheBottom", 10, 40, 0, 450, true, 10},
    {"OverlapOnlyOneTurnFits", 100, 350, 0, 450, true, 100},
    // A rotator stopped at south turns across north the short way.
    {"SouthStopAcrossNorthWestward", 350, 5, -180, 180, true, -10},
    {"SouthStopAcrossNorthEastward", 10, -5, -180, 180, true, 10},
    {"SouthStopAtItsEnd", 180, 100, -180, 180, true, 180},
    {"SouthStopOtherEndNearer", 180, -100, -180, 180, true, -180},
    // hamlib's dummy rotator turns from -180 to 450.
    {"DummyRangeThreeTurnsFit", 30, 0, -180, 450, true, 30},
    {"DummyRangeBelowNorth", 359, 0, -180, 450, true, -1},
    {"DummyRangeFarEnd", 80, 420, -180, 450, true, 440},
    {"BothEndsIncluded", 90, 0, 0, 90, true, 90},
    // The present azimuth outside the range (a rotator past its stop).
    {"PresentBelowRange", 20, -30, 0, 90, true, 20},
    {"OutsideANarrowRange", 180, 0, 0, 90, false, 0},
    {"OutsideJustPastTheEnd", 90.5, 0, 0, 90, false, 0},
    {"TwoAsNearTakesTheLower", 180, 0, -180, 180, true, -180},
    {"EmptyRange", 10, 0, 90, 0, false, 0},
};

INSTANTIATE_TEST_SUITE_P(Table, RotatorAzimuth, ::testing::ValuesIn(kLimitCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AngleBetween, CountsNoWholeTurns) {
  const struct {
    double a, b, angle;
  } cases[] = {{355, -5, 0}, {370, 10, 0}, {1, 359, 2}, {-179, 179, 2}, {0, 180, 180}, {45, 40, 5}};
  for (const auto& c : cases) {
    EXPECT_NEAR(angle_between(c.a, c.b), c.angle, 1e-9) << c.a << " " << c.b;
  }
}

TEST(Progress, BarFollowsTheTurnEitherWay) {
  const Turn east{"W1AW", "short path", 60, 0, 60};
  const Turn west{"W1AW", "short path", 350, 0, -10};
  EXPECT_DOUBLE_EQ(turn_done(east, 30), 0.5);
  EXPECT_DOUBLE_EQ(turn_done(west, -5), 0.5);
  EXPECT_DOUBLE_EQ(turn_done(east, -3), 0);  // gone the wrong way
  EXPECT_DOUBLE_EQ(turn_done(east, 61), 1);
  EXPECT_DOUBLE_EQ(turn_done({"X", "short path", 0, 5, 5}, 5), 1);
}

TEST(Progress, LineHoldsTargetNowBarAndStationAndNeverWraps) {
  const Turn turn{"JA1ABC Tokyo", "short path", 330.04, 0, -29.96};
  const std::string line = progress_line(turn, -15, 80);
  EXPECT_EQ(line, "target  -30.0  now  -15.0  [##########----------]  JA1ABC Tokyo");
  for (const std::size_t columns : {26, 20, 1, 0}) {
    const std::string narrow = progress_line(turn, -15, columns);
    EXPECT_LT(narrow.size(), std::max<std::size_t>(columns, 1)) << columns;
    // The numbers come first and are cut last.
    EXPECT_EQ(narrow, line.substr(0, narrow.size())) << columns;
  }
  // Narrower: the bar shrinks first, down to five characters, then the
  // station is cut; never the numbers.
  EXPECT_EQ(progress_line(turn, -15, 50), "target  -30.0  now  -15.0  [###---]  JA1ABC Tokyo");
  EXPECT_EQ(progress_line(turn, -15, 40), "target  -30.0  now  -15.0  [###--]  JA1");
}

TEST(Progress, WhereTextGivesTheBearingOfAnAzimuthPastAWholeTurn) {
  EXPECT_EQ(where_text(123.44), "at 123.4 deg");
  EXPECT_EQ(where_text(-10), "at -10.0 deg (bearing 350.0)");
  EXPECT_EQ(where_text(370), "at 370.0 deg (bearing 10.0)");
  // Judged as shown: no bearing of 360.0 for an azimuth just below north.
  EXPECT_EQ(where_text(-0.01), "at 0.0 deg");
  EXPECT_EQ(where_text(359.97), "at 360.0 deg (bearing 0.0)");
  EXPECT_EQ(where_text(-0.06), "at -0.1 deg (bearing 359.9)");
}

TEST(Progress, BearingTextStaysBelowAWholeTurn) {
  const struct {
    double bearing;
    const char* text;
  } cases[] = {{0, "0.0"}, {15.46, "15.5"}, {359.94, "359.9"}, {359.97, "0.0"}, {-0.01, "0.0"}};
  for (const auto& c : cases) EXPECT_EQ(bearing_text(c.bearing), c.text) << c.bearing;
}

TEST(NetworkAddress, AddsTheDaemonsPortWhenNoneIsGiven) {
  const struct {
    const char* given;
    const char* address;
  } cases[] = {{"", "localhost:4533"},       {"shack", "shack:4533"},
               {"shack:4600", "shack:4600"}, {"192.0.2.7", "192.0.2.7:4533"},
               {"[::1]", "[::1]:4533"},      {"[::1]:4600", "[::1]:4600"}};
  for (const auto& c : cases) EXPECT_EQ(network_address(c.given), c.address) << c.given;
}

}  // namespace
}  // namespace rbear::turn
