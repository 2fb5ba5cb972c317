// The great-circle path of an export, from home to a station, as map tools
// draw lines: in longitude and latitude, cut where the path crosses the
// antimeridian so that no part is drawn across the map.
#pragma once

#include <vector>

#include "data/locator.h"

namespace rbear::list {

using data::LatLon;

// The longest step of a path, degrees of arc (345 statute miles).
inline constexpr double kPathStepDegrees = 5.0;

// One part of a path: its points in order, degrees, east positive.
using PathPart = std::vector<LatLon>;

// The shorter great-circle arc from `from` to `to` (degrees, north and
// east positive; longitudes -180..180), as points no more than
// kPathStepDegrees of arc apart, first `from`, last `to`.
//
// Cut where the arc crosses the antimeridian: the point where it meets
// the meridian of 180 degrees is worked out on the sphere; the part
// before it ends there and the part after it begins there, each with the
// longitude of its own side (180 east of it, -180 west); where the path
// lies within rounding of the plane of the meridians 0 and 180, so that no
// one crossing can be told, the cut is at its last point on the
// antimeridian, or between two points too near for a direction. A point
// on the antimeridian (within 1e-5 degrees of it) that the path only
// touches, or runs along, takes the longitude of its part's side, so no
// part holds both 180 and -180 and no part is of length 0. A point at a pole, where every longitude
// meets, takes the longitude of the meridian the path follows there (twice, the longitudes before
// and after, where the path runs over the pole).
//
// At home (`to` equal to `from`) the path is the two points; to the
// antipode, where every great circle joins the two, it is the one that
// sets out due north (the bearing rbear gives there).
[[nodiscard]] std::vector<PathPart> great_circle_path(const LatLon& from, const LatLon& to);

}  // namespace rbear::list
