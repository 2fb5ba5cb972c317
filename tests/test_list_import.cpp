// The importers of rbear-list on bytes in memory, the fitting of a name
// into its field, and the first line a home position replaces: unrounded
// values, the lines records start on, the notes and the faults.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "list/field_text.h"
#include "list/import.h"
#include "list/list_edits.h"
#include "platform/files/sys.h"

namespace rbear::list {
namespace {

const ImportFormat& format_of(std::string_view extension) {
  const ImportFormat* f = import_format(std::string("x.") + std::string(extension), {});
  EXPECT_NE(f, nullptr) << extension;
  return *f;
}

// A record expected: its line, name, and position (east positive, worked
// out by hand), or the start of its error.
struct Want {
  std::size_t line;
  std::string name;
  double lat = 0;
  double lon = 0;
  const char* error = nullptr;  // non-null: no position, the error starts so
  bool no_position = false;
};

struct ImportCase {
  const char* label;
  const char* extension;
  std::string bytes;
  std::vector<Want> records{};
  std::vector<std::string> notes{};  // "LINE: text"
  const char* fault = nullptr;       // "LINE: start of the fault"
};

std::ostream& operator<<(std::ostream& os, const ImportCase& c) {
  return os << c.label;
}

class Importers : public ::testing::TestWithParam<ImportCase> {};

TEST_P(Importers, GiveTheRecordsTheirLinesNotesAndFaults) {
  const ImportCase& c = GetParam();
  const ImportResult r = import_bytes(format_of(c.extension), c.bytes);
  if (c.fault != nullptr) {
    const std::string got = std::to_string(r.fault.line) + ": " + r.fault.text;
    EXPECT_EQ(got.rfind(c.fault, 0), 0u) << got.substr(0, 200);
    return;
  }
  EXPECT_TRUE(r.fault.ok()) << r.fault.line << ": " << r.fault.text;
  ASSERT_EQ(r.records.size(), c.records.size());
  for (std::size_t k = 0; k < c.records.size(); ++k) {
    const Want& w = c.records[k];
    const ImportRecord& got = r.records[k];
    SCOPED_TRACE("record " + std::to_string(k + 1) + " " + got.name + " " + got.error);
    EXPECT_EQ(got.line, w.line);
    EXPECT_EQ(got.name, w.name);
    EXPECT_EQ(got.no_position, w.no_position);
    if (w.error != nullptr) {
      EXPECT_FALSE(got.pos.has_value());
      EXPECT_EQ(got.error.rfind(w.error, 0), 0u);
      continue;
    }
    ASSERT_TRUE(got.pos.has_value());
    EXPECT_NEAR(got.pos->lat, w.lat, 1e-9);
    EXPECT_NEAR(got.pos->lon, w.lon, 1e-9);
  }
  std::vector<std::string> notes;
  for (const ImportNote& n : r.notes) notes.push_back(std::to_string(n.line) + ": " + n.text);
  EXPECT_EQ(notes, c.notes);
}

// FN20xr: 80 W + 4 + 23/12 degrees, plus half a subsquare (1/24 degree);
// 40 N + 17/24, plus 1/48.
constexpr double kFn20xrLat = 40 + 17.0 / 24 + 1.0 / 48;
constexpr double kFn20xrLon = -80 + 4 + 23.0 / 12 + 1.0 / 24;
const std::string kPlaceholder = ": 0 N 0 E is the log's placeholder for an unknown position";

INSTANTIATE_TEST_SUITE_P(
    Adif, Importers,
    ::testing::Values(
        // A zero-length field is absent: it neither fails nor hides the
        // grid square beside it.
        ImportCase{"ZeroLengthFieldsAreAbsent",
                   "adi",
                   "<CALL:4>G4XY <LAT:0><LON:0><GRIDSQUARE:4>IO91 <EOR>\n"
                   "<CALL:4>K1AB <GRIDSQUARE:0> <GRIDSQUARE:6>FN20xr <EOR>\n",
                   {{1, "G4XY", 51.5, -1}, {2, "K1AB", kFn20xrLat, kFn20xrLon}}},
        // A download: free text first, one field a line, lower-case tags,
        // minutes in LAT and LON, 0/0 with and without a grid square.
        ImportCase{"ADownloadOfOneFieldALine",
                   "adi",
                   "Log for W1XYZ, 3 QSOs <not a field>\n"
                   "<adif_ver:5>3.1.0\n<eoh>\n"
                   "<call:5>EA1AB\n<lat:11>N043 30.000\n<lon:11>W008 15.000\n<eor>\n"
                   "<call:10>DU3/WA7WJR\n<lat:11>S000 00.000\n<lon:11>W000 00.000\n<eor>\n"
                   "<call:4>JA1A\n<lat:11>N000 00.000\n<lon:11>E000 00.000\n"
                   "<gridsquare:6>FN20xr\n<eor>\n",
                   {{4, "EA1AB", 43.5, -8.25},
                    {8, "DU3/WA7WJR", 0, 0, "DU3/WA7WJR: no position", true},
                    {12, "JA1A", kFn20xrLat, kFn20xrLon}},
                   {"8: DU3/WA7WJR" + kPlaceholder}},
        ImportCase{"AHeaderOverAMebibyteIsTaken",
                   "adi",
                   "header " + std::string(std::size_t{3} << 20, 'x') +
                       " <PROGRAMID:3>abc <EOH><CALL:4>G4XY<GRIDSQUARE:4>IO91<EOR>",
                   {{1, "G4XY", 51.5, -1}}},
        ImportCase{"AByteOrderMarkBeforeTheFirstField",
                   "adi",
                   "\xEF\xBB\xBF<CALL:4>G4XY<GRIDSQUARE:4>IO91<EOR>",
                   {{1, "G4XY", 51.5, -1}}},
        ImportCase{"NoPositionFields",
                   "adi",
                   "<CALL:4>G4XY <EOR>",
                   {{1, "G4XY", 0, 0, "G4XY: the record has neither", true}}},
        // Lengths near 2^64 once wrapped the bounds check: a read out of
        // bounds, an endless loop, the rest of the file taken as the name.
        ImportCase{"ALengthNear2To64Crashed",
                   "adi",
                   "<CALL:18446744073709551584>W1AW <EOR>\n",
                   {},
                   {},
                   "1: the field CALL announces more than 1048576 characters"},
        ImportCase{"ALengthNear2To64Looped",
                   "adi",
                   "<CALL:18446744073709551589>W1AW <EOR>\n",
                   {},
                   {},
                   "1: the field CALL announces more than"},
        ImportCase{"ALengthOf2To64Less1TookTheFile",
                   "adi",
                   "<CALL:18446744073709551615>W1AW <EOR>\n",
                   {},
                   {},
                   "1: the field CALL announces more than"},
        ImportCase{"ALengthCutShort",
                   "adi",
                   "<CALL:4>G4XY<GRIDSQUARE:4>IO91<EOR>\n<CALL:9>G4",
                   {},
                   {},
                   "2: the field CALL is cut short: 9 characters announced, 2 left"},
        // "1 characters announced": the count's noun in the singular.
        ImportCase{"ALengthOfOneCutShort",
                   "adi",
                   "<CALL:4>G4XY<GRIDSQUARE:4>IO91<EOR>\n<CALL:1>",
                   {},
                   {},
                   "2: the field CALL is cut short: 1 character announced, 0 left"},
        ImportCase{"ATagNeverClosed",
                   "adi",
                   "<CALL:4>G4XY<EOR>\n\n<CALL:4",
                   {},
                   {},
                   "3: a field tag is not closed"},
        ImportCase{"NoEndOfHeader",
                   "adi",
                   "a header\n<CALL:4>G4XY<EOR>",
                   {},
                   {},
                   "1: not an ADIF log: no <EOH>"}),
    [](const ::testing::TestParamInfo<ImportCase>& info) { return info.param.label; });

INSTANTIATE_TEST_SUITE_P(
    Csv, Importers,
    ::testing::Values(
        // Names in any case (Callsign), ';' as the delimiter and the
        // decimal comma of such tables; an empty row and a row of
        // delimiters passed over.
        ImportCase{"SemicolonsAndDecimalCommas",
                   "csv",
                   "Callsign;LAT;Lon\r\nX1;51,5;-0,125\r\n\r\n;;\r\n\"Y;2\";-33,875;151\r\n",
                   {{2, "X1", 51.5, -0.125}, {5, "Y;2", -33.875, 151}}},
        ImportCase{"TabsAndANumberAsName",
                   "csv",
                   "Name\tLatitude\tLongitude\n12345\t10.25\t-20.5\n",
                   {{2, "12345", 10.25, -20.5}}},
        // Line ends inside quoted fields are lines too.
        ImportCase{"QuotedLineEndsAreCounted",
                   "csv",
                   "name,lat,lon,note\n\"A\",1,2,\"x\r\ny\rz\nw\"\nB,3,4,\n",
                   {{2, "A", 1, 2}, {6, "B", 3, 4}}},
        ImportCase{"APlaceholderUnlessALocatorPlacesIt",
                   "csv",
                   "name,lat,lon,locator\nA,0,0,\nB,0.0,-0,FN20xr\n",
                   {{2, "A", 0, 0, "A: no position", true}, {3, "B", kFn20xrLat, kFn20xrLon}},
                   {"2: A" + kPlaceholder}},
        ImportCase{"TheHomeRowOfAnExportIsPassedOver",
                   "csv",
                   "name,role,lat,lon\nhome,home,1,2\nS,station,3,4\n",
                   {{3, "S", 3, 4}}},
        // The columns seen are named: here the delimiter is none of those
        // taken.
        ImportCase{"NoNameColumnNamesTheColumns",
                   "csv",
                   "Call|Lat|Lon\nA|1|2\n",
                   {},
                   {},
                   "1: the header row names no name column (name, call, callsign or station); "
                   "its columns: \"Call|Lat|Lon\""},
        ImportCase{"ARowOverTheLimit",
                   "csv",
                   "name,lat,lon\nA,1,2\n" + std::string(std::size_t{2} << 20, ','),
                   {},
                   {},
                   "3: a row longer than 1048576 bytes"},
        ImportCase{"AnUnclosedQuote",
                   "csv",
                   "name,lat,lon\nA,\"10,20\n",
                   {},
                   {},
                   "2: a quoted field is not closed"}),
    [](const ::testing::TestParamInfo<ImportCase>& info) { return info.param.label; });

INSTANTIATE_TEST_SUITE_P(
    GeoJson, Importers,
    ::testing::Values(
        // Name in any case (ogr2ogr writes Name), a number as a name, the
        // home and the paths of rbear-list's own export passed over.
        ImportCase{"OwnExportAndNamesInAnyCase",
                   "geojson",
                   "{\"type\":\"FeatureCollection\",\"features\":[\n"
                   "{\"type\":\"Feature\",\"properties\":{\"role\":\"home\",\"name\":\"home\"},"
                   "\"geometry\":{\"type\":\"Point\",\"coordinates\":[1,2]}},\n"
                   "{\"type\":\"Feature\",\"properties\":{\"Name\":\"W1AW\"},"
                   "\"geometry\":{\"type\":\"Point\",\"coordinates\":[-72.75,41.75]}},\n"
                   "{\"type\":\"Feature\",\"properties\":{\"role\":\"path\"},"
                   "\"geometry\":{\"type\":\"LineString\",\"coordinates\":[[0,0],[1,1]]}},\n"
                   "{\"type\":\"Feature\",\"properties\":{\"CALL\":42},"
                   "\"geometry\":{\"type\":\"Point\",\"coordinates\":[3.5,-4.25]}}]}\n",
                   {{3, "W1AW", 41.75, -72.75}, {5, "42", -4.25, 3.5}}},
        // Lines once shifted after a feature that is not an object and
        // after a second "features" key.
        ImportCase{
            "LinesHoldAfterOddFeaturesAndRepeatedKeys",
            "geojson",
            "{\"type\":\"FeatureCollection\",\"features\":[\n7,\n"
            "{\"type\":\"Feature\",\"properties\":{\"name\":\"A\"},"
            "\"geometry\":{\"type\":\"Point\",\"coordinates\":[1,2]}}],\n"
            "\"features\":[\n\n"
            "{\"type\":\"Feature\",\"properties\":{\"name\":\"B\"},"
            "\"geometry\":{\"type\":\"Point\",\"coordinates\":[3,4]}}]}",
            {{2, "", 0, 0, "a feature that is not an object"}, {3, "A", 2, 1}, {6, "B", 4, 3}}},
        ImportCase{"APlaceholderPoint",
                   "geojson",
                   "{\"type\":\"Feature\",\"properties\":{\"name\":\"Z\"},"
                   "\"geometry\":{\"type\":\"Point\",\"coordinates\":[0,0]}}",
                   {{1, "Z", 0, 0, "Z: no position", true}},
                   {"1: Z" + kPlaceholder}},
        // What carries no position at all may still be placed by its
        // call; a point that does not convert may not.
        ImportCase{"NoGeometryIsNoPosition",
                   "geojson",
                   "{\"type\":\"FeatureCollection\",\"features\":[\n"
                   "{\"type\":\"Feature\",\"properties\":{\"name\":\"A\"},\"geometry\":null},\n"
                   "{\"properties\":{\"name\":\"B\"},\"geometry\":{\"type\":\"Point\"}},\n"
                   "{\"properties\":{\"name\":\"C\"},\"geometry\":{\"type\":\"Point\","
                   "\"coordinates\":[\"x\",1]}},\n"
                   "{\"properties\":{},\"geometry\":null}]}",
                   {{2, "A", 0, 0, "A: the feature has no geometry", true},
                    {3, "B", 0, 0, "B: the point has no", true},
                    {4, "C", 0, 0, "C: the point has no", false}},
                   {"5: a feature with no geometry, not a Point: passed over"}},
        // Once thrown past the handler, ending the whole import.
        ImportCase{"ANumberOutOfRangeIsAFaultOfTheFile",
                   "geojson",
                   "{\"type\":\"FeatureCollection\",\n\"x\":1e400,\"features\":[]}",
                   {},
                   {},
                   "2: not JSON: number overflow"},
        ImportCase{"AFeatureOverTheLimit",
                   "geojson",
                   "{\"type\":\"FeatureCollection\",\"features\":[\n{\"properties\":{\"a\":[" +
                       std::string(std::size_t{1} << 20, '[') + "]}}]}",
                   {},
                   {},
                   "2: a feature longer than 1048576 bytes"},
        ImportCase{"AValueOverTheLimit",
                   "geojson",
                   "{\"x\":\n\"" + std::string(std::size_t{2} << 20, 'a') + "\"}",
                   {},
                   {},
                   "2: more than 1048576 bytes in one JSON value"},
        ImportCase{"NotAFeatureCollection",
                   "geojson",
                   "\n[1,2]",
                   {},
                   {},
                   "2: not a GeoJSON FeatureCollection or Feature"}),
    [](const ::testing::TestParamInfo<ImportCase>& info) { return info.param.label; });

// Which importer takes a file: its extension in any case, else its start.
struct DetectCase {
  const char* label;
  const char* path;
  std::string head;
  const char* format;  // the format's name, or null for none
};

class Detection : public ::testing::TestWithParam<DetectCase> {};

TEST_P(Detection, TakesTheExtensionElseTheContent) {
  const DetectCase& c = GetParam();
  const ImportFormat* f = import_format(c.path, c.head);
  EXPECT_EQ(f != nullptr ? f->name : "none", std::string(c.format != nullptr ? c.format : "none"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Detection,
    ::testing::Values(
        DetectCase{"ExtensionInAnyCase", "LOG.ADIF", "{", "ADIF log"},
        DetectCase{"ExtensionOfTheNameNotTheDirectory", "a.csv/log", "x<eor>", "ADIF log"},
        DetectCase{"JsonAfterAByteOrderMark", "-", "\xEF\xBB\xBF\n {", "GeoJSON"},
        DetectCase{"LowerCaseEndOfRecord", "/dev/stdin", "<call:1>A<eor>", "ADIF log"},
        DetectCase{"SemicolonsInTheFirstLine", "-", "a;b\nc", "CSV table"},
        DetectCase{"TabsInTheFirstLine", "-", "a\tb\n", "CSV table"},
        DetectCase{"NothingToGoBy", "-", "hello\nworld,x", nullptr},
        DetectCase{"Empty", "-", "", nullptr}),
    [](const ::testing::TestParamInfo<DetectCase>& info) { return info.param.label; });

// The same three records with each line end: every importer puts them on
// lines 1, 2 and 3 (CR alone was line 1 for ADIF and GeoJSON).
struct LineEndCase {
  const char* label;
  const char* line_end;
};

class OneLineCounter : public ::testing::TestWithParam<LineEndCase> {};

TEST_P(OneLineCounter, EveryImporterCountsEveryLineEnd) {
  const std::string e = GetParam().line_end;
  const std::string point = R"(,"geometry":{"type":"Point","coordinates":[1,2]}})";
  const std::vector<std::pair<const char*, std::string>> files = {
      {"adi", "<CALL:1>A<GRIDSQUARE:4>IO91<EOR>" + e + "<CALL:1>B<GRIDSQUARE:4>IO91<EOR>" + e +
                  "<CALL:1>C<GRIDSQUARE:4>IO91<EOR>" + e},
      {"csv", "name,lat,lon" + e + "A,1,2" + e + "B,1,2" + e + "C,1,2" + e},
      {"geojson", R"({"type":"FeatureCollection","features":[)" + e +
                      R"({"properties":{"name":"A"})" + point + "," + e +
                      R"({"properties":{"name":"B"})" + point + "]}" + e},
  };
  const std::vector<std::vector<std::size_t>> want = {{1, 2, 3}, {2, 3, 4}, {2, 3}};
  for (std::size_t k = 0; k < files.size(); ++k) {
    const ImportResult r = import_bytes(format_of(files[k].first), files[k].second);
    std::vector<std::size_t> lines;
    for (const ImportRecord& rec : r.records) lines.push_back(rec.line);
    EXPECT_EQ(lines, want[k]) << files[k].first << ": " << r.fault.text;
  }
}

INSTANTIATE_TEST_SUITE_P(Ends, OneLineCounter,
                         ::testing::Values(LineEndCase{"Lf", "\n"}, LineEndCase{"Cr", "\r"},
                                           LineEndCase{"CrLf", "\r\n"}),
                         [](const ::testing::TestParamInfo<LineEndCase>& info) {
                           return info.param.label;
                         });

// --- the stream ---

// A descriptor served from memory through the seam: at most `chunk` bytes
// a read, every other read interrupted first, and a failure with `fail`
// once `fail_at` bytes have been handed over.
struct FakeDescriptor {
  std::string_view data;
  std::size_t pos = 0;
  std::size_t chunk = 1;
  bool interrupted = false;
  std::size_t fail_at = std::string_view::npos;
  int fail = 0;
};
FakeDescriptor g_fd;
constexpr int kFakeFd = 1000;

ssize_t fake_read(int fd, void* buf, size_t count) {
  EXPECT_EQ(fd, kFakeFd);
  g_fd.interrupted = !g_fd.interrupted;
  if (g_fd.interrupted) {
    errno = EINTR;
    return -1;
  }
  if (g_fd.pos >= g_fd.fail_at) {
    errno = g_fd.fail;
    return -1;
  }
  const std::size_t n =
      std::min({count, g_fd.chunk, g_fd.data.size() - g_fd.pos, g_fd.fail_at - g_fd.pos});
  std::memcpy(buf, g_fd.data.data() + g_fd.pos, n);
  g_fd.pos += n;
  return static_cast<ssize_t>(n);
}

class StreamedInput : public ::testing::TestWithParam<std::size_t> {
 protected:
  void SetUp() override { SYS.read = fake_read; }
  void TearDown() override { SYS = real_syscalls(); }
};

// Read a few bytes at a time (a pipe, a terminal), with interruptions,
// every importer gives what it gives from memory: a CR LF split between
// two reads is one line end, detection sees the file's start.
TEST_P(StreamedInput, GivesWhatMemoryGives) {
  const std::vector<std::pair<const char*, std::string>> files = {
      {"adi",
       "free text\r\n<EOH>\r\n<CALL:4>G4XY\r\n<GRIDSQUARE:4>IO91\r\n<EOR>\r\n"
       "<CALL:4>K1AB<LAT:11>N000 00.000<LON:11>E000 00.000<EOR>\r\n"},
      {"csv", "\xEF\xBB\xBFname;lat;lon\r\n\"A\r\nB\";51,5;1\r\nC;2;3\r\n<x"},
      {"geojson",
       "{\"type\":\"FeatureCollection\",\"features\":[\r\n"
       "{\"properties\":{\"name\":\"A\"},\"geometry\":{\"type\":\"Point\","
       "\"coordinates\":[1,2]}},\r\n7]}\r\n"},
  };
  for (const auto& [extension, bytes] : files) {
    SCOPED_TRACE(extension);
    g_fd = FakeDescriptor{bytes, 0, GetParam()};
    ImportInput in(kFakeFd);
    EXPECT_EQ(import_format("", in.ahead(kDetectBytes)), &format_of(extension));
    const ImportResult got = import_from(format_of(extension), in);
    const ImportResult want = import_bytes(format_of(extension), bytes);
    EXPECT_EQ(in.error(), 0);
    EXPECT_EQ(got.fault.text, want.fault.text);
    EXPECT_EQ(got.fault.line, want.fault.line);
    ASSERT_EQ(got.records.size(), want.records.size());
    EXPECT_FALSE(got.records.empty());
    for (std::size_t k = 0; k < got.records.size(); ++k) {
      EXPECT_EQ(got.records[k].line, want.records[k].line);
      EXPECT_EQ(got.records[k].name, want.records[k].name);
      EXPECT_EQ(got.records[k].error, want.records[k].error);
      EXPECT_EQ(got.records[k].pos.has_value(), want.records[k].pos.has_value());
    }
    EXPECT_EQ(got.notes.size(), want.notes.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Chunks, StreamedInput, ::testing::Values(1, 2, 3, 7, 64, 1 << 16),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           return "Bytes" + std::to_string(info.param);
                         });

// A read that fails ends the data there with its errno: the import is not
// taken for a file that merely ends early.
TEST(StreamedInputFailure, KeepsTheErrno) {
  SYS.read = fake_read;
  const std::string log =
      "<CALL:4>G4XY<GRIDSQUARE:4>IO91<EOR>\n<CALL:4>K1AB<GRIDSQUARE:4>FN42<EOR>\n";
  g_fd = FakeDescriptor{log, 0, 5, false, 40, EIO};
  ImportInput in(kFakeFd);
  const ImportResult r = import_from(format_of("adi"), in);
  SYS = real_syscalls();
  EXPECT_EQ(in.error(), EIO);
  EXPECT_EQ(in.taken(), 40u);
  EXPECT_LE(r.records.size(), 1u);
}

// --- a name in its 20 columns ---

struct NameCase {
  const char* label;
  std::string name;
  std::string text;  // the 20 columns, trailing blanks left out
  bool cut;
  bool blanked;
};

class FitName : public ::testing::TestWithParam<NameCase> {};

TEST_P(FitName, NeverCarriesAControlCharacterIntoTheList) {
  const NameCase& c = GetParam();
  const NameText got = fit_name(c.name);
  EXPECT_EQ(got.text, c.text + std::string(20 - c.text.size(), ' '));
  EXPECT_EQ(got.cut, c.cut);
  EXPECT_EQ(got.blanked, c.blanked);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FitName,
    ::testing::Values(NameCase{"Plain", "W1AW", "W1AW", false, false},
                      NameCase{"LineEndsAndCtrlZ",
                               "A\rB\nC\x1a"
                               "D\x7f",
                               "A B C D ", false, true},
                      // A lead byte took the byte after it as its continuation, whatever
                      // it was: a Ctrl-Z or a line end went into the list.
                      NameCase{"LeadByteBeforeCtrlZ",
                               "A\xc3\x1a"
                               "B",
                               "A\xc3 B", false, true},
                      NameCase{"LeadByteBeforeLf", "\xc3\nFAKE", "\xc3 FAKE", false, true},
                      NameCase{"ThreeByteLeadCutShort", "\xe2\x82\r", "\xe2\x82 ", false, true},
                      NameCase{"Utf8Kept", "M\xc3\xbcnchen \xe2\x82\xac",
                               "M\xc3\xbcnchen \xe2\x82\xac", false, false},
                      // Cut at 20 bytes, never inside a character.
                      NameCase{"CutBeforeACharacter", std::string(19, 'x') + "\xc3\xbc",
                               std::string(19, 'x'), true, false}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return info.param.label; });

// --- the home line replaced ---

struct FirstLineCase {
  const char* label;
  std::string content;
  std::string want;
};

class FirstLineReplaced : public ::testing::TestWithParam<FirstLineCase> {};

// A CR LF taken as a CR alone would leave a stray LF: an empty line
// before the rest.
TEST_P(FirstLineReplaced, LeavesNoStrayByte) {
  EXPECT_EQ(first_line_replaced(GetParam().content, "H"), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, FirstLineReplaced,
    ::testing::Values(FirstLineCase{"CrLf", "old\r\nnote\r\n", "H\r\nnote\r\n"},
                      FirstLineCase{"Lf", "old\nnote\n", "H\r\nnote\n"},
                      FirstLineCase{"Cr", "old\rnote", "H\r\nnote"},
                      FirstLineCase{"NoLineEnd", "old", "H\r\n"},
                      FirstLineCase{"CrThenCtrlZ", "old\r\x1a\n", "H\r\n\x1a\n"},
                      FirstLineCase{"Empty", "", "H\r\n"}),
    [](const ::testing::TestParamInfo<FirstLineCase>& info) { return info.param.label; });

}  // namespace
}  // namespace rbear::list
