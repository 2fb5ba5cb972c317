// The country file (CT9 layout) read and indexed, and the lookup of calls.
#include "data/country_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>

#include "data/lat_lon.h"
#include "data/read_files.h"
#include "data/text_tools.h"

namespace rbear::data {

namespace {

// In order: name, CQ zone, ITU zone, continent, latitude, longitude (west positive), time offset,
// primary prefix.
constexpr std::size_t kHeaderFields = 8;
constexpr double kMaxTimeOffset = 24;  // hours either way
// The text file services keep at most this many characters of a line: a
// line as long may have been cut.
constexpr std::size_t kLongestLine = LineString::kCapacity;

// The parts of a call that say how it is worked, not where from: portable,
// mobile, low power, an alternative place.
constexpr std::array<std::string_view, 4> kPassedOver = {"P", "M", "QRP", "A"};

// `Number` decides what is accepted: an integer type refuses "5.5", a floating one takes it. Use
// `value` only after true, since "14x" stores 14 before it is refused.
template <class Number>
bool number(std::string_view text, Number& value) {
  text = trimmed(text, kFieldBlanks);
  // std::from_chars takes a minus sign but not a plus, so a leading '+' has to go first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const char* last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(text.data(), last, value);
  return !text.empty() && ec == std::errc() && end == last;
}

// The text, read from the front, with the line counted.
class Cursor {
 public:
  // Holds a view only: the text must outlive the cursor and the pieces until() returns.
  explicit Cursor(std::string_view text) : text_(text) {}

