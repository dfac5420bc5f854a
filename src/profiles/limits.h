// One-dimensional states and the limits that bound them: limit sets of four
// magnitudes, limit boxes of six signed bounds and directional boxes whose
// acceleration range depends on the direction of motion. Pure functions on
// caller-owned values.
#pragma once

#include <cfloat>
#include <cstdint>
#include <cstring>

// Velocity, acceleration, position (this order is part of every interface).
struct MotionState1D {
    double velocity;
    double acceleration;
    double position;
};

// Magnitudes: largest speed, acceleration while speeding up, deceleration
// while slowing down, jerk.
struct LimitSet {
    double velocity;
    double acceleration;
    double deceleration;
    double jerk;
};

struct LimitBox {
    double vmin;
    double vmax;
    double amin;
    double amax;
    double jmin;
    double jmax;
};

// The forward pair bounds the acceleration while v >= 0, the backward pair
// while v <= 0.
struct DirectionalLimitBox {
    double vmin;
    double vmax;
    double aminForward;
    double amaxForward;
    double aminBackward;
    double amaxBackward;
    double jmin;
    double jmax;
};

struct StateTolerance {
    double relative;
    double velocityTolerance;
    double accelerationTolerance;
};

struct LimitTolerance {
    double relative;
    double velocityTolerance;
    double accelerationTolerance;
    double jerkTolerance;
};

struct VelocityWindow {
    double lowest;
    double highest;
};

inline constexpr StateTolerance PlannerTolerance = {1e-10, 1e-10, 1e-10};
inline constexpr VelocityWindow kEmptyVelocityWindow = {DBL_MAX, -DBL_MAX};

// Exponent bits not all ones. Inline: the planners test every state.
inline bool IsFiniteValue(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return ((bits >> 52) & 0x7FFu) != 0x7FFu;
}

inline LimitBox MirrorLimitBox(const LimitBox& b) { return {-b.vmax, -b.vmin, -b.amax, -b.amin, -b.jmax, -b.jmin}; }
LimitBox ReverseLimitBoxInTime(const LimitBox& box);
DirectionalLimitBox MirrorDirectionalLimitBox(const DirectionalLimitBox& box);
LimitBox HullLimitBox(const DirectionalLimitBox& box);
DirectionalLimitBox DirectionalBoxFromLimitSet(const LimitSet& limits);

bool AreLimitsPositive(const LimitSet& limits);
bool IsStateAllowedByLimitSet(const LimitSet& limits, double velocity, double acceleration);
bool AreLimitBoxesNearlyEqual(const LimitBox& a, const LimitBox& b, const LimitTolerance& tol);
bool IsLimitBoxValid(const LimitBox& box);
bool IsLimitBoxValidWithMinimum(const LimitBox& box, double minAcceleration, double minJerk);
void WidenLimitBox(LimitBox& box, const LimitBox& other);
bool IsStateWithinLimitBox(const LimitBox& box, const MotionState1D& state, const StateTolerance& tol);
bool IsStateAdmissibleInLimitBox(const LimitBox& box, const MotionState1D& state, double relative, double absolute);
bool CapAccelerationByVelocityBound(const LimitBox& box, MotionState1D& state);
bool ClampStateIntoLimits(const LimitBox& box, MotionState1D& state, bool backward);
bool IsDirectionalLimitBoxValid(const DirectionalLimitBox& box);
bool IsStateWithinDirectionalBox(const DirectionalLimitBox& box, const MotionState1D& state,
                                 const StateTolerance& tol);
bool IsAccelerationAllowedForDirection(const DirectionalLimitBox& box, const MotionState1D& state,
                                       const StateTolerance& tol);
