// The commands: positions into lines, lines into the files under the
// directory lock, the check and the export.
#include "list/commands.h"

#include <fcntl.h>
#include <algorithm>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "data/file_edit.h"
#include "data/lat_lon.h"
#include "data/output.h"
#include "data/position.h"
#include "data/read_files.h"
#include "data/target.h"
#include "data/text_tools.h"
#include "list/check.h"
#include "list/command_common.h"
#include "list/counted.h"
#include "list/export_formats.h"
#include "list/field_text.h"
#include "list/import.h"
#include "list/import_input.h"
#include "list/list_edits.h"
#include "platform/files/file_ops.h"
#include "platform/files/text_file.h"
#include "station/data_files.h"
#include "station/fields.h"
#include "text/number_text.h"

namespace rbear::list {

namespace {

// The notes on fields that lost precision.
void precision_notes(const LatLon& pos, const PositionFields& fields) {
  for (const std::string& n :
       {precision_note("latitude", pos.lat, fields.lat),
        precision_note("longitude (west positive)", data::west_positive(pos.lon), fields.lon)}) {
    if (!n.empty()) note(n);
  }
}

// Puts `change(content)` in the place of the data file `name`.
template <class Change>
int edit_file(std::string_view name, Change change) {
  data::FileEdit edit;
  data::FileError error;
  if (!edit.begin(name, error)) return fail(error);
  if (!edit.commit(change(edit.content()), error)) return fail(error);
  return 0;
}

const std::string kList(kListFileName);

// A position as a note gives it, with `decimals` decimals: "36.40 N,
// 138.38 E".
constexpr int kNoteDecimals = 2;
// Finer than the list's and home's fields (at most 2 decimals of latitude
// and 3 of longitude), so that positions whose fields differ never show
// alike.
constexpr int kFinerThanFields = 4;
std::string hemisphere_text(const LatLon& pos, int decimals = kNoteDecimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f %c, %.*f %c", decimals, std::fabs(pos.lat),
                pos.lat < 0 ? 'S' : 'N', decimals, std::fabs(pos.lon), pos.lon < 0 ? 'W' : 'E');
  return buf;
}

// Degrees as the shortest text of six decimals at most (0.1 m): 35.7,
// -74.041667.
std::string degrees_text(double degrees) {
  constexpr int kDegreeDecimals = 6;
  return data::decimal_text(degrees, kDegreeDecimals);
}

// The home line written from `pos`, east positive.
int write_home(const LatLon& pos) {
  const std::optional<PositionFields> fields = position_fields(pos);
  if (!fields) return fail("home", "the position does not fit the home fields");
  precision_notes(pos, *fields);
  const std::string line = fields->lat.text + fields->lon.text;
  return edit_file(kHomeFileName,
                   [&](const std::string& content) { return first_line_replaced(content, line); });
}

// Bytes of an export handed over at a time.
constexpr std::size_t kOutputBlock = std::size_t{1} << 20;

}  // namespace

int set_home(std::string_view position) {
  std::string reason;
  const std::optional<LatLon> pos = data::parse_position(position, reason);
  if (!pos) return fail("home", reason);
  return write_home(*pos);
}

