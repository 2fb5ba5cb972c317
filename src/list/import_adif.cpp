// ADIF logs.
#include <algorithm>
#include <cctype>
#include <charconv>

#include "list/import.h"

namespace rbear::list {

namespace {

std::string upper_text(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The fields of one record that give a station.
struct Fields {
  std::size_t line = 0;
  bool any = false;
  std::optional<std::string> call, lat, lon, grid, grid_ext;
  std::optional<std::string> my_lat, my_lon, my_grid, my_grid_ext;  // the operator's own
};

// The slot of one of the operator's own fields, or nullptr.
std::optional<std::string>* operator_slot(Fields& r, const std::string& name) {
  return name == "MY_LAT"              ? &r.my_lat
         : name == "MY_LON"            ? &r.my_lon
         : name == "MY_GRIDSQUARE"     ? &r.my_grid
         : name == "MY_GRIDSQUARE_EXT" ? &r.my_grid_ext
                                       : nullptr;
}

void keep_field(Fields& r, const std::string& name, std::string_view data) {
  std::optional<std::string>* slot = name == "CALL"             ? &r.call
                                     : name == "LAT"            ? &r.lat
                                     : name == "LON"            ? &r.lon
                                     : name == "GRIDSQUARE"     ? &r.grid
                                     : name == "GRIDSQUARE_EXT" ? &r.grid_ext
                                                                : operator_slot(r, name);
  if (slot != nullptr) *slot = std::string(data);
}

// The longest locator of MY_GRIDSQUARE and MY_GRIDSQUARE_EXT together.
constexpr std::size_t kLongestOperatorLocator = 12;

// The operator's position of a record: MY_LAT and MY_LON (both exactly 0
// is the log's placeholder for none), else MY_GRIDSQUARE with
// MY_GRIDSQUARE_EXT.
void operator_position(const Fields& f, ImportRecord& rec) {
  if (f.my_lat && f.my_lon) {
    const std::optional<double> lat = parse_adif_location(*f.my_lat, Axis::kLatitude, rec.my_error);
    const std::optional<double> lon =
        lat ? parse_adif_location(*f.my_lon, Axis::kLongitude, rec.my_error) : std::nullopt;
    if (lat && lon && (*lat != 0 || *lon != 0)) rec.my_pos = LatLon{*lat, *lon};
    if (rec.my_pos || !(lat && lon) || !f.my_grid) return;
  }
  if (f.my_grid) {
    const std::string locator = *f.my_grid + (f.my_grid_ext ? *f.my_grid_ext : std::string());
    rec.my_pos = locator_centre(locator, rec.my_error, kLongestOperatorLocator);
  }
}

ImportRecord station(const Fields& f) {
  ImportRecord rec;
  rec.line = f.line;
  operator_position(f, rec);
  if (!f.call || f.call->empty()) {
    rec.error = "the record has no CALL";
    return rec;
  }
  rec.name = *f.call;
  std::string reason;
  if (f.lat && f.lon) {
    const std::optional<double> lat = parse_adif_location(*f.lat, Axis::kLatitude, reason);
    const std::optional<double> lon =
        lat ? parse_adif_location(*f.lon, Axis::kLongitude, reason) : std::nullopt;
    if (lat && lon) rec.pos = LatLon{*lat, *lon};
  } else if (f.grid) {
    const std::string locator = *f.grid + (f.grid_ext ? *f.grid_ext : std::string());
    rec.pos = locator_centre(locator, reason, 12);
  } else {
    reason = "the record has neither LAT and LON nor GRIDSQUARE";
    rec.no_position = true;
  }
  if (!rec.pos) rec.error = rec.name + ": " + reason;
  return rec;
}

}  // namespace

ImportResult import_adif(std::string_view text) {
  ImportResult result;
  std::size_t at = 0;
  // A header is there when the text does not start with a field: it ends
  // at <EOH>.
  if (!text.empty() && text[0] != '<') {
    const std::string head =
        upper_text(text.substr(0, std::min(text.size(), std::size_t{1} << 20)));
    const std::size_t eoh = head.find("<EOH>");
    if (eoh == std::string::npos) {
      result.file_error = "not an ADIF log: no <EOH> after its header";
      return result;
    }
    at = eoh + 5;
  }
  Fields fields;
  std::size_t line = line_at(text, at);
  std::size_t counted = at;
  while (true) {
    const std::size_t open = text.find('<', at);
    if (open == std::string_view::npos) break;
    line += static_cast<std::size_t>(std::count_if(text.begin() + counted, text.begin() + open,
                                                   [&](char c) { return c == '\n'; }));
    counted = open;
    const std::size_t close = text.find('>', open);
    if (close == std::string_view::npos) {
      result.file_error = "a field tag is not closed by '>'";
      result.file_error_line = line;
      return result;
    }
    const std::string_view tag = text.substr(open + 1, close - open - 1);
    const std::size_t colon = tag.find(':');
    const std::string name = upper_text(tag.substr(0, colon));
    if (!fields.any) fields.line = line;
    if (colon == std::string_view::npos) {
      at = close + 1;
      if (name == "EOR") {
        if (fields.any) result.records.push_back(station(fields));
        fields = Fields{};
      } else if (name == "EOH") {
        fields = Fields{};  // a header after all: what came before was not a record
      }
      continue;
    }
    // <NAME:LENGTH[:TYPE]>: the length in decimal digits.
    std::string_view length_text = tag.substr(colon + 1);
    length_text = length_text.substr(0, length_text.find(':'));
    std::size_t length = 0;
    const auto [end, ec] =
        std::from_chars(length_text.data(), length_text.data() + length_text.size(), length);
    if (ec != std::errc() || end != length_text.data() + length_text.size() || name.empty()) {
      result.file_error = "\"<" + std::string(tag.substr(0, 40)) + ">\" is not an ADIF field";
      result.file_error_line = line;
      return result;
    }
    if (close + 1 + length > text.size()) {
      result.file_error = "the field " + name + " is cut short: " + std::to_string(length) +
                          " characters announced, " + std::to_string(text.size() - close - 1) +
                          " left";
      result.file_error_line = line;
      return result;
    }
    fields.any = true;
    keep_field(fields, name, text.substr(close + 1, length));
    at = close + 1 + length;
  }
  if (fields.any && (fields.call || fields.grid || fields.lat)) {
    result.file_error = "the last record is not ended by <EOR>";
    result.file_error_line = fields.line;
    return result;
  }
  if (result.records.empty()) result.file_error = "no records in the file (no <EOR>)";
  return result;
}

}  // namespace rbear::list
