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
// A pole less than this many radians from an end of an arc is that end.
constexpr double kOnArc = 1e-9;

struct Vec {
  double x, y, z;
};

Vec unit(const LatLon& p) {
  const double lat = p.lat * kRadians;
  const double lon = p.lon * kRadians;
  return {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
}

// The distance of `v` from the earth's axis. A path's vectors are unit
// vectors, so their squares can neither overflow nor underflow and the
// plain root serves (std::hypot's care for them costs a path a tenth of
// its time).
double from_axis(const Vec& v) {
  return std::sqrt(v.x * v.x + v.y * v.y);
}

LatLon point_of(const Vec& v) {
  return {std::atan2(v.z, from_axis(v)) / kRadians, std::atan2(v.y, v.x) / kRadians};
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
  return from_axis(v) < kAtPole;
}

// Appends the points of the arc from `a` to `b` (unit vectors, less than
// half a turn apart) after `a`: evenly spaced, no more than a step apart,
// `b` last.
void append_steps(std::vector<Vec>& out, const Vec& a, const Vec& b) {
  const double theta = angle_between(a, b);
  // The unit vector at right angles to `a` towards `b`: the arc is
  // a cos(s) + u sin(s) for s from 0 to theta.
  const Vec w = combined(b, 1, a, -dot(a, b));
  const Vec u = scaled(w, 1 / norm(w));
  const int steps = std::max(1, static_cast<int>(std::ceil(theta / (kPathStepDegrees * kRadians))));
  // The points a cos(s) + u sin(s) at s = k theta / steps, the sine and
  // cosine of each from the last by one rotation by the step (at most
  // 36 of them: the rounding adds up to far less than the six decimals
  // a point is written with).
  const double step = theta / steps;
  const double cos_step = std::cos(step);
  const double sin_step = std::sin(step);
  double c = cos_step;
  double si = sin_step;
  for (int k = 1; k < steps; ++k) {
    out.push_back(combined(a, c, u, si));
    const double next_c = c * cos_step - si * sin_step;
    si = si * cos_step + c * sin_step;
    c = next_c;
  }
  out.push_back(b);
}

// The same, and an arc over a pole has the pole among its points.
void append_arc(std::vector<Vec>& out, const Vec& a, const Vec& b) {
  if (!at_pole(a) && !at_pole(b)) {
    const double theta = angle_between(a, b);
    const Vec w = combined(b, 1, a, -dot(a, b));
    const Vec u = scaled(w, 1 / norm(w));
    if (std::fabs(cross(a, u).z) < kAtPole) {
      // On a meridian's great circle, or less than kAtPole from one: the
      // point nearest the north pole is a cos(s) + u sin(s) where cos(s)
      // = a.z and sin(s) = u.z, the one nearest the south pole half a turn
      // on. That point of the arc itself (at a pole, within kAtPole) is
      // made one of the path's points.
      for (const double s : {std::atan2(u.z, a.z), std::atan2(-u.z, -a.z)}) {
        if (s > kOnArc && s < theta - kOnArc) {
          const Vec pole = combined(a, std::cos(s), u, std::sin(s));
          append_steps(out, a, pole);
          append_steps(out, pole, b);
          return;
        }
      }
    }
  }
  append_steps(out, a, b);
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

// The latitude where the arc from `p` to `q` (unit vectors on either side
// of the plane of the meridians 0 and 180, less than half a turn apart)
// crosses that plane, when it crosses on the antimeridian rather than on
// the prime meridian.
std::optional<double> antimeridian_crossing(const Vec& p, const Vec& q) {
  // The arc's plane meets the plane y = 0 along d = n x (0, 1, 0): the
  // crossing is d or -d, whichever lies on the arc.
  const double arc = angle_between(p, q);
  if (!(arc > kSamePoint)) return std::nullopt;  // one point: it crosses nothing
  const Vec n = cross(p, q);
  const Vec d{-n.z, 0, n.x};
  // (Along the plane itself there is no one crossing; the test is
  // relative, so that a short arc by a pole still finds its crossing.)
  const double length = std::hypot(d.x, d.z);
  if (!(length > kSamePoint * norm(n))) return std::nullopt;
  for (const double sign : {1.0, -1.0}) {
    const Vec c = scaled(d, sign / length);
    if (!(std::fabs(angle_between(p, c) + angle_between(c, q) - arc) <= kOnArc)) continue;
    if (c.x >= 0) return std::nullopt;
    return std::atan2(c.z, -c.x) / kRadians;
  }
  return std::nullopt;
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
    // An end keeps its own latitude; a pole on the way is at 90 or -90.
    const bool end = k == 0 || k == last;
    const double lat = end ? pos.lat : samples[k].z > 0 ? kHalfTurn / 2 : -kHalfTurn / 2;
    // The longitudes of the meridians it joins: the one it comes along and
    // the one it leaves along, at most two.
    double lons[2];
    std::size_t count = 0;
    if (k > 0 && !at_pole(samples[k - 1])) lons[count++] = pos_of(k - 1).lon;
    if (k < last && !at_pole(samples[k + 1])) {
      const double next = pos_of(k + 1).lon;
      if (count == 0 || lons[0] != next) lons[count++] = next;
    }
    if (count == 0) lons[count++] = pos.lon;  // the whole path at the pole
    for (std::size_t i = 0; i < count; ++i) {
      points.push_back({{lat, lons[i]}, samples[k], side_of(lons[i]), true});
    }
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

// The path's points in parts, cut where it goes over from one side of the
// antimeridian to the other: between the last point with a side and the
// next one on the other side (with, between them, the points that lie on
// the antimeridian), at the crossing of the great circle, each point on
// the antimeridian in the part it comes in along the path. No cut where a
// pole lies between, where every meridian meets.
std::vector<PathPart> cut_at_antimeridian(const std::vector<Point>& points, Side fallback) {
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
  const Point* last = nullptr;   // the last point with a side
  std::vector<const Point*> on;  // the points on the antimeridian since
  for (const Point& q : points) {
    if (q.side == Side::kOn) {
      on.push_back(&q);
      continue;
    }
    const bool pole_between =
        std::any_of(on.begin(), on.end(), [](const Point* p) { return p->pole; });
    if (last != nullptr && q.side != last->side && !q.pole && !last->pole && !pole_between) {
      if (const std::optional<double> lat = antimeridian_crossing(last->v, q.v)) {
        // The points on the antimeridian nearer than the cut along the
        // path end the part; the others begin the next, after the cut.
        const Vec cut{-std::cos(*lat * kRadians), 0, std::sin(*lat * kRadians)};
        const double along = angle_between(last->v, cut);
        std::size_t before = 0;
        while (before < on.size() && angle_between(last->v, on[before]->v) < along) ++before;
        for (std::size_t k = 0; k < before; ++k) add(on[k]->pos, Side::kOn);
        add({*lat, antimeridian_on(last->side)}, last->side);
        new_part();
        add({*lat, antimeridian_on(q.side)}, q.side);
        on.erase(on.begin(), on.begin() + static_cast<std::ptrdiff_t>(before));
      } else if (on.empty() && std::fabs(q.pos.lon - last->pos.lon) > kHalfTurn) {
        // Two points too near each other for the arc to have a direction
        // (less than kSamePoint apart), across the antimeridian: cut
        // between them.
        const double lat = (last->pos.lat + q.pos.lat) / 2;
        add({lat, antimeridian_on(last->side)}, last->side);
        new_part();
        add({lat, antimeridian_on(q.side)}, q.side);
      } else if (!on.empty()) {
        // Where the crossing cannot be told (a path within rounding of the
        // antimeridian's plane), at the last point on the antimeridian: it
        // ends this part and begins the next.
        for (const Point* p : on) add(p->pos, Side::kOn);
        new_part();
        on.erase(on.begin(), on.end() - 1);
      }
    }
    for (const Point* p : on) add(p->pos, Side::kOn);
    on.clear();
    add(q.pos, q.side);
    last = &q;
  }
  for (const Point* p : on) add(p->pos, Side::kOn);
  for (std::size_t k = 0; k < parts.size(); ++k) settle_sides(parts[k], sides[k], fallback);
  return parts;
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

  return cut_at_antimeridian(points, fallback);
}

}  // namespace rbear::list
