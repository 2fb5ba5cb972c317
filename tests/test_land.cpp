// The land of rbear-map: the TopoJSON decoder, the projection of positions
// on the sphere, and the land clipped short of the antipode.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "map/chart.h"
#include "map/land_layer.h"
#include "map/projection.h"
#include "map/topology.h"
#include "station/geometry.h"
#include "station/update.h"

namespace rbear::map {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180;

// --- the decoder ---

// Two arcs make a square's outer ring, the second taken backwards (index
// -2, that is ~1); a third is its hole. Quantized: positions are deltas in
// units of 0.5 degree from (10, 20). A point geometry is passed over.
constexpr const char* kSquareWithHole = R"({
  "type": "Topology",
  "transform": {"scale": [0.5, 0.5], "translate": [10, 20]},
  "arcs": [
    [[0, 0], [0, 10], [10, 0]],
    [[0, 0], [10, 0], [0, 10]],
    [[2, 2], [4, 0], [0, 4], [-4, 0], [0, -4]]
  ],
  "objects": {"land": {"type": "GeometryCollection", "geometries": [
    {"type": "Polygon", "arcs": [[0, -2], [2]]},
    {"type": "Point", "coordinates": [3, 3]}
  ]}}
})";

void expect_ring(const GeoRing& ring, const std::vector<data::LatLon>& expected) {
  ASSERT_EQ(ring.size(), expected.size());
  for (std::size_t i = 0; i < ring.size(); ++i) {
    EXPECT_DOUBLE_EQ(ring[i].lon, expected[i].lon) << i;
    EXPECT_DOUBLE_EQ(ring[i].lat, expected[i].lat) << i;
  }
}

TEST(Topology, ArcsAreDecodedJoinedAndReversed) {
  Land land;
  std::string reason;
  ASSERT_TRUE(decode_topology(kSquareWithHole, "land", land, reason)) << reason;
  ASSERT_EQ(land.polygons.size(), 1u);
  ASSERT_EQ(land.polygons[0].rings.size(), 2u);
  // Clockwise: up the west side, along the north, down the east (arc 1
  // backwards, its first position, which repeats arc 0's last, dropped).
  expect_ring(land.polygons[0].rings[0], {{20, 10}, {25, 10}, {25, 15}, {20, 15}, {20, 10}});
  expect_ring(land.polygons[0].rings[1], {{21, 11}, {21, 13}, {23, 13}, {23, 11}, {21, 11}});
  EXPECT_EQ(land.vertex_count(), 10u);
}

TEST(Topology, BrokenTopologiesAreRefused) {
  const std::string broken[] = {
      "not json",
      R"({"type": "FeatureCollection"})",
      R"({"type": "Topology", "arcs": [], "objects": {}})",
      R"({"type": "Topology", "arcs": [[[0, 0]]], "objects": {"land": {"type": "Polygon", "arcs": [[1]]}}})",
      R"({"type": "Topology", "arcs": [[[0, "x"]]], "objects": {"land": {"type": "Polygon", "arcs": [[0]]}}})",
      R"({"type": "Topology", "transform": {"scale": 1}, "arcs": [], "objects": {"land": {}}})"};
  for (const std::string& json : broken) {
    Land land;
    std::string reason;
    EXPECT_FALSE(decode_topology(json, "land", land, reason)) << json;
    EXPECT_FALSE(reason.empty()) << json;
  }
}

TEST(Topology, TheBuiltInLandIsNaturalEarths) {
  // Counted with an independent decoder (Python's json module) on
  // data/land-110m.json: 125 polygons, one with a hole (the Caspian Sea),
  // 5123 positions over all rings, each ring closed.
  const Land& land = world_land();
  EXPECT_EQ(land.polygons.size(), 125u);
  std::size_t rings = 0;
  for (const GeoPolygon& p : land.polygons) {
    rings += p.rings.size();
    for (const GeoRing& r : p.rings) {
      EXPECT_DOUBLE_EQ(r.front().lon, r.back().lon);
      EXPECT_DOUBLE_EQ(r.front().lat, r.back().lat);
    }
  }
  EXPECT_EQ(rings, 126u);
  EXPECT_EQ(land.vertex_count(), 5123u);
}

// --- the projection ---

Point project(const HomePosition& home, const data::LatLon& p, Real edge = kAntipodeMiles) {
  return ChartProjection(edge).project(HomeFrame(home).local(unit_vector(p)));
}

