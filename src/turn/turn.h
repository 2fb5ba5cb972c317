// A turn of the rotator to a bearing, from the open to the end: the
// limits, the progress on the standard error, the stop on a signal.
#pragma once

#include <string>

#include "turn/program.h"
#include "turn/rotator.h"

namespace rbear::turn {

// How long the rotator has to answer the open and the first position
// before it counts as unreachable, and how long it may stand still short
// of the target before the turn counts as stopped.
inline constexpr int kReachSeconds = 5;
inline constexpr int kStallSeconds = 10;
// Half a turn, degrees: the widest tolerance.
inline constexpr double kHalfTurnDegrees = 180;
// The default tolerance, degrees.
inline constexpr double kDefaultTolerance = 2;

struct TurnRequest {
  RotatorSetup rotator;
  std::string station;  // the target as shown
  std::string path;     // "short path" or "long path"
  std::string note;     // said before the turn when not empty: where the position comes from
  double bearing = 0;   // the path's bearing from home, degrees, 0 up to 360, unrounded
  double tolerance = kDefaultTolerance;  // degrees either side of the target
};

// Turns the rotator and returns the exit status: 0 once the rotator
// reports an azimuth within the tolerance of the target; 1 when it cannot
// be reached within kReachSeconds, refuses, has no azimuth in its range
// for the bearing (said before anything moves), stands still for
// kStallSeconds short of the target, or is lost; 2 for a setting or model
// it does not have; 130 after the interrupt key (the rotator stopped
// first). SIGTERM and SIGHUP stop the rotator too and then end the process
// by that signal. Every way out says where the rotator is.
[[nodiscard]] int run_turn(const TurnRequest& request);

}  // namespace rbear::turn
