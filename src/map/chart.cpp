#include "map/chart.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <utility>

#include "map/xml_text.h"

namespace rbear::map {

namespace {

constexpr double kDegrees = std::numbers::pi / 180;

// Cells of the grid that finds the boxes near a new label.
constexpr double kGridCell = 40;
constexpr std::size_t kGridCols = static_cast<std::size_t>(kCanvasWidth / kGridCell) + 1;
constexpr std::size_t kGridRows = static_cast<std::size_t>(kCanvasHeight / kGridCell) + 1;

// Room between a dot and its label.
constexpr double kLabelGap = 5;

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

void append_number(std::string& out, double value, int decimals) {
  char text[64];
  const auto result =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  const char* end = result.ptr;
  if (decimals > 0) {
    while (end > text && end[-1] == '0') --end;
    if (end > text && end[-1] == '.') --end;
  }
  std::string_view s(text, static_cast<std::size_t>(end - text));
  if (s == "-0") s = "0";
  out.append(s);
}

// A coordinate of the canvas: one decimal is a tenth of a pixel.
void append_coord(std::string& out, double value) {
  append_number(out, value, 1);
}

void append_attr(std::string& out, const char* name, double value) {
  out += ' ';
  out += name;
  out += "=\"";
  append_coord(out, value);
  out += '"';
}

std::string trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

std::string home_text(const HomePosition& home) {
  // Latitude north positive; longitude WEST positive, as in the files.
  std::string out = short_number(std::fabs(home.lat), 4);
  out += "\xC2\xB0";
  out += home.lat < 0 ? " S, " : " N, ";
  out += short_number(std::fabs(home.lon), 4);
  out += "\xC2\xB0";
  out += home.lon < 0 ? " E" : (home.lon > 0 ? " W" : "");
  if (home.lat == 0) out.replace(out.find(" N"), 2, "");
  return out;
}

const char* const kSpokeNames[12] = {"N", "30",  "60",  "E", "120", "150",
                                     "S", "210", "240", "W", "300", "330"};

}  // namespace

std::string short_number(double value, int decimals) {
  std::string out;
  append_number(out, value, decimals);
  return out;
}

Point place(Real range, Real bearing, Real edge) {
  const double scale = kPlotRadius / static_cast<double>(edge);
  const double r = static_cast<double>(range) * scale;
  const double b = static_cast<double>(bearing) * kDegrees;
  return {kCenterX + r * std::sin(b), kCenterY - r * std::cos(b)};
}

Real auto_ring_step(Real extent) {
  if (!(extent > 0)) extent = 1;
  static constexpr Real kMantissas[3] = {1, 2, 5};
  for (Real decade = 0.1;; decade *= 10) {
    for (const Real m : kMantissas) {
      const Real step = m * decade;
      if (std::ceil(extent / step - 1e-9) <= static_cast<Real>(kMaxAutoRings)) return step;
    }
  }
}

Rings choose_rings(Real extent, Real requested) {
  if (!(extent > 0)) extent = 0;
  Rings rings{};
  rings.step = requested > 0 ? requested : auto_ring_step(extent);
  Real n = std::ceil(extent / rings.step - 1e-9);
  if (n < 1) n = 1;
  if (n > static_cast<Real>(kMaxRings)) {
    const Real factor = std::ceil(n / static_cast<Real>(kMaxRings));
    rings.step *= factor;
    rings.widened = true;
    n = std::ceil(extent / rings.step - 1e-9);
    if (n < 1) n = 1;
    // A step so small that the counts overflow: the automatic one.
    if (!std::isfinite(rings.step) || !(n <= static_cast<Real>(kMaxRings))) {
      rings.step = auto_ring_step(extent);
      n = std::ceil(extent / rings.step - 1e-9);
      if (n < 1) n = 1;
    }
  }
  rings.count = static_cast<std::size_t>(n);
  rings.edge = rings.step * n;
  return rings;
}

Layout lay_out(const Input& input, const ChartOptions& options) {
  Layout layout;
  Real extent = 0;
  for (const Station& s : input.stations) extent = std::max(extent, s.range);
  layout.rings = choose_rings(extent, options.ring_step);

  // Ring labels just inside each ring east of north, thinned out where
  // the rings lie close together; the edge's always.
  const Rings& rings = layout.rings;
  const double spacing = kPlotRadius / static_cast<double>(rings.count);
  const std::size_t label_every =
      spacing >= kMinRingLabelSpacing
          ? 1
          : static_cast<std::size_t>(std::ceil(kMinRingLabelSpacing / spacing));
  for (std::size_t k = 1; k <= rings.count; ++k) {
    if (k != rings.count && (k % label_every != 0 || rings.count - k < label_every)) continue;
    RingLabel r;
    r.text = short_number(static_cast<double>(rings.step) * static_cast<double>(k), 3) + " mi";
    r.x = kCenterX + 4;
    r.y = kCenterY - spacing * static_cast<double>(k) + 11;
    r.box = {r.x, r.y - 9, r.x + static_cast<double>(r.text.size()) * 6.5, r.y + 2};
    layout.ring_labels.push_back(std::move(r));
  }

  layout.points.reserve(input.stations.size());
  for (const Station& s : input.stations) {
    layout.points.push_back(place(s.range, s.bearing, layout.rings.edge));
  }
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
  t += "; rings every " + short_number(static_cast<double>(layout.rings.step), 3) + " mi";
  if (layout.rings.widened) t += " (widened)";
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

namespace {

// The XML declaration, the root element, its title and description, the
// white background and the two lines of the title.
void append_header(std::string& out, const std::string& title) {
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  out +=
      "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"1000\" height=\"1040\" "
      "viewBox=\"0 0 1000 1040\" font-family=\"DejaVu Sans, Verdana, sans-serif\">\n";
  out += "<title>";
  append_xml_text(out, title);
  out += "</title>\n";
  out +=
      "<desc>Azimuthal equidistant chart centred on home, made by rbear-map from kpl1.txt and "
      "kpl2.txt: north up, each station at its bearing (clockwise) and range (statute "
      "miles) as rbear computes them.</desc>\n";
  out += "<rect x=\"0\" y=\"0\" width=\"1000\" height=\"1040\" fill=\"#ffffff\"/>\n";

  // The title, on two lines: the home position, then the counts.
  const std::size_t colon = title.find(": ");
  out += "<text x=\"500\" y=\"28\" font-size=\"18\" text-anchor=\"middle\" fill=\"#000000\">";
  append_xml_text(out, title.substr(0, colon));
  out += "</text>\n";
  out += "<text x=\"500\" y=\"50\" font-size=\"13\" text-anchor=\"middle\" fill=\"#333333\">";
  append_xml_text(out, colon == std::string::npos ? std::string() : title.substr(colon + 2));
  out += "</text>\n";
}

void append_spokes(std::string& out) {
  // Spokes every 30 degrees and their names outside the edge.
  out += "<g stroke=\"#d8d8d8\" stroke-width=\"1\">\n";
  for (int k = 0; k < 12; ++k) {
    const Point p = place(1, k * 30, 1);
    out += "<line";
    append_attr(out, "x1", kCenterX);
    append_attr(out, "y1", kCenterY);
    append_attr(out, "x2", p.x);
    append_attr(out, "y2", p.y);
    out += "/>\n";
  }
  out += "</g>\n<g font-size=\"13\" text-anchor=\"middle\" fill=\"#555555\">\n";
  for (int k = 0; k < 12; ++k) {
    const Point p = place(kPlotRadius + 16, k * 30, kPlotRadius);
    out += "<text";
    append_attr(out, "x", p.x);
    append_attr(out, "y", p.y + 5);
    out += ">";
    out += kSpokeNames[k];
    out += "</text>\n";
  }
  out += "</g>\n";
}

void append_rings(std::string& out, const Layout& layout) {
  // Range rings, the edge darker, each labelled with its distance.
  const Rings& rings = layout.rings;
  const double spacing = kPlotRadius / static_cast<double>(rings.count);
  out += "<g fill=\"none\" stroke=\"#b0b0b0\" stroke-width=\"1\">\n";
  for (std::size_t k = 1; k <= rings.count; ++k) {
    out += "<circle";
    append_attr(out, "cx", kCenterX);
    append_attr(out, "cy", kCenterY);
    append_attr(out, "r", spacing * static_cast<double>(k));
    if (k == rings.count) out += " stroke=\"#707070\"";
    out += "/>\n";
  }
  out += "</g>\n<g font-size=\"10\" fill=\"#808080\">\n";
  for (const RingLabel& r : layout.ring_labels) {
    out += "<text";
    append_attr(out, "x", r.x);
    append_attr(out, "y", r.y);
    out += ">";
    out += r.text;
    out += "</text>\n";
  }
  out += "</g>\n";
}

void append_stations(std::string& out, const Input& input, const Layout& layout) {
  // The stations: a dot each, with the name, bearing and range (as rbear
  // writes them into the list) as its tooltip.
  out += "<g fill=\"#1f5fbf\">\n";
  for (std::size_t k = 0; k < input.stations.size(); ++k) {
    const Station& s = input.stations[k];
    const Point& p = layout.points[k];
    out += "<circle";
    append_attr(out, "cx", p.x);
    append_attr(out, "cy", p.y);
    out += " r=\"3\"><title>";
    if (!s.name.empty()) {
      append_xml_text(out, s.name);
      out += ": ";
    }
    out += trimmed(s.bearing_text);
    out += "\xC2\xB0, ";
    out += trimmed(s.range_text);
    out += " mi</title></circle>\n";
  }
  out += "</g>\n";
}

void append_labels(std::string& out, const Input& input, const Layout& layout) {
  // Labels over the dots, each on a white halo (the same text drawn first
  // with a wide white stroke) so it reads over the dots of stations
  // without labels; a label never covers the dot of a labelled station.
  if (layout.labels.empty()) return;
  {
    const auto append_labels = [&](const char* group) {
      out += group;
      for (const Label& l : layout.labels) {
        out += "<text";
        append_attr(out, "x", l.x);
        append_attr(out, "y", l.y);
        if (l.anchor == Anchor::kMiddle) out += " text-anchor=\"middle\"";
        if (l.anchor == Anchor::kEnd) out += " text-anchor=\"end\"";
        out += " xml:space=\"preserve\">";
        append_xml_text(out, input.stations[l.station].name);
        out += "</text>\n";
      }
      out += "</g>\n";
    };
    append_labels(
        "<g font-size=\"11\" fill=\"#ffffff\" stroke=\"#ffffff\" stroke-width=\"3\" "
        "stroke-linejoin=\"round\" stroke-opacity=\"0.85\">\n");
    append_labels("<g font-size=\"11\" fill=\"#000000\">\n");
  }
}

void append_home(std::string& out) {
  // Home: a red cross in a ring.
  out +=
      "<g stroke=\"#c00000\" stroke-width=\"2\" fill=\"none\"><circle cx=\"500\" cy=\"560\" "
      "r=\"5\"/><line x1=\"492\" y1=\"560\" x2=\"508\" y2=\"560\"/><line x1=\"500\" y1=\"552\" "
      "x2=\"500\" y2=\"568\"/><title>home</title></g>\n";
}

}  // namespace

std::string render_svg(const Input& input, const Layout& layout, const ChartOptions& options) {
  std::string out;
  // About 150 bytes a station (dot and its tooltip) and room for the rest.
  out.reserve(8192 + input.stations.size() * 150 + layout.labels.size() * 240);
  append_header(out, chart_title(input, layout, options));
  append_spokes(out);
  append_rings(out, layout);
  append_stations(out, input, layout);
  append_labels(out, input, layout);
  append_home(out);
  out += "</svg>\n";
  return out;
}

}  // namespace rbear::map
