// Field conversion, number formatting, 16-bit number text and the updated
// station line.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "station/fields.h"
#include "station/geometry.h"
#include "station/update.h"
#include "text/number_text.h"
#include "text/pstring.h"

#include "support/fixture_data.h"

namespace rbear {
namespace {

using rbear::testing::kAntipode;
using rbear::testing::kEast;
using rbear::testing::kFieldExamples;
using rbear::testing::kHomeLatitude;
using rbear::testing::kHomeLine;
using rbear::testing::kHomeLongitude;
using rbear::testing::kNorth;
using rbear::testing::kSecondHome;
using rbear::testing::kStationExamples;
using rbear::testing::LineExample;
using rbear::testing::StationExample;

// The bearing and range columns of an updated line, from 0.
constexpr std::size_t kBearingStart = written_column_start(kBearingColumn);
constexpr std::size_t kRangeStart = written_column_start(kRangeColumn);

// In the tables below a middle dot stands for one blank, for readability.
std::string Blanks(std::string_view dotted) {
  std::string out;
  for (std::size_t k = 0; k < dotted.size(); ++k) {
    if (dotted.substr(k, 2) == "\xC2\xB7") {
      out += ' ';
      ++k;
    } else {
      out += dotted[k];
    }
  }
  return out;
}

struct ConversionCase {
  std::string text;  // dotted
  double value;
  std::uint16_t code;
};

void ExpectConversions(const std::vector<ConversionCase>& cases) {
  for (const ConversionCase& c : cases) {
    const std::string text = Blanks(c.text);
    SCOPED_TRACE("text \"" + text + "\"");
    const Conversion r = TEXT_TO_REAL(text);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.value, c.value);  // exact: the correctly rounded double
    if (r.value == 0.0) {
      EXPECT_FALSE(std::signbit(r.value)) << "negative zero";
    }
  }
}

// --- TEXT_TO_REAL ---------------------------------------------------------

TEST(TextToReal, DocumentedExamples) {
  ExpectConversions({
      {"·40.7", 40.7, 0}, {"40.7·", 0, 5},    {"·-2.35", -2.35, 0}, {"-174.8", -174.8, 0},
      {"+.5", 0.5, 0},    {".", 0, 0},        {"5E1", 50, 0},       {"1E$A", 1e10, 0},
      {"1E-39", 0, 0},    {"10E37", 1e38, 0}, {"", 0, 1},           {"·····", 0, 6},
      {"-", 0, 2},        {"-·5", 0, 2},      {"4O.7", 0, 2},       {"1,5", 0, 2},
      {"$10", 0, 1},      {"1.2.3", 0, 4},    {"1E", 0, 3},         {"1E+", 0, 4},
      {"1Ex", 0, 3},      {"1E64", 0, 5},     {"0E39", 0, 5},       {"1E38", 0, 5},
  });
}

TEST(TextToReal, BlanksAndSigns) {
  ExpectConversions({
      {"\t40.7", 0, 1},  // a tab is not a blank
      {"·\t5", 0, 2},
      {"-.", 0, 0},  // a signed point alone is 0, and not a negative zero
      {"+.", 0, 0},
      {"-0", 0, 0},
      {"-0.00", 0, 0},
      {"-0E-5", 0, 0},
      {"+-1", 0, 2},
      {"·1·", 0, 3},  // a blank after the number fails
      {"E5", 0, 1},   // no digits and no point before the exponent
      {"·.E1", 0, 0},
      {"007", 7, 0},
      {"5.", 5, 0},
      {"-.25", -0.25, 0},
      {"74.00", 74, 0},
      {"·74.10", 74.1, 0},
      {"118.25", 118.25, 0},
      {"-139.7", -139.7, 0},
  });
}

TEST(TextToReal, Exponents) {
  // clang-format off
  ExpectConversions({
      {"1e5", 1e5, 0},
      {"1E+5", 1e5, 0},
      {"25E-1", 2.5, 0},
      {"1E$a", 1e10, 0},    // lower-case hexadecimal digit
      {"1E-$A", 1e-10, 0},
      {"1E$1F", 1e31, 0},
      {"1E-$3F", 0, 0},     // 10^-63 is below 2^-128
      {"1E$", 0, 4},        // the text ends after the dollar sign
      {"1E-$", 0, 5},
      {"1E-", 0, 4},
      {"1E$G", 0, 4},       // not a hexadecimal digit: exponent 0, the scan stops at G
      {"1E$-1", 0, 4},
      {"1E+x", 0, 4},
      {"1E5.", 0, 4},
      {"1E5E", 0, 4},
      {"1E63", 0, 5},       // within -63..63, but the scale 63 exceeds 38
      {"1E-63", 0, 0},
      {"1E-64", 0, 6},
      {"1E$40", 0, 6},      // 64
      {"1E-$40", 0, 7},
      {"1E$3F", 0, 6},      // 63: scale too large
      {"1E0063", 0, 7},
      {"1E00005", 1e5, 0},
  });
  // clang-format on
  // Exponent digits of any length: leading zeros count for nothing, and a
  // long exponent fails after all its digits were taken.
  ExpectConversions({
      {"1E-" + std::string(100, '0') + "5", 1e-5, 0},
      {"1E" + std::string(30, '9'), 0, 33},
      {"1E-" + std::string(30, '9'), 0, 34},
      {"1E$" + std::string(30, 'F'), 0, 34},
      {"1E$" + std::string(30, '0') + "A", 1e10, 0},
  });
}

TEST(TextToReal, UpperLimit) {
  ExpectConversions({
      {"99E37", 0, 6},      // floor(log2 99) + floor(log2 10^37) = 6 + 122
      {"16E37", 0, 6},      // 4 + 122: the first M refused at this scale
      {"15E37", 15e37, 0},  // 3 + 122
      {"10E37", 1e38, 0},
      {"1.0E38", 1e38, 0},  // M = 10, scale 37
      {"1.E38", 0, 6},      // M = 1, scale 38
      {"0E38", 0, 0},
      {"0E39", 0, 5},  // the scale rule holds even for M = 0
      {"-0E39", 0, 6},
      {".5E39", 0, 6},  // scale 38, M = 5
      {".1E39", 0, 6},
      {"-9E37", -9e37, 0},
      {"85E36", 85e36, 0},
  });
}

TEST(TextToReal, LowerLimit) {
  ExpectConversions({
      {"5E-39", 5e-39, 0},  // tiny, but not below 2^-128
      {"3E-39", 3e-39, 0},
      {"-3E-39", -3e-39, 0},
      {"29E-40", 0, 0},  // 2.9e-39 < 2^-128 (2.9387e-39)
      {"-29E-40", 0, 0},
      {"1E-40", 0, 0},
      {"-1E-39", 0, 0},
  });
}

// Texts longer than a field: any number of digits, decided by the exact
// decimal value.
TEST(TextToReal, LongTexts) {
  const std::string two_to_minus_128 =
      "2.93873587705571876992184134305561419454666389193021880377187926569604314863681793212890625"
      "E-39";
  std::string just_below = two_to_minus_128;
  just_below[just_below.find("625E")] = '5';       // ...525E-39
  const std::string halfway = "9007199254740993";  // 2^53 + 1: halfway between two doubles
  ExpectConversions({
      {two_to_minus_128, 0x1p-128, 0},
      {"-" + two_to_minus_128, -0x1p-128, 0},
      {just_below, 0, 0},
      {halfway, 9007199254740992.0, 0},  // ties to even
      {halfway + ".00000000000000000000001", 9007199254740994.0, 0},
      {halfway + "." + std::string(1000, '0') + "1", 9007199254740994.0, 0},
      {halfway + "." + std::string(1000, '0'), 9007199254740992.0, 0},
      {std::string(300, '0') + "1", 1, 0},
      {"0." + std::string(300, '0') + "1E63", 0, 0},
      {"1" + std::string(37, '0'), 1e37, 0},
      {"1" + std::string(38, '0'), 0, 40},               // M = 10^38, scale 0
      {"17" + std::string(37, '0'), 0, 40},              // floor(log2 1.7e38) = 126
      {"1" + std::string(50, '0') + ".0E-20", 1e30, 0},  // negative scale: value limit
      {"1" + std::string(60, '0') + "E-1", 0, 65},       // 10^59 >= 2^127
      {"1" + std::string(400, '0') + "E-1", 0, 405},
  });
}

TEST(TextToReal, CodeOfAVeryLongTextIsHeldAt65535) {
  EXPECT_EQ(TEXT_TO_REAL(std::string(70000, ' ')).code, 65535);
  EXPECT_EQ(TEXT_TO_REAL(std::string(65533, ' ')).code, 65534);
  EXPECT_EQ(TEXT_TO_REAL(std::string(70000, '1') + "x").code, 65535);
}

// Random decimal texts against the C library's correctly rounded strtod.
TEST(TextToReal, AgreesWithStrtodOnRandomTexts) {
  std::mt19937 rng(12345);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int n = 0; n < 20000; ++n) {
    std::string text(static_cast<std::size_t>(pick(0, 2)), ' ');
    const int sign = pick(0, 2);
    if (sign == 1) text += '-';
    if (sign == 2) text += '+';
    const int whole = pick(0, 20);
    const int fraction = pick(whole == 0 ? 1 : 0, 20);
    for (int k = 0; k < whole; ++k) text += static_cast<char>('0' + pick(0, 9));
    if (fraction > 0 || pick(0, 1) == 1) text += '.';
    for (int k = 0; k < fraction; ++k) text += static_cast<char>('0' + pick(0, 9));
    if (pick(0, 1) == 1) text += (pick(0, 1) ? "E" : "e") + std::to_string(pick(-18, 17));
    // |value| < 10^37 < 2^126 and the scale is at most 17: always converts.
    SCOPED_TRACE("text \"" + text + "\"");
    double expected = std::strtod(text.c_str(), nullptr);
    if (std::fabs(expected) < 0x1p-128) expected = 0.0;
    const Conversion r = TEXT_TO_REAL(text);
    ASSERT_EQ(r.code, 0);
    ASSERT_EQ(r.value, expected);
    ASSERT_FALSE(r.value == 0.0 && std::signbit(r.value));
  }
}

