// The short and long paths every side program shows, and TARGET resolved
// from the list, a position, a locator or a call sign, in that order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>

#include "data/target.h"
#include "support/country_fixture.h"
#include "support/fixture_data.h"
#include "support/scratch_dir.h"

namespace rbear::data {
namespace {

using rbear::testing::kStationExamples;

// The worked examples' home, 40.70 N 74.00 W (longitude west positive).
constexpr HomePosition kHome{40.70, 74.00};

struct PathCase {
  const char* name;
  std::size_t example;  // in kStationExamples
  LatLon station;       // its fields, longitude turned east positive
  long range_km;        // round(range x 1.609344), worked out by hand
  int long_bearing;     // (shown bearing + 180) mod 360
  long long_range_mi;   // round(24854.76 - range)
  long long_range_km;   // round((24854.76 - range) x 1.609344)
};

class Paths : public ::testing::TestWithParam<PathCase> {};

TEST_P(Paths, AreTheListsRangeAndBearingWithTheLongPathBeside) {
  const PathCase& c = GetParam();
  const auto& ex = kStationExamples[c.example];
  const StationUpdate update = update_station_line(kHome, ex.station);
  ASSERT_FALSE(update.skip);
  const PathFigures line = path_figures(update);
  const PathFigures typed = path_figures(kHome, c.station);
  for (const PathFigures& p : {line, typed}) {
    EXPECT_NEAR(p.bearing, ex.bearing, 5e-4);
    EXPECT_NEAR(p.range_mi, ex.range, 5e-4);
    EXPECT_NEAR(p.long_bearing, std::fmod(ex.bearing + 180, 360), 5e-4);
    EXPECT_NEAR(p.long_range_mi, 24854.76 - ex.range, 5e-4);
    // The shown bearing and range are the updated line's columns 32-39.
    EXPECT_EQ(p.shown_bearing, std::stoi(std::string(ex.updated).substr(31, 3)));
    EXPECT_EQ(p.shown_range_mi, std::stol(std::string(ex.updated).substr(34, 5)));
    EXPECT_EQ(p.shown_range_km, c.range_km);
    EXPECT_EQ(p.shown_long_bearing, c.long_bearing);
    EXPECT_EQ(p.shown_long_range_mi, c.long_range_mi);
    EXPECT_EQ(p.shown_long_range_km, c.long_range_km);
  }
}

INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, Paths,
    ::testing::Values(PathCase{"East", 0, {51.50, -0.12}, 5567, 231, 21395, 34433},
                      PathCase{"West", 1, {34.05, -118.25}, 3934, 94, 22410, 36066},
                      PathCase{"FarEast", 2, {35.70, 139.7}, 10841, 153, 18119, 29159},
                      PathCase{"SouthPacific", 3, {-36.9, 174.8}, 14183, 70, 16042, 25817},
                      // Shown as 360: the long path is 180, not 540.
                      PathCase{"North", 4, {60.00, -74.10}, 2144, 180, 23522, 37855}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return info.param.name; });

// resolve_target reads kpl2.txt of the current directory: each test runs
// in a scratch directory of its own.
class Targets : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(getcwd(old_, sizeof old_) != nullptr);
    ASSERT_EQ(chdir(dir_.dir().c_str()), 0);
    dir_.write("kpl2.txt",
               "W1AW                41.71 72.73\r\n"
               "10 20               -33.9-151.2\r\n"
               "BROKEN              4x.00 10.00\r\n"
               "FAR NORTH           95.00 10.00\r\n"
               "Tokyo Club          35.70-139.7\r\n"
               "TOKYO CLUB          10.00 10.00\r\n");
    dir_.write("cty.dat", rbear::testing::kCountryFixture);
    options_.country_file = dir_.path("cty.dat");
  }
  void TearDown() override { ASSERT_EQ(chdir(old_), 0); }

  rbear::testing::Scratch dir_;
  char old_[4096] = {};
  TargetOptions options_;
};

struct TargetCase {
  const char* name;
  const char* text;
  TargetSource source;
  const char* source_text;
  double lat;           // north positive
  double lon;           // east positive
  const char* locator;  // of that position, worked out by hand
};

