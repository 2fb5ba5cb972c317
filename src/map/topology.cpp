// The land of the chart: TopoJSON decoded into polygons of longitude and latitude.
#include "map/topology.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <utility>

namespace rbear::map {

namespace {

using Json = nlohmann::json;

// The arcs of a topology as positions: decoded, scaled and translated.
using Arcs = std::vector<std::vector<data::LatLon>>;

struct Transform {
  double scale_x = 1, scale_y = 1, translate_x = 0, translate_y = 0;
  bool quantized = false;
};

// The text of member `key` of `j`, or "" when `j` is no object or the
// member is missing or no string (nothing here throws).
std::string text_member(const Json& j, const char* key) {
  if (!j.is_object()) return {};
  const auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Member `key` of the object `j`, or null.
const Json& member(const Json& j, const char* key) {
  static const Json null_json;
  if (!j.is_object()) return null_json;
  const auto it = j.find(key);
  return it == j.end() ? null_json : *it;
}

bool is_pair_of_numbers(const Json& j) {
  return j.is_array() && j.size() >= 2 && j[0].is_number() && j[1].is_number();
}

bool read_transform(const Json& topology, Transform& t, std::string& reason) {
  const auto it = topology.find("transform");
  if (it == topology.end()) return true;
  const Json& scale = member(*it, "scale");
  const Json& translate = member(*it, "translate");
  if (!is_pair_of_numbers(scale) || !is_pair_of_numbers(translate)) {
    reason = "the transform needs a scale and a translate of two numbers each";
    return false;
  }
  t = {scale[0].get<double>(), scale[1].get<double>(), translate[0].get<double>(),
       translate[1].get<double>(), true};
  return true;
}

// Quantized arcs are delta-coded: each position is the sum of the ones
// before it, then scaled and translated.
bool read_arcs(const Json& topology, const Transform& t, Arcs& arcs, std::string& reason) {
  const auto it = topology.find("arcs");
  if (it == topology.end() || !it->is_array()) {
    reason = "no arcs";
    return false;
  }
  arcs.reserve(it->size());
  for (const Json& arc : *it) {
    if (!arc.is_array()) {
      reason = "an arc is not a list of positions";
      return false;
    }
    std::vector<data::LatLon> positions;
    positions.reserve(arc.size());
    double x = 0, y = 0;
    for (const Json& p : arc) {
      if (!is_pair_of_numbers(p)) {
        reason = "a position is not two numbers";
        return false;
      }
      if (t.quantized) {
        x += p[0].get<double>();
        y += p[1].get<double>();
        positions.push_back({y * t.scale_y + t.translate_y, x * t.scale_x + t.translate_x});
      } else {
        positions.push_back({p[1].get<double>(), p[0].get<double>()});
      }
    }
    arcs.push_back(std::move(positions));
  }
  return true;
}

class Decoder {
 public:
  Decoder(const Arcs& arcs, Land& land) : arcs_(arcs), land_(land) {}

  bool geometry(const Json& g) {
    if (!g.is_object()) return fail("a geometry is not an object");
    const std::string type = text_member(g, "type");
    if (type == "GeometryCollection") {
      const auto it = g.find("geometries");
      if (it == g.end() || !it->is_array()) return fail("a collection without geometries");
      for (const Json& member : *it) {
        if (!geometry(member)) return false;
      }
      return true;
    }
    const auto it = g.find("arcs");
    if (type == "Polygon") return it != g.end() && polygon(*it);
    if (type == "MultiPolygon") {
      if (it == g.end() || !it->is_array()) return fail("a multipolygon without arcs");
      for (const Json& p : *it) {
        if (!polygon(p)) return false;
      }
      return true;
    }
    return true;  // points and lines are not land
  }

  [[nodiscard]] const std::string& reason() const { return reason_; }

 private:
  bool fail(std::string why) {
    reason_ = std::move(why);
    return false;
  }

  bool polygon(const Json& rings) {
    if (!rings.is_array()) return fail("a polygon is not a list of rings");
    GeoPolygon polygon;
    for (const Json& r : rings) {
      GeoRing ring;
      if (!this->ring(r, ring)) return false;
      polygon.rings.push_back(std::move(ring));
    }
    if (!polygon.rings.empty()) land_.polygons.push_back(std::move(polygon));
    return true;
  }

  bool ring(const Json& indices, GeoRing& ring) {
    if (!indices.is_array()) return fail("a ring is not a list of arc indices");
    for (const Json& index : indices) {
      if (!index.is_number_integer()) return fail("an arc index is not a whole number");
      const std::int64_t i = index.get<std::int64_t>();
      const bool reversed = i < 0;
      const std::int64_t k = reversed ? ~i : i;
      if (k >= static_cast<std::int64_t>(arcs_.size())) return fail("an arc index is out of range");
      const std::vector<data::LatLon>& arc = arcs_[static_cast<std::size_t>(k)];
      // Each arc after the first starts where the one before ended.
      const std::size_t skip = ring.empty() ? 0 : 1;
      for (std::size_t n = skip; n < arc.size(); ++n) {
        ring.push_back(reversed ? arc[arc.size() - 1 - n] : arc[n]);
      }
    }
    return true;
  }

  const Arcs& arcs_;
  Land& land_;
  std::string reason_;
};

}  // namespace

std::size_t Land::vertex_count() const {
  std::size_t n = 0;
  for (const GeoPolygon& p : polygons) {
    for (const GeoRing& r : p.rings) n += r.size();
  }
  return n;
}

bool decode_topology(std::string_view json, std::string_view object, Land& land,
                     std::string& reason) {
  const Json topology = Json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (topology.is_discarded() || !topology.is_object() ||
      text_member(topology, "type") != "Topology") {
    reason = "not a TopoJSON topology";
    return false;
  }
  Transform transform;
  Arcs arcs;
  if (!read_transform(topology, transform, reason) ||
      !read_arcs(topology, transform, arcs, reason)) {
    return false;
  }
  const auto objects = topology.find("objects");
  if (objects == topology.end() || !objects->is_object() ||
      objects->find(std::string(object)) == objects->end()) {
    reason = "no object \"" + std::string(object) + "\"";
    return false;
  }
  Land decoded;
  Decoder decoder(arcs, decoded);
  if (!decoder.geometry((*objects)[std::string(object)])) {
    reason = decoder.reason();
    return false;
  }
  land = std::move(decoded);
  return true;
}

const Land& world_land() {
  // The built-in file is checked when it is built into the program; should
  // it ever fail to decode, the chart has no land rather than no chart.
  static const Land land = [] {
    Land l;
    std::string reason;
    if (!decode_topology(land_110m_json(), "land", l, reason)) l = {};
    return l;
  }();
  return land;
}

}  // namespace rbear::map