TEST(TextToReal, EveryShortDecimalIsCorrectlyRounded) {
  // Every text of up to five digits, with the point anywhere or nowhere and
  // with or without a sign: the value must be the correctly rounded one
  // (strtod's), not one more or less rounding step away (as multiplying by
  // 0.01 instead of dividing by 100 would be for many of them).
  for (int digits = 1; digits <= 5; ++digits) {
    int count = 1;
    for (int k = 0; k < digits; ++k) count *= 10;
    for (int point = -1; point <= digits; ++point) {  // -1: no point
      for (int m = 0; m < count; ++m) {
        std::string text = std::to_string(m);
        text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
        if (point >= 0) text.insert(static_cast<std::size_t>(point), 1, '.');
        if (m % 3 == 1) text.insert(0, 1, '-');
        if (m % 3 == 2) text.insert(0, 1, '+');
        const Conversion r = TEXT_TO_REAL(text);
        ASSERT_EQ(r.code, 0) << text;
        const double expected = std::strtod(text.c_str(), nullptr);
        ASSERT_EQ(r.value, expected == 0.0 ? 0.0 : expected) << text;
        ASSERT_FALSE(std::signbit(r.value) && r.value == 0.0) << text;
      }
    }
  }
}

// --- REAL_TO_TEXT ---------------------------------------------------------

