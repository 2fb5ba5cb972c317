// Positions as people type them, parsed to degrees (north and east
// positive): each case worked out by hand from the degrees, minutes and
// seconds it is written in.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "data/position.h"

namespace rbear::data {
namespace {

// One row of the table, which becomes one test. The name is appended to the test's name, so it
// must be unique in the table and hold only letters, digits and underscores.
struct PositionText {
  const char* name;  // the case's name in ctest
  const char* text;
  std::optional<LatLon> expected;  // nullopt: refused
  const char* reason = "";         // a part of the refusal's reason
};

// 40°42'46" is 40 + 42/60 + 46/3600; 74°0'21" is 74 + 21/3600.
constexpr double kNewYorkLat = 40 + 42.0 / 60 + 46.0 / 3600;
// The minus covers the whole sum, since minutes and seconds lead away from zero as the degrees do:
// -(74 + 0.005833) is -74.005833, while -74 + 0.005833 would lie east of it.
constexpr double kNewYorkLon = -(74 + 21.0 / 3600);

class Positions : public ::testing::TestWithParam<PositionText> {};

TEST_P(Positions, ParseToTheDegreesTheyAreWrittenIn) {
  const PositionText& c = GetParam();
  std::string reason;
  const std::optional<LatLon> got = parse_position(c.text, reason);
  if (!c.expected) {
    // The streamed values are evaluated only when the expectation fails, which is when got holds a
    // position, so reading through it here is valid.
    EXPECT_FALSE(got) << c.text << " gave " << got->lat << " " << got->lon;
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    return;
  }
  // ASSERT rather than EXPECT: it leaves the test on a refusal, so the lines below never read an
  // empty optional.
  ASSERT_TRUE(got) << c.text << ": " << reason;
  // The tolerance allows for rounding when the parser adds the parts in another order. Doubles
  // near 151 lie about 2.8e-14 apart, so 1e-12 is some 35 steps, yet far below one second of arc
  // (about 2.8e-4 degrees).
  EXPECT_NEAR(got->lat, c.expected->lat, 1e-12) << c.text;
  EXPECT_NEAR(got->lon, c.expected->lon, 1e-12) << c.text;
  // -0.0 compares equal to 0, so the comparison above cannot tell them apart; only the sign bit
  // does.
  EXPECT_FALSE(std::signbit(got->lat) && got->lat == 0) << "a negative zero";
}

// The degree and prime marks are spelled as UTF-8 bytes, and the literals are split after them
// because a hex escape takes in every hex digit that follows: "\xB042" would be read as one
// escape. Without letters the parts are shared evenly, so "-33 52 151 12.5" is two and two. FN20
// gives the middle of its grid square: longitude 5*20 - 180 + 2*2 + 1 = -75, latitude 13*10 - 90 +
// 0 + 0.5 = 40.5.
INSTANTIATE_TEST_SUITE_P(
    Table, Positions,
    ::testing::Values(
        PositionText{"SignedDecimals", "-33.87 151.21", LatLon{-33.87, 151.21}},
        PositionText{"CommaBetween", "51.5,-0.12", LatLon{51.5, -0.12}},
        PositionText{"LettersAfter", "40.71N 74.01W", LatLon{40.71, -74.01}},
        PositionText{"LettersBefore", "S33.87 E151.21", LatLon{-33.87, 151.21}},
        PositionText{"BlankBeforeLetter", "40.71 N 74.01 W", LatLon{40.71, -74.01}},
        PositionText{"BlankAfterLetter", "N 40.71 W 74.01", LatLon{40.71, -74.01}},
        PositionText{"LettersSayTheOrder", "74.01 W 40.71 N", LatLon{40.71, -74.01}},
        PositionText{"DmsWithMarks",
                     "40\xC2\xB0"
                     "42'46\"N 74\xC2\xB0"
                     "0'21\"W",
                     LatLon{kNewYorkLat, kNewYorkLon}},
        PositionText{"DmsWithPrimes",
                     "40\xC2\xB0"
                     "42\xE2\x80\xB2"
                     "46\xE2\x80\xB3N 74\xC2\xB0"
                     "0\xE2\x80\xB2"
                     "21\xE2\x80\xB3W",
                     LatLon{kNewYorkLat, kNewYorkLon}},
        PositionText{"DmsWithBlanks", "40 42 46 N 74 00 21 W", LatLon{kNewYorkLat, kNewYorkLon}},
        // A comma after the letter that ended the latitude.
        PositionText{"CommaAfterLetter", "40.71 N, 74.01 W", LatLon{40.71, -74.01}},
        PositionText{"TwoCommas", "40.71 N,, 74.01 W", std::nullopt, "is not a position"},
        PositionText{"LeadingComma", ", 40.71 74.01", std::nullopt, "is not a position"},
        PositionText{"DmsWithBlanksAndComma", "40 42 46, -74 0 21",
                     LatLon{kNewYorkLat, kNewYorkLon}},
        PositionText{"DmsSignedNoLetters", "-33 52 151 12.5",
                     LatLon{-(33 + 52.0 / 60), 151 + 12.5 / 60}},
        PositionText{"DegreesAndDecimalMinutes",
                     "40\xC2\xB0"
                     "42.5' S 74\xC2\xB0"
                     "30' E",
                     LatLon{-(40 + 42.5 / 60), 74.5}},
        PositionText{"Locator", "FN20", LatLon{40.5, -75}},
        PositionText{"WholeTurnEdge", "-90 180", LatLon{-90, 180}},
        // Refused.
        PositionText{"OneNumber", "40.71", std::nullopt, "is not a position"},
        PositionText{"MinutesOf60", "40 60 00 N 74 0 0 W", std::nullopt, "minutes and seconds"},
        PositionText{"SecondsOf60", "40 42 60 N 74 0 0 W", std::nullopt, "minutes and seconds"},
        PositionText{"FractionBeforeTheLastPart", "40.5 30 N 74 0 W", std::nullopt,
                     "minutes and seconds"},
        PositionText{"MinutesWithoutDegrees", "42'30\"N 74 W", std::nullopt, "is not a latitude"},
        PositionText{"SignAndLetter", "-40N 74W", std::nullopt, "both a sign and a hemisphere"},
        PositionText{"TwoLatitudes", "40N 74N", std::nullopt, "other axis"},
        PositionText{"TwoLettersOnOne", "N40N 74W", std::nullopt, "is not a position"},
        PositionText{"BeyondTheLimit", "90 0 1 N 0 E", std::nullopt, "beyond 90"},
        PositionText{"OddNumberOfParts", "40 42 46 74 0", std::nullopt, "is not a position"},
        PositionText{"Exponent", "1e3 0", std::nullopt, "other axis"},
        PositionText{"Words", "abc def", std::nullopt, "is not a position"}),
    [](const ::testing::TestParamInfo<PositionText>& info) { return info.param.name; });

// A lone number does not say which axis it is on, so each row names it.
struct CoordinateText {
  const char* name;
  const char* text;
  Axis axis;
  std::optional<double> expected;
};

class Coordinates : public ::testing::TestWithParam<CoordinateText> {};

TEST_P(Coordinates, ParseAloneAsACsvColumnHoldsThem) {
  const CoordinateText& c = GetParam();
  std::string reason;
  const std::optional<double> got = parse_coordinate(c.text, c.axis, reason);
  if (!c.expected) {
    EXPECT_FALSE(got) << c.text;
    // Any wording will do here, but a refusal must come with some reason.
    EXPECT_FALSE(reason.empty());
    return;
  }
  ASSERT_TRUE(got) << reason;
  EXPECT_NEAR(*got, *c.expected, 1e-12);
}

// "40 N 74 W" must be refused as a whole, not read as 40 with the rest dropped. "40 N" is a sound
// latitude, refused only because the row asks for a longitude.
INSTANTIATE_TEST_SUITE_P(
    Table, Coordinates,
    ::testing::Values(CoordinateText{"Decimal", " 40.71 ", Axis::kLatitude, 40.71},
                      CoordinateText{"BlankLetter", "74.01 W", Axis::kLongitude, -74.01},
                      CoordinateText{"Dms", "74 0 21 W", Axis::kLongitude, kNewYorkLon},
                      CoordinateText{"SignedDms",
                                     "-74\xC2\xB0"
                                     "0'21\"",
                                     Axis::kLongitude, kNewYorkLon},
                      CoordinateText{"WrongAxisLetter", "40 N", Axis::kLongitude, std::nullopt},
                      CoordinateText{"TwoCoordinates", "40 N 74 W", Axis::kLatitude, std::nullopt},
                      CoordinateText{"Empty", "", Axis::kLatitude, std::nullopt}),
    [](const ::testing::TestParamInfo<CoordinateText>& info) { return info.param.name; });

}  // namespace
}  // namespace rbear::data
