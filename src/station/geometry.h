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

// Range and bearing from home (l1, w1) to station (l2, w2).
// range: statute miles, 69.041 per degree of arc; exactly 0 when the cosine
//   of the central angle computes to 1 or more (a station at home), 12427.38
//   when it computes to -1 or less (the antipode), otherwise from 0.0145
//   (the arccosine's offset) to below 12427.395.
// bearing: degrees clockwise from true north, 0 to 360 inclusive, always
//   finite: a station to the west is mirrored into 180..360, so due north
//   can come out 0 or 360. The bearing's cosine is divided by
//   cos(l1) * sin(central angle); where that divisor is exactly 0, or the
//   quotient is not finite, the bearing is 0.
//   Where the bearing is undefined, the divisor is rarely exactly 0, and
//   what comes out is decided by the rounding (measured over many homes
//   with the built program):
//   - A station at home: when the cosine of the central angle computes to
//     1 or more, the angle is 0, the divisor 0 and the bearing 0. When it
//     computes just below 1, ACS's offset makes the angle 3.7e-6 rad rather
//     than about 1.5e-8, the bearing's cosine comes out near 0, its angle
//     ACS(0) = 1.5708 rad, and the longitude difference of 0 does not
//     mirror it: bearing 90.0002. About 4 homes in 5 give 0, 1 in 5 give 90
//     (40.70 74.00 gives 90, 40.71 74.01 gives 0); the range is 0 or
//     0.0146, 0 miles either way.
//   - The antipode, when the cosine computes to -1 or less: the angle is
//     pi, whose sine is 1.2e-16, not 0, and the numerator of the bearing's
//     cosine is 0: an angle of 90 degrees, mirrored or not by the sign of
//     the computed sine of a longitude difference of 180: 90 or 270.
//   - A home at a pole: cos(l1) is 6.1e-17, not 0, and the cosine of the
//     central angle is sin(l2) plus a term no larger than that. For a
//     station more than 30 degrees from the equator (|sin l2| > 0.5) the
//     sum loses the term, the bearing's cosine is exactly 0 and the
//     bearing 90 or 270 by the sign of the longitude difference (90 on
//     home's meridian); nearer the equator part of the term survives and
//     the bearing is whatever its rounding gives. A station at the pole
//     itself gives 0. The range is right: the arc along the meridian.
void CALC(Real l1, Real w1, Real l2, Real w2, Real& range, Real& bearing);

// The terms of CALC that depend on the home latitude alone, radians.
struct HomeTerms {
  Real sin_l1;
  Real cos_l1;
};
[[nodiscard]] HomeTerms home_terms(Real l1);

// CALC with the home latitude's terms worked out before: the same
// operations on the same values, so the same results, bit for bit, as
// CALC(l1, w1, l2, w2, ...) for terms = home_terms(l1).
void calc_from_home_terms(const HomeTerms& terms, Real w1, Real l2, Real w2, Real& range,
                          Real& bearing);

}  // namespace rbear
