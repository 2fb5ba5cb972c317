// A TARGET as the user names it for a heading, resolved to a position and
// the short and long paths from home: a station of the list, a position or
// a locator, or a call sign placed by the country file, tried in that
// order. For rbear-list's heading and rbear-turn.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "data/country_file.h"
#include "data/locator.h"
#include "data/paths.h"
#include "data/read_files.h"
#include "station/update.h"

namespace rbear::data {

enum class TargetSource : unsigned char { kStation, kPosition, kLocator, kCall };

struct Target {
  TargetSource source = TargetSource::kPosition;
  // Where the position comes from, for the user: 'station "W1AW" of
  // kpl2.txt, line 3', 'the position typed', 'the locator FN20xr, at its
  // centre', 'JA1ABC: Japan, from its prefix' (or 'from its exact call').
  std::string source_text;
  // What the target is called on a progress line: the station's name, the
  // call, or the text as typed (trimmed).
  std::string name;
  // The position, degrees, latitude north positive, longitude EAST
  // positive: a station's as its fields read, a locator's centre, a
  // call's country as the country file gives it (sign turned).
  LatLon position{};
  std::string locator;  // the 6-character locator of `position`
  PathFigures paths;    // from home; unrounded and as shown
};

struct TargetResult {
  std::optional<Target> target;  // nullopt: `reason` says why (one line)
  std::string reason;
};

// Where the country file is looked for when a call sign is tried.
struct TargetOptions {
  std::string country_file = kDefaultCountryFile;
};

// Resolves `text` against the station list kpl2.txt of the current
// directory and, for a call sign, the country file, with paths from
// `home` (degrees, latitude north positive, longitude WEST positive, as
// the home line has them):
// 1. the first line of kpl2.txt whose name (columns 1-20) equals `text`
//    without regard to ASCII case and blanks around either; its position
//    is the line's fields, its paths those the updated line shows (a
//    missing list is passed over; a named line whose fields do not
//    convert is a failure);
// 2. a position or a locator (data/position.h);
// 3. a call sign, by CountryFile::lookup in options.country_file (read
//    only when it comes to that; a file that cannot be read is a failure,
//    said by country_file_trouble).
// The reason of a failure names what was tried.
[[nodiscard]] TargetResult resolve_target(std::string_view text, const HomePosition& home,
                                          const TargetOptions& options);

// The same with a country file already read; `countries` is not read from
// disk.
[[nodiscard]] TargetResult resolve_target(std::string_view text, const HomePosition& home,
                                          const CountryFile& countries);

// The home position from the first line of kpl1.txt in the current
// directory, degrees, latitude north positive, longitude WEST positive.
// False with `error` set when the file cannot be read or its fields do
// not convert.
bool read_home_position(HomePosition& home, FileError& error);

// A call's place as a note says it: "JA1ABC: Japan, from its prefix" (or
// "from its exact call"), `call` shown safely.
[[nodiscard]] std::string country_note(std::string_view call, const CountryMatch& match);

}  // namespace rbear::data