TEST(RealToText, BearingsAndRanges) {
  struct Case {
    double value;
    const char* bearing;  // width 3, capacity 3
    const char* range;    // width 5, capacity 5
  };
  for (const Case& c : std::vector<Case>{
           {51.213, " 51", "   51"},
           {273.709, "274", "  274"},
           {359.697, "360", "  360"},  // not 0
           {0.263, "  0", "    0"},
           {0.0, "  0", "    0"},
           {3459.357, "345", " 3459"},
           {754.858, "755", "  755"},
           {12427.38, "124", "12427"},
           {2444.483, "244", " 2444"},
           {8812.790, "881", " 8813"},
       }) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(REAL_TO_TEXT<3>(c.value, 3, 3).view(), c.bearing);
    EXPECT_EQ(REAL_TO_TEXT<5>(c.value, 5, 5).view(), c.range);
  }
}

TEST(RealToText, SignsCutsAndWidths) {
  struct Case {
    double value;
    std::size_t width;
    std::size_t capacity;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{
           {-0.3, 3, 3, " -0"},  // negative, rounds to 0: still a minus sign
           {-0.0, 3, 3, "  0"},  // a negative zero is not negative
           {-12.6, 5, 5, "  -13"},
           {-359.6, 3, 3, "-36"},  // cut to the capacity
           {123456.0, 5, 5, "12345"},
           {99999.5, 5, 5, "10000"},  // 100000, cut
           {7.0, 0, 5, "7"},          // width 0: no blanks
           {7.0, 2, 5, " 7"},
           {7.0, 8, 5, "    7"},    // blanks only up to the capacity
           {7.0, 10, 10, "    7"},  // a capacity beyond the destination counts as 5
           {1234.0, 5, 2, "12"},
       }) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(REAL_TO_TEXT<5>(c.value, c.width, c.capacity).view(), c.text);
  }
  // Large values are cut to their first digits, which are exact.
  EXPECT_EQ(REAL_TO_TEXT<5>(1e20, 0, 5).view(), "10000");
  EXPECT_EQ(REAL_TO_TEXT<5>(0x1p70, 0, 5).view(), "11805");
  EXPECT_EQ(REAL_TO_TEXT<5>(0x1p64 + 0x1p12, 0, 5).view(), "18446");
}

