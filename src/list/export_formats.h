// The export formats, in one table that the usage, the help, the errors
// and the export itself read: GeoJSON (RFC 7946), KML 2.2 and CSV (RFC
// 4180). A new format is its own file, defining its ExportFormatter, and
// one row of the table (export_formats.cpp).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "list/export_rows.h"

namespace rbear::list {

// An export written a station at a time, so that its memory does not grow
// with the list: `head`, then `home` (null where the format has no home),
// `row` for each station in list order, then `tail`, each appended to the
// output.
struct ExportFormatter {
  void (*head)(std::string& out);
  void (*home)(std::string& out, const ExportHome& home);
  void (*row)(std::string& out, const ExportRow& row);
  const char* tail;
};

// A format as --format names it, and its writer.
struct ExportFormat {
  std::string_view name;
  const ExportFormatter* formatter;
};

// Every format, by name in alphabetical order:
// - csv: one row per station after a header row of the property names;
// - geojson: a FeatureCollection: the home as a Point (role "home"), each
//   station as a Point with the row's properties (role "station"), and
//   each station's path from home as a LineString (role "path"), a
//   MultiLineString where it is cut at the antimeridian;
// - kml: a KML 2.2 document with the same points and paths as Placemarks,
//   the properties as ExtendedData.
extern const std::span<const ExportFormat> kExportFormats;

// The format written when none is named.
inline constexpr std::string_view kDefaultExportFormat = "geojson";

// The format of that name, or null.
[[nodiscard]] const ExportFormat* find_export_format(std::string_view name);

// The names of the formats in table order, `between` between two of them
// and `before_last` before the last ("csv|geojson|kml", "csv, geojson or
// kml").
[[nodiscard]] std::string export_format_names(std::string_view between,
                                              std::string_view before_last);

}  // namespace rbear::list
