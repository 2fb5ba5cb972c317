// The small text tools and the position conversion of the programs beside
// rbear: each a table of cases, the edges each rule draws included.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "data/lat_lon.h"
#include "data/text_tools.h"

namespace {

using rbear::data::decimal_text;
using rbear::data::shortest_text;
using rbear::data::trimmed;

// The second argument is the set of characters to strip, and the three sets differ in reach: the
// "\vK1ABC\f" row keeps its ends under kFieldBlanks, and the "\tFN20 " row loses only its space
// under kBlankOnly. Text made of blanks alone trims to empty.
TEST(TextTools, TrimmedStripsOnlyTheGivenBlanksAtTheEnds) {
  struct Case {
    std::string_view text;
    std::string_view blanks;
    std::string_view expected;
  };
  const Case cases[] = {
      {"  FN20xr  ", rbear::data::kWhiteSpace, "FN20xr"},
      {"\t\v\f\r\n 40.71N \r\n", rbear::data::kWhiteSpace, "40.71N"},
      {"a b", rbear::data::kWhiteSpace, "a b"},  // blanks inside are kept
      {" \t\r\n", rbear::data::kWhiteSpace, ""},
      {"", rbear::data::kWhiteSpace, ""},
      {"\vK1ABC\f", rbear::data::kFieldBlanks, "\vK1ABC\f"},  // VT and FF are no field blanks
      {"\r\n K1ABC\t", rbear::data::kFieldBlanks, "K1ABC"},
      {"\tFN20 ", rbear::data::kBlankOnly, "\tFN20"},  // a tab is no blank here
      {"x", rbear::data::kBlankOnly, "x"},
  };
  for (const Case& c : cases) {
    // The quotes in the failure message make blanks at either end visible.
    EXPECT_EQ(trimmed(c.text, c.blanks), c.expected) << '"' << c.text << '"';
  }
}

TEST(TextTools, CaseFoldingChangesOnlyAsciiLetters) {
  struct Case {
    std::string_view text, upper, lower;
  };
  // A hex escape takes in every hex digit that follows it, so a letter from a to f right after
  // \xA9 would become part of the escape. The z ends it.
  const Case cases[] = {
      {"dl1abc/p", "DL1ABC/P", "dl1abc/p"},
      {"GridSquare_Ext", "GRIDSQUARE_EXT", "gridsquare_ext"},
      {"\xC3\xA9z@[`{", "\xC3\xA9Z@[`{", "\xC3\xA9z@[`{"},  // UTF-8 and the neighbours of A-Z, a-z
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rbear::data::upper(c.text), c.upper) << c.text;
    EXPECT_EQ(rbear::data::lower(c.text), c.lower) << c.text;
    // This compares the two expected columns, not the results above, so same_folded is tested
    // apart from upper and lower.
    EXPECT_TRUE(rbear::data::same_folded(c.upper, c.lower)) << c.text;
  }
  // The first pair differs in length alone, which a comparison stopping at the end of the shorter
  // text would miss. The second has equal lengths and differs in its last letter.
  EXPECT_FALSE(rbear::data::same_folded("K1AB", "K1ABC"));
  EXPECT_FALSE(rbear::data::same_folded("K1AB", "K1AC"));
  EXPECT_FALSE(rbear::data::same_folded("@", "`"));  // 0x40 and 0x60 differ by the case bit alone
}

