// The chart as an SVG document: the sea and the land, the graticule, the
// spokes and rings, the heading asked for, the stations, their labels and
// home, in that order from the bottom, laid out as chart.h says.
#pragma once

#include <string>

#include "map/chart.h"

namespace rbear::map {

// The whole SVG document.
[[nodiscard]] std::string render_svg(const Input& input, const Layout& layout,
                                     const ChartOptions& options);

}  // namespace rbear::map
