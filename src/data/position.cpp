// Positions: decimal numbers, degrees-minutes-seconds, hemisphere letters,
// Maidenhead locators (data/locator.h) and ADIF locations.
#include "data/position.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <vector>

#include "data/read_files.h"
#include "data/text_tools.h"

namespace rbear::data {

namespace {

constexpr double kMinutesPerDegree = 60;
constexpr double kSecondsPerDegree = 3600;
constexpr std::size_t kTypedLocator = 8;

bool is_digit(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// A decimal number and nothing else: digits with an optional point and an
// optional leading sign (no exponent, no "inf", no "nan").
std::optional<double> decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const std::size_t k = (text[0] == '+' || text[0] == '-') ? 1 : 0;
  bool digit = false;
  bool point = false;
  for (std::size_t i = k; i < text.size(); ++i) {
    if (is_digit(text[i])) {
      digit = true;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  if (!digit) return std::nullopt;
  double value = 0;
  // from_chars takes a minus sign but no plus sign.
  const char* first = text.data() + (text[0] == '+' ? 1 : 0);
  const char* last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || end != last) return std::nullopt;
  return value;
}

const char* axis_name(Axis axis) {
  return axis == Axis::kLatitude ? "latitude" : "longitude";
}

// The hemisphere letter's sign: +1 for N or E, -1 for S or W, 0 for a
// letter of the other axis or none.
int hemisphere_sign(char letter, Axis axis) {
  const char c = upper(letter);
  if (axis == Axis::kLatitude) return c == 'N' ? 1 : c == 'S' ? -1 : 0;
  return c == 'E' ? 1 : c == 'W' ? -1 : 0;
}

bool is_hemisphere(char c) {
  const char u = upper(c);
  return u == 'N' || u == 'S' || u == 'E' || u == 'W';
}

bool is_longitude_letter(char c) {
  const char u = upper(c);
  return u == 'E' || u == 'W';
}

bool within(double value, Axis axis, std::string& reason, std::string_view text) {
  const double limit = axis == Axis::kLatitude ? kMaxLatitude : kMaxLongitude;
  if (std::fabs(value) <= limit) return true;
  reason = std::string(axis_name(axis)) + " " + shown_field(text) + " is beyond " +
           (axis == Axis::kLatitude ? "90" : "180") + " degrees";
  return false;
}

// The place of a number in a coordinate: degrees, minutes or seconds,
// from its mark; kUnmarked takes the place after the one before it.
enum class Place : unsigned char { kDegrees, kMinutes, kSeconds, kUnmarked };

// The marks people write after each place, as UTF-8 (the degree sign and
// the masculine ordinal that stands for it; apostrophe and prime; quote
// and double prime).
struct Mark {
  std::string_view text;
  Place place;
};
constexpr std::array<Mark, 7> kMarks = {{{"\xC2\xB0", Place::kDegrees},
                                         {"\xC2\xBA", Place::kDegrees},
                                         {"'", Place::kMinutes},
                                         {"\xE2\x80\xB2", Place::kMinutes},
                                         {"\"", Place::kSeconds},
                                         {"\xE2\x80\xB3", Place::kSeconds},
                                         {"''", Place::kSeconds}}};

struct Number {
  std::string_view text;  // with its sign, if any
  Place place = Place::kUnmarked;
};

// One coordinate as written: its numbers and its hemisphere letters.
struct Group {
  std::vector<Number> numbers;
  char leading = 0;       // a hemisphere letter before the numbers, or 0
  char trailing = 0;      // one after them, or 0
  std::size_t begin = 0;  // the bytes of the text it was written in
  std::size_t end = 0;
  [[nodiscard]] bool empty() const { return numbers.empty() && leading == 0 && trailing == 0; }
};

// The longest mark at the start of `text`, or nullptr.
const Mark* mark_at(std::string_view text) {
  const Mark* best = nullptr;
  for (const Mark& m : kMarks) {
    if (text.substr(0, m.text.size()) == m.text &&
        (best == nullptr || m.text.size() > best->text.size())) {
      best = &m;
    }
  }
  return best;
}

// Splits `text` into coordinates: a group ends at a comma, at a hemisphere
// letter after its numbers, and before a number that cannot continue it
// (a degree mark, a sign, a number after seconds).
// Returns false on a byte that belongs to no coordinate.
bool split_groups(std::string_view text, std::vector<Group>& groups) {
  Group cur;
  auto close = [&] {
    if (!cur.empty()) groups.push_back(cur);
    cur = Group{};
  };
  // A group starts at the first byte of its first token.
  auto open_at = [&](std::size_t at) {
    if (cur.empty()) cur.begin = at;
  };
  std::size_t i = 0;
  bool comma_after = false;  // a comma came after the last coordinate closed
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ' || c == '\t') {
      ++i;
      continue;
    }
    if (c == ',') {
      // One comma between two coordinates, also after a letter that ended
      // the first (40.71 N, 74.01 W).
      if (cur.empty() && (groups.empty() || comma_after)) return false;
      close();
      comma_after = true;
      ++i;
      continue;
    }
    comma_after = false;
    if (is_hemisphere(c)) {
      if (!cur.numbers.empty() && cur.leading == 0) {
        cur.trailing = c;
        cur.end = ++i;
        close();
        continue;
      }
      if (!cur.numbers.empty()) close();
      if (cur.leading != 0) return false;
      open_at(i);
      cur.leading = c;
      cur.end = ++i;
    } else if (is_digit(c) || c == '.' || c == '+' || c == '-') {
      const std::size_t start = i;
      if (c == '+' || c == '-') ++i;
      while (i < text.size() && (is_digit(text[i]) || text[i] == '.')) ++i;
      Number n{text.substr(start, i - start)};
      if (const Mark* m = mark_at(text.substr(i)); m != nullptr) {
        n.place = m->place;
        i += m->text.size();
      }
      const bool signed_number = c == '+' || c == '-';
      const bool starts_new =
          !cur.numbers.empty() && (n.place == Place::kDegrees || signed_number ||
                                   cur.numbers.back().place == Place::kSeconds);
      if (starts_new) close();
      open_at(start);
      cur.numbers.push_back(n);
      cur.end = i;
    } else {
      return false;
    }
  }
  close();
  return true;
}

bool any_mark_or_letter(const Group& g) {
  if (g.leading != 0 || g.trailing != 0) return true;
  for (const Number& n : g.numbers) {
    if (n.place != Place::kUnmarked) return true;
  }
  return false;
}

// The value of one coordinate, degrees, north or east positive.
std::optional<double> group_value(const Group& g, Axis axis, std::string_view whole,
                                  std::string& reason) {
  const std::string_view text = whole.substr(g.begin, g.end - g.begin);
  const std::string shown = "\"" + shown_field(text) + "\"";
  if (g.numbers.empty()) {
    reason = shown + " is not a " + axis_name(axis);
    return std::nullopt;
  }
  if (g.leading != 0 && g.trailing != 0) {
    reason = shown + " has two hemisphere letters";
    return std::nullopt;
  }
  const char letter = g.leading != 0 ? g.leading : g.trailing;
  const int sign = letter == 0 ? 1 : hemisphere_sign(letter, axis);
  if (sign == 0) {
    reason = shown + " has the hemisphere letter of the other axis for a " + axis_name(axis);
    return std::nullopt;
  }
  // The sign of the degrees stands for the whole coordinate: -33 52 is
  // 33 degrees 52 minutes south.
  double magnitude = 0;
  int place = -1;
  for (std::size_t k = 0; k < g.numbers.size(); ++k) {
    const Number& n = g.numbers[k];
    const bool has_sign = n.text[0] == '-' || n.text[0] == '+';
    if (has_sign && letter != 0) {
      reason = shown + " has both a sign and a hemisphere letter";
      return std::nullopt;
    }
    const int p = n.place == Place::kUnmarked ? place + 1 : static_cast<int>(n.place);
    const std::optional<double> part = decimal(n.text);
    const bool fraction = n.text.find('.') != std::string_view::npos;
    const bool last = k + 1 == g.numbers.size();
    if (!part || p <= place || p > static_cast<int>(Place::kSeconds) || (k == 0 && p != 0) ||
        (k > 0 && (has_sign || *part >= kMinutesPerDegree)) || (fraction && !last)) {
      reason = shown + " is not a " + axis_name(axis) +
               (g.numbers.size() > 1 ? " in degrees, minutes and seconds" : "");
      return std::nullopt;
    }
    const double scale = p == 0 ? 1 : p == 1 ? kMinutesPerDegree : kSecondsPerDegree;
    magnitude += std::fabs(*part) / scale;
    place = p;
  }
  double value = g.numbers[0].text[0] == '-' ? -magnitude : magnitude;
  value *= sign;
  if (!within(value, axis, reason, text)) return std::nullopt;
  return value == 0 ? 0.0 : value;  // never a negative zero
}

}  // namespace

