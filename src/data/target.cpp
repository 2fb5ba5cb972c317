// TARGET resolution: the list, then a position or locator, then a call.
#include "data/target.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "data/lat_lon.h"
#include "data/position.h"
#include "data/text_tools.h"
#include "platform/files/sys.h"
#include "station/data_files.h"
#include "station/home_line.h"

namespace rbear::data {

namespace {

// Held as std::string because the messages join it with + and the file calls take its c_str().
const std::string kList(kListFileName);
const std::string kHome(kHomeFileName);

// What a step found: a target, nothing (with why), or a failure that ends
// the search.
struct Step {
  // Three states: `target` set ends the search well, `failed` ends it with `reason`, and neither
  // lets the next step try, with `reason` kept for the closing message.
  std::optional<Target> target;
  std::string reason;
  bool failed = false;
};

// Reads the whole list, remembers the first line of that name, and only then converts it, so a bad
// line elsewhere in the list does not disturb the search.
Step station_step(std::string_view name, const HomePosition& home) {
  Step step;
  struct stat st {};
  // Only a missing list is passed over. Any other stat error falls through to read_lines, whose
  // failure then ends the search.
  if (SYS.stat(kList.c_str(), &st) != 0 && errno == ENOENT) {
    step.reason = "no " + kList + " here";
    return step;
  }
  std::size_t number = 0;
  std::size_t found_at = 0;
  std::string found_line;
  FileError error;
  const bool read = read_lines(
      kList.c_str(),
      [&](std::string_view line) {
        ++number;
        // The test of found_at keeps the first of several lines with one name. Reading goes on
        // after it, so a read error further down still fails the step.
        if (found_at == 0 && same_folded(station_name(line), name)) {
          found_at = number;
          // The assignment copies the bytes, so the line can be used after read_lines has
          // returned.
          found_line = line;
        }
      },
      error);
  if (!read) {
    step.failed = true;
    step.reason = error.file + ": " + error.reason;
    return step;
  }
  if (found_at == 0) {
    step.reason = "no station of " + kList + " is named so";
    return step;
  }
  const StationUpdate update = update_station_line(home, found_line);
  const std::string where = "station \"" + shown_field(station_name(found_line)) + "\" of " +
                            kList + ", line " + std::to_string(found_at);
  // A named line that does not convert ends the search. Were it passed over, a station named by
  // its call would quietly resolve to the middle of a country.
  if (update.skip) {
    step.failed = true;
    step.reason = where + ": its latitude or longitude does not convert";
    return step;
  }
  // As the export leaves such a line out, so does a heading.
  if (std::fabs(update.lat.value) > kMaxLatitude || std::fabs(update.lon.value) > kMaxLongitude) {
    step.failed = true;
    step.reason = where + ": its position is beyond 90 degrees of latitude or 180 of longitude";
    return step;
  }
  Target t;
  t.source = TargetSource::kStation;
  t.source_text = where;
  t.name = station_name(found_line);
  t.position = from_list_fields(update.lat.value, update.lon.value);
  // Taken from the update and not from t.position, so that the figures are those of the updated
  // line.
  t.paths = path_figures(update);
  step.target = t;
  return step;
}

Step position_step(std::string_view text, const HomePosition& home) {
  Step step;
  // On a miss parse_position leaves its reason in the step, which resolve quotes when the call
  // fails too. `failed` stays false here, so mistyped coordinates go on to be tried as a call.
  const std::optional<LatLon> pos = parse_position(text, step.reason);
  if (!pos) return step;
  Target t;
  const bool locator = is_locator_text(text);
  t.source = locator ? TargetSource::kLocator : TargetSource::kPosition;
  t.source_text = locator ? "the locator " + shown_field(text) + ", at its centre"
                          : std::string("the position typed");
  t.name = std::string(text);
  t.position = *pos;
  t.paths = path_figures(home, *pos);
  step.target = t;
  return step;
}

// Never sets `failed`: as the last step, its reason goes into the closing message of resolve.
Step call_step(std::string_view text, const HomePosition& home, const CountryFile& countries) {
  Step step;
  const CountryMatch m = countries.lookup(text);
  if (!m.place) {
    step.reason = m.reason;
    return step;
  }
  Target t;
  t.source = TargetSource::kCall;
  t.source_text = country_note(text, m);
  t.name = upper(text);
  t.position = m.position();
  t.paths = path_figures(home, t.position);
  step.target = t;
  return step;
}

// The steps in their order; the country file read only when the third
// step comes, unless it is given.
TargetResult resolve(std::string_view raw, const HomePosition& home, const CountryFile* given,
                     const TargetOptions* options) {
  const std::string_view text = trimmed(raw);
  TargetResult result;
  // Tested before the steps, since same_folded would match an empty text with a station whose name
  // is empty.
  if (text.empty()) {
    result.reason = "the target is empty";
    return result;
  }
  // True when resolve must return. The locator is filled in here, in one place for all three kinds
  // of target.
  auto done = [&result](Step& step) {
    if (step.target) {
      step.target->locator = locator_of(step.target->position);
      result.target = step.target;
      return true;
    }
    if (step.failed) {
      result.reason = step.reason;
      return true;
    }
    return false;
  };
  // The order decides between readings: a list station named FN20 wins over the locator FN20.
  Step station = station_step(text, home);
  if (done(station)) return result;
  Step position = position_step(text, home);
  if (done(position)) return result;
  // Declared outside the `if` because `countries` may point to it until call_step is done.
  CountryFile loaded;
  const CountryFile* countries = given;
  if (countries == nullptr) {
    std::string why;
    // `options` is null when a country file was given, so it may be used only in this branch. The
    // two resolve_target functions each pass exactly one of the two pointers.
    if (!loaded.load(options->country_file, why)) {
      result.reason = "\"" + shown_field(text) + "\" is no station of " + kList +
                      " and no position (" + position.reason +
                      "); as a call sign: " + country_file_trouble(options->country_file, why);
      return result;
    }
    countries = &loaded;
  }
  Step call = call_step(text, home, *countries);
  if (done(call)) return result;
  result.reason = "\"" + shown_field(text) + "\" is no station of " + kList + ", no position (" +
                  position.reason + ") and no call sign with a country (" + call.reason + ")";
  return result;
}

}  // namespace

TargetResult resolve_target(std::string_view text, const HomePosition& home,
                            const TargetOptions& options) {
  return resolve(text, home, nullptr, &options);
}

TargetResult resolve_target(std::string_view text, const HomePosition& home,
                            const CountryFile& countries) {
  return resolve(text, home, &countries, nullptr);
}

bool read_home_position(HomePosition& home, FileError& error) {
  LineString first;
  // `home` is written only at the end, so the caller's value survives either failure.
  if (!read_first_line(kHome.c_str(), first, error)) return false;
  const HomeLine line = parse_home_line(first.view());
  const std::string fault = home_line_fault(line);
  if (!fault.empty()) {
    error = {kHome, fault};
    return false;
  }
  home = {line.lat.value, line.lon.value};
  return true;
}

// Trims and capitalises by itself, so a call may be passed as typed.
std::string country_note(std::string_view call, const CountryMatch& match) {
  return shown_field(upper(trimmed(call))) + ": " + std::string(match.entity_name) + ", from its " +
         (match.exact ? "exact call" : "prefix");
}

}  // namespace rbear::data
