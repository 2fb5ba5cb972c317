// Clipping on the sphere: rings and lines cut to the cap around home.
#include "map/sphere_clip.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace rbear::map {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
// The cap's edge is drawn with a point at least every this many radians.
constexpr double kRimStep = std::numbers::pi / 180;
// Bisection steps for a crossing that rounding hides from the formula.
constexpr int kBisectionSteps = 60;
// Edges shorter than this (radians) have no direction of their own.
constexpr double kTinyEdge = 1e-15;

Vec3 scaled(const Vec3& v, double k) {
  return {v.x * k, v.y * k, v.z * k};
}
Vec3 sum(const Vec3& a, const Vec3& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
double length(const Vec3& v) {
  return std::sqrt(dot(v, v));
}

// Bearing of a point in home's frame, radians clockwise from north.
double bearing_of(const Vec3& v) {
  return std::atan2(v.x, v.y);
}

// The angle from `from` clockwise to `to`, 0 to 2 pi.
double clockwise(double from, double to) {
  const double d = std::fmod(to - from, kTwoPi);
  return d < 0 ? d + kTwoPi : d;
}

// Twice the area of a loop on the canvas, positive when it runs clockwise
// as seen on the screen (y grows downwards).
double signed_area(const Polyline& loop) {
  double a = 0;
  for (std::size_t i = 0; i + 1 < loop.size(); ++i) {
    a += loop[i].x * loop[i + 1].y - loop[i + 1].x * loop[i].y;
  }
  return a;
}

// The points where the great-circle edge a-b crosses the small circle
// z = h, in order from a: none, one or two. The count agrees with whether
// a and b lie inside (z > h).
int edge_crossings(const Vec3& a, const Vec3& b, double h, Vec3 out[2]) {
  const bool in_a = a.z > h, in_b = b.z > h;
  const double c = dot(a, b);
  Vec3 w = sum(b, scaled(a, -c));  // b's part at right angles to a
  const double s = length(w);
  if (s < kTinyEdge) {
    if (in_a == in_b) return 0;
    out[0] = b;
    return 1;
  }
  w = scaled(w, 1 / s);
  const double theta = std::atan2(s, c);
  // Along the edge z(t) = a.z cos t + w.z sin t = r cos(t - phi).
  const auto at = [&](double t) { return sum(scaled(a, std::cos(t)), scaled(w, std::sin(t))); };
  double roots[2];
  int n = 0;
  const double r = std::hypot(a.z, w.z);
  if (r > std::fabs(h)) {
    const double phi = std::atan2(w.z, a.z), d = std::acos(h / r);
    for (const double t0 : {phi - d, phi + d}) {
      const double t = clockwise(0, t0);
      if (t > 0 && t < theta) roots[n++] = t;
    }
  }
  if (n == 2 && roots[0] > roots[1]) std::swap(roots[0], roots[1]);
  if (in_a == in_b && n == 1) n = 0;  // a touch, or rounding at an end
  if (in_a != in_b && n != 1) {
    // Rounding put the crossing at an end: find it by bisection.
    double lo = 0, hi = theta;
    for (int k = 0; k < kBisectionSteps; ++k) {
      const double mid = (lo + hi) / 2;
      ((at(mid).z > h) == in_a ? lo : hi) = mid;
    }
    roots[0] = (lo + hi) / 2;
    n = 1;
  }
  for (int k = 0; k < n; ++k) out[k] = at(roots[k]);
  return n;
}

}  // namespace

CapClipper::CapClipper(const ChartProjection& projection, double limit)
    : projection_(projection), limit_(limit), cos_limit_(std::cos(limit)) {}

void CapClipper::split(const std::vector<Vec3>& points, std::vector<Piece>& pieces) const {
  if (points.empty()) return;
  Piece current;
  bool inside = points[0].z > cos_limit_;
  if (inside) current.points.push_back(points[0]);
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    Vec3 cross[2];
    const int n = edge_crossings(points[i], points[i + 1], cos_limit_, cross);
    for (int k = 0; k < n; ++k) {
      if (inside) {
        current.points.push_back(cross[k]);
        pieces.push_back(std::move(current));
        current = {};
      } else {
        current.points.push_back(cross[k]);
        current.entered = true;
      }
      inside = !inside;
    }
    if (inside) current.points.push_back(points[i + 1]);
  }
  if (inside) pieces.push_back(std::move(current));
}

