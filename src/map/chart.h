// The chart: an azimuthal equidistant projection centred on home, north
// up, each station at the angle of its bearing (clockwise) and the distance
// of its range; the world's land, range rings, spokes every 30 degrees,
// station dots and their labels; written as a standalone SVG 1.1 document.
// Pure: no I/O.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "map/canvas.h"
#include "map/input.h"
#include "text/real.h"

namespace rbear::map {

// The colours: quiet sea and land, a thin coastline, station dots that
// stand out on both (and on white without the land).
inline constexpr const char* kSeaColour = "#d4e5f2";
inline constexpr const char* kLandColour = "#ebe1c3";
inline constexpr const char* kCoastColour = "#8a7f5f";
inline constexpr const char* kDotColour = "#c2187a";
// The heading's line: a strong orange, apart from the dots and the sea.
inline constexpr const char* kHeadingColour = "#e06000";

inline constexpr double kDotRadius = 3;
inline constexpr double kLabelFontSize = 11;
// Width of one character of a label, a little more than DejaVu Sans's
// widest capitals need, so that estimated boxes hold the drawn text.
inline constexpr double kLabelCharWidth = 7.2;
inline constexpr double kLabelHeight = 13;

// Labels are tried for this many stations at most (in list order); later
// ones get none, and the title says so. Bounds the time and the size.
inline constexpr std::size_t kMaxLabels = 2000;
// Rings chosen automatically: the smallest 1-2-5 step giving at most this
// many out to the farthest station.
inline constexpr std::size_t kMaxAutoRings = 5;
// A --rings step that would give more rings than this (nobody reads more,
// and closer rings run together) is widened to the smallest 1-2-5 step
// that does not; the title and the standard error say so.
inline constexpr std::size_t kMaxRings = 20;

struct ChartOptions {
  Real ring_step = 0;  // miles between rings; 0: chosen automatically
  bool labels = true;
  bool land = true;        // the world's land, out to the antipode
  bool graticule = false;  // parallels and meridians every 30 degrees
  // A heading to mark (degrees clockwise from true north, any whole turns
  // added): a line from home out to the edge at that azimuth, what an
  // antenna turned to it points at.
  std::optional<Real> heading;
};

// The ring step for stations out to `extent` miles: the smallest of 0.1,
// 0.2, 0.5, 1, 2, 5, 10, ... that needs at most `max_rings` rings to reach
// `extent` (an extent of 0 counts as 1 mile).
[[nodiscard]] Real auto_ring_step(Real extent, std::size_t max_rings = kMaxAutoRings);

struct Rings {
  Real step;          // miles between rings
  std::size_t count;  // rings drawn at step, 2 * step, ...; none past the edge
  Real edge;          // miles at the chart's edge
  bool widened;       // a requested step was widened to a 1-2-5 one (kMaxRings)
  // The edge is the antipode (kAntipodeMiles), drawn as the rim and
  // labelled with its distance, rather than the last ring.
  bool rim;
  bool too_wide;  // a requested step is wider than the chart: no ring drawn
};

// The rings for stations out to `extent` miles, with the step `requested`
// (0: automatic). The edge holds `extent` (beyond a rounding error of one
// part in 10^9) and is never past the antipode: a chart that would reach
// beyond it stops at it, with the rings inside it. A chart of the
// `whole_world` (the land drawn) always reaches the antipode, and its
// automatic step is the one for an extent of the antipode's distance.
[[nodiscard]] Rings choose_rings(Real extent, Real requested, bool whole_world = false);

// A label's box on the canvas.
struct Box {
  double x0, y0, x1, y1;
  [[nodiscard]] bool overlaps(const Box& other) const {
    return x0 < other.x1 && other.x0 < x1 && y0 < other.y1 && other.y0 < y1;
  }
};

enum class Anchor : unsigned char { kStart, kMiddle, kEnd };

struct Label {
  std::size_t station;  // index into the stations
  double x, y;          // text position (baseline)
  Anchor anchor;
  Box box;
};

// A ring's distance, written just inside the ring east of north.
struct RingLabel {
  double x, y;  // text start (baseline)
  std::string text;
  Box box;
};

struct Layout {
  Rings rings{};
  std::vector<RingLabel> ring_labels;
  std::vector<Point> points;          // one per station, in list order
  std::vector<Label> labels;          // the labels drawn
  std::size_t labels_dropped = 0;     // would have overlapped wherever they went
  std::size_t labels_past_limit = 0;  // stations past kMaxLabels with a name
};

// Places every station, and the labels: each is tried right of its dot,
// then left, above and below, and the first place that stays on the
// canvas and overlaps no label drawn so far, no ring label, no spoke name
// and no dot of a labelled station (nor home) is taken; a label that fits
// nowhere is dropped.
[[nodiscard]] Layout lay_out(const Input& input, const ChartOptions& options);

// The chart's title line: the home position, the stations drawn and
// skipped, the ring step and what happened to the labels.
[[nodiscard]] std::string chart_title(const Input& input, const Layout& layout,
                                      const ChartOptions& options);

}  // namespace rbear::map
