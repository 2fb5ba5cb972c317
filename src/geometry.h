// Great-circle range and initial bearing on a sphere.
#pragma once

#include "fields.h"

namespace rbear {

// Arccosine with the program's historical constant: for -1 < x < 1 it is
// 1.5708 - atan(x / sqrt(1 - x*x)), the true arccosine plus 3.6732e-6 rad;
// ACS(1) = 0 and ACS(-1) = pi exactly. x must lie in [-1, 1]. Radians.
[[nodiscard]] Real ACS(Real x);

// Range and bearing from home (l1, w1) to station (l2, w2). Latitudes in
// radians, north positive; longitudes in radians, WEST positive.
// range: statute miles, 69.041 per degree of arc, 0 to 12427.395.
// bearing: degrees clockwise from true north, always finite, 0 to 360.
void CALC(Real l1, Real w1, Real l2, Real w2, Real& range, Real& bearing);

}  // namespace rbear