bool is_locator_text(std::string_view text) {
  return text.find_first_of(" \t,") == std::string_view::npos && text.size() >= 2 &&
         std::isalpha(static_cast<unsigned char>(text[0])) != 0 &&
         std::isalpha(static_cast<unsigned char>(text[1])) != 0;
}

std::optional<double> parse_coordinate(std::string_view text, Axis axis, std::string& reason) {
  text = trimmed(text);
  std::vector<Group> groups;
  if (!split_groups(text, groups) || groups.size() != 1) {
    reason = "\"" + shown_field(text) + "\" is not a " + axis_name(axis);
    return std::nullopt;
  }
  return group_value(groups[0], axis, text, reason);
}

std::optional<LatLon> parse_position(std::string_view text, std::string& reason) {
  text = trimmed(text);
  const std::string not_position =
      "\"" + shown_field(text) +
      "\" is not a position: give a latitude and a longitude, or a locator";
  if (is_locator_text(text)) {
    return locator_centre(text, reason, kTypedLocator);
  }
  std::vector<Group> groups;
  if (!split_groups(text, groups)) {
    reason = not_position;
    return std::nullopt;
  }
  // Numbers alone, nothing to say where the latitude ends: half each.
  if (groups.size() == 1 && !any_mark_or_letter(groups[0]) && groups[0].numbers.size() % 2 == 0) {
    const Group whole = groups[0];
    const auto half = static_cast<std::ptrdiff_t>(whole.numbers.size() / 2);
    groups.assign(2, Group{});
    groups[0].numbers.assign(whole.numbers.begin(), whole.numbers.begin() + half);
    groups[1].numbers.assign(whole.numbers.begin() + half, whole.numbers.end());
    for (Group& g : groups) {
      g.begin = static_cast<std::size_t>(g.numbers.front().text.data() - text.data());
      g.end = static_cast<std::size_t>(g.numbers.back().text.data() - text.data()) +
              g.numbers.back().text.size();
    }
  }
  if (groups.size() != 2) {
    reason = not_position;
    return std::nullopt;
  }
  // "74.01W 40.71N": the letters say which is which.
  const char a = groups[0].leading != 0 ? groups[0].leading : groups[0].trailing;
  const char b = groups[1].leading != 0 ? groups[1].leading : groups[1].trailing;
  if (is_longitude_letter(a) && b != 0 && !is_longitude_letter(b)) std::swap(groups[0], groups[1]);
  const std::optional<double> lat = group_value(groups[0], Axis::kLatitude, text, reason);
  if (!lat) return std::nullopt;
  const std::optional<double> lon = group_value(groups[1], Axis::kLongitude, text, reason);
  if (!lon) return std::nullopt;
  return LatLon{*lat, *lon};
}

