// CSV tables (RFC 4180).
#include <array>
#include <cctype>

#include "list/import.h"

namespace rbear::list {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

struct Row {
  std::size_t line = 0;
  std::vector<std::string> fields;
};

// Splits `text` into rows: fields split at commas, a quoted field may hold
// commas, line ends and doubled quotes; a row ends at CR LF, LF or CR.
// False with `line` set when a quoted field is not closed.
bool split_rows(std::string_view text, std::vector<Row>& rows, std::size_t& line) {
  std::size_t at = 0;
  line = 1;
  while (at < text.size()) {
    Row row;
    row.line = line;
    std::string field;
    bool row_done = false;
    while (!row_done) {
      if (at < text.size() && text[at] == '"') {
        ++at;
        for (;;) {
          if (at >= text.size()) {
            line = row.line;
            return false;
          }
          const char c = text[at++];
          if (c == '"') {
            if (at < text.size() && text[at] == '"') {
              field += '"';
              ++at;
              continue;
            }
            break;
          }
          if (c == '\n' || (c == '\r' && (at >= text.size() || text[at] != '\n'))) ++line;
          field += c;
        }
      }
      // Unquoted text (or what follows a closing quote) up to a comma or a
      // line end.
      while (at < text.size() && text[at] != ',' && text[at] != '\r' && text[at] != '\n') {
        field += text[at++];
      }
      row.fields.push_back(std::move(field));
      field.clear();
      if (at < text.size() && text[at] == ',') {
        ++at;
        continue;
      }
      if (at < text.size() && text[at] == '\r') ++at;
      if (at < text.size() && text[at] == '\n') ++at;
      ++line;
      row_done = true;
    }
    const bool blank = row.fields.size() == 1 && row.fields[0].empty();
    if (!blank) rows.push_back(std::move(row));
  }
  return true;
}

std::string lower(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c != ' ' && c != '\t')
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// The index of the first header field among `names`, or -1.
int column(const std::vector<std::string>& header, std::initializer_list<std::string_view> names) {
  for (std::size_t k = 0; k < header.size(); ++k) {
    const std::string h = lower(header[k]);
    for (const std::string_view n : names) {
      if (h == n) return static_cast<int>(k);
    }
  }
  return -1;
}

}  // namespace

ImportResult import_csv(std::string_view text) {
  ImportResult result;
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    text.remove_prefix(kByteOrderMark.size());
  }
  std::vector<Row> rows;
  std::size_t bad_line = 0;
  if (!split_rows(text, rows, bad_line)) {
    result.file_error = "a quoted field is not closed";
    result.file_error_line = bad_line;
    return result;
  }
  if (rows.empty()) {
    result.file_error = "no header row: the file is empty";
    return result;
  }
  const std::vector<std::string>& header = rows[0].fields;
  const int name = column(header, {"name", "call", "station"});
  const int lat = column(header, {"lat", "latitude"});
  const int lon = column(header, {"lon", "lng", "long", "longitude"});
  const int grid = column(header, {"locator", "grid", "gridsquare"});
  if (name < 0 || ((lat < 0 || lon < 0) && grid < 0)) {
    result.file_error = name < 0 ? "the header row names no name column (name, call or station)"
                                 : "the header row names neither latitude and longitude columns "
                                   "(lat, lon) nor a locator column (locator, grid)";
    result.file_error_line = rows[0].line;
    return result;
  }
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const Row& row = rows[r];
    ImportRecord rec;
    rec.line = row.line;
    auto field = [&row](int k) -> std::optional<std::string> {
      if (k < 0 || static_cast<std::size_t>(k) >= row.fields.size()) return std::nullopt;
      return row.fields[static_cast<std::size_t>(k)];
    };
    const std::optional<std::string> n = field(name);
    if (!n || n->empty()) {
      rec.error = "no name in the row";
      result.records.push_back(std::move(rec));
      continue;
    }
    rec.name = *n;
    std::string reason;
    const std::optional<std::string> la = field(lat);
    const std::optional<std::string> lo = field(lon);
    const std::optional<std::string> g = field(grid);
    if (la && lo && !(la->empty() && lo->empty())) {
      const std::optional<double> a = parse_coordinate(*la, Axis::kLatitude, reason);
      const std::optional<double> b =
          a ? parse_coordinate(*lo, Axis::kLongitude, reason) : std::nullopt;
      if (a && b) rec.pos = LatLon{*a, *b};
    } else if (g && !g->empty()) {
      rec.pos = locator_centre(*g, reason);
    } else {
      reason = "the row has no position";
      rec.no_position = true;
    }
    if (!rec.pos) rec.error = rec.name + ": " + reason;
    result.records.push_back(std::move(rec));
  }
  if (result.records.empty()) result.file_error = "no rows after the header row";
  return result;
}

}  // namespace rbear::list
