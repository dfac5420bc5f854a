// Independent checks of braking and approach trajectories: every phase
// sampled with its own jerk in long double, and the closed-form time-optimal
// approach to a target velocity.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "axis/planner/foundation/knot_trajectory.h"
#include "axis/timeline_test_support.h"

namespace braking_test {

// The accepted relative excess of a state over a bound it may touch.
constexpr double kBoundFactor = 1.0000001;

struct PhaseSample {
    long double t, v, a;
};

// Walks every phase from knot `from` on with `samples` interior points
// (ends included) and reports the first sample that breaks `ok`, as text.
inline std::string FirstBrokenSample(const KnotTrajectory& t, uint64_t from,
                                     const std::function<bool(const PhaseSample&)>& ok, int samples = 64) {
    for (uint64_t i = from + 1; i < t.Count(); ++i) {
        const TrajectoryKnot& k0 = t.knots[i - 1];
        const TrajectoryKnot& k1 = t.knots[i];
        const long double d = static_cast<long double>(k1.time) - k0.time;
        for (int s = 0; s <= samples; ++s) {
            const long double u = d * s / samples;
            const PhaseSample p{k0.time + u, k0.velocity + k0.acceleration * u + k1.jerk * u * u / 2,
                                k0.acceleration + k1.jerk * u};
            if (!ok(p)) {
                return "phase " + std::to_string(i) + " at t=" + std::to_string(static_cast<double>(p.t)) +
                       " v=" + std::to_string(static_cast<double>(p.v)) +
                       " a=" + std::to_string(static_cast<double>(p.a));
            }
        }
    }
    return "";
}

// Times never decrease, every phase's jerk stays within J (with the fit
// tolerance) and each knot is what its phase's jerk makes of the previous.
inline std::string CheckPhases(const KnotTrajectory& t, double J, double scale) {
    for (uint64_t i = 1; i < t.Count(); ++i) {
        const TrajectoryKnot& k = t.knots[i];
        if (k.time < t.knots[i - 1].time) return "time decreases at knot " + std::to_string(i);
        if (k.time > t.knots[i - 1].time && std::fabs(k.jerk) > J * kBoundFactor) {
            return "jerk " + std::to_string(k.jerk) + " beyond the limit at knot " + std::to_string(i);
        }
    }
    const timeline_test::Deviation d = timeline_test::DeviationFromIntegratedJerks(t);
    const double tol = 1e-9 * scale;
    if (d.position > tol * 10 || d.velocity > tol || d.acceleration > tol) {
        return "knots do not follow their jerks: dp=" + std::to_string(d.position) +
               " dv=" + std::to_string(d.velocity) + " da=" + std::to_string(d.acceleration);
    }
    return "";
}

// Time-optimal approach from (v, a) to (vt, 0) with |jerk| <= j and the
// acceleration at most amax, for a start that does not overshoot: the phases
// as {duration, jerk}, at most four.
struct Phase {
    long double duration, jerk;
};
struct PhasePlan {
    Phase phases[4];
    int count = 0;

    long double Duration() const {
        long double s = 0;
        for (int i = 0; i < count; ++i) s += phases[i].duration;
        return s;
    }
};

inline PhasePlan OptimalApproach(long double v, long double a, long double vt, long double amax, long double j) {
    PhasePlan p;
    if (a > amax) {
        p.phases[p.count++] = {(a - amax) / j, -j};
        v += (a * a - amax * amax) / (2 * j);
        a = amax;
    }
    long double e = std::sqrt(std::max<long double>(a * a / 2 + (vt - v) * j, 0));
    if (e > amax) e = amax;
    p.phases[p.count++] = {(e - a) / j, j};
    const long double vPeak = v + (e * e - a * a) / (2 * j);
    const long double hold = vt - e * e / (2 * j) - vPeak;
    if (e > 0 && hold > 0) p.phases[p.count++] = {hold / e, 0};
    p.phases[p.count++] = {e / j, -j};
    return p;
}

// Position reached by a plan from p0 with (v, a), in quad precision.
inline planner_test::Quad PlanEndPosition(const PhasePlan& plan, planner_test::Quad p0, long double v,
                                          long double a) {
    planner_test::QuadState q{p0, v, a};
    for (int i = 0; i < plan.count; ++i) q = q.After(plan.phases[i].duration, plan.phases[i].jerk);
    return q.p;
}

inline double Span(const KnotTrajectory& t) { return t.Last().time - t.First().time; }

}  // namespace braking_test
