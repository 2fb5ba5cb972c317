// CSV tables (RFC 4180), read a row at a time.
#include <array>
#include <cctype>

#include "list/import.h"

namespace rbear::list {

namespace {

// The delimiters a header row may use, in the order a tie is decided.
constexpr std::array<char, 3> kDelimiters = {',', ';', '\t'};
// Of the header's columns a message names this many, each cut to so many
// bytes.
constexpr std::size_t kColumnsShown = 12;
constexpr std::size_t kColumnShown = 30;

// One row: its fields, one after the other in `text`, field k ending at
// ends[k].
struct Row {
  std::size_t line = 0;
  std::string text;
  std::vector<std::size_t> ends;

  [[nodiscard]] std::size_t size() const { return ends.size(); }
  [[nodiscard]] std::string_view field(std::size_t k) const {
    const std::size_t start = k == 0 ? 0 : ends[k - 1];
    return std::string_view(text).substr(start, ends[k] - start);
  }
  [[nodiscard]] bool blank() const { return text.find_first_not_of(" \t") == std::string::npos; }
};

enum class RowRead : unsigned char { kRow, kEnd, kUnclosed, kTooLong };

// The next row, fields split at `delimiter`: a quoted field may hold
// delimiters, line ends and doubled quotes; a row ends at CR LF, LF or CR.
RowRead read_row(ImportInput& in, char delimiter, Row& row) {
  row.text.clear();
  row.ends.clear();
  row.line = in.line();
  if (in.peek() == ImportInput::kEnd) return RowRead::kEnd;
  std::size_t bytes = 0;
  for (;;) {
    if (in.peek() == '"') {
      in.get();
      for (;;) {
        const int c = in.get();
        if (c == ImportInput::kEnd) return RowRead::kUnclosed;
        if (++bytes > kImportItemLimit) return RowRead::kTooLong;
        if (c == '"') {
          if (in.peek() != '"') break;
          in.get();
        }
        row.text += static_cast<char>(c);
      }
    }
    // Unquoted text (or what follows a closing quote) up to a delimiter or
    // a line end.
    int c = in.peek();
    while (c != ImportInput::kEnd && c != delimiter && c != '\r' && c != '\n') {
      if (++bytes > kImportItemLimit) return RowRead::kTooLong;
      row.text += static_cast<char>(in.get());
      c = in.peek();
    }
    row.ends.push_back(row.text.size());
    if (c == delimiter) {
      in.get();
      if (++bytes > kImportItemLimit) return RowRead::kTooLong;
      continue;
    }
    if (in.get() == '\r' && in.peek() == '\n') in.get();
    return RowRead::kRow;
  }
}

// The delimiter of a header row: the one of kDelimiters found most often
// outside quotes in its first line (a quoted line end aside).
char delimiter_of(std::string_view head) {
  std::array<std::size_t, kDelimiters.size()> counts{};
  bool quoted = false;
  bool text = false;  // blank lines before the header row aside
  for (const char c : head) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\r' || c == '\n') {
      if (text) break;
      continue;
    }
    text = true;
    for (std::size_t k = 0; k < kDelimiters.size(); ++k) counts[k] += c == kDelimiters[k] ? 1 : 0;
  }
  std::size_t best = 0;
  for (std::size_t k = 1; k < kDelimiters.size(); ++k) {
    if (counts[k] > counts[best]) best = k;
  }
  return kDelimiters[best];
}

// The index of the first header field among `names` (folded), or -1.
template <std::size_t N>
int column(const Row& header, const std::string_view (&names)[N]) {
  for (const std::string_view n : names) {
    for (std::size_t k = 0; k < header.size(); ++k) {
      if (folded_name(header.field(k)) == n) return static_cast<int>(k);
    }
  }
  return -1;
}

// "(lat, latitude)": the names a column is found by.
template <std::size_t N>
std::string names_text(const std::string_view (&names)[N]) {
  std::string out = "(";
  for (std::size_t k = 0; k < N; ++k) {
    out += k == 0 ? "" : (k + 1 == N ? " or " : ", ");
    out += names[k];
  }
  return out + ")";
}

