// GeoJSON (RFC 7946), read as a stream of parser events (nlohmann/json's
// SAX interface): only the features, and the few members of the top object
// that say what it is, are built as JSON values, one feature at a time.
#include <cmath>
#include <cstddef>
#include <iterator>
#include <nlohmann/json.hpp>
#include <variant>

#include "data/lat_lon.h"
#include "data/text_tools.h"
#include "list/import.h"

namespace rbear::list {

namespace {

using nlohmann::json;

// The input as the parser reads it, with the place of the last parser event:
// a value (or a stretch between two) longer than kImportItemLimit ends the
// input there, since the parser keeps a whole string or number in memory.
struct Stream {
  ImportInput* in;
  std::size_t mark = 0;  // bytes taken at the last event
  bool over_limit = false;
};

class StreamIterator {
 public:
  // The names the standard library's iterator traits look for.
  // NOLINTBEGIN(readability-identifier-naming)
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;
  // NOLINTEND(readability-identifier-naming)

  explicit StreamIterator(Stream* s) : s_(s) {}  // null: the end
  char operator*() const { return static_cast<char>(s_->in->peek()); }
  StreamIterator& operator++() {
    s_->in->get();
    return *this;
  }
  StreamIterator operator++(int) {
    StreamIterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const StreamIterator& o) const { return at_end() == o.at_end(); }
  bool operator!=(const StreamIterator& o) const { return !(*this == o); }

 private:
  [[nodiscard]] bool at_end() const {
    if (s_ == nullptr || s_->in->peek() == ImportInput::kEnd) return true;
    if (s_->in->taken() - s_->mark > kImportItemLimit) {
      s_->over_limit = true;
      return true;
    }
    return false;
  }
  Stream* s_;
};

// What a feature gives, kept until the top object's type is known.
class Pending final : public ImportSink {
 public:
  void record(ImportRecord&& rec) override { items_.emplace_back(std::move(rec)); }
  void note(ImportNote&& note) override { items_.emplace_back(std::move(note)); }
  void hand_over(ImportSink& sink) {
    for (auto& item : items_) {
      if (auto* rec = std::get_if<ImportRecord>(&item)) {
        sink.record(std::move(*rec));
      } else {
        sink.note(std::get<ImportNote>(std::move(item)));
      }
    }
    items_.clear();
  }

