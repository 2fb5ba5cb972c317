// What a map tool needs of an export's great-circle path, whatever its two
// ends: the one check that the unit tests and the path's fuzzer make.
#pragma once

#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "list/export_path.h"

namespace rbear::testing {

using list::LatLon;
using list::PathPart;

namespace path_checks {

inline constexpr double kPi = std::numbers::pi;
inline constexpr double kDeg = kPi / 180;
// Slack for sums of a few dozen rounded steps, radians or degrees.
inline constexpr double kTight = 1e-9;
// How far a point within 1e-5 degrees of the antimeridian may move when
// the path puts it on it (it is written with six decimals), radians.
inline constexpr double kOntoAntimeridian = 2e-7;
// Degrees of longitude from the antimeridian within which it does so.
inline constexpr double kNearAntimeridian = 1e-5;
// Rounding in a direction made from two points `s` (the sine of their
// arc) apart grows as 1/s: this much, times 1/s.
inline constexpr double kDirection = 1e-14;

struct V {
  double x, y, z;
};
inline V vec(const LatLon& p) {
  return {std::cos(p.lat * kDeg) * std::cos(p.lon * kDeg),
          std::cos(p.lat * kDeg) * std::sin(p.lon * kDeg), std::sin(p.lat * kDeg)};
}
inline V cross(const V& u, const V& v) {
  return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}
inline double dot(const V& u, const V& v) {
  return u.x * v.x + u.y * v.y + u.z * v.z;
}
// The arc between two positions, radians.
inline double arc(const LatLon& a, const LatLon& b) {
  const V c = cross(vec(a), vec(b));
  return std::atan2(std::sqrt(dot(c, c)), dot(vec(a), vec(b)));
}
// At a pole, or nearer to it than a longitude can still be told apart
// (1e-12 of the earth's radius from its axis): the path gives such a point
// the longitude of the meridian it follows.
inline bool at_pole(const LatLon& p) {
  return 90 - std::fabs(p.lat) < 1e-10;
}
inline bool on_antimeridian(const LatLon& p) {
  return std::fabs(p.lon) == 180;
}
inline std::string shown(const LatLon& p) {
  return "(" + std::to_string(p.lat) + ", " + std::to_string(p.lon) + ")";
}

}  // namespace path_checks

// Where the great circle through a and b meets the meridian of 180
// degrees, degrees of latitude: tan(lat) = (sin a.lat cos b.lat sin b.lon -
// sin b.lat cos a.lat sin a.lon) / (cos a.lat cos b.lat sin(a.lon - b.lon)).
// `den` gets the divisor (the smaller, the less certain the latitude).
inline double crossing_latitude(const LatLon& a, const LatLon& b, double& den) {
  using path_checks::kDeg;
  const double p0 = a.lat * kDeg, l0 = a.lon * kDeg, p1 = b.lat * kDeg, l1 = b.lon * kDeg;
  den = std::cos(p0) * std::cos(p1) * std::sin(l0 - l1);
  return std::atan((std::sin(p0) * std::cos(p1) * std::sin(l1) -
                    std::sin(p1) * std::cos(p0) * std::sin(l0)) /
                   den) /
         kDeg;
}

// The first thing wrong with `parts` as the path from `from` to `to`
// (degrees, east positive, on the globe), empty when nothing is: finite
// points on the globe, steps of at most 5 degrees, no part drawn across
// the map, parts that meet on the antimeridian each on its own side, none
// of length 0, on the great circle, no longer than it, its cuts where the
// great circle crosses 180 degrees, and its ends at home and the station.
inline std::string path_fault(const LatLon& from, const LatLon& to,
                              const std::vector<PathPart>& parts) {
  using namespace path_checks;
  if (parts.empty()) return "no part";
  const double whole = arc(from, to);
  const bool antipodal = whole > kPi - 1e-9;
  const bool degenerate = antipodal || whole < 1e-12;
  const V n = cross(vec(from), vec(to));
  const double nn = std::sqrt(dot(n, n));
  double length = 0;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const PathPart& part = parts[k];
    const std::string where = "part " + std::to_string(k) + ": ";
    if (part.size() < 2) return where + "fewer than 2 points";
    double part_length = 0;
    bool east_end = false, west_end = false;
    for (std::size_t i = 0; i < part.size(); ++i) {
      const LatLon& p = part[i];
      if (!std::isfinite(p.lat) || !std::isfinite(p.lon)) return where + "a point not finite";
      if (std::fabs(p.lat) > 90 || std::fabs(p.lon) > 180)
        return where + shown(p) + " off the globe";
      east_end |= p.lon == 180;
      west_end |= p.lon == -180;
      if (!degenerate && nn > 1e-9) {
        const double off = std::fabs(dot(n, vec(p)) / nn);
        if (off > (on_antimeridian(p) ? kOntoAntimeridian : kTight) + kDirection / nn) {
          return where + shown(p) + " off the great circle";
        }
      }
      if (i == 0) continue;
      const LatLon& q = part[i - 1];
      const double step = arc(q, p);
      if (step > list::kPathStepDegrees * kDeg + kOntoAntimeridian) {
        return where + "a step over 5 degrees, " + shown(q) + " to " + shown(p);
      }
      // A line between two points more than half a turn apart in
      // longitude is drawn across the map, except along a pole's edge.
      if (!(at_pole(p) && at_pole(q)) && std::fabs(p.lon - q.lon) > 180) {
        return where + "drawn across the map, " + shown(q) + " to " + shown(p);
      }
      part_length += step;
    }
    if (east_end && west_end) return where + "holds both 180 and -180";
    // A part is written with six decimals: one whose points all come out
    // the same is of length 0.
    const auto written = [](const LatLon& p) {
      return std::pair{std::round(p.lat * 1e6), std::round(p.lon * 1e6)};
    };
    bool moves = false;
    for (const LatLon& p : part) moves = moves || written(p) != written(part.front());
    if (parts.size() > 1 && !moves) return where + "of length 0";
    length += part_length;
    if (k + 1 == parts.size()) continue;
    // The cut: this part ends where the next begins, on the antimeridian,
    // each on its own side of it.
    const LatLon& end = part.back();
    const LatLon& begin = parts[k + 1].front();
    if (end.lat != begin.lat || std::fabs(end.lon) != 180 || end.lon != -begin.lon) {
      return where + "ends at " + shown(end) + ", the next begins at " + shown(begin);
    }
    // (East is 0 to 180, west -180 to 0.)
    if ((end.lon >= 0) != (part[part.size() - 2].lon >= 0) ||
        (begin.lon >= 0) != (parts[k + 1][1].lon >= 0)) {
      return where + "a cut not on the side of its part";
    }
    // The cut is where the great circle meets the antimeridian.
    if (!degenerate) {
      double den = 0;
      const double lat = crossing_latitude(from, to, den);
      if (std::fabs(end.lat - lat) > kTight + kDirection / std::fabs(den)) {
        return where + "cut at latitude " + std::to_string(end.lat) + ", the great circle at " +
               std::to_string(lat);
      }
    }
  }
  if (std::fabs(length - (antipodal ? kPi : whole)) > 1e-6) return "not the great circle's length";
  // Its ends are home and the station: the same latitude, and the same
  // longitude but where a pole or the antimeridian leaves it free.
  const LatLon& first = parts.front().front();
  const LatLon& last = parts.back().back();
  if (first.lat != from.lat || last.lat != to.lat)
    return "its ends are not at home and the station";
  for (const auto& [given, written] : {std::pair{from, first}, std::pair{to, last}}) {
    if (at_pole(given)) continue;
    // Within 1e-5 degrees of the antimeridian an end is put on it.
    const bool same = std::fabs(given.lon) > 180 - kNearAntimeridian ? std::fabs(written.lon) == 180
                                                                     : written.lon == given.lon;
    if (!same) return "an end at " + shown(written) + " for " + shown(given);
  }
  return {};
}

}  // namespace rbear::testing
