// rbear-map end to end: the real binary in a scratch directory. Exit
// statuses, the one-line errors on the standard error, no partial output,
// `-o -`, the station list never written; and the chart of the shipped
// samples rendered by a real SVG renderer (rsvg-convert), its pixels
// checked at the stations' computed places, and checked by xmllint.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fixture_data.h"
#include "support/text_match.h"

#include "e2e/map_fixture.h"
#include "map/chart.h"
#include "map/input.h"
#include "station/update.h"

namespace rbear::map {
namespace {

using rbear::testing::holds;
using rbear::testing::lacks;

// --- the chart of the samples, rendered ---

bool is_white(const unsigned char* p) {
  return p[0] == 255 && p[1] == 255 && p[2] == 255;
}
// The station dots' magenta (#c2187a), give or take antialiasing.
bool is_dot_blue(const unsigned char* p) {
  return p[0] > 150 && p[1] < 80 && p[2] > 80 && p[2] < 170;
}

TEST_F(MapE2e, TheSamplesChartRendersWithTheStationsWhereRbearPutsThem) {
  ASSERT_TRUE(
      tool("command -v rsvg-convert >/dev/null && command -v pngtopam >/dev/null && "
           "command -v xmllint >/dev/null"))
      << "needs rsvg-convert (librsvg2-bin), pngtopam (netpbm), xmllint (libxml2-utils): "
         "scripts/test.sh installs them";
  // Without the land: the chart reaches the farthest station, on white.
  use_samples();
  const Result r = map({"--no-land"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  expect_only({"kpl1.txt", "kpl2.txt", "kpl2.svg"});
  const fs::path svg = dir_ / "kpl2.svg";
  const std::string doc = read_file(svg);
  EXPECT_TRUE(holds(doc, "11 drawn, 1 skipped"));
  EXPECT_TRUE(holds(doc, "home 40.7\u00B0 N, 74\u00B0 W"));

  const std::string q = "'" + svg.string() + "'";
  EXPECT_TRUE(tool("xmllint --noout " + q));
  const fs::path png = dir_ / "chart.png", ppm = dir_ / "chart.ppm";
  ASSERT_TRUE(tool("rsvg-convert -f png -o '" + png.string() + "' " + q));
  ASSERT_TRUE(tool("pngtopam '" + png.string() + "' > '" + ppm.string() + "'"));
  const Image img = read_ppm(read_file(ppm));
  ASSERT_EQ(img.width, static_cast<int>(kCanvasWidth));
  ASSERT_EQ(img.height, static_cast<int>(kCanvasHeight));

  // Bearing and range of the stations as the data format's worked examples
  // give them and rbear writes them; the chart's edge is 10000 miles (2000-mile
  // rings out to 8813).
  std::vector<Point> stations;
  for (const rbear::testing::StationExample& e : rbear::testing::kStationExamples) {
    const Point p = place(e.range, e.bearing, 10000);
    stations.push_back(p);
    const int x = static_cast<int>(std::lround(p.x)), y = static_cast<int>(std::lround(p.y));
    EXPECT_TRUE(is_dot_blue(img.at(x, y))) << e.station << " at " << x << "," << y;
  }
  // The other stations of the samples, from rbear's own update.
  const std::string lines[] = {"REYKJAVIK           64.15 21.94", "CAPE TOWN           -33.9-18.42",
                               "HONOLULU            21.31157.86", "SANTIAGO            -33.4 70.67",
                               "ANCHORAGE           61.22149.90"};
  for (const std::string& line : lines) {
    const StationUpdate u = update_station_line({40.70, 74.00}, line);
    const Point p = place(u.range, u.bearing, 10000);
    stations.push_back(p);
    EXPECT_TRUE(
        is_dot_blue(img.at(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)))))
        << line;
  }
  // Home is drawn, in red.
  const unsigned char* home = img.at(static_cast<int>(kCenterX), static_cast<int>(kCenterY));
  EXPECT_GT(home[0], 150);
  EXPECT_LT(home[1], 100);
  // A blank spot: between two spokes and two rings, with no station within
  // 150 pixels (so no label either), stays white.
  bool found = false;
  for (const double bearing : {225.0, 195.0, 165.0, 135.0, 105.0, 75.0}) {
    for (const double range : {5000.0, 7000.0, 3000.0}) {
      const Point blank = place(range, bearing, 10000);
      if (found || std::any_of(stations.begin(), stations.end(), [&](const Point& p) {
            return std::hypot(p.x - blank.x, p.y - blank.y) < 150;
          })) {
        continue;
      }
      found = true;
      EXPECT_TRUE(is_white(img.at(static_cast<int>(blank.x), static_cast<int>(blank.y))))
          << "bearing " << bearing << ", range " << range;
    }
  }
  EXPECT_TRUE(found);
  EXPECT_TRUE(is_white(img.at(10, static_cast<int>(kCanvasHeight) - 10)));  // a corner
}

TEST_F(MapE2e, StandardOutputGetsTheSameChartAndNoFileIsWritten) {
  use_samples();
  const Result to_file = map();
  ASSERT_EQ(to_file.status, 0);
  const std::string chart = read_file(dir_ / "kpl2.svg");
  fs::remove(dir_ / "kpl2.svg");
  const Result to_stdout = map({"-o", "-"});
  EXPECT_EQ(to_stdout.status, 0);
  EXPECT_EQ(to_stdout.err, "");
  EXPECT_EQ(to_stdout.out, chart);
  expect_only({"kpl1.txt", "kpl2.txt"});
}

TEST_F(MapE2e, OutputOptionWritesTheNamedFileAndReplacesAnOldOne) {
  use_samples();
  fs::create_directory(dir_ / "out");
  write_file(dir_ / "out/chart.svg", "old");
  chmod((dir_ / "out/chart.svg").c_str(), 0640);
  const Result r = map({"-o", "out/chart.svg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::string doc = read_file(dir_ / "out/chart.svg");
  EXPECT_EQ(doc.rfind("<?xml", 0), 0u);
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "out/chart.svg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);  // the replaced file's permissions
  EXPECT_EQ(names_in(dir_ / "out"), std::set<std::string>{"chart.svg"});
  expect_only({"kpl1.txt", "kpl2.txt", "out"});
  // The attached and long forms do the same.
  EXPECT_EQ(map({"-oout/b.svg"}).status, 0);
  EXPECT_EQ(map({"--output=out/c.svg"}).status, 0);
  EXPECT_EQ(read_file(dir_ / "out/b.svg"), doc);
  EXPECT_EQ(read_file(dir_ / "out/c.svg"), doc);
}

TEST_F(MapE2e, ANewChartTakesTheUmask) {
  use_samples();
  const Result r = map();
  ASSERT_EQ(r.status, 0);
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "kpl2.svg").c_str(), &st), 0);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
}

TEST_F(MapE2e, AMissingHomeFileIsOneLineAndStatusOne) {
  use_samples();
  fs::remove(dir_ / "kpl1.txt");
  const Result r = map();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "rbear-map: kpl1.txt: No such file or directory\n");
  EXPECT_EQ(r.out, "");
  expect_only({"kpl2.txt"});
}