// "its columns: "Call|Lat", "x"": what the header row holds.
std::string columns_text(const Row& header) {
  std::string out = "its columns: ";
  for (std::size_t k = 0; k < header.size() && k < kColumnsShown; ++k) {
    const std::string_view f = header.field(k);
    out += (k > 0 ? ", \"" : "\"") + std::string(f.substr(0, kColumnShown)) +
           (f.size() > kColumnShown ? "...\"" : "\"");
  }
  if (header.size() > kColumnsShown) out += ", ...";
  return out;
}

std::string row_fault(RowRead r) {
  return r == RowRead::kUnclosed
             ? "a quoted field is not closed"
             : "a row longer than " + std::to_string(kImportItemLimit) + " bytes";
}

// A coordinate field as written where the delimiter is ';', the decimal
// separator then being a comma.
std::string decimal_point(std::string_view text, char delimiter) {
  std::string out(text);
  if (delimiter == ';') {
    for (char& c : out) c = c == ',' ? '.' : c;
  }
  return out;
}

}  // namespace

ImportFault import_csv(ImportInput& in, ImportSink& sink) {
  in.skip(kByteOrderMark);
  const char delimiter = delimiter_of(in.ahead(kDetectBytes));
  Row header;
  RowRead got = RowRead::kRow;
  do {
    got = read_row(in, delimiter, header);
  } while (got == RowRead::kRow && header.blank());
  if (got == RowRead::kEnd) return {"no header row: the file is empty", header.line};
  if (got != RowRead::kRow) return {row_fault(got), header.line};
  const int name = column(header, kNameKeys);
  const int lat = column(header, kLatKeys);
  const int lon = column(header, kLonKeys);
  const int grid = column(header, kLocatorKeys);
  const int role = column(header, {"role"});
  if (name < 0) {
    return {"the header row names no name column " + names_text(kNameKeys) + "; " +
                columns_text(header),
            header.line};
  }
  if ((lat < 0 || lon < 0) && grid < 0) {
    return {"the header row names neither latitude and longitude columns " + names_text(kLatKeys) +
                ", " + names_text(kLonKeys) + " nor a locator column " + names_text(kLocatorKeys) +
                "; " + columns_text(header),
            header.line};
  }
  std::size_t rows = 0;
  Row row;
  for (;;) {
    got = read_row(in, delimiter, row);
    if (got == RowRead::kEnd) break;
    if (got != RowRead::kRow) return {row_fault(got), row.line};
    if (row.blank()) continue;
    ++rows;
    auto field = [&row](int k) -> std::string_view {
      if (k < 0 || static_cast<std::size_t>(k) >= row.size()) return {};
      return row.field(static_cast<std::size_t>(k));
    };
    if (folded_name(field(role)) == "home") continue;  // rbear-list's own export's home
    ImportRecord rec;
    rec.line = row.line;
    rec.name = std::string(field(name));
    if (rec.name.find_first_not_of(" \t") == std::string::npos) {
      rec.name.clear();
      rec.error = "no name in the row";
      sink.record(std::move(rec));
      continue;
    }
    std::string reason;
    const std::string la = decimal_point(field(lat), delimiter);
    const std::string lo = decimal_point(field(lon), delimiter);
    const std::string_view g = field(grid);
    std::optional<LatLon> read;
    if (!(la.empty() && lo.empty())) {
      const std::optional<double> a = parse_coordinate(la, Axis::kLatitude, reason);
      const std::optional<double> b =
          a ? parse_coordinate(lo, Axis::kLongitude, reason) : std::nullopt;
      if (!a || !b) {
        rec.error = rec.name + ": " + reason;
        sink.record(std::move(rec));
        continue;
      }
      read = LatLon{*a, *b};
    }
    if ((!read || is_placeholder(*read)) && !g.empty()) {
      rec.pos = locator_centre(g, reason);
      if (!rec.pos) rec.error = rec.name + ": " + reason;
    } else if (!read) {
      rec.error = rec.name + ": the row has no position";
      rec.no_position = true;
    } else {
      rec.pos = read;
      if (is_placeholder(*read)) take_as_placeholder(rec, sink);
    }
    sink.record(std::move(rec));
  }
  if (rows == 0) return {"no rows after the header row", header.line};
  return {};
}

}  // namespace rbear::list
