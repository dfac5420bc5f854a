/*
 * Converts, checks and corrects limit boxes and one-dimensional states. Mirroring and time
 * reversal let one routine serve several directions: the velocity cap handles positive
 * acceleration and reaches the negative case through a mirrored box, and the clamp applies the
 * same cap to a time-reversed box to look at the past of a state. The predicates accept small
 * overshoots where they take a tolerance, while the clamp modifies the caller's state and reports
 * whether it had to.
 */
#include "profiles/limits.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "profiles/velocity_range.h"
#include "profiles/numeric_deps.h"

namespace {

// Acceleration overshoot that the clamp removes silently.
constexpr double kClampAccAbsTol = 1e-8;
constexpr double kClampAccRelTol = 5e-9;

// Both tolerances must be exceeded: the absolute one governs near zero, the relative one for large
// bounds (about 1e-6 at amax = 100). Infinities are named explicitly because the relative
// comparison is false for them.
bool AccelerationBeyondUpper(double a, double amax) {
    return (a > amax + kClampAccAbsTol && a > amax + kClampAccRelTol * std::fabs(a + amax)) ||
           a == INFINITY || amax == -INFINITY;
}

bool AccelerationBeyondLower(double a, double amin) {
    return (a < amin - kClampAccAbsTol && a < amin - kClampAccRelTol * std::fabs(a + amin)) ||
           amin == INFINITY || a == -INFINITY;
}

bool InPair(double lo, double a, double hi, const StateTolerance& tol) {
    return InRangeWithTolerance(lo, a, hi, tol.relative, tol.accelerationTolerance);
}

bool InVelocity(double lo, double v, double hi, const StateTolerance& tol) {
    return InRangeWithTolerance(lo, v, hi, tol.relative, tol.velocityTolerance);
}

}  // namespace

// Backwards in time velocity and jerk change sign, so their bounds swap and negate, while
// acceleration keeps its range: velocities [-1, 3] become [-3, 1].
LimitBox ReverseLimitBoxInTime(const LimitBox& b) { return {-b.vmax, -b.vmin, b.amin, b.amax, -b.jmax, -b.jmin}; }

// Mirroring also exchanges the directions: the new forward pair is the old backward pair, negated
// and swapped.
DirectionalLimitBox MirrorDirectionalLimitBox(const DirectionalLimitBox& b) {
    return {-b.vmax, -b.vmin, -b.amaxBackward, -b.aminBackward, -b.amaxForward, -b.aminForward, -b.jmax, -b.jmin};
}

// Takes the wider bound of the two directions, so a state inside the hull may still break the
// directional box.
LimitBox HullLimitBox(const DirectionalLimitBox& b) {
    return {b.vmin,  b.vmax, std::fmin(b.aminForward, b.aminBackward), std::fmax(b.amaxForward, b.amaxBackward),
            b.jmin, b.jmax};
}

// Moving backward, a negative acceleration speeds up, so the magnitudes trade places: acceleration
// 2 and deceleration 5 give [-5, 2] forward and [-2, 5] backward.
DirectionalLimitBox DirectionalBoxFromLimitSet(const LimitSet& l) {
    return {-l.velocity, l.velocity, -l.deceleration, l.acceleration, -l.acceleration, l.deceleration,
            -l.jerk,     l.jerk};
}

bool AreLimitsPositive(const LimitSet& l) {
    const double v[4] = {l.velocity, l.acceleration, l.deceleration, l.jerk};
    for (double x : v)
        if (!IsFiniteValue(x) || !(x > 0.0)) return false;
    return true;
}

bool IsStateAllowedByLimitSet(const LimitSet& limits, double velocity, double acceleration) {
    // The comparison is inclusive and has no tolerance; a window whose lowest exceeds its highest
    // rejects every velocity.
    const VelocityWindow w = VelocityRangeForAcceleration(DirectionalBoxFromLimitSet(limits), acceleration);
    return w.lowest <= velocity && velocity <= w.highest;
}

