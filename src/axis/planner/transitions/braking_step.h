// One step of a braking continuation under BrakingLimits {A, B, J}: the state
// (v, a) of the last knot is classified against the braking limit curve, the
// one jerk phase that brings it back onto the curve is appended and the
// regime that follows is reported. Written for a non-positive acceleration;
// a positive one is solved on the mirrored trajectory.
#pragma once

#include <cstdint>

#include "axis/planner/timeline/acceleration_band.h"
#include "axis/planner/timeline/bands.h"
#include "axis/planner/foundation/phase_regime.h"

// Status of a braking classification.
inline constexpr uint32_t kBrakingInfeasible = 0;
inline constexpr uint32_t kBrakingCandidate = 1;  // the candidate holds the phase
inline constexpr uint32_t kBrakingNotNeeded = 2;

// A braking phase; the candidate's next regime is a case 0..5 for
// RegimeTagOfCase6.
struct BrakingClassification {
    PhaseCandidate candidate;
    uint32_t status = kBrakingInfeasible;
};

// The step the timeline algorithms call: the braking phase with jerks
// {-J, J}; a reduction regime becomes Start when B < A. Inline up to the
// test whether the last knot needs a phase at all: most do not.
inline RegimeResult StepBrakingRegime(const BrakingLimits& limits, const KnotTrajectory& trajectory);
// The same for a last knot outside the braking curves.
RegimeResult StepBrakingRegimeOutsideCurves(const BrakingLimits& limits, const KnotTrajectory& trajectory);
// The braking phase with the given jerk pair. A refused step leaves the
// trajectory as it was.
RegimeResult AppendBrakingPhase(const BrakingLimits& limits, const JerkPair& jerks,
                                const KnotTrajectory& trajectory);
// The phase that a state with a <= 0 needs.
BrakingClassification ClassifyBrakingState(const PhasePlanePoint& state, const BrakingLimits& limits);
// B > A, a <= 0: the acceleration is raised so that the velocity reaches 0
// together with -A, or held at -A or -B when it cannot.
RegimeResult AppendBrakingReversal(const BrakingLimits& limits, const KnotTrajectory& trajectory);
// Appends the candidate's phase with jerk j, ending exactly at its end state.
RegimeResult AppendPhaseCandidate(const PhaseCandidate& candidate, double jerk, const KnotTrajectory& trajectory);
// A jerk phase that brings the acceleration to -A (regime
// HoldAccelerationNegative) or to -B (regime HoldBrakingNegative), ending at
// the given velocity.
RegimeResult AppendRiseToEndAcceleration(double endVelocity, double jerk, const BrakingLimits& limits,
                                         const KnotTrajectory& trajectory);
RegimeResult AppendRiseToBrakingAcceleration(double endVelocity, double jerk, const BrakingLimits& limits,
                                             const KnotTrajectory& trajectory);

// Above the braking curve or below its lower twin: the states a braking
// phase is appended for.
inline bool OutsideBrakingCurves(double v, double a, const BrakingLimits& limits) {
    return AboveBrakingCurve(v, a, limits) || AboveBrakingCurve(-v, -a, limits);
}

inline RegimeResult StepBrakingRegime(const BrakingLimits& limits, const KnotTrajectory& trajectory) {
    const TrajectoryKnot& L = trajectory.Last();
    if (!OutsideBrakingCurves(L.velocity, L.acceleration, limits)) return RegimeResult{true, PhaseTag::Start};
    return StepBrakingRegimeOutsideCurves(limits, trajectory);
}
