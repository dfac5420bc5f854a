// Where a new setpoint drives relative to the braking trajectory of the
// member's last state, and the gap a member must keep towards one
// neighbour. The classes: 1 forward beyond braking, 2 a direction the member
// does not guard, 3 backward beyond braking, 4 mixed, 5 on the braking
// trajectory, 0 an unknown guarded-direction code.
#pragma once

#include <cstdint>

#include "collision/guard/prediction_cache.h"

inline constexpr int32_t kCaClassForward = 1;
inline constexpr int32_t kCaClassUnwatched = 2;
inline constexpr int32_t kCaClassBackward = 3;
inline constexpr int32_t kCaClassMixed = 4;
inline constexpr int32_t kCaClassBraking = 5;

inline constexpr int32_t kGuardNone = 1;
inline constexpr int32_t kGuardForward = 2;
inline constexpr int32_t kGuardUnwatched = 3;
inline constexpr int32_t kGuardBackward = 4;
inline constexpr int32_t kGuardBraking = 5;

// s against l's braking evaluated at s's time (1, 3, 4 or 5).
int32_t CompareWithBraking(CaPredictionCache& own, const TimedMotionState& l, const TimedMotionState& s);
// The mixed case: s's braking against l's over their common span. Two
// predictions that cannot be compared answer 4 (both directions checked).
int32_t CompareBrakingTrajectories(CaPredictionCache& own, const TimedMotionState& l, const TimedMotionState& s);
// stateCode 2: both directions guarded, 3 forward only, 4 backward only.
int32_t ClassifySetpoint(CaPredictionCache& own, const TimedMotionState& l, const TimedMotionState& s,
                         int32_t stateCode);
// The guard state a class leads to.
int32_t GuardStateOfClass(int32_t c);

// x - y over their common span; empty unless both are in one space with
// exactly equal reference times.
EightPhaseProfile DifferenceOfPredictions(CaCachedPrediction x, CaCachedPrediction y);

// The gap towards the neighbour on `side` (0 ahead): an axis keeps its own
// gap only ahead, a mover on both sides. neighbourGap is already in `space`.
CaGapResult RequiredGapOfView(int32_t side, int32_t ownType, double ownGap, int32_t neighbourType,
                              double neighbourGap, int32_t space);
// The required gap grown by how far the member stands beyond its free limit
// in the guarded direction (guard state 2: above upper, 4: below lower).
CaGapResult AdjustRequiredGap(const CaGapResult& required, int32_t guardState, const CaFreeLimitsSlot* limits,
                              const CaSpaceConverter& converter);
