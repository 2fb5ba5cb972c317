// The progress lines of a turn.
#include "turn/progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "turn/limits.h"

namespace rbear::turn {

namespace {

// Characters of the bar between its brackets, on a terminal wide enough.
constexpr std::size_t kBarWidth = 20;
// The narrowest bar still drawn; below it the line goes without one.
constexpr std::size_t kMinBarWidth = 5;

// A bearing shown for an azimuth: the azimuth brought into 0 up to 360.
double bearing_of(double azimuth) {
  const double b = std::fmod(azimuth, kFullTurn);
  return b < 0 ? b + kFullTurn : b;
}

// An azimuth's text right-aligned in the width of the widest a rotator
// gives ("-180.0", " 450.0"), so that the line does not jump as it turns.
constexpr std::size_t kAzimuthWidth = 6;
std::string padded(const std::string& text) {
  return text.size() < kAzimuthWidth ? std::string(kAzimuthWidth - text.size(), ' ') + text : text;
}

}  // namespace

std::string azimuth_text(double azimuth) {
  char buf[32];
  const double shown = std::fabs(azimuth) < 0.05 ? 0.0 : azimuth;  // no "-0.0"
  std::snprintf(buf, sizeof buf, "%.1f", shown);
  return buf;
}

std::string bearing_text(double bearing) {
  constexpr double kTenths = 10;
  return azimuth_text(bearing_of(std::round(bearing * kTenths) / kTenths));
}

double turn_done(const Turn& turn, double present) {
  const double length = turn.target - turn.start;
  if (length == 0) return 1;
  return std::clamp((present - turn.start) / length, 0.0, 1.0);
}

std::string progress_line(const Turn& turn, double present, std::size_t columns) {
  std::string head =
      "target " + padded(azimuth_text(turn.target)) + "  now " + padded(azimuth_text(present));
  const std::size_t room = columns > 1 ? columns - 1 : 0;
  // The bar takes what is left after the head and the station, down to its
  // narrowest; the station is cut, not the numbers.
  const std::size_t fixed = head.size() + 2 + 2 + 2;  // "  [" "]" "  "
  std::size_t bar = kBarWidth;
  if (fixed + bar + turn.station.size() > room) {
    const std::size_t left =
        room > fixed + turn.station.size() ? room - fixed - turn.station.size() : 0;
    bar = std::max(kMinBarWidth, left);
  }
  std::string line = head;
  if (fixed + bar <= room) {
    const auto filled =
        static_cast<std::size_t>(std::lround(turn_done(turn, present) * static_cast<double>(bar)));
    line += "  [";
    line.append(filled, '#');
    line.append(bar - filled, '-');
    line += "]  ";
    line += turn.station;
  }
  if (line.size() > room) line.resize(room);
  return line;
}

std::string start_line(const Turn& turn) {
  std::string line = "turning from " + azimuth_text(turn.start) + " to " +
                     azimuth_text(turn.target) + " deg: " + turn.station + ", " + turn.path + " " +
                     bearing_text(turn.bearing) + " deg";
  return line;
}

std::string where_text(double azimuth) {
  // Judged on the azimuth as shown, so that -0.01 is "0.0" and no more.
  constexpr double kTenths = 10;
  const double shown = std::round(azimuth * kTenths) / kTenths;
  std::string text = "at " + azimuth_text(shown) + " deg";
  if (shown < 0 || shown >= kFullTurn) {
    text += " (bearing " + bearing_text(shown) + ")";
  }
  return text;
}

}  // namespace rbear::turn
