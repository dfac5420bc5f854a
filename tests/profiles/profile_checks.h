// Independent checks of planned profiles: the phases are integrated here
// from their own start records, never taken from the code under test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "profiles/limits.h"
#include "profiles/profile.h"

namespace test {

// Result of IntegratePhase, in the order its braces fill it: velocity, acceleration, position.
struct Integrated {
    double v, a, p;
};

// Advances a record by d seconds with its jerk held constant, for which these polynomials are
// exact. From rest at 0 with jerk 1 and d = 1 it gives v = 0.5, a = 1 and p = 1/6.
inline Integrated IntegratePhase(const PhaseRecord& r, double d) {
    const double j = r.jerk;
    return {r.velocity + r.acceleration * d + j * d * d / 2.0, r.acceleration + j * d,
            r.position + r.velocity * d + r.acceleration * d * d / 2.0 + j * d * d * d / 6.0};
}

// Largest magnitude the move deals in, so that errors compare to it.
inline double MoveScale(const PhaseBuffer& b) {
    // Starting at 1 keeps the tolerance from shrinking to nothing for a move whose values are all
    // tiny or zero.
    double s = 1.0;
    // Count() phases have Count() + 1 records, the last one holding the end state, hence the <=
    // here and in the loops below.
    for (uint32_t k = 0; k <= b.Count(); ++k)
        s = std::max({s, std::fabs(b.records[k].position), std::fabs(b.records[k].velocity),
                      std::fabs(b.records[k].acceleration)});
    return s;
}

// Continuity: integrating phase i from its start reproduces record i + 1.
inline ::testing::AssertionResult PhasesChain(const PhaseBuffer& b, double tol, uint32_t first = 0) {
    const double scale = MoveScale(b);
    for (uint32_t i = first; i < b.Count(); ++i) {
        const PhaseRecord& r = b.records[i];
        const PhaseRecord& n = b.records[i + 1];
        const double d = n.time - r.time;
        // A phase of zero length passes, since DropPrefix can leave one at the front.
        if (d < 0.0) return ::testing::AssertionFailure() << "phase " << i << " has negative duration " << d;
        const Integrated e = IntegratePhase(r, d);
        if (std::fabs(e.v - n.velocity) > tol * scale || std::fabs(e.a - n.acceleration) > tol * scale ||
            std::fabs(e.p - n.position) > tol * scale)
            return ::testing::AssertionFailure()
                   << "phase " << i << " ends at (" << e.v << ", " << e.a << ", " << e.p << ") but record " << i + 1
                   << " holds (" << n.velocity << ", " << n.acceleration << ", " << n.position << ")";
    }
    return ::testing::AssertionSuccess();
}

// Velocity (including interior extremes) and acceleration inside the box,
// every jerk one of jmin, 0, jmax.
inline ::testing::AssertionResult StaysInBox(const PhaseBuffer& b, const LimitBox& box, double tol) {
    // Velocity and acceleration each get a tolerance scaled by their own bounds, never by less
    // than 1.
    const double vs = std::max({1.0, std::fabs(box.vmin), std::fabs(box.vmax)});
    const double as = std::max({1.0, std::fabs(box.amin), std::fabs(box.amax)});
    for (uint32_t i = 0; i <= b.Count(); ++i) {
        const PhaseRecord& r = b.records[i];
        if (r.velocity < box.vmin - tol * vs || r.velocity > box.vmax + tol * vs)
            return ::testing::AssertionFailure() << "record " << i << " velocity " << r.velocity;
        if (r.acceleration < box.amin - tol * as || r.acceleration > box.amax + tol * as)
            return ::testing::AssertionFailure() << "record " << i << " acceleration " << r.acceleration;
        // The last record starts no phase, so its jerk is not judged and no record after it is
        // read.
        if (i == b.Count()) break;
        // Compared without tolerance: a planned jerk must be exactly a limit or zero.
        if (!(r.jerk == box.jmin || r.jerk == 0.0 || r.jerk == box.jmax))
            return ::testing::AssertionFailure() << "phase " << i << " jerk " << r.jerk;
        const double d = b.records[i + 1].time - r.time;
        if (r.jerk != 0.0) {
            // Velocity has its extreme where the acceleration crosses zero, at -a / j. With a = 1
            // and j = -1 that is 1 s into the phase. Crossings at the phase's ends need no look,
            // as the records there are checked themselves.
            const double tau = -r.acceleration / r.jerk;
            if (tau > 0.0 && tau < d) {
                const double v = IntegratePhase(r, tau).v;
                if (v < box.vmin - tol * vs || v > box.vmax + tol * vs)
                    return ::testing::AssertionFailure() << "phase " << i << " peaks at velocity " << v;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

inline std::string Dump(const PhaseBuffer& b) {
    std::string s;
    // Five numbers of at most 24 characters, the index and the labels stay well below 200.
    char line[200];
    for (uint32_t i = 0; i <= b.Count(); ++i) {
        const PhaseRecord& r = b.records[i];
        std::snprintf(line, sizeof line, "  [%u] t=%.17g v=%.17g a=%.17g p=%.17g j=%.17g\n", i, r.time, r.velocity,
                      r.acceleration, r.position, r.jerk);
        s += line;
    }
    return s;
}

}  // namespace test
