// rbear-map's pure parts: where a station lands, the ring steps, the XML
// text of hostile names, the input rules and the label layout.
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/fixture_data.h"
#include "support/text_match.h"

#include "map/chart.h"
#include "map/input.h"
#include "map/svg_document.h"
#include "map/xml_text.h"
#include "station/update.h"

namespace rbear::map {
namespace {

using rbear::testing::holds;
using rbear::testing::kBadLatitude;
using rbear::testing::kEast;
using rbear::testing::kNorth;
using rbear::testing::kStationExamples;
using rbear::testing::lacks;

// Slack in canvas units. A bearing turned to radians gives inexact sines and cosines (the cosine
// of 90 degrees comes out near 6e-17, not 0), so points are not compared for equality.
constexpr double kTolerance = 1e-9;

void expect_point(const Point& p, double x, double y) {
  EXPECT_NEAR(p.x, x, kTolerance);
  EXPECT_NEAR(p.y, y, kTolerance);
}

// --- placement ---

TEST(MapPlace, NorthIsUpAndBearingsGoClockwise) {
  // Half the edge distance lands half the plot radius from home.
  const double half = kPlotRadius / 2;
  // Canvas y grows downwards, so north of home is a smaller y. Range 500 on an edge of 1000 gives
  // the factor 0.5.
  expect_point(place(500, 0, 1000), kCenterX, kCenterY - half);
  expect_point(place(500, 90, 1000), kCenterX + half, kCenterY);
  expect_point(place(500, 180, 1000), kCenterX, kCenterY + half);
  expect_point(place(500, 270, 1000), kCenterX - half, kCenterY);
  // A full turn must land where bearing 0 does; 360 is a legal bearing here, not an error.
  expect_point(place(500, 360, 1000), kCenterX, kCenterY - half);
}

TEST(MapPlace, RangeIsLinearFromHome) {
  // At range 0 the bearing has no effect: the point is home itself.
  expect_point(place(0, 123, 1000), kCenterX, kCenterY);
  expect_point(place(1000, 90, 1000), kCenterX + kPlotRadius, kCenterY);
  expect_point(place(250, 180, 1000), kCenterX, kCenterY + kPlotRadius / 4);
  // At 45 degrees sine and cosine are both the root of 0.5, about 0.707, so a station at the edge
  // lies d across and d up. At 225 degrees both signs turn round.
  const double d = kPlotRadius * std::sqrt(0.5);
  expect_point(place(1000, 45, 1000), kCenterX + d, kCenterY - d);
  expect_point(place(1000, 225, 1000), kCenterX - d, kCenterY + d);
}

TEST(MapPlace, AWorkedExampleLandsAtItsBearingAndRange) {
  // The first worked example of the data format from home 40.70 74.00, on
  // a 10000-mile chart.
  const StationUpdate u = update_station_line({40.70, 74.00}, kEast.station);
  // A skipped line has no range or bearing worth placing, so the test stops here.
  ASSERT_FALSE(u.skip);
  const Point p = place(u.range, u.bearing, 10000);
  // The expected point is built from the fixture's range and bearing, not from u, so a wrong
  // update fails here as well as a wrong placement. That is why the tolerance below is wider than
  // kTolerance.
  const double r = kEast.range * kPlotRadius / 10000;
  const double b = kEast.bearing * 3.14159265358979323846 / 180;
  EXPECT_NEAR(p.x, kCenterX + r * std::sin(b), 0.05);
  EXPECT_NEAR(p.y, kCenterY - r * std::cos(b), 0.05);
}

// --- rings ---

TEST(MapRings, AutomaticStepsAreOneTwoFive) {
  // The step is the smallest of the 1-2-5 series that covers the extent with at most five rings.
  // For 8813 miles 1000 would need nine, so 2000 is taken; at 10001 miles 2000 would need a sixth
  // ring and the step jumps to 5000.
  EXPECT_DOUBLE_EQ(auto_ring_step(8813), 2000);   // 5 rings to 10000
  EXPECT_DOUBLE_EQ(auto_ring_step(10000), 2000);  // exactly 5 rings
  EXPECT_DOUBLE_EQ(auto_ring_step(10001), 5000);
  EXPECT_DOUBLE_EQ(auto_ring_step(12427.38), 5000);
  EXPECT_DOUBLE_EQ(auto_ring_step(4999), 1000);
  EXPECT_DOUBLE_EQ(auto_ring_step(900), 200);
  EXPECT_DOUBLE_EQ(auto_ring_step(2400), 500);
  EXPECT_DOUBLE_EQ(auto_ring_step(3), 1);
  // 0.1 and 0.2 have no exact binary form, so steps below one mile are compared with a little
  // slack.
  EXPECT_NEAR(auto_ring_step(0.3), 0.1, 1e-12);
  EXPECT_NEAR(auto_ring_step(0), 0.2, 1e-12);  // no extent: one mile
}

TEST(MapRings, TheEdgeHoldsTheFarthestStation) {
  // A requested step of 0 asks for the automatic one.
  const Rings r = choose_rings(8812.79, 0);
  EXPECT_DOUBLE_EQ(r.step, 2000);
  EXPECT_EQ(r.count, 5u);
  // The edge is the last ring, 5 x 2000 miles, not the farthest station at 8812.79.
  EXPECT_DOUBLE_EQ(r.edge, 10000);
  EXPECT_FALSE(r.widened);
}

TEST(MapRings, ARequestedStepIsUsed) {
  const Rings r = choose_rings(8812.79, 1000);
  EXPECT_DOUBLE_EQ(r.step, 1000);
  // 8812.79 / 1000 is rounded up to 9 rings. An extent that is an exact multiple, as 4000 below,
  // gets no extra ring.
  EXPECT_EQ(r.count, 9u);
  EXPECT_DOUBLE_EQ(r.edge, 9000);
  const Rings exact = choose_rings(4000, 1000);
  EXPECT_EQ(exact.count, 4u);
  const Rings beyond = choose_rings(300, 1000);  // one ring at least
  EXPECT_EQ(beyond.count, 1u);
  EXPECT_DOUBLE_EQ(beyond.edge, 1000);
}

// The chart of the first worked example alone, a ring every `step` miles.
struct EastChart {
  Layout layout;
  std::string title;
};
EastChart east_chart(Real step) {
  Input input;
  // Home must be set before the station line is added, because the range and bearing are worked
  // out from it at that moment.
  input.home = {40.70, 74.00};
  add_station_line(kEast.station, input);
  ChartOptions options;
  options.ring_step = step;
  // The title reads the finished layout, so it stays empty here and is filled in on the next line.
  EastChart chart{lay_out(input, options), ""};
  chart.title = chart_title(input, chart.layout, options);
  return chart;
}

// --rings 1 drew 197 rings on the whole world, the step widened only to a
// multiple of itself: a moire, and labels dropped. A step giving more than
// 20 rings is widened to the smallest 1-2-5 step giving at most 20.
TEST(MapRings, ATooSmallStepIsWidenedToAOneTwoFiveStep) {
  // One request and what it must give. With whole_world the extent is raised to the antipode
  // before rings are counted, so 300 miles at step 30 is judged as 12427.38 / 30, far over 20
  // rings.
  struct Case {
    Real extent, requested;
    bool whole_world;
    Real step;          // worked out by hand
    std::size_t count;  // rings drawn
    bool widened;
  };
  for (const Case& c : std::vector<Case>{
           // 12427.38 miles: 500 gives 25 rings, 1000 gives 13, of which 12
           // inside the rim.
           {12427.38, 1, false, 1000, 12, true},
           {300, 1, true, 1000, 12, true},
           {300, 30, true, 1000, 12, true},
           {300, 621.3, true, 1000, 12, true},    // 12427.38 / 621.3 is just above 20
           {300, 621.4, true, 621.4, 19, false},  // just below: 19 inside the rim
           // 3000 miles without the land: 100 gives 30 rings, 200 gives 15.
           {3000, 30, false, 200, 15, true},
           {3000, 149, false, 200, 15, true},   // 21 rings
           {3000, 150, false, 150, 20, false},  // exactly 20
           {0.5, 0.001, false, 0.1, 5, true},   // the smallest step there is
           {12427.38, 1e-300, false, 1000, 12, true},
           {12427.38, 5e-324, true, 1000, 12, true},  // the count overflows
       }) {
    SCOPED_TRACE(std::to_string(c.extent) + " " + std::to_string(c.requested));
    const Rings r = choose_rings(c.extent, c.requested, c.whole_world);
    // Steps such as 0.1 and 621.4 are inexact in binary, hence the slack.
    EXPECT_NEAR(r.step, c.step, 1e-9);
    EXPECT_EQ(r.count, c.count);
    EXPECT_EQ(r.widened, c.widened);
    EXPECT_LE(r.count, kMaxRings);
    // The edge must reach the farthest station, or the antipode if that is nearer or the whole
    // world is asked for. The factor forgives rounding when the two are equal.
    EXPECT_GE(r.edge, std::min(c.whole_world ? 12427.38 : c.extent, 12427.38) * (1 - 1e-9));
  }
  // The title must give both the step used and the one asked for, so that the reader learns of the
  // change.
  EXPECT_TRUE(holds(east_chart(1).title, "; rings every 1000 mi (widened from 1 mi)"));
}

TEST(MapRings, NoChartReachesPastTheAntipode) {
  // A world-wide list gave automatic rings out to 15000 miles, past the
  // antipode (180 x 69.041 = 12427.38 miles).
  const Rings world = choose_rings(12400, 0);
  // 2000 would need seven rings for 12400 miles, so the step is 5000. A third ring would fall at
  // 15000, past the antipode, and the rim takes its place.
  EXPECT_DOUBLE_EQ(world.step, 5000);
  EXPECT_TRUE(world.rim);
  EXPECT_EQ(world.count, 2u);  // 5000 and 10000; the rim is the antipode
  EXPECT_DOUBLE_EQ(world.edge, 180 * 69.041);
  EXPECT_FALSE(world.too_wide);
  // The chart of the whole world reaches the antipode whatever the list.
  const Rings land = choose_rings(300, 0, true);
  // The extent of 300 miles is overridden: the edge and the automatic step are those of a
  // 12427.38-mile chart.
  EXPECT_TRUE(land.rim);
  EXPECT_DOUBLE_EQ(land.edge, 180 * 69.041);
  EXPECT_EQ(land.count, 2u);
  const Rings thousand = choose_rings(300, 1000, true);
  // Rings at 1000 to 12000 miles; the thirteenth would lie beyond the rim.
  EXPECT_EQ(thousand.count, 12u);
  // A step that ends exactly at the antipode is the rim, not a ring.
  EXPECT_EQ(choose_rings(300, 180 * 69.041 / 4, true).count, 3u);
}

TEST(MapRings, AStepWiderThanTheChartIsSaid) {
  // --rings 1e9 drew every station at the centre without a word.
  for (const bool whole_world : {false, true}) {
    const Rings r = choose_rings(8812.79, 1e9, whole_world);
    EXPECT_TRUE(r.too_wide);
    EXPECT_TRUE(r.rim);
    // The first ring would already be past the antipode, so none is drawn, but the edge still has
    // a finite value to scale the stations by.
    EXPECT_EQ(r.count, 0u);
    EXPECT_DOUBLE_EQ(r.edge, 180 * 69.041);
  }
  const EastChart chart = east_chart(1e9);
  EXPECT_TRUE(holds(chart.title, "rings every 1000000000 mi, wider than the chart: none drawn"));
  // The station is where its range puts it on a chart out to the antipode.
  const Point p = chart.layout.points[0];
  // The distance from the centre alone is checked, which shows that the scale is the antipode's
  // and not the requested 1e9 miles.
  EXPECT_NEAR(std::hypot(p.x - kCenterX, p.y - kCenterY), kPlotRadius * kEast.range / 12427.38,
              0.01);
}

// --- XML text ---

TEST(MapXml, MarkupCharactersAreEscaped) {
  // Quotes are escaped along with the brackets and the ampersand, so the result also fits inside
  // an attribute value.
  EXPECT_EQ(xml_text("<a href=\"x\">&'"), "&lt;a href=&quot;x&quot;&gt;&amp;&apos;");
  EXPECT_EQ(xml_text("AT&T <QTH>"), "AT&amp;T &lt;QTH&gt;");
}

TEST(MapXml, ControlBytesAreCodePage437Glyphs) {
  // The length is given because a view made from the bare literal would end at the NUL and be
  // empty.
  EXPECT_EQ(xml_text(std::string_view("\x00", 1)), " ");
  EXPECT_EQ(xml_text("\x01"), "\u263A");  // smiling face
  // Tab, line feed and carriage return are legal in XML, yet they become glyphs too, so a name
  // stays on one line with nothing invisible in it.
  EXPECT_EQ(xml_text("\t"), "\u25CB");
  EXPECT_EQ(xml_text("\n"), "\u25D9");
  EXPECT_EQ(xml_text("\r"), "\u266A");
  EXPECT_EQ(xml_text("\x1A"), "\u2192");
  // The Escape alone is replaced; the rest of the sequence is ordinary text and stays.
  EXPECT_EQ(xml_text("\x1B[2J"), "\u2190[2J");
  EXPECT_EQ(xml_text("\x7F"), "\u2302");
}

TEST(MapXml, UTF8IsKept) {
  // The literal is split because a hex escape takes as many hex digits as follow, and the b and e
  // of "benhavn" are hex digits.
  EXPECT_EQ(xml_text("K\xC3\xB8"
                     "benhavn"),
            "K\xC3\xB8"
            "benhavn");                                         // ø
  EXPECT_EQ(xml_text("\xE2\x82\xAC"), "\xE2\x82\xAC");          // euro sign
  EXPECT_EQ(xml_text("\xF0\x9F\x93\xA1"), "\xF0\x9F\x93\xA1");  // a 4-byte one
  EXPECT_EQ(xml_text("\xEF\xBF\xBD"), "\xEF\xBF\xBD");          // U+FFFD
}

// When a sequence is refused, its bytes are shown one by one, each as its own glyph: the four
// bytes F4 90 80 80 give four characters.
TEST(MapXml, BytesThatAreNotUTF8AreCodePage437Glyphs) {
  EXPECT_EQ(xml_text("Z\x81rich"), "Z\u00FCrich");                      // CP437 u-umlaut
  // E9 announces a three-byte sequence, but nothing follows it, so it is a glyph by itself.
  EXPECT_EQ(xml_text("\xE9"), "\u0398");                                // Latin-1 e-acute byte
  EXPECT_EQ(xml_text("\xC0\xAF"), "\u2514\u00BB");                      // overlong '/'
  EXPECT_EQ(xml_text("\xED\xA0\x80"), "\u03C6\u00E1\u00C7");            // a surrogate
  EXPECT_EQ(xml_text("\xE2\x98"), "\u0393\u00FF");                      // cut short
  EXPECT_EQ(xml_text("\xF4\x90\x80\x80"), "\u2320\u00C9\u00C7\u00C7");  // above U+10FFFF
  EXPECT_EQ(xml_text("\xEF\xBF\xBE"), "\u2229\u2510\u255B");            // U+FFFE, not XML
  // This one is well-formed UTF-8 and a character XML 1.0 allows, so is_safe_xml_text would pass
  // it. The rule that it is shown as two glyphs is pinned here.
  EXPECT_EQ(xml_text("\xC2\x85"), "\u252C\u00E0");                      // C1 control NEL
  EXPECT_EQ(xml_text("\xFF"), "\u00A0");
}

// Whether `s` is UTF-8 whose every character XML 1.0 allows and that
// holds no markup character unescaped.
bool is_safe_xml_text(const std::string& s) {
  // The text is decoded here from its bits, without help from the code under test. Each turn reads
  // one character: its length, its code, then the checks.
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::uint32_t code = 0;
    std::size_t n = 1;
    // The high bits of the first byte give the length n, the low bits the start of the code.
    if (b0 < 0x80) {
      code = b0;
    } else if ((b0 & 0xE0) == 0xC0) {
      n = 2, code = b0 & 0x1Fu;
    } else if ((b0 & 0xF0) == 0xE0) {
      n = 3, code = b0 & 0x0Fu;
    } else if ((b0 & 0xF8) == 0xF0) {
      n = 4, code = b0 & 0x07u;
    } else {
      // A continuation byte (80 to BF) or a byte from F8 up cannot begin a character.
      return false;
    }
    // This must come before the loop below, which would otherwise read past the end of a sequence
    // cut short.
    if (i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      // Each further byte adds six bits: E2 98 BA goes from 0x2 to 0x98 to 0x263A.
      code = code << 6 | (b & 0x3Fu);
    }
    // The least code that needs n bytes, indexed by n. C0 AF decodes to 0x2F with n = 2, below
    // 0x80, so it is overlong and refused.
    static constexpr std::uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kLeast[n]) return false;
    const bool xml_char = code == 0x9 || code == 0xA || code == 0xD ||
                          (code >= 0x20 && code <= 0xD7FF) || (code >= 0xE000 && code <= 0xFFFD) ||
                          (code >= 0x10000 && code <= 0x10FFFF);
    // Codes below 0x20 are refused even where XML allows them, since xml_text turns them into
    // glyphs. An ampersand is let through because the escapes themselves begin with one.
    if (!xml_char || code < 0x20 || code == '<' || code == '>' || code == '"') return false;
    i += n;
  }
  return true;
}

