// Fuzz target: positions as typed, of any bytes.
//
// Checks: a position that parses is finite, its latitude within 90 degrees
// and its longitude within 180, never a negative zero; one that does not
// has a reason; and every coordinate parse_coordinate takes alone is as
// finite and within its limit.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "data/position.h"

namespace {

constexpr double kMaxLatitude = 90;
constexpr double kMaxLongitude = 180;

void Check(bool ok, const char* what, std::string_view text) {
  if (ok) return;
  std::fprintf(stderr, "check failed: %s for \"%.*s\"\n", what, static_cast<int>(text.size()),
               text.data());
  std::abort();
}

void CheckDegrees(double value, double limit, std::string_view text) {
  Check(std::isfinite(value), "a finite value", text);
  Check(std::fabs(value) <= limit, "within the limit", text);
  Check(!(value == 0 && std::signbit(value)), "no negative zero", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string reason;
  if (const auto pos = rbear::data::parse_position(text, reason)) {
    CheckDegrees(pos->lat, kMaxLatitude, text);
    CheckDegrees(pos->lon, kMaxLongitude, text);
  } else {
    Check(!reason.empty(), "a reason for a refusal", text);
  }
  for (const auto axis : {rbear::data::Axis::kLatitude, rbear::data::Axis::kLongitude}) {
    std::string why;
    const double limit = axis == rbear::data::Axis::kLatitude ? kMaxLatitude : kMaxLongitude;
    if (const auto v = rbear::data::parse_coordinate(text, axis, why)) {
      CheckDegrees(*v, limit, text);
    } else {
      Check(!why.empty(), "a reason for a refused coordinate", text);
    }
  }
  return 0;
}
