// The one-dimensional steps of the superposition planner's blend progress:
// a jerk-limited advance towards a speed bound, and the search for the time
// at which full jerk must switch to braking so that the blend job can still
// stop on its path and does not reach its blend-in before the active job
// ends. Pure functions on caller-owned values; nothing allocates.
#pragma once

#include <cstdint>

#include "profiles/limits.h"
#include "profiles/profile.h"

// {velocity, acceleration, position}.
using ProgressState = MotionState1D;

// A limit box of the progress and the largest acceleration it may still
// build up this step (0 when no bound could be formed).
struct ProgressBounds {
    double vmin = 0, vmax = 0, amin = 0, amax = 0, jmin = 0, jmax = 0;
    double accelerationCap = 0;

    LimitBox Box() const { return {vmin, vmax, amin, amax, jmin, jmax}; }
};

// The jerk phases a step took, in order (for checks of the closed forms).
struct ProgressPhases {
    static constexpr uint32_t kRoom = 48;
    uint32_t count = 0;
    double jerk[kRoom] = {};
    double duration[kRoom] = {};
};

// The exact cubic of one phase.
ProgressState AdvanceProgressPhase(const ProgressState& s, double jerk, double t);

// The progress after T seconds of piecewise-constant jerk that approaches
// B.vmax as fast as the bounds allow without passing it.
ProgressState IntegrateProgressTowardLimit(const ProgressState& s, double T, const ProgressBounds& B, double cap,
                                           ProgressPhases* phases = nullptr);

// The progress at dt when the jerk switches from B.jmax to B.jmin after J
// seconds (braking limited by B.amin and by a recovery to velocity 0).
ProgressState ProgressAfterSwitch(const ProgressState& from, double J, double dt, const ProgressBounds& B,
                                  ProgressPhases* phases = nullptr);

// The context of one switch-time search and the residuals of the last
// candidate checked.
struct BlendSwitchCheck {
    ThreePhaseProfile stop;
    ProgressBounds bounds;
    double pathLength = 0;
    double blendIn = 0;
    double remaining = 0;
    double distanceResidual = 0;
    double timeResidual = 0;
};

// The stop from the state fits into the blend path (distance residual >= 0)
// and does not reach the blend-in before the active job ends.
bool CheckSwitchCandidate(BlendSwitchCheck& check, const ProgressState& state, double tolerance);

// P (the full-acceleration step from `current`) is kept when it is safe,
// else replaced by the safe state with the latest switch from B.jmax to
// B.jmin found in at most 10 refinements; false when no safe state exists.
bool SolveBlendSwitchTime(ProgressState& P, const ProgressState& current, const ProgressBounds& B, double dt,
                          double blendIn, double remaining, double pathLength);
