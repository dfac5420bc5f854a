// Independent checks of candidate and finished trajectories: the knots are
// re-integrated from their jerks in quad precision, and the phases are
// tested against jerk and acceleration bounds with the planner's touching
// factor.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>

#include "axis/planner/foundation/knot_trajectory.h"
#include "axis/planner_test_support.h"

namespace candidate_check {

using planner_test::Quad;

// A state may touch a limit up to this factor.
inline constexpr double kTouch = 1.0000001;
// Knot values may differ from the integrated motion by this much, relative
// to the phase's scale (fitted jerks correct end velocities by about 1e-7).
inline constexpr double kKnotRelative = 1e-6;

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

// Each knot is the previous knot's state integrated with the phase's jerk
// over the phase's duration.
inline ::testing::AssertionResult KnotsFollowTheirJerks(const KnotTrajectory& t, double relative = kKnotRelative) {
    if (t.Count() == 0) return ::testing::AssertionFailure() << "empty trajectory";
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
        if (planner_test::Abs(e.a - static_cast<Quad>(k1.acceleration)) > relative * sA)
            return ::testing::AssertionFailure() << "acceleration of knot " << i << " is not integrated, expected "
                                                 << static_cast<double>(e.a) << Describe(t);
        if (planner_test::Abs(e.v - static_cast<Quad>(k1.velocity)) > relative * sV)
            return ::testing::AssertionFailure() << "velocity of knot " << i << " is not integrated, expected "
                                                 << static_cast<double>(e.v) << Describe(t);
        if (planner_test::Abs(e.p - planner_test::Exact(k1.position)) > relative * sP)
            return ::testing::AssertionFailure() << "position of knot " << i << " is not integrated, expected "
                                                 << static_cast<double>(e.p) << Describe(t);
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult EndsAtRest(const KnotTrajectory& t, double tolerance = 1e-9) {
    const TrajectoryKnot& L = t.Last();
    if (std::fabs(L.velocity) > tolerance || std::fabs(L.acceleration) > tolerance)
        return ::testing::AssertionFailure() << "not at rest at the end" << Describe(t);
    return ::testing::AssertionSuccess();
}

// Phases from knot `from` on: |jerk| <= jmax, and the accelerations of the
// knots inside [-dmax, amax] for forward motion, [-amax, dmax] backward.
inline ::testing::AssertionResult PhasesWithin(const KnotTrajectory& t, uint64_t from, double amax, double dmax,
                                               double jmax) {
    for (uint64_t i = std::max<uint64_t>(from, 1); i < t.Count(); ++i) {
        const TrajectoryKnot& k = t.knots[i];
        if (std::fabs(k.jerk) > kTouch * jmax)
            return ::testing::AssertionFailure() << "jerk of phase " << i << " beyond " << jmax << Describe(t);
        const double v = t.knots[i - 1].velocity + k.velocity;  // the phase's direction
        const double hi = (v >= 0 ? amax : dmax) * kTouch;
        const double lo = -(v >= 0 ? dmax : amax) * kTouch;
        if (k.acceleration > hi || k.acceleration < lo)
            return ::testing::AssertionFailure() << "acceleration of knot " << i << " outside [" << lo << ", " << hi
                                                 << "]" << Describe(t);
    }
    return ::testing::AssertionSuccess();
}

}  // namespace candidate_check