TEST(MapXml, EveryByteAndRandomNamesGiveXmlText) {
  // The counter is wider than a byte: an unsigned char would wrap from 255 to 0 and the loop would
  // not end.
  for (unsigned b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    EXPECT_TRUE(is_safe_xml_text(xml_text(one))) << "byte " << b;
    // What counts is what the reader sees: '&' is one character although its escape has five.
    EXPECT_EQ(shown_characters(one), 1u);
  }
  // A fixed seed gives the same names on each run, so a reported case number can be found again.
  std::mt19937 rng(13);
  for (int n = 0; n < 20000; ++n) {
    // Lengths 0 to 20, up to the full width of the name columns.
    std::string name(rng() % 21, '\0');
    for (char& c : name) c = static_cast<char>(rng() % 256);
    const std::string text = xml_text(name);
    ASSERT_TRUE(is_safe_xml_text(text)) << "case " << n;
    // A valid multi-byte sequence counts once and a stray byte once, so the count cannot exceed
    // the bytes.
    EXPECT_LE(shown_characters(name), name.size());
  }
}

TEST(MapXml, ShownCharactersCountsSequencesAndGlyphs) {
  EXPECT_EQ(shown_characters("ABC"), 3u);
  EXPECT_EQ(shown_characters("K\xC3\xB8"
                             "ge"),
            4u);
  // Two bytes of a three-byte sequence are two glyphs, so they count as two.
  EXPECT_EQ(shown_characters("\xE2\x98"), 2u);
}