TEST(RealToText, RoundsAsPrintfDoes) {
  // The nearer whole number, a value halfway going to the even neighbour,
  // exactly as printf's %.0f, cut to the first five characters: below 2^52
  // it is worked out by adding and taking away 2^52, up to 2^64 every double
  // is whole already and its digits are the integer's, beyond that they are
  // the C library's; the paths must meet without a seam.
  std::vector<double> values;
  for (double v = 0.0; v <= 20000.0; v += 0.5) {
    values.push_back(v);
    values.push_back(std::nextafter(v, 0.0));
    values.push_back(std::nextafter(v, 1e300));
  }
  for (double v = 0x1p52 - 8.0; v <= 0x1p52 + 8.0; v = std::nextafter(v, 1e300))
    values.push_back(v);
  for (const double v :
       {0x1p53 - 1.0, 0x1p53, 0x1p53 + 2.0, 0x1p63, std::nextafter(0x1p64, 0.0), 0x1p64, 1e200}) {
    values.push_back(v);
  }
  std::mt19937_64 rng(52);
  for (int n = 0; n < 200000; ++n) {
    const double unit = std::uniform_real_distribution<double>(1.0, 2.0)(rng);
    values.push_back(std::ldexp(unit, static_cast<int>(rng() % 70) - 4));
  }
  for (const double magnitude : values) {
    for (const double v : {magnitude, -magnitude}) {
      if (v == 0.0 && std::signbit(v)) continue;  // printf shows a sign, we do not
      char expected[400];
      std::snprintf(expected, sizeof expected, "%.0f", v);
      ASSERT_EQ(REAL_TO_TEXT<5>(v, 0, 5).view(), std::string_view(expected).substr(0, 5))
          << std::hexfloat << v;
    }
  }
}

TEST(RealToText, NonFiniteValues) {
  EXPECT_EQ(REAL_TO_TEXT<3>(std::nan(""), 3, 3).view(), "  0");
  EXPECT_EQ(REAL_TO_TEXT<5>(INFINITY, 5, 5).view(), "17976");  // as the largest double
  EXPECT_EQ(REAL_TO_TEXT<5>(-INFINITY, 5, 5).view(), "-1797");
}

