// rbear-list import: the stations of logs, tables and GeoJSON files added
// to the list, each file read as a stream, repeats passed over, a record
// that carries no position placed by its call.
#include <fcntl.h>

#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "data/file_edit.h"
#include "data/read_files.h"
#include "list/command_common.h"
#include "list/commands.h"
#include "list/field_text.h"
#include "list/import.h"
#include "list/import_input.h"
#include "list/list_edits.h"
#include "platform/files/file_ops.h"
#include "station/data_files.h"
#include "station/fields.h"
#include "text/number_text.h"

namespace rbear::list {

namespace {

// Which station a station line is: its name field and the values rbear
// reads from its position fields ("35.70" and " 35.7" are one latitude;
// a field that does not convert counts as its text); empty for a line too
// short to hold them.
std::string station_key(std::string_view line) {
  if (line.size() < kKeptColumns) return {};
  constexpr char kValue = 1;  // the field's value follows, as the bytes of a double
  constexpr char kText = 2;   // the field's text follows
  std::string key(line.substr(0, kNameWidth));
  for (const auto& [start, width] :
       {std::pair{kLatStart, kLatWidth}, std::pair{kLonStart, kLonWidth}}) {
    const std::string_view field = line.substr(start - 1, width);
    const Conversion c = TEXT_TO_REAL(field);
    if (c.code != 0) {
      key += kText;
      key += field;
      continue;
    }
    const double value = c.value == 0 ? 0.0 : static_cast<double>(c.value);  // -0 is 0
    key += kValue;
    key.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  return key;
}

// Stations by their keys, and their name fields.
struct KnownStations {
  std::unordered_set<std::string> stations;  // station_key
  std::unordered_set<std::string> names;     // name fields

  void add(std::string_view line) { add(station_key(line), line.substr(0, kNameWidth)); }
  void add(std::string key, std::string_view name) {
    names.emplace(name);
    if (!key.empty()) stations.insert(std::move(key));
  }
  void merge(KnownStations& other) {
    stations.merge(other.stations);
    names.merge(other.names);
  }
};

// The lines one imported file adds, made as its records come: kept only
// when the whole file reads. The stations already known (the list's, and
// those of the files before) and the file's own are compared with each.
class FileAdditions final : public ImportSink {
 public:
  // `places`: where a record that carries no position is placed by its
  // call; null when it is not (--exact).
  FileAdditions(std::string shown_path, const KnownStations& known, CallPlaces* places)
      : path_(std::move(shown_path)), known_(known), places_(places) {}

  void note(ImportNote&& n) override { say(n.line, n.text); }

  void record(ImportRecord&& rec) override {
    if (!rec.pos && rec.no_position && places_ != nullptr) place_by_call(rec, path_, *places_);
    const std::optional<PositionFields> fields = rec.pos ? position_fields(*rec.pos) : std::nullopt;
    if (!fields) {
      say(rec.line, rec.error.empty() ? "the position does not fit" : rec.error);
      ++failed;
      return;
    }
    const NameText n = fit_name(rec.name);
    std::string line = n.text + fields->lat.text + fields->lon.text;
    std::string key = station_key(line);
    if (known_.stations.contains(key) || own.stations.contains(key)) {
      ++repeated;
      return;
    }
    if (n.blanked) say(rec.line, rec.name + ": a control character in the name written as a blank");
    if (known_.names.contains(n.text) || own.names.contains(n.text)) {
      say(rec.line, data::station_name(n.text) +
                        ": already in the list at another position; added as another line");
    }
    own.add(std::move(key), n.text);
    cut += n.cut ? 1 : 0;
    rounded += fields->lat.exact && fields->lon.exact ? 0 : 1;
    line += kLineEnd;
    lines += line;
    ++added;
  }

  KnownStations own;  // the stations this file adds
  std::string lines;
  std::size_t added = 0;
  std::size_t failed = 0;
  std::size_t cut = 0;
  std::size_t rounded = 0;
  std::size_t repeated = 0;

 private:
  void say(std::size_t line, const std::string& text) const { note_at(path_, line, text); }

  std::string path_;
  const KnownStations& known_;
  CallPlaces* places_;
};

// The standard input's name on the command line.
constexpr std::string_view kStandardInput = "-";

// Imports the file `path` into `add`. False when the file as a whole
// fails (cannot be read, not a format, a fault of the file), said on the
// standard error.
bool import_file(const std::string& path, const std::string& shown_path, FileAdditions& add) {
  int fd = 0;
  if (path != kStandardInput) {
    int err = 0;
    fd = file_ops::open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC, 0, err,
                                 file_ops::OnBreak::kAct);
    if (fd < 0) {
      fail(shown_path, std::strerror(err));
      return false;
    }
  }
  ImportInput in(fd);
  const std::string_view head = in.ahead(kDetectBytes);
  const ImportFormat* format = in.error() == 0 ? import_format(path, head) : nullptr;
  ImportFault fault;
  if (format != nullptr) {
    fault = format->read(in, add);
  } else if (in.error() == 0) {
    fault.text = head.empty() ? "the file is empty"
                              : "not one of the formats imported: " + import_format_list();
  }
  const int read_err = in.error();
  const int close_err = path != kStandardInput ? file_ops::close_once(fd) : 0;
  if (read_err != 0 || close_err != 0) {
    fail(shown_path, std::strerror(read_err != 0 ? read_err : close_err));
    return false;
  }
  if (!fault.ok()) {
    note_at(shown_path, fault.line, fault.text);
    return false;
  }
  return true;
}

}  // namespace

int import_files(const std::vector<std::string>& files, const ImportOptions& options) {
  CallPlaces places(options.country);
  // The list is locked and read first: it is what the records are
  // compared with, and what the new lines are added to.
  data::FileEdit edit;
  data::FileError error;
  if (!edit.begin(kListFileName, error)) return fail(error);
  KnownStations known;
  if (edit.existed() && !data::read_lines(
                            std::string(kListFileName).c_str(),
                            [&known](std::string_view line) { known.add(line); }, error)) {
    return fail(error);
  }
  std::string lines;
  std::size_t failed = 0;
  std::size_t added = 0;
  std::size_t cut = 0;
  std::size_t rounded = 0;
  std::size_t repeated = 0;
  for (const std::string& path : files) {
    const std::string shown_path =
        path == kStandardInput ? std::string("standard input") : data::shown_field(path);
    FileAdditions add(shown_path, known, options.exact ? nullptr : &places);
    const bool read = import_file(path, shown_path, add);
    failed += add.failed;
    if (!read) {
      ++failed;  // what it would have added is left out
      continue;
    }
    known.merge(add.own);
    lines += add.lines;
    added += add.added;
    cut += add.cut;
    rounded += add.rounded;
    repeated += add.repeated;
  }
  if (failed > 0 && !options.keep_going) {
    note("nothing written: " + counted(failed, "record or file", "records or files") +
         " could not be converted (--keep-going writes the others)");
    return kExitFailure;
  }
  if (repeated > 0) {
    note(counted(repeated, "station", "stations") + " already in the list passed over");
  }
  if (cut > 0) note(counted(cut, "name", "names") + " cut to 20 columns");
  if (rounded > 0) {
    note(counted(rounded, "position", "positions") + " rounded to fit the list's fields");
  }
  if (added > 0 && !edit.commit(appended(edit.content(), lines), error)) return fail(error);
  note(counted(added, "station", "stations") + " added to " + std::string(kListFileName));
  return failed > 0 ? kExitFailure : 0;
}

}  // namespace rbear::list
