// The GeoJSON export: the properties made with nlohmann/json, the
// coordinates written as numbers.
#include <nlohmann/json.hpp>

#include "list/export_formats.h"

namespace rbear::list {

namespace {

// Properties in the order they are given, not sorted.
using Json = nlohmann::ordered_json;

void append_position(std::string& out, const LatLon& p) {
  out += '[';
  out += number_text(path_degrees(p.lon));
  out += ',';
  out += number_text(path_degrees(p.lat));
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

// A feature: its properties made by nlohmann/json (which escapes the
// names), its geometry of numbers written directly, many to a station.
template <class Geometry>
void append_feature(std::string& out, bool& first, const Json& properties, Geometry geometry) {
  out += first ? "\n" : ",\n";
  first = false;
  out += R"({"type":"Feature","properties":)";
  out += properties.dump(-1, ' ', false, Json::error_handler_t::replace);
  out += R"(,"geometry":)";
  geometry(out);
  out += '}';
}

}  // namespace

std::string geojson_text(const ExportData& data) {
  std::string out = R"({"type":"FeatureCollection","features":[)";
  bool first = true;
  append_feature(out, first,
                 {{"role", "home"},
                  {"latitude", data.home.pos.lat},
                  {"longitude", data.home.pos.lon},
                  {"locator", data.home.locator}},
                 [&](std::string& o) { append_point(o, data.home.pos); });
  for (const ExportRow& r : data.rows) {
    append_feature(out, first,
                   {{"role", "station"},
                    {"name", r.name},
                    {"latitude", r.pos.lat},
                    {"longitude", r.pos.lon},
                    {"bearing", r.bearing},
                    {"range_mi", r.range_mi},
                    {"range_km", r.range_km},
                    {"long_path_bearing", r.long_path_bearing},
                    {"long_path_range_mi", r.long_path_range_mi},
                    {"locator", r.locator}},
                   [&](std::string& o) { append_point(o, r.pos); });
    append_feature(out, first, {{"role", "path"}, {"name", r.name}}, [&](std::string& o) {
      append_path(o, great_circle_path(data.home.pos, r.pos));
    });
  }
  out += "\n]}\n";
  return out;
}

}  // namespace rbear::list