void CapClipper::append_edge(const Vec3& a, const Vec3& b, Polyline& out) const {
  // Splits a-b at great-circle midpoints while the drawn chord strays from
  // the curve or is long; appends the points after a, b last.
  struct Step {
    Vec3 a, b;
    Point pa, pb;
    int depth;
  };
  Step stack[kMaxSplitDepth + 2];
  int top = 0;
  stack[top++] = {a, b, out.back(), projection_.project(b), 0};
  while (top > 0) {
    const Step s = stack[--top];
    const Vec3 m = sum(s.a, s.b);
    const double len = length(m);
    if (s.depth < kMaxSplitDepth && len > kTinyEdge) {
      const Vec3 mid = scaled(m, 1 / len);
      const Point pm = projection_.project(mid);
      const double stray = std::hypot(pm.x - (s.pa.x + s.pb.x) / 2, pm.y - (s.pa.y + s.pb.y) / 2);
      const double chord = std::hypot(s.pb.x - s.pa.x, s.pb.y - s.pa.y);
      if (stray > kCurveTolerance || chord > kMaxPieceLength) {
        stack[top++] = {mid, s.b, pm, s.pb, s.depth + 1};  // the second half, after the first
        stack[top++] = {s.a, mid, s.pa, pm, s.depth + 1};
        continue;
      }
    }
    out.push_back(s.pb);
  }
}

void CapClipper::append_piece(const std::vector<Vec3>& points, Polyline& out) const {
  if (points.empty()) return;
  out.push_back(projection_.project(points[0]));
  for (std::size_t i = 0; i + 1 < points.size(); ++i) append_edge(points[i], points[i + 1], out);
}

void CapClipper::append_rim(double from, double span, Polyline& out) const {
  // Clockwise along the cap's edge from bearing `from` through `span`
  // (radians).
  const int steps = std::max(1, static_cast<int>(std::ceil(span / kRimStep)));
  for (int k = 1; k <= steps; ++k) {
    out.push_back(projection_.at(limit_, from + span * k / steps));
  }
}

bool CapClipper::holds_rim(const std::vector<Vec3>& ring, const Polyline& drawn) const {
  // A ring inside the cap holds its edge when it runs anticlockwise on the
  // chart (its right side is then the outside). A ring wholly beyond the
  // edge, near the antipode, is seen from there: looking from the
  // antipode the east-west axis turns over, so the test turns over too.
  if (!drawn.empty()) return signed_area(drawn) < 0;
  double a = 0;
  for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
    a += ring[i].x * ring[i + 1].y - ring[i + 1].x * ring[i].y;
  }
  return a < 0;
}

void CapClipper::clip_region(const std::vector<Vec3>& ring, std::vector<Polyline>& out) const {
  if (ring.size() < 4) return;  // three corners and the closing point at least
  std::vector<Piece> pieces;
  split(ring, pieces);
  // Inside throughout: pieces holds the one piece, not entered; outside
  // throughout: nothing.
  const bool crosses =
      std::any_of(pieces.begin(), pieces.end(), [](const Piece& p) { return p.entered; });
  if (!crosses) {
    Polyline loop;
    if (!pieces.empty()) append_piece(pieces[0].points, loop);
    if (holds_rim(ring, loop)) {
      Polyline rim{projection_.at(limit_, 0)};
      append_rim(0, kTwoPi, rim);  // the whole edge
      out.push_back(std::move(rim));
    }
    if (!loop.empty()) out.push_back(std::move(loop));
    return;
  }
  // The ring began inside: its last piece runs on into its first.
  if (!pieces.front().entered) {
    Piece& last = pieces.back();
    last.points.insert(last.points.end(), pieces.front().points.begin() + 1,
                       pieces.front().points.end());
    pieces.front() = std::move(last);
    pieces.pop_back();
  }
  // Each piece's exit goes clockwise along the edge to the nearest entry.
  std::vector<bool> used(pieces.size(), false);
  for (std::size_t start = 0; start < pieces.size(); ++start) {
    if (used[start]) continue;
    Polyline loop;
    std::size_t k = start;
    while (!used[k]) {
      used[k] = true;
      append_piece(pieces[k].points, loop);
      const double exit = bearing_of(pieces[k].points.back());
      std::size_t next = k;
      double best = kTwoPi + 1;
      for (std::size_t j = 0; j < pieces.size(); ++j) {
        const double d = clockwise(exit, bearing_of(pieces[j].points.front()));
        if (d < best) best = d, next = j;
      }
      append_rim(exit, best, loop);
      k = next;
    }
    out.push_back(std::move(loop));
  }
}

void CapClipper::clip_line(const std::vector<Vec3>& line, std::vector<Polyline>& out) const {
  std::vector<Piece> pieces;
  split(line, pieces);
  for (const Piece& p : pieces) {
    if (p.points.size() < 2) continue;
    Polyline drawn;
    append_piece(p.points, drawn);
    out.push_back(std::move(drawn));
  }
}

}  // namespace rbear::map
