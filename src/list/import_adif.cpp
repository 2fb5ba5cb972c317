// ADIF logs, read a field at a time.
#include <cctype>

#include "data/text_tools.h"
#include "list/counted.h"
#include "list/import.h"

namespace rbear::list {

namespace {

// The longest tag (<NAME:LENGTH:TYPE>) taken, in bytes between < and >.
constexpr std::size_t kTagLimit = 1024;
constexpr std::size_t kTagShown = 40;  // bytes of a bad tag a message shows

// The fields of one record that give a station.
struct Fields {
  std::size_t line = 0;
  bool any = false;
  std::optional<std::string> call, lat, lon, grid, grid_ext;
  std::optional<std::string> my_lat, my_lon, my_grid, my_grid_ext;  // the operator's own
};

// The slot of one of the operator's own fields, or nullptr.
std::optional<std::string>* operator_slot(Fields& r, const std::string& name) {
  return name == "MY_LAT"              ? &r.my_lat
         : name == "MY_LON"            ? &r.my_lon
         : name == "MY_GRIDSQUARE"     ? &r.my_grid
         : name == "MY_GRIDSQUARE_EXT" ? &r.my_grid_ext
                                       : nullptr;
}

// Where the field `name` (upper case) is kept, or null for one passed over.
std::optional<std::string>* slot_of(Fields& r, const std::string& name) {
  return name == "CALL"             ? &r.call
         : name == "LAT"            ? &r.lat
         : name == "LON"            ? &r.lon
         : name == "GRIDSQUARE"     ? &r.grid
         : name == "GRIDSQUARE_EXT" ? &r.grid_ext
                                    : operator_slot(r, name);
}

// The longest locator of MY_GRIDSQUARE and MY_GRIDSQUARE_EXT together.
constexpr std::size_t kLongestOperatorLocator = 12;

// The operator's position of a record: MY_LAT and MY_LON (both exactly 0
// is the log's placeholder for none), else MY_GRIDSQUARE with
// MY_GRIDSQUARE_EXT.
void operator_position(const Fields& f, ImportRecord& rec) {
  if (f.my_lat && f.my_lon) {
    const std::optional<double> lat = parse_adif_location(*f.my_lat, Axis::kLatitude, rec.my_error);
    const std::optional<double> lon =
        lat ? parse_adif_location(*f.my_lon, Axis::kLongitude, rec.my_error) : std::nullopt;
    if (lat && lon && (*lat != 0 || *lon != 0)) rec.my_pos = LatLon{*lat, *lon};
    if (rec.my_pos || !(lat && lon) || !f.my_grid) return;
  }
  if (f.my_grid) {
    const std::string locator = *f.my_grid + (f.my_grid_ext ? *f.my_grid_ext : std::string());
    rec.my_pos = locator_centre(locator, rec.my_error, kLongestOperatorLocator);
  }
}

ImportRecord station(const Fields& f, ImportSink& sink) {
  ImportRecord rec;
  rec.line = f.line;
  operator_position(f, rec);
  if (!f.call) {
    rec.error = "the record has no CALL";
    return rec;
  }
  rec.name = *f.call;
  std::string reason;
  std::optional<LatLon> read;
  if (f.lat && f.lon) {
    const std::optional<double> lat = parse_adif_location(*f.lat, Axis::kLatitude, reason);
    const std::optional<double> lon =
        lat ? parse_adif_location(*f.lon, Axis::kLongitude, reason) : std::nullopt;
    if (lat && lon) read = LatLon{*lat, *lon};
    if (!read) {
      rec.error = rec.name + ": " + reason;
      return rec;
    }
  }
  // A grid square places the station where LAT and LON give only the
  // placeholder, or nothing.
  if ((!read || is_placeholder(*read)) && f.grid) {
    const std::string locator = *f.grid + (f.grid_ext ? *f.grid_ext : std::string());
    rec.pos = locator_centre(locator, reason, 12);
    if (!rec.pos) rec.error = rec.name + ": " + reason;
    return rec;
  }
  if (!read) {
    rec.no_position = true;
    rec.error = rec.name + ": the record has neither LAT and LON nor GRIDSQUARE";
    return rec;
  }
  rec.pos = read;
  if (is_placeholder(*read)) take_as_placeholder(rec, sink);
  return rec;
}

bool is_blank(int c) {
  return c != ImportInput::kEnd && data::is_one_of(static_cast<char>(c), data::kFieldBlanks);
}

// The tag after a '<' already taken, up to its '>' (taken too). False at
// the end of the data or past kTagLimit.
bool read_tag(ImportInput& in, std::string& tag) {
  tag.clear();
  for (int c = in.get(); c != '>'; c = in.get()) {
    if (c == ImportInput::kEnd || tag.size() >= kTagLimit) return false;
    tag += static_cast<char>(c);
  }
  return true;
}

// The LENGTH of a tag <NAME:LENGTH[:TYPE]>, decimal digits, at most
// kImportItemLimit; nullopt when it is none or larger.
struct Length {
  bool digits = false;  // LENGTH is decimal digits
  std::optional<std::size_t> value;
};
Length length_of(std::string_view text) {
  Length out;
  std::size_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return out;
    n = n * 10 + static_cast<std::size_t>(c - '0');
    if (n > kImportItemLimit) {
      out.digits = true;
      // The rest must still be digits for this to be a length.
      for (const char d : text) {
        if (d < '0' || d > '9') out.digits = false;
      }
      return out;
    }
  }
  out.digits = !text.empty();
  if (out.digits) out.value = n;
  return out;
}

std::string shown_tag(std::string_view tag) {
  return "\"<" + std::string(tag.substr(0, kTagShown)) + (tag.size() > kTagShown ? "..." : "") +
         ">\"";
}

}  // namespace

