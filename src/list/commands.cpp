// The commands: positions into lines, lines into the files under the
// directory lock, the check and the export.
#include "list/commands.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "data/output.h"
#include "data/read_files.h"
#include "list/check.h"
#include "list/export_formats.h"
#include "list/field_text.h"
#include "list/import.h"
#include "list/import_input.h"
#include "list/list_file.h"
#include "platform/files/file_ops.h"
#include "platform/files/text_file.h"
#include "station/data_files.h"
#include "station/fields.h"
#include "text/number_text.h"

namespace rbear::list {

namespace {

int fail(const std::string& file, const std::string& reason) {
  std::fprintf(stderr, "%s: %s: %s\n", kProgram, file.c_str(), reason.c_str());
  return kExitFailure;
}

int fail(const data::FileError& e) {
  return fail(e.file, e.reason);
}

void note(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
}

// The notes on fields that lost precision.
void precision_notes(const LatLon& pos, const PositionFields& fields) {
  for (const std::string& n :
       {precision_note("latitude", pos.lat, fields.lat),
        precision_note("longitude (west positive)", pos.lon == 0 ? 0.0 : -pos.lon, fields.lon)}) {
    if (!n.empty()) note(n);
  }
}

// Puts `change(content)` in the place of the data file `name`.
template <class Change>
int edit_file(std::string_view name, Change change) {
  FileEdit edit;
  data::FileError error;
  if (!edit.begin(name, error)) return fail(error);
  if (!edit.commit(change(edit.content()), error)) return fail(error);
  return 0;
}

const std::string kList(kListFileName);

// Bytes of an export handed over at a time.
constexpr std::size_t kOutputBlock = std::size_t{1} << 20;

}  // namespace

int set_home(std::string_view position) {
  std::string reason;
  const std::optional<LatLon> pos = parse_position(position, reason);
  if (!pos) return fail("home", reason);
  const std::optional<PositionFields> fields = position_fields(*pos);
  if (!fields) return fail("home", "the position does not fit the home fields");
  precision_notes(*pos, *fields);
  const std::string line = fields->lat.text + fields->lon.text;
  return edit_file(kHomeFileName,
                   [&](const std::string& content) { return first_line_replaced(content, line); });
}

int add_station(std::string_view name, std::string_view position) {
  std::string reason;
  const std::optional<LatLon> pos = parse_position(position, reason);
  if (!pos) return fail(std::string(name), reason);
  const std::optional<PositionFields> fields = position_fields(*pos);
  if (!fields) return fail(std::string(name), "the position does not fit the station fields");
  const NameText n = fit_name(name);
  if (n.blanked) note("a control character in the name written as a blank");
  if (n.cut) note("name cut to 20 columns: \"" + data::shown_field(n.text) + "\"");
  precision_notes(*pos, *fields);
  const std::string line = n.text + fields->lat.text + fields->lon.text + std::string(kLineEnd);
  return edit_file(kListFileName,
                   [&](const std::string& content) { return appended(content, line); });
}

namespace {

// "1 station", "2 stations".
std::string counted(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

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
  FileAdditions(std::string shown_path, const KnownStations& known)
      : path_(std::move(shown_path)), known_(known) {}

  void note(ImportNote&& n) override { say(n.line, n.text); }

  void record(ImportRecord&& rec) override {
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
  void say(std::size_t line, const std::string& text) const {
    std::fprintf(stderr, "%s:%zu: %s\n", path_.c_str(), line, data::shown_field(text).c_str());
  }

  std::string path_;
  const KnownStations& known_;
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
    std::fprintf(stderr, "%s:%zu: %s\n", shown_path.c_str(), fault.line,
                 data::shown_field(fault.text).c_str());
    return false;
  }
  return true;
}

}  // namespace

int import_files(const std::vector<std::string>& files, bool keep_going) {
  // The list is locked and read first: it is what the records are
  // compared with, and what the new lines are added to.
  FileEdit edit;
  data::FileError error;
  if (!edit.begin(kListFileName, error)) return fail(error);
  KnownStations known;
  if (edit.existed() &&
      !data::read_lines(
          kList.c_str(), [&known](std::string_view line) { known.add(line); }, error)) {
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
    FileAdditions add(shown_path, known);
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
  if (failed > 0 && !keep_going) {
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
  note(counted(added, "station", "stations") + " added to " + kList);
  return failed > 0 ? kExitFailure : 0;
}

int check_list() {
  std::size_t faults = 0;
  const FaultSink print = [&faults](const LineFault& f) {
    std::fputs(fault_text(f).c_str(), stdout);
    ++faults;
  };
  CheckedHome home;
  data::FileError error;
  if (!check_home(home, print, error)) return fail(error);
  if (!check_list(
          home, print, [](std::string_view, const StationUpdate&) {}, error)) {
    return fail(error);
  }
  if (std::fflush(stdout) != 0) return fail("standard output", std::strerror(errno));
  return faults == 0 ? 0 : kExitFailure;
}

std::optional<ExportFormat> export_format(std::string_view name) {
  if (name == "geojson") return ExportFormat::kGeoJson;
  if (name == "kml") return ExportFormat::kKml;
  if (name == "csv") return ExportFormat::kCsv;
  return std::nullopt;
}

int export_list(const ExportOptions& options) {
  const bool to_stdout = options.output == "-";
  // An export never takes the place of either file it is made from.
  if (!to_stdout) {
    for (const std::string_view name : {kHomeFileName, kListFileName}) {
      if (data::same_file(options.output, std::string(name))) {
        return fail(options.output, "is the input file " + std::string(name) + "; not overwritten");
      }
    }
  }
  const FaultSink report = [](const LineFault& f) { std::fputs(fault_text(f).c_str(), stderr); };
  CheckedHome checked;
  data::FileError error;
  if (!check_home(checked, report, error)) return fail(error);
  if (!checked.ok) return fail(std::string(kHomeFileName), "no home position: nothing exported");
  const ExportHome home = export_home(checked.home);
  const ExportFormatter& format = export_formatter(options.format);

  // The list is read and written a line at a time, the output handed over
  // whenever a block of it is ready: memory stays the same whatever the
  // list's length. A list that cannot be read leaves no output file.
  bool list_read = true;
  const data::OutputWriter write = [&](int fd) {
    std::string out;
    out.reserve(2 * kOutputBlock);
    int err = 0;
    auto hand_over = [&](std::size_t at_least) {
      if (err == 0 && out.size() >= at_least) {
        err = file_ops::write_all(fd, out.data(), out.size());
        out.clear();
      }
    };
    format.head(out);
    if (format.home != nullptr) format.home(out, home);
    list_read = check_list(
        checked, report,
        [&](std::string_view line, const StationUpdate& update) {
          format.row(out, export_row(line, update, home.pos));
          hand_over(kOutputBlock);
        },
        error);
    if (!list_read) return err != 0 ? err : ECANCELED;
    out += format.tail;
    hand_over(0);
    return err;
  };
  std::string reason;
  const bool written = to_stdout ? data::write_standard_output(write, reason)
                                 : data::write_chart(options.output, write, reason);
  if (!list_read) return fail(error);
  if (!written) return fail(to_stdout ? std::string("standard output") : options.output, reason);
  return 0;
}

}  // namespace rbear::list
