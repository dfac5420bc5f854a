// Independent truth for the timeline solver tests: dense sampling of a
// predicate along a constant-rate motion with bisection of the first
// crossing, random limit boxes, and integration of a knot trajectory's jerks
// in quad precision.
#pragma once

#include <cmath>
#include <optional>
#include <random>

#include "axis/planner/foundation/knot_trajectory.h"
#include "axis/planner/foundation/timeline_limits.h"
#include "planner_test_support.h"

namespace timeline_test {

using planner_test::Quad;

// x(t), x'(t) of the motion {x0, x0', r}, in long double.
struct Parabola {
    long double x0, v0, r;

    long double X(long double t) const { return x0 + v0 * t + r * t * t / 2; }
    long double V(long double t) const { return v0 + r * t; }
};

// The first sample t_k = k h (k = 0..n) at which `inside` holds, bisected
// against the sample before it to the crossing instant. Nothing when no
// sample holds. A hold at t = 0 answers 0.
template <class Pred>
std::optional<double> FirstCrossing(Pred inside, double horizon, int samples) {
    const long double h = static_cast<long double>(horizon) / samples;
    if (inside(0.0L)) return 0.0;
    for (int k = 1; k <= samples; ++k) {
        if (!inside(k * h)) continue;
        long double lo = (k - 1) * h;
        long double hi = k * h;
        for (int i = 0; i < 200 && hi - lo > 0; ++i) {
            const long double mid = (lo + hi) / 2;
            if (mid <= lo || mid >= hi) break;
            (inside(mid) ? hi : lo) = mid;
        }
        return static_cast<double>(hi);
    }
    return std::nullopt;
}

inline double Uniform(std::mt19937_64& rng, double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
}

// vmin < vmax, amin < 0 < amax, jmin < 0 < jmax, mixed magnitudes.
inline LimitBox RandomBox(std::mt19937_64& rng) {
    LimitBox b;
    b.vmax = Uniform(rng, 0.5, 10.0);
    b.vmin = -Uniform(rng, 0.5, 10.0);
    if (rng() % 4 == 0) b.vmin = b.vmax - Uniform(rng, 0.5, 5.0);  // a band that excludes standstill
    b.amax = Uniform(rng, 0.5, 5.0);
    b.amin = -Uniform(rng, 0.5, 5.0);
    b.jmax = Uniform(rng, 1.0, 40.0);
    b.jmin = -Uniform(rng, 1.0, 40.0);
    return b;
}

// Upper velocity threshold: the highest velocity from which the acceleration
// can still be brought to 0 with jmin before vmax.
inline long double UpperThreshold(const LimitBox& b, long double a) {
    return a > 0 ? b.vmax - a * a / (2 * static_cast<long double>(-b.jmin)) : b.vmax;
}
inline long double LowerThreshold(const LimitBox& b, long double a) {
    return a < 0 ? b.vmin + a * a / (2 * static_cast<long double>(b.jmax)) : b.vmin;
}

// Inside the box with both braking margins.
inline bool InsideWithMargins(const LimitBox& b, long double v, long double a, long double tol = 0) {
    return v <= UpperThreshold(b, a) + tol && v >= LowerThreshold(b, a) - tol && a <= b.amax + tol &&
           a >= b.amin - tol;
}

// Every knot of a trajectory integrated from its first knot with the knots'
// own jerks, in quad precision; the largest deviation of a knot from it, in
// position, velocity and acceleration.
struct Deviation {
    double position = 0, velocity = 0, acceleration = 0;
};

inline Deviation DeviationFromIntegratedJerks(const KnotTrajectory& t) {
    using namespace planner_test;
    Deviation d;
    QuadState q = QuadOf(t.knots[0]);
    for (uint64_t i = 1; i < t.Count(); ++i) {
        const TrajectoryKnot& k = t.knots[i];
        q = q.After(static_cast<Quad>(k.time) - static_cast<Quad>(t.knots[i - 1].time), k.jerk);
        d.position = std::max(d.position, Abs(Exact(k.position) - q.p));
        d.velocity = std::max(d.velocity, Abs(static_cast<Quad>(k.velocity) - q.v));
        d.acceleration = std::max(d.acceleration, Abs(static_cast<Quad>(k.acceleration) - q.a));
        // Continue from the knot itself: each phase is checked on its own.
        q = QuadOf(k);
    }
    return d;
}

}  // namespace timeline_test
