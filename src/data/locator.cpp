// Maidenhead locators, with hamlib's locator functions.
#include "data/locator.h"

#include <hamlib/rotator.h>

#include <array>
#include <cctype>
#include <cmath>

#include "data/read_files.h"

namespace rbear::data {

namespace {

constexpr double kMaxLatitude = 90;
constexpr double kMaxLongitude = 180;
constexpr int kLocatorPairs = 3;  // 6 characters
constexpr std::size_t kTypedLocator = 8;

char upper(char c) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The locator's characters, checked: pairs of field letters A-R, then
// square digits and subsquare letters A-X by turns.
bool valid_locator(std::string_view loc, std::size_t longest) {
  if (loc.size() < 4 || loc.size() > longest || loc.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < loc.size(); ++i) {
    const char c = upper(loc[i]);
    const std::size_t pair = i / 2;
    const bool ok = pair == 0       ? (c >= 'A' && c <= 'R')
                    : pair % 2 == 0 ? (c >= 'A' && c <= 'X')
                                    : (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

// hamlib traces its calls on the standard error unless told not to.
void quiet_hamlib() {
  static const bool quiet = [] {
    rig_set_debug(RIG_DEBUG_NONE);
    return true;
  }();
  static_cast<void>(quiet);
}

}  // namespace

std::optional<LatLon> locator_centre(std::string_view locator, std::string& reason,
                                     std::size_t longest) {
  const std::string loc(trimmed(locator));
  if (!valid_locator(loc, longest)) {
    reason = "\"" + shown_field(loc) + "\" is not a Maidenhead locator (" +
             (longest > kTypedLocator ? "4 to 12" : "4, 6 or 8") +
             " characters: AA-RR, 00-99, AA-XX, 00-99)";
    return std::nullopt;
  }
  quiet_hamlib();
  double lon = 0;
  double lat = 0;
  if (locator2longlat(&lon, &lat, loc.c_str()) != RIG_OK) {
    reason = "\"" + loc + "\" is not a Maidenhead locator";
    return std::nullopt;
  }
  return LatLon{lat, lon};
}

std::string locator_of(const LatLon& pos) {
  // The square of the north pole and of 180 degrees east is the last one
  // inside the grid: the locator's squares are closed at their south and
  // west edges only.
  double lon = pos.lon >= kMaxLongitude ? pos.lon - 2 * kMaxLongitude : pos.lon;
  double lat = pos.lat;
  if (lat >= kMaxLatitude) lat = std::nextafter(kMaxLatitude, 0.0);
  if (lon < -kMaxLongitude) lon = -kMaxLongitude;
  quiet_hamlib();
  std::array<char, 2 * kLocatorPairs + 1> buf{};
  if (longlat2locator(lon, lat, buf.data(), kLocatorPairs) != RIG_OK) return {};
  std::string out(buf.data());
  // The subsquare in small letters, as locators are written: FN20xr.
  for (std::size_t k = 4; k < out.size() && k < 6; ++k) {
    out[k] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[k])));
  }
  return out;
}

}  // namespace rbear::data
