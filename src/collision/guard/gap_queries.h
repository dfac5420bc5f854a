// The setpoints that replace one which would break the required gap: each
// strategy starts from the member's last state and its stop predictions and
// answers a state for the replaced setpoint's time that the member can
// follow within its limits. Nothing here allocates; planned profiles live
// on the stack.
#pragma once

#include <cmath>
#include <cstdint>

#include "collision/guard/prediction_cache.h"

struct CaGapQuery {
    const CaGapCalculator* calculator = nullptr;
    int32_t side = 0;  // 0: the neighbour is ahead
    uint8_t neighbourStanding = 0;
    CaTimeStamp setpointTime = kCaNoTimeStamp;
    int64_t exchangeTime = kCaNoTimeNs;
    CaPredictionCache* ownCache = nullptr;
    CaPredictionCache* neighbourCache = nullptr;
    CaGeometryRef ownGeometry;
    CaGeometryRef neighbourGeometry;
    CaDynamicLimits ownLimits;
    CaDynamicLimits neighbourLimits;
    uint8_t transitionRequest = 0;
    int32_t space = kNoSpaceId;
    CaGapResult required{kNoValueMarker, kNoSpaceId};
    TimedMotionState lastState = kNoTimedMotionState;
    TimedMotionState neighbourState = kNoTimedMotionState;
    // Chooses the Fast1D strategy (axis or mover member).
    int32_t memberType = 0;
};

struct CaQueryAnswer {
    TimedMotionState state;
    bool produced;
};

// What a follow request asks next: 0 take `state`, 1 brake, 2 switch time
// (then brake), anything else the calculator's strategy.
struct CaFollowAnswer {
    int32_t kind;
    TimedMotionState state;
};

inline constexpr TimedMotionState kCaNoQueryState{
    {kNoValueMarker, kNoValueMarker, kNoValueMarker, kNoSpaceId, kCaNoTimeNs}, 0.0};

// Never fails: the worst answer is the no-value state.
TimedMotionState RunGapQuery(const CaGapQuery& q);

// Brakes from the last state (always produced, the no-value state when the
// prediction cannot be evaluated at the setpoint time).
CaQueryAnswer BrakeQuery(const CaGapQuery& q);
// Stops exactly at the gap bound when braking alone would stop short of it.
CaQueryAnswer StopAtGapQuery(const CaGapQuery& q);
// Keeps pushing (jerk towards the neighbour) as long as braking afterwards
// still keeps the gap, then brakes.
CaQueryAnswer SwitchTimeQuery(const CaGapQuery& q);

// Meets the neighbour's velocity at the required gap by the setpoint time,
// or says which strategy to fall back to.
CaFollowAnswer FollowNeighbourQuery(const CaGapQuery& q);

// The switch-time search: a bracketed false position on [0, T] with
// Illinois weights, at most five iterations; after them the last end a
// (where the gap still held), never the last trial point. A root is taken
// only on the side where the gap holds: within the tolerance but broken
// would leave the member inside the gap.
template <class F>
double FindSwitchTime(F&& f, double T) {
    constexpr double kTol = 1e-7;
    const double fT = f(T);
    if (fT <= 0.0 && fT >= -kTol) return T;
    const double f0 = f(0.0);
    if (std::fabs(f0) <= kTol || f0 * fT > 0.0 || !(f0 * fT <= 0.0)) return 0.0;
    double a = 0.0, b = T, fa = f0, fb = fT, alpha = 1.0, beta = 1.0;
    int lastMoved = -1;  // 0: a, 1: b
    for (int i = 0; i < 5; ++i) {
        if (b - a <= 0.0) break;
        const double s = a - alpha * fa * (b - a) / (beta * fb - alpha * fa);
        const double fs = f(s);
        if (fs <= 0.0 && fs >= -kTol) return s;
        if (fb * fs <= 0.0) {
            a = s;
            fa = fs;
            alpha = 1.0;
            beta = lastMoved == 0 ? beta * 0.5 : 1.0;
            lastMoved = 0;
        } else {
            b = s;
            fb = fs;
            beta = 1.0;
            alpha = lastMoved == 1 ? alpha * 0.5 : 1.0;
            lastMoved = 1;
        }
    }
    return a;
}