  void skip_blanks() {
    while (at_ < text_.size() && is_one_of(text_[at_], kFieldBlanks)) next();
  }
  [[nodiscard]] bool done() const { return at_ >= text_.size(); }
  // Valid only while done() is false, as is next().
  [[nodiscard]] char peek() const { return text_[at_]; }
  [[nodiscard]] std::size_t line() const { return line_; }
  // The position moves only here, which keeps the line count in step with it.
  void next() {
    if (text_[at_] == '\n') ++line_;
    ++at_;
  }
  // Up to (not taking) the first of `stops`, or to the end.
  std::string_view until(std::string_view stops) {
    // May run over several lines if '\n' is not among `stops`. When no stop is found the cursor
    // ends up done(), which is how parse() notices a missing terminator.
    const std::size_t start = at_;
    while (at_ < text_.size() && stops.find(text_[at_]) == std::string_view::npos) next();
    return text_.substr(start, at_ - start);
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t line_ = 1;
};

std::string at_line(std::size_t line, const std::string& reason) {
  return "line " + std::to_string(line) + ": " + reason;
}

// One alias with its overrides: PREFIX(cq)[itu]<lat/lon>{cont}~offset~.
bool alias_place(std::string_view token, CountryPlace& place, std::string& key, std::string& why) {
  // `place` comes in holding the entity's own values, and each override replaces just its part.
  // For "K(3)[6]" the key is "K"; "(3)" sets the CQ zone to 3, then "[6]" the ITU zone to 6. With
  // no override `open` is npos and the whole token is the key.
  const std::size_t open = token.find_first_of("([<{~");
  // Upper case, because lookup() raises the call to upper case before it searches.
  key = upper(trimmed(token.substr(0, open), kFieldBlanks));
  if (key.empty()) {
    why = "an empty prefix";
    return false;
  }
  std::string_view rest = open == std::string_view::npos ? std::string_view() : token.substr(open);
  while (!rest.empty()) {
    const char o = rest.front();
    // '~' closes itself, hence the search from position 1: from 0 it would find the opening one.
    const char c = o == '(' ? ')' : o == '[' ? ']' : o == '<' ? '>' : o == '{' ? '}' : o;
    const std::size_t close = rest.find(c, 1);
    if ((o != '(' && o != '[' && o != '<' && o != '{' && o != '~') ||
        close == std::string_view::npos) {
      why = "\"" + shown_field(token) + "\" has an override that is not closed";
      return false;
    }
    const std::string_view inner = rest.substr(1, close - 1);
    bool ok = true;
    if (o == '(') {
      ok = number(inner, place.cq_zone);
    } else if (o == '[') {
      ok = number(inner, place.itu_zone);
    } else if (o == '<') {
      // Latitude and longitude come as a pair: "<40.5/74>" gives 40.5 and 74, and without the
      // slash the override is refused.
      const std::size_t slash = inner.find('/');
      ok = slash != std::string_view::npos && number(inner.substr(0, slash), place.lat) &&
           number(inner.substr(slash + 1), place.lon_west) &&
           within_globe(place.lat, place.lon_west);
    } else if (o == '{') {
      place.continent = std::string(inner);
    } else {
      ok = number(inner, place.time_offset);
    }
    if (!ok) {
      why = "\"" + shown_field(token) + "\" has an override that is not a number in range";
      return false;
    }
    // What is left must be empty or begin with another opening mark; stray text after an override
    // is refused on the next turn.
    rest.remove_prefix(close + 1);
  }
  return true;
}

}  // namespace

LatLon CountryMatch::position() const {
  // 0, 0 is also a real position, so a caller has to look at `place` to tell a call that was not
  // found.
  if (!place) return {0, 0};
  return from_list_fields(place->lat, place->lon_west);
}

bool CountryFile::parse(std::string_view text, std::string& reason) {
  // The old tables go before anything is read, so a failed parse leaves not the earlier contents
  // but what was read up to the fault.
  entities_.clear();
  prefixes_.clear();
  exact_.clear();
  longest_prefix_ = 0;
  // Every alias ends at a comma or a semicolon: room for them all at once.
  const auto aliases = static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return c == ',' || c == ';'; }));
  // How the aliases divide between the two tables is not known yet, so each gets room for the full
  // count.
  prefixes_.reserve(aliases);
  exact_.reserve(aliases);
  Cursor in(text);
  for (in.skip_blanks(); !in.done(); in.skip_blanks()) {
    // Kept from the start of the entity, so that a fault in any header field is reported at the
    // line where it begins.
    const std::size_t header_line = in.line();
    std::array<std::string_view, kHeaderFields> f;
    for (std::string_view& field : f) {
      // Stopping at a line end as well keeps a header that is short of fields from swallowing the
      // line below as its next field.
      field = trimmed(in.until(":\n"), kFieldBlanks);
      if (in.done() || in.peek() != ':') {
        reason = at_line(header_line, "an entity line has 8 fields, each ended by ':'");
        return false;
      }
      in.next();
    }
    CountryPlace base;
    // The index this entity will have once it is pushed below; the two must stay in step, since
    // in_file() uses it to find the name.
    base.entity = entities_.size();
    base.continent = std::string(f[3]);
    if (f[0].empty() || !number(f[1], base.cq_zone) || !number(f[2], base.itu_zone) ||
        !number(f[4], base.lat) || !number(f[5], base.lon_west) ||
        !number(f[6], base.time_offset) || std::fabs(base.lat) > kMaxLatitude ||
        std::fabs(base.lon_west) > kMaxLongitude || std::fabs(base.time_offset) > kMaxTimeOffset) {
      reason = at_line(header_line, "the entity \"" + shown_field(f[0]) +
                                        "\" has a zone, latitude, longitude or time offset "
                                        "that is not a number in range");
      return false;
    }
    CountryEntity entity{std::string(f[0]), std::string(f[7]), false};
    // A leading '*' is a mark, not part of the prefix: "*AB" is kept as "AB" with `wae_only` set.
    if (!entity.primary_prefix.empty() && entity.primary_prefix.front() == '*') {
      entity.wae_only = true;
      entity.primary_prefix.erase(0, 1);
    }
    entities_.push_back(entity);
    for (;;) {
      in.skip_blanks();
      // Taken after the blanks are skipped, so it is the line the alias itself stands on.
      const std::size_t line = in.line();
      const std::string_view token = trimmed(in.until(",;"), kFieldBlanks);
      if (in.done()) {
        reason =
            at_line(line, "the prefixes of \"" + shown_field(f[0]) + "\" have no ';' at their end");
        return false;
      }
      const bool last = in.peek() == ';';
      in.next();
      // Allows a list that is empty or has a comma before its ';'. An empty alias before a comma
      // goes on to alias_place(), which refuses it.
      if (token.empty() && last) break;
      const bool exact = !token.empty() && token.front() == '=';
      // A fresh copy for each alias, so the overrides of one do not carry over to the next.
      CountryPlace place = base;
      std::string key;
      std::string why;
      if (!alias_place(exact ? token.substr(1) : token, place, key, why)) {
        reason = at_line(line, why);
        return false;
      }
      // '=' marks a whole call and not a prefix. These stay out of `prefixes_`, so a longer call
      // that merely begins the same does not match them.
      if (exact) {
        exact_.emplace(key, place);
      } else {
        // Bounds the search in in_file(): no prefix longer than this is worth trying.
        longest_prefix_ = std::max(longest_prefix_, key.size());
        prefixes_.emplace(key, place);
      }
      if (last) break;
    }
  }
  if (entities_.empty()) {
    reason = "no entity in it: not a country file in the CT9 layout (cty.dat)";
    return false;
  }
  return true;
}

