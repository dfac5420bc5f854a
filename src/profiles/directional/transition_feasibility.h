// Checks of constant-jerk transitions in the phase plane (velocity,
// acceleration) against direction-dependent acceleration windows: the forward
// window applies while the velocity is positive, the backward one while it is
// negative, either one at standstill. Pure functions.
#pragma once

#include "profiles/limits.h"
#include "profiles/profile.h"

struct PhasePlanePoint {
    double velocity;
    double acceleration;
};

inline PhasePlanePoint PointOf(const PhaseRecord& r) { return {r.velocity, r.acceleration}; }

// Velocity at which the transition P0 -> P1 under jerk j has acceleration x,
// taken from the end point whose acceleration is nearer to x.
double VelocityAtAccelerationOnTransition(PhasePlanePoint p0, PhasePlanePoint p1, double x, double jerk);

bool CheckTransitionFeasible(PhasePlanePoint p0, PhasePlanePoint p1, double jerk, const DirectionalLimitBox& box,
                             const StateTolerance& tol);
// Every phase of the plan in order; a plan without phases is the point test
// of record 0.
bool CheckTransitionChainFeasible(const PhaseBuffer& plan, const DirectionalLimitBox& box,
                                  const StateTolerance& tol);
// True as soon as one phase does not sit at a limit (a jerk limit, a cruise at
// a velocity bound, or an acceleration bound of its direction).
bool HasUnsaturatedPhase(const PhaseBuffer& plan, const DirectionalLimitBox& box, const StateTolerance& tol);