// The shortcut for the usual bearing and range against the general steps
// (RoundsAsPrintfDoes checks those against printf), for every value where a
// fault could hide: every half-integer up to 100,000, where the rounding
// turns, with the 136 doubles on either side of it (54.6 million values),
// in both widths (bearings only up to 1,000: beyond, both take the general
// steps); and the values around the ends of the shortcut's range. Spread
// over a few threads (the functions are pure). Under the sanitizers (about
// 20 times slower) 8 doubles on either side.
TEST(RealToText, TheShortcutGivesTheGeneralStepsTextForEveryValueNearAHalf) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr int kNeighbours = 8;
#else
  constexpr int kNeighbours = 136;
#endif
  constexpr int kLastTwice = 200000;
  // The first value whose texts differ, or NaN.
  auto compare = [](double v) {
    const bool bearing_differs =
        v < 1000.5 && REAL_TO_TEXT<3>(v, 3, 3).view() != real_to_text_general<3>(v, 3, 3).view();
    return bearing_differs ||
           REAL_TO_TEXT<5>(v, 5, 5).view() != real_to_text_general<5>(v, 5, 5).view();
  };
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  std::vector<double> first_difference(threads, std::nan(""));
  std::vector<std::size_t> compared(threads, 0);
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int twice = static_cast<int>(t); twice <= kLastTwice;
           twice += static_cast<int>(threads)) {
        const double half = twice / 2.0;
        double below = half;
        double above = half;
        bool differs = compare(half);
        for (int k = 0; k < kNeighbours && !differs; ++k) {
          below = std::nextafter(below, -1.0);
          above = std::nextafter(above, 1e300);
          differs = compare(below) || compare(above);
        }
        if (differs) {
          first_difference[t] = half;
          return;
        }
        compared[t] += 2 * kNeighbours + 1;
      }
    });
  }
  for (std::thread& w : workers) w.join();
  for (const double half : first_difference) {
    EXPECT_TRUE(std::isnan(half)) << "the texts differ near " << half;
  }
  EXPECT_EQ(std::accumulate(compared.begin(), compared.end(), std::size_t{0}),
            std::size_t{kLastTwice + 1} * (2 * kNeighbours + 1));
  // The shortcut's edges and what lies beyond them: a negative zero, the
  // smallest values, the last values of 3 and 5 digits, negative and
  // non-finite values, and the other widths and capacities.
  for (const double v :
       {0.0, -0.0, 0x1p-1074, 1e-300, 0.5, 999.5, std::nextafter(999.5, 0.0), 99999.5,
        std::nextafter(99999.5, 0.0), 1e6, 0x1p52, 1e300, -0.2, -1.0, -999.4,
        static_cast<double>(INFINITY), static_cast<double>(-INFINITY), std::nan("")}) {
    for (const std::size_t width : {0u, 1u, 3u, 4u, 5u, 9u}) {
      for (const std::size_t capacity : {0u, 2u, 3u, 5u, 9u}) {
        SCOPED_TRACE(::testing::Message() << v << " width " << width << " capacity " << capacity);
        EXPECT_EQ(REAL_TO_TEXT<3>(v, width, capacity).view(),
                  real_to_text_general<3>(v, width, capacity).view());
        EXPECT_EQ(REAL_TO_TEXT<5>(v, width, capacity).view(),
                  real_to_text_general<5>(v, width, capacity).view());
      }
    }
  }
}

