// The country file: calls looked up in a small fixture in the CT9 layout
// (tests/support/country_fixture.h), a few in Debian's own cty.dat, and
// files that are not in the layout.
#include <gtest/gtest.h>

#include <unistd.h>
#include <string>

#include "data/country_file.h"
#include "support/country_fixture.h"
#include "support/scratch_dir.h"

namespace rbear::data {
namespace {

struct CallCase {
  const char* name;  // the case's name in ctest
  const char* call;
  const char* entity;   // nullptr: no country
  const char* matched;  // the prefix or exact call, or a part of the reason
  bool exact;
  double lat;  // north positive
  double lon;  // EAST positive: the file's west-positive longitude turned
  int cq_zone;
};

class FixtureCalls : public ::testing::TestWithParam<CallCase> {
 protected:
  static void SetUpTestSuite() {
    std::string reason;
    ASSERT_TRUE(file().parse(rbear::testing::kCountryFixture, reason)) << reason;
  }
  static CountryFile& file() {
    static CountryFile f;
    return f;
  }
};

TEST_P(FixtureCalls, FindTheirCountryAndItsPosition) {
  const CallCase& c = GetParam();
  const CountryMatch m = file().lookup(c.call);
  if (c.entity == nullptr) {
    EXPECT_FALSE(m.place) << c.call << " matched " << m.matched;
    EXPECT_NE(m.reason.find(c.matched), std::string::npos) << m.reason;
    return;
  }
  ASSERT_TRUE(m.place) << c.call << ": " << m.reason;
  EXPECT_EQ(m.entity_name, c.entity);
  EXPECT_EQ(file().entities().at(m.place->entity).name, c.entity);
  EXPECT_EQ(m.matched, c.matched);
  EXPECT_EQ(m.exact, c.exact);
  EXPECT_DOUBLE_EQ(m.position().lat, c.lat);
  EXPECT_DOUBLE_EQ(m.position().lon, c.lon);
  EXPECT_EQ(m.place->cq_zone, c.cq_zone);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FixtureCalls,
    ::testing::Values(
        CallCase{"Prefix", "JA1ABC", "Japan", "JA", false, 36.40, 138.38, 25},
        CallCase{"EitherCaseAndBlanks", " ja1abc ", "Japan", "JA", false, 36.40, 138.38, 25},
        CallCase{"DigitPrefix", "7J1AAA", "Japan", "7J", false, 36.40, 138.38, 25},
        // The exact call, with its suffix, overrides the zone and position.
        CallCase{"ExactCallWithSuffix", "JA1ZZZ/P", "Japan", "JA1ZZZ/P", true, 35.00, 139.00, 26},
        CallCase{"ExactCallOnlyAsListed", "JA1ZZZ", "Japan", "JA", false, 36.40, 138.38, 25},
        CallCase{"ExactCallContinentOverride", "dl0xx", "Fed. Rep. of Germany", "DL0XX", true,
                 51.00, 10.00, 14},
        // The longest prefix wins: W6 over W, EH8 (Canaries) over EH (Spain).
        CallCase{"LongestPrefixWithPosition", "W6XYZ", "United States", "W6", false, 37.00, -120.00,
                 3},
        CallCase{"ShorterPrefix", "W1AW", "United States", "W", false, 37.60, -91.87, 5},
        CallCase{"LongestPrefixOtherEntity", "EH8ABC", "Canary Islands", "EH8", false, 28.32,
                 -15.85, 33},
        CallCase{"PrefixOfOtherEntity", "EH1ABC", "Spain", "EH", false, 40.37, -4.88, 14},
        // Portable forms: the shorter part is where it is worked from.
        CallCase{"PrefixSlashCall", "VP2E/W1AW", "Anguilla", "VP2E", false, 18.23, -63.00, 8},
        CallCase{"CallSlashPrefix", "DL1ABC/EA8", "Canary Islands", "EA8", false, 28.32, -15.85,
                 33},
        CallCase{"PrefixFirst", "EA8/DL1ABC", "Canary Islands", "EA8", false, 28.32, -15.85, 33},
        CallCase{"PortablePassedOver", "DL1ABC/P", "Fed. Rep. of Germany", "DL", false, 51.00,
                 10.00, 14},
        CallCase{"MobilePassedOver", "JA1ABC/M", "Japan", "JA", false, 36.40, 138.38, 25},
        CallCase{"LowPowerPassedOver", "W1AW/QRP", "United States", "W", false, 37.60, -91.87, 5},
        CallCase{"AlternativePassedOver", "EA8/DL1ABC/A", "Canary Islands", "EA8", false, 28.32,
                 -15.85, 33},
        CallCase{"CallAreaDigitKeepsCountry", "W1AW/7", "United States", "W", false, 37.60, -91.87,
                 5},
        CallCase{"WaeEntity", "TA1AB", "European Turkey", "TA1", false, 41.02, 28.97, 20},
        // No land position, even for an exact call of the file; no country.
        CallCase{"MaritimeMobile", "W1AW/MM", nullptr, "maritime mobile", false, 0, 0, 0},
        CallCase{"MaritimeMobileExactCall", "N2NL/MM", nullptr, "no land position", false, 0, 0, 0},
        CallCase{"AeronauticalMobile", "JA1ABC/AM", nullptr, "aeronautical mobile", false, 0, 0, 0},
        CallCase{"UnknownPrefix", "QQ1ABC", nullptr, "no prefix", false, 0, 0, 0},
        CallCase{"Empty", "  ", nullptr, "no call sign", false, 0, 0, 0},
        CallCase{"OnlySuffixes", "P/QRP/7", nullptr, "not a call sign", false, 0, 0, 0},
        // A name whose first letters are a prefix (JA) is no call sign.
        CallCase{"NameWithBlank", "JAPAN 1", nullptr, "not a call sign", false, 0, 0, 0},
        CallCase{"NoDigit", "Jack", nullptr, "not a call sign", false, 0, 0, 0}),
    [](const ::testing::TestParamInfo<CallCase>& info) { return info.param.name; });

TEST(CountryFileIndex, HoldsEveryEntityPrefixAndExactCall) {
  CountryFile f;
  std::string reason;
  ASSERT_TRUE(f.parse(rbear::testing::kCountryFixture, reason)) << reason;
  EXPECT_EQ(f.entities().size(), 7u);
  EXPECT_EQ(f.prefix_count(), 3u + 5u + 1u + 2u + 8u + 18u + 1u);
  EXPECT_EQ(f.exact_count(), 3u);
  EXPECT_TRUE(f.entities().back().wae_only);
  EXPECT_EQ(f.entities().back().primary_prefix, "TA1");
}

struct BadFile {
  const char* name;
  const char* text;
  const char* reason;  // a part of the reason, with its line
};

class BadCountryFiles : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadCountryFiles, AreRefusedAtTheLineOfTheFault) {
  CountryFile f;
  std::string reason;
  EXPECT_FALSE(f.parse(GetParam().text, reason));
  EXPECT_NE(reason.find(GetParam().reason), std::string::npos) << reason;
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadCountryFiles,
    ::testing::Values(BadFile{"Empty", "", "no entity"},
                      BadFile{"SevenFields", "Japan: 25: 45: AS: 36.40: -138.38: -9.0:\n  JA;\n",
                              "line 1: an entity line has 8 fields"},
                      BadFile{"NoSemicolon",
                              "Japan: 25: 45: AS: 36.40: -138.38: -9.0: JA:\n  JA,\n  JE\n",
                              "line 3:"},
                      BadFile{"LatitudeBeyond90",
                              "Japan: 25: 45: AS: 36.40: -138.38: -9.0: JA:\n  JA;\n"
                              "North: 1: 1: EU: 95.00: 0.00: 0.0: XX:\n  XX;\n",
                              "line 3: the entity \"North\""},
                      BadFile{"OpenOverride",
                              "Japan: 25: 45: AS: 36.40: -138.38: -9.0: JA:\n  JA(25;\n",
                              "line 2: \"JA(25\" has an override that is not closed"},
                      BadFile{"OverrideNotANumber",
                              "Japan: 25: 45: AS: 36.40: -138.38: -9.0: JA:\n  JA,\n  JE<x/y>;\n",
                              "line 3: \"JE<x/y>\""}),
    [](const ::testing::TestParamInfo<BadFile>& info) { return info.param.name; });

TEST(CountryFileLoad, AMissingFileSaysWhy) {
  CountryFile f;
  std::string reason;
  EXPECT_FALSE(f.load("/nonexistent/cty.dat", reason));
  EXPECT_FALSE(reason.empty());
  const std::string line = country_file_trouble("/nonexistent/cty.dat", reason);
  EXPECT_NE(line.find("hamradio-files"), std::string::npos) << line;
  EXPECT_NE(line.find("--country-file"), std::string::npos) << line;
}

// The file as its publisher's download has it, with CR LF line ends, and
// with a Ctrl-Z after its data: read as the fixture with LF.
TEST(CountryFileLoad, ReadsCrLfLinesAndStopsAtCtrlZ) {
  rbear::testing::Scratch dir;
  std::string crlf;
  for (const char c : std::string_view(rbear::testing::kCountryFixture)) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  dir.write("cty.dat", crlf + "\x1a" + "not: a: record");
  CountryFile f;
  std::string reason;
  ASSERT_TRUE(f.load(dir.path("cty.dat"), reason)) << reason;
  EXPECT_EQ(f.entities().size(), 7u);
  EXPECT_EQ(f.lookup("W6XYZ").matched, "W6");
  const std::string long_line(300, 'A');
  dir.write("long.dat", "Japan: 25: 45: AS: 36.40: -138.38: -9.0: JA:\n  " + long_line + ";\n");
  EXPECT_FALSE(f.load(dir.path("long.dat"), reason));
  EXPECT_NE(reason.find("line 2: longer than"), std::string::npos) << reason;
}

// Debian's own file (hamradio-files): the calls of the fixture's kinds land
// in the entities that file names.
TEST(DebianCountryFile, PlacesCallsOfEveryForm) {
  if (access(kDefaultCountryFile, R_OK) != 0) {
    GTEST_SKIP() << kDefaultCountryFile << " is not installed (Debian package hamradio-files)";
  }
  CountryFile f;
  std::string reason;
  ASSERT_TRUE(f.load(kDefaultCountryFile, reason)) << reason;
  EXPECT_GT(f.entities().size(), 300u);
  const std::pair<const char*, const char*> calls[] = {{"JA1ABC", "Japan"},
                                                       {"W1AW", "United States of America"},
                                                       {"VE3ABC", "Canada"},
                                                       {"DL1ABC/EA8", "Canary Islands"},
                                                       {"VP2E/W1AW", "Anguilla"},
                                                       {"KH6ABC", "Hawaii"},
                                                       {"DL1ABC/P", "Fed. Rep. of Germany"}};
  for (const auto& [call, entity] : calls) {
    const CountryMatch m = f.lookup(call);
    ASSERT_TRUE(m.place) << call << ": " << m.reason;
    EXPECT_EQ(m.entity_name, entity) << call;
  }
  const CountryMatch japan = f.lookup("JA1ABC");
  EXPECT_DOUBLE_EQ(japan.position().lat, 36.40);
  EXPECT_DOUBLE_EQ(japan.position().lon, 138.38);  // the file's -138.38, west positive
  EXPECT_FALSE(f.lookup("W1AW/MM").place);
}

}  // namespace
}  // namespace rbear::data
