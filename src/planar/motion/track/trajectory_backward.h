// An announced one-dimensional motion run backward from its hand-over state:
// what a mover arriving from a neighbouring system does before it arrives.
#pragma once

#include "axis/planner/foundation/motion_state_1d.h"
#include "profiles/limits.h"

struct BackwardState {
    bool ok = false;
    double position = 0.0;
    double velocity = 0.0;
    double acceleration = 0.0;
};

// The box of the same motion with time running backward: velocity and jerk
// change sign, the acceleration does not.
inline LimitBox TimeReversedBox(const LimitBox& b) { return {-b.vmax, -b.vmin, b.amin, b.amax, -b.jmax, -b.jmin}; }

// The state `span` seconds (>= 0) before `handover`, the motion continued
// backward at its hand-over acceleration inside `box` (the motion's own
// box). Not ok for a negative or non-finite span or a box the advance
// refuses.
BackwardState EvaluateTrajectoryBackward(const KnotSample& handover, double span, const LimitBox& box);
