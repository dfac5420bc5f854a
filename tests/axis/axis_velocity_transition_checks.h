// Independent checks of transition and stop trajectories: the knots are
// re-integrated from their jerks in quad precision, the bounds are tested
// against the limits with the planner's touching factor, and a seeded table
// of start states and limit records of every class feeds the property tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>

#include "axis/planner/foundation/knot_trajectory.h"
#include "axis/planner_test_support.h"

namespace transition_check {

using planner_test::Quad;

// A state may touch a limit up to this factor.
inline constexpr double kLimitFactor = 1.0000001;
// Knot values may differ from the integrated motion by this much, relative
// to the phase's scale: fitted jerks and clamped ramps correct the end
// velocity by up to about 1e-7 of the velocity change.
inline constexpr double kKnotRelative = 1e-6;
// Accepted distance of the end state from the target, relative.
inline constexpr double kEndRelative = 1e-9;

inline std::string Describe(const KnotTrajectory& t) {
    std::ostringstream s;
    s.precision(17);
    for (uint64_t i = 0; i < t.Count(); ++i) {
        const TrajectoryKnot& k = t.knots[i];
        s << "\n  #" << i << " t=" << k.time << " p=" << k.position.ToDouble() << " v=" << k.velocity
          << " a=" << k.acceleration << " j=" << k.jerk << " tag=" << static_cast<int>(k.tag);
    }
    return s.str();
}

// Every knot must be reached by integrating the previous knot's state with
// the phase's jerk over the phase's duration; the whole chain integrated
// from the first knot alone must end at the last knot.
inline ::testing::AssertionResult KnotsFollowTheirJerks(const KnotTrajectory& t) {
    if (t.Count() == 0) return ::testing::AssertionFailure() << "empty trajectory";
    planner_test::QuadState chain = planner_test::QuadOf(t.knots[0]);
    double chainScale = 1.0;
    for (uint64_t i = 1; i < t.Count(); ++i) {
        const TrajectoryKnot& k0 = t.knots[i - 1];
        const TrajectoryKnot& k1 = t.knots[i];
        const double dt = k1.time - k0.time;
        const double j = k1.jerk;
        if (!std::isfinite(dt) || !std::isfinite(j) || !std::isfinite(k1.velocity) ||
            !std::isfinite(k1.acceleration) || !std::isfinite(k1.position.ToDouble()))
            return ::testing::AssertionFailure() << "non-finite knot " << i << Describe(t);
        if (dt < 0) return ::testing::AssertionFailure() << "time runs backwards at knot " << i << Describe(t);
        const planner_test::QuadState e = planner_test::QuadOf(k0).After(dt, j);
        const double sA = std::max({1.0, std::fabs(k0.acceleration), std::fabs(k1.acceleration), std::fabs(j) * dt});
        const double sV = std::max({1.0, std::fabs(k0.velocity), std::fabs(k1.velocity), sA * dt});
        const double sP = std::max(1.0, sV * dt);
        if (planner_test::Abs(e.a - static_cast<Quad>(k1.acceleration)) > kKnotRelative * sA)
            return ::testing::AssertionFailure() << "acceleration of knot " << i << " is not integrated, expected "
                                                 << static_cast<double>(e.a) << Describe(t);
        if (planner_test::Abs(e.v - static_cast<Quad>(k1.velocity)) > kKnotRelative * sV)
            return ::testing::AssertionFailure() << "velocity of knot " << i << " is not integrated, expected "
                                                 << static_cast<double>(e.v) << Describe(t);
        if (planner_test::Abs(e.p - planner_test::Exact(k1.position)) > kKnotRelative * sP)
            return ::testing::AssertionFailure() << "position of knot " << i << " is not integrated, expected "
                                                 << static_cast<double>(e.p) << Describe(t);
        chain = chain.After(dt, j);
        chainScale = std::max({chainScale, sV, sP});
    }
    const TrajectoryKnot& last = t.Last();
    const double n = static_cast<double>(t.Count());
    if (planner_test::Abs(chain.v - static_cast<Quad>(last.velocity)) > kKnotRelative * n * chainScale ||
        planner_test::Abs(chain.a - static_cast<Quad>(last.acceleration)) > kKnotRelative * n * chainScale ||
        planner_test::Abs(chain.p - planner_test::Exact(last.position)) > kKnotRelative * n * chainScale *
                                                                             std::max(1.0, last.time - t.knots[0].time))
        return ::testing::AssertionFailure() << "integrating the jerks from the first knot ends at v="
                                             << static_cast<double>(chain.v) << " a=" << static_cast<double>(chain.a)
                                             << " p=" << static_cast<double>(chain.p) << Describe(t);
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult EndsAt(const KnotTrajectory& t, double velocity) {
    const TrajectoryKnot& last = t.Last();
    double scale = 1.0;
    for (uint64_t i = 0; i < t.Count(); ++i) scale = std::max(scale, std::fabs(t.knots[i].velocity));
    if (std::fabs(last.velocity - velocity) > kEndRelative * scale || std::fabs(last.acceleration) > kEndRelative * scale)
        return ::testing::AssertionFailure() << "ends at v=" << last.velocity << " a=" << last.acceleration
                                             << " instead of v=" << velocity << " a=0" << Describe(t);
    return ::testing::AssertionSuccess();
}

// The magnitudes a motion toward a positive target may use. Speeding up in
// either direction is bounded by `accelerate`, slowing down by `brake`.
struct MotionBounds {
    double accelerate;
    double brake;
    double jerk;
};

inline double AccelerationBoundAt(const MotionBounds& b, double v, double a) {
    if (v == 0) return std::max(b.accelerate, b.brake);
    return (v > 0) == (a > 0) ? b.accelerate : b.brake;
}

// No phase uses a jerk beyond the bound; no knot's acceleration exceeds the
// bound of its direction of motion, except on the way back from a start
// beyond it: such an excess is never larger than the start's and shrinks
// from knot to knot. Accelerations are linear in a phase, so the knots carry
// their extremes.
inline ::testing::AssertionResult StaysWithin(const KnotTrajectory& t, const MotionBounds& b) {
    const double a0 = std::fabs(t.knots[0].acceleration);
    for (uint64_t i = 0; i < t.Count(); ++i) {
        const TrajectoryKnot& k = t.knots[i];
        const bool lasts = i > 0 && k.time > t.knots[i - 1].time;
        if (lasts && std::fabs(k.jerk) > b.jerk * kLimitFactor)
            return ::testing::AssertionFailure() << "jerk of phase " << i << " beyond " << b.jerk << Describe(t);
        const double bound = AccelerationBoundAt(b, k.velocity, k.acceleration) * kLimitFactor;
        const double mag = std::fabs(k.acceleration);
        if (mag > std::max(bound, a0 * kLimitFactor))
            return ::testing::AssertionFailure() << "acceleration of knot " << i << " beyond " << bound << Describe(t);
        if (lasts && mag > bound && !(mag < std::fabs(t.knots[i - 1].acceleration)))
            return ::testing::AssertionFailure() << "acceleration of knot " << i << " stays beyond " << bound
                                                 << Describe(t);
    }
    return ::testing::AssertionSuccess();
}

// Where the motion passes standstill and goes on in the other direction, the
// acceleration there must be one that speeding up allows, unless the start
// was braking so hard that even the jerk bound could not bring it there.
inline ::testing::AssertionResult CrossesStandstillWithin(const KnotTrajectory& t, double accelerate, double jerk) {
    const TrajectoryKnot& s = t.knots[0];
    double allowed = accelerate;
    if (s.velocity * s.acceleration < 0) {
        const double left = s.acceleration * s.acceleration - 2 * jerk * std::fabs(s.velocity);
        allowed = std::max(allowed, std::sqrt(std::max(left, 0.0)));
    }
    allowed *= kLimitFactor;
    bool first = true;
    for (uint64_t i = 1; i < t.Count(); ++i) {
        const TrajectoryKnot& k0 = t.knots[i - 1];
        const TrajectoryKnot& k1 = t.knots[i];
        const double dt = k1.time - k0.time;
        if (!(dt > 0)) continue;
        // Roots of v0 + a0 t + j t^2 / 2 in (0, dt), and a knot at 0 that the
        // motion passes.
        double roots[3];
        int n = 0;
        const double j = k1.jerk;
        if (j == 0) {
            if (k0.acceleration != 0) roots[n++] = -k0.velocity / k0.acceleration;
        } else {
            const double disc = k0.acceleration * k0.acceleration - 2 * j * k0.velocity;
            if (disc >= 0) {
                roots[n++] = (-k0.acceleration - std::sqrt(disc)) / j;
                roots[n++] = (-k0.acceleration + std::sqrt(disc)) / j;
            }
        }
        // Roots at the phase's ends are the knots' own.
        const double margin = 1e-12 * std::max(1.0, dt);
        for (int r = 0; r < n; ++r) {
            const double tr = roots[r];
            if (!(tr > margin && tr < dt - margin)) continue;
            const double ac = k0.acceleration + j * tr;
            if (ac == 0) continue;  // touches standstill without passing it
            if (std::fabs(ac) > (first ? allowed : accelerate * kLimitFactor))
                return ::testing::AssertionFailure() << "passes standstill in phase " << i << " with acceleration "
                                                     << ac << Describe(t);
            first = false;
        }
        if (k1.velocity == 0 && i + 1 < t.Count() && k1.acceleration != 0) {
            if (std::fabs(k1.acceleration) > (first ? allowed : accelerate * kLimitFactor))
                return ::testing::AssertionFailure() << "passes standstill at knot " << i << " with acceleration "
                                                     << k1.acceleration << Describe(t);
            first = false;
        }
    }
    return ::testing::AssertionSuccess();
}

// Lowest and highest velocity of the motion, extremes inside phases included.
struct VelocitySpan {
    double lowest;
    double highest;
};

inline VelocitySpan VelocitySpanOf(const KnotTrajectory& t) {
    VelocitySpan s{t.knots[0].velocity, t.knots[0].velocity};
    for (uint64_t i = 1; i < t.Count(); ++i) {
        const TrajectoryKnot& k0 = t.knots[i - 1];
        const TrajectoryKnot& k1 = t.knots[i];
        s.lowest = std::min(s.lowest, k1.velocity);
        s.highest = std::max(s.highest, k1.velocity);
        const double dt = k1.time - k0.time;
        if (k1.jerk != 0 && dt > 0) {
            const double tz = -k0.acceleration / k1.jerk;
            if (tz > 0 && tz < dt) {
                const double vz = k0.velocity - k0.acceleration * k0.acceleration / (2 * k1.jerk);
                s.lowest = std::min(s.lowest, vz);
                s.highest = std::max(s.highest, vz);
            }
        }
    }
    return s;
}

// The velocity never passes what bringing the start acceleration to 0 with
// `jerk` reaches, nor the target beyond that.
inline ::testing::AssertionResult VelocityStaysBetween(const KnotTrajectory& t, double target, double jerk) {
    const double v0 = t.knots[0].velocity;
    const double a0 = t.knots[0].acceleration;
    const double ramp = a0 * std::fabs(a0) / (2 * jerk);
    const double hi = std::max({target, v0, v0 + ramp});
    const double lo = std::min({target, v0, v0 + ramp});
    const VelocitySpan s = VelocitySpanOf(t);
    const double tol = 1e-7 * std::max({1.0, std::fabs(hi), std::fabs(lo)});
    if (s.highest > hi + tol || s.lowest < lo - tol)
        return ::testing::AssertionFailure() << "velocity spans [" << s.lowest << ", " << s.highest
                                             << "] beyond [" << lo << ", " << hi << "]" << Describe(t);
    return ::testing::AssertionSuccess();
}

inline double Duration(const KnotTrajectory& t) { return t.Last().time - t.knots[0].time; }

// Phases of non-zero length, neighbours of the same jerk counted once.
inline uint32_t PhaseCount(const KnotTrajectory& t) {
    uint32_t n = 0;
    double lastJerk = NAN;
    for (uint64_t i = 1; i < t.Count(); ++i) {
        const TrajectoryKnot& k = t.knots[i];
        if (!(k.time - t.knots[i - 1].time > 1e-12)) continue;
        if (n > 0 && std::fabs(k.jerk - lastJerk) <= 1e-9 * std::max(1.0, std::fabs(k.jerk))) continue;
        lastJerk = k.jerk;
        ++n;
    }
    return n;
}

// --- Seeded table of limit records and start states --------------------------

inline double Uniform(std::mt19937_64& rng, double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
}

// The limits of one case: a command record {V, A, D, J} and the higher
// limits {HD, HJ} of the second record, built for one class (0 symmetric,
// 1 higher deceleration, 2 asymmetric, 3 higher deceleration and jerk).
struct LimitCase {
    double velocity, acceleration, deceleration, jerk;
    double higherDeceleration, higherJerk;
    uint32_t limitClass;
};

inline LimitCase RandomLimitCase(std::mt19937_64& rng, uint32_t limitClass) {
    LimitCase c{};
    c.limitClass = limitClass;
    c.velocity = Uniform(rng, 0.2, 5.0);
    c.acceleration = Uniform(rng, 0.3, 8.0);
    c.jerk = Uniform(rng, 1.0, 60.0);
    switch (limitClass) {
        case 0:
            c.deceleration = c.acceleration;
            c.higherDeceleration = c.deceleration;
            c.higherJerk = rng() % 2 ? c.jerk : c.jerk * Uniform(rng, 0.3, 1.0);
            break;
        case 1:
            c.deceleration = rng() % 3 ? Uniform(rng, 0.3, 8.0) : c.acceleration;
            c.higherDeceleration = c.deceleration * Uniform(rng, 1.05, 3.0);
            c.higherJerk = c.jerk;
            break;
        case 2:
            c.deceleration = c.acceleration * (rng() % 2 ? Uniform(rng, 0.3, 0.95) : Uniform(rng, 1.05, 3.0));
            c.higherDeceleration = rng() % 2 ? c.deceleration : c.deceleration * Uniform(rng, 0.5, 1.0);
            c.higherJerk = c.jerk;
            break;
        default:
            c.deceleration = rng() % 4 ? Uniform(rng, 0.3, 8.0) : c.acceleration;
            c.higherDeceleration = c.deceleration * (rng() % 3 ? Uniform(rng, 1.0, 3.0) : 1.0);
            c.higherJerk = c.jerk * Uniform(rng, 1.05, 4.0);
            break;
    }
    return c;
}

// A start state {v, a}: mostly inside the bands, often beyond the velocity
// limit or the acceleration bounds, sometimes on a boundary or at rest.
struct StartState {
    double velocity;
    double acceleration;
};

inline StartState RandomStartState(std::mt19937_64& rng, const LimitCase& c) {
    const double amax = std::max(c.acceleration, c.higherDeceleration);
    StartState s{Uniform(rng, -c.velocity, c.velocity), Uniform(rng, -c.acceleration, c.acceleration)};
    switch (rng() % 10) {
        case 0: s.velocity = (rng() % 2 ? 1 : -1) * c.velocity * Uniform(rng, 1.0, 2.5); break;
        case 1: s.acceleration = (rng() % 2 ? 1 : -1) * amax * Uniform(rng, 1.0, 2.5); break;
        case 2:
            s.velocity = (rng() % 2 ? 1 : -1) * c.velocity * Uniform(rng, 1.0, 2.0);
            s.acceleration = (rng() % 2 ? 1 : -1) * amax * Uniform(rng, 1.0, 2.0);
            break;
        case 3: s.acceleration = 0.0; break;
        case 4: s.velocity = 0.0; break;
        case 5: s.acceleration = rng() % 2 ? c.acceleration : -c.deceleration; break;
        case 6:
            if (rng() % 4 == 0) s = {0.0, 0.0};
            break;
        default: break;
    }
    return s;
}

inline std::string DescribeCase(uint64_t seed, int n, const LimitCase& c, const StartState& s, double target) {
    std::ostringstream o;
    o.precision(17);
    o << "seed " << seed << " case " << n << " class " << c.limitClass << " V=" << c.velocity
      << " A=" << c.acceleration << " D=" << c.deceleration << " J=" << c.jerk << " HD=" << c.higherDeceleration
      << " HJ=" << c.higherJerk << " start v=" << s.velocity << " a=" << s.acceleration << " target " << target;
    return o.str();
}

}  // namespace transition_check
