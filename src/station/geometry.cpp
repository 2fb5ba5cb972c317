// Great-circle range and initial bearing on a sphere.
#include "station/geometry.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "text/exact_io.h"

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

// The terms of CALC that depend on the home latitude alone, radians.
struct HomeTerms {
  Real sin_l1;
  Real cos_l1;
};

HomeTerms home_terms(Real l1) {
  return HomeTerms{std::sin(l1), std::cos(l1)};
}

// A cache: the home latitude's sine and cosine, kept while the latitude's
// bits stay the same: the same values as computing them anew, without the
// cost on every line of a list, whose lines all share one home. One per
// thread, so that CALC, and the update of a line that calls it, stay pure
// functions on any number of threads at once. The exact build works them
// out anew on every call.
struct HomeTermsCache {
  bool valid = false;
  std::uint64_t l1_bits = 0;
  HomeTerms terms{};
};
constinit thread_local HomeTermsCache g_home_terms;

const HomeTerms& home_terms_for(Real l1) {
  const auto bits = std::bit_cast<std::uint64_t>(l1);
  if (!g_home_terms.valid || g_home_terms.l1_bits != bits) {
    g_home_terms.terms = home_terms(l1);
    g_home_terms.l1_bits = bits;
    g_home_terms.valid = true;
  }
  return g_home_terms.terms;
}

// The initial bearing, degrees, 0 to 360, from the sines and cosines the
// range was worked out with: r1 the cosine of the central angle as held
// within -1..1, r2 the angle ACS(r1), sin_w the sine of the longitude
// difference w1 - w2.
//
// The bearing's cosine is divided by cos(l1) * sin(r2). That divisor is 0
// for a station at home (r2 = 0) and, when rounding makes it so, at the
// antipode or from a home at a pole; the bearing is then undefined. Our
// choice: a bearing of 0 (due north) whenever the divisor is 0 or the
// quotient is not a finite number (overflow, or non-finite arguments). The
// divisor is tested before dividing, so no division by zero is ever made,
// and the bearing is always finite.
//
// Where the bearing is undefined, the divisor is rarely exactly 0, and what
// comes out is decided by the rounding (measured over many homes with the
// built program):
// - A station at home: when r1 computes to 1 or more, the angle is 0, the
//   divisor 0 and the bearing 0. When it computes just below 1, ACS's
//   offset makes the angle 3.7e-6 rad rather than about 1.5e-8, the
//   bearing's cosine comes out near 0, its angle ACS(0) = 1.5708 rad, and
//   the longitude difference of 0 does not mirror it: bearing 90.0002.
//   About 4 homes in 5 give 0, 1 in 5 give 90 (40.70 74.00 gives 90, 40.71
//   74.01 gives 0).
// - The antipode, when r1 computes to -1 or less: the angle is pi, whose
//   sine is 1.2e-16, not 0, and the numerator of the bearing's cosine is 0:
//   an angle of 90 degrees, mirrored or not by the sign of the computed
//   sine of a longitude difference of 180: 90 or 270.
// - A home at a pole: cos(l1) is 6.1e-17, not 0, and r1 is sin(l2) plus a
//   term no larger than that. For a station more than 30 degrees from the
//   equator (|sin l2| > 0.5) the sum loses the term, the bearing's cosine is
//   exactly 0 and the bearing 90 or 270 by the sign of the longitude
//   difference (90 on home's meridian); nearer the equator part of the term
//   survives and the bearing is whatever its rounding gives. A station at
//   the pole itself gives 0.
Real initial_bearing(const HomeTerms& terms, Real sin_l2, Real sin_w, Real r1, Real r2) {
  const Real divisor = terms.cos_l1 * std::sin(r2);
  if (divisor == 0.0) return 0.0;
  const Real c1 = (sin_l2 - terms.sin_l1 * r1) / divisor;
  if (!std::isfinite(c1)) return 0.0;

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
  return b1;
}

// CALC from the home latitude's terms: the same operations on the same
// values whether the terms were kept or worked out anew, so the same
// results, bit for bit.
void calc_from_home_terms(const HomeTerms& terms, Real w1, Real l2, Real w2, Real& range,
                          Real& bearing) {
  // The sines and cosines of both latitudes and of the longitude difference,
  // each computed once (a sine and a cosine of one angle in one call) and
  // used wherever the formulas need it. The law of cosines takes the cosine
  // of w2 - w1, the mirror step the sine of w1 - w2: the first is exactly
  // the negative of the second, and the cosine is even, so both come from
  // the one difference w1 - w2.
  const Real sin_l2 = std::sin(l2);
  const Real cos_l2 = std::cos(l2);
  const Real west_difference = longitude_difference(w1, w2);
  const Real sin_w = std::sin(west_difference);
  const Real cos_w = std::cos(west_difference);

  // Cosine of the central angle by the spherical law of cosines, held
  // within -1..1.
  Real r1 = terms.sin_l1 * sin_l2 + (terms.cos_l1 * cos_l2) * cos_w;
  if (r1 < -1.0) r1 = -1.0;
  if (r1 > 1.0) r1 = 1.0;

  // Central angle (radians, ACS offset included) and range in miles:
  // times 180, divided by pi, times the miles per degree, in that order.
  // The range is exactly 0 when the cosine computes to 1 or more, 12427.38
  // when it computes to -1 or less, and otherwise from 0.0145 (the
  // arccosine's offset) to below 12427.395. A station at home thus has
  // range 0, or 0.0146 where its cosine computes just below 1: 0 miles
  // either way. From a home at a pole the range is right: the arc along
  // the meridian.
  const Real r2 = ACS(r1);
  range = ((r2 * kHalfTurnDegrees) / kPi) * kMilesPerDegree;

  bearing = initial_bearing(terms, sin_l2, sin_w, r1, r2);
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

// The home latitude's terms: kept between calls in the fast build, worked
// out on every call in the exact one, which shows that keeping them changes
// nothing.
void CALC(Real l1, Real w1, Real l2, Real w2, Real& range, Real& bearing) {
  if constexpr (kExactIo) {
    calc_from_home_terms(home_terms(l1), w1, l2, w2, range, bearing);
  } else {
    calc_from_home_terms(home_terms_for(l1), w1, l2, w2, range, bearing);
  }
}

}  // namespace rbear
