// The chart's canvas and its one projection: an azimuthal equidistant
// projection centred on home, north up, bearings clockwise, range from home
// linear out to the edge.
#pragma once

#include "text/real.h"

namespace rbear::map {

// The canvas, in SVG user units (pixels when rendered at its own size).
inline constexpr double kCanvasWidth = 1000;
inline constexpr double kCanvasHeight = 1040;
inline constexpr double kCenterX = 500;  // home
inline constexpr double kCenterY = 560;
inline constexpr double kPlotRadius = 430;  // the chart's edge
inline constexpr double kTitleBottom = 64;  // no label above this

struct Point {
  double x;
  double y;
};

// Where a point at `range` miles and `bearing` degrees (clockwise from
// north) from home lands on a chart whose edge is `edge` miles.
[[nodiscard]] Point place(Real range, Real bearing, Real edge);

}  // namespace rbear::map