// The decimals are a limit, not a fixed width: 2000 to three places is 2000.000, of which the
// zeros and the bare point go.
TEST(TextTools, DecimalTextRoundsAndDropsTrailingZeros) {
  struct Case {
    double value;
    int decimals;
    std::string_view expected;
  };
  const Case cases[] = {
      {2000, 3, "2000"},  {0.5, 3, "0.5"},
      {40.70, 4, "40.7"}, {-0.01, 1, "0"},  // no "-0"
      {-0.0, 0, "0"},     {-74.0416666667, 6, "-74.041667"},
      {35.7, 6, "35.7"},  {100, 0, "100"},  // no decimals: the zeros of the whole part stay
      {0.125, 2, "0.12"},                   // rounded to even, as the exact binary value lies
      {12.34, 1, "12.3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decimal_text(c.value, c.decimals), c.expected) << c.value << " " << c.decimals;
  }
}

TEST(TextTools, ShortestTextReadsBackExactly) {
  struct Case {
    double value;
    std::string_view expected;
  };
  const Case cases[] = {
      {1, "1"},
      {12.5, "12.5"},
      {0.0001, "1e-04"},  // the shorter of the two forms
      {0.001, "0.001"},
      {1e-300, "1e-300"},
      {-74.041667, "-74.041667"},
      {0.1 + 0.2, "0.30000000000000004"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shortest_text(c.value), c.expected);
    // The comparison is exact on purpose. 0.1 + 0.2 is not the double nearest 0.3, so it needs all
    // 17 digits to read back as itself.
    EXPECT_EQ(std::stod(std::string(c.expected)), c.value);
  }
  // The string starts with text in it to show that append_shortest adds to the end and keeps what
  // was there.
  std::string out = "x=";
  rbear::data::append_shortest(out, -0.5);
  EXPECT_EQ(out, "x=-0.5");
}

// Blanks are treated unevenly: one in front is accepted, one behind makes the text no number.
TEST(TextTools, NumberOfTakesAWholeFiniteNumberInRange) {
  struct Case {
    std::string text;
    std::optional<double> value;
  };
  const Case cases[] = {
      {"45", 45},
      {"-0.5", -0.5},
      {"1e3", 1000},
      {" 12.5", 12.5},
      {"", std::nullopt},
      {"12x", std::nullopt},
      {"12 ", std::nullopt},
      {"nan", std::nullopt},
      {"inf", std::nullopt},
      {"1e400", std::nullopt},   // beyond a double
      {"1e-400", std::nullopt},  // below the smallest one: not 0
  };
  // Comparing the optionals covers both outcomes: equal values, or both empty. A failed reading
  // thus can't pass for 0.
  for (const Case& c : cases) EXPECT_EQ(rbear::data::number_of(c.text), c.value) << c.text;
}

TEST(LatLon, TheListsWestPositiveLongitudeFlipsWithoutANegativeZero) {
  struct Case {
    double lon, flipped;
  };
  const Case cases[] = {{74.01, -74.01}, {-151.21, 151.21}, {180, -180}, {0.0, 0.0}, {-0.0, 0.0}};
  for (const Case& c : cases) {
    const double west = rbear::data::west_positive(c.lon);
    EXPECT_EQ(west, c.flipped) << c.lon;
    // -0.0 == 0.0 holds, so the comparison above can't tell the two apart; only the sign bit does.
    EXPECT_FALSE(west == 0 && std::signbit(west)) << c.lon << " gives a negative zero";
    // Turning the sign twice gives the longitude back: 74.01 becomes -74.01, then 74.01 again.
    EXPECT_EQ(rbear::data::east_positive(west), c.lon == 0 ? 0.0 : c.lon) << c.lon;
    // Only the longitude changes sign here; the latitude comes through as given.
    const rbear::data::LatLon pos = rbear::data::from_list_fields(40.71, c.lon);
    EXPECT_EQ(pos.lat, 40.71);
    EXPECT_EQ(pos.lon, c.flipped);
  }
}

TEST(LatLon, WithinGlobeHoldsTheEdgesAndNothingBeyond) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double lat, lon;
    bool within;
  };
  // Every ordered comparison with NaN is false, so a check that only rejects values beyond the
  // limits would let NaN in. The NaN rows, one for each coordinate, hold within_globe to refusing
  // it.
  const Case cases[] = {
      {90, 180, true},    {-90, -180, true}, {0, 0, true},     {90.000001, 0, false},
      {0, -180.5, false}, {kNan, 0, false},  {0, kNan, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rbear::data::within_globe(c.lat, c.lon), c.within) << c.lat << " " << c.lon;
  }
}

}  // namespace
