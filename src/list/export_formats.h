// The export formats: GeoJSON (RFC 7946), KML 2.2 and CSV (RFC 4180).
#pragma once

#include <string>
#include <vector>

#include "list/export_rows.h"

namespace rbear::list {

enum class ExportFormat : unsigned char { kGeoJson, kKml, kCsv };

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

// GeoJSON: a FeatureCollection: the home as a Point (role "home"), each
// station as a Point with the row's properties (role "station"), and each
// station's path from home as a LineString (role "path"), a
// MultiLineString where it is cut at the antimeridian.
extern const ExportFormatter kGeoJsonExport;

// A KML 2.2 document with the same points and paths as Placemarks, the
// properties as ExtendedData.
extern const ExportFormatter kKmlExport;

// CSV: one row per station after a header row of the property names.
extern const ExportFormatter kCsvExport;

[[nodiscard]] const ExportFormatter& export_formatter(ExportFormat format);

}  // namespace rbear::list
