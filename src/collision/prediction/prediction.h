// Where a member would end up if it started braking now: the face through
// which the guard, the prediction caches and the gap calculators use every
// stop prediction, and the time stamps and timed states they exchange.
#pragma once

#include <cstdint>
#include <limits>

#include "axis/commands/companions/timed_states.h"
#include "collision/spaces/space_values.h"
#include "profiles/limits.h"
#include "profiles/profile.h"
#include "runtime/util/no_value.h"

// An instant: task time in ns plus an offset in seconds.
struct CaTimeStamp {
    int64_t ns;
    double offset;
};

inline constexpr int64_t kCaNoTimeNs = -1234567890;
inline constexpr CaTimeStamp kCaNoTimeStamp{kCaNoTimeNs, std::numeric_limits<double>::quiet_NaN()};

// a - b in seconds.
inline double StampDifference(const CaTimeStamp& a, const CaTimeStamp& b) {
    return StampDifferenceSeconds(a.ns, a.offset, b.ns, b.offset);
}
inline CaTimeStamp StampPlusSeconds(const CaTimeStamp& t, double seconds) { return {t.ns, t.offset + seconds}; }

// {velocity, acceleration, position, space id, ns} and the offset in seconds.
using TimedMotionState = OffsetTimedAxisState;

inline CaTimeStamp StampOf(const TimedMotionState& s) { return {s.state.time, s.offset}; }
inline TimedMotionState MakeTimedMotionState(double v, double a, double p, int32_t spaceId, const CaTimeStamp& t) {
    return {{v, a, p, spaceId, t.ns}, t.offset};
}
inline constexpr TimedMotionState kNoTimedMotionState{
    {kNoValueMarker, kNoValueMarker, kNoValueMarker, kNoSpaceId, kCaNoTimeNs},
    std::numeric_limits<double>::quiet_NaN()};

// A braking profile, and the difference of two.
using FourPhaseProfile = FixedProfile<4>;
using EightPhaseProfile = FixedProfile<8>;

struct CaEvaluation {
    TimedMotionState state;
    bool valid;
};

struct CaPositionRange {
    double min;
    int32_t minSpaceId;
    double max;
    int32_t maxSpaceId;
};

// A measured gap and the space it is measured in.
struct CaGapResult {
    double gap;
    int32_t spaceId;
};

struct CaLimitedEvaluation {
    double velocity;
    double acceleration;
    double position;
    bool valid;
};

// Operations in slot order. An invalid prediction answers that it is not
// valid, the no-value state or the no-value marker; only GetProfile's
// checked accessor raises (fatal error 9).
class ICaPrediction {
public:
    virtual ~ICaPrediction() = default;
    virtual bool IsValid() const = 0;
    virtual TaggedValue GetEndPosition() const = 0;
    virtual TaggedValue GetStartPosition() const = 0;
    virtual TimedMotionState GetStartState() const = 0;
    // Moves the reference time forward (never back); false when it cannot.
    virtual bool AdvanceTo(const CaTimeStamp& t) = 0;
    // Beyond the end: standing at the end position.
    virtual CaEvaluation EvaluateAt(const CaTimeStamp& t) const = 0;
    // Continues the end state for the part of other's duration beyond the own.
    virtual void ExtendToCover(const ICaPrediction& other) = 0;
    virtual CaTimeStamp GetEndTime() const = 0;
    virtual CaTimeStamp GetReferenceTime() const = 0;
    virtual CaPositionRange GetPositionRange() const = 0;
    virtual int32_t GetSpaceId() const = 0;
    virtual void ShiftPositions(double delta) = 0;
    // Smallest (own - other) position over the profiles' common time span.
    virtual CaGapResult MinimumGapTo(const ICaPrediction& other) const = 0;
    // Continues the end state (jerk 0) for the duration.
    virtual void ExtendBy(double duration) = 0;
    // Own - other over the common time span; empty when it cannot be formed.
    virtual EightPhaseProfile DifferenceTo(const ICaPrediction& other) const = 0;
    // t seconds after the reference time, beyond the end inside the limits.
    virtual CaLimitedEvaluation EvaluateWithLimits(double t, const LimitBox& limits) const = 0;
    virtual const ProfileReader& GetProfile() const = 0;

protected:
    ICaPrediction() = default;
    ICaPrediction(const ICaPrediction&) = default;
    ICaPrediction& operator=(const ICaPrediction&) = default;
};
