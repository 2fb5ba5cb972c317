// The rotator azimuth of a bearing.
#include "turn/limits.h"

#include <cmath>

namespace rbear::turn {

std::optional<double> rotator_azimuth(double bearing, double present, double min_az,
                                      double max_az) {
  if (!std::isfinite(bearing) || !std::isfinite(present) || !std::isfinite(min_az) ||
      !std::isfinite(max_az) || min_az > max_az) {
    return std::nullopt;
  }
  // The bearing plus k whole turns lies within the range for k from
  // `first` to `last`; the one nearest `present` is the nearest of all
  // turns (k0, or a neighbour by rounding) when that is in the range, else
  // an end of the range of k.
  const double first = std::ceil((min_az - bearing) / kFullTurn);
  const double last = std::floor((max_az - bearing) / kFullTurn);
  const double k0 = std::round((present - bearing) / kFullTurn);
  std::optional<double> best;
  for (const double k : {first, k0 - 1, k0, k0 + 1, last}) {
    if (k < first || k > last) continue;
    const double candidate = bearing + k * kFullTurn;
    if (candidate < min_az || candidate > max_az) continue;  // rounding at an end
    const double distance = std::fabs(candidate - present);
    const double best_distance = best ? std::fabs(*best - present) : 0;
    if (!best || distance < best_distance || (distance == best_distance && candidate < *best)) {
      best = candidate;
    }
  }
  return best;
}

double angle_between(double a, double b) {
  return std::fabs(std::remainder(a - b, kFullTurn));
}

}  // namespace rbear::turn
