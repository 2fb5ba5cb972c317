// The KML and CSV exports.
#include <string_view>

#include "data/text_tools.h"
#include "data/xml_text.h"
#include "list/export_formats.h"

namespace rbear::list {

namespace {

// KML puts longitude before latitude, with no blank inside the pair, because blanks separate one
// point from the next.
void append_coordinates(std::string& out, const LatLon& p) {
  append_point_degrees(out, p.lon);
  out += ',';
  append_point_degrees(out, p.lat);
}

// Only `value` is escaped. `name` goes out as it stands, so it must hold nothing XML treats
// specially, as the literals and kPropertyNames passed here do.
void append_data(std::string& out, std::string_view name, std::string_view value) {
  out += "<Data name=\"";
  out += name;
  out += "\"><value>";
  data::append_xml_text(out, value);
  out += "</value></Data>";
}

void append_point(std::string& out, const LatLon& p) {
  out += "<Point><coordinates>";
  append_coordinates(out, p);
  out += "</coordinates></Point>";
}

// The row's properties as texts, in the order of kPropertyNames.
std::vector<std::string> property_texts(const ExportRow& r) {
  // kml_row and csv_head match these to kPropertyNames by index alone, so a property added,
  // dropped or moved here needs the same change there.
  return {data::utf8_text(r.name),
          data::shortest_text(r.pos.lat),
          data::shortest_text(r.pos.lon),
          std::to_string(r.bearing),
          std::to_string(r.range_mi),
          std::to_string(r.range_km),
          std::to_string(r.long_path_bearing),
          std::to_string(r.long_path_range_mi),
          r.locator};
}

// A field with a comma, quote or line end is put in quotes and its own quotes are doubled: A,"B"
// becomes "A,""B""". Other fields go out unchanged.
void append_csv_field(std::string& out, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += field;
    return;
  }
  out += '"';
  for (const char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void kml_head(std::string& out) {
  out +=
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document><name>rbear-list</name>\n";
}

void kml_home(std::string& out, const ExportHome& home) {
  out += "<Placemark><name>home</name><ExtendedData>";
  append_data(out, "role", "home");
  append_data(out, "locator", home.locator);
  out += "</ExtendedData>";
  append_point(out, home.pos);
  out += "</Placemark>\n";
}

// Writes two placemarks for a station, its point with the properties and then its path from home,
// told apart by "role".
void kml_row(std::string& out, const ExportRow& r) {
  out += "<Placemark><name>";
  data::append_xml_text(out, r.name);
  out += "</name><ExtendedData>";
  append_data(out, "role", "station");
  const std::vector<std::string> values = property_texts(r);
  // Starts at 1 because the name, at index 0, is already the placemark's own name.
  for (std::size_t k = 1; k < values.size(); ++k) append_data(out, kPropertyNames[k], values[k]);
  out += "</ExtendedData>";
  append_point(out, r.pos);
  out += "</Placemark>\n<Placemark><name>";
  data::append_xml_text(out, r.name);
  out += "</name><ExtendedData>";
  append_data(out, "role", "path");
  out += "</ExtendedData>";
  const std::vector<PathPart> parts = great_circle_path(r.from, r.pos);
  // A placemark takes a single geometry, so a path cut at the antimeridian needs this wrapper
  // around its lines; the same test closes it below.
  if (parts.size() > 1) out += "<MultiGeometry>";
  for (const PathPart& part : parts) {
    out += "<LineString><tessellate>1</tessellate><coordinates>";
    for (std::size_t k = 0; k < part.size(); ++k) {
      if (k > 0) out += ' ';
      append_coordinates(out, part[k]);
    }
    out += "</coordinates></LineString>";
  }
  if (parts.size() > 1) out += "</MultiGeometry>";
  out += "</Placemark>\n";
}

void csv_head(std::string& out) {
  for (std::size_t k = 0; k < std::size(kPropertyNames); ++k) {
    if (k > 0) out += ',';
    out += kPropertyNames[k];
  }
  out += "\r\n";
}

void csv_row(std::string& out, const ExportRow& r) {
  const std::vector<std::string> values = property_texts(r);
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (k > 0) out += ',';
    append_csv_field(out, values[k]);
  }
  out += "\r\n";
}

}  // namespace

// A const at namespace scope is local to its source file unless first declared extern.
extern const ExportFormatter kKmlExport;
// The closing text ends the Document and kml elements that kml_head leaves open, so it belongs
// after the last row.
const ExportFormatter kKmlExport{kml_head, kml_home, kml_row, "</Document></kml>\n"};
// One row per station: the home is not one.
extern const ExportFormatter kCsvExport;
const ExportFormatter kCsvExport{csv_head, nullptr, csv_row, ""};

}  // namespace rbear::list