 private:
  std::vector<std::variant<ImportRecord, ImportNote>> items_;
};

// The member of `object` whose folded name is one of `names` (in their
// order), or null.
template <std::size_t N>
const json* member(const json* object, const std::string_view (&names)[N]) {
  if (object == nullptr || !object->is_object()) return nullptr;
  for (const std::string_view n : names) {
    for (const auto& [key, value] : object->items()) {
      if (folded_name(key) == n) return &value;
    }
  }
  return nullptr;
}

// A property's value as text: a string as it is, a number as JSON writes
// it; nullopt for anything else.
std::optional<std::string> text_of(const json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_string()) return value->get<std::string>();
  if (value->is_number()) return value->dump();
  return std::nullopt;
}

constexpr std::string_view kRoleKeys[] = {"role"};
// Of the parser's message a fault shows so many bytes (it may quote a
// whole number or token).
constexpr std::size_t kReasonShown = 120;

// The record of one feature (none for one passed over).
void feature_record(const json& feature, std::size_t line, ImportSink& sink) {
  ImportRecord rec;
  rec.line = line;
  if (!feature.is_object()) {
    rec.error = "a feature that is not an object";
    sink.record(std::move(rec));
    return;
  }
  const auto found = feature.find("properties");
  const json* props = found != feature.end() && found->is_object() ? &*found : nullptr;
  // rbear-list's own export: its home point and the paths are no stations.
  const std::optional<std::string> role = text_of(member(props, kRoleKeys));
  if (role && (*role == "home" || *role == "path")) return;
  rec.name = text_of(member(props, kNameKeys)).value_or("");
  const auto g = feature.find("geometry");
  const json* geometry = g != feature.end() && g->is_object() ? &*g : nullptr;
  const auto t = geometry != nullptr ? geometry->find("type") : json::const_iterator();
  const std::string type =
      geometry != nullptr && t != geometry->end() && t->is_string() ? t->get<std::string>() : "";
  // A named feature with no geometry (GeoJSON's unlocated feature) is a
  // station with no position; one of another geometry is no station.
  if (type.empty() && !rec.name.empty()) {
    rec.error = rec.name + ": the feature has no geometry";
    rec.no_position = true;
    sink.record(std::move(rec));
    return;
  }
  if (type != "Point") {
    sink.note({line, "a feature with " + (type.empty() ? "no" : "a " + type) +
                         " geometry, not a Point: passed over"});
    return;
  }
  if (rec.name.empty()) {
    rec.error = "the feature has no \"name\" or \"call\" property";
    sink.record(std::move(rec));
    return;
  }
  const auto c = geometry->find("coordinates");
  const bool none = c == geometry->end() || c->is_null() || (c->is_array() && c->empty());
  if (none || !c->is_array() || c->size() < 2 || !(*c)[0].is_number() || !(*c)[1].is_number()) {
    rec.error = rec.name + ": the point has no [longitude, latitude] coordinates";
    rec.no_position = none;
    sink.record(std::move(rec));
    return;
  }
  const double lon = (*c)[0].get<double>();
  const double lat = (*c)[1].get<double>();
  if (!data::within_globe(lat, lon)) {
    rec.error = rec.name + ": the point [" + (*c)[0].dump() + ", " + (*c)[1].dump() +
                "] lies off the globe";
    sink.record(std::move(rec));
    return;
  }
  rec.pos = LatLon{lat, lon};
  if (is_placeholder(*rec.pos)) {
    // A locator property places what the point does not.
    const std::optional<std::string> locator = text_of(member(props, kLocatorKeys));
    std::string reason;
    if (locator && !locator->empty()) {
      rec.pos = locator_centre(*locator, reason);
      if (!rec.pos) rec.error = rec.name + ": " + reason;
    } else {
      take_as_placeholder(rec, sink);
    }
  }
  sink.record(std::move(rec));
}

// The parser's events: the top object's "type", "properties" and
// "geometry" members and each element of its "features" arrays are built
// as JSON values (at most kImportItemLimit bytes each); everything else is
// only passed through.
class FeatureEvents {
 public:
  FeatureEvents(Stream& stream, Pending& pending) : stream_(stream), pending_(pending) {}