class TargetForms : public Targets, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(TargetForms, ResolveInTheirOrder) {
  const TargetCase& c = GetParam();
  const TargetResult r = resolve_target(c.text, kHome, options_);
  ASSERT_TRUE(r.target) << r.reason;
  EXPECT_EQ(r.target->source, c.source);
  EXPECT_EQ(r.target->source_text, c.source_text);
  EXPECT_NEAR(r.target->position.lat, c.lat, 1e-9);
  EXPECT_NEAR(r.target->position.lon, c.lon, 1e-9);
  EXPECT_EQ(r.target->locator, c.locator);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TargetForms,
    ::testing::Values(
        // A station's name wins over the call sign it also is.
        TargetCase{"StationBeforeCall", "W1AW", TargetSource::kStation,
                   "station \"W1AW\" of kpl2.txt, line 1", 41.71, -72.73, "FN31pr"},
        TargetCase{"NameWithoutCaseOrBlanks", "  tokyo club  ", TargetSource::kStation,
                   "station \"Tokyo Club\" of kpl2.txt, line 5", 35.70, 139.7, "PM95uq"},
        // A name that reads as a position is the station's.
        TargetCase{"StationBeforePosition", "10 20", TargetSource::kStation,
                   "station \"10 20\" of kpl2.txt, line 2", -33.9, 151.2, "QF56oc"},
        TargetCase{"Position", "10 21", TargetSource::kPosition, "the position typed", 10, 21,
                   "KK00ma"},
        TargetCase{"Locator", "FN20", TargetSource::kLocator, "the locator FN20, at its centre",
                   40.5, -75, "FN20mm"},
        TargetCase{"CallByPrefix", "ja1abc", TargetSource::kCall, "JA1ABC: Japan, from its prefix",
                   36.40, 138.38, "PM96ej"},
        TargetCase{"CallByExactCall", "JA1ZZZ/P", TargetSource::kCall,
                   "JA1ZZZ/P: Japan, from its exact call", 35.00, 139.00, "PM95ma"}),
    [](const ::testing::TestParamInfo<TargetCase>& info) { return info.param.name; });

TEST_F(Targets, AStationTheExportLeavesOutIsAFailure) {
  const TargetResult r = resolve_target("broken", kHome, options_);
  EXPECT_FALSE(r.target);
  EXPECT_NE(r.reason.find("line 3: its latitude or longitude does not convert"), std::string::npos)
      << r.reason;
  const TargetResult beyond = resolve_target("far north", kHome, options_);
  EXPECT_FALSE(beyond.target);
  EXPECT_NE(beyond.reason.find("line 4: its position is beyond 90 degrees"), std::string::npos)
      << beyond.reason;
}

TEST_F(Targets, NothingMatchedSaysWhatWasTried) {
  const TargetResult r = resolve_target("QQ1XYZ", kHome, options_);
  EXPECT_FALSE(r.target);
  for (const char* part : {"no station of kpl2.txt", "no position", "no call sign with a country",
                           "no prefix of the country file"}) {
    EXPECT_NE(r.reason.find(part), std::string::npos) << r.reason;
  }
  // A name that is no station's is not taken for a call because its first
  // letters are a prefix (JA, Japan's).
  const TargetResult typo = resolve_target("japan club", kHome, options_);
  EXPECT_FALSE(typo.target);
  EXPECT_NE(typo.reason.find("not a call sign"), std::string::npos) << typo.reason;
  const TargetResult mm = resolve_target("W1AW/MM", kHome, options_);
  EXPECT_FALSE(mm.target);
  EXPECT_NE(mm.reason.find("no land position"), std::string::npos) << mm.reason;
}

TEST_F(Targets, TheCountryFileIsReadOnlyForACallSign) {
  options_.country_file = dir_.path("missing.dat");
  EXPECT_TRUE(resolve_target("W1AW", kHome, options_).target);
  EXPECT_TRUE(resolve_target("FN20xr", kHome, options_).target);
  const TargetResult r = resolve_target("JA1ABC", kHome, options_);
  EXPECT_FALSE(r.target);
  EXPECT_NE(r.reason.find("hamradio-files"), std::string::npos) << r.reason;
  EXPECT_NE(r.reason.find("--country-file"), std::string::npos) << r.reason;
}

TEST_F(Targets, WithoutAListPositionsAndCallsStillResolve) {
  ASSERT_EQ(unlink("kpl2.txt"), 0);
  EXPECT_TRUE(resolve_target("10 21", kHome, options_).target);
  CountryFile countries;
  std::string reason;
  ASSERT_TRUE(countries.parse(rbear::testing::kCountryFixture, reason)) << reason;
  const TargetResult r = resolve_target("DL1ABC/EA8", kHome, countries);
  ASSERT_TRUE(r.target) << r.reason;
  EXPECT_EQ(r.target->source_text, "DL1ABC/EA8: Canary Islands, from its prefix");
}

TEST_F(Targets, TheHomePositionComesFromTheHomeLine) {
  HomePosition home{};
  FileError error;
  EXPECT_FALSE(read_home_position(home, error));
  EXPECT_EQ(error.file, "kpl1.txt");
  dir_.write("kpl1.txt", "40.70 74.00\r\n");
  ASSERT_TRUE(read_home_position(home, error)) << error.reason;
  EXPECT_DOUBLE_EQ(home.lat, 40.70);
  EXPECT_DOUBLE_EQ(home.lon, 74.00);  // west positive, as the file has it
  dir_.write("kpl1.txt", "4x.70 74.00\r\n");
  EXPECT_FALSE(read_home_position(home, error));
  EXPECT_NE(error.reason.find("latitude"), std::string::npos) << error.reason;
}

}  // namespace
}  // namespace rbear::data
