// Closed-form phase patterns of the point-to-point planner. Each solver
// starts from the buffer's end record E, aims at the target T inside the box,
// appends its phases and ends exactly at T, or sets the count back to its
// value at entry and answers false. The patterns begin with jmax; mirrored
// and time-reversed problems are the caller's business.
#pragma once

#include "profiles/limits.h"
#include "profiles/profile.h"

// jmax.
bool SolveSingleJerkPhase(const PhaseBuffer& buffer, const MotionState1D& target, const LimitBox& box);
// rising: jmax, jmin; otherwise jmin, jmax. Without positionRoots only the
// durations that meet the velocity are tried (see RisingTriesThatMayPlan).
bool SolveTwoJerkPhases(const PhaseBuffer& buffer, const MotionState1D& target, const LimitBox& box, bool rising,
                        bool positionRoots = true);
// Which of SolveSingleJerkPhase and the rising SolveTwoJerkPhases from
// `end` (the buffer's end record) can plan to `target`: all, the two-jerk
// try's velocity roots alone (the single-jerk try and the position roots
// cannot), or none.
enum class RisingTries { All, VelocityRootsOnly, None };
RisingTries RisingTriesThatMayPlan(const MotionState1D& end, const MotionState1D& target, const LimitBox& box);
// jmax to amax, hold, jmin to amin, hold, jmax to the target acceleration.
bool SolveDoublePlateau(const PhaseBuffer& buffer, const MotionState1D& target, const LimitBox& box);
// jmax to amax, then ClosePlateauMove.
bool SolveRisePlateauThenClose(const PhaseBuffer& buffer, const MotionState1D& target, const LimitBox& box,
                               bool skipVelocityCheck);
// The previous pattern run backwards in time.
bool SolveClosePlateauThenFall(const PhaseBuffer& buffer, const MotionState1D& target, const LimitBox& box);
// From a plateau at the end record's acceleration: hold and fall, or jmin
// then jmax, or hold, jmin, jmax.
bool ClosePlateauMove(const PhaseBuffer& buffer, const MotionState1D& target, const LimitBox& box,
                      bool skipVelocityCheck);
// Hold at the end record's acceleration, then jmin to the target.
bool SolveHoldAndFall(const PhaseBuffer& buffer, const MotionState1D& target, const LimitBox& box);
// jmax, jmin, jmax.
bool SolveThreeJerkPhases(const PhaseBuffer& buffer, const MotionState1D& target, const LimitBox& box);

// Runs the records first..last backwards in time: jerks and states change
// ends, accelerations and positions change sign, and record `first` keeps its
// time exactly.
void ReversePhasesInTime(PhaseRecord* records, uint32_t first, uint32_t last);

// Durations of the three phases jmax, jmin, jmax from `start` to `target`,
// one per usable root of their quartic, in root order. `approximate` marks a
// candidate whose end state must be checked after integration (a duration
// absorbed into its neighbour, a root with an imaginary part, a thin middle
// phase). Answers the number of candidates written.
struct ThreeJerkPhaseDurations {
    double rise;    // first jmax phase
    double fall;    // jmin phase
    double close;   // last jmax phase
    bool approximate;
};
uint32_t ThreeJerkPhaseCandidates(const MotionState1D& start, const MotionState1D& target, double jmin, double jmax,
                                  ThreeJerkPhaseDurations out[4]);

namespace detail {

// v <= vmax up to 1e-10 absolute or 5e-11 relative; and its mirror.
bool IsVelocityBelowMax(double v, double vmax);
bool IsVelocityAboveMin(double v, double vmin);

}  // namespace detail
