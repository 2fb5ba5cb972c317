// The table of export formats.
#include "list/export_formats.h"

#include <algorithm>

namespace rbear::list {

// Each format's writer, defined in its own file.
extern const ExportFormatter kCsvExport;
// A const at namespace scope is private to its file unless declared extern, so the file defining a
// formatter must declare it extern too, or the link fails.
extern const ExportFormatter kGeoJsonExport;
extern const ExportFormatter kKmlExport;

namespace {

constexpr ExportFormat kFormats[] = {
    {"csv", &kCsvExport},
    {"geojson", &kGeoJsonExport},
    {"kml", &kKmlExport},
};

}  // namespace

const std::span<const ExportFormat> kExportFormats(kFormats);

const ExportFormat* find_export_format(std::string_view name) {
  const auto* found = std::find_if(std::begin(kFormats), std::end(kFormats),
                                   [&](const ExportFormat& f) { return f.name == name; });
  // The pointer is into the static table, so it stays valid for the whole run.
  return found == std::end(kFormats) ? nullptr : found;
}

std::string export_format_names(std::string_view between, std::string_view before_last) {
  std::string out;
  for (std::size_t k = 0; k < std::size(kFormats); ++k) {
    // With three rows, k = 1 takes between and k = 2 takes before_last.
    if (k > 0) out += k + 1 == std::size(kFormats) ? before_last : between;
    out += kFormats[k].name;
  }
  return out;
}

}  // namespace rbear::list
