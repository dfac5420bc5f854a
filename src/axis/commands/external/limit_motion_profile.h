// The motion engine of the limit motion: from an axis state inside a
// position window it plans a jerk-limited motion that stays in the window
// and comes to rest at a limit (or where it stands), and evaluates it at
// later times. It also tells whether braking from a state would leave the
// window. Nothing here allocates after construction.
#pragma once

#include <cstdint>

#include "axis/commands/companions/limit_motion.h"
#include "axis/requests/axis_interfaces.h"
#include "profiles/limits.h"
#include "profiles/profile.h"

using TwelvePhaseProfile = FixedProfile<12>;

// Values of ClassifyBraking.
enum BrakingClass : int32_t {
    kBrakingInside = 0,
    kBrakingAbove = 1,
    kBrakingBelow = 2,
    kBrakingBoth = 3,  // or no braking plan
};

// Modes of PlanLimitMotion: which limit the motion comes to rest at.
enum LimitMotionMode : int32_t {
    kLimitModeByVelocity = 0,  // the side it moves to, its own position at rest
    kLimitModeUpper = 1,
    kLimitModeLower = 2,
};

// A stand-in for an unbounded velocity (and, in the last search, unbounded
// acceleration) in the fallback plans.
inline constexpr double kLimitMotionUnbounded = 1e20;
// Jerk doublings of the third attempt after the first try.
inline constexpr int kLimitMotionJerkDoublings = 6;

class LimitMotionProfile final : public PositionLimiter {
public:
    // The velocity limit is the base's field; the limit motion rewrites it.
    LimitMotionProfile(double lower, double upper, const DynamicLimits& dynamics);

    LimiterEngageResult EngageWithState(const LimiterState& state, double tolerance, int32_t mode) override {
        return StartLimitMotion(state, tolerance, mode);
    }
    int32_t MustEngage(const LimiterState& state) override { return ClassifyBraking(state, kLimitMotionTolerance); }
    LimiterState Evaluate(int64_t time) override;
    bool TakeOverState(const LimiterState& state) override;

    LimiterEngageResult StartLimitMotion(const LimiterState& state, double tolerance, int32_t mode);
    int32_t ClassifyBraking(const LimiterState& state, double tolerance) const;
    bool PlanLimitMotion(const LimiterState& state, double tolerance, int32_t mode);

    LimitSet Limits() const { return {velocityLimit, acceleration_, deceleration_, jerk_}; }
    // The velocity into the range allowed at rest, then the acceleration into
    // the range allowed at that velocity.
    MotionState1D ClampStateToLimits(const LimiterState& state) const;
    // Both ends of the profile's position range inside the window.
    bool ProfileWithinLimits(const Profile& profile, double tolerance) const;

    const TwelvePhaseProfile& Approach() const { return approach_; }
    const FivePhaseProfile& Entry() const { return entry_; }
    const FivePhaseProfile& WideEntry() const { return wideEntry_; }
    bool ApproachValid() const { return approachValid_; }
    bool EntryValid() const { return entryValid_; }
    bool WideEntryValid() const { return wideEntryValid_; }
    int64_t StartTime() const { return startTime_; }
    // The attempt that gave the last plan (1 to 3, 4 the last resort).
    int32_t Attempt() const { return attempt_; }

private:
    double SelectTarget(const MotionState1D& c, int32_t mode) const;
    bool PlanEntry(const MotionState1D& c, const LimitSet& limits);
    bool TryElevenPhaseSearch(const MotionState1D& c, double target, double tolerance, bool wideAcceleration);
    void PlanLastResortStop(const MotionState1D& c);

    double acceleration_;
    double deceleration_;
    double jerk_;
    TwelvePhaseProfile approach_;
    bool approachValid_ = false;
    FivePhaseProfile entry_;
    bool entryValid_ = false;
    FivePhaseProfile wideEntry_;
    bool wideEntryValid_ = false;
    int64_t startTime_ = kLimitMotionNoTime;
    int32_t attempt_ = 0;
};

// The maker the limit motion of an axis is built with.
RtSharedPtr<PositionLimiter> MakeLimitMotionProfile(double lower, double upper, const DynamicLimits& dynamics);
