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
[[nodiscard]] Vec3 unit_vector(const data::LatLon& p);

// Home's frame: a point of the sphere given by its components towards
// home's east, home's north and home itself (x, y, z of the result of
// `local`), so that z is the cosine of its distance from home and atan2(x,
// y) its bearing.
class HomeFrame {
 public:
  // `home` as in the station files: degrees, longitude WEST positive.
  explicit HomeFrame(const HomePosition& home);
  [[nodiscard]] Vec3 local(const Vec3& earth) const;

  // The bearing of `station` (degrees, longitude WEST positive) in this
  // frame: degrees clockwise from the frame's north, 0 up to 360.
  [[nodiscard]] Real bearing_of(const HomePosition& station) const;

 private:
  Vec3 east_{}, north_{}, up_{};
};

// Whether home lies at a pole: its latitude is +-90 degrees, or that by
// whole turns. There every way from home is south (north), and the
// bearings rbear computes there say nothing of where a station lies (the
// divisor of their cosine is the cosine of 90 degrees, 6e-17, and for most
// stations they come out 90 or 270 by the sign of the longitude
// difference: station/geometry.cpp). The chart then draws the stations at
// their bearings in home's frame, as it draws the land: the frame of a
// pole is that of home a hair's breadth away on its own meridian
// (HomeFrame's north at latitude 90 points along the meridian opposite
// home's longitude, at -90 along home's own), so the chart at the pole is
// the limit of the charts around it.
[[nodiscard]] bool home_at_pole(const HomePosition& home);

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
