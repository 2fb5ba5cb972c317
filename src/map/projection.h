// Land and lines on the chart: positions on the sphere as unit vectors in
// home's own frame, and the chart's projection of them (canvas.h's place).
#pragma once

#include "map/canvas.h"
#include "map/topology.h"
#include "station/update.h"

namespace rbear::map {

// A vector; unit vectors are points of the sphere.
struct Vec3 {
  double x, y, z;
};

[[nodiscard]] inline double dot(const Vec3& a, const Vec3& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The unit vector of a map position, in the earth's frame: x towards
// longitude 0 on the equator, y towards 90 east, z towards the north pole.
[[nodiscard]] Vec3 unit_vector(const LonLat& p);

// Home's frame: a point of the sphere given by its components towards
// home's east, home's north and home itself (x, y, z of the result of
// `local`), so that z is the cosine of its distance from home and atan2(x,
// y) its bearing.
class HomeFrame {
 public:
  // `home` as in the station files: degrees, longitude WEST positive.
  explicit HomeFrame(const HomePosition& home);
  [[nodiscard]] Vec3 local(const Vec3& earth) const;

 private:
  Vec3 east_{}, north_{}, up_{};
};

// The chart's projection of points given in home's frame.
class ChartProjection {
 public:
  // `edge`: the miles from home at the chart's edge.
  explicit ChartProjection(Real edge) : edge_(edge) {}

  // A point at less than half a turn from home.
  [[nodiscard]] Point project(const Vec3& local) const;

  // The point `angle` radians from home at bearing `bearing` (radians
  // clockwise from north).
  [[nodiscard]] Point at(double angle, double bearing) const;

  [[nodiscard]] Real edge() const { return edge_; }

 private:
  Real edge_;
};

}  // namespace rbear::map
