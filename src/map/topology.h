// The land of the chart: TopoJSON decoded into polygons of longitude and
// latitude, and the land built into the program. Pure: no I/O.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "data/lat_lon.h"

namespace rbear::map {

// The positions of the map data are data::LatLon: degrees, latitude north
// positive, longitude EAST positive as TopoJSON and GeoJSON have it (the
// opposite of the station files), from -180 to 180.

// A closed ring: the last position repeats the first. Seen from outside
// the sphere, the polygon's inside lies to the right of its rings:
// clockwise outer rings, anticlockwise holes.
using GeoRing = std::vector<data::LatLon>;

// An outer ring, then its holes.
struct GeoPolygon {
  std::vector<GeoRing> rings;
};

struct Land {
  std::vector<GeoPolygon> polygons;
  [[nodiscard]] std::size_t vertex_count() const;  // every position of every ring
};

// Decodes the object `object` of the TopoJSON topology `json`: its
// Polygon and MultiPolygon geometries (also inside GeometryCollections),
// with the arcs delta-decoded and scaled by the transform when there is
// one, a negative arc index ~i taking arc i backwards, and the first
// position of every arc after a ring's first dropped (it repeats the last
// of the arc before). Other geometry types are passed over. Returns false
// with `reason` set when the text is not JSON or not such a topology, or
// an arc index is out of range.
bool decode_topology(std::string_view json, std::string_view object, Land& land,
                     std::string& reason);

// The land built into the program: Natural Earth's 1:110m land (public
// domain), data/land-110m.json of world-atlas 2.0.2, decoded once.
[[nodiscard]] const Land& world_land();

// The built-in file's text (generated at build time).
[[nodiscard]] std::string_view land_110m_json();

}  // namespace rbear::map
