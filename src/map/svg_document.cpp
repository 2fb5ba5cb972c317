// The chart as an SVG document, drawn from its layout.
#include "map/svg_document.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "data/text_tools.h"
#include "map/chart.h"
#include "map/land_layer.h"
#include "map/xml_text.h"
#include "station/geometry.h"

namespace rbear::map {

namespace {

// A coordinate of the canvas: one decimal is a tenth of a pixel.
void append_coord(std::string& out, double value) {
  data::append_decimal(out, value, 1);
}

void append_attr(std::string& out, const char* name, double value) {
  out += ' ';
  out += name;
  out += "=\"";
  append_coord(out, value);
  out += '"';
}

std::string trimmed(std::string_view text) {
  return std::string(data::trimmed(text, data::kBlankOnly));
}

const char* const kSpokeNames[12] = {"N", "30",  "60",  "E", "120", "150",
                                     "S", "210", "240", "W", "300", "330"};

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

// Path data of lines on the canvas, each loop closed when `closed`.
void append_path_data(std::string& out, const std::vector<Polyline>& lines, bool closed) {
  for (const Polyline& line : lines) {
    if (line.size() < 2) continue;
    for (std::size_t i = 0; i < line.size(); ++i) {
      out += i == 0 ? 'M' : (i == 1 ? 'L' : ' ');
      append_coord(out, line[i].x);
      out += ' ';
      append_coord(out, line[i].y);
    }
    if (closed) out += 'Z';
  }
}

void append_world(std::string& out, const Input& input, const Layout& layout,
                  const ChartOptions& options) {
  // The sea out to the rim, the land on it with its coastline, and the
  // graticule over both.
  if (options.land) {
    out += "<circle cx=\"500\" cy=\"560\" r=\"430\" fill=\"";
    out += kSeaColour;
    out += "\"/>\n<path fill-rule=\"evenodd\" fill=\"";
    out += kLandColour;
    out += "\" stroke=\"";
    out += kCoastColour;
    out += "\" stroke-width=\"0.6\" stroke-linejoin=\"round\" d=\"";
    append_path_data(out, land_loops(world_land(), input.home, layout.rings.edge), true);
    out += "\"/>\n";
  }
  if (options.graticule) {
    out +=
        "<path fill=\"none\" stroke=\"#6f8aa0\" stroke-opacity=\"0.45\" "
        "stroke-width=\"0.6\" d=\"";
    append_path_data(out, graticule_lines(input.home, layout.rings.edge), false);
    out += "\"/>\n";
  }
}

void append_spokes(std::string& out) {
  // Spokes every 30 degrees and their names outside the edge.
  out += "<g stroke=\"#3c4650\" stroke-opacity=\"0.22\" stroke-width=\"1\">\n";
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
  out += "<g fill=\"none\" stroke=\"#3c4650\" stroke-opacity=\"0.45\" stroke-width=\"1\">\n";
  const double spacing = kPlotRadius * static_cast<double>(rings.step / rings.edge);
  for (std::size_t k = 1; k <= rings.count; ++k) {
    out += "<circle";
    append_attr(out, "cx", kCenterX);
    append_attr(out, "cy", kCenterY);
    append_attr(out, "r", spacing * static_cast<double>(k));
    if (k == rings.count && !rings.rim) out += " stroke=\"#505a64\" stroke-opacity=\"1\"";
    out += "/>\n";
  }
  if (rings.rim) {
    out +=
        "<circle cx=\"500\" cy=\"560\" r=\"430\" stroke=\"#505a64\" "
        "stroke-opacity=\"1\"/>\n";
  }
  out += "</g>\n<g font-size=\"10\" fill=\"#4a545e\">\n";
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

void append_heading(std::string& out, Real heading) {
  // The heading: a ray from home to the edge, under the stations so that
  // none is hidden, with the azimuth as its tooltip.
  const Point end = place(1, heading, 1);
  out += "<line";
  append_attr(out, "x1", kCenterX);
  append_attr(out, "y1", kCenterY);
  append_attr(out, "x2", end.x);
  append_attr(out, "y2", end.y);
  out += " stroke=\"";
  out += kHeadingColour;
  out += "\" stroke-width=\"2.5\" stroke-linecap=\"round\"><title>heading ";
  out += data::decimal_text(static_cast<double>(heading), 1);
  out += "\xC2\xB0</title></line>\n";
}

void append_stations(std::string& out, const Input& input, const Layout& layout) {
  // The stations: a dot each, with the name, bearing and range (as rbear
  // writes them into the list) as its tooltip.
  out += "<g fill=\"";
  out += kDotColour;
  out += "\" stroke=\"#ffffff\" stroke-width=\"0.8\">\n";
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
    out += " mi; long path ";
    out += std::to_string(long_path_bearing(std::atoi(trimmed(s.bearing_text).c_str())));
    out += "\xC2\xB0, ";
    out += std::to_string(long_path_range(s.range));
    out += " mi";
    if (!s.locator.empty()) {
      out += "; ";
      out += s.locator;
    }
    out += "</title></circle>\n";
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
  append_world(out, input, layout, options);
  append_spokes(out);
  append_rings(out, layout);
  if (options.heading) append_heading(out, *options.heading);
  append_stations(out, input, layout);
  append_labels(out, input, layout);
  append_home(out);
  out += "</svg>\n";
  return out;
}

}  // namespace rbear::map
