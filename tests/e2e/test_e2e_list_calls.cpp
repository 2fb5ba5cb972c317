// rbear-list with call signs and logs: add and import place a call by its
// country in the country file (the small CT9 fixture, tests/support/
// country_fixture.h), home --from-log takes the operator's position from
// a log, and heading shows the short and long path from home to a
// station, a position or a call, agreeing with the export.
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/term_fixture.h"
#include "support/country_fixture.h"
#include "support/fixture_data.h"
#include "support/text_match.h"

namespace rbear::e2e {
namespace {

using rbear::testing::holds;
using rbear::testing::kCountryFixture;
using rbear::testing::kHomeLine;
using rbear::testing::kStationExamples;

// Both names are relative, so they mean a file in the directory a run is started in. The messages
// checked below spell out kpl1.txt and kpl2.txt, so a change here must be made there too.
constexpr char kHomeFile[] = "kpl1.txt";
constexpr char kListFile[] = "kpl2.txt";
constexpr char kCountries[] = "cty.dat";

// A run that ended in some other way than by exiting fails the check whatever its code field
// holds, so a crash can't pass for an expected status 1.
bool exited_with(const RunResult& r, int code) {
  return r.status.exited && r.status.code == code;
}

// Counts newline characters, so text after the last newline adds nothing: "a\nb" is 1 and an empty
// string is 0.
std::size_t lines_in(const std::string& text) {
  std::size_t n = 0;
  for (const char c : text) n += c == '\n' ? 1 : 0;
  return n;
}

// GoogleTest makes a new fixture object for each test, so tests share no files. Within one test
// the directory keeps its contents from one run to the next, and several tests build on that.
class CallsE2e : public ::testing::Test {
 protected:
  void SetUp() override { dir_.write_file(kCountries, kCountryFixture); }

  // rbear-list in the test's directory (or `dir`), with the fixture's
  // country file unless the arguments name one.
  RunResult list(std::vector<std::string> args, const TempDir* dir = nullptr) {
    // From here on args[0] is the program and args[1] the command, which the next two steps rely
    // on.
    args.insert(args.begin(), RBEAR_LIST_BINARY);
    // Only these commands are given the option; home and export run with their arguments as they
    // came. The size check comes first because a call with no arguments leaves args[1] out of
    // range.
    if (args.size() > 1 && (args[1] == "add" || args[1] == "import" || args[1] == "heading")) {
      // The option goes in straight after the command, so a --country-file given by a test comes
      // later on the command line and is the one expected to count. The path is the one in dir_
      // even when the run takes place in another directory, which has no country file of its own.
      args.insert(args.begin() + 2, {"--country-file", dir_.path(kCountries)});
    }
    RunOptions o;
    o.cwd = (dir != nullptr ? dir : &dir_)->path();
    o.input = Stdin::DevNull;
    return run_without_terminal(args, o);
  }

  // A list that was never written reads as an empty string and so counts as 0 lines. Tests for
  // which the difference matters ask dir_.exists() instead.
  std::string list_text() const { return dir_.read_file(kListFile).value_or(""); }

