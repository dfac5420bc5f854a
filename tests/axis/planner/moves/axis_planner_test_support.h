// Independent truth for the point-to-point planner tests: the closed-form
// time-optimal rest-to-rest duration, a checker of cyclic setpoint streams,
// a checker of a knot trajectory against limits, seeded random moves over
// every limit class and a counter of heap allocations.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>

#include "axis/planner/foundation/knot_trajectory.h"
#include "axis/planner/foundation/limit_record.h"
#include "axis/planner_test_support.h"

namespace axis_planner_test {

using planner_test::Quad;

// Duration of the fastest jerk-limited ramp from rest to velocity v (or back)
// under acceleration bound a and jerk j: a trapezoid of acceleration when the
// bound is reached, a triangle otherwise.
inline Quad RampDuration(Quad v, Quad a, Quad j) {
    if (v * j >= a * a) return v / a + a / j;
    const Quad r = v / j;
    // sqrt in quad precision by Newton from the double estimate
    Quad s = std::sqrt(static_cast<double>(r));
    for (int i = 0; i < 4 && s > 0; ++i) s = (s + r / s) / 2;
    return 2 * s;
}

// The acceleration profile of a ramp is point-symmetric about its middle, so
// the distance covered is v times half the duration.
inline Quad RampDistance(Quad v, Quad a, Quad j) { return v * RampDuration(v, a, j) / 2; }

// Time-optimal rest-to-rest duration over distance L > 0 under velocity V,
// acceleration A, deceleration D and jerk J: accelerate to the peak velocity,
// cruise when V is reached, decelerate. Without cruise the peak velocity is
// the root of the (monotone) ramp distances, found by bisection.
inline double RestToRestDuration(double L, const LimitRecord& lim) {
    const Quad V = lim.velocity, A = lim.acceleration, D = lim.deceleration, J = lim.jerk;
    const Quad dist = L;
    const Quad full = RampDistance(V, A, J) + RampDistance(V, D, J);
    if (full <= dist) return static_cast<double>(RampDuration(V, A, J) + RampDuration(V, D, J) + (dist - full) / V);
    Quad lo = 0, hi = V;
    for (int i = 0; i < 300; ++i) {
        const Quad mid = (lo + hi) / 2;
        if (mid <= lo || mid >= hi) break;
        (RampDistance(mid, A, J) + RampDistance(mid, D, J) < dist ? lo : hi) = mid;
    }
    const Quad v = (lo + hi) / 2;
    return static_cast<double>(RampDuration(v, A, J) + RampDuration(v, D, J));
}

// Tolerance factor with which a state may touch a limit.
inline constexpr double kLimitFactor = 1.0000001;

// The bounds that a planned trajectory must respect: the command's limits,
// widened to what the start state already uses and, for the deceleration and
// the jerk, to the higher limits that govern its stops.
struct MoveBounds {
    double velocity;
    double acceleration;
    double jerk;
};

// Checks every knot and the velocity extremum inside every phase. Returns
// an empty string when all lie inside, else a description of the first
// violation.
inline std::string CheckTrajectoryWithin(const KnotTrajectory& t, const MoveBounds& b, double absTol = 1e-9) {
    std::ostringstream out;
    const uint64_t n = t.Count();
    for (uint64_t i = 0; i < n; ++i) {
        const TrajectoryKnot& k = t.knots[i];
        if (!(std::fabs(k.velocity) <= b.velocity * kLimitFactor + absTol))
            out << "knot " << i << " velocity " << k.velocity << " beyond " << b.velocity << "; ";
        if (!(std::fabs(k.acceleration) <= b.acceleration * kLimitFactor + absTol))
            out << "knot " << i << " acceleration " << k.acceleration << " beyond " << b.acceleration << "; ";
        if (i == 0) continue;
        const TrajectoryKnot& p = t.knots[i - 1];
        const double dt = k.time - p.time;
        if (!(dt >= 0)) out << "knot " << i << " time runs backwards; ";
        if (dt > 0 && !(std::fabs(k.jerk) <= b.jerk * kLimitFactor + absTol))
            out << "knot " << i << " jerk " << k.jerk << " beyond " << b.jerk << "; ";
        // acceleration through 0 inside the phase: the velocity peaks there
        if (k.jerk != 0 && ((p.acceleration < 0) != (k.acceleration < 0))) {
            const double tz = -p.acceleration / k.jerk;
            const double vz = p.velocity + p.acceleration * tz / 2;
            if (!(std::fabs(vz) <= b.velocity * kLimitFactor + absTol))
                out << "phase " << i << " peak velocity " << vz << " beyond " << b.velocity << "; ";
        }
        if (!out.str().empty()) break;
    }
    return out.str();
}

// Knot i integrated from knot i-1 with the phase's jerk agrees with the
// stored knot (in quad precision): the trajectory is one continuous motion.
// Fitted jerks may correct a knot's velocity by about 1e-7 of the phase's
// velocity change, so the default tolerance is relative 1e-6.
inline std::string CheckKnotsConsistent(const KnotTrajectory& t, double relTol = 1e-6, double absTol = 1e-9) {
    std::ostringstream out;
    for (uint64_t i = 1; i < t.Count(); ++i) {
        const TrajectoryKnot& p = t.knots[i - 1];
        const TrajectoryKnot& k = t.knots[i];
        const Quad dt = static_cast<Quad>(k.time) - p.time;
        const planner_test::QuadState s = planner_test::QuadOf(p).After(dt, k.jerk);
        const double scale = 1 + std::fabs(k.velocity) + std::fabs(k.acceleration);
        const double ep = planner_test::Abs(s.p - planner_test::Exact(k.position));
        const double ev = planner_test::Abs(s.v - k.velocity);
        const double ea = planner_test::Abs(s.a - k.acceleration);
        if (ep > absTol + relTol * scale * (1 + static_cast<double>(dt)) || ev > absTol + relTol * scale ||
            ea > absTol + relTol * scale) {
            out << "knot " << i << " off its phase by (" << ep << ", " << ev << ", " << ea << ")";
            break;
        }
    }
    return out.str();
}

// A setpoint stream sampled once per cycle of length dt must be the samples
// of one jerk-bounded motion: acceleration steps bounded by jerk * dt, the
// velocity the trapezoid of the accelerations and the position the Hermite
// rule of the velocities and accelerations, up to the error that a change
// of jerk inside the cycle may make.
struct StreamChecker {
    StreamChecker(double cycle, double jerkBound) : dt(cycle), jerk(jerkBound) {}

