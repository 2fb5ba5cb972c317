// The world's land and the graticule as drawn on the chart, projected from home.
#include "map/land_layer.h"

#include <algorithm>
#include <numbers>

#include "data/lat_lon.h"
#include "station/geometry.h"

namespace rbear::map {

namespace {

// The cut: `margin` short of the antipode, or the chart's edge when that
// comes first.
double clip_limit(Real edge, double margin) {
  return std::min(std::numbers::pi - margin,
                  std::numbers::pi * static_cast<double>(edge / kAntipodeMiles));
}

// A parallel is a small circle, not a great circle: it is given a point
// every degree of longitude, and the edges between are followed as great
// circles (less than a thousandth of a pixel apart from it).
constexpr double kParallelStep = 1;
// A meridian is a great circle: a point every 10 degrees is enough.
constexpr double kMeridianStep = 10;

std::vector<Vec3> in_home_frame(const GeoRing& ring, const HomeFrame& frame, bool reversed) {
  std::vector<Vec3> out;
  out.reserve(ring.size());
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const data::LatLon& p = reversed ? ring[ring.size() - 1 - i] : ring[i];
    out.push_back(frame.local(unit_vector(p)));
  }
  return out;
}

}  // namespace

std::vector<Polyline> land_loops(const Land& land, const HomePosition& home, Real edge,
                                 double margin) {
  const HomeFrame frame(home);
  const ChartProjection projection(edge);
  const CapClipper clipper(projection, clip_limit(edge, margin));
  std::vector<Polyline> loops;
  for (const GeoPolygon& polygon : land.polygons) {
    // Each ring is clipped as the region it bounds, so that the even-odd
    // fill of all of them is the land: the outer ring as it runs (the land
    // on its right), a hole turned round (the water on its right).
    for (std::size_t r = 0; r < polygon.rings.size(); ++r) {
      clipper.clip_region(in_home_frame(polygon.rings[r], frame, r > 0), loops);
    }
  }
  return loops;
}

std::vector<Polyline> graticule_lines(const HomePosition& home, Real edge, double margin) {
  const HomeFrame frame(home);
  const ChartProjection projection(edge);
  const CapClipper clipper(projection, clip_limit(edge, margin));
  std::vector<Polyline> lines;
  std::vector<Vec3> line;
  // Whole numbers of steps count the lines; degrees are worked out from them.
  const int lines_per_half_turn = static_cast<int>(2 * data::kMaxLatitude / kGraticuleStep);
  for (int k = 1; k < lines_per_half_turn; ++k) {
    const double lat = -data::kMaxLatitude + k * kGraticuleStep;
    line.clear();
    for (int n = 0; n <= static_cast<int>(2 * data::kMaxLongitude / kParallelStep); ++n) {
      line.push_back(frame.local(unit_vector({lat, -data::kMaxLongitude + n * kParallelStep})));
    }
    clipper.clip_line(line, lines);
  }
  for (int k = 0; k < 2 * lines_per_half_turn; ++k) {
    const double lon = -data::kMaxLongitude + k * kGraticuleStep;
    line.clear();
    for (int n = 0; n <= static_cast<int>(2 * data::kMaxLatitude / kMeridianStep); ++n) {
      line.push_back(frame.local(unit_vector({-data::kMaxLatitude + n * kMeridianStep, lon})));
    }
    clipper.clip_line(line, lines);
  }
  return lines;
}

}  // namespace rbear::map
