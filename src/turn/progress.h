// What rbear-turn says while the rotator turns: the line redrawn on a
// terminal, and the lines said at the start and the end without one. Pure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rbear::turn {

// A turn under way. Azimuths in degrees as the rotator counts them
// (clockwise from true north, beyond 0..360 on a rotator that turns
// further).
struct Turn {
  std::string station;  // what the user named, as shown
  std::string path;     // "short path" or "long path"
  double bearing;       // the path's bearing from home, 0 up to 360
  double start;         // the rotator's azimuth when the turn began
  double target;        // the azimuth the rotator was sent to
};

// The bar's share of the turn done, 0 to 1: how far `present` has come
// from the start towards the target (0 when it has gone the other way,
// 1 at or past the target, and 1 for a turn of no length).
[[nodiscard]] double turn_done(const Turn& turn, double present);

// The line redrawn on a terminal, at most `columns` - 1 characters (so it
// never wraps): the target, the azimuth now, a bar of the turn done and
// the station, cut at the end when the terminal is narrow. ASCII only.
[[nodiscard]] std::string progress_line(const Turn& turn, double present, std::size_t columns);

// An azimuth as shown: one decimal ("123.4", "-5.0").
[[nodiscard]] std::string azimuth_text(double azimuth);

// A bearing as shown: one decimal, 0.0 up to 359.9 (359.97 is "0.0").
[[nodiscard]] std::string bearing_text(double bearing);

// The line said when the turn begins (no line end).
[[nodiscard]] std::string start_line(const Turn& turn);

// Where the rotator is, for the last line: "at 123.4 deg", with "(bearing
// 10.0)" added for a rotator azimuth past a whole turn.
[[nodiscard]] std::string where_text(double azimuth);

}  // namespace rbear::turn
