// The import formats' table, which importer takes a file, and what the
// importers share.
#include <algorithm>
#include <array>
#include <cctype>

#include "data/text_tools.h"
#include "list/import.h"

namespace rbear::list {

namespace {

std::string lower_extension(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a directory, so "logs.d/list" has no extension. The
  // empty result matches no entry of the table and leaves the choice to the content.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return data::lower(path.substr(dot + 1));
}

// The start of a file after its byte order mark, if any.
std::string_view after_mark(std::string_view head) {
  return head.substr(0, kByteOrderMark.size()) == kByteOrderMark
             ? head.substr(kByteOrderMark.size())
             : head;
}

// A log: an end of record (any case) in the file's start.
bool detect_adif(std::string_view head) {
  constexpr std::string_view kEor = "<eor>";
  // Only the file's character is folded, so kEor has to stay in lower case.
  const auto it = std::search(head.begin(), head.end(), kEor.begin(), kEor.end(),
                              [](char a, char b) { return data::lower(a) == b; });
  return it != head.end();
}

// A table: a delimiter in its first line.
bool detect_csv(std::string_view head) {
  head = after_mark(head);
  // With no line end in the head, find_first_of gives npos and the whole head counts as the line.
  const std::string_view line = head.substr(0, head.find_first_of("\r\n"));
  return line.find_first_of(",;\t") != std::string_view::npos;
}

// JSON: an object first.
bool detect_geojson(std::string_view head) {
  head = after_mark(head);
  const auto it = std::find_if_not(head.begin(), head.end(),
                                   [](char c) { return data::is_one_of(c, data::kFieldBlanks); });
  return it != head.end() && *it == '{';
}

// Written in lower case and without the dot, as lower_extension returns them; import_format_list
// puts the dot back.
constexpr std::array<std::string_view, 2> kAdifExtensions = {"adi", "adif"};
constexpr std::array<std::string_view, 1> kCsvExtensions = {"csv"};
constexpr std::array<std::string_view, 2> kGeoJsonExtensions = {"geojson", "json"};

// In the order content detection tries them: JSON's '{' is the surest
// sign, a log's <EOR> the next.
const std::array<ImportFormat, 3> kFormats = {{
    {"GeoJSON", kGeoJsonExtensions, detect_geojson, import_geojson},
    {"ADIF log", kAdifExtensions, detect_adif, import_adif},
    {"CSV table", kCsvExtensions, detect_csv, import_csv},
}};

// Collects what an importer hands over.
class Collector final : public ImportSink {
 public:
  explicit Collector(ImportResult& result) : result_(result) {}
  void record(ImportRecord&& rec) override { result_.records.push_back(std::move(rec)); }
  void note(ImportNote&& note) override { result_.notes.push_back(std::move(note)); }

 private:
  ImportResult& result_;
};

}  // namespace

std::span<const ImportFormat> import_formats() {
  return kFormats;
}

// An extension decides before any content is looked at: "x.csv" goes to the CSV importer even if
// it starts with '{'. Content decides for other names, such as "-" for the standard input. The
// result points into kFormats, or is null when neither test finds a format.
const ImportFormat* import_format(std::string_view path, std::string_view head) {
  const std::string ext = lower_extension(path);
  for (const ImportFormat& f : kFormats) {
    if (std::find(f.extensions.begin(), f.extensions.end(), ext) != f.extensions.end()) return &f;
  }
  for (const ImportFormat& f : kFormats) {
    if (f.detect(head)) return &f;
  }
  return nullptr;
}

std::string import_format_list() {
  std::string out;
  for (std::size_t k = 0; k < kFormats.size(); ++k) {
    // Gives "GeoJSON (.geojson, .json), ADIF log (.adi, .adif) or CSV table (.csv)".
    if (k > 0) out += k + 1 == kFormats.size() ? " or " : ", ";
    out += kFormats[k].name;
    out += " (";
    for (std::size_t e = 0; e < kFormats[k].extensions.size(); ++e) {
      out += e > 0 ? ", ." : ".";
      out += kFormats[k].extensions[e];
    }
    out += ")";
  }
  return out;
}

ImportResult import_from(const ImportFormat& format, ImportInput& in) {
  ImportResult result;
  Collector sink(result);
  // Records handed over before a fault stay in the result, so a caller has to look at `fault`
  // before using them.
  result.fault = format.read(in, sink);
  return result;
}

ImportResult import_bytes(const ImportFormat& format, std::string_view bytes) {
  ImportInput in(bytes);
  return import_from(format, in);
}

// "Grid_Square" becomes "gridsquare". Names compared with the result must be in this form already,
// or they never match.
std::string folded_name(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '_') continue;
    out += data::lower(c);
  }
  return out;
}

bool is_placeholder(const LatLon& pos) {
  // Both must be zero: a station on the equator at another longitude keeps its position.
  return pos.lat == 0 && pos.lon == 0;
}

// The caller still has to pass `rec` to the sink. With `pos` empty and `no_position` set,
// FileAdditions may place it by its call; `error` is shown only if it ends without a usable
// position.
void take_as_placeholder(ImportRecord& rec, ImportSink& sink) {
  sink.note({rec.line, rec.name + ": 0 N 0 E is the log's placeholder for an unknown position"});
  rec.pos.reset();
  rec.no_position = true;
  rec.error = rec.name + ": no position (only the placeholder 0 N 0 E)";
}

}  // namespace rbear::list
