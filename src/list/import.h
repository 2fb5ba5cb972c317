// Importing stations from files written elsewhere: ADIF logs, CSV tables
// and GeoJSON. Each importer is pure: the file's text in, its records out,
// each with the line where it starts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/position.h"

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

// Something passed over that is no failure (a GeoJSON feature that is not
// a point).
struct ImportNote {
  std::size_t line = 0;
  std::string text;
};

struct ImportResult {
  std::vector<ImportRecord> records;
  std::vector<ImportNote> notes;
  // A fault of the whole file (not of this format, cut short, no records),
  // at `file_error_line`; empty when none.
  std::string file_error;
  std::size_t file_error_line = 1;
};

enum class ImportFormat : unsigned char { kAdif, kCsv, kGeoJson, kUnknown };

// The format of a file: by its extension (.adi, .adif, .csv, .geojson,
// .json, either case), else by its content.
[[nodiscard]] ImportFormat import_format(std::string_view path, std::string_view text);

// ADIF (ADI, version 3): an optional header up to <EOH>, fields
// <NAME:LENGTH[:TYPE]>DATA with names in any case, records ended by
// <EOR>; the name from CALL, the position from LAT and LON, else from
// GRIDSQUARE (and GRIDSQUARE_EXT).
[[nodiscard]] ImportResult import_adif(std::string_view text);

// CSV (RFC 4180; UTF-8, with or without a byte order mark): a header row
// naming a name column and latitude and longitude columns (east positive)
// or a locator column, matched without regard to case.
[[nodiscard]] ImportResult import_csv(std::string_view text);

// GeoJSON (RFC 7946): the Point features of a FeatureCollection (or one
// Feature), the name from the property "name" or "call".
[[nodiscard]] ImportResult import_geojson(std::string_view text);

// The line (from 1) of byte `offset` of `text`: LF, CR and CR LF each end
// a line.
[[nodiscard]] std::size_t line_at(std::string_view text, std::size_t offset);

}  // namespace rbear::list
