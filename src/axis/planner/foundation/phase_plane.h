// Closed-form operations on phase-plane parabolas: a value x, its rate x' and a
// constant second rate r, moving as x(t) = x + x' t + r t^2 / 2. The same set
// serves the (position, velocity) plane under a constant acceleration and the
// (velocity, acceleration) plane under a constant jerk.
#pragma once

#include <cstdint>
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
// The rates (-w, +w) with which the parabola passes the value X.
RootList VelocitiesAtPosition(const PhasePlaneState& s, double X);
// Where two parabolas of the phase plane cross.
PhasePlanePointList IntersectAccelerationParabolas(const PhasePlaneState& s1, const PhasePlaneState& s2);
// Earliest time >= 0 at which the motion from p under rate r reaches X.
std::optional<double> TimeToReachPosition(const PhasePlanePoint& p, double X, double r);
// The constant rate that carries p0 to p1, classified against the limit L.
ConstantRateFit FitConstantRate(const PhasePlanePoint& p0, const PhasePlanePoint& p1, double limit,
                                double tolerance);
