// Great-circle range and initial bearing on a sphere.
//
// Conventions for every routine here: angles in radians; latitudes north
// positive, south negative; longitudes WEST positive, east negative. Any
// finite value is used as it is (a latitude beyond +-pi/2 or a longitude
// beyond +-pi included); none is checked.
#pragma once

#include "text/real.h"

namespace rbear {

// Statute miles per degree of great-circle arc.
inline constexpr Real kMilesPerDegree = 69.041;
// The range of the antipode, statute miles: half a turn of arc.
inline constexpr Real kAntipodeMiles = 180 * kMilesPerDegree;
// The sphere's circumference, statute miles: a whole turn, 360 x 69.041.
inline constexpr Real kCircumferenceMiles = 2 * kAntipodeMiles;

// The long path, the other way round the great circle: its bearing from
// the whole-degree bearing the list shows, (bearing + 180) mod 360, and its
// range, the circumference less `range` (miles), rounded to whole miles.
[[nodiscard]] int long_path_bearing(int bearing);
[[nodiscard]] long long_path_range(Real range);

// Arccosine with the program's historical constant: for -1 < x < 1 it is
// 1.5708 - atan(x / sqrt(1 - x*x)), the true arccosine plus 3.6732e-6 rad;
// ACS(1) = 0 and ACS(-1) = pi exactly. x must lie in [-1, 1]. Result in
// radians, 0 to pi + 3.7e-6.
[[nodiscard]] Real ACS(Real x);

// Range and bearing from home (l1, w1) to station (l2, w2) along the great
// circle, on a sphere of kMilesPerDegree statute miles a degree of arc.
// range: for finite arguments, statute miles, 0 to at most 12427.395: the
//   arc, to the rounding, and at most the arccosine's offset (ACS, 0.0145
//   mile) longer, so never more than kAntipodeMiles plus that offset.
// bearing: the initial bearing, degrees clockwise from true north, 0 to 360
//   inclusive (due north can come out 0 or 360); always finite, and 0 when
//   an argument is not finite.
// A station at home has a range that rounds to 0 miles; its bearing is
// undefined there and comes out 0 or about 90. What comes out where the
// bearing is undefined (at home, at the antipode, from a home at a pole) is
// described where it is decided, in geometry.cpp.
void CALC(Real l1, Real w1, Real l2, Real w2, Real& range, Real& bearing);

}  // namespace rbear
