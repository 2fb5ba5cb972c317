// The chart: the azimuthal equidistant view centred on home, laid out and
// drawn as an SVG document (pure).
#include "map/chart.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <utility>

#include "data/text_tools.h"
#include "map/projection.h"
#include "map/xml_text.h"
#include "station/geometry.h"

namespace rbear::map {

namespace {

constexpr double kDegrees = std::numbers::pi / 180;

// Cells of the grid that finds the boxes near a new label.
constexpr double kGridCell = 40;
constexpr std::size_t kGridCols = static_cast<std::size_t>(kCanvasWidth / kGridCell) + 1;
constexpr std::size_t kGridRows = static_cast<std::size_t>(kCanvasHeight / kGridCell) + 1;

// Room between a dot and its label.
constexpr double kLabelGap = 5;

// Slack for rounding when rings are counted: one part in 10^9.
constexpr Real kRingSlack = 1e-9;

// Ring labels closer together than this are thinned out.
constexpr double kMinRingLabelSpacing = 16;

// The boxes placed so far, filed under every grid cell they touch.
class BoxGrid {
 public:
  BoxGrid() : cells_(kGridCols * kGridRows) {}

  [[nodiscard]] bool free(const Box& box) const {
    const Span span = span_of(box);
    for (std::size_t r = span.r0; r <= span.r1; ++r) {
      for (std::size_t c = span.c0; c <= span.c1; ++c) {
        for (const std::size_t k : cells_[r * kGridCols + c]) {
          if (boxes_[k].overlaps(box)) return false;
        }
      }
    }
    return true;
  }

  void add(const Box& box) {
    const std::size_t k = boxes_.size();
    boxes_.push_back(box);
    const Span span = span_of(box);
    for (std::size_t r = span.r0; r <= span.r1; ++r) {
      for (std::size_t c = span.c0; c <= span.c1; ++c) cells_[r * kGridCols + c].push_back(k);
    }
  }

 private:
  struct Span {
    std::size_t c0, c1, r0, r1;
  };
  static std::size_t cell_of(double v, std::size_t count) {
    if (!(v > 0)) return 0;
    const double c = v / kGridCell;
    return c < static_cast<double>(count) ? static_cast<std::size_t>(c) : count - 1;
  }
  static Span span_of(const Box& box) {
    return {cell_of(box.x0, kGridCols), cell_of(box.x1, kGridCols), cell_of(box.y0, kGridRows),
            cell_of(box.y1, kGridRows)};
  }

