// The export formats: GeoJSON (RFC 7946), KML 2.2 and CSV (RFC 4180).
#pragma once

#include <string>
#include <vector>

#include "list/export_rows.h"

namespace rbear::list {

struct ExportData {
  ExportHome home;
  std::vector<ExportRow> rows;  // in list order
};

// A FeatureCollection: the home as a Point (role "home"), each station as a
// Point with the row's properties (role "station"), and each station's
// path from home as a LineString (role "path"), a MultiLineString where it
// is cut at the antimeridian.
[[nodiscard]] std::string geojson_text(const ExportData& data);

// A KML 2.2 document with the same points and paths as Placemarks, the
// properties as ExtendedData.
[[nodiscard]] std::string kml_text(const ExportData& data);

// One row per station after a header row of the property names.
[[nodiscard]] std::string csv_text(const ExportData& data);

}  // namespace rbear::list
