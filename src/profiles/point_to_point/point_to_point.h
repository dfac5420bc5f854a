// Time-optimal jerk-limited move of one coordinate from a start state to a
// target state (velocity, acceleration, position) inside a limit box, as at
// most seven constant-jerk phases. Record 0 is the start at time 0 with its
// absolute position; the end record is exactly the target. Every entry
// answers false on failure and never raises for a buffer of capacity >= 7.
#pragma once

#include <optional>

#include "profiles/limits.h"
#include "profiles/profile.h"

inline constexpr uint32_t kPointToPointPhases = 7;

bool PlanPointToPointMove(const PhaseBuffer& buffer, const MotionState1D& start, const MotionState1D& target,
                          const LimitBox& box);
// The target and the velocity bounds are given in a frame that moves with
// velocity u; the plan is written in the fixed frame.
bool PlanPointToPointMoveInMovingFrame(const PhaseBuffer& buffer, const MotionState1D& start,
                                       const MotionState1D& target, const LimitBox& box, double frameVelocity);
// A frame with velocity u and constant acceleration c; the velocity bounds
// do not apply.
bool PlanPointToPointMoveInAcceleratedFrame(const PhaseBuffer& buffer, const MotionState1D& start,
                                            const MotionState1D& target, const LimitBox& box, double frameVelocity,
                                            double frameAcceleration);
bool PlanMoveIntoProfile(const MotionState1D& start, const MotionState1D& target, const LimitBox& box,
                         ProfileWriter& writer);
// Plans in the frame that moves with the target's velocity.
bool PlanMoveInTargetFrameIntoProfile(const MotionState1D& start, const MotionState1D& target, const LimitBox& box,
                                      ProfileWriter& writer);

enum class MoveClass : uint32_t { Fail = 0, ForwardFirst = 1, MirroredFirst = 2, Planned = 3 };
enum class ForwardResult : uint32_t { Accepted = 0, Candidate = 1, Failed = 2 };

// The steps of the planner, exposed for the tests of their own cases.
// ClassifyMove gives the distance of the pure velocity change it planned
// (`changeDistance`, when not null and the change was planned). The forward
// steps take the distance of the start's change to rest when it is known
// (`startToRest`): it is the backward excursion of the cruise candidate.
MoveClass ClassifyMove(const PhaseBuffer& buffer, const MotionState1D& start, const MotionState1D& target,
                       const LimitBox& box, double* changeDistance = nullptr);
ForwardResult PlanForwardMove(const PhaseBuffer& buffer, const MotionState1D& start, const MotionState1D& target,
                              const LimitBox& box, std::optional<double> startToRest = std::nullopt);
ForwardResult SolveCruiseAtLimit(const PhaseBuffer& buffer, const MotionState1D& target, const LimitBox& box,
                                 std::optional<double> startToRest = std::nullopt);
bool NeedsVelocityLimitApproach(const MotionState1D& start, const MotionState1D& target, const LimitBox& box);
bool PlanVelocityLimitApproach(const PhaseBuffer& buffer, const MotionState1D& start, const MotionState1D& target,
                               const LimitBox& box);
bool IsPlanConclusive(const PhaseBuffer& buffer, const LimitBox& box, const MotionState1D& target);

// Halvings of the junction acceleration in PlanVelocityLimitApproach.
inline constexpr int kApproachBisectionCap = 200;

namespace detail {
bool PlanVelocityLimitApproachWithCap(const PhaseBuffer& buffer, const MotionState1D& start,
                                      const MotionState1D& target, const LimitBox& box, int maxSteps);
}
