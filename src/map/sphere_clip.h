// Clipping on the sphere: rings and lines cut to the cap within a given
// angle of home (just short of the antipode, where the projection tears),
// their edges followed along great circles, and the result as loops and
// lines on the canvas.
#pragma once

#include <vector>

#include "map/projection.h"

namespace rbear::map {

// A closed loop (the last point joins the first) or an open line on the
// canvas.
using Polyline = std::vector<Point>;

// Edges are split until the middle of the drawn piece lies within this
// many pixels of the true great circle, and no piece is longer than
// kMaxPieceLength pixels; at most 2^kMaxSplitDepth pieces an edge.
inline constexpr double kCurveTolerance = 0.25;
inline constexpr double kMaxPieceLength = 40;
inline constexpr int kMaxSplitDepth = 12;

class CapClipper {
 public:
  // `limit`: radians from home, less than pi; everything farther is cut.
  CapClipper(const ChartProjection& projection, double limit);

  // Appends to `out` the loops whose even-odd fill is the part of the
  // region inside the cap. `ring` is closed (last point = first), in
  // home's frame (projection.h), with the region on its right as seen from
  // outside the sphere. Where the ring leaves the cap its pieces are joined
  // along the cap's edge, clockwise (the region still on the right); a
  // ring that never crosses the edge but whose region holds all of it adds
  // the whole edge as one more loop.
  void clip_region(const std::vector<Vec3>& ring, std::vector<Polyline>& out) const;

  // Appends the parts of the open line `line` (home's frame) inside the cap.
  void clip_line(const std::vector<Vec3>& line, std::vector<Polyline>& out) const;

  [[nodiscard]] double limit() const { return limit_; }

 private:
  struct Piece {
    std::vector<Vec3> points;
    bool entered = false;  // starts where the ring comes into the cap
  };
  void split(const std::vector<Vec3>& points, std::vector<Piece>& pieces) const;
  void append_edge(const Vec3& a, const Vec3& b, Polyline& out) const;
  void append_piece(const std::vector<Vec3>& points, Polyline& out) const;
  void append_rim(double from, double span, Polyline& out) const;
  [[nodiscard]] bool holds_rim(const std::vector<Vec3>& ring, const Polyline& drawn) const;

  const ChartProjection& projection_;
  double limit_;
  double cos_limit_;
};

}  // namespace rbear::map