TEST_F(MapE2e, AMissingListIsOneLineAndStatusOne) {
  use_samples();
  fs::remove(dir_ / "kpl2.txt");
  const Result r = map();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "rbear-map: kpl2.txt: No such file or directory\n");
  expect_only({"kpl1.txt"});
}

TEST_F(MapE2e, AListThatIsADirectoryIsNamed) {
  use_samples();
  fs::remove(dir_ / "kpl2.txt");
  fs::create_directory(dir_ / "kpl2.txt");
  const Result r = map();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "rbear-map: kpl2.txt: Is a directory\n");
  expect_only({"kpl1.txt", "kpl2.txt"});
}

TEST_F(MapE2e, ABadHomeFieldIsQuoted) {
  use_samples();
  write_file(dir_ / "kpl1.txt", "40.7  74.00\r\n");
  Result r = map();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "rbear-map: kpl1.txt: invalid home latitude \"40.7 \" (columns 1-5)\n");
  write_file(dir_ / "kpl1.txt", "40.70 74.0W\r\n");
  r = map();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "rbear-map: kpl1.txt: invalid home longitude \" 74.0W\" (columns 6-11)\n");
  write_file(dir_ / "kpl1.txt", "");
  r = map();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "rbear-map: kpl1.txt: invalid home latitude \"\" (columns 1-5)\n");
  expect_only({"kpl1.txt", "kpl2.txt"});
}

