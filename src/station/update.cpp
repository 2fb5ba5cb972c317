// The pure update of one station line: fields converted, range and bearing,
// the updated line.
#include "station/update.h"

#include <bit>
#include <cstdint>

#include "station/geometry.h"
#include "text/exact_io.h"

namespace rbear {

namespace {

// A cache: the home latitude's sine and cosine, kept while the latitude's
// bits stay the same: the same values as computing them anew, without the
// cost on every line. One per thread, so that the update stays a pure
// function on any number of threads at once.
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

// Range and bearing; in the fast build from the kept home terms.
void range_and_bearing(StationUpdate& out) {
  if constexpr (kExactIo) {
    CALC(out.l1, out.w1, out.l2, out.w2, out.range, out.bearing);
  } else {
    calc_from_home_terms(home_terms_for(out.l1), out.w1, out.l2, out.w2, out.range, out.bearing);
  }
}

}  // namespace

StationUpdate update_station_line(const HomePosition& home, std::string_view line) {
  StationUpdate out;
  out.lat = TEXT_TO_REAL(COPY(line, kLatStart, kLatWidth));
  out.lon = TEXT_TO_REAL(COPY(line, kLonStart, kLonWidth));
  out.skip = out.lat.code != 0 || out.lon.code != 0;

  if (!out.skip) {
    // The home position is turned into radians anew for every line: a line
    // is never updated from the values of an earlier one.
    out.l1 = home.lat * kDegreesToRadians;
    out.w1 = home.lon * kDegreesToRadians;
    out.l2 = out.lat.value * kDegreesToRadians;
    out.w2 = out.lon.value * kDegreesToRadians;
    range_and_bearing(out);
    out.bearing_text = REAL_TO_TEXT<kBearingWidth>(out.bearing, kBearingWidth, kBearingWidth);
    out.range_text = REAL_TO_TEXT<kRangeWidth>(out.range, kRangeWidth, kRangeWidth);
  } else {
    out.l1 = out.w1 = out.l2 = out.w2 = 0;
    out.range = out.bearing = 0;
    out.bearing_text.clear();
    out.range_text.clear();
  }

  build_updated_line(line, {out.bearing_text.view(), out.range_text.view()}, out.line);
  return out;
}

}  // namespace rbear