ImportFault import_adif(ImportInput& in, ImportSink& sink) {
  // A header is there when the text does not start with a field (blanks
  // before it aside): it ends at <EOH>, and what it holds is passed over.
  in.skip(kByteOrderMark);
  while (is_blank(in.peek())) in.get();
  bool in_header = in.peek() != '<' && in.peek() != ImportInput::kEnd;
  std::size_t records = 0;
  Fields fields;
  std::string tag;
  std::string data;
  for (;;) {
    int c = in.get();
    while (c != '<' && c != ImportInput::kEnd) c = in.get();
    if (c == ImportInput::kEnd) break;
    const std::size_t line = in.line();
    if (!read_tag(in, tag)) {
      if (in_header) continue;  // a '<' in the header's free text
      return {tag.size() >= kTagLimit
                  ? "a field tag longer than " + std::to_string(kTagLimit) + " characters"
                  : "a field tag is not closed by '>'",
              line};
    }
    const std::size_t colon = tag.find(':');
    const std::string name = data::upper(std::string_view(tag).substr(0, colon));
    if (colon == std::string::npos) {
      if (name == "EOH") {
        in_header = false;
        fields = Fields{};  // a header after all: what came before was not a record
      } else if (name == "EOR" && !in_header) {
        if (fields.any) {
          sink.record(station(fields, sink));
          ++records;
        }
        fields = Fields{};
      }
      continue;
    }
    // <NAME:LENGTH[:TYPE]>: the length in decimal digits.
    std::string_view length_text = std::string_view(tag).substr(colon + 1);
    length_text = length_text.substr(0, length_text.find(':'));
    const Length length = length_of(length_text);
    if (!length.digits || name.empty()) {
      if (in_header) continue;
      return {shown_tag(tag) + " is not an ADIF field", line};
    }
    if (!length.value) {
      return {"the field " + name.substr(0, kTagShown) + " announces more than " +
                  std::to_string(kImportItemLimit) + " characters",
              line};
    }
    std::optional<std::string>* slot = in_header ? nullptr : slot_of(fields, name);
    data.clear();
    for (std::size_t k = 0; k < *length.value; ++k) {
      const int d = in.get();
      if (d == ImportInput::kEnd) {
        return {"the field " + name.substr(0, kTagShown) +
                    " is cut short: " + counted(*length.value, "character", "characters") +
                    " announced, " + std::to_string(k) + " left",
                line};
      }
      if (slot != nullptr) data += static_cast<char>(d);
    }
    if (in_header) continue;
    if (!fields.any) fields.line = line;
    fields.any = true;
    // A field of length 0 has no value: it is as if it were not there.
    if (slot != nullptr && !data.empty()) *slot = data;
  }
  if (in_header) return {"not an ADIF log: no <EOH> after its header", 1};
  if (fields.any && (fields.call || fields.grid || fields.lat)) {
    return {"the last record is not ended by <EOR>", fields.line};
  }
  if (records == 0) return {"no records in the file (no <EOR>)", 1};
  return {};
}

}  // namespace rbear::list