TEST_F(MapE2e, AFailedWriteLeavesNoPartialFileAndTheOldChart) {
  use_samples();
  write_file(dir_ / "kpl2.svg", "the old chart");
  RunOptions small;
  small.file_size_limit = 1000;  // the chart is several kilobytes
  const Result r = map({}, small);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "rbear-map: kpl2.svg: File too large\n");
  EXPECT_EQ(read_file(dir_ / "kpl2.svg"), "the old chart");
  expect_only({"kpl1.txt", "kpl2.txt", "kpl2.svg"});
}

TEST_F(MapE2e, AnOutputInAMissingDirectoryFails) {
  use_samples();
  const Result r = map({"-o", "nowhere/chart.svg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "rbear-map: nowhere/chart.svg: No such file or directory\n");
  expect_only({"kpl1.txt", "kpl2.txt"});
}

TEST_F(MapE2e, TheInputFilesAreNeverTheOutput) {
  use_samples();
  Result r = map({"-o", "kpl2.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "rbear-map: kpl2.txt: is the input file kpl2.txt; not overwritten\n");
  r = map({"-o", "./kpl1.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(dir_ / "kpl1.txt"),
            read_file(fs::path(RBEAR_SOURCE_DIR) / "samples/kpl1.txt"));
  expect_only({"kpl1.txt", "kpl2.txt"});
}

TEST_F(MapE2e, UsageErrorsAreStatusTwo) {
  use_samples();
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--frobnicate"},
                                             {"-x"},
                                             {"extra"},
                                             {"-o"},
                                             {"--rings"},
                                             {"--rings", "0"},
                                             {"--rings", "-5"},
                                             {"--rings", "ten"},
                                             {"--rings=nan"},
                                             {"--heading"},
                                             {"--heading", "north"},
                                             {"--heading=inf"}}) {
    const Result r = map(args);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
    EXPECT_EQ(r.err.rfind("rbear-map: ", 0), 0u) << r.err;
    EXPECT_TRUE(holds(r.err, "Usage: rbear-map")) << r.err;
    expect_only({"kpl1.txt", "kpl2.txt"});
  }
  EXPECT_EQ(map({"--frobnicate"}).err,
            "rbear-map: unknown option '--frobnicate'\n"
            "Usage: rbear-map [-o FILE] [--rings MILES] [--no-labels] [--no-land] [--graticule]\n"
            "                 [--heading DEG] [-h | --help] [--version]\n"
            "Try 'rbear-map --help' for more information.\n");
}

// Guards the fault where an empty attached value (--output=, --rings=)
// took the next argument as the value, unlike rbear-list and rbear-turn:
// "--output= chart.svg" wrote chart.svg.
TEST_F(MapE2e, AnEmptyAttachedValueIsEmptyNotTheNextArgument) {
  use_samples();
  const struct {
    std::vector<std::string> args;
    std::string first_line;
  } cases[] = {
      {{"--output="}, "rbear-map: the output file name is empty\n"},
      {{"--output=", "chart.svg"}, "rbear-map: unexpected argument 'chart.svg'\n"},
      {{"--rings=", "500"},
       "rbear-map: invalid --rings value '': a positive number of miles is needed\n"},
      {{"--heading=", "45"},
       "rbear-map: invalid --heading value '': degrees from north are needed\n"},
  };
  for (const auto& c : cases) {
    const Result r = map(c.args);
    EXPECT_EQ(r.status, 2) << c.args[0];
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.first_line);
    expect_only({"kpl1.txt", "kpl2.txt"});
  }
}

TEST_F(MapE2e, HelpAndVersion) {
  const Result help = map({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: rbear-map [-o FILE]", 0), 0u);
  EXPECT_EQ(help.err, "");
  // Regression: the --heading lines were listed twice. Each option the
  // usage names is described once.
  for (const char* option : {"  --heading DEG", "  --graticule", "  --no-land", "  --no-labels"}) {
    const std::size_t first = help.out.find(option);
    EXPECT_NE(first, std::string::npos) << option;
    EXPECT_EQ(help.out.find(option, first + 1), std::string::npos) << option << " twice";
  }
  // -h was refused as an unknown option while rbear -h worked.
  const Result short_help = map({"-h"});
  EXPECT_EQ(short_help.status, 0);
  EXPECT_EQ(short_help.out, help.out);
  const Result version = map({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("rbear-map ") + RBEAR_VERSION + "\n");
  expect_only({});  // neither reads nor writes a file
}

// The heading's orange (#e06000), give or take antialiasing.
bool is_heading_orange(const unsigned char* p) {
  return p[0] > 190 && p[1] > 60 && p[1] < 130 && p[2] < 60;
}

TEST_F(MapE2e, TheHeadingIsDrawnFromHomeToTheEdge) {
  ASSERT_TRUE(tool("command -v rsvg-convert >/dev/null && command -v pngtopam >/dev/null"))
      << "needs rsvg-convert (librsvg2-bin) and pngtopam (netpbm): scripts/test.sh installs them";
  use_samples();
  const Result r = map({"--no-land", "--heading", "100"});
  ASSERT_EQ(r.status, 0) << r.err;
  const fs::path svg = dir_ / "kpl2.svg", png = dir_ / "chart.png", ppm = dir_ / "chart.ppm";
  ASSERT_TRUE(tool("rsvg-convert -f png -o '" + png.string() + "' '" + svg.string() + "'"));
  ASSERT_TRUE(tool("pngtopam '" + png.string() + "' > '" + ppm.string() + "'"));
  const Image img = read_ppm(read_file(ppm));
  // Along the ray out to the edge, and nowhere on the opposite one.
  for (const double share : {0.2, 0.5, 0.8, 0.99}) {
    const Point on = place(share, 100, 1);
    const Point off = place(share, 280, 1);
    EXPECT_TRUE(is_heading_orange(
        img.at(static_cast<int>(std::lround(on.x)), static_cast<int>(std::lround(on.y)))))
        << share;
    EXPECT_FALSE(is_heading_orange(
        img.at(static_cast<int>(std::lround(off.x)), static_cast<int>(std::lround(off.y)))))
        << share;
  }
  EXPECT_TRUE(holds(read_file(svg), "<title>heading 100\u00B0</title>"));
}

TEST_F(MapE2e, RingsAndNoLabels) {
  use_samples();
  Result r = map({"--rings", "1000", "--no-labels", "-o", "-"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(holds(r.out, "rings every 1000 mi; no labels"));
  EXPECT_TRUE(holds(r.out, ">9000 mi</text>"));
  EXPECT_TRUE(lacks(r.out, ">HONOLULU</text>"));
  EXPECT_TRUE(holds(r.out, "<title>HONOLULU: "));  // the tooltip stays
  r = map({"--rings=2500", "-o", "-"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(holds(r.out, ">10000 mi</text>"));
  EXPECT_TRUE(holds(r.out, ">HONOLULU</text>"));
}

TEST_F(MapE2e, TheRimIsTheAntipodeAndAWiderStepIsSaid) {
  // --rings 1e9 drew every station at the centre without a word.
  use_samples();
  const Result r = map({"--rings", "1e9", "-o", "-"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "rbear-map: --rings 1000000000 mi is wider than the chart (12427 mi to the "
            "antipode): no ring drawn\n");
  EXPECT_TRUE(holds(r.out, "rings every 1000000000 mi, wider than the chart: none drawn"));
  EXPECT_TRUE(holds(r.out, ">12427 mi (antipode)</text>"));
  const Result plain = map({"-o", "-"});
  EXPECT_EQ(plain.err, "");
  EXPECT_TRUE(holds(plain.out, ">10000 mi</text>"));
  EXPECT_TRUE(lacks(plain.out, ">15000 mi</text>"));
  EXPECT_TRUE(holds(plain.out, ">12427 mi (antipode)</text>"));
}

TEST_F(MapE2e, AStepGivingTooManyRingsIsWidenedAndSaid) {
  // --rings 1 drew 197 rings without a word on the standard error.
  use_samples();
  struct Case {
    const char* step;
    const char* err;
    const char* title;  // the rings' part of the title
    const char* last;   // the last ring labelled inside the rim
  };
  for (const Case& c : {
           Case{"1", "rbear-map: --rings 1 mi would draw more than 20 rings: widened to 1000 mi\n",
                "rings every 1000 mi (widened from 1 mi)", ">11000 mi</text>"},
           Case{"700", "", "rings every 700 mi", ">11900 mi</text>"},  // 17 rings
       }) {
    SCOPED_TRACE(c.step);
    const Result r = map({"--rings", c.step, "-o", "-"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(holds(r.out, c.title));
    EXPECT_TRUE(holds(r.out, c.last));
  }
}

TEST_F(MapE2e, HostileNamesAndTheLineRulesOfRbear) {
  write_file(dir_ / "kpl1.txt", "40.70 74.00");
  // Names with markup, quotes, control bytes and bytes that are not UTF-8;
  // LF, CR and CR LF line ends; a line past 255 bytes; Ctrl-Z ends the data.
  auto name = [](std::string text) {
    text.resize(20, ' ');
    return text;
  };
  std::string list;
  list += name("<svg onload=x>&'\"") + "51.50  0.12\r\n";
  list += name(std::string("\x01\x02\x1b[31m\x7f\x00Z", 10)) + "34.05118.25\n";
  list += name("Z\x81rich \xC3\xB8 \xE9\xFF") + "47.37 -8.54\r";
  list += name("]]></text><!--") + "35.70-139.7 " + std::string(300, 'x') + "\r\n";
  list += "NOT A STATION\n";
  list +=
      "\x1a"
      "AFTER CTRL-Z        51.50  0.12\r\n";
  write_file(dir_ / "kpl2.txt", list);
  const Result r = map();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::string doc = read_file(dir_ / "kpl2.svg");
  EXPECT_TRUE(holds(doc, "4 drawn, 1 skipped")) << doc.substr(0, 400);
  EXPECT_TRUE(lacks(doc, "AFTER CTRL-Z"));
  EXPECT_TRUE(holds(doc, "&lt;svg onload=x&gt;&amp;&apos;&quot;"));
  EXPECT_TRUE(holds(doc, "Z\u00FCrich \u00F8 \u0398\u00A0"));
  EXPECT_TRUE(holds(doc, "\u263A\u263B\u2190[31m\u2302 Z"));
  EXPECT_TRUE(holds(doc, "]]&gt;&lt;/text&gt;&lt;!--"));
  const std::string q = "'" + (dir_ / "kpl2.svg").string() + "'";
  EXPECT_TRUE(tool("xmllint --noout " + q));
  EXPECT_TRUE(tool("rsvg-convert -f png " + q + " > /dev/null"));
}

TEST_F(MapE2e, ATerminationSignalDuringTheWriteRemovesTheTemporaryFile) {
  // A list long enough that the chart takes a while to write; the signal
  // is sent once the temporary file is seen.
  write_file(dir_ / "kpl1.txt", "40.70 74.00\r\n");
  std::string list;
  for (int k = 0; k < 300000; ++k) {
    list += "STATION " + std::to_string(100000 + k) + "      " + std::to_string(10 + k % 70) +
            ".00 " + std::to_string(10 + k % 89) + ".00\r\n";
  }
  write_file(dir_ / "kpl2.txt", list);
  int caught = 0;
  for (int attempt = 0; attempt < 10 && caught == 0; ++attempt) {
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(126);
      signal(SIGTERM, SIG_DFL);
      execl(RBEAR_MAP_BINARY, RBEAR_MAP_BINARY, static_cast<char*>(nullptr));
      _exit(127);
    }
    bool seen = false;
    int status = 0;
    while (!seen && waitpid(pid, &status, WNOHANG) == 0) {
      for (const std::string& name : names_in(dir_))
        seen = seen || name.rfind(".kpl2.svg.", 0) == 0;
      if (!seen) usleep(200);
    }
    if (seen) {
      kill(pid, SIGTERM);
      waitpid(pid, &status, 0);
    }
    // Never a temporary file left; a chart only when complete (the signal
    // came after the rename, which does not count as caught).
    for (const std::string& name : names_in(dir_)) EXPECT_NE(name.rfind(".kpl2.svg.", 0), 0u);
    const bool chart = fs::exists(dir_ / "kpl2.svg");
    if (chart) {
      const std::string doc = read_file(dir_ / "kpl2.svg");
      EXPECT_TRUE(doc.ends_with("</svg>\n"));
    }
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM && !chart) ++caught;
    fs::remove(dir_ / "kpl2.svg");
  }
  EXPECT_GT(caught, 0) << "the temporary file was never seen while the chart was written";
}

TEST_F(MapE2e, AnEmptyListDrawsAnEmptyChart) {
  write_file(dir_ / "kpl1.txt", "40.70 74.00\r\n");
  write_file(dir_ / "kpl2.txt", "");
  const Result r = map({"-o", "-"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(holds(r.out, "0 drawn, 0 skipped"));
}

// --- a home at a pole ---

// The centres of the station dots of a chart, in list order.
std::vector<Point> dots_of(const std::string& svg) {
  // A station dot: <circle cx="X" cy="Y" r="3"><title>
  constexpr std::string_view kOpen = "<circle cx=\"";
  constexpr std::string_view kBetween = "\" cy=\"";
  constexpr std::string_view kClose = "\" r=\"3\"><title>";
  std::vector<Point> dots;
  for (std::size_t at = svg.find(kOpen); at != std::string::npos; at = svg.find(kOpen, at + 1)) {
    const std::size_t x = at + kOpen.size();
    const std::size_t between = svg.find(kBetween, x);
    if (between == std::string::npos) break;
    const std::size_t y = between + kBetween.size();
    const std::size_t close = svg.find('"', y);
    if (close == std::string::npos || svg.compare(close, kClose.size(), kClose) != 0) continue;
    dots.push_back({std::stod(svg.substr(x, between - x)), std::stod(svg.substr(y, close - y))});
  }
  return dots;
}

struct PoleCase {
  const char* name;
  const char* pole;  // kpl1.txt with home exactly at the pole
  const char* near;  // the same meridian, as near the pole as the field allows
};

class MapAtAPole : public MapE2e, public ::testing::WithParamInterface<PoleCase> {
 protected:
  // The chart of the samples' stations around `home`, and its picture.
  std::string chart(const char* home, const fs::path& png) {
    write_file(dir_ / "kpl1.txt", std::string(home) + "\r\n");
    const Result r = map({"-o", "chart.svg"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(tool("rsvg-convert -f png -o '" + png.string() + "' '" +
                     (dir_ / "chart.svg").string() + "' && pngtopam '" + png.string() + "' > '" +
                     png.string() + ".ppm'"));
    return read_file(dir_ / "chart.svg");
  }
};

// With home exactly at a pole the dots went where rbear's bearings put
// them (90 or 270 there, by the sign of the longitude difference), up to
// 680 pixels from where home a hundredth of a degree away puts them, while
// the land was drawn with home's meridian down: stations off their cities.
TEST_P(MapAtAPole, TheChartIsTheChartBesideThePole) {
  ASSERT_TRUE(tool("command -v rsvg-convert >/dev/null && command -v pngtopam >/dev/null"))
      << "needs rsvg-convert (librsvg2-bin) and pngtopam (netpbm): scripts/test.sh installs them";
  use_samples();
  const fs::path at_png = dir_ / "at.png", near_png = dir_ / "near.png";
  const std::vector<Point> at = dots_of(chart(GetParam().pole, at_png));
  const std::vector<Point> near = dots_of(chart(GetParam().near, near_png));
  ASSERT_EQ(at.size(), 11u);
  ASSERT_EQ(near.size(), at.size());
  // A tenth of a degree is 7 miles, a third of a pixel at the rim's 12427
  // miles in 430 pixels; a station's bearing turns by as little.
  for (std::size_t k = 0; k < at.size(); ++k) {
    EXPECT_NEAR(at[k].x, near[k].x, 2.0) << "station " << k;
    EXPECT_NEAR(at[k].y, near[k].y, 2.0) << "station " << k;
  }
  // The land, the dots and their labels alike: the pictures differ in the
  // title's home position and along the coasts, most near the rim, where a
  // tenth of a degree at home turns the land around the antipode by
  // degrees (about 2 per cent of the pixels); a land drawn with another
  // meridian up differs in a third of them.
  const Image a = read_ppm(read_file(at_png.string() + ".ppm"));
  const Image b = read_ppm(read_file(near_png.string() + ".ppm"));
  ASSERT_EQ(a.width, static_cast<int>(kCanvasWidth));
  ASSERT_EQ(b.width, a.width);
  ASSERT_EQ(b.height, a.height);
  int differing = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const unsigned char *p = a.at(x, y), *q = b.at(x, y);
      if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 48) ++differing;
    }
  }
  EXPECT_LT(differing, a.width * a.height * 3 / 100) << "pixels that differ";
}

INSTANTIATE_TEST_SUITE_P(Poles, MapAtAPole,
                         ::testing::Values(PoleCase{"north", "90.00 74.00", "89.99 74.00"},
                                           // -89.99 takes 6 columns: a tenth away.
                                           PoleCase{"south", "-90.0-18.42", "-89.9-18.42"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rbear::map
