// The single-axis command executor run on its own, as the truth that a
// mover's axis setpoint generation on a track must reproduce. Kept out of
// the planar headers (the two layers' command views share names).
#pragma once

#include <cstdint>
#include <vector>

struct ReferenceSample {
    double velocity, acceleration, position;
};

// At rest at x0 at time t0 an MC_MoveAbsolute to target with the move's
// {V, A, D, J}; the axis's maxima and defaults are `axis`, no position
// limits. The setpoints at t0 + k * cycle for k = 1 .. n.
std::vector<ReferenceSample> RunReferenceMoveAbsolute(double x0, int64_t t0, int64_t cycle, int n, const double (&axis)[4],
                                                      double target, const double (&move)[4]);