    double dt;
    double jerk;          // the largest jerk the motion may use
    double slack = 1e-6;  // relative allowance for fitted phases and rounding

    bool have = false;
    Quad p = 0;
    double v = 0, a = 0;
    uint64_t cycle = 0;
    std::string failure;

    void Add(const KnotSample& s) {
        const Quad q = planner_test::Exact(s.position);
        if (have && failure.empty()) {
            const double da = std::fabs(s.acceleration - a);
            const double dv = std::fabs(s.velocity - v - (a + s.acceleration) / 2 * dt);
            const double dp = planner_test::Abs(q - p - static_cast<Quad>((v + s.velocity) / 2 * dt) +
                                                static_cast<Quad>((s.acceleration - a) * dt * dt / 12));
            const double scale = 1 + std::fabs(v) + std::fabs(a);
            if (da > jerk * dt * kLimitFactor + slack * scale) Fail("acceleration jumps", da);
            else if (dv > jerk * dt * dt + slack * scale) Fail("velocity jumps", dv);
            else if (dp > jerk * dt * dt * dt + slack * scale * dt + 1e-9) Fail("position jumps", dp);
        }
        have = true;
        p = q;
        v = s.velocity;
        a = s.acceleration;
        ++cycle;
    }

    void Fail(const char* what, double by) {
        std::ostringstream out;
        out << what << " by " << by << " at cycle " << cycle;
        failure = out.str();
    }
};

// One random move: a start state, a target and the two limit records.
struct RandomMove {
    KnotSample start;
    ExtendedPosition target;
    LimitRecord command;
    LimitRecord second;
    int limitClass;  // the class that the records must classify to

    std::string Describe() const {
        std::ostringstream out;
        out.precision(17);
        out << "start (" << start.position.ToDouble() << ", " << start.velocity << ", " << start.acceleration
            << ") target " << target.ToDouble() << " limits {" << command.velocity << ", " << command.acceleration
            << ", " << command.deceleration << ", " << command.jerk << "} second {" << second.velocity << ", "
            << second.acceleration << ", " << second.deceleration << ", " << second.jerk << "} class " << limitClass;
        return out.str();
    }
};

inline double Uniform(std::mt19937_64& rng, double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
}

// Moves of class c (0 symmetric, 1 higher deceleration, 2 asymmetric, 3
// higher jerk): the start lies inside the command's limits unless the class
// has higher limits, in which case it may use up to the second record's.
inline RandomMove MakeRandomMove(std::mt19937_64& rng, int c) {
    RandomMove m{};
    LimitRecord& L = m.command;
    L.velocity = Uniform(rng, 0.2, 5.0);
    L.acceleration = Uniform(rng, 0.5, 10.0);
    L.deceleration = (c == 0) ? L.acceleration : Uniform(rng, 0.5, 10.0);
    if (c == 2 && L.deceleration == L.acceleration) L.deceleration *= 1.5;
    L.jerk = Uniform(rng, 1.0, 100.0);
    m.second = L;
    if (c == 1) m.second.deceleration = L.deceleration * Uniform(rng, 1.1, 3.0);
    if (c == 3) {
        m.second.jerk = L.jerk * Uniform(rng, 1.1, 3.0);
        if (rng() % 2) m.second.deceleration = L.deceleration * Uniform(rng, 1.0, 3.0);
    }
    m.limitClass = c;
    const double hd = std::max(L.deceleration, m.second.deceleration);
    const double hj = std::max(L.jerk, m.second.jerk);
    // a start state from which the axis can still stop inside the limits
    // that govern its stops
    double v = 0, a = 0;
    switch (rng() % 4) {
        case 0: break;  // at rest
        case 1: v = Uniform(rng, -1.0, 1.0) * L.velocity; break;
        default: {
            v = Uniform(rng, -1.0, 1.0) * L.velocity;
            const double amax = (v >= 0) ? L.acceleration : L.deceleration;
            const double amin = (v >= 0) ? -L.deceleration : -L.acceleration;
            a = Uniform(rng, amin, amax);
            // keep the velocity reachable without passing the limit
            const double margin = a * a / (2 * L.jerk);
            if (a > 0 && v + margin > L.velocity) v = L.velocity - margin;
            if (a < 0 && v - margin < -L.velocity) v = -L.velocity + margin;
            break;
        }
    }
    (void)hd;
    (void)hj;
    m.start.position = MakeExtendedPosition(Uniform(rng, -1000.0, 1000.0));
    m.start.velocity = v;
    m.start.acceleration = a;
    const double span = (rng() % 5 == 0) ? Uniform(rng, 1e-4, 0.05) : Uniform(rng, 0.05, 20.0);
    ExtendedPosition t = m.start.position;
    t.AddDouble((rng() % 2 ? span : -span));
    m.target = t;
    return m;
}

}  // namespace axis_planner_test