// The shortcuts of the field conversion against its general steps (the
// decimal parser), for every text of up to six characters made of blanks,
// signs, points, the digits 0, 1 and 9, the exponent letters, the dollar
// sign and a hexadecimal digit: value bits (a negative zero included) and
// code equal.
TEST(TextToReal, TheShortcutsGiveTheGeneralStepsResultForEveryShortText) {
  constexpr std::string_view kAlphabet = " +-.019eE$A";
  std::string text;
  std::size_t compared = 0;
  for (std::size_t len = 0; len <= 6; ++len) {
    std::vector<std::size_t> at(len, 0);
    text.assign(len, kAlphabet[0]);
    for (;;) {
      const Conversion fast = TEXT_TO_REAL(text);
      const Conversion general = text_to_real_general(text);
      ++compared;
      if (fast.code != general.code ||
          std::bit_cast<std::uint64_t>(fast.value) != std::bit_cast<std::uint64_t>(general.value)) {
        FAIL() << "\"" << text << "\": " << fast.value << " code " << fast.code << " against "
               << general.value << " code " << general.code;
      }
      std::size_t k = 0;
      while (k < len && ++at[k] == kAlphabet.size()) {
        at[k] = 0;
        text[k] = kAlphabet[0];
        ++k;
      }
      if (k == len) break;
      text[k] = kAlphabet[at[k]];
    }
  }
  EXPECT_EQ(compared, 1u + 11u + 121u + 1331u + 14641u + 161051u + 1771561u);
}

// --- 16-bit number with a width -------------------------------------------

TEST(UintToText, DigitsAndWidth) {
  struct Case {
    std::uint16_t value;
    std::size_t width;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{
           {0, 0, "0"},
           {0, 5, "    0"},
           {1, 5, "    1"},
           {42, 0, "42"},
           {100, 5, "  100"},  // inner zeros kept
           {150, 0, "150"},
           {65535, 5, "65535"},
           {65535, 3, "65535"},  // never cut
           {7, 8, "       7"},
       }) {
    SCOPED_TRACE(c.value);
    char out[16];
    const std::size_t len = uint_to_text(c.value, c.width, out);
    EXPECT_EQ(std::string_view(out, len), c.text);
  }
}

// --- updated line ---------------------------------------------------------

std::string Build(std::string_view station, const WrittenTexts& texts) {
  char out[kUpdatedLineLength];
  build_updated_line(station, texts, out);
  return std::string(out, sizeof out);
}

TEST(BuildUpdatedLine, KeepsColumnsOneToThirtyOneAndJustifiesEachColumn) {
  const std::string line31 = kEast.station;
  ASSERT_EQ(line31.size(), kKeptColumns);
  const std::string short_line = "NORTH  60.0 74.1";
  struct Case {
    std::string station;
    std::string_view bearing, range;                // the texts given
    std::string kept;                               // columns 1-31 expected
    std::string_view bearing_column, range_column;  // as they must stand
  };
  for (const Case& c : std::vector<Case>{
           {line31 + "XYZ OLD", "274", "12427", line31, "274", "12427"},  // the rest replaced
           {line31, "", "", line31, "   ", "     "},
           // A short line is padded to 31 columns, so the bearing never
           // touches the longitude.
           {short_line, "360", " 1333",
            short_line + std::string(kKeptColumns - short_line.size(), ' '), "360", " 1333"},
           {"", "", "", std::string(kKeptColumns, ' '), "   ", "     "},
           // Short texts are right-justified; longer ones keep their first
           // columns.
           {line31, "7", "42", line31, "  7", "   42"},
           {line31, "1234", "123456", line31, "123", "12345"},
       }) {
    SCOPED_TRACE(c.station + "|" + std::string(c.bearing) + "|" + std::string(c.range));
    const std::string updated = Build(c.station, {c.bearing, c.range});
    ASSERT_EQ(updated.size(), kUpdatedLineLength);
    EXPECT_EQ(updated.substr(0, kKeptColumns), c.kept);
    EXPECT_EQ(updated.substr(written_column_start(kBearingColumn), kBearingWidth),
              c.bearing_column);
    EXPECT_EQ(updated.substr(written_column_start(kRangeColumn), kRangeWidth), c.range_column);
    // A column given no text is blank.
    const std::size_t rest = written_column_start(kRangeColumn + 1);
    EXPECT_EQ(updated.substr(rest), std::string(kUpdatedLineLength - rest, ' '));
  }
  // Each written column of a worked example, given back as its text,
  // rebuilds the example.
  const std::string example = kEast.updated;
  WrittenTexts texts;
  for (std::size_t c = 0; c < kWrittenColumns; ++c) {
    texts[c] = std::string_view(example).substr(written_column_start(c), kWrittenWidths[c]);
  }
  EXPECT_EQ(Build(line31, texts), example);
}

