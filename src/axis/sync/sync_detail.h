// Small tests the sync generators share.
#pragma once

#include <cmath>

#include "math/nearly_equal.h"
#include "profiles/limits.h"
#include "profiles/profile.h"

namespace sync_detail {

// A double holds a value when its exponent bits are not all ones.
inline bool IsSet(double x) { return IsFiniteValue(x); }

inline bool StatesNearlyEqual(const MotionState1D& a, const MotionState1D& b, double relative, double absolute) {
    return IsNearlyEqual(a.position, b.position, relative, absolute) &&
           IsNearlyEqual(a.velocity, b.velocity, relative, absolute) &&
           IsNearlyEqual(a.acceleration, b.acceleration, relative, absolute);
}

// x exceeds y by more than `absolute` and by more than `relative`·|x + y|.
inline bool ExceedsBeyond(double x, double y, double absolute, double relative) {
    const double d = x - y;
    return d > absolute && d > relative * std::fabs(x + y);
}

// Integrates a jerk-0 hold of the given length onto the profile's end.
inline void AppendHold(const PhaseBuffer& buffer, double duration) { buffer.AppendPhaseByJerk(duration, 0.0, true); }

}  // namespace sync_detail
