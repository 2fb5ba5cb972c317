// The GeoJSON export, each feature made with nlohmann/json.
#include <nlohmann/json.hpp>

#include "list/export_formats.h"

namespace rbear::list {

namespace {

// Properties in the order they are given, not sorted.
using Json = nlohmann::ordered_json;

Json position(const LatLon& p) {
  return Json::array({path_degrees(p.lon), path_degrees(p.lat)});
}

Json point(const LatLon& p) {
  return {{"type", "Point"}, {"coordinates", position(p)}};
}

Json path_geometry(const std::vector<PathPart>& parts) {
  auto line = [](const PathPart& part) {
    Json coords = Json::array();
    for (const LatLon& p : part) coords.push_back(position(p));
    return coords;
  };
  if (parts.size() == 1) return {{"type", "LineString"}, {"coordinates", line(parts[0])}};
  Json lines = Json::array();
  for (const PathPart& part : parts) lines.push_back(line(part));
  return {{"type", "MultiLineString"}, {"coordinates", lines}};
}

void append_feature(std::string& out, bool& first, Json properties, Json geometry) {
  const Json feature = {{"type", "Feature"},
                        {"properties", std::move(properties)},
                        {"geometry", std::move(geometry)}};
  out += first ? "\n" : ",\n";
  first = false;
  out += feature.dump(-1, ' ', false, Json::error_handler_t::replace);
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
                 point(data.home.pos));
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
                   point(r.pos));
    append_feature(out, first, {{"role", "path"}, {"name", r.name}},
                   path_geometry(great_circle_path(data.home.pos, r.pos)));
  }
  out += "\n]}\n";
  return out;
}

}  // namespace rbear::list
