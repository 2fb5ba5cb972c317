// rbear-map's land seen by real renderers: the charts around New York,
// Madrid and Sydney rendered by rsvg-convert and by headless Chromium, the
// pixels at well-known inland places of the land colour and at open-ocean
// places of the sea colour. The places are put on the chart here by the
// textbook formulas of spherical trigonometry, not by the program's code.
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "e2e/map_fixture.h"
#include "map/canvas.h"
#include "map/chart.h"

namespace rbear::map {
namespace {

constexpr double kDeg = std::numbers::pi / 180;

struct Place {
  const char* name;
  double lon, lat;  // degrees, longitude east positive
};

// Each at least 4 degrees from the coast in the 1:110m land.
const Place kLand[] = {{"Sahara", 12, 23},        {"central Australia", 134, -25},
                       {"Siberia", 100, 62},      {"Amazon", -60, -8},
                       {"Kansas", -98, 39},       {"Saskatchewan", -110, 52},
                       {"Congo", 22, 0},          {"Gobi", 105, 45},
                       {"central India", 78, 22}, {"Antarctica", 30, -80},
                       {"Kazakhstan", 68, 48},    {"Botswana", 24, -22}};
// Each at least 7 degrees from any land.
const Place kSea[] = {{"North Atlantic", -40, 35},     {"South Atlantic", -15, -30},
                      {"North Pacific", -140, 30},     {"South Pacific", -120, -40},
                      {"Indian Ocean", 80, -25},       {"Southern Ocean", 90, -55},
                      {"Tasman Sea", 160, -38},        {"Arabian Sea", 65, 15},
                      {"equatorial Pacific", -120, 0}, {"central Indian Ocean", 85, -15},
                      {"equatorial Atlantic", -25, 0}, {"Gulf of Alaska", -145, 50}};

struct Home {
  const char* name;
  const char* line;  // kpl1.txt: latitude, then longitude WEST positive
  double lon, lat;   // the same, longitude east positive
};
const Home kHomes[] = {{"New York", "40.71 74.01", -74.01, 40.71},
                       {"Madrid", "40.42  3.70", -3.70, 40.42},
                       {"Sydney", "-33.9-151.2", 151.2, -33.9}};

// Where a place lies on a whole-world chart around `home`: the great-circle
// distance by the law of cosines, the initial bearing by the usual atan2.
Point where(const Home& home, const Place& p) {
  const double p1 = home.lat * kDeg, p2 = p.lat * kDeg, dl = (p.lon - home.lon) * kDeg;
  const double d =
      std::acos(std::sin(p1) * std::sin(p2) + std::cos(p1) * std::cos(p2) * std::cos(dl));
  const double b =
      std::atan2(std::sin(dl) * std::cos(p2),
                 std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(dl));
  const double r = kPlotRadius * d / std::numbers::pi;
  return {kCenterX + r * std::sin(b), kCenterY - r * std::cos(b)};
}

struct Rgb {
  int r, g, b;
};
Rgb colour(const char* hex) {
  unsigned r = 0, g = 0, b = 0;
  EXPECT_EQ(std::sscanf(hex, "#%2x%2x%2x", &r, &g, &b), 3) << hex;
  return {static_cast<int>(r), static_cast<int>(g), static_cast<int>(b)};
}

// Most of the 5 x 5 pixels around (x, y) have colour `c`, give or take a
// little: a spoke or a ring drawn across covers a few of them at most.
bool mostly(const Image& img, const Point& at, const Rgb& c) {
  int hits = 0;
  const int x0 = static_cast<int>(std::lround(at.x)), y0 = static_cast<int>(std::lround(at.y));
  for (int y = y0 - 2; y <= y0 + 2; ++y) {
    for (int x = x0 - 2; x <= x0 + 2; ++x) {
      const unsigned char* p = img.at(x, y);
      if (std::abs(p[0] - c.r) <= 8 && std::abs(p[1] - c.g) <= 8 && std::abs(p[2] - c.b) <= 8)
        ++hits;
    }
  }
  return hits >= 13;
}

class MapRender : public MapE2e {
 protected:
  // The chart around `home` with no station (no dot or label in the way).
  fs::path chart(const Home& home) {
    write_file(dir_ / "kpl1.txt", std::string(home.line) + "\r\n");
    write_file(dir_ / "kpl2.txt", "");
    const Result r = map();
    EXPECT_EQ(r.status, 0) << r.err;
    return dir_ / "kpl2.svg";
  }

  static void check(const Image& img, const Home& home, const char* renderer) {
    ASSERT_EQ(img.width, static_cast<int>(kCanvasWidth)) << renderer;
    ASSERT_EQ(img.height, static_cast<int>(kCanvasHeight)) << renderer;
    const Rgb land = colour(kLandColour), sea = colour(kSeaColour);
    for (const Place& p : kLand) {
      EXPECT_TRUE(mostly(img, where(home, p), land))
          << renderer << ", " << home.name << ": " << p.name;
    }
    for (const Place& p : kSea) {
      EXPECT_TRUE(mostly(img, where(home, p), sea))
          << renderer << ", " << home.name << ": " << p.name;
    }
  }

  Image read_png(const fs::path& png) {
    const fs::path ppm = dir_ / "chart.ppm";
    EXPECT_TRUE(tool("pngtopam '" + png.string() + "' > '" + ppm.string() + "'"));
    return read_ppm(read_file(ppm));
  }
};

TEST_F(MapRender, RsvgDrawsLandAndSeaWhereTheyAre) {
  ASSERT_TRUE(tool("command -v rsvg-convert >/dev/null && command -v pngtopam >/dev/null"))
      << "needs rsvg-convert (librsvg2-bin) and pngtopam (netpbm): scripts/test.sh installs them";
  for (const Home& home : kHomes) {
    const fs::path svg = chart(home), png = dir_ / "chart.png";
    ASSERT_TRUE(tool("rsvg-convert -f png -o '" + png.string() + "' '" + svg.string() + "'"));
    check(read_png(png), home, "rsvg-convert");
  }
}

TEST_F(MapRender, ChromiumDrawsLandAndSeaWhereTheyAre) {
  if (!tool("command -v chromium >/dev/null && command -v pngtopam >/dev/null")) {
    GTEST_SKIP() << "chromium (Debian package chromium) or pngtopam is not installed";
  }
  for (const Home& home : kHomes) {
    const fs::path svg = chart(home), png = dir_ / "chrome.png", profile = dir_ / "profile";
    fs::remove_all(profile);
    fs::create_directory(profile);
    // A fresh profile each time, nothing fetched; the sandbox cannot start
    // as root, and is left on otherwise.
    std::string command =
        "timeout 120 chromium --headless --disable-gpu --no-first-run "
        "--disable-background-networking --disable-component-update "
        "--disable-sync --hide-scrollbars --force-device-scale-factor=1 "
        "--window-size=1000,1040 --user-data-dir='" +
        profile.string() + "' --screenshot='" + png.string() + "' ";
    if (geteuid() == 0) command += "--no-sandbox ";
    command += "'file://" + svg.string() + "' >/dev/null 2>&1";
    if (!tool(command) || !fs::exists(png)) {
      GTEST_SKIP() << "headless chromium could not start here: " << command;
    }
    check(read_png(png), home, "chromium");
    fs::remove(png);
  }
}

}  // namespace
}  // namespace rbear::map
