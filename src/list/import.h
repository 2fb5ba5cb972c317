// Importing stations from files written elsewhere: ADIF logs, CSV tables
// and GeoJSON. Each importer reads its file as a stream (import_input.h)
// and hands each record over as soon as it is complete, with the line
// where it starts: memory holds one record (one GeoJSON feature) at a
// time, whatever the file's size.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/position.h"
#include "list/import_input.h"

namespace rbear::list {

using data::Axis;
using data::LatLon;
using data::locator_centre;
using data::parse_adif_location;
using data::parse_coordinate;

// One record of an imported file: a station, or why it is none.
struct ImportRecord {
  std::size_t line = 0;  // where the record starts, from 1
  std::string name;
  std::optional<LatLon> pos;  // nullopt: `error` says why
  std::string error;
  // The record carries no position at all (no position fields, or only the
  // log's placeholder for an unknown one), as against one that does not
  // convert: its call sign may still place it.
  bool no_position = false;
  // The operator's own position the record gives (ADIF: MY_LAT and MY_LON,
  // else MY_GRIDSQUARE and MY_GRIDSQUARE_EXT), nullopt when it gives none
  // or `my_error` says why it does not convert.
  std::optional<LatLon> my_pos = std::nullopt;
  std::string my_error = {};
};

// Something passed over or read otherwise than it stands, that is no
// failure (a GeoJSON feature that is not a point, a log's placeholder for
// an unknown position).
struct ImportNote {
  std::size_t line = 0;
  std::string text;
};

// Where an importer hands its records and notes, in the order of the file.
class ImportSink {
 public:
  virtual ~ImportSink() = default;
  virtual void record(ImportRecord&& rec) = 0;
  virtual void note(ImportNote&& note) = 0;
};

// A fault of the whole file (not of this format, cut short, a field or row
// over its limit, no records, a failed read), at `line`. The records handed
// over before it are then not to be kept.
struct ImportFault {
  std::string text;  // empty: none
  std::size_t line = 1;
  [[nodiscard]] bool ok() const { return text.empty(); }
};

// The largest field of an ADIF log, row of a CSV table, or feature (and
// any single value) of a GeoJSON file, in bytes: anything longer is a fault
// of the file at its line.
inline constexpr std::size_t kImportItemLimit = std::size_t{1} << 20;

// ADIF (ADI, version 3): an optional header (any text not starting with a
// field, fields in it passed over) up to <EOH>, fields <NAME:LENGTH[:TYPE]>DATA
// with names in any case, records ended by <EOR>; a field of length 0 is
// absent. The name from CALL, the position from LAT and LON, else from
// GRIDSQUARE (and GRIDSQUARE_EXT).
[[nodiscard]] ImportFault import_adif(ImportInput& in, ImportSink& sink);

// CSV (RFC 4180; UTF-8, with or without a byte order mark), its delimiter
// the one of ',', ';' and tab that the header row holds most of: a header
// row naming a name column and latitude and longitude columns (east
// positive) or a locator column, matched without regard to case. In a
// ';'-separated table a decimal comma is a decimal point. Rows with no
// text are passed over.
[[nodiscard]] ImportFault import_csv(ImportInput& in, ImportSink& sink);

// GeoJSON (RFC 7946): the Point features of a FeatureCollection (or one
// Feature), the name from the property "name", "call", "callsign" or
// "station" (any case; a number as its text); a feature whose property
// "role" is "home" or "path" (rbear-list's own export) is passed over.
[[nodiscard]] ImportFault import_geojson(ImportInput& in, ImportSink& sink);

// The formats, one row each: what the usage, the errors and the dispatch
// read.
struct ImportFormat {
  const char* name;                              // "ADIF log"
  std::span<const std::string_view> extensions;  // lower case, no dot
  // Whether the start of a file (up to kDetectBytes) is in this format.
  bool (*detect)(std::string_view head);
  ImportFault (*read)(ImportInput& in, ImportSink& sink);
};
[[nodiscard]] std::span<const ImportFormat> import_formats();

// How much of a file's start detection looks at.
inline constexpr std::size_t kDetectBytes = ImportInput::kBlock;

// The format of a file: by its extension (either case), else by the start
// of its content; null when neither says.
[[nodiscard]] const ImportFormat* import_format(std::string_view path, std::string_view head);

// "GeoJSON (.geojson, .json), ADIF log (.adi, .adif) or CSV table (.csv)":
// the formats for a message.
[[nodiscard]] std::string import_format_list();

// What a whole import of `in` (or of `bytes`) in `format` gives,
// collected (all its records in memory at once): for home --from-log,
// which weighs every record of a log, the tests and the fuzzers.
struct ImportResult {
  std::vector<ImportRecord> records;
  std::vector<ImportNote> notes;
  ImportFault fault;
};
[[nodiscard]] ImportResult import_from(const ImportFormat& format, ImportInput& in);
[[nodiscard]] ImportResult import_bytes(const ImportFormat& format, std::string_view bytes);

// Shared by the importers.

// `text` folded for matching a column or property name: lower case, blanks
// and underscores left out ("Call Sign" and "call_sign" are "callsign").
[[nodiscard]] std::string folded_name(std::string_view text);

// The column and property names each importer takes, folded, in the order
// they are looked for.
inline constexpr std::string_view kNameKeys[] = {"name", "call", "callsign", "station"};
inline constexpr std::string_view kLatKeys[] = {"lat", "latitude"};
inline constexpr std::string_view kLonKeys[] = {"lon", "lng", "long", "longitude"};
inline constexpr std::string_view kLocatorKeys[] = {"locator", "grid", "gridsquare"};

// A latitude and longitude both exactly 0, with nothing else to place the
// station: what logs write for an unknown position.
[[nodiscard]] bool is_placeholder(const LatLon& pos);

// `rec` (its name set) made a record with no position, with the note that
// says why.
void take_as_placeholder(ImportRecord& rec, ImportSink& sink);

}  // namespace rbear::list