  TempDir dir_;
};

// --- add CALL ---

struct CallCase {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters and digits.
  const char* name;
  const char* call;
  const char* note;     // what add says, after "rbear-list: "
  const char* lat_lon;  // the position in the note, typed as a POSITION
};

class CallsAdded : public CallsE2e, public ::testing::WithParamInterface<CallCase> {};

// Adds each call twice, once bare and once with the position its note states, and expects the same
// list text. This ties the note the operator reads to what is really stored.
TEST_P(CallsAdded, TakeTheirCountrysPositionAndSaySo) {
  const CallCase& c = GetParam();
  const RunResult r = list({"add", c.call});
  ASSERT_TRUE(exited_with(r, 0)) << r.err;
  // The newline belongs to the text looked for, so the note must end right after the closing
  // bracket of the position.
  EXPECT_TRUE(holds(r.err, std::string("rbear-list: ") + c.note + "\n"));
  // The same line as the call added with its country's position typed.
  TempDir typed;
  // This run needs a directory of its own: in dir_ the line would join the one already added, and
  // there would be no second list to compare.
  ASSERT_TRUE(exited_with(list({"add", c.call, c.lat_lon}, &typed), 0));
  // The fallback differs from the empty string of list_text(), so two lists that were both never
  // written don't compare equal.
  EXPECT_EQ(list_text(), typed.read_file(kListFile).value_or("(none)"));
  EXPECT_EQ(lines_in(list_text()), 1u);
}

// DL1ABC/EA8 checks that the part after the slash decides the country. The notes give a hemisphere
// letter where the typed form has a sign, with north and east positive: 15.85 W is typed as
// -15.85.
INSTANTIATE_TEST_SUITE_P(
    Table, CallsAdded,
    ::testing::Values(
        CallCase{"Prefix", "JA1ABC", "JA1ABC: Japan, from its prefix (36.40 N, 138.38 E)",
                 "36.40 138.38"},
        CallCase{"ExactCall", "ja1zzz/p",
                 "JA1ZZZ/P: Japan, from its exact call (35.00 N, 139.00 E)", "35 139"},
        CallCase{"CallSlashPrefix", "DL1ABC/EA8",
                 "DL1ABC/EA8: Canary Islands, from its prefix (28.32 N, 15.85 W)", "28.32 -15.85"},
        CallCase{"CallAreaPrefix", "W6XYZ",
                 "W6XYZ: United States, from its prefix (37.00 N, 120.00 W)", "37 -120"}),
    [](const ::testing::TestParamInfo<CallCase>& info) { return info.param.name; });

// The /MM and /AM endings mark stations at sea and in the air, which have no fixed place on land,
// and QQ1ABC matches no country in the fixture.
TEST_F(CallsE2e, CallsWithoutALandPositionOrACountryAreRefused) {
  // The list starts with one station, so the comparison at the end shows that a refusal leaves
  // existing lines untouched, byte for byte.
  dir_.write_file(kListFile, "OLD                 10.00 20.00\r\n");
  for (const char* call : {"W1AW/MM", "JA1ABC/AM", "QQ1ABC"}) {
    const RunResult r = list({"add", call});
    EXPECT_TRUE(exited_with(r, 1)) << call << ": " << r.err;
    EXPECT_TRUE(holds(r.err, std::string("rbear-list: ") + call + ": "));
    EXPECT_EQ(lines_in(r.err), 1u) << r.err;
  }
  EXPECT_EQ(list_text(), "OLD                 10.00 20.00\r\n");
}

TEST_F(CallsE2e, AMissingCountryFileIsOneLineNamingThePackageAndTheOption) {
  // heading also stops when there is no home file, so one is written to make the country file the
  // only thing it lacks.
  dir_.write_file(kHomeFile, kHomeLine);
  dir_.write_file("log.adi", "<CALL:6>JA1ABC<EOR>\n");
  const std::vector<std::vector<std::string>> commands = {
      {"add", "JA1ABC"}, {"import", "log.adi"}, {"heading", "JA1ABC"}};
  // Each command is copied, not bound by reference, because the option is inserted into it. For
  // add the final order is add, the fixture's country file, missing.dat, then the call, so the
  // later option has to win.
  for (std::vector<std::string> args : commands) {
    args.insert(args.begin() + 1, {"--country-file", dir_.path("missing.dat")});
    const RunResult r = list(args);
    EXPECT_TRUE(exited_with(r, 1)) << args[0] << ": " << r.err;
    EXPECT_TRUE(holds(r.err, "missing.dat: "));
    EXPECT_TRUE(holds(r.err, "hamradio-files"));
    EXPECT_TRUE(holds(r.err, "--country-file FILE"));
  }
  EXPECT_FALSE(dir_.exists(kListFile));
  // add alone says it in one line.
  const RunResult r = list({"add", "--country-file", dir_.path("missing.dat"), "JA1ABC"});
  EXPECT_EQ(lines_in(r.err), 1u) << r.err;
}

// --- import ---

// A log site's download of bare calls: free text before the header,
// lower-case tags, one field a line; one record with a grid square.
constexpr char kBareCalls[] =
    "Exported from a log site\n"
    "<adif_ver:5>3.1.0\n"
    "<eoh>\n"
    "<call:6>JA1ABC\n"  // line 4
    "<eor>\n"
    "<call:10>EA8/DL1ABC\n"  // line 6
    "<eor>\n"
    "<call:4>W1AW\n"  // line 8
    "<gridsquare:4>FN31\n"
    "<eor>\n"
    "<call:7>W6XYZ/P\n"  // line 11
    "<eor>\n";

TEST_F(CallsE2e, ImportPlacesEveryBareCallByItsCountryWithANoteEach) {
  dir_.write_file("log.adi", kBareCalls);
  const RunResult r = list({"import", "log.adi"});
  ASSERT_TRUE(exited_with(r, 0)) << r.err;
  // The number after the file name is the line of the record's CALL field, counted from the top of
  // the file with the free text and header included.
  EXPECT_TRUE(holds(r.err, "log.adi:4: JA1ABC: Japan, from its prefix\n"));
  EXPECT_TRUE(holds(r.err, "log.adi:6: EA8/DL1ABC: Canary Islands, from its prefix\n"));
  EXPECT_TRUE(holds(r.err, "log.adi:11: W6XYZ/P: United States, from its prefix\n"));
  // W1AW brings its own grid square, so its country isn't consulted and no note is due.
  EXPECT_TRUE(rbear::testing::lacks(r.err, "W1AW:"));
  // The lines are those of the calls added with their positions typed.
  TempDir typed;
  // The order must be that of the log, since the two lists are compared as whole texts.
  for (const std::vector<std::string>& add :
       std::vector<std::vector<std::string>>{{"add", "JA1ABC", "36.40 138.38"},
                                             {"add", "EA8/DL1ABC", "28.32 -15.85"},
                                             {"add", "W1AW", "FN31"},
                                             {"add", "W6XYZ/P", "37 -120"}}) {
    ASSERT_TRUE(exited_with(list(add, &typed), 0));
  }
  EXPECT_EQ(list_text(), typed.read_file(kListFile).value_or("(none)"));
  // rbear updates every one of them.
  dir_.write_file(kHomeFile, kHomeLine);
  RunOptions o;
  o.cwd = dir_.path();
  o.input = Stdin::DevNull;
  ASSERT_TRUE(exited_with(run_without_terminal({RBEAR_BINARY}, o), 0));
  std::istringstream updated(list_text());
  std::string line;
  std::size_t n = 0;
  while (std::getline(updated, line)) {
    // getline takes off the newline but leaves the carriage return, hence the one extra character.
    EXPECT_EQ(line.size(), kUpdatedLineLength + 1) << line;  // with its CR
    ++n;
  }
  // Without this count an empty list would pass, as the loop would have checked no line.
  EXPECT_EQ(n, 4u);
}

TEST_F(CallsE2e, OnlyACallWithoutACountryFailsAndExactKeepsTheRecordsRule) {
  dir_.write_file("log.adi", std::string(kBareCalls) +
                                 "<call:7>W1AW/MM\n<eor>\n"   // line 13
                                 "<call:6>QQ1ABC\n<eor>\n");  // line 15
  const RunResult r = list({"import", "log.adi"});
  EXPECT_TRUE(exited_with(r, 1)) << r.err;
  EXPECT_TRUE(holds(r.err, "log.adi:13: W1AW/MM: "));
  EXPECT_TRUE(holds(r.err, "no land position"));
  EXPECT_TRUE(holds(r.err, "log.adi:15: QQ1ABC: "));
  EXPECT_TRUE(holds(r.err, "2 records or files could not be converted"));
  // Four of the six records could be placed, yet without --keep-going one failure is enough to
  // keep the whole import from being written.
  EXPECT_FALSE(dir_.exists(kListFile));

  // The good records are written this time, but the status still reports the two that failed.
  const RunResult going = list({"import", "--keep-going", "log.adi"});
  EXPECT_TRUE(exited_with(going, 1)) << going.err;
  EXPECT_EQ(lines_in(list_text()), 4u) << list_text();

  // --exact: a record's own position or nothing; only W1AW has one.
  const RunResult exact = list({"import", "--exact", "--keep-going", "log.adi"});
  EXPECT_TRUE(exited_with(exact, 1)) << exact.err;
  EXPECT_TRUE(rbear::testing::lacks(exact.err, "from its prefix"));
  EXPECT_TRUE(holds(exact.err, "log.adi:4: JA1ABC: "));
  // Four lines from the run before and one new one make five: W1AW is added again beside its
  // earlier line, so import doesn't merge duplicates.
  EXPECT_EQ(lines_in(list_text()), 5u) << list_text();
}

// --- heading ---

struct Heading {
  std::string from;
  double lat = 0, lon = 0;
  std::string locator;
  // The numbers start at -1 because 0 is a real bearing; a path line that was not found thus stays
  // apart from one that says 0.
  int bearing = -1, long_bearing = -1;
  long miles = -1, km = -1, long_miles = -1, long_km = -1;
};

// heading's four lines, read back.
Heading heading_of(const std::string& out) {
  Heading h;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    // Cleared for each line, so that a filled buffer means this very line held a locator. The 15
    // in %15s leaves room for the terminating zero.
    char locator[16] = {};
    // The label and its padding are 12 characters, so substr(12) starts at the first character of
    // the text.
    if (line.rfind("from:       ", 0) == 0) h.from = line.substr(12);
    // Each pattern is tried on each line. A line with another label fails on the literal text
    // before any value is stored, so fields read earlier survive. A blank in the pattern matches
    // any run of blanks, so column padding doesn't matter.
    std::sscanf(line.c_str(), "position: %lf %lf (north and east positive), locator %15s", &h.lat,
                &h.lon, locator);
    if (locator[0] != 0) h.locator = locator;
    std::sscanf(line.c_str(), "short path: %d degrees, %ld miles, %ld km", &h.bearing, &h.miles,
                &h.km);
    std::sscanf(line.c_str(), "long path: %d degrees, %ld miles, %ld km", &h.long_bearing,
                &h.long_miles, &h.long_km);
  }
  return h;
}

std::vector<std::string> split(const std::string& row, char sep) {
  // Starts with one empty field, so there is always one more field than separators: "a,,b" gives
  // three and an empty row gives one. Quotes have no special meaning, so fields must not contain
  // the separator.
  std::vector<std::string> out(1);
  for (const char c : row) {
    if (c == sep) {
      out.emplace_back();
    } else if (c != '\r') {
      // Carriage returns are dropped, or the last field of a CRLF row would not compare equal.
      out.back() += c;
    }
  }
  return out;
}

TEST_F(CallsE2e, HeadingAgreesWithTheExportForEveryStation) {
  dir_.write_file(kHomeFile, kHomeLine);
  std::string list_text;
  for (const auto& ex : kStationExamples) list_text += std::string(ex.station) + "\r\n";
  dir_.write_file(kListFile, list_text);
  const RunResult csv = list({"export", "--format=csv"});
  ASSERT_TRUE(exited_with(csv, 0)) << csv.err;
  std::istringstream rows(csv.out);
  std::string row;
  std::getline(rows, row);  // the header
  std::size_t n = 0;
  while (std::getline(rows, row)) {
    const std::vector<std::string> f = split(row, ',');
    // An ASSERT, as the checks below index up to f[8]. The columns are name, latitude, longitude,
    // short bearing, miles, km, long bearing, long miles and locator.
    ASSERT_EQ(f.size(), 9u) << row;
    // The name in another case and with blanks after it.
    std::string typed = f[0] + "  ";
    // tolower is undefined for negative values, which a plain char can hold, hence the cast to
    // unsigned char.
    for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const RunResult r = list({"heading", typed});
    ASSERT_TRUE(exited_with(r, 0)) << typed << ": " << r.err;
    const Heading h = heading_of(r.out);
    // Rows come in list order, so row n, counted from 0, is line n + 1 of the list.
    EXPECT_TRUE(
        holds(h.from, "station \"" + f[0] + "\" of kpl2.txt, line " + std::to_string(n + 1)));
    EXPECT_DOUBLE_EQ(h.lat, std::stod(f[1])) << row;
    EXPECT_DOUBLE_EQ(h.lon, std::stod(f[2])) << row;
    EXPECT_EQ(h.bearing, std::stoi(f[3])) << row;
    EXPECT_EQ(h.miles, std::stol(f[4])) << row;
    EXPECT_EQ(h.km, std::stol(f[5])) << row;
    EXPECT_EQ(h.long_bearing, std::stoi(f[6])) << row;
    EXPECT_EQ(h.long_miles, std::stol(f[7])) << row;
    EXPECT_EQ(h.locator, f[8]) << row;
    ++n;
  }
  EXPECT_EQ(n, std::size(kStationExamples));
}

TEST_F(CallsE2e, HeadingOfAPositionOrACallIsThatOfTheSamePlace) {
  dir_.write_file(kHomeFile, kHomeLine);
  // In the list file the name fills 20 columns and longitude is positive to the west, so 139.7 E
  // is stored as -139.7 and its sign stands right against the latitude. On the command line east
  // is positive or written as E.
  dir_.write_file(kListFile,
                  "FAR EAST STATION    35.70-139.7\r\nJAPAN               36.40-138.4\r\n");
  const Heading station = heading_of(list({"heading", "FAR EAST STATION"}).out);
  // The position is typed as two arguments here and as a single one further down; both forms must
  // be read.
  const RunResult typed = list({"heading", "35.70 N", "139.7 E"});
  ASSERT_TRUE(exited_with(typed, 0)) << typed.err;
  const Heading position = heading_of(typed.out);
  EXPECT_EQ(position.from, "the position typed");
  for (const auto& [a, b] : {std::pair{station.bearing, position.bearing},
                             std::pair{station.long_bearing, position.long_bearing}}) {
    EXPECT_EQ(a, b);
  }
  EXPECT_EQ(station.miles, position.miles);
  EXPECT_EQ(station.km, position.km);
  EXPECT_EQ(station.long_miles, position.long_miles);
  EXPECT_EQ(station.long_km, position.long_km);
  EXPECT_EQ(station.locator, position.locator);

  const RunResult call = list({"heading", "JA1ABC"});
  ASSERT_TRUE(exited_with(call, 0)) << call.err;
  const Heading by_call = heading_of(call.out);
  const Heading by_position = heading_of(list({"heading", "36.40N 138.38E"}).out);
  EXPECT_EQ(by_call.from, "JA1ABC: Japan, from its prefix");
  EXPECT_DOUBLE_EQ(by_call.lat, 36.40);
  // The JAPAN station in the list is at 138.4, so 138.38 shows that the position came from the
  // country file and not from that nearby entry.
  EXPECT_DOUBLE_EQ(by_call.lon, 138.38);
  EXPECT_EQ(by_call.bearing, by_position.bearing);
  EXPECT_EQ(by_call.long_km, by_position.long_km);
  EXPECT_EQ(by_call.locator, by_position.locator);
}

TEST_F(CallsE2e, HeadingOfNothingItKnowsIsStatusOne) {
  dir_.write_file(kHomeFile, kHomeLine);
  // W1AW is in the list so that the last run, made without a home file, can fail for that reason
  // alone.
  dir_.write_file(kListFile, "W1AW                41.71 72.73\r\n");
  const RunResult r = list({"heading", "QQ1ABC"});
  EXPECT_TRUE(exited_with(r, 1)) << r.err;
  EXPECT_TRUE(r.out.empty()) << r.out;
  EXPECT_TRUE(holds(r.err, "rbear-list: \"QQ1ABC\" is no station of kpl2.txt"));
  EXPECT_EQ(lines_in(r.err), 1u) << r.err;
  // Status 2 is for a command line that is incomplete, status 1 for a request that was understood
  // but couldn't be met.
  EXPECT_TRUE(exited_with(list({"heading"}), 2));
  std::remove(dir_.path(kHomeFile).c_str());
  const RunResult no_home = list({"heading", "W1AW"});
  EXPECT_TRUE(exited_with(no_home, 1)) << no_home.err;
  EXPECT_TRUE(holds(no_home.err, "kpl1.txt"));
  EXPECT_TRUE(no_home.out.empty()) << no_home.out;
}

// --- home --from-log ---

// A log site's download: free text before the header, lower-case tags,
// one field a line; the operator's position as MY_LAT and MY_LON in some
// records, as MY_GRIDSQUARE in others, a 0/0 placeholder beside a grid
// square in one, and nothing in one. FN20xr's centre is 40.729167 N
// 74.041667 W, that is N040 43.750 W074 02.500.
constexpr char kDownload[] =
    "Log download for N0CALL\n"
    "<adif_ver:5>3.1.0\n"
    "<programid:7>LOGSITE\n"
    "<eoh>\n"
    "<call:6>JA1ABC\n"
    "<gridsquare:6>PM95uq\n"
    "<my_lat:11>N040 43.750\n"
    "<my_lon:11>W074 02.500\n"
    "<eor>\n"
    "<call:6>JA1XYZ\n"
    "<gridsquare:6>PM95uq\n"
    "<my_gridsquare:6>fn20xr\n"
    "<eor>\n"
    "<call:10>EA8/DL1ABC\n"
    "<my_lat:11>S000 00.000\n"
    "<my_lon:11>W000 00.000\n"
    "<my_gridsquare:4>FN20\n"
    "<my_gridsquare_ext:2>xr\n"
    "<eor>\n"
    "<call:4>W1AW\n"
    "<gridsquare:4>FN31\n"
    "<eor>\n";

TEST_F(CallsE2e, HomeFromLogWritesTheOperatorsPositionWhenTheRecordsAgree) {
  dir_.write_file(kHomeFile, "10.00 20.00\r\nnotes kept\r\n");
  dir_.write_file("log.adi", kDownload);
  const RunResult r = list({"home", "--from-log", "log.adi"});
  ASSERT_TRUE(exited_with(r, 0)) << r.err;
  // 43.750 minutes are 0.729167 degrees and 02.500 are 0.041667, so the position is written as
  // 40.73 and 74.042, west positive, with no blank between them. The old position is replaced and
  // the following line stays.
  EXPECT_EQ(dir_.read_file(kHomeFile), "40.7374.042\r\nnotes kept\r\n");
  // The three records state the place in three ways: MY_LAT with MY_LON, a six-character square,
  // and FN20 with its extension xr, where the 0/0 position has to be passed over. W1AW says
  // nothing of the operator and isn't counted.
  EXPECT_TRUE(holds(r.err,
                    "home: 40.73 N, 74.04 W (FN20xr), the operator's position in 3 "
                    "records of log.adi"));
}

TEST_F(CallsE2e, HomeFromLogListsThePlacesAndWritesNothingWhenTheyDiffer) {
  dir_.write_file(kHomeFile, "10.00 20.00\r\n");
  // A fifth record made at another place, FN31pr (41.7292 N, 72.7083 W).
  dir_.write_file("log.adi",
                  std::string(kDownload) + "<call:5>K1ABC\n<my_gridsquare:6>FN31pr\n<eor>\n");
  const RunResult r = list({"home", "--from-log", "log.adi"});
  EXPECT_TRUE(exited_with(r, 1)) << r.err;
  EXPECT_EQ(dir_.read_file(kHomeFile), "10.00 20.00\r\n");
  // Three records against one don't settle it: any difference stops the write, and the places are
  // listed for the operator to choose from.
  EXPECT_TRUE(holds(r.err, "log.adi: the records put the operator at 2 places; nothing written"));
  EXPECT_TRUE(holds(r.err, "40.7292 N, 74.0417 W (FN20xr): 3 records, the first at line 5\n"));
  EXPECT_TRUE(holds(r.err, "41.7292 N, 72.7083 W (FN31pr): 1 record, the first at line 23\n"));
}

TEST_F(CallsE2e, HomeFromLogRefusesALogWithoutTheOperatorsPosition) {
  dir_.write_file(kHomeFile, "10.00 20.00\r\n");
  // This grid square is the other station's, so it must not be taken for the operator's.
  dir_.write_file("none.adi", "<call:4>W1AW<gridsquare:4>FN31<eor>\n");
  dir_.write_file("bad.adi", "<call:4>W1AW<my_lat:4>N999<my_lon:11>W074 02.500<eor>\n");
  dir_.write_file("log.csv", "name,lat,lon\nW1AW,41.71,-72.73\n");
  // The logs fail in four ways: no operator position, a latitude that can't be read, a CSV file in
  // place of ADIF, and no file at all. Each message must name its log.
  for (const char* log : {"none.adi", "bad.adi", "log.csv", "missing.adi"}) {
    const RunResult r = list({"home", "--from-log", log});
    EXPECT_TRUE(exited_with(r, 1)) << log << ": " << r.err;
    EXPECT_TRUE(holds(r.err, log));
  }
  EXPECT_EQ(dir_.read_file(kHomeFile), "10.00 20.00\r\n");
  EXPECT_TRUE(exited_with(list({"home", "--from-log"}), 2));
}

// The way from a download to headings, as rbear-list(1) and the README
// give it: home --from-log, import, rbear, export, heading.
TEST_F(CallsE2e, FromADownloadToHeadings) {
  dir_.write_file("log.adi", kDownload);
  // No home file exists yet, so this run has to create it; rbear and heading depend on it later.
  ASSERT_TRUE(exited_with(list({"home", "--from-log", "log.adi"}), 0));
  const RunResult imported = list({"import", "log.adi"});
  ASSERT_TRUE(exited_with(imported, 0)) << imported.err;
  EXPECT_TRUE(holds(imported.err, "log.adi:14: EA8/DL1ABC: Canary Islands, from its prefix"));
  RunOptions o;
  o.cwd = dir_.path();
  o.input = Stdin::DevNull;
  ASSERT_TRUE(exited_with(run_without_terminal({RBEAR_BINARY}, o), 0));
  const RunResult csv = list({"export", "--format=csv"});
  ASSERT_TRUE(exited_with(csv, 0)) << csv.err;
  // The leading newline ties the match to the start of a row.
  EXPECT_TRUE(holds(csv.out, "\nEA8/DL1ABC,28.32,-15.85,"));
  const RunResult h = list({"heading", "ea8/dl1abc"});
  ASSERT_TRUE(exited_with(h, 0)) << h.err;
  EXPECT_TRUE(holds(h.out, "from:       station \"EA8/DL1ABC\" of kpl2.txt, line 3\n"));
  const Heading by_list = heading_of(h.out);
  std::istringstream rows(csv.out);
  std::string row;
  while (std::getline(rows, row)) {
    // The row is known to be there from the check on csv.out above, so the comparisons below do
    // run.
    if (row.rfind("EA8/DL1ABC,", 0) != 0) continue;
    const std::vector<std::string> f = split(row, ',');
    EXPECT_EQ(by_list.bearing, std::stoi(f[3]));
    EXPECT_EQ(by_list.miles, std::stol(f[4]));
  }
}

}  // namespace
}  // namespace rbear::e2e
