// Where a rotator is sent for a bearing: the rotator's own azimuth for it,
// within the range it can turn through. Pure.
#pragma once

#include <optional>

namespace rbear::turn {

// Degrees in a whole turn.
inline constexpr double kFullTurn = 360;

// The rotator azimuth for the bearing `bearing` (degrees clockwise from
// true north, 0 up to 360): among the bearing and the bearing plus or minus
// whole turns, the one within `min_az`..`max_az` (the rotator's range,
// degrees, both ends included) nearest `present` (the rotator's azimuth
// now, degrees), the lower of two as near. A rotator with a 450-degree
// range (0..450) or one stopped at south (-180..180) thus turns the short
// way. nullopt when no such azimuth lies in the range.
[[nodiscard]] std::optional<double> rotator_azimuth(double bearing, double present, double min_az,
                                                    double max_az);

// The angle between two azimuths, degrees (0 up to 180), whatever whole
// turns lie between them: a rotator that reports -5 for 355 is there.
[[nodiscard]] double angle_between(double a, double b);

}  // namespace rbear::turn
