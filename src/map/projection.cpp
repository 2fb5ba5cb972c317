// Positions on the sphere in home's frame, and the chart's projection of them.
#include "map/projection.h"

#include <cmath>
#include <numbers>

#include "data/lat_lon.h"
#include "station/geometry.h"

namespace rbear::map {

namespace {
constexpr double kRadiansToDegrees = 180 / std::numbers::pi;
}  // namespace

// Scales range so that `edge` lands kPlotRadius from the centre; a larger range falls outside,
// unclipped. Canvas y grows downwards, hence the minus: half the edge at bearing 90 gives
// (kCenterX + kPlotRadius / 2, kCenterY).
Point place(Real range, Real bearing, Real edge) {
  const double scale = kPlotRadius / static_cast<double>(edge);
  const double r = static_cast<double>(range) * scale;
  const double b = static_cast<double>(bearing * kDegreesToRadians);
  return {kCenterX + r * std::sin(b), kCenterY - r * std::cos(b)};
}

Vec3 unit_vector(const data::LatLon& p) {
  const double lat = p.lat * kDegreesToRadians, lon = p.lon * kDegreesToRadians;
  return {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
}

HomeFrame::HomeFrame(const HomePosition& home) {
  // The station files count longitude west positive; the earth's frame
  // counts it east positive.
  const double lat = home.lat * kDegreesToRadians, lon = -home.lon * kDegreesToRadians;
  up_ = {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
  // East has unit length at every latitude, so the frame stays defined at a pole.
  east_ = {-std::sin(lon), std::cos(lon), 0};
  north_ = {-std::sin(lat) * std::cos(lon), -std::sin(lat) * std::sin(lon), std::cos(lat)};
}

Vec3 HomeFrame::local(const Vec3& earth) const {
  return {dot(earth, east_), dot(earth, north_), dot(earth, up_)};
}

Real HomeFrame::bearing_of(const HomePosition& station) const {
  const Vec3 l = local(unit_vector({station.lat, -station.lon}));
  // With east first in atan2, angles run clockwise from north; due west gives -90, returned as
  // 270.
  const double degrees = std::atan2(l.x, l.y) * kRadiansToDegrees;
  return degrees < 0 ? degrees + 360 : degrees;
}

bool home_at_pole(const HomePosition& home) {
  // remainder folds whole turns: 450 gives 90, 270 gives -90. The comparison is exact, so 89.99 is
  // no pole.
  return std::fabs(std::remainder(static_cast<double>(home.lat), 360.0)) == data::kMaxLatitude;
}

Point ChartProjection::project(const Vec3& local) const {
  // Unlike acos(z), atan2 stays precise near home, where the cosine barely changes, and tolerates
  // vectors slightly off unit length.
  const double sideways = std::hypot(local.x, local.y);
  return at(std::atan2(sideways, local.z), std::atan2(local.x, local.y));
}

Point ChartProjection::at(double angle, double bearing) const {
  return place(angle * kRadiansToDegrees * kMilesPerDegree, bearing * kRadiansToDegrees, edge_);
}

}  // namespace rbear::map