TEST(Projection, KnownBearingsAndDistancesLandWhereExpected) {
  // From (0, 0): a quarter turn east is half the radius to the right, 45
  // degrees north a quarter of it up, and so on.
  struct Case {
    data::LatLon p;
    double x, y;
  };
  const double r = kPlotRadius;
  const Case cases[] = {{{45, 0}, kCenterX, kCenterY - r / 4},
                        {{0, 90}, kCenterX + r / 2, kCenterY},
                        {{-45, 0}, kCenterX, kCenterY + r / 4},
                        {{0, -90}, kCenterX - r / 2, kCenterY},
                        {{0, 0}, kCenterX, kCenterY},
                        {{89.999, 180}, kCenterX, kCenterY - r * 90.001 / 180}};
  for (const Case& c : cases) {
    const Point p = project({0, 0}, c.p);
    EXPECT_NEAR(p.x, c.x, 1e-6) << c.p.lon << " " << c.p.lat;
    EXPECT_NEAR(p.y, c.y, 1e-6) << c.p.lon << " " << c.p.lat;
  }
  // From 40.7 N, 74 W the north pole is due north, 49.3 degrees away.
  const Point pole = project({40.7, 74}, {90, 0});
  EXPECT_NEAR(pole.x, kCenterX, 1e-6);
  EXPECT_NEAR(pole.y, kCenterY - r * 49.3 / 180, 1e-6);
}

TEST(Projection, LandAndStationsShareTheProjection) {
  // A station's dot (its range and bearing from rbear's own update) and
  // the land at the same position fall on the same pixel; the worked
  // examples' positions, longitude west positive in the station lines.
  const HomePosition home{40.70, 74.00};
  const char* const lines[] = {"EAST                51.50  0.12", "WEST                34.05118.25",
                               "FAR EAST            35.70-139.7", "SOUTH               -36.9-174.8",
                               "NORTH               60.00 74.10"};
  for (const char* line : lines) {
    const StationUpdate u = update_station_line(home, line);
    ASSERT_FALSE(u.skip);
    const Point dot = place(u.range, u.bearing, kAntipodeMiles);
    const Point land = project(home, {u.lat.value, -u.lon.value});
    // rbear's arccosine is 3.7e-6 rad above the true one, which turns the
    // bearing of a station near the home meridian by a little (0.15
    // degree for NORTH): a tenth of a pixel here.
    EXPECT_NEAR(dot.x, land.x, 0.15) << line;
    EXPECT_NEAR(dot.y, land.y, 0.15) << line;
  }
}

// --- the land around the antipode ---

// Whether (u, v) lies inside the even-odd fill of `rings`, whose points
// `coords` gives as (u, v) pairs.
template <typename Ring, typename Coords>
bool even_odd_inside(const std::vector<Ring>& rings, double u, double v, Coords coords) {
  bool in = false;
  for (const Ring& ring : rings) {
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
      const auto [au, av] = coords(ring[i]);
      const auto [bu, bv] = coords(ring[j]);
      if ((av > v) != (bv > v) && u < au + (v - av) * (bu - au) / (bv - av)) in = !in;
    }
  }
  return in;
}

// Whether (x, y) lies inside the even-odd fill of `loops`.
bool inside(const std::vector<Polyline>& loops, double x, double y) {
  return even_odd_inside(loops, x, y, [](const Point& p) { return std::pair{p.x, p.y}; });
}

// The rings as flat polygons in longitude and latitude. Antarctica's ring
// runs round the pole along the coast and comes back across the 180th
// meridian; on the flat map that edge goes down to the pole, along it and
// up again, so the ring holds what lies south of the coast.
std::vector<GeoRing> flat_rings(const Land& land) {
  std::vector<GeoRing> rings;
  for (const GeoPolygon& p : land.polygons) {
    for (const GeoRing& r : p.rings) {
      GeoRing flat;
      for (std::size_t i = 0; i < r.size(); ++i) {
        if (i > 0 && std::fabs(r[i].lon - r[i - 1].lon) > 180) {
          flat.push_back({-90, std::copysign(180.0, r[i - 1].lon)});
          flat.push_back({-90, std::copysign(180.0, r[i].lon)});
        }
        flat.push_back(r[i]);
      }
      rings.push_back(std::move(flat));
    }
  }
  return rings;
}

// Whether a position is land: an even-odd test on the flat rings, as good
// as the data's short edges.
bool is_land(const std::vector<GeoRing>& rings, double lon, double lat) {
  return even_odd_inside(rings, lon, lat, [](const data::LatLon& p) {
    return std::pair{p.lon, p.lat};
  });
}

// The position at canvas point (x, y) of a whole-world chart around `home`
// (degrees, west positive): the inverse of the projection, by the
// destination formula of spherical trigonometry.
data::LatLon position_at(const HomePosition& home, double x, double y) {
  const double dx = x - kCenterX, dy = kCenterY - y;
  const double d = std::hypot(dx, dy) / kPlotRadius * kPi;
  const double b = std::atan2(dx, dy);
  const double lat1 = home.lat * kDeg, lon1 = -home.lon * kDeg;
  const double lat2 =
      std::asin(std::sin(lat1) * std::cos(d) + std::cos(lat1) * std::sin(d) * std::cos(b));
  double lon2 = lon1 + std::atan2(std::sin(b) * std::sin(d) * std::cos(lat1),
                                  std::cos(d) - std::sin(lat1) * std::sin(lat2));
  lon2 = std::remainder(lon2, 2 * kPi);
  return {lat2 / kDeg, lon2 / kDeg};
}

