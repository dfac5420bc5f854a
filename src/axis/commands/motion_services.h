// The motion services the axis commands and their companions call, under
// the names the commands use, each mapped onto the planner or profile code
// that provides it. Nothing here holds state or allocates.
#pragma once

#include <cstdint>

#include "axis/monitors/step_monitor.h"
#include "axis/planner/foundation/knot_trajectory.h"
#include "axis/planner/moves/axis_planner.h"
#include "axis/planner/moves/move_planning.h"
#include "axis/planner/moves/plan_realisation.h"
#include "axis/planner/search/limit_recovery.h"
#include "axis/planner/timeline/bands.h"
#include "axis/planner/transitions/axis_velocity_transition.h"
#include "axis/planner/transitions/stops.h"
#include "axis/sync/planner_context.h"
#include "profiles/directional/directional_transition.h"
#include "profiles/directional/eleven_phase.h"
#include "profiles/limits.h"
#include "profiles/point_to_point/point_to_point.h"
#include "profiles/setpoints/timed_setpoints.h"

// A move onto a target moving with its own velocity: planned in the frame
// that moves with velocity u, written in the fixed frame.
inline bool PlanMoveToMovingTarget(const PhaseBuffer& buffer, const MotionState1D& start, const MotionState1D& target,
                                   const LimitBox& box, double u) {
    return PlanPointToPointMoveInMovingFrame(buffer, start, target, box, u);
}
inline bool PlanStateTransition(const PhaseBuffer& buffer, const MotionState1D& start, const MotionState1D& target,
                                const LimitBox& box, double u) {
    return PlanPointToPointMoveInMovingFrame(buffer, start, target, box, u);
}

inline bool PlanMoveWithLimitSet(const PhaseBuffer& buffer, const MotionState1D& start, const MotionState1D& target,
                                 const LimitSet& limits) {
    return PlanVelocityTransitionWithLimitSet(buffer, start, target, limits);
}

inline bool PlanSymmetricMoveIntoProfile(const MotionState1D& start, const LimitSet& limits, ProfileWriter& writer) {
    return PlanStopWithLimitSetIntoProfile(start, limits, writer);
}

// The five-phase direction-dependent transition.
inline bool PlanFivePhaseTransitionIntoProfile(const MotionState1D& start, const MotionState1D& target,
                                               const DirectionalLimitBox& box, ProfileWriter& writer) {
    return PlanDirectionalVelocityTransitionIntoProfile(start, target, box, writer);
}

inline bool PlanMoveElevenPhase(const PhaseBuffer& buffer, const MotionState1D& start, const MotionState1D& target,
                                const DirectionalLimitBox& box) {
    return PlanDirectionalMove(buffer, start, target, box);
}

inline ApproachSetpoint ApproachStateAt(int64_t now, const StampedMotionState1D& start, const MotionState1D& target,
                                        const LimitBox& limits) {
    return GetApproachSetpoint(now, start, target, limits);
}

inline bool IsVelocityWithinLimits(const LimitSet& limits, double velocity, double acceleration) {
    return IsStateAllowedByLimitSet(limits, velocity, acceleration);
}

inline bool IsStateInsideBox(const LimitBox& box, const MotionState1D& state, double relative, double absolute) {
    return IsStateAdmissibleInLimitBox(box, state, relative, absolute);
}

using DynamicsMonitor = LimitSetMonitor;
// The tracking planner and its one step inside a box.
using TrackingPlanner = PlannerContext;
inline bool LimitStateStep(const MotionState1D& start, MotionState1D& state, double d, const LimitBox& box) {
    return LimitStateToBox(start, state, d, box);
}

// Its "inside" flag: the output's time alternative 1 (the trajectory has not
// ended yet).
using AxisTrajectoryPlanner = AxisPlanner;

inline bool PlanSegmentsToPosition(const ExtendedPosition& target, const LimitRecord& limits,
                                   const LimitRecord& second, const KnotTrajectory& trajectory) {
    return AppendPlannedMove(target, limits, second, trajectory);
}
// From rest at the trajectory's end: the whole move built at once.
inline bool PlanSegmentsToRestPosition(const ExtendedPosition& target, const LimitRecord& limits,
                                       const LimitRecord& second, const KnotTrajectory& trajectory) {
    return BuildMoveToTarget(target, limits, second, trajectory);
}

inline bool AppendStopSegments(const LimitRecord& record, const HigherLimits& higher,
                               const KnotTrajectory& trajectory) {
    return AppendStopForLimits(record, higher, trajectory);
}

inline bool AppendVelocitySegments(double targetVelocity, const TransitionLimits& limits, const HigherLimits& higher,
                                   const KnotTrajectory& trajectory) {
    return AppendVelocityTransition(targetVelocity, limits, higher, trajectory);
}

inline std::optional<KnotSample> EvaluateSegmentsAt(const KnotTrajectory& trajectory, double t) {
    return trajectory.Evaluate(t);
}

inline double TimeWithinLimits(const KnotTrajectory& trajectory, const TransitionLimits& limits, double otherJerk) {
    return FindLimitRecoveryTime(trajectory, limits, otherJerk);
}

inline Band VelocityRangeAtRest(const VelocityAccelerationDeceleration& limits) {
    return VelocityBandAtAcceleration(limits, 0.0);
}

inline Band AccelerationRangeAt(const LimitRecord& limits, double v) { return AccelerationBandAtVelocity(limits, v); }
