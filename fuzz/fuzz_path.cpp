// Fuzz target: the export's great-circle path between arbitrary positions.
//
// The input gives two positions twice: as four doubles (latitude and
// longitude of home, then of the station, degrees; the first 32 bytes,
// missing bytes 0), a latitude beyond 90 taken as 90 and a longitude taken
// round into -180..180, non-finite ones passed over; and, from its first
// 16 bytes, as four whole numbers of hundred-thousandths of a degree taken
// round into the same ranges, so that the poles and the antimeridian come
// up often. Checks every path as the unit tests do (tests/support/
// path_checks.h): finite points, steps of at most 5 degrees, no part
// across the map, cuts on the antimeridian where the great circle crosses
// it, the ends at home and the station.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "list/export_path.h"
#include "support/path_checks.h"

namespace {

using rbear::list::LatLon;

constexpr double kMaxLatitude = 90;
constexpr double kHalfTurn = 180;
constexpr double kFullTurn = 360;
constexpr double kDegreeUnits = 1e5;  // input units per degree

void CheckPath(const LatLon& from, const LatLon& to) {
  const std::string fault =
      rbear::testing::path_fault(from, to, rbear::list::great_circle_path(from, to));
  if (fault.empty()) return;
  std::fprintf(stderr, "check failed: %s for the path from (%a, %a) to (%a, %a)\n", fault.c_str(),
               from.lat, from.lon, to.lat, to.lon);
  std::abort();
}

// A longitude taken round into -180..180 (180 stays 180).
double Round(double lon) {
  if (std::fabs(lon) <= kHalfTurn) return lon;
  double r = std::fmod(lon, kFullTurn);
  if (r > kHalfTurn) r -= kFullTurn;
  if (r < -kHalfTurn) r += kFullTurn;
  return r;
}

LatLon FromDoubles(double lat, double lon) {
  return {std::fmax(-kMaxLatitude, std::fmin(kMaxLatitude, lat)), Round(lon)};
}

// Whole units taken round into 0..span, then degrees from -span/2.
double FromUnits(std::int32_t units, double span) {
  const auto steps = static_cast<std::int64_t>(span * kDegreeUnits) + 1;
  std::int64_t k = units % steps;
  if (k < 0) k += steps;
  return static_cast<double>(k) / kDegreeUnits - span / 2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  unsigned char bytes[32] = {};
  if (size > 0) std::memcpy(bytes, data, size < sizeof bytes ? size : sizeof bytes);

  double raw[4];
  std::memcpy(raw, bytes, sizeof raw);
  if (std::isfinite(raw[0]) && std::isfinite(raw[1]) && std::isfinite(raw[2]) &&
      std::isfinite(raw[3])) {
    CheckPath(FromDoubles(raw[0], raw[1]), FromDoubles(raw[2], raw[3]));
  }

  std::int32_t units[4];
  std::memcpy(units, bytes, sizeof units);
  CheckPath({FromUnits(units[0], 2 * kMaxLatitude), FromUnits(units[1], kFullTurn)},
            {FromUnits(units[2], 2 * kMaxLatitude), FromUnits(units[3], kFullTurn)});
  return 0;
}
