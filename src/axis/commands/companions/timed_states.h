// States of an axis stamped with the time at which they hold and the space
// in which their position is given; their comparison and extrapolation, a
// per-space history of the newest 32 states with an estimator between and
// beyond its two newest samples, the modulo target of rotary moves and the
// quarter-turn reduction.
#pragma once

#include <cstdint>

#include "profiles/limits.h"
#include "runtime/containers/rt_hash_map.h"
#include "runtime/interfaces/result_codes.h"

inline constexpr HRESULT kHrModuloTargetOutOfRange = Hr(0x9811818Cu);
inline constexpr HRESULT kHrModuloTurnsWithShortestWay = Hr(0x9811818Du);
inline constexpr HRESULT kHrInvalidParameter = Hr(0x98118148u);

struct TimedAxisState {
    double velocity;
    double acceleration;
    double position;
    int32_t spaceId;  // 0: the axis's own coordinates
    int64_t time;     // ns
};

// The comparison form: an offset in seconds added to the time.
struct OffsetTimedAxisState {
    TimedAxisState state;
    double offset;
};

// Seconds from instant b to instant a, each a time in ns plus an offset in
// seconds. Always taken in this form (whole ns apart first), so that two
// instants of one cycle compare without the rounding of large stamps.
inline double StampDifferenceSeconds(int64_t aNs, double aOffset, int64_t bNs, double bOffset) {
    return static_cast<double>(aNs - bNs) / 1e9 + (aOffset - bOffset);
}

struct StateComparisonTolerance {
    double relative;
    double position;
    double velocity;
    double acceleration;
    double time;  // s
};

bool StatesMatch(const OffsetTimedAxisState& a, const OffsetTimedAxisState& b, const StateComparisonTolerance& tol);

// The state span ns later under the jerk, kept inside the box (the limit
// regimes take over where a bound is met).
void AdvanceTimedState(TimedAxisState& out, const TimedAxisState& state, int64_t spanNs, double jerk,
                       const LimitBox& box);

class StateHistory32 {
public:
    static constexpr uint32_t kEntries = 32;

    // Refuses a state older than the newest entry.
    bool Push(const TimedAxisState& state);
    // From the two newest entries; false when empty.
    bool EstimateAt(int64_t timeNs, TimedAxisState& out, bool useJerk) const;

    uint32_t Count() const { return count_; }
    const TimedAxisState& Newest() const { return entries_[(next_ - 1) % kEntries]; }
    // The i-th newest (0 the newest), i < Count().
    const TimedAxisState& FromNewest(uint32_t i) const { return entries_[(next_ - 1 - i) % kEntries]; }

private:
    uint32_t count_ = 0;
    uint32_t next_ = 0;
    TimedAxisState entries_[kEntries] = {};
};

// Space 0 has its own history; every other space gets one on first use
// (the only allocation).
class StateHistoryStore {
public:
    StateHistoryStore() = default;
    StateHistoryStore(const StateHistoryStore&) = delete;
    StateHistoryStore& operator=(const StateHistoryStore&) = delete;

    bool Record(const TimedAxisState& state);
    // Another space's newest entry, or the own history's when that is later.
    bool Latest(int32_t spaceId, TimedAxisState& out);

    const StateHistory32& Own() const { return own_; }
    // Space 0 the own history; null for a space without entries so far.
    const StateHistory32* Space(int32_t spaceId);

private:
    StateHistory32 own_;
    RtHashMap<int32_t, StateHistory32> spaces_;
};

struct ModuloDistance {
    HRESULT result;
    double position;  // when result is 0
};

// The position to move to from a towards the target b (in [0, c]) on an axis
// of period c: direction mode 0 the shortest way, 1 positive, 2 negative,
// plus d further turns in the mode's direction; within the tolerance e of a
// whole turn the way is the shortest one.
ModuloDistance ComputeModuloDistance(double a, double b, int32_t mode, double c, double d, double e);

// x less the nearest multiple of pi/2: a value in [-pi/4, pi/4).
double ReduceToQuarterTurn(double x);