std::optional<double> parse_adif_location(std::string_view text, Axis axis, std::string& reason) {
  // XDDD MM.MMM: a letter, three digits of degrees, a blank, minutes.
  const std::string_view t = trimmed(text);
  const int sign = t.empty() ? 0 : hemisphere_sign(t[0], axis);
  const std::size_t blank = t.find(' ');
  std::optional<double> degrees;
  std::optional<double> minutes;
  if (sign != 0 && blank != std::string_view::npos) {
    const std::string_view d = t.substr(1, blank - 1);
    const bool digits = !d.empty() && d.find_first_not_of("0123456789") == std::string_view::npos;
    if (digits) degrees = decimal(d);
    minutes = decimal(trimmed(t.substr(blank + 1)));
  }
  if (!degrees || !minutes || *minutes < 0 || *minutes >= kMinutesPerDegree) {
    reason = "\"" + shown_field(t) + "\" is not an ADIF " + axis_name(axis) + " (like " +
             (axis == Axis::kLatitude ? "N040 42.600" : "W074 00.600") + ")";
    return std::nullopt;
  }
  const double value = sign * (*degrees + *minutes / kMinutesPerDegree);
  if (!within(value, axis, reason, t)) return std::nullopt;
  return value == 0 ? 0.0 : value;
}

}  // namespace rbear::data
