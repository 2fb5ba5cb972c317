// Fitting values and names into the list's columns.
#include "list/field_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "data/lat_lon.h"
#include "station/fields.h"
#include "text/number_text.h"

namespace rbear::list {

namespace {

constexpr int kMostDecimals = 9;

// `text` as the field conversion reads it, if it does.
std::optional<double> read_back(std::string_view text) {
  const Conversion c = TEXT_TO_REAL(text);
  if (c.code != 0) return std::nullopt;
  return static_cast<double>(c.value);
}

// `value` with `decimals` digits after the point, rounded to nearest.
std::string fixed(double value, int decimals) {
  char buf[64];
  const auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  return ec == std::errc() ? std::string(buf, end) : std::string();
}

// The number of bytes of the UTF-8 sequence that starts at name[i]: 2 to
// 4 when its lead byte says so and the continuation bytes (0x80-0xBF) that
// it calls for follow; else 1, the byte standing alone, so that a lead byte
// never takes a control character (a line end, Ctrl-Z) with it.
std::size_t sequence_length(std::string_view name, std::size_t i) {
  const auto lead = static_cast<unsigned char>(name[i]);
  const std::size_t n = lead >= 0xF0 && lead < 0xF8   ? 4
                        : lead >= 0xE0 && lead < 0xF0 ? 3
                        : lead >= 0xC0 && lead < 0xE0 ? 2
                                                      : 1;
  if (n == 1 || i + n > name.size()) return 1;
  for (std::size_t k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(name[i + k]);
    if (c < 0x80 || c > 0xBF) return 1;
  }
  return n;
}

// A byte the list may not hold in a name: a C0 control character (among
// them CR, LF and Ctrl-Z, which would split or end the list) or DEL.
bool is_control(unsigned char c) {
  constexpr unsigned char kFirstPrintable = 0x20;
  constexpr unsigned char kDelete = 0x7F;
  return c < kFirstPrintable || c == kDelete;
}

}  // namespace

std::optional<FieldText> fit_field(double value, std::size_t width) {
  std::optional<FieldText> best;
  double best_error = 0;
  // The value given as it was typed may differ from its double in the last
  // bit only; a text that reads back within that is exact.
  const double exact_within = 1e-12 * std::fmax(1.0, std::fabs(value));
  // The fewest decimals among the nearest texts: an exact value keeps its
  // own digits ("74.01", not "74.010"), and the leading zero stays where
  // dropping it gains nothing. More decimals only make the text longer, so
  // the search ends at the first that cannot fit, or at an exact text.
  for (int decimals = 0; decimals <= kMostDecimals; ++decimals) {
    std::string text = fixed(value, decimals);
    const std::size_t zero = text.find("0.");
    const bool leading_zero = zero == 0 || (zero == 1 && text[0] == '-');
    if (text.size() - (leading_zero ? 1 : 0) > width) break;
    // "-0.5" as "-.5" too, when the conversion takes it: one more digit.
    for (int form = 0; form < 2; ++form) {
      if (form == 1) {
        if (!leading_zero) break;
        text.erase(zero, 1);
      }
      if (text.size() > width) continue;
      const std::optional<double> back = read_back(text);
      if (!back) continue;
      const double error = std::fabs(*back - value);
      if (!best || error < best_error) {
        best =
            FieldText{std::string(width - text.size(), ' ') + text, *back, error <= exact_within};
        best_error = error;
      }
    }
    if (best && best->exact) break;
  }
  return best;
}

NameText fit_name(std::string_view name) {
  NameText out{std::string(), false, false};
  std::size_t i = 0;
  while (i < name.size()) {
    const auto lead = static_cast<unsigned char>(name[i]);
    const std::size_t n = sequence_length(name, i);
    if (out.text.size() + n > kNameWidth) {
      out.cut = true;
      break;
    }
    if (n == 1 && is_control(lead)) {
      out.text += ' ';
      out.blanked = true;
    } else {
      out.text.append(name.substr(i, n));
    }
    i += n;
  }
  out.text.resize(kNameWidth, ' ');
  return out;
}

std::optional<PositionFields> position_fields(const LatLon& pos) {
  std::optional<FieldText> lat = fit_field(pos.lat, kLatWidth);
  std::optional<FieldText> lon = fit_field(data::west_positive(pos.lon), kLonWidth);
  if (!lat || !lon) return std::nullopt;
  return PositionFields{*lat, *lon};
}

std::string precision_note(const char* what, double given, const FieldText& field) {
  if (field.exact) return {};
  const std::size_t start = field.text.find_first_not_of(' ');
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f", given);
  return std::string(what) + " " + buf + " written as " + field.text.substr(start) + " (" +
         std::to_string(field.text.size()) + " columns)";
}

}  // namespace rbear::list
