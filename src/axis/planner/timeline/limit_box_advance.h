// Where an axis will be after a time if it keeps applying a jerk while never
// leaving its dynamic limits: the state is first brought inside the limit
// box, then follows the commanded jerk; whenever a bound is met it follows
// the limit regimes (hold the acceleration bound, approach the velocity
// bound, cruise at it) until the commanded jerk may take over again.
#pragma once

#include <cstdint>

#include "axis/planner/foundation/motion_state_1d.h"
#include "axis/planner/foundation/timeline_limits.h"

// Only declared here, so that callers may include this header beside the
// profiles' own.
struct KnotTrajectory;
class Profile;

// {velocity, acceleration, position}: the state order of every caller and
// of the profiles.
using ProfileState = MotionState1D;

// Knots of the scratch trajectory of AdvanceStateWithJerk.
inline constexpr uint32_t kLimitBoxAdvanceKnots = 18;
// A time budget that lets a construction run until it ends by itself.
inline constexpr double kUnboundedBudget = 1e30;

// Regime modes of FollowLimitRegimes: the limit kinds of the limit events.
inline constexpr uint64_t kModeHoldMinAcceleration = 0;
inline constexpr uint64_t kModeHoldMaxAcceleration = 1;
inline constexpr uint64_t kModeApproachMinVelocity = 2;
inline constexpr uint64_t kModeApproachMaxVelocity = 3;

// The state after t seconds (t may be negative: the state from which the
// given one is reached). All three fields are the no-value marker when no
// trajectory could be built, also for non-finite input or a box that is not
// vmin < vmax, amin <= 0 <= amax, jmin < 0 < jmax (infinite bounds are fine).
ProfileState AdvanceStateWithJerk(const ProfileState& state, double t, double jerk, const LimitBox& box);

struct KnotAdvanceResult {
    bool ok = false;
    KnotSample state;
};
// The commanded jerk from the state over T >= 0 without first bringing the
// state inside the box; on failure the start state with ok = false.
KnotAdvanceResult AdvanceKnotStateWithJerk(const KnotSample& state, double T, double jerk, const LimitBox& box);

// Extends the trajectory up to T after bringing its end inside the box, or
// cuts it at T when the repair already reached further.
bool AdvanceInsideLimitBox(double T, double jerk, const LimitBox& box, const KnotTrajectory& trajectory);

struct CommandedJerkResult {
    bool ok = false;
    double time = 0.0;
    KnotSample state;  // the last knot's when refused
};
// Follows jerk j for T seconds, and the limit regimes whenever a bound is
// met; refused for a jerk outside [jmin, jmax].
CommandedJerkResult ContinueWithCommandedJerk(double T, double jerk, const LimitBox& box,
                                              const KnotTrajectory& trajectory);
// Follows the regimes from `mode` (updated in place) within the budget T;
// answers the time consumed. Less than T hands back to the commanded jerk.
double FollowLimitRegimes(double jerk, uint64_t& mode, double T, const LimitBox& box,
                          const KnotTrajectory& trajectory);
// Climbs with jmax toward vmax: to the first limit, then hold, approach and
// cruise over the rest of T.
bool ContinueTowardMaxVelocity(double T, const UpperLimitBox& box, const KnotTrajectory& trajectory);
// Holds amax until the approach to vmax must begin, then approach and cruise.
void AppendHoldApproachCruise(double T, const UpperLimitBox& box, const KnotTrajectory& trajectory);

// The profile's state at t; beyond its end the end state continued with jerk
// 0 inside the box. False when the profile cannot be evaluated there.
bool EvaluateWithExtrapolation(const Profile& profile, double t, ProfileState& out, const LimitBox& box);
// The profile's state at time 0 (all zero when it cannot be evaluated).
ProfileState EvaluateStartState(const Profile& profile);
