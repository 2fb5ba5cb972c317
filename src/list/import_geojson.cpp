// GeoJSON (RFC 7946), read with nlohmann/json.
#include <cstddef>
#include <iterator>
#include <nlohmann/json.hpp>

#include "list/import.h"

namespace rbear::list {

namespace {

using nlohmann::json;

// Reads the text a character at a time for the parser and counts the line
// ends it has passed, so that the parser's callback learns on which line
// each object begins.
class CountingIterator {
 public:
  // The names the standard library's iterator traits look for.
  // NOLINTBEGIN(readability-identifier-naming)
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;
  // NOLINTEND(readability-identifier-naming)

  CountingIterator(const char* p, std::size_t* lines) : p_(p), lines_(lines) {}
  reference operator*() const { return *p_; }
  CountingIterator& operator++() {
    // Counted on leaving the line feed, so the count taken just after a '{' is read still belongs
    // to that brace's line.
    if (*p_ == '\n') ++*lines_;
    ++p_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const CountingIterator& o) const { return p_ == o.p_; }
  bool operator!=(const CountingIterator& o) const { return p_ != o.p_; }

 private:
  const char* p_;
  // Points at the caller's counter, so copies made by the parser add to the same count the
  // callback reads.
  std::size_t* lines_;
};

ImportRecord feature_record(const json& feature, std::size_t line, ImportResult& result) {
  ImportRecord rec;
  rec.line = line;
  const json* props = feature.contains("properties") && feature["properties"].is_object()
                          ? &feature["properties"]
                          : nullptr;
  // "name" is preferred; one that is not a string, such as a number, gives way to "call".
  for (const char* key : {"name", "call"}) {
    if (props != nullptr && props->contains(key) && (*props)[key].is_string()) {
      rec.name = (*props)[key].get<std::string>();
      break;
    }
  }
  // A missing geometry and a null one both end as type "no" and are noted, not reported as errors.
  const json& geometry = feature.contains("geometry") ? feature["geometry"] : json();
  const std::string type =
      geometry.is_object() && geometry.contains("type") && geometry["type"].is_string()
          ? geometry["type"].get<std::string>()
          : std::string("no");
  if (type != "Point") {
    result.notes.push_back({line, "a feature with " + (type == "no" ? "no" : "a " + type) +
                                      " geometry, not a Point: passed over"});
    // Real lines start at 1, so 0 tells import_geojson to leave this record out; the note speaks
    // for it.
    rec.line = 0;  // no record
    return rec;
  }
  if (rec.name.empty()) {
    rec.error = "the feature has no \"name\" or \"call\" property";
    return rec;
  }
  const json& coords = geometry.contains("coordinates") ? geometry["coordinates"] : json();
  // Further numbers, such as an altitude, are accepted and ignored.
  if (!coords.is_array() || coords.size() < 2 || !coords[0].is_number() || !coords[1].is_number()) {
    rec.error = rec.name + ": the point has no [longitude, latitude] coordinates";
    return rec;
  }
  // GeoJSON puts longitude first: [10, 50] is latitude 50, longitude 10.
  const double lon = coords[0].get<double>();
  const double lat = coords[1].get<double>();
  // Both limits are inclusive, and the negated form would refuse a NaN as well: [10, 90] passes,
  // [10, 91] does not.
  if (!(std::fabs(lat) <= 90) || !(std::fabs(lon) <= 180)) {
    rec.error = rec.name + ": the point [" + coords[0].dump() + ", " + coords[1].dump() +
                "] lies off the globe";
    return rec;
  }
  rec.pos = LatLon{lat, lon};
  return rec;
}

}  // namespace

ImportResult import_geojson(std::string_view text) {
  ImportResult result;
  std::size_t lines = 0;
  std::vector<std::size_t> feature_lines;  // where each object in "features" begins
  std::string root_key;
  const json::parser_callback_t note_lines = [&](int depth, json::parse_event_t event,
                                                 json& parsed) {
    // Depth is 0 for the root object, 1 for its keys and 2 for what stands inside their arrays.
    // Remembering the latest root key keeps objects in another root array out of feature_lines.
    if (event == json::parse_event_t::key && depth == 1) root_key = parsed.get<std::string>();
    if (event == json::parse_event_t::object_start && depth == 2 && root_key == "features") {
      feature_lines.push_back(lines + 1);
    }
    // Keeps the value in the document; false would discard it.
    return true;
  };
  json doc;
  try {
    doc = json::parse(CountingIterator(text.data(), &lines),
                      CountingIterator(text.data() + text.size(), &lines), note_lines);
  } catch (const json::parse_error& e) {
    result.file_error = "not JSON: " + std::string(e.what());
    // e.byte counts from 1, while line_at takes an offset from 0.
    result.file_error_line = line_at(text, e.byte > 0 ? e.byte - 1 : 0);
    return result;
  }
  const std::string type = doc.is_object() && doc.contains("type") && doc["type"].is_string()
                               ? doc["type"].get<std::string>()
                               : std::string();
  if (type == "Feature") {
    const ImportRecord rec = feature_record(doc, 1, result);
    if (rec.line != 0) result.records.push_back(rec);
  } else if (type == "FeatureCollection" && doc.contains("features") &&
             doc["features"].is_array()) {
    const json& features = doc["features"];
    for (std::size_t k = 0; k < features.size(); ++k) {
      const std::size_t line = k < feature_lines.size() ? feature_lines[k] : 1;
      // feature_record would take such an element for a feature without geometry and merely note
      // it; here it becomes an error.
      if (!features[k].is_object()) {
        result.records.push_back({line, "", std::nullopt, "a feature that is not an object"});
        continue;
      }
      const ImportRecord rec = feature_record(features[k], line, result);
      if (rec.line != 0) result.records.push_back(rec);
    }
  } else {
    result.file_error = "not a GeoJSON FeatureCollection or Feature";
    return result;
  }
  // A file whose features were all passed over has notes and so is no error; an empty "features"
  // array is.
  if (result.records.empty() && result.notes.empty()) result.file_error = "no features in the file";
  return result;
}

}  // namespace rbear::list
