// Positions: decimal numbers, hemisphere letters, Maidenhead locators
// (data/locator.h) and ADIF locations.
#include "data/position.h"

#include <cctype>
#include <charconv>
#include <cmath>

#include "data/read_files.h"

namespace rbear::data {

namespace {

constexpr double kMaxLatitude = 90;
constexpr double kMaxLongitude = 180;
constexpr double kMinutesPerDegree = 60;
constexpr std::size_t kTypedLocator = 8;

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) {
    text.remove_suffix(1);
  }
  return text;
}

char upper(char c) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// A decimal number and nothing else: digits with an optional point and an
// optional leading sign (no exponent, no "inf", no "nan").
std::optional<double> decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const std::size_t k = (text[0] == '+' || text[0] == '-') ? 1 : 0;
  bool digit = false;
  bool point = false;
  for (std::size_t i = k; i < text.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(text[i])) != 0) {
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

bool within(double value, Axis axis, std::string& reason, std::string_view text) {
  const double limit = axis == Axis::kLatitude ? kMaxLatitude : kMaxLongitude;
  if (std::fabs(value) <= limit) return true;
  reason = std::string(axis_name(axis)) + " " + std::string(text) + " is beyond " +
           (axis == Axis::kLatitude ? "90" : "180") + " degrees";
  return false;
}

bool looks_like_locator(std::string_view text) {
  return text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) != 0 &&
         std::isalpha(static_cast<unsigned char>(text[1])) != 0;
}

}  // namespace

std::optional<double> parse_coordinate(std::string_view text, Axis axis, std::string& reason) {
  text = trimmed(text);
  std::string_view number = text;
  int sign = 1;
  if (!number.empty() && is_hemisphere(number.back())) {
    sign = hemisphere_sign(number.back(), axis);
    number = trimmed(number.substr(0, number.size() - 1));
  } else if (!number.empty() && is_hemisphere(number.front())) {
    sign = hemisphere_sign(number.front(), axis);
    number = trimmed(number.substr(1));
  }
  if (sign == 0) {
    reason = "\"" + shown_field(text) + "\" has the hemisphere letter of the other axis for a " +
             axis_name(axis);
    return std::nullopt;
  }
  const bool lettered = number.size() != text.size();
  if (lettered && !number.empty() && (number[0] == '-' || number[0] == '+')) {
    reason = "\"" + shown_field(text) + "\" has both a sign and a hemisphere letter";
    return std::nullopt;
  }
  const std::optional<double> value = decimal(number);
  if (!value) {
    reason = "\"" + shown_field(text) + "\" is not a decimal " + axis_name(axis);
    return std::nullopt;
  }
  const double signed_value = sign * *value;
  if (!within(signed_value, axis, reason, text)) return std::nullopt;
  return signed_value == 0 ? 0.0 : signed_value;  // never a negative zero
}

std::optional<LatLon> parse_position(std::string_view text, std::string& reason) {
  text = trimmed(text);
  const std::size_t cut = text.find_first_of(" \t,");
  if (cut == std::string_view::npos) {
    if (looks_like_locator(text)) return locator_centre(text, reason, kTypedLocator);
    reason = "\"" + shown_field(text) +
             "\" is not a position: give a latitude and a longitude, or a locator";
    return std::nullopt;
  }
  std::string_view first = trimmed(text.substr(0, cut));
  std::string_view second = trimmed(text.substr(cut + 1));
  if (!second.empty() && second.front() == ',') second = trimmed(second.substr(1));
  // "74.01W 40.71N": the letters say which is which.
  if (!first.empty() && !second.empty()) {
    const char a = upper(first.back());
    const char b = upper(second.back());
    if ((a == 'E' || a == 'W') && (b == 'N' || b == 'S')) std::swap(first, second);
  }
  const std::optional<double> lat = parse_coordinate(first, Axis::kLatitude, reason);
  if (!lat) return std::nullopt;
  const std::optional<double> lon = parse_coordinate(second, Axis::kLongitude, reason);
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
