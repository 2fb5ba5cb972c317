// The commands: positions into lines, lines into the files under the
// directory lock, the check and the export.
#include "list/commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "data/output.h"
#include "data/read_files.h"
#include "list/check.h"
#include "list/counted.h"
#include "list/export_formats.h"
#include "list/field_text.h"
#include "list/import.h"
#include "list/list_file.h"
#include "platform/files/file_ops.h"
#include "platform/files/text_file.h"
#include "station/data_files.h"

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
  if (n.cut) note("name cut to 20 columns: \"" + data::shown_field(n.text) + "\"");
  precision_notes(*pos, *fields);
  const std::string line = n.text + fields->lat.text + fields->lon.text + std::string(kLineEnd);
  return edit_file(kListFileName,
                   [&](const std::string& content) { return appended(content, line); });
}

int import_files(const std::vector<std::string>& files, bool keep_going) {
  std::string lines;
  std::size_t failed = 0;
  std::size_t added = 0;
  std::size_t cut = 0;
  std::size_t rounded = 0;
  for (const std::string& path : files) {
    std::string text;
    const int err = read_file(path, text);
    if (err != 0) {
      fail(path, std::strerror(err));
      ++failed;
      continue;
    }
    ImportResult result;
    switch (import_format(path, text)) {
      case ImportFormat::kAdif:
        result = import_adif(text);
        break;
      case ImportFormat::kCsv:
        result = import_csv(text);
        break;
      case ImportFormat::kGeoJson:
        result = import_geojson(text);
        break;
      case ImportFormat::kUnknown:
        result.file_error =
            text.empty() ? "the file is empty" : "not an ADIF log, a CSV table or GeoJSON";
        break;
    }
    const std::string shown_path = data::shown_field(path);
    for (const ImportNote& n : result.notes) {
      std::fprintf(stderr, "%s:%zu: %s\n", shown_path.c_str(), n.line, n.text.c_str());
    }
    if (!result.file_error.empty()) {
      std::fprintf(stderr, "%s:%zu: %s\n", shown_path.c_str(), result.file_error_line,
                   data::shown_field(result.file_error).c_str());
      ++failed;
      continue;
    }
    for (const ImportRecord& rec : result.records) {
      const std::optional<PositionFields> fields =
          rec.pos ? position_fields(*rec.pos) : std::nullopt;
      if (!fields) {
        std::fprintf(
            stderr, "%s:%zu: %s\n", shown_path.c_str(), rec.line,
            data::shown_field(rec.error.empty() ? "the position does not fit" : rec.error).c_str());
        ++failed;
        continue;
      }
      const NameText n = fit_name(rec.name);
      cut += n.cut ? 1 : 0;
      rounded += fields->lat.exact && fields->lon.exact ? 0 : 1;
      lines += n.text;
      lines += fields->lat.text;
      lines += fields->lon.text;
      lines += kLineEnd;
      ++added;
    }
  }
  if (failed > 0 && !keep_going) {
    note("nothing written: " + counted(failed, "record or file", "records or files") +
         " could not be converted (--keep-going writes the others)");
    return kExitFailure;
  }
  if (cut > 0) note(counted(cut, "name", "names") + " cut to 20 columns");
  if (rounded > 0) {
    note(counted(rounded, "position", "positions") + " rounded to fit the list's fields");
  }
  if (added > 0) {
    const int status = edit_file(
        kListFileName, [&](const std::string& content) { return appended(content, lines); });
    if (status != 0) return status;
  }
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
  // The lines the export leaves out are named as check names them; text
  // the run drops from a line it still updates is check's to say.
  const FaultSink report = [](const LineFault& f) {
    if (f.left_out) std::fputs(fault_text(f).c_str(), stderr);
  };
  CheckedHome checked;
  data::FileError error;
  if (!check_home(checked, report, error)) return fail(error);
  if (!checked.ok) return fail(std::string(kHomeFileName), "no home position: nothing exported");
  const ExportHome home = export_home(checked.home);
  const ExportFormatter& format = *options.format->formatter;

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
