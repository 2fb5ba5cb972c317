// The GeoJSON export: the strings escaped by nlohmann/json, the numbers
// and the structure written directly (a station gives dozens of them).
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string_view>

#include "data/text_tools.h"
#include "data/xml_text.h"
#include "list/export_formats.h"

namespace rbear::list {

namespace {

// Properties in the order they are given, not sorted.
using Json = nlohmann::ordered_json;

void append_position(std::string& out, const LatLon& p) {
  out += '[';
  append_point_degrees(out, p.lon);
  out += ',';
  append_point_degrees(out, p.lat);
  out += ']';
}

void append_point(std::string& out, const LatLon& p) {
  out += R"({"type":"Point","coordinates":)";
  append_position(out, p);
  out += '}';
}

void append_line(std::string& out, const PathPart& part) {
  out += '[';
  for (std::size_t k = 0; k < part.size(); ++k) {
    if (k > 0) out += ',';
    append_position(out, part[k]);
  }
  out += ']';
}

void append_path(std::string& out, const std::vector<PathPart>& parts) {
  if (parts.size() == 1) {
    out += R"({"type":"LineString","coordinates":)";
    append_line(out, parts[0]);
  } else {
    out += R"({"type":"MultiLineString","coordinates":[)";
    for (std::size_t k = 0; k < parts.size(); ++k) {
      if (k > 0) out += ',';
      append_line(out, parts[k]);
    }
    out += ']';
  }
  out += '}';
}

// A JSON string, escaped by nlohmann/json; bytes that are not UTF-8 (and
// the control characters) shown as their code page 437 glyphs, as the
// chart and the console show them.
void append_string(std::string& out, std::string_view text) {
  // Printable ASCII but the quote and the backslash is its own JSON text:
  // the common name, written as it is.
  const bool as_it_is = std::all_of(text.begin(), text.end(), [](char c) {
    return c >= ' ' && c <= '~' && c != '"' && c != '\\';
  });
  if (as_it_is) {
    out += '"';
    out += text;
    out += '"';
    return;
  }
  out += Json(data::utf8_text(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// "name":value pairs of a feature's properties, in order.
class Properties {
 public:
  explicit Properties(std::string& out) : out_(out) { out_ += '{'; }
  Properties& text(const char* name, std::string_view value) {
    key(name);
    append_string(out_, value);
    return *this;
  }
  Properties& number(const char* name, double value) {
    key(name);
    data::append_shortest(out_, value);
    return *this;
  }
  void end() { out_ += '}'; }

 private:
  void key(const char* name) {
    if (!first_) out_ += ',';
    first_ = false;
    out_ += '"';
    out_ += name;
    out_ += "\":";
  }
  std::string& out_;
  bool first_ = true;
};

// Every feature after the home's follows a comma.
void begin_feature(std::string& out, bool first = false) {
  out += first ? "\n" : ",\n";
  out += R"({"type":"Feature","properties":)";
}

void begin_geometry(std::string& out) {
  out += R"(,"geometry":)";
}

void geojson_head(std::string& out) {
  out += R"({"type":"FeatureCollection","features":[)";
}

void geojson_home(std::string& out, const ExportHome& home) {
  begin_feature(out, true);
  Properties(out)
      .text("role", "home")
      .number("latitude", home.pos.lat)
      .number("longitude", home.pos.lon)
      .text("locator", home.locator)
      .end();
  begin_geometry(out);
  append_point(out, home.pos);
  out += '}';
}

void geojson_row(std::string& out, const ExportRow& r) {
  begin_feature(out);
  Properties(out)
      .text("role", "station")
      .text(kPropertyNames[0], r.name)
      .number(kPropertyNames[1], r.pos.lat)
      .number(kPropertyNames[2], r.pos.lon)
      .number(kPropertyNames[3], r.bearing)
      .number(kPropertyNames[4], r.range_mi)
      .number(kPropertyNames[5], static_cast<double>(r.range_km))
      .number(kPropertyNames[6], r.long_path_bearing)
      .number(kPropertyNames[7], static_cast<double>(r.long_path_range_mi))
      .text(kPropertyNames[8], r.locator)
      .end();
  begin_geometry(out);
  append_point(out, r.pos);
  out += '}';
  begin_feature(out);
  Properties(out).text("role", "path").text("name", r.name).end();
  begin_geometry(out);
  append_path(out, great_circle_path(r.from, r.pos));
  out += '}';
}

}  // namespace

extern const ExportFormatter kGeoJsonExport;
const ExportFormatter kGeoJsonExport{geojson_head, geojson_home, geojson_row, "\n]}\n"};

}  // namespace rbear::list
