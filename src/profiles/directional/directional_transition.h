// Change of velocity and acceleration when the acceleration bounds depend on
// the direction of motion. The change is planned inside the hull of both
// ranges first; a phase that breaks the bound of the direction it moves in is
// repaired by the stricter bound in both directions or by two stages through
// velocity 0. Positions of the relative planner start at 0.
#pragma once

#include <cstdint>

#include "profiles/limits.h"
#include "profiles/profile.h"

enum class PhaseConflictCode : int32_t {
    None = -1,
    BelowBackwardMin = 0,    // an acceleration below the backward minimum, moving backward
    AboveForwardMax = 1,     // above the forward maximum, moving forward
    ForwardMinTooStrict = 2,
    BackwardMaxCrossed = 3,  // rising past amaxBackward while still moving backward
    ForwardMinCrossed = 4,   // the mirror of 3
    ForwardMaxTooStrict = 5,
};

enum class ConflictRemedy : uint32_t {
    CrossZeroVelocity = 0,
    EqualizeBound = 1,
    EqualizeBoundOrCrossZero = 2,
};

struct DirectionConflict {
    bool found;
    ConflictRemedy remedy;
    bool positiveAcceleration;
};

// Deepest recursion level that still plans.
inline constexpr uint32_t kDirectionalMaxDepth = 2;
inline constexpr uint32_t kDirectionalTransitionPhases = 5;

bool PlanVelocityTransitionWithLimitSet(const PhaseBuffer& buffer, const MotionState1D& start,
                                        const MotionState1D& target, const LimitSet& limits);
bool PlanDirectionalVelocityTransition(const PhaseBuffer& buffer, const MotionState1D& start,
                                       const MotionState1D& target, const DirectionalLimitBox& box);
bool PlanDirectionalTransitionRelative(const PhaseBuffer& buffer, const MotionState1D& start,
                                       const MotionState1D& target, const DirectionalLimitBox& box, uint32_t depth);
DirectionConflict FindDirectionConflict(const PhaseBuffer& plan, const DirectionalLimitBox& box);
PhaseConflictCode ClassifyPhaseDirectionConflict(double vP, double aP, double vQ, double aQ, double jerk,
                                                 const DirectionalLimitBox& box);
bool PlanDirectionalVelocityTransitionIntoProfile(const MotionState1D& start, const MotionState1D& target,
                                                  const DirectionalLimitBox& box, ProfileWriter& writer);
bool PlanStopWithLimitSetIntoProfile(const MotionState1D& start, const LimitSet& limits, ProfileWriter& writer);