  std::vector<Box> boxes_;
  std::vector<std::vector<std::size_t>> cells_;
};

bool on_canvas(const Box& box) {
  return box.x0 >= 0 && box.x1 <= kCanvasWidth && box.y0 >= kTitleBottom && box.y1 <= kCanvasHeight;
}

// The places a label of width `w` is tried for a dot at `p`, in order.
Label candidate(std::size_t station, const Point& p, double w, int which) {
  const double top = kLabelFontSize - 2;  // the baseline lies this far below the text's top
  Label l{station, 0, 0, Anchor::kStart, {}};
  switch (which) {
    case 0:  // right
      l.x = p.x + kLabelGap;
      l.y = p.y + 4;
      l.anchor = Anchor::kStart;
      l.box = {l.x, l.y - top - 1, l.x + w, l.y + 3};
      break;
    case 1:  // left
      l.x = p.x - kLabelGap;
      l.y = p.y + 4;
      l.anchor = Anchor::kEnd;
      l.box = {l.x - w, l.y - top - 1, l.x, l.y + 3};
      break;
    case 2:  // above
      l.x = p.x;
      l.y = p.y - kDotRadius - 4;
      l.anchor = Anchor::kMiddle;
      l.box = {l.x - w / 2, l.y - top - 1, l.x + w / 2, l.y + 3};
      break;
    default:  // below
      l.x = p.x;
      l.y = p.y + kDotRadius + kLabelHeight;
      l.anchor = Anchor::kMiddle;
      l.box = {l.x - w / 2, l.y - top - 1, l.x + w / 2, l.y + 3};
      break;
  }
  return l;
}

std::string home_text(const HomePosition& home) {
  // Latitude north positive; longitude WEST positive, as in the files.
  std::string out = data::decimal_text(std::fabs(home.lat), 4);
  out += "\xC2\xB0";
  out += home.lat < 0 ? " S, " : " N, ";
  out += data::decimal_text(std::fabs(home.lon), 4);
  out += "\xC2\xB0";
  out += home.lon < 0 ? " E" : (home.lon > 0 ? " W" : "");
  if (home.lat == 0) out.replace(out.find(" N"), 2, "");
  return out;
}

// Every station's dot on a chart whose edge is `edge` miles, at its range
// and bearing. At a pole the bearings come from home's frame, as the land's
// do (projection.h: home_at_pole).
std::vector<Point> place_stations(const Input& input, Real edge) {
  const bool pole = home_at_pole(input.home);
  const HomeFrame frame(input.home);
  std::vector<Point> points;
  points.reserve(input.stations.size());
  for (const Station& s : input.stations) {
    const Real bearing = pole ? frame.bearing_of(s.position) : s.bearing;
    points.push_back(place(s.range, bearing, edge));
  }
  return points;
}

}  // namespace

Real auto_ring_step(Real extent, std::size_t max_rings) {
  if (!(extent > 0)) extent = 1;
  static constexpr Real kMantissas[3] = {1, 2, 5};
  for (Real decade = 0.1;; decade *= 10) {
    for (const Real m : kMantissas) {
      const Real step = m * decade;
      if (std::ceil(extent / step - 1e-9) <= static_cast<Real>(max_rings)) return step;
    }
  }
}

Rings choose_rings(Real extent, Real requested, bool whole_world) {
  if (!(extent > 0)) extent = 0;
  // No chart reaches past the antipode.
  if (whole_world || extent > kAntipodeMiles) extent = kAntipodeMiles;
  Rings rings{};
  rings.step = requested > 0 ? requested : auto_ring_step(extent);
  Real n = std::ceil(extent / rings.step - kRingSlack);
  if (n < 1) n = 1;
  // Too many rings (a step so small that the count overflows included):
  // the 1-2-5 step that draws a readable number, always wider than the
  // one requested.
  if (!(n <= static_cast<Real>(kMaxRings))) {
    rings.step = auto_ring_step(extent, kMaxRings);
    rings.widened = true;
    n = std::ceil(extent / rings.step - kRingSlack);
    if (n < 1) n = 1;
  }
  rings.count = static_cast<std::size_t>(n);
  rings.edge = rings.step * n;
  if (whole_world || rings.edge > kAntipodeMiles * (1 + kRingSlack)) {
    // The rim is the antipode; the rings are those inside it.
    rings.rim = true;
    rings.edge = kAntipodeMiles;
    const Real inside = std::floor(kAntipodeMiles / rings.step - kRingSlack);
    rings.count = inside > 0 ? static_cast<std::size_t>(inside) : 0;
    rings.too_wide = rings.count == 0 && requested > 0;
  }
  return rings;
}

Layout lay_out(const Input& input, const ChartOptions& options) {
  Layout layout;
  Real extent = 0;
  for (const Station& s : input.stations) extent = std::max(extent, s.range);
  layout.rings = choose_rings(extent, options.ring_step, options.land);

  // Ring labels just inside each ring east of north, thinned out where
  // the rings lie close together; the edge's always, the rim's with the
  // antipode's distance.
  const Rings& rings = layout.rings;
  const double spacing = kPlotRadius * static_cast<double>(rings.step / rings.edge);
  const std::size_t label_every =
      spacing >= kMinRingLabelSpacing
          ? 1
          : static_cast<std::size_t>(std::ceil(kMinRingLabelSpacing / spacing));
  const auto add_ring_label = [&](double radius, std::string text) {
    RingLabel r;
    r.text = std::move(text);
    r.x = kCenterX + 4;
    r.y = kCenterY - radius + 11;
    r.box = {r.x, r.y - 9, r.x + static_cast<double>(r.text.size()) * 6.5, r.y + 2};
    layout.ring_labels.push_back(std::move(r));
  };
  for (std::size_t k = 1; k <= rings.count; ++k) {
    const double radius = spacing * static_cast<double>(k);
    const bool edge = k == rings.count && !rings.rim;
    bool shown = edge || (k % label_every == 0 && (rings.rim || rings.count - k >= label_every));
    if (rings.rim && kPlotRadius - radius < kMinRingLabelSpacing) shown = false;
    if (!shown) continue;
    add_ring_label(
        radius,
        data::decimal_text(static_cast<double>(rings.step) * static_cast<double>(k), 3) + " mi");
  }
  if (rings.rim) {
    add_ring_label(kPlotRadius, data::decimal_text(kAntipodeMiles, 0) + " mi (antipode)");
  }

  layout.points = place_stations(input, layout.rings.edge);
  if (!options.labels) return layout;

  const std::size_t tried = std::min(input.stations.size(), kMaxLabels);
  for (std::size_t k = tried; k < input.stations.size(); ++k) {
    if (!input.stations[k].name.empty()) ++layout.labels_past_limit;
  }

  // The dots of the labelled stations and home are in the way of labels.
  BoxGrid grid;
  const double d = kDotRadius + 1;
  grid.add({kCenterX - 6, kCenterY - 6, kCenterX + 6, kCenterY + 6});
  for (const RingLabel& r : layout.ring_labels) grid.add(r.box);
  for (int k = 0; k < 12; ++k) {  // the spokes' names outside the edge
    const Point p = place(kPlotRadius + 16, k * 30, kPlotRadius);
    grid.add({p.x - 16, p.y - 9, p.x + 16, p.y + 8});
  }
  for (std::size_t k = 0; k < tried; ++k) {
    const Point& p = layout.points[k];
    grid.add({p.x - d, p.y - d, p.x + d, p.y + d});
  }
  for (std::size_t k = 0; k < tried; ++k) {
    const Station& s = input.stations[k];
    if (s.name.empty()) continue;
    const double w = static_cast<double>(shown_characters(s.name)) * kLabelCharWidth;
    bool placed = false;
    for (int which = 0; which < 4 && !placed; ++which) {
      const Label l = candidate(k, layout.points[k], w, which);
      if (on_canvas(l.box) && grid.free(l.box)) {
        grid.add(l.box);
        layout.labels.push_back(l);
        placed = true;
      }
    }
    if (!placed) ++layout.labels_dropped;
  }
  return layout;
}

std::string chart_title(const Input& input, const Layout& layout, const ChartOptions& options) {
  std::string t = "Stations around home " + home_text(input.home) + ": ";
  t += std::to_string(input.stations.size()) + " drawn, ";
  t += std::to_string(input.skipped) + " skipped";
  t += "; rings every " + data::decimal_text(static_cast<double>(layout.rings.step), 3) + " mi";
  if (layout.rings.widened) {
    t += " (widened from " + data::shortest_text(static_cast<double>(options.ring_step)) + " mi)";
  }
  if (layout.rings.too_wide) t += ", wider than the chart: none drawn";
  if (!options.labels) {
    t += "; no labels";
  } else {
    if (layout.labels_dropped > 0) {
      t += "; " + std::to_string(layout.labels_dropped) + " label" +
           (layout.labels_dropped == 1 ? "" : "s") + " dropped (overlap)";
    }
    if (layout.labels_past_limit > 0) {
      t += "; no labels past the first " + std::to_string(kMaxLabels) + " stations";
    }
  }
  return t;
}

}  // namespace rbear::map
