// Fuzz target: a country file of any bytes, and calls looked up in it.
//
// The input's first line is a call, the rest the file. Checks: a file
// that is refused has a reason; one that is taken has an entity; a call
// it places is within 90 degrees of latitude and 180 of longitude and
// names an entity of the file, and one it does not place has a reason.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "data/country_file.h"

namespace {

constexpr double kMaxLatitude = 90;
constexpr double kMaxLongitude = 180;

void Check(bool ok, const char* what, std::string_view text) {
  if (ok) return;
  std::fprintf(stderr, "check failed: %s for \"%.*s\"\n", what, static_cast<int>(text.size()),
               text.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = std::min(input.find('\n'), input.size());
  const std::string_view call = input.substr(0, cut);
  const std::string_view text = input.substr(std::min(cut + 1, input.size()));
  rbear::data::CountryFile file;
  std::string reason;
  if (!file.parse(text, reason)) {
    Check(!reason.empty(), "a reason for a refused file", input);
    return 0;
  }
  Check(!file.entities().empty(), "an entity in a file taken", input);
  for (const std::string_view c : {call, text.substr(0, std::min<std::size_t>(text.size(), 8))}) {
    const rbear::data::CountryMatch m = file.lookup(c);
    if (!m.place) {
      Check(!m.reason.empty(), "a reason for a call not placed", input);
      continue;
    }
    Check(m.place->entity < file.entities().size(), "an entity of the file", input);
    Check(m.entity_name == file.entities()[m.place->entity].name, "the entity's name", input);
    const rbear::data::LatLon p = m.position();
    Check(std::fabs(p.lat) <= kMaxLatitude && std::fabs(p.lon) <= kMaxLongitude,
          "a position within the limits", input);
  }
  return 0;
}