  bool null() { return scalar(json(nullptr)); }
  bool boolean(bool v) { return scalar(json(v)); }
  bool number_integer(json::number_integer_t v) { return scalar(json(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return scalar(json(v)); }
  bool number_float(json::number_float_t v, const json::string_t& /*text*/) {
    return scalar(json(v));
  }
  bool string(json::string_t& v) { return scalar(json(std::move(v))); }
  bool binary(json::binary_t& /*bytes*/) { return scalar(json()); }  // not in JSON text

  bool start_object(std::size_t /*elements*/) { return start(json::object()); }
  bool start_array(std::size_t /*elements*/) {
    if (depth_ == 1 && root_key_ == "features" && !building_) in_features_ = true;
    return start(json::array());
  }
  bool key(json::string_t& k) {
    event();
    if (depth_ == 1) root_key_ = k;
    if (building_) slot_ = &(*stack_.back())[k];
    return within_limit();
  }
  bool end_object() { return end(); }
  bool end_array() {
    if (depth_ == 2 && in_features_ && !building_) in_features_ = false;
    return end();
  }

  bool parse_error(std::size_t /*byte*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& e) {
    if (fault.ok()) {
      fault = stream_.over_limit ? ImportFault{"more than " + std::to_string(kImportItemLimit) +
                                                   " bytes in one JSON value",
                                               stream_.in->line()}
                                 : ImportFault{"not JSON: " + reason_of(e), stream_.in->line()};
    }
    return false;
  }

  ImportFault fault;
  bool root_object = false;
  std::size_t root_line = 1;
  std::size_t features = 0;  // elements of "features" arrays seen
  json root_type, root_properties, root_geometry;

 private:
  // The parser's message without its own place in the text (its lines are
  // not counted as rbear-list counts them).
  static std::string reason_of(const nlohmann::detail::exception& e) {
    const std::string what = e.what();
    std::size_t at = what.find("column ");
    at = at != std::string::npos ? what.find(": ", at) : what.find("] ");
    const std::string reason = at != std::string::npos ? what.substr(at + 2) : what;
    return reason.size() > kReasonShown ? reason.substr(0, kReasonShown) + "..." : reason;
  }

  void event() { stream_.mark = stream_.in->taken(); }

  bool within_limit() {
    if (building_ && stream_.in->taken() - build_start_ > kImportItemLimit) {
      fault = {"a feature longer than " + std::to_string(kImportItemLimit) + " bytes", build_line_};
      return false;
    }
    return true;
  }

  // A value begins at the current depth: built when it is one of those
  // kept.
  void begin_value() {
    event();
    if (building_) return;
    if (depth_ == 0) root_line = stream_.in->line();
    const bool member =
        depth_ == 1 && root_object &&
        (root_key_ == "type" || root_key_ == "properties" || root_key_ == "geometry");
    const bool feature = depth_ == 2 && in_features_;
    if (!member && !feature) return;
    building_ = true;
    build_feature_ = feature;
    build_line_ = stream_.in->line();
    build_start_ = stream_.in->taken();
    built_ = json();
  }

  json* add(json&& v) {
    if (stack_.empty()) {
      built_ = std::move(v);
      return &built_;
    }
    json& top = *stack_.back();
    if (top.is_array()) {
      top.push_back(std::move(v));
      return &top.back();
    }
    *slot_ = std::move(v);
    return slot_;
  }

  bool scalar(json&& v) {
    begin_value();
    if (building_) {
      add(std::move(v));
      if (stack_.empty()) finish();
    }
    return within_limit();
  }

  bool start(json&& container) {
    begin_value();
    if (depth_ == 0) root_object = container.is_object();
    ++depth_;
    if (building_) stack_.push_back(add(std::move(container)));
    return within_limit();
  }

  bool end() {
    event();
    --depth_;
    if (building_) {
      stack_.pop_back();
      if (stack_.empty()) finish();
    }
    return within_limit();
  }

  // A kept value is complete.
  void finish() {
    building_ = false;
    if (build_feature_) {
      ++features;
      feature_record(built_, build_line_, pending_);
    } else if (root_key_ == "type") {
      root_type = std::move(built_);
    } else if (root_key_ == "properties") {
      root_properties = std::move(built_);
    } else {
      root_geometry = std::move(built_);
    }
    built_ = json();
  }

  Stream& stream_;
  Pending& pending_;
  std::size_t depth_ = 0;
  std::string root_key_;
  bool in_features_ = false;
  bool building_ = false;
  bool build_feature_ = false;
  std::size_t build_line_ = 0;
  std::size_t build_start_ = 0;
  json built_;
  std::vector<json*> stack_;
  json* slot_ = nullptr;
};

}  // namespace

ImportFault import_geojson(ImportInput& in, ImportSink& sink) {
  Stream stream{&in};
  Pending pending;
  FeatureEvents events(stream, pending);
  try {
    json::sax_parse(StreamIterator(&stream), StreamIterator(nullptr), &events);
  } catch (const json::exception& e) {
    // Not expected from the parser's events; said as a fault of the file
    // all the same, never as an end of the program.
    if (events.fault.ok()) events.fault = {std::string("not JSON: ") + e.what(), in.line()};
  }
  if (!events.fault.ok()) return events.fault;
  const std::string type =
      events.root_type.is_string() ? events.root_type.get<std::string>() : std::string();
  if (!events.root_object || (type != "FeatureCollection" && type != "Feature")) {
    return {"not a GeoJSON FeatureCollection or Feature", events.root_line};
  }
  if (type == "Feature") {
    json feature = json::object();
    feature["properties"] = std::move(events.root_properties);
    feature["geometry"] = std::move(events.root_geometry);
    feature_record(feature, events.root_line, sink);
    return {};
  }
  if (events.features == 0) return {"no features in the file", events.root_line};
  pending.hand_over(sink);
  return {};
}

}  // namespace rbear::list
