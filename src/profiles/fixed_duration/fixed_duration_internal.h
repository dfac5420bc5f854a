// Pieces shared by the strategies of the fixed-duration solver.
#pragma once

#include <cmath>

#include "profiles/fixed_duration/fixed_duration.h"
#include "profiles/numeric_deps.h"

namespace fixed_duration_detail {

// Root-finder tolerances of the strategies' polynomials.
inline constexpr double kCoefficientTolerance = 1e-12;
// A complex root pair this close to the real axis counts as a double root.
inline constexpr double kRootImaginaryTolerance = 1e-12;
// The reachability gates of the velocity bounds.
inline constexpr double kGateAbsTolerance = 1e-12;
inline constexpr double kGateRelTolerance = 1e-12;
// A target with |a| at or below this on a velocity bound.
inline constexpr double kTargetAccelerationZero = 1e-7;

// x <= b, up to abs, then up to rel of the half sum; an infinite x or b on
// the failing side never passes the relative part.
inline bool IsAtMost(double x, double b, double rel, double abs) {
    if (x <= b + abs) return true;
    if (x == INFINITY || b == -INFINITY) return false;
    return x <= b + std::fabs((x + b) * rel * 0.5);
}

inline bool IsAtLeast(double x, double b, double rel, double abs) {
    if (x >= b - abs) return true;
    if (b == INFINITY || x == -INFINITY) return false;
    return x >= b - std::fabs((x + b) * rel * 0.5);
}

inline bool GateAtLeast(double x, double b) { return IsAtLeast(x, b, kGateRelTolerance, kGateAbsTolerance); }
inline bool GateAtMost(double x, double b) { return IsAtMost(x, b, kGateRelTolerance, kGateAbsTolerance); }

// Both conditions under which the upper velocity bound vb can be reached
// within T from y: once by the acceleration bound, once by the jerk bound.
inline bool CanReachUpperVelocity(const MotionState1D& y, double vb, double amax, double jhi, double T) {
    return GateAtLeast(y.velocity + amax * T, vb) &&
           GateAtLeast(y.velocity + y.acceleration * T + jhi * T * T / 2.0, vb);
}

inline bool CanReachLowerVelocity(const MotionState1D& y, double vb, double amin, double jlo, double T) {
    return GateAtMost(y.velocity + amin * T, vb) && GateAtMost(y.velocity + y.acceleration * T + jlo * T * T / 2.0, vb);
}

// The problem a strategy solves: the given one, or its time reversal, whose
// answer run backwards solves the given one.
struct WorkingProblem {
    MotionState1D start;
    MotionState1D target;
    LimitBox limits;
};

inline WorkingProblem MakeWorkingProblem(const MotionState1D& s, const MotionState1D& x, const LimitBox& l,
                                         bool mirror) {
    if (!mirror) return {s, x, l};
    return {{-x.velocity, x.acceleration, x.position}, {-s.velocity, s.acceleration, s.position},
            ReverseLimitBoxInTime(l)};
}

// The middle jerk of a phase of zero length: 0 when the box allows it,
// otherwise the middle of the jerk range.
inline double NeutralJerk(double jlo, double jhi) { return jlo * jhi < 0.0 ? 0.0 : (jlo + jhi) / 2.0; }

inline double ClampJerk(double j, double jlo, double jhi) { return std::fmax(jlo, std::fmin(j, jhi)); }

// A root slot of c0 + c1 r + c2 r^2 that either is (nearly) real or leaves
// a residual below the position tolerance.
inline bool IsRootAccepted(const ComplexRoot& r, const double c[3], double residual) {
    return std::fabs((r.re * c[2] + c[1]) * r.re + c[0]) <= residual || std::fabs(r.im) <= kRootImaginaryTolerance;
}

// The root finders' status of success; a warning (0xB in bits 12 to 15)
// counts as success too.
inline bool IsRootStatusUsable(int32_t status) { return status == kRootsOk || ((status >> 12) & 0xF) == 0xB; }

// Complex roots of a quadratic into two slots zeroed first, so that a
// missing root reads as 0.
inline int32_t QuadraticRootSlots(const double c[3], double tol, bool unique, ComplexRoot slots[2]) {
    slots[0] = {0.0, 0.0};
    slots[1] = {0.0, 0.0};
    uint32_t n = 0;
    return FindQuadraticComplexRoots(c, tol, unique, slots, &n);
}

}  // namespace fixed_duration_detail