bool AreLimitBoxesNearlyEqual(const LimitBox& a, const LimitBox& b, const LimitTolerance& t) {
    return IsNearlyEqual(a.vmin, b.vmin, t.relative, t.velocityTolerance) &&
           IsNearlyEqual(a.vmax, b.vmax, t.relative, t.velocityTolerance) &&
           IsNearlyEqual(a.amin, b.amin, t.relative, t.accelerationTolerance) &&
           IsNearlyEqual(a.amax, b.amax, t.relative, t.accelerationTolerance) &&
           IsNearlyEqual(a.jmin, b.jmin, t.relative, t.jerkTolerance) &&
           IsNearlyEqual(a.jmax, b.jmax, t.relative, t.jerkTolerance);
}

static bool AllFinite(const LimitBox& b) {
    return IsFiniteValue(b.vmin) && IsFiniteValue(b.vmax) && IsFiniteValue(b.amin) && IsFiniteValue(b.amax) &&
           IsFiniteValue(b.jmin) && IsFiniteValue(b.jmax);
}

// Zero must lie strictly inside the acceleration and jerk ranges but not the velocity range:
// velocities from 2 to 5 are valid.
bool IsLimitBoxValid(const LimitBox& b) {
    // Every comparison fails on NaN, and the ordering ones on the infinity
    // each bound's other comparison leaves: all finite, without a bit test
    // and a branch per bound.
    constexpr double kInf = std::numeric_limits<double>::infinity();
    return (b.vmin < b.vmax) & (b.amin < 0.0) & (b.amax > 0.0) & (b.jmin < 0.0) & (b.jmax > 0.0) &
           (b.vmin > -kInf) & (b.vmax < kInf) & (b.amin > -kInf) & (b.amax < kInf) & (b.jmin > -kInf) &
           (b.jmax < kInf);
}

// The minimums are inclusive, so with a minimum of 0 a zero acceleration or jerk bound passes,
// unlike in IsLimitBoxValid.
bool IsLimitBoxValidWithMinimum(const LimitBox& b, double minAcc, double minJerk) {
    return AllFinite(b) && b.vmin < b.vmax && b.amin <= -minAcc && b.amax >= minAcc && b.jmin <= -minJerk &&
           b.jmax >= minJerk;
}

// std::fmin and std::fmax skip a NaN operand, so a NaN bound on one side yields the other box's
// bound.
void WidenLimitBox(LimitBox& box, const LimitBox& o) {
    box.vmin = std::fmin(box.vmin, o.vmin);
    box.vmax = std::fmax(box.vmax, o.vmax);
    box.amin = std::fmin(box.amin, o.amin);
    box.amax = std::fmax(box.amax, o.amax);
    box.jmin = std::fmin(box.jmin, o.jmin);
    box.jmax = std::fmax(box.jmax, o.jmax);
}

bool IsStateWithinLimitBox(const LimitBox& box, const MotionState1D& s, const StateTolerance& tol) {
    return InVelocity(box.vmin, s.velocity, box.vmax, tol) && InPair(box.amin, s.acceleration, box.amax, tol);
}

bool IsStateAdmissibleInLimitBox(const LimitBox& box, const MotionState1D& s, double r, double e) {
    if (!IsStateWithinLimitBox(box, s, {r, e, e})) return false;
    const double a = s.acceleration;
    // Brings the acceleration to zero at the strongest opposing jerk and tests the velocity
    // reached there. With v = 1, a = 2 and jmin = -4 this takes 0.5 and ends at 1.5. The jerk
    // bound used must not be zero.
    const double j = a > 0.0 ? box.jmin : box.jmax;
    const double t = -a / j;
    const double vFinal = s.velocity + a * t + 0.5 * j * t * t;
    return InRangeWithTolerance(box.vmin, vFinal, box.vmax, r, e);
}

