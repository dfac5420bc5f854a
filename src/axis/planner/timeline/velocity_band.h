// Repairs the end of a trajectory whose velocity lies outside [vmin, vmax],
// or whose acceleration can no longer be brought to 0 before the band is
// passed: appends the phases that bring the velocity back, cuts the
// trajectory where it first enters the band with its braking margins, and
// clamps the new end state into the box.
#pragma once

#include <cstdint>

#include "axis/planner/timeline/acceleration_band.h"
#include "axis/planner/foundation/knot_trajectory.h"
#include "axis/planner/foundation/timeline_limits.h"

// Where a trajectory first enters the velocity band.
struct BandEntry {
    double velocity = 0.0;
    double acceleration = 0.0;
    double time = 0.0;                // from the trajectory's start
    PhaseTag tag = PhaseTag::Free;    // of the knot that ends the phase of the entry
    bool found = false;
};

// Answers the regime that follows: the given one when the end already lies
// inside the band.
RegimeResult BringVelocityIntoBand(const LimitBox& box, PhaseTag regime, const KnotTrajectory& trajectory);
// Cuts the trajectory at its band entry searched from knot `firstKnot` on.
RegimeResult CutAtBandEntry(const KnotTrajectory& trajectory, uint64_t firstKnot, const LimitBox& box);
// The first band entry of the phases from knot `firstKnot` on, else the last
// knot when it lies inside the band with its margins.
BandEntry FindBandEntryAlongKnots(KnotRange range, uint64_t firstKnot, const LimitBox& box);