// --- input rules ---

TEST(MapInput, TheNameIsColumnsOneToTwentyTrimmed) {
  EXPECT_EQ(station_name(kEast.station), "EAST STATION");
  // The two leading blanks and the name fill columns 1 to 19 and column 20 is blank, so the
  // latitude at column 21 stays out of the name.
  EXPECT_EQ(station_name("  W1AW NEWINGTON CT 41.71 72.73"), "W1AW NEWINGTON CT");
  EXPECT_EQ(station_name("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(station_name(""), "");
  EXPECT_EQ(station_name("\t<TAB> "), "\t<TAB>");  // only blanks are trimmed
}

TEST(MapInput, TheHomeLineConvertsAsRbearConvertsIt) {
  Input in;
  std::string reason;
  // Columns 1-5 hold " 40.7" and columns 6-11 "  74.0"; what follows is ignored.
  ASSERT_TRUE(home_from_line(" 40.7  74.0 anything", in, reason));
  EXPECT_DOUBLE_EQ(in.home.lat, 40.7);
  EXPECT_DOUBLE_EQ(in.home.lon, 74.0);
  ASSERT_TRUE(home_from_line(" 40.7 -2.35", in, reason));
  EXPECT_DOUBLE_EQ(in.home.lon, -2.35);
}

TEST(MapInput, ABadHomeFieldIsNamedLatitudeFirst) {
  Input in;
  std::string reason;
  // The fields are cut by column, not at blanks: columns 1-5 are "40.7 ", and the blank at the end
  // makes the number invalid. The message quotes the field with that blank.
  EXPECT_FALSE(home_from_line("40.7  74.0", in, reason));
  EXPECT_EQ(reason, "invalid home latitude \"40.7 \" (columns 1-5)");
  EXPECT_FALSE(home_from_line("40.70 74.0x", in, reason));
  EXPECT_EQ(reason, "invalid home longitude \" 74.0x\" (columns 6-11)");
  EXPECT_FALSE(home_from_line("", in, reason));
  EXPECT_EQ(reason, "invalid home latitude \"\" (columns 1-5)");
  // The Escape is spelled out as \x1B in the message, so printing the reason does not send a
  // control sequence to the terminal.
  EXPECT_FALSE(home_from_line("4\x1b[2J", in, reason));
  EXPECT_EQ(reason, "invalid home latitude \"4\\x1B[2J\" (columns 1-5)");
}

TEST(MapInput, StationsAreUpdatedByRbearsOwnUpdateAndSkipsCounted) {
  Input in;
  in.home = {40.70, 74.00};
  const std::string west_line = kStationExamples[1].station, west = kStationExamples[1].updated;
  const std::string north = kNorth.updated;
  add_station_line(west_line, in);
  add_station_line(kBadLatitude.station, in);
  // An empty line counts as a line and as skipped, like the bad latitude before it: four lines,
  // two skipped, two stations.
  add_station_line("", in);
  add_station_line(std::string(kNorth.station) + " OLD NOTE", in);
  EXPECT_EQ(in.lines, 4u);
  EXPECT_EQ(in.skipped, 2u);
  ASSERT_EQ(in.stations.size(), 2u);
  const StationUpdate update = update_station_line(in.home, west_line);
  EXPECT_EQ(in.stations[0].name, "WEST STATION");
  EXPECT_EQ(in.stations[0].range, update.range);
  EXPECT_EQ(in.stations[0].bearing, update.bearing);
  // The texts are those of the updated line: bearing in columns 32-34, range in columns 35-39.
  EXPECT_EQ(in.stations[0].bearing_text, west.substr(31, 3));
  EXPECT_EQ(in.stations[0].range_text, west.substr(34, 5));
  // Skipped lines leave no gap, so the fourth line is station 1.
  EXPECT_EQ(in.stations[1].bearing_text, north.substr(31, 3));
  EXPECT_EQ(in.stations[1].range_text, north.substr(34, 5));
}

// --- layout and document ---

Input grid_of_stations(std::size_t count, const std::string& name) {
  Input in;
  in.home = {40.70, 74.00};
  for (std::size_t k = 0; k < count; ++k) {
    // Ranges run from 0 to 8640 miles in steps of 90. As 37 and 360 share no factor, the bearings
    // pass through all 360 degrees before repeating: k = 100 gives 270 miles at 100 degrees. The
    // two texts are placeholders that do not follow the numbers.
    in.stations.push_back(
        {name, static_cast<Real>(k % 97) * 90.0, static_cast<Real>(k * 37 % 360), "  0", "    0"});
  }
  return in;
}

TEST(MapLayout, LabelsNeverOverlapAndDroppedOnesAreCounted) {
  const Input in = grid_of_stations(600, "STATION NAME");
  const Layout layout = lay_out(in, {});
  // A station keeps its dot even when its label is dropped.
  EXPECT_EQ(layout.points.size(), 600u);
  EXPECT_GT(layout.labels.size(), 20u);
  EXPECT_GT(layout.labels_dropped, 0u);
  // Each station either has a label or is counted as dropped; 600 is below kMaxLabels, so none
  // falls past the limit.
  EXPECT_EQ(layout.labels.size() + layout.labels_dropped, 600u);
  EXPECT_EQ(layout.labels_past_limit, 0u);
  for (std::size_t a = 0; a < layout.labels.size(); ++a) {
    const Box& box = layout.labels[a].box;
    EXPECT_GE(box.x0, 0);
    EXPECT_LE(box.x1, kCanvasWidth);
    EXPECT_GE(box.y0, kTitleBottom);
    EXPECT_LE(box.y1, kCanvasHeight);
    // Starting at a + 1 takes each pair once and keeps a box from being compared with itself.
    for (std::size_t b = a + 1; b < layout.labels.size(); ++b) {
      EXPECT_FALSE(box.overlaps(layout.labels[b].box)) << a << " and " << b;
    }
    for (const RingLabel& r : layout.ring_labels) EXPECT_FALSE(box.overlaps(r.box));
  }
  EXPECT_TRUE(holds(chart_title(in, layout, {}),
                    std::to_string(layout.labels_dropped) + " labels dropped (overlap)"));
}

TEST(MapLayout, LabelsNudgeAsideBeforeTheyAreDropped) {
  // Two stations at one place: the second label goes to the left.
  // (EDGE sets a 1000-mile edge.)
  Input in;
  in.stations.push_back({"FIRST", 700, 45, " 45", "  700"});
  in.stations.push_back({"EDGE", 1000, 200, "200", " 1000"});
  in.stations.push_back({"SECOND", 700, 45, " 45", "  700"});
  const Layout layout = lay_out(in, {});
  ASSERT_EQ(layout.labels.size(), 3u);
  // kStart puts the text to the right of its dot, the place tried first; kEnd, below, makes it end
  // at the dot.
  EXPECT_EQ(layout.labels[0].anchor, Anchor::kStart);
  EXPECT_EQ(layout.labels[2].station, 2u);
  EXPECT_EQ(layout.labels[2].anchor, Anchor::kEnd);
  EXPECT_EQ(layout.labels_dropped, 0u);
}

TEST(MapLayout, NoLabelsPastTheLimitAndTheTitleSaysSo) {
  const Input in = grid_of_stations(kMaxLabels + 500, "X");
  const Layout layout = lay_out(in, {});
  EXPECT_EQ(layout.labels_past_limit, 500u);
  // Stations past the limit have their own count and must not be added to the dropped ones as
  // well.
  EXPECT_LE(layout.labels.size() + layout.labels_dropped, kMaxLabels);
  EXPECT_TRUE(holds(chart_title(in, layout, {}), "no labels past the first 2000 stations"));
}

TEST(MapLayout, NoLabelsWhenAskedForNone) {
  const Input in = grid_of_stations(50, "NAME");
  ChartOptions options;
  options.labels = false;
  const Layout layout = lay_out(in, options);
  EXPECT_TRUE(layout.labels.empty());
  EXPECT_TRUE(holds(chart_title(in, layout, options), "; no labels"));
}

TEST(MapDocument, TheTitleNamesHomeAndTheCounts) {
  Input in;
  // Longitude is west positive, so -18.42 is printed as east, and the negative latitude as south.
  in.home = {-33.9, -18.42};
  in.skipped = 3;
  in.stations.push_back({"A", 100, 10, " 10", "  100"});
  EXPECT_EQ(chart_title(in, lay_out(in, {}), {}),
            "Stations around home 33.9\u00B0 S, 18.42\u00B0 E: 1 drawn, 3 skipped; rings every "
            "5000 mi");
  ChartOptions no_land;
  // With the land the chart spans the world and the step is 5000. Without it the extent is 100
  // miles: step 10 would need ten rings, 20 needs five.
  no_land.land = false;  // the chart reaches the station only
  EXPECT_EQ(chart_title(in, lay_out(in, no_land), no_land),
            "Stations around home 33.9\u00B0 S, 18.42\u00B0 E: 1 drawn, 3 skipped; rings every "
            "20 mi");
}

TEST(MapDocument, AHundredThousandWorstCaseNamesStayUnder30MB) {
  // Every name twenty ampersands: the longest escaped text a name can give.
  const Input in = grid_of_stations(100000, std::string(20, '&'));
  const Layout layout = lay_out(in, {});
  const std::string svg = render_svg(in, layout, {});
  EXPECT_LT(svg.size(), 30u * 1000 * 1000);
}

TEST(MapDocument, HostileNamesAreEscapedInTheDocument) {
  Input in;
  in.stations.push_back({"<script>&\"'\x01\xFF", 100, 10, " 10", "  100"});
  const Layout layout = lay_out(in, {});
  const std::string svg = render_svg(in, layout, {});
  // The raw bracket is what is looked for; the word itself stays, after "&lt;".
  EXPECT_TRUE(lacks(svg, "<script"));
  EXPECT_TRUE(holds(svg, "&lt;script&gt;&amp;&quot;&apos;\u263A\u00A0"));
}

// The attribute `name` of the first element that holds `mark`.
double attribute_after(const std::string& svg, const std::string& mark, const std::string& name) {
  const std::size_t element = svg.rfind("<line", svg.find(mark));
  const std::size_t at = svg.find(" " + name + "=\"", element);
  return std::strtod(svg.c_str() + at + name.size() + 3, nullptr);
}

TEST(MapDocument, TheHeadingIsARayFromHomeToTheEdgeAtItsAzimuth) {
  Input in;
  in.stations.push_back({"A", 100, 10, " 10", "  100"});
  const Layout layout = lay_out(in, {});
  const std::string stroke = std::string("stroke=\"") + kHeadingColour + "\"";
  EXPECT_TRUE(lacks(render_svg(in, layout, {}), stroke));  // only when asked for
  const struct {
    double heading, azimuth;
  } cases[] = {{0, 0}, {45, 45}, {62.7, 62.7}, {200, 200}, {-90, 270}, {405, 45}, {359.9, 359.9}};
  for (const auto& c : cases) {
    ChartOptions options;
    options.heading = c.heading;
    const std::string svg = render_svg(in, layout, options);
    ASSERT_TRUE(holds(svg, stroke)) << c.heading;
    EXPECT_EQ(attribute_after(svg, stroke, "x1"), kCenterX);
    EXPECT_EQ(attribute_after(svg, stroke, "y1"), kCenterY);
    const double dx = attribute_after(svg, stroke, "x2") - kCenterX;
    const double dy = kCenterY - attribute_after(svg, stroke, "y2");
    // Out to the edge, clockwise from north (up); the coordinates have a
    // tenth of a pixel, a hundredth of a degree at the edge.
    EXPECT_NEAR(std::hypot(dx, dy), kPlotRadius, 0.1) << c.heading;
    const double azimuth = std::fmod(std::atan2(dx, dy) * 180 / M_PI + 360, 360);
    EXPECT_NEAR(std::remainder(azimuth - c.azimuth, 360), 0, 0.02) << c.heading;
    // Drawn under the stations.
    EXPECT_LT(svg.find(stroke), svg.find("<title>A: ")) << c.heading;
  }
}

}  // namespace
}  // namespace rbear::map
