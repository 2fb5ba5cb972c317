// Great-circle range and initial bearing on a sphere.
#include "station/geometry.h"

#include <cmath>
#include <numbers>

namespace rbear {
namespace {

constexpr Real kPi = std::numbers::pi_v<Real>;
// The quarter turn of the arccosine, kept at its historical value rather
// than pi/2 (1.5707963...): every result of ACS inside (-1, 1) is the true
// arccosine plus 3.6732e-6 rad.
constexpr Real kAcsQuarterTurn = 1.5708;
constexpr Real kHalfTurnDegrees = 180.0;  // degrees in pi radians
constexpr Real kFullTurnDegrees = 360.0;  // degrees in a full circle
constexpr Real kTwoPi = 2.0 * kPi;        // radians in a full circle

// a - b for two longitudes (radians). Only for |a|, |b| near the largest
// doubles can the difference overflow; then both are first reduced by whole
// turns, so that every finite position gives a finite result.
Real longitude_difference(Real a, Real b) {
  const Real d = a - b;
  if (std::isfinite(d) || !std::isfinite(a) || !std::isfinite(b)) return d;
  return std::remainder(a, kTwoPi) - std::remainder(b, kTwoPi);
}

}  // namespace

int long_path_bearing(int bearing) {
  constexpr int kHalf = 180;
  constexpr int kFull = 360;
  return ((bearing + kHalf) % kFull + kFull) % kFull;
}

long long_path_range(Real range) {
  return std::lround(kCircumferenceMiles - range);
}

Real ACS(Real x) {
  if (x == 1.0) return 0.0;
  if (x == -1.0) return kPi;
  // For -1 < x < 1, x * x < 1 in binary64, so the root is never 0.
  return kAcsQuarterTurn - std::atan(x / std::sqrt(1.0 - x * x));
}

HomeTerms home_terms(Real l1) {
  return HomeTerms{std::sin(l1), std::cos(l1)};
}

void CALC(Real l1, Real w1, Real l2, Real w2, Real& range, Real& bearing) {
  calc_from_home_terms(home_terms(l1), w1, l2, w2, range, bearing);
}

void calc_from_home_terms(const HomeTerms& terms, Real w1, Real l2, Real w2, Real& range,
                          Real& bearing) {
  // The sines and cosines of both latitudes and of the longitude difference,
  // each computed once (a sine and a cosine of one angle in one call) and
  // used wherever the formulas need it. The law of cosines takes the cosine
  // of w2 - w1, the mirror step the sine of w1 - w2: the first is exactly
  // the negative of the second, and the cosine is even, so both come from
  // the one difference w1 - w2.
  const Real sin_l1 = terms.sin_l1;
  const Real cos_l1 = terms.cos_l1;
  const Real sin_l2 = std::sin(l2);
  const Real cos_l2 = std::cos(l2);
  const Real west_difference = longitude_difference(w1, w2);
  const Real sin_w = std::sin(west_difference);
  const Real cos_w = std::cos(west_difference);

  // Cosine of the central angle by the spherical law of cosines, held
  // within -1..1.
  Real r1 = sin_l1 * sin_l2 + (cos_l1 * cos_l2) * cos_w;
  if (r1 < -1.0) r1 = -1.0;
  if (r1 > 1.0) r1 = 1.0;

  // Central angle (radians, ACS offset included) and range in miles:
  // times 180, divided by pi, times the miles per degree, in that order.
  const Real r2 = ACS(r1);
  range = ((r2 * kHalfTurnDegrees) / kPi) * kMilesPerDegree;

  // Cosine of the bearing angle, from r1 as held and r2 as returned.
  // The divisor is 0 for a station at home (r2 = 0) and, when rounding
  // makes it so, at the antipode or from a home at a pole; the bearing is
  // then undefined. Our choice: a bearing of 0 (due north) whenever the
  // divisor is 0 or the quotient is not a finite number (overflow, or
  // non-finite arguments). The divisor is tested before dividing, so no
  // division by zero is ever made, and the bearing is always finite.
  const Real divisor = cos_l1 * std::sin(r2);
  if (divisor == 0.0) {
    bearing = 0.0;
    return;
  }
  const Real c1 = (sin_l2 - sin_l1 * r1) / divisor;
  if (!std::isfinite(c1)) {
    bearing = 0.0;
    return;
  }

  // Bearing angle from north, 0..pi, and in degrees.
  Real b0;
  if (c1 > 1.0) {
    b0 = 0.0;
  } else if (c1 < -1.0) {
    b0 = kPi;
  } else {
    b0 = ACS(c1);
  }
  Real b1 = (b0 * kHalfTurnDegrees) / kPi;

  // Mirror: a station to the west (longitudes west positive) is mirrored into
  // 180..360; a sine of exactly 0 leaves the bearing alone, and 360 stays
  // 360.
  if (sin_w < 0.0) b1 = kFullTurnDegrees - b1;
  bearing = b1;
}

}  // namespace rbear
