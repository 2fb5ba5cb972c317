// The export's pure parts: the great-circle path and its cut at the
// antimeridian, on unrounded values, and the CSV rows.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "list/export_formats.h"
#include "list/export_path.h"
#include "support/path_checks.h"

namespace rbear::list {
namespace {

using testing::path_fault;
using testing::path_checks::shown;

struct PathCase {
  const char* name;
  LatLon from;  // degrees, east positive
  LatLon to;
  std::size_t parts;
};

void PrintTo(const PathCase& c, std::ostream* os) {
  *os << c.name;
}

class Paths : public ::testing::TestWithParam<PathCase> {};

TEST_P(Paths, AreCutOnlyWhereTheyCrossTheAntimeridian) {
  const PathCase& c = GetParam();
  const std::vector<PathPart> parts = great_circle_path(c.from, c.to);
  EXPECT_EQ(parts.size(), c.parts);
  EXPECT_EQ(path_fault(c.from, c.to, parts), "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, Paths,
    ::testing::Values(
        // From New York over Alaska and over the Pacific: cut once each;
        // the cut point on the great circle, not between two of the
        // path's points in longitude and latitude.
        PathCase{"new_york_tokyo", {40.73, -74.04}, {35.70, 139.7}, 2},
        PathCase{"new_york_sydney", {40.73, -74.04}, {-33.9, 151.2}, 2},
        PathCase{"new_york_london", {40.73, -74.04}, {51.50, -0.12}, 1},
        PathCase{"fiji_samoa", {-17.7, 178.0}, {-13.8, -171.8}, 2},
        PathCase{"equator_across", {0, 170}, {0, -170}, 2},
        // Along the antimeridian, the two ends with opposite signs
        // (home "0.00 180.0", station "10.00-180.0"): this gave NaN.
        PathCase{"along_the_antimeridian", {0, -180}, {10, 180}, 1},
        // From the south pole to a station on 180 degrees: this gave NaN.
        PathCase{"south_pole_to_180", {-90, 0}, {10, 180}, 1},
        PathCase{"north_pole_to_minus_180", {90, 0}, {10, -180}, 1},
        // From the south pole (home "-90.0 45.00") up the meridian of
        // 140.2 E (station "39.62-140.2"): crosses nothing; this was cut.
        PathCase{"south_pole_up_a_meridian", {-90, -45}, {39.62, 140.2}, 1},
        // From Honolulu (home "21.31157.86") to a station on 180 (station
        // "10.00-180.0"): this gave a second part of length 0.
        PathCase{"honolulu_to_the_antimeridian", {21.31, -157.86}, {10, 180}, 1},
        PathCase{"touching_the_antimeridian", {0, 170}, {0, 180}, 1},
        PathCase{"leaving_the_antimeridian_westwards", {0, 180}, {0, -170}, 1},
        // Over the north pole from one meridian to the one opposite.
        PathCase{"over_the_pole", {45, 0}, {45, 180}, 1},
        PathCase{"over_the_pole_eastwards", {45, 170}, {45, -10}, 1},
        // The antipode and the poles: due north from home.
        PathCase{"antipode", {10, 20}, {-10, -160}, 1},
        PathCase{"pole_to_pole", {90, 0}, {-90, 0}, 1},
        // Just past the pole on the opposite meridian: the pole, found on
        // the arc and then again on each half of it, split it for ever
        // (the stack overflowed).
        PathCase{"by_the_pole_at_its_edge",
                 {89.998887081837324, 45.179227981037059},
                 {89.995887081837324, -134.82077201896294},
                 1},
        PathCase{"at_home", {10, 20}, {10, 20}, 1},
        // Running within 1e-5 degrees of the antimeridian before it crosses:
        // the cut was put at the last such point, 0.7 degrees of latitude
        // from the crossing.
        PathCase{"cut_beside_points_on_the_antimeridian",
                 {35.16472, -179.99978},
                 {-89.99914, 141.01091},
                 2},
        // A short arc by the south pole across the antimeridian: its
        // crossing was taken for none, and the part drawn across the map.
        PathCase{
            "short_arc_by_the_pole_crosses", {-89.99999, 179.99997}, {-89.99988, -179.99999}, 2}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

// Every home and station on +-180, at both poles and near them, with
// others on either side: each path sound (the same checks as above).
TEST(PathsBetweenEdges, AreSoundForEveryHomeAndStation) {
  const std::vector<LatLon> places = {
      {0, 180},         {0, -180},       {10, 180},       {10, -180},        {-10, 180},
      {-60, -180},      {90, 0},         {90, 45},        {-90, 45},         {-90, -45},
      {90, 180},        {-90, -180},     {89.99, 179.99}, {-89.99, -179.99}, {39.62, 140.2},
      {21.31, -157.86}, {40.73, -74.04}, {35.7, 139.7},   {-33.9, 151.2},    {51.5, -0.12},
      {0, 0},           {45, 0},         {45, 180},       {-17.7, 178},      {-13.8, -171.8}};
  for (const LatLon& from : places) {
    for (const LatLon& to : places) {
      SCOPED_TRACE("from " + shown(from) + " to " + shown(to));
      EXPECT_EQ(path_fault(from, to, great_circle_path(from, to)), "");
    }
  }
}

// --- CSV rows (RFC 4180) ---

ExportRow row_named(const std::string& name) {
  ExportRow r{};
  r.name = name;
  r.pos = {51.5, -0.12};
  r.bearing = 51;
  r.range_mi = 3459;
  r.range_km = 5567;
  r.long_path_bearing = 231;
  r.long_path_range_mi = 21395;
  r.locator = "IO91wm";
  return r;
}

struct CsvCase {
  const char* name;
  std::string station;
  std::string field;  // the first field of the row as written
};

void PrintTo(const CsvCase& c, std::ostream* os) {
  *os << c.name;
}

class CsvRows : public ::testing::TestWithParam<CsvCase> {};

TEST_P(CsvRows, QuoteAFieldWithAQuoteCommaCrOrLfAndDoubleItsQuotes) {
  const CsvCase& c = GetParam();
  std::string out;
  const ExportFormat* csv = find_export_format("csv");
  ASSERT_NE(csv, nullptr);
  csv->formatter->row(out, row_named(c.station));
  EXPECT_EQ(out, c.field + ",51.5,-0.12,51,3459,5567,231,21395,IO91wm\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, CsvRows,
    ::testing::Values(
        CsvCase{"plain", "W1AW", "W1AW"}, CsvCase{"blank_inside", "EAST STATION", "EAST STATION"},
        CsvCase{"quote", "SAID \"HI\"", "\"SAID \"\"HI\"\"\""},
        CsvCase{"quote_alone", "\"", "\"\"\"\""}, CsvCase{"comma", "SMITH, J", "\"SMITH, J\""},
        // A control character is written as its code page 437
        // glyph, so no name can end a row: CR is U+266A, LF U+25D9.
        CsvCase{"carriage_return", "A\rB", "A\u266AB"}, CsvCase{"line_feed", "A\nB", "A\u25D9B"},
        CsvCase{"quote_and_line_feed", "A\"\nB", "\"A\"\"\u25D9B\""}),
    [](const ::testing::TestParamInfo<CsvCase>& info) { return std::string(info.param.name); });

// --- the degrees of the map's points ---

TEST(PointDegrees, AreSixDecimalsAsPlainText) {
  struct Case {
    double degrees;
    const char* text;
  };
  for (const Case& c :
       {Case{-74.04, "-74.04"}, Case{180, "180"}, Case{-180, "-180"}, Case{0, "0"}, Case{-0.0, "0"},
        Case{0.000001, "0.000001"}, Case{-0.0000001, "0"}, Case{-0.0000005, "-0.000001"},
        Case{139.7123456789, "139.712346"}, Case{35.6987654321, "35.698765"}, Case{0.5, "0.5"},
        Case{89.9999996, "90"}, Case{12.3, "12.3"}, Case{-33.000010, "-33.00001"}}) {
    std::string out = "[";
    append_point_degrees(out, c.degrees);
    EXPECT_EQ(out, std::string("[") + c.text) << c.degrees;
  }
  // Every text reads back to the degrees rounded to six decimals.
  constexpr int kSteps = 29160;  // about every 0.0123 degree
  for (int k = 0; k <= kSteps; ++k) {
    const double d = -180 + 360.0 * k / kSteps + 1e-7 * (k % 7);
    std::string out;
    append_point_degrees(out, d);
    EXPECT_EQ(std::strtod(out.c_str(), nullptr), std::round(d * 1e6) / 1e6) << d << " " << out;
  }
}

// --- GeoJSON and KML documents ---

// One station's document in `format`: head, home, the row, tail.
std::string document(std::string_view format, const ExportRow& row, const ExportHome& home) {
  const ExportFormat* f = find_export_format(format);
  EXPECT_NE(f, nullptr) << format;
  if (f == nullptr) return {};
  std::string out;
  f->formatter->head(out);
  if (f->formatter->home != nullptr) f->formatter->home(out, home);
  f->formatter->row(out, row);
  out += f->formatter->tail;
  return out;
}

// From New York to Tokyo, at positions with more decimals than a path's
// points are written with: the station's properties keep every digit,
// its Point and path have six decimals, longitude first, and the path is
// a MultiLineString of the two parts great_circle_path gives.
TEST(GeoJsonDocuments, HoldTheHomeTheStationAndItsPathCut) {
  ExportRow row = row_named("SAID \"HI\" \\ \x01");
  row.from = {40.7291234567, -74.0412345678};
  row.pos = {35.6987654321, 139.7123456789};
  const ExportHome home{row.from, "FN20xr"};
  const nlohmann::json doc = nlohmann::json::parse(document("geojson", row, home));
  ASSERT_EQ(doc.at("type"), "FeatureCollection");
  const nlohmann::json& features = doc.at("features");
  ASSERT_EQ(features.size(), 3u);
  EXPECT_EQ(features[0].at("properties").at("role"), "home");
  EXPECT_EQ(features[0].at("geometry").at("coordinates"),
            nlohmann::json::parse("[-74.041235, 40.729123]"));
  const nlohmann::json& station = features[1];
  EXPECT_EQ(station.at("properties").at("role"), "station");
  // The name as its text, the control character as its glyph (U+263A).
  EXPECT_EQ(station.at("properties").at("name"), "SAID \"HI\" \\ \u263A");
  EXPECT_EQ(station.at("properties").at("latitude").get<double>(), row.pos.lat);
  EXPECT_EQ(station.at("properties").at("longitude").get<double>(), row.pos.lon);
  EXPECT_EQ(station.at("properties").at("range_km"), 5567);
  EXPECT_EQ(station.at("properties").at("locator"), "IO91wm");
  EXPECT_EQ(station.at("geometry").at("coordinates"),
            nlohmann::json::parse("[139.712346, 35.698765]"));
  const nlohmann::json& path = features[2].at("geometry");
  EXPECT_EQ(features[2].at("properties").at("role"), "path");
  ASSERT_EQ(path.at("type"), "MultiLineString");
  const std::vector<PathPart> parts = great_circle_path(row.from, row.pos);
  ASSERT_EQ(path.at("coordinates").size(), parts.size());
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const nlohmann::json& line = path.at("coordinates")[k];
    ASSERT_EQ(line.size(), parts[k].size());
    for (std::size_t i = 0; i < parts[k].size(); ++i) {
      EXPECT_NEAR(line[i][0].get<double>(), parts[k][i].lon, 5e-7);
      EXPECT_NEAR(line[i][1].get<double>(), parts[k][i].lat, 5e-7);
    }
  }
  EXPECT_EQ(path.at("coordinates")[0][0], nlohmann::json::parse("[-74.041235, 40.729123]"));
  EXPECT_EQ(path.at("coordinates")[1].back(), nlohmann::json::parse("[139.712346, 35.698765]"));
}

// Each byte that JSON must escape, alone in a name: the name reads back as
// its text (a control character as its glyph), whichever way it is written.
TEST(GeoJsonDocuments, EscapeEachByteANameMayNeed) {
  struct NameCase {
    std::string name;
    std::string reads_back;
  };
  const NameCase cases[] = {
      {"PLAIN NAME 1", "PLAIN NAME 1"}, {"BACK\\SLASH", "BACK\\SLASH"},
      {"SAID \"HI\"", "SAID \"HI\""},   {"TAB\tHERE", "TAB\u25CBHERE"},
      {"DEL\x7f", "DEL\u2302"},         {"CAF\xc3\xa9", "CAF\u00E9"},
  };
  for (const NameCase& c : cases) {
    ExportRow row = row_named(c.name);
    row.from = {40.73, -74.04};
    const nlohmann::json doc =
        nlohmann::json::parse(document("geojson", row, ExportHome{row.from, "FN20xr"}));
    EXPECT_EQ(doc.at("features")[1].at("properties").at("name"), c.reads_back) << c.name;
  }
}

// A path that does not cross is one LineString, in GeoJSON and in KML.
TEST(GeoJsonDocuments, GiveAPathThatDoesNotCrossAsOneLineString) {
  ExportRow row = row_named("LONDON");
  row.from = {40.73, -74.04};
  const nlohmann::json doc =
      nlohmann::json::parse(document("geojson", row, ExportHome{row.from, "FN20xr"}));
  EXPECT_EQ(doc.at("features")[2].at("geometry").at("type"), "LineString");
  const std::string kml = document("kml", row, ExportHome{row.from, "FN20xr"});
  EXPECT_EQ(kml.find("<MultiGeometry>"), std::string::npos);
  EXPECT_NE(kml.find("<LineString><tessellate>1</tessellate><coordinates>-74.04,40.73 "),
            std::string::npos)
      << kml;
}

// KML: the name as XML text, and the cut path as a MultiGeometry of two
// LineStrings: westwards from New York, the first ends on -180 and the
// second begins on 180.
TEST(KmlDocuments, EscapeTheNameAndCutThePath) {
  ExportRow row = row_named("A & <B>");
  row.from = {40.73, -74.04};
  row.pos = {35.7, 139.7};
  const std::string kml = document("kml", row, ExportHome{row.from, "FN20xr"});
  EXPECT_NE(kml.find("<name>A &amp; &lt;B&gt;</name>"), std::string::npos) << kml;
  EXPECT_EQ(kml.find("A & <B>"), std::string::npos);
  const std::size_t multi = kml.find("<MultiGeometry>");
  ASSERT_NE(multi, std::string::npos);
  const std::size_t first_end = kml.find("</coordinates></LineString><LineString>", multi);
  ASSERT_NE(first_end, std::string::npos);
  const std::size_t last_point = kml.rfind(' ', first_end);
  EXPECT_EQ(kml.substr(last_point + 1, 5), "-180,") << kml.substr(multi, first_end - multi);
  const std::size_t second = kml.find("<coordinates>", first_end) + std::strlen("<coordinates>");
  EXPECT_EQ(kml.substr(second, 4), "180,");
}

// --- the table of formats ---

// Each format is found by its name alone, writes a head, rows and a tail,
// and the default is one of them.
TEST(ExportFormats, EachIsFoundByItsNameAndWritesADocument) {
  ASSERT_FALSE(kExportFormats.empty());
  EXPECT_NE(find_export_format(kDefaultExportFormat), nullptr);
  EXPECT_EQ(find_export_format("shp"), nullptr);
  EXPECT_EQ(find_export_format("GeoJSON"), nullptr);
  for (const ExportFormat& f : kExportFormats) {
    SCOPED_TRACE(std::string(f.name));
    EXPECT_EQ(find_export_format(f.name), &f);
    ASSERT_NE(f.formatter, nullptr);
    ASSERT_TRUE(f.formatter->head != nullptr && f.formatter->row != nullptr &&
                f.formatter->tail != nullptr);
    std::string out;
    f.formatter->head(out);
    f.formatter->row(out, row_named("W1AW"));
    EXPECT_NE(out.find("W1AW"), std::string::npos) << out;
  }
  EXPECT_EQ(export_format_names(", ", " or "), "csv, geojson or kml");
}

}  // namespace
}  // namespace rbear::list