// The program's own update of one line, with the home position converted
// from a home line.
std::string UpdatedLine(std::string_view home, std::string_view station) {
  const Conversion my_lat = TEXT_TO_REAL(COPY(home, kHomeLatStart, kLatWidth));
  const Conversion my_lon = TEXT_TO_REAL(COPY(home, kHomeLonStart, kLonWidth));
  EXPECT_EQ(my_lat.code, 0);
  EXPECT_EQ(my_lon.code, 0);
  const StationUpdate update =
      update_station_line(HomePosition{my_lat.value, my_lon.value}, station);
  return std::string(update.line, kUpdatedLineLength);
}

TEST(UpdatedLine, WorkedExamples) {
  for (const StationExample& e : kStationExamples) {
    SCOPED_TRACE(e.station);
    EXPECT_EQ(UpdatedLine(kHomeLine, e.station), e.updated);
  }
  // What stands after column 31 is replaced.
  EXPECT_EQ(UpdatedLine(kHomeLine, std::string(kEast.updated) + " OLD NOTE"), kEast.updated);
  for (const LineExample& e : kFieldExamples) {
    SCOPED_TRACE(e.station);
    EXPECT_EQ(UpdatedLine(kHomeLine, e.station), e.updated);
  }
}

TEST(UpdatedLine, ShortLinesArePaddedAndNotConverted) {
  const std::string heading = "HEADING";
  EXPECT_EQ(UpdatedLine(kHomeLine, heading),
            heading + std::string(kUpdatedLineLength - heading.size(), ' '));
  EXPECT_EQ(UpdatedLine(kHomeLine, ""), std::string(kUpdatedLineLength, ' '));
  // Ends inside the longitude field: the short longitude still converts.
  const std::string short_line =
      std::string(kNorth.station).substr(0, kKeptColumns - 1);  // 74.1 for 74.10
  EXPECT_EQ(UpdatedLine(kHomeLine, short_line),
            short_line + " " + std::string(kNorth.updated).substr(kKeptColumns));
}

TEST(UpdatedLine, SecondRunWithAnotherHome) {
  const std::string first = UpdatedLine(kHomeLine, kSecondHome.station);
  EXPECT_EQ(UpdatedLine(kSecondHome.home, first), kSecondHome.updated);
  // The same home again reproduces the line.
  EXPECT_EQ(UpdatedLine(kHomeLine, first), first);
}

TEST(UpdatedLine, ReportsWhatItWorkedOut) {
  const HomePosition home{kHomeLatitude, kHomeLongitude};
  const StationUpdate east = update_station_line(home, kEast.station);
  EXPECT_FALSE(east.skip);
  EXPECT_EQ(east.lat.value, 51.50);
  EXPECT_EQ(east.lon.value, 0.12);
  EXPECT_NEAR(east.range, kEast.range, 1e-3);
  EXPECT_NEAR(east.bearing, kEast.bearing, 1e-3);
  EXPECT_EQ(east.bearing_text.view(),
            std::string_view(kEast.updated).substr(kBearingStart, kBearingWidth));
  EXPECT_EQ(east.range_text.view(),
            std::string_view(kEast.updated).substr(kRangeStart, kRangeWidth));

  // Both fields are converted even when the first fails; the second's code
  // is the last one.
  const StationUpdate bad = update_station_line(home, Blanks("BAD·LATITUDE········51.5···0.1x"));
  EXPECT_TRUE(bad.skip);
  EXPECT_EQ(bad.lat.code, 5);
  EXPECT_EQ(bad.lon.code, 6);
  EXPECT_EQ(bad.bearing_text.view(), "");
  EXPECT_EQ(bad.range_text.view(), "");
}

TEST(UpdatedLine, AntipodeFillsTheRangeColumns) {
  EXPECT_EQ(UpdatedLine(kAntipode.home, kAntipode.station), kAntipode.updated);
}

}  // namespace
}  // namespace rbear
