// Export rows and great-circle paths.
#include "list/export_rows.h"

#include <charconv>
#include <cmath>
#include <numbers>

#include "data/read_files.h"
#include "station/geometry.h"

namespace rbear::list {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kRadians = kPi / 180;
constexpr double kFullTurn = 360;
constexpr double kHalfTurn = 180;

struct Vec {
  double x, y, z;
};

Vec unit(const LatLon& p) {
  const double lat = p.lat * kRadians;
  const double lon = p.lon * kRadians;
  return {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
}

LatLon point_of(const Vec& v) {
  return {std::atan2(v.z, std::hypot(v.x, v.y)) / kRadians, std::atan2(v.y, v.x) / kRadians};
}

// The point a fraction `t` of the way along the arc of `angle` radians
// from `a` to `b` (spherical linear interpolation).
Vec between(const Vec& a, const Vec& b, double angle, double t) {
  const double s = std::sin(angle);
  const double wa = std::sin((1 - t) * angle) / s;
  const double wb = std::sin(t * angle) / s;
  return {wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z};
}

// The latitude where the arc from `a` to `b` (longitudes of opposite
// signs, more than half a turn apart) meets the antimeridian.
double crossing_latitude(const LatLon& a, const LatLon& b) {
  const double a_lon = a.lon < 0 ? a.lon + kFullTurn : a.lon;
  const double b_lon = b.lon < 0 ? b.lon + kFullTurn : b.lon;
  const double t = (kHalfTurn - a_lon) / (b_lon - a_lon);
  return a.lat + t * (b.lat - a.lat);
}

}  // namespace

ExportRow export_row(std::string_view line, const StationUpdate& update, const LatLon& home) {
  ExportRow row;
  row.from = home;
  row.name = data::station_name(line);
  row.pos = {update.lat.value, update.lon.value == 0 ? 0.0 : -update.lon.value};
  const data::PathFigures paths = data::path_figures(update);
  row.bearing = paths.shown_bearing;
  row.range_mi = static_cast<int>(paths.shown_range_mi);
  row.range_km = paths.shown_range_km;
  row.long_path_bearing = paths.shown_long_bearing;
  row.long_path_range_mi = paths.shown_long_range_mi;
  row.locator = locator_of(row.pos);
  return row;
}

ExportHome export_home(const HomePosition& home) {
  const LatLon pos{home.lat, home.lon == 0 ? 0.0 : -home.lon};
  return {pos, locator_of(pos)};
}

std::vector<PathPart> great_circle_path(const LatLon& from, const LatLon& to) {
  const Vec a = unit(from);
  const Vec b = unit(to);
  const double dot = a.x * b.x + a.y * b.y + a.z * b.z;
  const double angle = std::acos(std::fmax(-1.0, std::fmin(1.0, dot)));
  std::vector<LatLon> points;
  if (std::sin(angle) < 1e-12) {
    // At home, or at the antipode, where every great circle joins the two:
    // the path that sets out due north (the bearing rbear gives there),
    // through the point a quarter turn on.
    points.push_back(from);
    if (angle > 1) {
      const double lat = from.lat * kRadians;
      const double lon = from.lon * kRadians;
      const LatLon mid =
          point_of({-std::sin(lat) * std::cos(lon), -std::sin(lat) * std::sin(lon), std::cos(lat)});
      for (const LatLon& end : {mid, to}) {
        const LatLon start = points.back();
        for (const PathPart& part : great_circle_path(start, end)) {
          points.insert(points.end(), part.begin() + 1, part.end());
        }
      }
    } else {
      points.push_back(to);
    }
  } else {
    const int steps = std::max(1, static_cast<int>(std::ceil(angle / kRadians / kPathStepDegrees)));
    points.push_back(from);
    for (int k = 1; k < steps; ++k) {
      points.push_back(point_of(between(a, b, angle, static_cast<double>(k) / steps)));
    }
    points.push_back(to);
  }
  // Cut where a step jumps more than half a turn in longitude: the
  // antimeridian lies between its two points.
  std::vector<PathPart> parts(1);
  parts.back().push_back(points.front());
  for (std::size_t k = 1; k < points.size(); ++k) {
    const LatLon& p = points[k - 1];
    const LatLon& q = points[k];
    if (std::fabs(q.lon - p.lon) > kHalfTurn) {
      const double lat = crossing_latitude(p, q);
      parts.back().push_back({lat, p.lon < 0 ? -kHalfTurn : kHalfTurn});
      parts.emplace_back();
      parts.back().push_back({lat, q.lon < 0 ? -kHalfTurn : kHalfTurn});
    }
    parts.back().push_back(q);
  }
  return parts;
}

double path_degrees(double degrees) {
  constexpr double kScale = 1e6;
  return std::round(degrees * kScale) / kScale;
}

std::string number_text(double value) {
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

}  // namespace rbear::list
