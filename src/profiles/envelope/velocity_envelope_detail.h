// Shared steps of the envelope code. The tolerant comparisons: x <= y within
// tol holds when x <= y + tol, or, unless x is +inf or y is -inf, when
// x <= y + |x + y| tol/2; "beyond" is the negation of "within", and a NaN
// passes nothing.
#pragma once

#include <cmath>

#include "math/nearly_equal.h"
#include "profiles/point_to_point/point_to_point.h"
#include "profiles/envelope/velocity_envelope.h"
#include "profiles/point_to_point/velocity_transition.h"

namespace envelope_detail {

inline double HalfSum(double x, double y, double tol) { return std::fabs(x * 0.5 + y * 0.5) * tol; }

inline bool LeWithin(double x, double y, double tol) {
    if (x <= y + tol) return true;
    if (x == INFINITY || y == -INFINITY) return false;
    return x <= y + HalfSum(x, y, tol);
}

inline bool GeWithin(double x, double y, double tol) {
    if (x >= y - tol) return true;
    if (x == -INFINITY || y == INFINITY) return false;
    return x >= y - HalfSum(x, y, tol);
}

// x > y by more than the tolerance (not NaN).
inline bool GtBeyond(double x, double y, double tol) { return x > y && !LeWithin(x, y, tol); }
inline bool LtBeyond(double x, double y, double tol) { return x < y && !GeWithin(x, y, tol); }

// The jerk of the envelope operations: the smaller of the two bounds.
inline double SymmetricJerk(double jmin, double jmax) { return std::fmin(std::fabs(jmin), std::fabs(jmax)); }

// Only relative: x >= y, or x >= y - |x + y| rel/2.
inline bool GeWithinRelative(double x, double y, double rel) {
    if (x >= y) return true;
    if (x == -INFINITY || y == INFINITY) return false;
    return x >= y - HalfSum(x, y, rel);
}

// A simulated position beyond the distance to cover.
inline bool ExceedsDistance(double p, double D) {
    if (p == INFINITY) return true;
    return p > D + 1e-10 && p > D + std::fabs(p + D) * 5e-11;
}

// The state `before` carried on by one constant-jerk phase until it reaches
// position D (the phase that went past D). Going forward from the phase's
// start always finds the crossing; a start already at or past D stays.
inline void StopAtDistance(MotionState1D& S, const MotionState1D& before, double jerk, double D) {
    S = before;
    AdvanceByDistance(S, std::fmax(0.0, D - before.position), jerk);
}

// Velocity transition from `from` (position 0) to `to` in the box.
inline bool PlanTransition(EnvelopeState from, EnvelopeState to, const LimitBox& box, ThreePhaseProfile& p) {
    return PlanVelocityTransitionIntoProfile({from.velocity, from.acceleration, 0.0},
                                             {to.velocity, to.acceleration, 0.0}, box, p);
}

inline double CoveredDistance(const Profile& p) { return p.GetEndPosition() - p.GetStartPosition(); }

// Is there a point-to-point move from `from` (position 0) to `to` at D?
inline bool MoveExists(EnvelopeState from, EnvelopeState to, double D, const LimitBox& box) {
    SevenPhaseProfile p;
    return PlanMoveIntoProfile({from.velocity, from.acceleration, 0.0}, {to.velocity, to.acceleration, D}, box, p);
}

inline bool InsideBoxExactly(EnvelopeState s, const LimitBox& box) {
    return box.vmin <= s.velocity && s.velocity <= box.vmax && box.amin <= s.acceleration &&
           s.acceleration <= box.amax;
}

}  // namespace envelope_detail