TEST(LandClip, TheAntipodeOfSpainIsABandAlongTheRimAndTheAreaIsRight) {
  // Madrid's antipode, 40.42 S 176.30 E, lies inside New Zealand's North
  // Island: the island must come out as a band along the whole rim.
  const HomePosition madrid{40.42, 3.70};
  const std::vector<Polyline> loops = land_loops(world_land(), madrid, kAntipodeMiles);
  const double clip_radius = kPlotRadius * (kPi - kClipMargin) / kPi;
  for (const Polyline& loop : loops) {
    for (const Point& p : loop) {
      ASSERT_LE(std::hypot(p.x - kCenterX, p.y - kCenterY), clip_radius + 0.01);
    }
  }
  for (int bearing = 0; bearing < 360; bearing += 5) {
    const Point p =
        place(kAntipodeMiles * (clip_radius - 0.1) / kPlotRadius, bearing, kAntipodeMiles);
    EXPECT_TRUE(inside(loops, p.x, p.y)) << "bearing " << bearing;
  }
  EXPECT_TRUE(inside(loops, kCenterX, kCenterY));  // Madrid

  // The land's share of the disk against the same share found by taking
  // every sample point back to the sphere.
  const std::vector<GeoRing> land = flat_rings(world_land());
  int samples = 0, drawn = 0, true_land = 0, disagree = 0;
  for (double y = kCenterY - kPlotRadius + 2.5; y < kCenterY + kPlotRadius; y += 5) {
    for (double x = kCenterX - kPlotRadius + 2.5; x < kCenterX + kPlotRadius; x += 5) {
      if (std::hypot(x - kCenterX, y - kCenterY) >= clip_radius) continue;
      ++samples;
      const bool a = inside(loops, x, y);
      const data::LatLon p = position_at(madrid, x, y);
      const bool b = is_land(land, p.lon, p.lat);
      drawn += a ? 1 : 0;
      true_land += b ? 1 : 0;
      disagree += a != b ? 1 : 0;
    }
  }
  ASSERT_GT(true_land, samples / 10);
  EXPECT_NEAR(static_cast<double>(drawn) / true_land, 1.0, 0.03);
  EXPECT_LT(disagree, samples / 50) << "points on the wrong side of the coast";
}

TEST(LandClip, EveryHomeGivesTheSameShareOfLand) {
  // Land is about 29 % of the sphere; an inverted fill or a polygon drawn
  // across the disk changes the share by far more. The share of the disk
  // is not the share of the sphere (the projection is not equal-area), so
  // each home is compared with its own sampling of the sphere.
  const HomePosition homes[] = {{40.71, 74.01}, {-33.9, -151.2}, {89.9, 0}, {-89.9, 0}, {0, 180}};
  const std::vector<GeoRing> land = flat_rings(world_land());
  for (const HomePosition& home : homes) {
    const std::vector<Polyline> loops = land_loops(world_land(), home, kAntipodeMiles);
    int drawn = 0, true_land = 0;
    for (double y = kCenterY - kPlotRadius + 5; y < kCenterY + kPlotRadius; y += 10) {
      for (double x = kCenterX - kPlotRadius + 5; x < kCenterX + kPlotRadius; x += 10) {
        if (std::hypot(x - kCenterX, y - kCenterY) >= kPlotRadius - 1) continue;
        drawn += inside(loops, x, y) ? 1 : 0;
        const data::LatLon p = position_at(home, x, y);
        true_land += is_land(land, p.lon, p.lat) ? 1 : 0;
      }
    }
    EXPECT_NEAR(static_cast<double>(drawn) / true_land, 1.0, 0.03) << home.lat << " " << home.lon;
  }
}

TEST(LandClip, TheGraticuleCrossesAtHomeAndStaysInsideTheRim) {
  // From (0, 0) the equator runs west to east through home and the prime
  // meridian south to north; nothing is drawn past the cut.
  const std::vector<Polyline> lines = graticule_lines({0, 0}, kAntipodeMiles);
  const double clip_radius = kPlotRadius * (kPi - kClipMargin) / kPi;
  int through_home = 0;
  for (const Polyline& line : lines) {
    bool near_home = false;
    for (const Point& p : line) {
      const double r = std::hypot(p.x - kCenterX, p.y - kCenterY);
      ASSERT_LE(r, clip_radius + 0.01);
      near_home = near_home || r < 1e-6;
    }
    through_home += near_home ? 1 : 0;
  }
  EXPECT_EQ(through_home, 2);
  // 5 parallels and 12 meridians; the meridian of 180 degrees passes the
  // antipode, where it is cut in two.
  EXPECT_EQ(lines.size(), 5u + 12u + 1u);
}

}  // namespace
}  // namespace rbear::map
