// rbear-list end to end: the real binary run in scratch directories; the
// lists it writes read back by rbear itself, its exports by GDAL's
// ogrinfo, the locator centres worked out by hand (and by hamlib's rotctl
// for the long ones).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/term_fixture.h"
#include "station/fields.h"
#include "support/case_name.h"
#include "support/fixture_data.h"

namespace rbear::e2e {
namespace {

constexpr char kHomeFile[] = "kpl1.txt";
constexpr char kListFile[] = "kpl2.txt";

// Columns of a station line, counted from 1, as the user's documentation
// gives them: name 1-20, latitude 21-25, longitude (west positive) 26-31,
// bearing 32-34, range 35-39.
std::string columns(const std::string& line, std::size_t first, std::size_t last) {
  if (line.size() < first) return {};
  return line.substr(first - 1, last - first + 1);
}

// The lines of `text`, each ended by `line_end` (the last may lack it).
std::vector<std::string> lines_of(const std::string& text, const std::string& line_end = "\r\n") {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find(line_end, at);
    if (end == std::string::npos) {
      out.push_back(text.substr(at));
      break;
    }
    out.push_back(text.substr(at, end - at));
    at = end + line_end.size();
  }
  return out;
}

// What a shell command prints on its standard output.
std::string capture(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  std::size_t n = 0;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

// A point of a WKT text (as ogrinfo prints it) on the antimeridian: a
// longitude of 180 or -180 after '(' or ','.
bool has_antimeridian_point(const std::string& wkt) {
  for (const char* lon : {"180 ", "180.0 ", "-180 ", "-180.0 "}) {
    for (std::size_t at = wkt.find(lon); at != std::string::npos; at = wkt.find(lon, at + 1)) {
      if (at > 0 && (wkt[at - 1] == ',' || wkt[at - 1] == '(')) return true;
    }
  }
  return false;
}

// The name of a station line, trailing blanks left out.
std::string data_name(const std::string& line) {
  std::string name = columns(line, 1, 20);
  name.erase(name.find_last_not_of(' ') + 1);
  return name;
}

// A field's value as a plain decimal reader takes it, and the place of its
// last digit (0.01 for "40.73", 1 for "75").
struct FieldValue {
  double value;
  double last_digit;
};
FieldValue field_value(const std::string& text) {
  FieldValue v{std::strtod(text.c_str(), nullptr), 1};
  const std::size_t point = text.find('.');
  if (point != std::string::npos) v.last_digit = std::pow(10.0, -double(text.size() - point - 1));
  return v;
}

class ListE2e : public ::testing::Test {
 protected:
  RunResult list(std::vector<std::string> args) {
    args.insert(args.begin(), RBEAR_LIST_BINARY);
    RunOptions o;
    o.cwd = dir_.path();
    o.input = Stdin::DevNull;
    return run_without_terminal(args, o);
  }

  // rbear itself on the list: it must update every line.
  void run_rbear() {
    RunOptions o;
    o.cwd = dir_.path();
    o.input = Stdin::DevNull;
    const RunResult r = run_without_terminal({RBEAR_BINARY}, o);
    ASSERT_TRUE(r.status.exited && r.status.code == 0) << r.out << r.err;
  }

  std::vector<std::string> list_lines() const {
    return lines_of(dir_.read_file(kListFile).value_or(""));
  }

  TempDir dir_;
};

bool exited_with(const RunResult& r, int code) {
  return r.status.exited && r.status.code == code;
}

// --- positions as people write them ---

struct PositionCase {
  std::vector<std::string> position;
  double lat;  // the position, north and east positive, worked out by hand
  double lon;
  const char* lat_text;  // the fields expected, or null: nearest within half a digit
  const char* lon_text;
};

class PositionForms : public ListE2e, public ::testing::WithParamInterface<PositionCase> {};

TEST_P(PositionForms, AddWritesTheNearestFieldsThatRbearUpdates) {
  const PositionCase& c = GetParam();
  dir_.write_file(kHomeFile, "51.50  0.12\r\n");
  std::vector<std::string> args = {"add", "STATION"};
  args.insert(args.end(), c.position.begin(), c.position.end());
  const RunResult r = list(args);
  ASSERT_TRUE(exited_with(r, 0)) << r.err;
  const std::vector<std::string> lines = list_lines();
  ASSERT_EQ(lines.size(), 1u);
  const std::string lat = columns(lines[0], 21, 25);
  const std::string lon = columns(lines[0], 26, 31);
  EXPECT_EQ(columns(lines[0], 1, 20), "STATION             ");
  if (c.lat_text != nullptr) {
    EXPECT_EQ(lat, c.lat_text);
  }
  if (c.lon_text != nullptr) {
    EXPECT_EQ(lon, c.lon_text);
  }
  // The nearest text that fits: within half of its last digit's place.
  const FieldValue la = field_value(lat);
  const FieldValue lo = field_value(lon);
  EXPECT_LE(std::fabs(la.value - c.lat), la.last_digit / 2 + 1e-9) << lat;
  EXPECT_LE(std::fabs(lo.value - -c.lon), lo.last_digit / 2 + 1e-9) << lon;  // west positive
  run_rbear();
  const std::vector<std::string> updated = list_lines();
  ASSERT_EQ(updated.size(), 1u);
  EXPECT_EQ(updated[0].size(), kUpdatedLineLength);
  EXPECT_NE(columns(updated[0], 35, 39), "     ") << updated[0];
}

INSTANTIATE_TEST_SUITE_P(Table, PositionForms,
                         ::testing::Values(
                             // Signs, east positive; the digits that do not fit are rounded.
                             PositionCase{{"-33.87", "151.21"}, -33.87, 151.21, "-33.9", "-151.2"},
                             // Hemisphere letters, after or before the number, either order.
                             PositionCase{{"40.71N", "74.01W"}, 40.71, -74.01, "40.71", " 74.01"},
                             PositionCase{{"74.01W 40.71N"}, 40.71, -74.01, "40.71", " 74.01"},
                             PositionCase{{"40.71 N", "74.01 W"}, 40.71, -74.01, "40.71", " 74.01"},
                             // 40 42 46 N is 40.7128 N; 74 00 21 W is 74.0058 W.
                             PositionCase{{"40", "42", "46", "N", "74", "00", "21", "W"},
                                          40.712778,
                                          -74.005833,
                                          "40.71",
                                          "74.006"},
                             PositionCase{{"S33.87", "E151.21"}, -33.87, 151.21, "-33.9", "-151.2"},
                             PositionCase{{"51.5,-0.12"}, 51.5, -0.12, " 51.5", "  0.12"},
                             // Locators at the centre of their squares: FN20 spans 74-76 W,
                             // 40-41 N; its subsquare xr 74.0833-74.0 W, 40.7083-40.75 N.
                             PositionCase{{"FN20"}, 40.5, -75, " 40.5", "    75"},
                             PositionCase{{"FN20xr"}, 40.729167, -74.041667, "40.73", "74.042"},
                             PositionCase{{"fn20XR"}, 40.729167, -74.041667, "40.73", "74.042"},
                             // The extended square 55 of FN20xr: 0.5' by 0.25', its centre
                             // 74.0375 W, 40.73125 N (rotctl -m 1 l FN20xr55 says the same).
                             PositionCase{{"FN20xr55"}, 40.73125, -74.0375, nullptr, nullptr},
                             PositionCase{{"RR99xx"}, 89.979167, 179.958333, nullptr, nullptr},
                             PositionCase{{"AA00aa"}, -89.979167, -179.958333, nullptr, nullptr}),
                         [](const auto& info) {
                           std::string words;
                           for (const std::string& w : info.param.position) {
                             words += (words.empty() ? "" : " ") + w;
                           }
                           return rbear::testing::case_name(words);
                         });

TEST_F(ListE2e, LocatorCentresAgreeWithRotctl) {
  if (std::system("command -v rotctl >/dev/null 2>&1") != 0) GTEST_SKIP() << "rotctl missing";
  for (const char* loc : {"FN20xr55", "IO91wm", "QF56oc", "JJ00aa"}) {
    const std::string centre = capture(std::string("rotctl -m 1 l ") + loc + " 2>/dev/null");
    double lon = 0;
    double lat = 0;
    ASSERT_EQ(std::sscanf(centre.c_str(), "%lf %lf", &lon, &lat), 2) << centre;
    std::filesystem::remove(dir_.path(kListFile));
    ASSERT_TRUE(exited_with(list({"add", loc, loc}), 0));
    const std::string line = list_lines().at(0);
    const FieldValue la = field_value(columns(line, 21, 25));
    const FieldValue lo = field_value(columns(line, 26, 31));
    EXPECT_LE(std::fabs(la.value - lat), la.last_digit / 2 + 1e-9) << loc << " " << line;
    EXPECT_LE(std::fabs(lo.value + lon), lo.last_digit / 2 + 1e-9) << loc << " " << line;
  }
}

TEST_F(ListE2e, BadPositionsAreRefusedAndNothingIsWritten) {
  const std::vector<std::vector<std::string>> bad = {
      {"FN2"},        {"SS00"},        {"FN20yy"},     {"91", "0"},  {"0", "181"},
      {"40N", "74N"}, {"-40N", "74W"}, {"abc", "def"}, {"1e3", "0"}, {"nan", "0"}};
  dir_.write_file(kListFile, "OLD                 10.00 20.00\r\n");
  for (const auto& position : bad) {
    std::vector<std::string> args = {"add", "X"};
    args.insert(args.end(), position.begin(), position.end());
    const RunResult r = list(args);
    EXPECT_TRUE(exited_with(r, 1)) << position[0] << ": " << r.err;
    EXPECT_NE(r.err.find("rbear-list: "), std::string::npos) << r.err;
    EXPECT_EQ(dir_.read_file(kListFile), "OLD                 10.00 20.00\r\n");
  }
  EXPECT_FALSE(dir_.exists(kHomeFile));
  EXPECT_TRUE(exited_with(list({"home", "91N", "0E"}), 1));
  EXPECT_FALSE(dir_.exists(kHomeFile));
}

TEST_F(ListE2e, AddCutsALongNameAndSaysSo) {
  // A name of 23 characters, the last of them a two-byte character that
  // straddles column 20: cut before it, never inside it.
  const RunResult r = list({"add", "ABCDEFGHIJKLMNOPQRS\xC3\xA9XYZ", "10", "20"});
  ASSERT_TRUE(exited_with(r, 0)) << r.err;
  EXPECT_NE(r.err.find("cut to 20 columns"), std::string::npos) << r.err;
  EXPECT_EQ(columns(list_lines().at(0), 1, 20), "ABCDEFGHIJKLMNOPQRS ");
}

TEST_F(ListE2e, AddAppendsWhereRbearReadsTheLastLine) {
  // A last line without its line end, and a Ctrl-Z after which nothing is
  // ever read: the new line goes before the Ctrl-Z, after a line end.
  dir_.write_file(kListFile, "OLD                 10.00 20.00\x1AIGNORED");
  ASSERT_TRUE(exited_with(list({"add", "NEW", "10", "-20"}), 0));
  EXPECT_EQ(dir_.read_file(kListFile), "OLD                 10.00 20.00\r\n" + std::string("NEW") +
                                           std::string(17, ' ') + "   10" + "    20" +
                                           "\r\n\x1AIGNORED");
}

TEST_F(ListE2e, AddLeavesAListThatIsNoRegularFile) {
  // Opening a FIFO would wait for a writer, and replacing it would put a
  // file in its place.
  ASSERT_EQ(mkfifo(dir_.path(kListFile).c_str(), 0644), 0);
  const RunResult r = list({"add", "NEW", "10", "20"});
  EXPECT_TRUE(exited_with(r, 1)) << r.err;
  EXPECT_NE(r.err.find("kpl2.txt: is not a regular file"), std::string::npos) << r.err;
  struct stat st {};
  ASSERT_EQ(lstat(dir_.path(kListFile).c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(ListE2e, HomeReplacesTheFirstLineOnly) {
  dir_.write_file(kHomeFile, "10.00 20.00\nnotes kept\n");
  ASSERT_TRUE(exited_with(list({"home", "FN20xr"}), 0));
  EXPECT_EQ(dir_.read_file(kHomeFile), "40.7374.042\r\nnotes kept\n");
  dir_.write_file(kListFile, "W1AW NEWINGTON CT   41.71 72.73\r\n");
  run_rbear();
}

// --- import ---

struct ImportCase {
  const char* name;  // the file's name: its extension says the format
  std::string content;
  std::vector<std::string> names;  // the stations expected, in order
  std::vector<double> lats;        // worked out by hand, east positive
  std::vector<double> lons;
};

class ImportFormats : public ListE2e, public ::testing::WithParamInterface<ImportCase> {};

TEST_P(ImportFormats, StationsLandAtTheirPositionsAndRbearUpdatesThem) {
  const ImportCase& c = GetParam();
  dir_.write_file(kHomeFile, "51.50  0.12\r\n");
  dir_.write_file(c.name, c.content);
  const RunResult r = list({"import", c.name});
  ASSERT_TRUE(exited_with(r, 0)) << r.err;
  const std::vector<std::string> lines = list_lines();
  ASSERT_EQ(lines.size(), c.names.size()) << dir_.read_file(kListFile).value_or("");
  for (std::size_t k = 0; k < lines.size(); ++k) {
    std::string name = columns(lines[k], 1, 20);
    name.erase(name.find_last_not_of(' ') + 1);
    EXPECT_EQ(name, c.names[k]);
    const FieldValue la = field_value(columns(lines[k], 21, 25));
    const FieldValue lo = field_value(columns(lines[k], 26, 31));
    EXPECT_LE(std::fabs(la.value - c.lats[k]), la.last_digit / 2 + 1e-9) << lines[k];
    EXPECT_LE(std::fabs(lo.value + c.lons[k]), lo.last_digit / 2 + 1e-9) << lines[k];
  }
  run_rbear();
  for (const std::string& line : list_lines()) EXPECT_NE(columns(line, 35, 39), "     ") << line;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ImportFormats,
    ::testing::Values(
        // A header, tags in mixed case, type indicators, degrees and
        // minutes (42.6' = 0.71 degrees), locators with and without the
        // extension (IO91 spans 0-2 W, 51-52 N).
        ImportCase{"log.adi",
                   "Exported log\n<ADIF_VER:5>3.1.4 <programid:4>test\n<EOH>\n"
                   "<CALL:5>W1ABC <LAT:11:L>N040 42.600 <lon:11:L>W074 00.600 <eor>\n"
                   "<Call:4:S>G4XY <GRIDSQUARE:4>IO91\n<EOR>\n"
                   "<call:5>K2ZZZ <gridsquare:8>FN20xr55 <EOR>\n"
                   "<CALL:4>VK2A <GRIDSQUARE:8>QF56od00 <GRIDSQUARE_EXT:2>aa <EOR>\n",
                   {"W1ABC", "G4XY", "K2ZZZ", "VK2A"},
                   // QF56od00aa: the south-west corner 151.166667 E,
                   // 33.875 S, plus half of 0.5'/24 and of 0.25'/24.
                   {40.71, 51.5, 40.73125, -33.874913},
                   {-74.01, -1, -74.0375, 151.166840}},
        // A byte order mark, quotes with commas and doubled quotes, CR LF,
        // a locator column, the name matched without regard to case.
        ImportCase{"stations.csv",
                   "\xEF\xBB\xBF"
                   "Call,Latitude,Longitude,Note\r\n"
                   "\"SMITH, J\",-33.87,151.21,\"said \"\"hi\"\"\"\r\n"
                   "W1AW,41.71,-72.73,\"two\r\nlines\"\r\n",
                   {"SMITH, J", "W1AW"},
                   {-33.87, 41.71},
                   {151.21, -72.73}},
        ImportCase{"grid.csv", "station,grid\nG4XY,IO91\n", {"G4XY"}, {51.5}, {-1}},
        // A 3-D point; the LineString feature is passed over.
        ImportCase{"map.geojson",
                   R"({"type":"FeatureCollection","features":[
  {"type":"Feature","properties":{"name":"TOKYO"},
   "geometry":{"type":"Point","coordinates":[139.7,35.7,40.0]}},
  {"type":"Feature","properties":{"name":"ROAD"},
   "geometry":{"type":"LineString","coordinates":[[0,0],[1,1]]}},
  {"type":"Feature","properties":{"call":"ZL1A"},
   "geometry":{"type":"Point","coordinates":[174.76,-36.85]}}]})",
                   {"TOKYO", "ZL1A"},
                   {35.7, -36.85},
                   {139.7, 174.76}}),
    [](const auto& info) { return rbear::testing::case_name(info.param.name); });

struct BadImport {
  const char* name;
  std::string content;
  const char* where;  // "FILE:LINE:" expected on the standard error
};

class BadImports : public ListE2e, public ::testing::WithParamInterface<BadImport> {};

TEST_P(BadImports, AreNamedWithFileAndLineAndNothingIsWritten) {
  const BadImport& c = GetParam();
  const std::string old_list = "OLD                 10.00 20.00\r\n";
  dir_.write_file(kListFile, old_list);
  dir_.write_file(c.name, c.content);
  const RunResult r = list({"import", c.name});
  EXPECT_TRUE(exited_with(r, 1)) << r.err;
  EXPECT_NE(r.err.find(c.where), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nothing written"), std::string::npos) << r.err;
  EXPECT_EQ(dir_.read_file(kListFile), old_list);
  EXPECT_EQ(dir_.list(), (std::vector<std::string>{c.name, kListFile}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadImports,
    ::testing::Values(
        BadImport{"a.adi", "<CALL:4>G4XY <GRIDSQUARE:4>ZZ99 <EOR>\n", "a.adi:1:"},
        BadImport{"b.adi", "<CALL:4>G4XY <GRIDSQUARE:4>IO91 <EOR>\n<CALL:9>G4", "b.adi:2:"},
        BadImport{"c.csv", "name,lat,lon\nA,10,20\nB,91,20\n", "c.csv:3:"},
        BadImport{"d.csv", "name,lat,lon\nA,\"10,20\n", "d.csv:2:"},
        BadImport{"e.geojson", "{\"type\":\"FeatureCollection\",\n\"features\":[\n{]}",
                  "e.geojson:3:"},
        // The line named is the one where the failing feature begins.
        BadImport{"f.geojson",
                  "{\"type\":\"FeatureCollection\",\"features\":[\n"
                  "{\"type\":\"Feature\",\"properties\":{\"name\":\"A\"},\n"
                  " \"geometry\":{\"type\":\"Point\",\"coordinates\":[1,2]}},\n"
                  "{\"type\":\"Feature\",\"properties\":{\"name\":\"B\"},\n"
                  " \"geometry\":{\"type\":\"Point\",\"coordinates\":[1,95]}}]}\n",
                  "f.geojson:4: B:"},
        BadImport{"garbage.bin",
                  std::string("\x7F"
                              "ELF\x02\x01\x01\0\0\0",
                              10),
                  "garbage.bin:1:"},
        BadImport{"empty.csv", "", "empty.csv:1:"}, BadImport{"empty", "", "empty:1:"},
        // A length near 2^64 wrapped the bounds check: a read out of
        // bounds (SIGSEGV).
        BadImport{"huge.adi", "<CALL:18446744073709551584>W1AW <EOR>\n", "huge.adi:1:"},
        // Ten mebibytes of commas once took 543 MB as one row of fields.
        BadImport{"commas.csv", "name,lat,lon\n" + std::string(std::size_t{10} << 20, ','),
                  "commas.csv:2: a row longer than"}),
    [](const auto& info) { return rbear::testing::case_name(info.param.name); });

TEST_F(ListE2e, KeepGoingWritesTheGoodRecordsAndStillFails) {
  dir_.write_file("log.adi",
                  "<CALL:4>G4XY <GRIDSQUARE:4>IO91 <EOR>\n"
                  "<CALL:4>BAD1 <GRIDSQUARE:4>ZZ99 <EOR>\n"
                  "<CALL:4>K1AB <GRIDSQUARE:4>FN42 <EOR>\n");
  const RunResult r = list({"import", "--keep-going", "log.adi"});
  EXPECT_TRUE(exited_with(r, 1)) << r.err;
  EXPECT_NE(r.err.find("log.adi:2:"), std::string::npos) << r.err;
  const std::vector<std::string> lines = list_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(columns(lines[0], 1, 4), "G4XY");
  EXPECT_EQ(columns(lines[1], 1, 4), "K1AB");
}

// A number out of range anywhere in a GeoJSON file once ended the whole
// import (the other files and --keep-going lost): that file alone fails.
TEST_F(ListE2e, KeepGoingPassesOverAGeoJsonFileWithANumberOutOfRange) {
  dir_.write_file("big.geojson", "{\"type\":\"FeatureCollection\",\n\"x\":1e400,\"features\":[]}");
  dir_.write_file("good.csv", "name,lat,lon\nA,10,20\n");
  const RunResult r = list({"import", "--keep-going", "big.geojson", "good.csv"});
  EXPECT_TRUE(exited_with(r, 1)) << r.err;
  EXPECT_NE(r.err.find("big.geojson:2: not JSON: number overflow"), std::string::npos) << r.err;
  const std::vector<std::string> lines = list_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(columns(lines[0], 1, 31), "A                      10   -20");
}

// Import from what cannot seek: the file was read whole with pread
// ("Illegal seek").
enum class Stream { kDevStdin, kDash, kFifo };
struct StreamCase {
  const char* label;
  Stream stream;
};

class ImportStreams : public ListE2e, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(ImportStreams, ReadLikeAFile) {
  const std::string log =
      "<CALL:4>G4XY <GRIDSQUARE:4>IO91 <EOR>\r<CALL:4>K1AB <GRIDSQUARE:4>FN42 <EOR>\r";
  RunResult r;
  if (GetParam().stream == Stream::kFifo) {
    const std::string fifo = dir_.path("log.adi");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
      const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) return;
      EXPECT_EQ(write(fd, log.data(), log.size()), static_cast<ssize_t>(log.size()));
      close(fd);
    });
    r = list({"import", "log.adi"});
    // Should the program never have opened it, the writer is let go.
    const int unblock = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer.join();
    if (unblock >= 0) close(unblock);
  } else {
    RunOptions o;
    o.cwd = dir_.path();
    o.input = Stdin::Bytes;
    o.input_bytes = log;
    r = run_without_terminal(
        {RBEAR_LIST_BINARY, "import", GetParam().stream == Stream::kDash ? "-" : "/dev/stdin"}, o);
  }
  ASSERT_TRUE(exited_with(r, 0)) << r.err;
  const std::vector<std::string> lines = list_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(columns(lines[0], 1, 31), "G4XY                 51.5     1");
  EXPECT_EQ(columns(lines[1], 1, 31), "K1AB                 42.5    71");
}

INSTANTIATE_TEST_SUITE_P(Table, ImportStreams,
                         ::testing::Values(StreamCase{"DevStdin", Stream::kDevStdin},
                                           StreamCase{"Dash", Stream::kDash},
                                           StreamCase{"Fifo", Stream::kFifo}),
                         [](const ::testing::TestParamInfo<StreamCase>& info) {
                           return info.param.label;
                         });

// A log download as it comes (tests/fixtures/download.adi): free text
// before the header, one field a line, lower-case tags, a 0/0 placeholder
// with and without a grid square, a call worked twice.
TEST_F(ListE2e, ADownloadGivesOneLinePerStationAndNoneAtTheGulfOfGuinea) {
  dir_.write_file(kHomeFile, "41.71 72.73\r\n");
  const std::string fixture = std::string(RBEAR_SOURCE_DIR) + "/tests/fixtures/download.adi";
  const RunResult r = list({"import", "--keep-going", fixture});
  EXPECT_NE(r.err.find("download.adi:16: DU3/WA7WJR: 0 N 0 E is the log's placeholder for an "
                       "unknown position"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("1 station already in the list passed over"), std::string::npos) << r.err;
  std::vector<std::string> names;
  for (const std::string& line : list_lines()) {
    names.push_back(data_name(line));
    // Never at 0 N 0 E: that is the log's "unknown".
    EXPECT_FALSE(field_value(columns(line, 21, 25)).value == 0 &&
                 field_value(columns(line, 26, 31)).value == 0)
        << line;
  }
  // The placeholder's station is placed by its call's country (the
  // Philippines, from the country file), or not at all.
  std::erase(names, "DU3/WA7WJR");
  EXPECT_EQ(names, (std::vector<std::string>{"EA1AB", "JA1XYZ", "G4ABC"}));
  std::map<std::string, std::string> positions;
  for (const std::string& line : list_lines()) positions[data_name(line)] = columns(line, 21, 31);
  EXPECT_EQ(positions["EA1AB"], " 43.5  8.25");   // LAT and LON, not the square
  EXPECT_EQ(positions["JA1XYZ"], " 35.5  -139");  // PM95: 0/0 beside a grid square
  run_rbear();
}

// Importing the same log twice doubled the list; the same name at another
// position is a station of its own (a portable, a move), said.
TEST_F(ListE2e, RepeatsArePassedOverAndCounted) {
  // The same position as the log's, written with other digits.
  dir_.write_file(kListFile, "EA1AB" + std::string(15, ' ') + "43.50 8.250\r\n");
  dir_.write_file("log.adi",
                  "<CALL:5>EA1AB<LAT:11>N043 30.000<LON:11>W008 15.000<EOR>\n"
                  "<CALL:5>G4ABC<GRIDSQUARE:4>IO91<EOR>\n<CALL:5>G4ABC<GRIDSQUARE:4>IO91<EOR>\n");
  dir_.write_file("moved.csv", "call,lat,lon\nEA1AB,40,-3\n");
  const RunResult r = list({"import", "log.adi", "moved.csv"});
  ASSERT_TRUE(exited_with(r, 0)) << r.err;
  EXPECT_NE(r.err.find("2 stations already in the list passed over"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("moved.csv:2: EA1AB: already in the list at another position"),
            std::string::npos)
      << r.err;
  const std::vector<std::string> lines = list_lines();
  ASSERT_EQ(lines.size(), 3u) << dir_.read_file(kListFile).value_or("");
  EXPECT_EQ(columns(lines[1], 1, 20), "G4ABC" + std::string(15, ' '));
  EXPECT_EQ(columns(lines[2], 1, 31), "EA1AB                  40     3");
  const RunResult again = list({"import", "log.adi", "moved.csv"});
  ASSERT_TRUE(exited_with(again, 0)) << again.err;
  EXPECT_NE(again.err.find("4 stations already in the list passed over"), std::string::npos);
  EXPECT_NE(again.err.find("0 stations added"), std::string::npos) << again.err;
  EXPECT_EQ(list_lines(), lines);
}

// A lead byte took the line end after it into the name: rbear then kept
// one line of three.
TEST_F(ListE2e, ANameNeverSplitsOrEndsTheList) {
  dir_.write_file(kHomeFile, "51.50  0.12\r\n");
  dir_.write_file("names.csv",
                  "name,lat,lon\n\"A\xc3\x1a"
                  "B\",10,20\n\"C\xc3\r\nD\",11,21\n");
  const RunResult r = list({"import", "names.csv"});
  ASSERT_TRUE(exited_with(r, 0)) << r.err;
  EXPECT_NE(r.err.find("names.csv:2: A\\xC3\\x1AB: a control character in the name written as a "
                       "blank"),
            std::string::npos)
      << r.err;
  const RunResult add = list({"add", "\xc3\nFAKE", "12", "22"});
  ASSERT_TRUE(exited_with(add, 0)) << add.err;
  const std::vector<std::string> lines = list_lines();
  ASSERT_EQ(lines.size(), 3u) << dir_.read_file(kListFile).value_or("");
  EXPECT_EQ(columns(lines[0], 1, 4), "A\xc3 B");
  EXPECT_EQ(columns(lines[1], 1, 5), "C\xc3  D");
  EXPECT_EQ(columns(lines[2], 1, 6), "\xc3 FAKE");
  run_rbear();
  for (const std::string& line : list_lines()) EXPECT_NE(columns(line, 35, 39), "     ") << line;
}

// --- check ---

TEST_F(ListE2e, CheckNamesEveryLineTheRunWouldNotUpdate) {
  dir_.write_file(kHomeFile, "51.50  0.12\r\n");
  dir_.write_file(kListFile,
                  "GOOD                10.00 20.00\r\n"
                  "BAD LATITUDE        4x.70 20.00\r\n"
                  "SHORT LINE\r\n"
                  "OFF THE GLOBE       95.00 20.00\r\n"
                  "GOOD AGAIN          10.00 20.00\r\n");
  const RunResult r = list({"check"});
  EXPECT_TRUE(exited_with(r, 1));
  const std::vector<std::string> out = lines_of(r.out, "\n");
  ASSERT_EQ(out.size(), 3u) << r.out;
  EXPECT_EQ(out[0].rfind("kpl2.txt:2: latitude \"4x.70\" in columns 21-25", 0), 0u) << out[0];
  EXPECT_NE(out[0].find("column 22"), std::string::npos) << out[0];
  EXPECT_EQ(out[1].rfind("kpl2.txt:3: no latitude in columns 21-25", 0), 0u) << out[1];
  EXPECT_EQ(out[2].rfind("kpl2.txt:4: latitude 95", 0), 0u) << out[2];
  // rbear agrees: it skips lines 2 and 3 (no range), updates the others.
  run_rbear();
  const std::vector<std::string> lines = list_lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(columns(lines[1], 32, 39), "        ");
  EXPECT_EQ(columns(lines[2], 32, 39), "        ");
  EXPECT_NE(columns(lines[0], 32, 39), "        ");

  dir_.write_file(kListFile, "GOOD                10.00 20.00\r\n");
  const RunResult good = list({"check"});
  EXPECT_TRUE(exited_with(good, 0)) << good.out;
  EXPECT_EQ(good.out, "");
  dir_.write_file(kHomeFile, "51.5x  0.12\r\n");
  const RunResult bad_home = list({"check"});
  EXPECT_TRUE(exited_with(bad_home, 1));
  EXPECT_EQ(bad_home.out.rfind("kpl1.txt:1: invalid home latitude", 0), 0u) << bad_home.out;
}

// The figure of "(the line ends at column N)" is the line's own length
// (a 7-byte line said "ends at column 20" and "ends at column 25").
TEST_F(ListE2e, CheckSaysWhereAShortLineEnds) {
  dir_.write_file(kHomeFile, "51.50  0.12\r\n");
  dir_.write_file(kListFile,
                  "SHORT 7\r\n"
                  "TWENTY-ONE BYTES    5\r\n"
                  "\r\n"
                  "NO LONGITUDE        10.00\r\n");
  const RunResult r = list({"check"});
  EXPECT_TRUE(exited_with(r, 1));
  EXPECT_EQ(lines_of(r.out, "\n"),
            (std::vector<std::string>{
                "kpl2.txt:1: no latitude in columns 21-25 (the line ends at column 7); no "
                "longitude in columns 26-31 (the line ends at column 7): the run skips this line",
                "kpl2.txt:2: no longitude in columns 26-31 (the line ends at column 21): the run "
                "skips this line",
                "kpl2.txt:3: no latitude in columns 21-25 (the line is empty); no longitude in "
                "columns 26-31 (the line is empty): the run skips this line",
                "kpl2.txt:4: no longitude in columns 26-31 (the line ends at column 25): the run "
                "skips this line"}))
      << r.out;
}

struct CtrlZCase {
  const char* name;
  std::string list;
  std::string said;  // check's line for it, empty: nothing said
  std::size_t kept;  // the lines rbear keeps
};

void PrintTo(const CtrlZCase& c, std::ostream* os) {
  *os << c.name;
}

class CtrlZInTheList : public ListE2e, public ::testing::WithParamInterface<CtrlZCase> {};

// rbear keeps the list up to the first Ctrl-Z; check names the Ctrl-Z and
// the lines lost after it (it said nothing of them).
TEST_P(CtrlZInTheList, IsNamedByCheckWithTheLinesRbearDoesNotKeep) {
  const CtrlZCase& c = GetParam();
  dir_.write_file(kHomeFile, "51.50  0.12\r\n");
  dir_.write_file(kListFile, c.list);
  const RunResult r = list({"check"});
  EXPECT_TRUE(exited_with(r, c.said.empty() ? 0 : 1)) << r.out << r.err;
  EXPECT_EQ(r.out, c.said.empty() ? "" : c.said + "\n");
  // The export leaves the same lines out and says so.
  const RunResult e = list({"export", "--format=csv"});
  EXPECT_TRUE(exited_with(e, 0)) << e.err;
  EXPECT_EQ(e.err, c.said.empty() ? "" : c.said + "\n");
  EXPECT_EQ(lines_of(e.out).size(), 1 + c.kept) << e.out;
  run_rbear();
  EXPECT_EQ(list_lines().size(), c.kept) << dir_.read_file(kListFile).value_or("");
}

const std::string kGood = "GOOD                10.00 20.00";

INSTANTIATE_TEST_SUITE_P(
    Table, CtrlZInTheList,
    ::testing::Values(
        CtrlZCase{"before_two_lines", kGood + "\r\n" + kGood + "\r\n\x1A" + kGood + "\r\n" + kGood,
                  "kpl2.txt:3: a Ctrl-Z here ends the list for rbear: the 2 lines after it are "
                  "not kept",
                  2},
        CtrlZCase{"before_one_line", kGood + "\n\x1A" + kGood + "\n",
                  "kpl2.txt:2: a Ctrl-Z here ends the list for rbear: the 1 line after it is not "
                  "kept",
                  1},
        // Inside a line: what comes before it is the line rbear reads.
        CtrlZCase{"inside_a_line", kGood + "\r\n" + kGood + "\x1A" + "REST\r\n" + kGood + "\r\n",
                  "kpl2.txt:2: a Ctrl-Z here ends the list for rbear: the 2 lines after it are "
                  "not kept",
                  2},
        // The end-of-file mark, alone or padding the last block: nothing lost.
        CtrlZCase{"at_the_end", kGood + "\r\n\x1A", "", 1},
        CtrlZCase{"padding", kGood + "\r\n" + std::string(200, '\x1A'), "", 1},
        CtrlZCase{"none", kGood + "\r\n" + kGood + "\r\n", "", 2}),
    [](const ::testing::TestParamInfo<CtrlZCase>& info) { return std::string(info.param.name); });

struct PluralCase {
  const char* name;
  std::string csv;
  std::vector<std::string> said;  // on the standard error, in order
};

void PrintTo(const PluralCase& c, std::ostream* os) {
  *os << c.name;
}

class ImportCounts : public ListE2e, public ::testing::WithParamInterface<PluralCase> {};

// "1 names cut", "1 positions rounded": the counts with their nouns right.
TEST_P(ImportCounts, NameTheirNounsInTheSingularAndThePlural) {
  const PluralCase& c = GetParam();
  dir_.write_file("in.csv", c.csv);
  const RunResult r = list({"import", "in.csv"});
  EXPECT_TRUE(exited_with(r, 0)) << r.err;
  std::vector<std::string> said;
  for (const std::string& line : lines_of(r.err, "\n")) {
    if (line.find(':', std::string("rbear-list: ").size()) == std::string::npos) {
      said.push_back(line);
    }
  }
  EXPECT_EQ(said, c.said) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ImportCounts,
    ::testing::Values(PluralCase{"one_each",
                                 "name,lat,lon\nA NAME OF TWENTY-FIVE BYTES,10.123,20\n",
                                 {"rbear-list: 1 name cut to 20 columns",
                                  "rbear-list: 1 position rounded to fit the list's fields",
                                  "rbear-list: 1 station added to kpl2.txt"}},
                      PluralCase{"two_each",
                                 "name,lat,lon\nA NAME OF TWENTY-FIVE BYTES,10.123,20\n"
                                 "ANOTHER NAME OF TWENTY-SIX,10,20.1234\n",
                                 {"rbear-list: 2 names cut to 20 columns",
                                  "rbear-list: 2 positions rounded to fit the list's fields",
                                  "rbear-list: 2 stations added to kpl2.txt"}}),
    [](const ::testing::TestParamInfo<PluralCase>& info) { return std::string(info.param.name); });

// --- export ---

class ExportE2e : public ListE2e {
 protected:
  void SetUp() override {
    dir_.write_file(kHomeFile, "40.73 74.04\r\n");
    // From New York the paths to Tokyo and Sydney cross the antimeridian,
    // the path to London does not; the bad line is not exported.
    dir_.write_file(kListFile,
                    "TOKYO               35.70-139.7\r\n"
                    "SYDNEY              -33.9-151.2\r\n"
                    "BAD                 xx.xx 20.00\r\n"
                    "LONDON              51.50  0.12\r\n");
    run_rbear();
    updated_ = list_lines();
  }
  std::vector<std::string> updated_;
};

TEST_F(ExportE2e, OgrinfoFindsEveryPointAndPathOfEachFormat) {
  for (const char* format : {"geojson", "kml", "csv"}) {
    const std::string file = std::string("out.") + format;
    const RunResult r = list({"export", std::string("--format=") + format, "-o", file});
    ASSERT_TRUE(exited_with(r, 0)) << r.err;
    EXPECT_NE(r.err.find("kpl2.txt:3:"), std::string::npos) << r.err;  // the skipped line
    const std::string options =
        std::string(format) == "csv"
            ? " -oo X_POSSIBLE_NAMES=longitude -oo Y_POSSIBLE_NAMES=latitude"
            : "";
    const std::string info =
        capture("ogrinfo -ro -al -q" + options + " '" + dir_.path(file) + "' 2>&1");
    const std::size_t points = std::string(format) == "csv" ? 3 : 4;  // with home
    EXPECT_EQ(count_of(info, "POINT ("), points) << format << "\n" << info;
    EXPECT_NE(info.find("POINT (139.7 35.7)"), std::string::npos) << info;
    EXPECT_NE(info.find("POINT (151.2 -33.9)"), std::string::npos) << info;
    EXPECT_NE(info.find("POINT (-0.12 51.5)"), std::string::npos) << info;
    if (std::string(format) != "csv") {
      EXPECT_NE(info.find("POINT (-74.04 40.73)"), std::string::npos) << info;
      // Three paths; Tokyo's and Sydney's are cut at the antimeridian.
      EXPECT_EQ(count_of(info, "LINESTRING ("), 3u) << info;
      EXPECT_EQ(count_of(info, "MULTILINESTRING (("), 2u) << info;
      // The parts end and begin on it.
      EXPECT_TRUE(has_antimeridian_point(info)) << info;
    }
    // Bearing and range as the updated list shows them (columns 32-34 and 35-39).
    for (const std::string& line : {updated_[0], updated_[1], updated_[3]}) {
      const int bearing = std::atoi(columns(line, 32, 34).c_str());
      const int range = std::atoi(columns(line, 35, 39).c_str());
      EXPECT_NE(info.find("bearing (" +
                          std::string(format == std::string("geojson") ? "Integer" : "String") +
                          ") = " + std::to_string(bearing)),
                std::string::npos)
          << format << " " << line << "\n"
          << info;
      EXPECT_NE(info.find(") = " + std::to_string(range) + "\n"), std::string::npos) << line;
      // The long path: the other way round, the circumference (360 times
      // 69.041 miles = 24854.76) less the range, within the rounding.
      const std::string lp = ") = " + std::to_string((bearing + 180) % 360) + "\n";
      EXPECT_NE(info.find("long_path_bearing" + std::string(" (")), std::string::npos);
      EXPECT_NE(info.find(lp), std::string::npos) << line;
    }
  }
}

// rbear-list's own exports import back: GeoJSON as written (its home and
// paths passed over), the KML through ogr2ogr (which writes "Name") and
// the CSV;
// into the list they come from they are all repeats.
TEST_F(ExportE2e, ItsOwnExportsImportBack) {
  ASSERT_TRUE(exited_with(list({"export", "-o", "out.geojson"}), 0));
  ASSERT_TRUE(exited_with(list({"export", "--format=kml", "-o", "out.kml"}), 0));
  ASSERT_TRUE(exited_with(list({"export", "--format=csv", "-o", "out.csv"}), 0));
  ASSERT_EQ(std::system(("ogr2ogr -f GeoJSON '" + dir_.path("kml.geojson") + "' '" +
                         dir_.path("out.kml") + "' 2>/dev/null")
                            .c_str()),
            0);
  const RunResult same = list({"import", "out.geojson"});
  ASSERT_TRUE(exited_with(same, 0)) << same.err;
  EXPECT_NE(same.err.find("3 stations already in the list passed over"), std::string::npos)
      << same.err;
  for (const char* file : {"out.geojson", "kml.geojson", "out.csv"}) {
    SCOPED_TRACE(file);
    ASSERT_EQ(std::remove(dir_.path(kListFile).c_str()), 0);
    const RunResult r = list({"import", file});
    ASSERT_TRUE(exited_with(r, 0)) << r.err;
    const std::vector<std::string> lines = list_lines();
    const std::vector<std::string> want = {updated_[0], updated_[1], updated_[3]};
    ASSERT_EQ(lines.size(), want.size()) << dir_.read_file(kListFile).value_or("");
    for (std::size_t k = 0; k < want.size(); ++k) {
      EXPECT_EQ(columns(lines[k], 1, 20), columns(want[k], 1, 20));
      EXPECT_EQ(field_value(columns(lines[k], 21, 25)).value,
                field_value(columns(want[k], 21, 25)).value);
      EXPECT_EQ(field_value(columns(lines[k], 26, 31)).value,
                field_value(columns(want[k], 26, 31)).value);
    }
  }
}

TEST_F(ExportE2e, CsvRowsHoldTheKilometresTheLongPathAndTheLocator) {
  const RunResult r = list({"export", "--format=csv"});
  ASSERT_TRUE(exited_with(r, 0)) << r.err;
  const std::vector<std::string> rows = lines_of(r.out);
  ASSERT_EQ(rows.size(), 4u) << r.out;
  EXPECT_EQ(rows[0],
            "name,latitude,longitude,bearing,range_mi,range_km,long_path_bearing,"
            "long_path_range_mi,locator");
  // London from New York: the list's own bearing and range; km = miles x
  // 1.609344 and the long path 24854.76 - miles, both within one of the
  // rounded miles; 51.5 N 0.12 W lies in IO91wm (0.1667-0.0833 W,
  // 51.4583-51.5 N).
  const std::string& line = updated_[3];
  const int bearing = std::atoi(columns(line, 32, 34).c_str());
  const int miles = std::atoi(columns(line, 35, 39).c_str());
  int b = 0, mi = 0, km = 0, lpb = 0, lpmi = 0;
  char locator[8] = {};
  ASSERT_EQ(std::sscanf(rows[3].c_str(), "LONDON,51.5,-0.12,%d,%d,%d,%d,%d,%7s", &b, &mi, &km, &lpb,
                        &lpmi, locator),
            6)
      << rows[3];
  EXPECT_EQ(b, bearing);
  EXPECT_EQ(mi, miles);
  EXPECT_LE(std::abs(km - miles * 1.609344), 1.609344);
  EXPECT_EQ(lpb, (bearing + 180) % 360);
  EXPECT_LE(std::abs(lpmi - (24854.76 - miles)), 1.0);
  EXPECT_STREQ(locator, "IO91wm");
}

// Every line rbear updates is exported, in list order; only the line it
// skips is left out and named. (A line with text after column 39, the
// sample's second EAST STATION, was left out of every export.)
TEST_F(ListE2e, ExportWritesEveryLineRbearUpdates) {
  const std::string samples = std::string(RBEAR_SOURCE_DIR) + "/samples/";
  dir_.write_file(kHomeFile, capture("cat '" + samples + kHomeFile + "'"));
  dir_.write_file(kListFile, capture("cat '" + samples + kListFile + "'"));
  ASSERT_NE(dir_.read_file(kListFile).value_or(""), "");
  const RunResult checked = list({"check"});
  const RunResult r = list({"export", "--format=csv"});
  ASSERT_TRUE(exited_with(r, 0)) << r.err;
  run_rbear();
  std::vector<std::string> updated;
  std::size_t number = 0;
  std::string skipped;
  for (const std::string& line : list_lines()) {
    ++number;
    std::string name = columns(line, 1, 20);
    name.erase(name.find_last_not_of(' ') + 1);
    if (columns(line, 35, 39) == "     ") {
      skipped += "kpl2.txt:" + std::to_string(number) + ":";
    } else {
      updated.push_back(name);
    }
  }
  std::vector<std::string> exported;
  const std::vector<std::string> rows = lines_of(r.out);
  for (std::size_t k = 1; k < rows.size(); ++k)
    exported.push_back(rows[k].substr(0, rows[k].find(',')));
  EXPECT_EQ(exported, updated) << r.out;
  EXPECT_EQ(std::count(exported.begin(), exported.end(), "EAST STATION"), 2);
  // The skipped line alone is named by the export, as check names it.
  ASSERT_EQ(skipped, "kpl2.txt:7:");
  EXPECT_EQ(r.err.rfind(skipped, 0), 0u) << r.err;
  EXPECT_EQ(lines_of(r.err, "\n").size(), 1u) << r.err;
  EXPECT_NE(checked.out.find(r.err), std::string::npos) << checked.out;
  EXPECT_NE(checked.out.find("kpl2.txt:6: the run drops the text"), std::string::npos)
      << checked.out;
}

// range_km is the unrounded range times 1.609344, rounded: not the rounded
// miles times it, nor the range times 1.609. The fixture's ranges before
// rounding (home 40.70 N 74.00 W) tell the three apart.
TEST_F(ListE2e, KilometresComeFromTheUnroundedRange) {
  dir_.write_file(kHomeFile, rbear::testing::kHomeLine);
  std::string content;
  for (const auto& ex : rbear::testing::kStationExamples)
    content += std::string(ex.station) + "\r\n";
  dir_.write_file(kListFile, content);
  const RunResult r = list({"export", "--format=csv"});
  ASSERT_TRUE(exited_with(r, 0)) << r.err;
  const std::vector<std::string> rows = lines_of(r.out);
  ASSERT_EQ(rows.size(), 1 + std::size(rbear::testing::kStationExamples));
  bool tells_apart = false;
  for (std::size_t k = 0; k < std::size(rbear::testing::kStationExamples); ++k) {
    const double miles = rbear::testing::kStationExamples[k].range;
    const long km = std::lround(miles * 1.609344);
    tells_apart |=
        km != std::lround(miles * 1.609) && km != std::lround(std::round(miles) * 1.609344);
    // The sixth field.
    std::size_t at = 0;
    for (int field = 0; field < 5; ++field) at = rows[k + 1].find(',', at) + 1;
    EXPECT_EQ(std::atol(rows[k + 1].c_str() + at), km) << rows[k + 1];
  }
  EXPECT_TRUE(tells_apart);
}

// Homes and stations on +-180 and at both poles: every export is read by
// ogrinfo without an error, holds no NaN, and has its paths. (A path along
// the antimeridian with ends of opposite signs, and one from a pole to a
// station on 180, were written with -nan, and exit status 0.)
TEST_F(ListE2e, ExportsAtTheAntimeridianAndThePolesAreReadByOgrinfo) {
  if (std::system("command -v ogrinfo >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "ogrinfo is not installed (Debian: gdal-bin)";
  }
  // Latitude columns 1-5 and longitude (west positive) 6-11 of the home;
  // the station's 21-25 and 26-31.
  const std::vector<std::pair<std::string, std::string>> places = {
      {" 0.00", " 180.0"}, {" 0.00", "-180.0"}, {"10.00", " 180.0"}, {"10.00", "-180.0"},
      {"90.00", "  0.00"}, {"-90.0", " 45.00"}, {"-90.0", "-180.0"}, {"90.00", " 180.0"},
      {"21.31", "157.86"}, {"39.62", "-140.2"}, {"40.73", " 74.04"}};
  std::string stations;
  for (const auto& [lat, lon] : places) stations += "STATION             " + lat + lon + "\r\n";
  dir_.write_file(kListFile, stations);
  for (const auto& [lat, lon] : places) {
    dir_.write_file(kHomeFile, lat + lon + "\r\n");
    for (const char* format : {"geojson", "kml"}) {
      SCOPED_TRACE("home " + lat + lon + ", " + format);
      const std::string file = std::string("out.") + format;
      const RunResult r = list({"export", std::string("--format=") + format, "-o", file});
      ASSERT_TRUE(exited_with(r, 0)) << r.err;
      const std::string text = dir_.read_file(file).value_or("");
      EXPECT_EQ(text.find("nan"), std::string::npos);
      // The north pole's locator is in the top row (it was JA00aa, the
      // south pole's).
      if (lat == "90.00" && lon == "  0.00") {
        EXPECT_NE(text.find("JR09ax"), std::string::npos) << text.substr(0, 400);
      }
      const std::string info =
          capture("ogrinfo -ro -al -q '" + dir_.path(file) + "' 2>&1 >/dev/null");
      EXPECT_EQ(info, "");
      const std::string shown = capture("ogrinfo -ro -al -q '" + dir_.path(file) + "'");
      EXPECT_EQ(count_of(shown, "LINESTRING ("), places.size()) << shown;
    }
  }
}

TEST_F(ExportE2e, RbearMapTooltipsGiveTheLongPathAndTheLocator) {
  RunOptions o;
  o.cwd = dir_.path();
  o.input = Stdin::DevNull;
  const RunResult r = run_without_terminal({RBEAR_MAP_BINARY, "-o", "-"}, o);
  ASSERT_TRUE(r.status.exited && r.status.code == 0) << r.err;
  // London from New York: the list's bearing and range, the other way
  // round (24854.76 miles less the range, within the rounding), and
  // IO91wm (0.1667-0.0833 W, 51.5-51.5417 N holds 0.12 W, 51.50 N).
  const std::string& line = updated_[3];
  const int bearing = std::atoi(columns(line, 32, 34).c_str());
  const int miles = std::atoi(columns(line, 35, 39).c_str());
  const std::string head = "<title>LONDON: " + std::to_string(bearing) + "\xC2\xB0, " +
                           std::to_string(miles) + " mi; long path " +
                           std::to_string((bearing + 180) % 360) + "\xC2\xB0, ";
  const std::size_t at = r.out.find(head);
  ASSERT_NE(at, std::string::npos) << head;
  const int long_miles = std::atoi(r.out.c_str() + at + head.size());
  EXPECT_LE(std::abs(long_miles - (24854.76 - miles)), 1.0);
  EXPECT_EQ(r.out.compare(r.out.find(" mi; IO91wm</title>", at), 19, " mi; IO91wm</title>"), 0);
}

TEST_F(ExportE2e, NeverTakesThePlaceOfAnInputFile) {
  const std::string before = dir_.read_file(kListFile).value_or("");
  const RunResult r = list({"export", "-o", kListFile});
  EXPECT_TRUE(exited_with(r, 1));
  EXPECT_NE(r.err.find("not overwritten"), std::string::npos) << r.err;
  EXPECT_EQ(dir_.read_file(kListFile), before);
}

// A name that is not UTF-8 (Latin-1 "CAF\xE9") shows its byte as the code
// page 437 glyph, as the chart and the console show it (0xE9 is Theta,
// U+0398), in every format: never as invalid UTF-8, never dropped.
TEST_F(ListE2e, ExportShowsBytesThatAreNotUtf8AsTheirGlyphs) {
  dir_.write_file(kHomeFile, "51.50  0.12\r\n");
  dir_.write_file(kListFile, "CAF\xE9" + std::string(16, ' ') + "10.00 20.00\r\n");
  for (const char* format : {"--format=geojson", "--format=kml", "--format=csv"}) {
    const RunResult r = list({"export", format});
    ASSERT_TRUE(exited_with(r, 0)) << r.err;
    EXPECT_NE(r.out.find("CAF\xCE\x98"), std::string::npos) << format << "\n" << r.out;
    EXPECT_EQ(r.out.find("CAF\xE9"), std::string::npos) << format;
  }
}

// The export is written while the list is read: a list that cannot be read
// must still leave no output file, temporary or not.
TEST_F(ListE2e, ExportOfAListThatCannotBeReadLeavesNoFile) {
  dir_.write_file(kHomeFile, "51.50  0.12\r\n");
  const RunResult r = list({"export", "-o", "out.geojson"});
  EXPECT_TRUE(exited_with(r, 1));
  EXPECT_NE(r.err.find("rbear-list: kpl2.txt: No such file or directory"), std::string::npos)
      << r.err;
  EXPECT_EQ(dir_.list(), std::vector<std::string>{kHomeFile});
  const RunResult to_stdout = list({"export"});
  EXPECT_TRUE(exited_with(to_stdout, 1));
  EXPECT_EQ(to_stdout.out, "");
}

// --- beside a running rbear ---

// rbear reading a list that is a FIFO waits in the read, holding the
// directory lock; rbear-list add is refused, and once rbear has replaced
// the list, the same add goes through: no edit is lost.
TEST_F(ListE2e, AddBesideARunningRbearIsRefusedThenLosesNothing) {
  dir_.write_file(kHomeFile, "51.50  0.12\r\n");
  const std::string fifo = dir_.path(kListFile);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir_.path().c_str()) != 0) _exit(126);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    setsid();
    execl(RBEAR_BINARY, RBEAR_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  // The open returns once rbear has opened the list: by then it holds the
  // lock.
  const int writer = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  const std::string line = "EAST                51.50  0.12\r\n";
  ASSERT_EQ(write(writer, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  const RunResult refused = list({"add", "NEW", "10", "20"});
  EXPECT_TRUE(exited_with(refused, 1)) << refused.err;
  EXPECT_NE(refused.err.find("another rbear"), std::string::npos) << refused.err;
  close(writer);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const RunResult added = list({"add", "NEW", "10", "20"});
  ASSERT_TRUE(exited_with(added, 0)) << added.err;
  const std::vector<std::string> lines = list_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(columns(lines[0], 1, 31), "EAST                51.50  0.12");
  EXPECT_EQ(columns(lines[0], 32, 39), "  0    0");  // rbear's update kept
  EXPECT_EQ(lines[1], "NEW" + std::string(17, ' ') + "   10" + "   -20");
}

TEST_F(ListE2e, HelpVersionAndUsage) {
  const RunResult help = list({"--help"});
  EXPECT_TRUE(exited_with(help, 0));
  EXPECT_NE(help.out.find("Usage: rbear-list home POSITION"), std::string::npos);
  // The formats, from their one table, in the usage and the help.
  EXPECT_NE(help.out.find("export [--format=csv|geojson|kml]"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("csv, geojson, kml (default: geojson)"), std::string::npos) << help.out;
  const RunResult unknown = list({"export", "--format=shp"});
  EXPECT_NE(unknown.err.find("unknown format 'shp': csv, geojson or kml"), std::string::npos)
      << unknown.err;
  const RunResult version = list({"--version"});
  EXPECT_TRUE(exited_with(version, 0));
  EXPECT_EQ(version.out, std::string("rbear-list ") + RBEAR_VERSION + "\n");
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{},
                                             {"frobnicate"},
                                             {"add"},
                                             {"add", "--country-file"},
                                             {"export", "--format=shp"},
                                             {"import"},
                                             {"heading"},
                                             {"home", "--from-log"}}) {
    const RunResult r = list(args);
    EXPECT_TRUE(exited_with(r, 2)) << r.err;
    EXPECT_NE(r.err.find("Try 'rbear-list --help'"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace rbear::e2e
