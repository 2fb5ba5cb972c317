// Fuzz target: range and bearing of arbitrary positions.
//
// The input gives four doubles (radians, the first 32 bytes, missing bytes
// 0) and, from its first 16 bytes, four positions in hundred-thousandths of
// a degree, turned into radians as the station update does. Checks for every
// call: a bearing from 0 to 360 (never a negative zero), also for non-finite
// arguments; for finite arguments a range from 0 to 12427.395 miles.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "station/geometry.h"

namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;
constexpr double kDegreeUnits = 1e5;     // input units per degree
constexpr double kMaxRange = 12427.395;  // 180.00021 degrees of arc, miles
constexpr double kFullTurnDegrees = 360.0;

void Check(bool ok, const char* what, const double (&in)[4]) {
  if (ok) return;
  std::fprintf(stderr, "check failed: %s for CALC(%a, %a, %a, %a)\n", what, in[0], in[1], in[2],
               in[3]);
  std::abort();
}

void CheckCalc(const double (&in)[4]) {
  double range = -1.0;
  double bearing = -1.0;
  rbear::CALC(in[0], in[1], in[2], in[3], range, bearing);
  Check(std::isfinite(bearing) && bearing >= 0.0 && bearing <= kFullTurnDegrees,
        "bearing from 0 to 360", in);
  Check(!std::signbit(bearing), "no negative zero bearing", in);
  bool finite = true;
  for (double v : in) finite = finite && std::isfinite(v);
  if (finite) {
    Check(std::isfinite(range) && range >= 0.0 && range <= kMaxRange, "range from 0 to 12427.395",
          in);
    Check(!std::signbit(range), "no negative zero range", in);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  unsigned char bytes[32] = {};
  if (size > 0) std::memcpy(bytes, data, size < sizeof bytes ? size : sizeof bytes);

  double raw[4];
  std::memcpy(raw, bytes, sizeof raw);
  CheckCalc(raw);

  std::int32_t units[4];
  std::memcpy(units, bytes, sizeof units);
  double degrees[4];
  for (int k = 0; k < 4; ++k) degrees[k] = units[k] / kDegreeUnits * kRadiansPerDegree;
  CheckCalc(degrees);
  return 0;
}
