// The country file: the DXCC entities of amateur radio with their prefixes
// and exact calls, in the CT9 layout of cty.dat (Debian's hamradio-files
// installs it), and the country of a call sign looked up in it.
//
// The layout: a record per entity, its header line
//   Name: CQ zone: ITU zone: continent: latitude: longitude: time offset: prefix:
// (latitude degrees north positive, longitude degrees WEST positive, the
// time offset in hours, a leading * on the primary prefix for an entity of
// the WAE list alone), then its alias prefixes and its exact calls (those
// with a leading =), separated by commas, over one or more lines, up to a
// semicolon. An alias may carry overrides of its entity's values: (CQ
// zone), [ITU zone], <latitude/longitude>, {continent}, ~time offset~.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/locator.h"

namespace rbear::data {

// Where Debian's hamradio-files puts the country file.
inline constexpr const char* kDefaultCountryFile = "/usr/share/hamradio-files/cty.dat";

struct CountryEntity {
  std::string name;            // "Japan"
  std::string primary_prefix;  // "JA", without the WAE mark
  bool wae_only = false;       // the prefix was marked * (not a DXCC entity)
};

// What one prefix or exact call stands for: its entity and the values the
// entity's line gives, with the alias's overrides applied.
struct CountryPlace {
  std::size_t entity = 0;  // index into CountryFile::entities()
  int cq_zone = 0;
  int itu_zone = 0;
  std::string continent;   // two letters: AF AN AS EU NA OC SA
  double lat = 0;          // degrees, north positive
  double lon_west = 0;     // degrees, WEST positive, as the file has it
  double time_offset = 0;  // hours, as the file has it
};

// The country of a call sign, or why there is none.
struct CountryMatch {
  std::optional<CountryPlace> place;  // nullopt: `reason` says why
  std::string reason;
  std::string matched;           // the exact call or the prefix that matched
  bool exact = false;            // from an exact call of the file, not a prefix
  std::string_view entity_name;  // the CountryFile's own text: valid while it lives
  // The position east positive (longitude sign turned), for the list.
  [[nodiscard]] LatLon position() const;
};

class CountryFile {
 public:
  // Reads the country file at `path` with the text file services. False
  // with `reason` set (one line, with the line of a fault of its layout)
  // when it cannot be read or is not in the CT9 layout.
  bool load(const std::string& path, std::string& reason);

  // The same from the file's text; a fault's line counted from 1.
  bool parse(std::string_view text, std::string& reason);

  // The country of `call` (either case, blanks around it passed over; only
  // letters, digits and slashes, with a digit among them, make a call):
  // - a call ending /MM or /AM (maritime or aeronautical mobile) has no land
  //   position;
  // - else the whole call as an exact call of the file, if it is one;
  // - else its parts between slashes without /P, /M, /QRP, /A (portable,
  //   mobile, low power, alternative place) and without a lone call-area
  //   digit (W1AW/7 keeps its own country): PREFIX/CALL and CALL/PREFIX
  //   take the shorter part (the first of two as long) as the place it is
  //   worked from (VP2E/W1AW, DL1ABC/EA8);
  // - that part as an exact call, then its longest prefix in the file.
  [[nodiscard]] CountryMatch lookup(std::string_view call) const;

  [[nodiscard]] const std::vector<CountryEntity>& entities() const { return entities_; }
  [[nodiscard]] std::size_t prefix_count() const { return prefixes_.size(); }
  [[nodiscard]] std::size_t exact_count() const { return exact_.size(); }

 private:
  [[nodiscard]] CountryMatch in_file(std::string_view part) const;

  // Looked up by a string_view, with no string made for each try.
  struct KeyHash {
    // The name the standard library looks for.
    using is_transparent = void;  // NOLINT(readability-identifier-naming)
    std::size_t operator()(std::string_view key) const noexcept {
      return std::hash<std::string_view>{}(key);
    }
  };
  using Index = std::unordered_map<std::string, CountryPlace, KeyHash, std::equal_to<>>;

  std::vector<CountryEntity> entities_;
  Index prefixes_;
  Index exact_;
  std::size_t longest_prefix_ = 0;
};

// The one line said when the country file cannot be read: the file, the
// reason, the package that installs it and the option that names another.
[[nodiscard]] std::string country_file_trouble(const std::string& path, const std::string& reason);

}  // namespace rbear::data