// Returns true when the acceleration could stay. Otherwise it is lowered until cancelling it at
// jmin peaks exactly at vmax: with v = 1, a = 3, vmax = 2 and jmin = -2 the peak would be 3.25, so
// a becomes 2. Velocity and position keep their values.
bool CapAccelerationByVelocityBound(const LimitBox& box, MotionState1D& s) {
    const double a = s.acceleration;
    if (a > 0.0) {
        const double peak = s.velocity - a * a * 0.5 / box.jmin;
        if (!(peak > box.vmax)) return true;
        // A velocity already at or past vmax leaves no room to accelerate:
        // the root of a negative radicand would be NaN, the limit is 0.
        s.acceleration = std::sqrt(std::fmax((s.velocity - box.vmax) * 2.0 * box.jmin, 0.0));
        return false;
    }
    if (a < 0.0) {
        // The mirrored acceleration is positive, so the recursion goes one level deep.
        MotionState1D m{-s.velocity, -s.acceleration, s.position};
        const bool unchanged = CapAccelerationByVelocityBound(MirrorLimitBox(box), m);
        s.velocity = -m.velocity;
        s.acceleration = -m.acceleration;
        return unchanged;
    }
    return true;
}

bool ClampStateIntoLimits(const LimitBox& box, MotionState1D& s, bool backward) {
    bool corrected = false;
    double& a = s.acceleration;
    if (AccelerationBeyondUpper(a, box.amax)) {
        a = box.amax;
        corrected = true;
    } else if (AccelerationBeyondLower(a, box.amin)) {
        a = box.amin;
        corrected = true;
    } else {
        // Overshoot within the tolerance is removed without counting as a correction.
        if (a < box.amin) a = box.amin;
        if (a > box.amax) a = box.amax;
    }
    // Velocity has no such tolerance: any overshoot is reported. The acceleration is zeroed with
    // it, before the cap below reads both.
    if (s.velocity > box.vmax) {
        s.velocity = box.vmax;
        a = 0.0;
        corrected = true;
    } else if (s.velocity < box.vmin) {
        s.velocity = box.vmin;
        a = 0.0;
        corrected = true;
    }
    const bool forward = CapAccelerationByVelocityBound(box, s);
    bool backwardResult = true;
    if (backward) {
        // Reversed in time, the cap asks whether the state could have been reached without leaving
        // the velocity range earlier. It only moves the acceleration towards zero, so it cannot
        // undo the forward cap.
        s.velocity = -s.velocity;
        backwardResult = CapAccelerationByVelocityBound(ReverseLimitBoxInTime(box), s);
        s.velocity = -s.velocity;
    }
    return !corrected && forward && backwardResult;
}

bool IsDirectionalLimitBoxValid(const DirectionalLimitBox& b) {
    const double v[8] = {b.vmin, b.vmax, b.aminForward, b.amaxForward, b.aminBackward, b.amaxBackward, b.jmin, b.jmax};
    for (double x : v)
        if (!IsFiniteValue(x)) return false;
    return b.vmin < b.vmax && b.aminForward < 0.0 && 0.0 < b.amaxForward && b.aminBackward < 0.0 &&
           0.0 < b.amaxBackward && b.jmin < 0.0 && 0.0 < b.jmax;
}

// Each direction's half of the velocity range is paired with its own acceleration range. At zero
// velocity either pair will do: with [-5, 2] forward and [-2, 5] backward, a = 4 passes at v = 0
// but not at v = 1.
bool IsStateWithinDirectionalBox(const DirectionalLimitBox& b, const MotionState1D& s, const StateTolerance& tol) {
    if (InVelocity(std::fmax(b.vmin, 0.0), s.velocity, b.vmax, tol) &&
        InPair(b.aminForward, s.acceleration, b.amaxForward, tol))
        return true;
    return InVelocity(b.vmin, s.velocity, std::fmin(b.vmax, 0.0), tol) &&
           InPair(b.aminBackward, s.acceleration, b.amaxBackward, tol);
}

bool IsAccelerationAllowedForDirection(const DirectionalLimitBox& b, const MotionState1D& s,
                                       const StateTolerance& tol) {
    const bool forward = InPair(b.aminForward, s.acceleration, b.amaxForward, tol);
    const bool backwardPair = InPair(b.aminBackward, s.acceleration, b.amaxBackward, tol);
    // Near standstill the direction is undecided, so one matching pair is enough. The velocity
    // bounds are not tested here, and a NaN velocity falls through to false.
    if (std::fabs(s.velocity) <= tol.velocityTolerance) return backwardPair || forward;
    if (s.velocity > 0.0) return forward;
    if (s.velocity < 0.0) return backwardPair;
    return false;
}