// The tables are replaced only by parse() at the end; a file that cannot be read or has an
// overlong line leaves them as they were.
bool CountryFile::load(const std::string& path, std::string& reason) {
  std::string text;
  std::size_t line_number = 0;
  std::size_t long_line = 0;
  FileError error;
  const bool read = read_lines(
      path.c_str(),
      [&](std::string_view line) {
        ++line_number;
        // Only the first such line is remembered, for the message.
        if (line.size() >= kLongestLine && long_line == 0) long_line = line_number;
        text += line;
        // The line end is put back so that the cursor in parse() counts the same lines as the file
        // has.
        text += '\n';
      },
      error);
  if (!read) {
    reason = error.reason;
    return false;
  }
  if (long_line != 0) {
    // A line of exactly kLongestLine characters is refused already, so the longest one accepted is
    // one shorter.
    reason = at_line(long_line, "longer than " + std::to_string(kLongestLine - 1) +
                                    " characters: not a country file in the CT9 layout");
    return false;
  }
  return parse(text, reason);
}

// A whole-call entry wins over any prefix. `part` must be in upper case already, as the keys are.
CountryMatch CountryFile::in_file(std::string_view part) const {
  CountryMatch m;
  if (const auto e = exact_.find(part); e != exact_.end()) {
    m.place = e->second;
    m.exact = true;
    m.matched = e->first;
  } else {
    // Longest first, stopping at the first hit: with a longest prefix of 4, "DL1ABC" is tried as
    // "DL1A", "DL1", "DL" and "D", so a more specific prefix beats a general one.
    for (std::size_t n = std::min(part.size(), longest_prefix_); n > 0 && !m.place; --n) {
      if (const auto p = prefixes_.find(part.substr(0, n)); p != prefixes_.end()) {
        m.place = p->second;
        m.matched = p->first;
      }
    }
  }
  if (m.place) {
    m.entity_name = entities_[m.place->entity].name;
  } else {
    m.reason = "no prefix of the country file matches it";
  }
  return m;
}

CountryMatch CountryFile::lookup(std::string_view call) const {
  const std::string whole = upper(trimmed(call, kFieldBlanks));
  const std::string_view text(whole);
  CountryMatch none;
  if (whole.empty()) {
    none.reason = "no call sign";
    return none;
  }
  // A call sign is letters and digits, with a digit among them, and
  // slashes: a name such as "Tokyo Club" is none (its first letters would
  // match some prefix).
  const bool call_bytes = std::all_of(whole.begin(), whole.end(), [](char c) {
    return c == '/' || std::isalnum(static_cast<unsigned char>(c)) != 0;
  });
  const bool has_digit = std::any_of(whole.begin(), whole.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
  if (!call_bytes || !has_digit) {
    none.reason = "not a call sign (letters, digits and slashes, with a digit)";
    return none;
  }
  const std::size_t last_slash = text.rfind('/');
  // Left empty when there is no slash, so that only a real suffix is compared with MM and AM.
  const std::string_view last =
      last_slash == std::string_view::npos ? std::string_view() : text.substr(last_slash + 1);
  if (last == "MM" || last == "AM") {
    none.reason = last == "MM" ? "maritime mobile (/MM): no land position"
                               : "aeronautical mobile (/AM): no land position";
    return none;
  }
  // Tried before the call is split, since a whole-call entry may contain slashes itself, and its
  // parts alone would not find it.
  if (exact_.find(text) != exact_.end()) return in_file(text);
  // The parts between slashes: the shortest that says where (the first
  // of two as long).
  std::string_view place;
  // `start` may equal the size: a call ending in '/' then gives one last empty part, which is
  // passed over. The step past the end stops the loop.
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t slash = std::min(text.find('/', start), text.size());
    const std::string_view part = text.substr(start, slash - start);
    start = slash + 1;
    // A single digit is passed over too: "W1AW/4" is looked up as "W1AW", not as "4".
    const bool passed_over =
        part.empty() ||
        std::find(kPassedOver.begin(), kPassedOver.end(), part) != kPassedOver.end() ||
        (part.size() == 1 && std::isdigit(static_cast<unsigned char>(part[0])) != 0);
    // The strict comparison keeps the first of two equally long parts. In "DL/W1AW/P", "DL" is
    // taken, "W1AW" is longer and "P" is passed over, so "DL" decides.
    if (!passed_over && (place.empty() || part.size() < place.size())) place = part;
  }
  // Reached when each part was passed over, as in "1/P", which has the digit asked for above but
  // nothing that says where.
  if (place.empty()) {
    none.reason = "not a call sign";
    return none;
  }
  return in_file(place);
}

std::string country_file_trouble(const std::string& path, const std::string& reason) {
  // The path goes through shown_field(), as the file's own text does in the other messages.
  return shown_field(path) + ": " + reason +
         " (the country file comes with Debian's hamradio-files package: apt-get install "
         "hamradio-files; or name one with --country-file FILE)";
}

}  // namespace rbear::data
