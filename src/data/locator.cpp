// Maidenhead locators: the grid of fields, squares, subsquares and the
// finer pairs below them, worked out from the degrees.
#include "data/locator.h"

#include <cctype>
#include <cmath>
#include <cstdint>

#include "data/read_files.h"
#include "data/text_tools.h"

namespace rbear::data {

namespace {

constexpr std::size_t kTypedLocator = 8;
constexpr std::size_t kMaxPairs = 6;

// Each pair of characters divides the cell of the pair before it: the
// first (the field, letters A-R) divides the globe into 18 by 18, then
// digits 0-9 by 10 and letters A-X by 24 by turns.
constexpr int kFields = 18;
constexpr int kDigits = 10;
constexpr int kLetters = 24;

constexpr int divisions(std::size_t pair) {
  if (pair == 0) return kFields;
  return pair % 2 == 1 ? kDigits : kLetters;
}

// The cells of the last of `pairs` pairs across the globe, in longitude
// and in latitude alike: the product of every pair's divisions (at most
// 18 x 24^2 x 10^3, exact in a double).
std::int64_t cells_across(std::size_t pairs) {
  std::int64_t cells = 1;
  for (std::size_t pair = 0; pair < pairs; ++pair) cells *= divisions(pair);
  return cells;
}

// The place of a locator's character within its pair's divisions, or -1:
// letters A-R for the field, then digits and letters A-X by turns.
int index_of(char c, std::size_t pair) {
  const char u = upper(c);
  const int div = divisions(pair);
  const int index = pair % 2 == 1 ? u - '0' : u - 'A';
  return index >= 0 && index < div ? index : -1;
}

// The character of `index` in pair `pair`: capitals for the field, small
// letters below it (FN20xr).
char char_of(int index, std::size_t pair) {
  if (pair % 2 == 1) return static_cast<char>('0' + index);
  return static_cast<char>((pair == 0 ? 'A' : 'a') + index);
}

// The cell, of `cells` across `span` degrees, that holds `offset` degrees
// from the span's start: an offset at the far end (the north pole, or a
// rounding) is in the last cell.
std::int64_t cell_of(double offset, double span, std::int64_t cells) {
  const double k = std::floor(offset * static_cast<double>(cells) / span);
  if (!(k > 0)) return 0;
  return k >= static_cast<double>(cells) ? cells - 1 : static_cast<std::int64_t>(k);
}

// The centre of cell `index` of `cells` across `span` degrees, degrees
// from the span's middle: one rounding, so an exact centre (1.4375) comes
// out exact.
double centre_of(std::int64_t index, double span, std::int64_t cells) {
  return static_cast<double>(2 * index + 1 - cells) * (span / 2) / static_cast<double>(cells);
}

}  // namespace

std::optional<LatLon> locator_centre(std::string_view locator, std::string& reason,
                                     std::size_t longest) {
  const std::string_view loc = trimmed(locator, kBlankOnly);
  bool valid = loc.size() >= 4 && loc.size() <= longest && loc.size() <= 2 * kMaxPairs &&
               loc.size() % 2 == 0;
  for (std::size_t i = 0; valid && i < loc.size(); ++i) valid = index_of(loc[i], i / 2) >= 0;
  if (!valid) {
    reason = "\"" + shown_field(loc) + "\" is not a Maidenhead locator (" +
             (longest > kTypedLocator ? "4 to 12" : "4, 6 or 8") +
             " characters: AA-RR, 00-99, AA-XX, 00-99)";
    return std::nullopt;
  }
  // The cell of the last pair, counted from the south-west corner of the
  // grid, then its centre.
  const std::size_t pairs = loc.size() / 2;
  std::int64_t x = 0;
  std::int64_t y = 0;
  for (std::size_t pair = 0; pair < pairs; ++pair) {
    x = x * divisions(pair) + index_of(loc[2 * pair], pair);
    y = y * divisions(pair) + index_of(loc[2 * pair + 1], pair);
  }
  const std::int64_t cells = cells_across(pairs);
  return LatLon{centre_of(y, 2 * kMaxLatitude, cells), centre_of(x, 2 * kMaxLongitude, cells)};
}

std::string locator_of(const LatLon& pos, std::size_t pairs) {
  if (pairs < 1 || pairs > kMaxPairs) return {};
  // Longitude goes round: 180 east is 180 west, the west edge of the
  // first column. Latitude does not: the north pole is in the top row.
  const double lon = pos.lon >= kMaxLongitude ? pos.lon - 2 * kMaxLongitude : pos.lon;
  const std::int64_t cells = cells_across(pairs);
  std::int64_t x = cell_of(lon + kMaxLongitude, 2 * kMaxLongitude, cells);
  std::int64_t y = cell_of(pos.lat + kMaxLatitude, 2 * kMaxLatitude, cells);
  std::string out(2 * pairs, ' ');
  for (std::size_t pair = pairs; pair-- > 0;) {
    const int div = divisions(pair);
    out[2 * pair] = char_of(static_cast<int>(x % div), pair);
    out[2 * pair + 1] = char_of(static_cast<int>(y % div), pair);
    x /= div;
    y /= div;
  }
  return out;
}

}  // namespace rbear::data
