// Great-circle paths for the exports, cut at the antimeridian on the sphere.
#include "list/export_path.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace rbear::list {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kRadians = kPi / 180;
constexpr double kHalfTurn = 180;  // degrees
// A point less than this many degrees of longitude from the antimeridian
// is on it: more than the six decimals a path's point is written with, so
// that a point off it is never written as on it.
constexpr double kOnAntimeridian = 1e-5;
// A unit vector less than this from the earth's axis is at a pole.
constexpr double kAtPole = 1e-12;
// Two points less than this many radians apart are one; less than this
// short of half a turn, antipodes.
constexpr double kSamePoint = 1e-12;
constexpr double kAntipode = 1e-9;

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

double dot(const Vec& a, const Vec& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec cross(const Vec& a, const Vec& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vec combined(const Vec& a, double ka, const Vec& b, double kb) {
  return {ka * a.x + kb * b.x, ka * a.y + kb * b.y, ka * a.z + kb * b.z};
}

Vec scaled(const Vec& v, double k) {
  return {k * v.x, k * v.y, k * v.z};
}

double norm(const Vec& v) {
  return std::sqrt(dot(v, v));
}

// The angle between two unit vectors, radians (accurate near 0 and pi).
double angle_between(const Vec& a, const Vec& b) {
  return std::atan2(norm(cross(a, b)), dot(a, b));
}

bool at_pole(const Vec& v) {
  return std::hypot(v.x, v.y) < kAtPole;
}

// Appends the points of the arc from `a` to `b` (unit vectors, less than
// half a turn apart) after `a`: evenly spaced, no more than a step apart,
// `b` last. An arc over a pole has the pole among its points.
void append_arc(std::vector<Vec>& out, const Vec& a, const Vec& b) {
  const double theta = angle_between(a, b);
  // The unit vector at right angles to `a` towards `b`: the arc is
  // a cos(s) + u sin(s) for s from 0 to theta.
  const Vec w = combined(b, 1, a, -dot(a, b));
  const Vec u = scaled(w, 1 / norm(w));
  const Vec n = cross(a, u);
  if (std::fabs(n.z) < kAtPole) {
    // On a meridian's great circle: the north pole is a cos(s) + u sin(s)
    // where cos(s) = a.z and sin(s) = u.z, the south pole half a turn on.
    for (const double s : {std::atan2(u.z, a.z), std::atan2(-u.z, -a.z)}) {
      if (s > kSamePoint && s < theta - kSamePoint) {
        const double z = a.z * std::cos(s) + u.z * std::sin(s);
        const Vec pole{0, 0, z > 0 ? 1.0 : -1.0};
        append_arc(out, a, pole);
        append_arc(out, pole, b);
        return;
      }
    }
  }
  const int steps = std::max(1, static_cast<int>(std::ceil(theta / (kPathStepDegrees * kRadians))));
  for (int k = 1; k < steps; ++k) {
    const double s = theta * k / steps;
    out.push_back(combined(a, std::cos(s), u, std::sin(s)));
  }
  out.push_back(b);
}

// Which side of the antimeridian a longitude is on: east (0 to 180),
// west (-180 to 0), or on it.
enum class Side : signed char { kWest = -1, kOn = 0, kEast = 1 };

Side side_of(double lon) {
  if (std::fabs(lon) > kHalfTurn - kOnAntimeridian) return Side::kOn;
  return lon >= 0 ? Side::kEast : Side::kWest;
}

double antimeridian_on(Side side) {
  return side == Side::kWest ? -kHalfTurn : kHalfTurn;
}

struct Point {
  LatLon pos;
  Vec v;
  Side side;
  bool pole;
};

// The latitude where the short arc from `p` to `q` (unit vectors on either
// side of the plane of the meridians 0 and 180) crosses that plane, when
// it crosses on the antimeridian rather than on the prime meridian.
std::optional<double> antimeridian_crossing(const Vec& p, const Vec& q) {
  // The arc's plane meets the plane y = 0 along d = n x (0, 1, 0); of d
  // and -d the crossing is the one towards the arc's middle.
  const Vec n = cross(p, q);
  Vec d{-n.z, 0, n.x};
  if (std::hypot(d.x, d.z) < kSamePoint) return std::nullopt;
  if (dot(d, combined(p, 1, q, 1)) < 0) d = scaled(d, -1);
  if (d.x >= 0) return std::nullopt;
  return std::atan2(d.z, -d.x) / kRadians;
}

// The points of the path in order, a pole given the longitude of the
// meridian the path follows there: the one before it and, where the path
// runs on over it, the one after it too.
std::vector<Point> path_points(const LatLon& from, const LatLon& to,
                               const std::vector<Vec>& samples) {
  const std::size_t last = samples.size() - 1;
  const auto pos_of = [&](std::size_t k) {
    return k == 0 ? from : k == last ? to : point_of(samples[k]);
  };
  std::vector<Point> points;
  for (std::size_t k = 0; k <= last; ++k) {
    const LatLon pos = pos_of(k);
    if (!at_pole(samples[k])) {
      points.push_back({pos, samples[k], side_of(pos.lon), false});
      continue;
    }
    const double lat = samples[k].z > 0 ? kHalfTurn / 2 : -kHalfTurn / 2;
    std::vector<double> lons;
    if (k > 0 && !at_pole(samples[k - 1])) lons.push_back(pos_of(k - 1).lon);
    if (k < last && !at_pole(samples[k + 1])) {
      const double next = pos_of(k + 1).lon;
      if (lons.empty() || lons.front() != next) lons.push_back(next);
    }
    if (lons.empty()) lons.push_back(pos.lon);  // the whole path at the pole
    for (const double lon : lons) points.push_back({{lat, lon}, samples[k], side_of(lon), true});
  }
  return points;
}

// A part's points on the antimeridian given the longitude of their side:
// that of the nearest point with a side before them, else after them,
// else `fallback`.
void settle_sides(PathPart& part, const std::vector<Side>& sides, Side fallback) {
  Side side = fallback;
  const auto first =
      std::find_if(sides.begin(), sides.end(), [](Side s) { return s != Side::kOn; });
  if (first != sides.end()) side = *first;
  for (std::size_t k = 0; k < part.size(); ++k) {
    if (sides[k] == Side::kOn) {
      part[k].lon = antimeridian_on(side);
    } else {
      side = sides[k];
    }
  }
}

}  // namespace

std::vector<PathPart> great_circle_path(const LatLon& from, const LatLon& to) {
  const Vec a = unit(from);
  const Vec b = unit(to);
  const double theta = angle_between(a, b);
  std::vector<Vec> samples{a};
  if (theta < kSamePoint) {
    samples.push_back(b);
  } else if (kPi - theta < kAntipode) {
    // Due north from `from` a quarter turn, then on to `to`.
    const double lat = from.lat * kRadians;
    const double lon = from.lon * kRadians;
    const Vec north{-std::sin(lat) * std::cos(lon), -std::sin(lat) * std::sin(lon), std::cos(lat)};
    append_arc(samples, a, north);
    append_arc(samples, north, b);
  } else {
    append_arc(samples, a, b);
  }
  const std::vector<Point> points = path_points(from, to, samples);

  // A path wholly on the antimeridian lies on the side its home's
  // longitude gives, or its station's where home is at a pole.
  const double end_lon = at_pole(a) ? to.lon : from.lon;
  const Side fallback = end_lon < 0 ? Side::kWest : Side::kEast;

  std::vector<PathPart> parts(1);
  std::vector<std::vector<Side>> sides(1);
  const auto add = [&](const LatLon& pos, Side side) {
    parts.back().push_back(pos);
    sides.back().push_back(side);
  };
  const auto new_part = [&] {
    parts.emplace_back();
    sides.emplace_back();
  };
  Side side = Side::kOn;  // of the current part's last point with one
  for (std::size_t k = 0; k < points.size(); ++k) {
    const Point& q = points[k];
    if (k > 0 && q.side != Side::kOn && side != Side::kOn && q.side != side && !q.pole &&
        !points[k - 1].pole) {
      const Point& p = points[k - 1];
      if (p.side == Side::kOn) {
        // Over to the other side at p, on the antimeridian: p ends this
        // part and begins the next.
        new_part();
        add(p.pos, Side::kOn);
      } else if (const std::optional<double> lat = antimeridian_crossing(p.v, q.v)) {
        add({*lat, antimeridian_on(side)}, side);
        new_part();
        add({*lat, antimeridian_on(q.side)}, q.side);
      }
    }
    if (q.side != Side::kOn) side = q.side;
    add(q.pos, q.side);
  }
  for (std::size_t k = 0; k < parts.size(); ++k) settle_sides(parts[k], sides[k], fallback);
  return parts;
}

}  // namespace rbear::list
