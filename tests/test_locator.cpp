// Maidenhead locators both ways, against hamlib's rotctl (its dummy
// rotator, -m 1: `l LOCATOR` gives the centre's longitude and latitude,
// `L LON LAT LENGTH` the locator), and at the edges where the grid ends,
// worked out by hand.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "data/locator.h"

namespace rbear::data {
namespace {

// rotctl prints six decimals.
constexpr double kPrinted = 5e-7;

bool have_rotctl() {
  return std::system("command -v rotctl >/dev/null 2>&1") == 0;
}

// What rotctl -m 1 prints for one command, its diagnostics dropped.
std::string rotctl(const std::string& command) {
  std::string out;
  FILE* p = popen(("rotctl -m 1 " + command + " 2>/dev/null").c_str(), "r");
  if (p == nullptr) return out;
  char buf[256];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  EXPECT_EQ(pclose(p), 0) << command;
  return out;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST(Locator, CentresAgreeWithRotctl) {
  if (!have_rotctl()) GTEST_SKIP() << "rotctl is not installed (Debian: libhamlib-utils)";
  // 4, 6 and 8 characters; the corners at both poles and on both sides of
  // the antimeridian; either case.
  for (const char* loc :
       {"FN20",   "IO91",     "JJ00",     "AA00",     "RR99",     "AR09",     "RA90",    "FN20xr",
        "IO91wm", "QF56od",   "AA00aa",   "RR99xx",   "JR09ax",   "JA00aa",   "AJ00aa",  "RJ99xx",
        "fn20XR", "FN20xr55", "AA00aa00", "RR99xx99", "RA90xa09", "AR09ax90", "QF56od00"}) {
    SCOPED_TRACE(loc);
    double lon = 0, lat = 0;
    const std::string printed = rotctl(std::string("l ") + loc);
    ASSERT_EQ(std::sscanf(printed.c_str(), "%lf %lf", &lon, &lat), 2) << printed;
    std::string reason;
    const std::optional<LatLon> centre = locator_centre(loc, reason);
    ASSERT_TRUE(centre) << reason;
    EXPECT_NEAR(centre->lat, lat, kPrinted);
    EXPECT_NEAR(centre->lon, lon, kPrinted);
  }
}

struct Place {
  double lat;
  double lon;
};

TEST(Locator, LocatorsOfPositionsAgreeWithRotctl) {
  if (!have_rotctl()) GTEST_SKIP() << "rotctl is not installed (Debian: libhamlib-utils)";
  // Inside their cells, then both antimeridian edges (180 east and west
  // are the west edge of the first column) and the south pole. (rotctl
  // puts the north pole in the bottom row, as it puts the south pole:
  // see the next test.)
  for (const Place p :
       {Place{40.7291, -74.0416}, Place{51.5, -0.12}, Place{-33.87, 151.21}, Place{0.01, 0.01},
        Place{-0.01, -0.01}, Place{89.99, 179.99}, Place{-89.99, -179.99}, Place{64.15, -21.94},
        Place{0, 180}, Place{0, -180}, Place{45.3, 180}, Place{-45.3, -180}, Place{-90, 0},
        Place{-90, 100.5}, Place{0, 179.999}}) {
    for (const std::size_t pairs : {2, 3, 4}) {
      SCOPED_TRACE(std::to_string(p.lat) + " " + std::to_string(p.lon) + " in " +
                   std::to_string(2 * pairs) + " characters");
      char command[96];
      std::snprintf(command, sizeof command, "L %.6f %.6f %zu", p.lon, p.lat, 2 * pairs);
      std::string printed = rotctl(command);
      while (!printed.empty() && (printed.back() == '\n' || printed.back() == ' ')) {
        printed.pop_back();
      }
      const std::string ours = locator_of({p.lat, p.lon}, pairs);
      EXPECT_EQ(upper(ours), printed);
      EXPECT_EQ(ours.size(), 2 * pairs);
    }
  }
}

// The cells hold their south and west edges; the north pole, which no
// cell's south edge holds, is in the top row, and a locator reads back to
// a centre inside its own cell.
TEST(Locator, TheGridsEdgesAndTheRoundTrip) {
  struct Edge {
    Place pos;
    const char* six;
  };
  for (const Edge& e :
       {Edge{{90, 0}, "JR09ax"}, Edge{{90, 180}, "AR09ax"}, Edge{{90, -180}, "AR09ax"},
        Edge{{90, 179.99}, "RR99xx"}, Edge{{-90, -180}, "AA00aa"}, Edge{{-90, 179.99}, "RA90xa"},
        Edge{{0, 0}, "JJ00aa"}, Edge{{-0.0001, -0.0001}, "II99xx"}}) {
    EXPECT_EQ(locator_of({e.pos.lat, e.pos.lon}), e.six) << e.pos.lat << " " << e.pos.lon;
  }
  EXPECT_EQ(locator_of({90, 0}, 4), "JR09ax09");
  EXPECT_EQ(locator_of({90, 0}, 1), "JR");
  EXPECT_EQ(locator_of({90, 0}, 0), "");
  for (const char* loc : {"FN20xr", "AA00aa", "RR99xx", "JR09ax", "FN20xr55", "QF56od00"}) {
    std::string reason;
    const std::optional<LatLon> centre = locator_centre(loc, reason);
    ASSERT_TRUE(centre) << reason;
    const std::size_t pairs = std::string(loc).size() / 2;
    EXPECT_EQ(locator_of(*centre, pairs), loc);
  }
}

TEST(Locator, OnlyWellFormedLocatorsAreRead) {
  for (const char* bad : {"", "FN2", "FN20x", "SS00", "FNA0", "FN20yy", "FN20xr5a", "FN20xr55ab",
                          "F N20", "FN20xr55ab12cd"}) {
    std::string reason;
    EXPECT_FALSE(locator_centre(bad, reason)) << bad;
    EXPECT_NE(reason.find("is not a Maidenhead locator"), std::string::npos) << bad;
  }
  std::string reason;
  // Ten and twelve characters where they are allowed; blanks around it.
  EXPECT_TRUE(locator_centre("FN20xr55ab", reason, 12)) << reason;
  EXPECT_TRUE(locator_centre("FN20xr55ab12", reason, 12)) << reason;
  EXPECT_TRUE(locator_centre("  FN20  ", reason)) << reason;
}

}  // namespace
}  // namespace rbear::data
