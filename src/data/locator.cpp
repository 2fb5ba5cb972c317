// Maidenhead locators: the grid of fields, squares, subsquares and the
// finer pairs below them, worked out from the degrees.
#include "data/locator.h"

#include <array>
#include <cctype>
#include <cmath>

#include "data/read_files.h"

namespace rbear::data {

namespace {

constexpr double kMaxLatitude = 90;
constexpr double kMaxLongitude = 180;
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

// The cells of each pair, degrees of longitude and of latitude: a field
// is 20 by 10 degrees.
struct Cell {
  double lon;
  double lat;
};
constexpr std::array<Cell, kMaxPairs> kCells = [] {
  std::array<Cell, kMaxPairs> cells{};
  Cell cell{2 * kMaxLongitude, 2 * kMaxLatitude};
  for (std::size_t pair = 0; pair < kMaxPairs; ++pair) {
    cell.lon /= divisions(pair);
    cell.lat /= divisions(pair);
    cells[pair] = cell;
  }
  return cells;
}();

char upper(char c) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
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

// The index of the cell that holds `offset` (degrees from the cell's
// west or south edge, `size` a cell), within the pair's divisions: an
// offset at the far edge (the north pole, or rounding) is in the last cell.
int cell_index(double offset, double size, int div) {
  const double k = std::floor(offset / size);
  if (!(k > 0)) return 0;
  return k >= div ? div - 1 : static_cast<int>(k);
}

}  // namespace

std::optional<LatLon> locator_centre(std::string_view locator, std::string& reason,
                                     std::size_t longest) {
  const std::string_view loc = trimmed(locator);
  bool valid = loc.size() >= 4 && loc.size() <= longest && loc.size() <= 2 * kMaxPairs &&
               loc.size() % 2 == 0;
  for (std::size_t i = 0; valid && i < loc.size(); ++i) valid = index_of(loc[i], i / 2) >= 0;
  if (!valid) {
    reason = "\"" + shown_field(loc) + "\" is not a Maidenhead locator (" +
             (longest > kTypedLocator ? "4 to 12" : "4, 6 or 8") +
             " characters: AA-RR, 00-99, AA-XX, 00-99)";
    return std::nullopt;
  }
  // The south-west corner of the last pair's cell, then half a cell on.
  LatLon pos{-kMaxLatitude, -kMaxLongitude};
  const std::size_t pairs = loc.size() / 2;
  for (std::size_t pair = 0; pair < pairs; ++pair) {
    pos.lon += index_of(loc[2 * pair], pair) * kCells[pair].lon;
    pos.lat += index_of(loc[2 * pair + 1], pair) * kCells[pair].lat;
  }
  pos.lon += kCells[pairs - 1].lon / 2;
  pos.lat += kCells[pairs - 1].lat / 2;
  return pos;
}

std::string locator_of(const LatLon& pos, std::size_t pairs) {
  if (pairs < 1 || pairs > kMaxPairs) return {};
  // Longitude goes round: 180 east is 180 west, the west edge of the
  // first column. Latitude does not: the north pole is in the top row.
  double lon = (pos.lon >= kMaxLongitude ? pos.lon - 2 * kMaxLongitude : pos.lon) + kMaxLongitude;
  double lat = pos.lat + kMaxLatitude;
  std::string out;
  for (std::size_t pair = 0; pair < pairs; ++pair) {
    const int div = divisions(pair);
    const int x = cell_index(lon, kCells[pair].lon, div);
    const int y = cell_index(lat, kCells[pair].lat, div);
    lon -= x * kCells[pair].lon;
    lat -= y * kCells[pair].lat;
    out += char_of(x, pair);
    out += char_of(y, pair);
  }
  return out;
}

}  // namespace rbear::data
