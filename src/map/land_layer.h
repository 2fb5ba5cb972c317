// The world's land and the graticule as drawn on the chart: projected
// from home, edges followed along great circles, cut just short of the
// antipode so that land around it lies as a band along the rim. Pure.
#pragma once

#include <numbers>
#include <vector>

#include "map/sphere_clip.h"
#include "map/topology.h"
#include "station/update.h"

namespace rbear::map {

// The land stops this far short of the antipode, radians (0.2 degrees:
// half a pixel inside the rim).
inline constexpr double kClipMargin = 0.2 * std::numbers::pi / 180;

// The graticule's spacing, degrees of latitude and longitude.
inline constexpr double kGraticuleStep = 30;

// Loops whose even-odd fill is `land` as seen from `home` (degrees,
// longitude WEST positive) on a chart whose edge is `edge` miles, cut at
// pi - `margin` radians from home (or at the edge, if nearer).
[[nodiscard]] std::vector<Polyline> land_loops(const Land& land, const HomePosition& home,
                                               Real edge, double margin = kClipMargin);

// The parallels (every kGraticuleStep degrees, the poles left out) and the
// meridians (every kGraticuleStep degrees, pole to pole) on the same chart.
[[nodiscard]] std::vector<Polyline> graticule_lines(const HomePosition& home, Real edge,
                                                    double margin = kClipMargin);

}  // namespace rbear::map