int set_home_from_log(const std::string& path) {
  const std::string shown_path = data::shown_field(path);
  int err = 0;
  const int fd =
      file_ops::open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC, 0, err, file_ops::OnBreak::kAct);
  if (fd < 0) return fail(path, std::strerror(err));
  ImportInput in(fd);
  const ImportFormat* format = import_format(path, in.ahead(kDetectBytes));
  const bool adif = in.error() == 0 && format != nullptr && format->read == &import_adif;
  ImportResult result;
  if (adif) result = import_from(*format, in);
  const int read_err = in.error();
  const int close_err = file_ops::close_once(fd);
  if (read_err != 0 || close_err != 0) {
    return fail(path, std::strerror(read_err != 0 ? read_err : close_err));
  }
  if (!adif) {
    return fail(path,
                "not an ADIF log: the operator's position is read from MY_LAT and MY_LON "
                "or MY_GRIDSQUARE");
  }
  if (!result.fault.ok()) {
    note_at(shown_path, result.fault.line, result.fault.text);
    return kExitFailure;
  }
  // The positions found, by the home fields they would be written as: two
  // positions agree when their fields are the same.
  struct Place {
    LatLon pos;
    std::size_t records = 0;
    std::size_t first_line = 0;
  };
  std::vector<std::pair<std::string, Place>> places;
  std::size_t faults = 0;
  for (const ImportRecord& rec : result.records) {
    if (!rec.my_error.empty() && !rec.my_pos) {
      note_at(shown_path, rec.line, rec.my_error);
      ++faults;
      continue;
    }
    if (!rec.my_pos) continue;
    const std::optional<PositionFields> fields = position_fields(*rec.my_pos);
    const std::string key = fields ? fields->lat.text + fields->lon.text : std::string();
    auto at =
        std::find_if(places.begin(), places.end(), [&](const auto& p) { return p.first == key; });
    if (at == places.end()) {
      places.push_back({key, Place{*rec.my_pos, 0, rec.line}});
      at = places.end() - 1;
    }
    ++at->second.records;
  }
  if (faults > 0) {
    return fail(path, "nothing written: " + counted(faults, "record gives", "records give") +
                          " an operator's position that does not convert");
  }
  if (places.empty()) {
    return fail(path,
                "no record gives the operator's position (MY_LAT and MY_LON, or "
                "MY_GRIDSQUARE): nothing written");
  }
  if (places.size() > 1) {
    note(shown_path + ": the records put the operator at " + std::to_string(places.size()) +
         " places; nothing written:");
    for (const auto& [key, place] : places) {
      note("  " + hemisphere_text(place.pos, kFinerThanFields) + " (" + locator_of(place.pos) +
           "): " + counted(place.records, "record", "records") + ", the first at line " +
           std::to_string(place.first_line));
    }
    return kExitFailure;
  }
  const Place& home = places.front().second;
  note("home: " + hemisphere_text(home.pos) + " (" + locator_of(home.pos) + "), the operator's " +
       "position in " + counted(home.records, "record", "records") + " of " + shown_path);
  return write_home(home.pos);
}

int add_station(std::string_view name, std::string_view position, const CountryOptions& country) {
  std::string reason;
  std::optional<LatLon> pos;
  if (position.empty()) {
    CallPlaces places(country);
    if (!places.ready()) return kExitFailure;
    const data::CountryMatch m = places.file().lookup(name);
    if (!m.place) return fail(data::shown_field(name), m.reason + ": give its POSITION");
    pos = m.position();
    note(data::country_note(name, m) + " (" + hemisphere_text(*pos) + ")");
  } else {
    pos = data::parse_position(position, reason);
  }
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

int show_heading(std::string_view target, const CountryOptions& country) {
  HomePosition home{};
  data::FileError error;
  if (!data::read_home_position(home, error)) return fail(error);
  const data::TargetResult r = data::resolve_target(target, home, country);
  if (!r.target) {
    note(r.reason);
    return kExitFailure;
  }
  const data::Target& t = *r.target;
  const data::PathFigures& p = t.paths;
  std::printf("from:       %s\n", t.source_text.c_str());
  std::printf("position:   %s %s (north and east positive), locator %s\n",
              degrees_text(t.position.lat).c_str(), degrees_text(t.position.lon).c_str(),
              t.locator.c_str());
  std::printf("short path: %d degrees, %ld miles, %ld km\n", p.shown_bearing, p.shown_range_mi,
              p.shown_range_km);
  std::printf("long path:  %d degrees, %ld miles, %ld km\n", p.shown_long_bearing,
              p.shown_long_range_mi, p.shown_long_range_km);
  if (std::fflush(stdout) != 0) return fail("standard output", std::strerror(errno));
  return 0;
}

int check_list() {
  std::size_t faults = 0;
  // The same sink serves both files, so the count, and with it the exit status, covers home and
  // list faults together.
  const FaultSink print = [&faults](const LineFault& f) {
    std::fputs(fault_text(f).c_str(), stdout);
    ++faults;
  };
  CheckedHome home;
  data::FileError error;
  if (!check_home(home, print, error)) return fail(error);
  // A faulty home line does not stop the check: home.ok is not consulted, and the list is still
  // read.
  if (!check_list(
          home, print, [](std::string_view, const StationUpdate&) {}, error)) {
    return fail(error);
  }
  // Output to stdout is buffered, so a failed write may only show up at this flush.
  if (std::fflush(stdout) != 0) return fail("standard output", std::strerror(errno));
  return faults == 0 ? 0 : kExitFailure;
}

int export_list(const ExportOptions& options) {
  const bool to_stdout = options.output == "-";
  // An export never takes the place of either file it is made from.
  if (const std::string reason = data::output_is_input(options.output); !reason.empty()) {
    return fail(options.output, reason);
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
