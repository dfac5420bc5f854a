// Closed-form operations on phase-plane parabolas: a value x, its rate x' and a
// constant second rate r, moving as x(t) = x + x' t + r t^2 / 2. The same set
// serves the (position, velocity) plane under a constant acceleration and the
// (velocity, acceleration) plane under a constant jerk.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

// Accepted excess of a fitted constant rate over its limit, relative.
inline constexpr double kConstantRateFitTolerance = 1e-7;

struct PhasePlaneState {
    double value = 0.0;
    double rate = 0.0;
    double secondRate = 0.0;
};

struct PhasePlanePoint {
    double value = 0.0;
    double rate = 0.0;
};

struct RootList {
    double roots[2] = {0.0, 0.0};
    uint32_t count = 0;
};

struct PhasePlanePointList {
    PhasePlanePoint points[2];
    uint32_t count = 0;
};

struct ConstantRateFit {
    double value = 0.0;
    bool accepted = false;
};

// Real roots of c2 t^2 + c0 = 0, ascending.
RootList SquareRoots(double c2, double c0);
// Real roots of c2 t^2 + c1 t + c0 = 0, ascending.
RootList SolveQuadratic(double c2, double c1, double c0);
// The rates (-w, +w) with which the parabola passes the value X. Inline:
// the transitions' peak accelerations ask it.
inline RootList VelocitiesAtPosition(const PhasePlaneState& s, double X) {
    double k = (s.value - X) * 2 * s.secondRate - s.rate * s.rate;
    if (k == 0) return RootList{{0.0, 0.0}, 1};
    if (k < 0) {
        double w = std::sqrt(-k);
        return RootList{{-w, w}, 2};
    }
    return RootList{};
}
// Where two parabolas of the phase plane cross.
PhasePlanePointList IntersectAccelerationParabolas(const PhasePlaneState& s1, const PhasePlaneState& s2);
// Earliest time >= 0 at which the motion from p under rate r reaches X.
std::optional<double> TimeToReachPosition(const PhasePlanePoint& p, double X, double r);
// The constant rate that carries p0 to p1, classified against the limit L.
// Inline: the velocity transitions' undershoot and overshoot steps ask it.
inline ConstantRateFit FitConstantRate(const PhasePlanePoint& p0, const PhasePlanePoint& p1, double limit,
                                double tolerance) {
    const ConstantRateFit failure{limit, false};
    const double dx = p1.value - p0.value;
    const double dv = p1.rate - p0.rate;
    double c;
    if (dx == 0) {
        if (!(p0.rate == p1.rate || p0.rate == -p1.rate)) return failure;
        c = limit;
    } else {
        if (dv == 0 && (p0.rate == 0 || (p0.rate > 0 && dx < 0) || (p0.rate < 0 && dx > 0))) return failure;
        c = (dv / 2 + p0.rate) * dv / dx;
        if (std::signbit(c) != std::signbit(dv)) return failure;
        // A rate that does not increase gives no positive fit: refuse it
        // rather than classify a rate of the wrong sign.
        if (!(c > 0)) return failure;
    }
    const double low = (1 + tolerance) * limit;
    const double high = (1 + 2 * tolerance) * limit;
    if (c < limit) return {limit, true};
    if (c < low) return {c, true};
    if (c <= high) {
        double folded = 2 * (1 + tolerance) * limit - c;
        if (!(folded > 0)) folded = std::numeric_limits<double>::denorm_min();
        return {folded, false};
    }
    return failure;
}
