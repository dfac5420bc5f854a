// Shared helpers of the planner tests: quad-precision truth, raise capture
// and trajectory builders.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include "axis/planner/foundation/knot_trajectory.h"
#include "ortelia/ortelia.h"
#include "runtime/services/fatal.h"

namespace planner_test {

using Quad = __float128;

inline Quad Exact(const ExtendedPosition& p) {
    return static_cast<Quad>(p.millions) * static_cast<Quad>(1000000) + static_cast<Quad>(p.remainder);
}

// p - (millions * 1e6 + remainder) without rounding the large parts.
inline Quad ExactDifference(const ExtendedPosition& p, __int128 millions, Quad remainder) {
    // The counts are subtracted as 128-bit integers, so large parts that agree cancel to zero
    // before the remainders join in.
    return static_cast<Quad>(static_cast<__int128>(p.millions) - millions) * static_cast<Quad>(1000000) +
           (static_cast<Quad>(p.remainder) - remainder);
}

inline double Abs(Quad x) { return static_cast<double>(x < 0 ? -x : x); }

// The range is open below and closed above, which gives each position one split: 1500000 is 1
// million plus 500000, not 2 million minus 500000.
inline bool RemainderInRange(const ExtendedPosition& p) { return p.remainder > -500000.0 && p.remainder <= 500000.0; }

// The code a callable raised, 0 when it returned.
template <class F>
uint32_t RaisedCode(F&& f) {
    try {
        f();
    } catch (const KyRaised& r) {
        return r.code;
    }
    return 0;
}

// Unlike ==, this tells 0.0 from -0.0 and accepts a NaN with the same bits.
inline bool BitEqual(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

inline bool SameKnot(const TrajectoryKnot& a, const TrajectoryKnot& b) {
    return a.position.millions == b.position.millions && BitEqual(a.position.remainder, b.position.remainder) &&
           BitEqual(a.velocity, b.velocity) && BitEqual(a.acceleration, b.acceleration) && BitEqual(a.time, b.time) &&
           BitEqual(a.jerk, b.jerk) && a.tag == b.tag;
}

// Quad-precision state of a constant-jerk motion, advanced exactly.
struct QuadState {
    Quad p = 0, v = 0, a = 0;

    // From rest with j = 6 and t = 1 this gives p = 1, v = 3, a = 6.
    QuadState After(Quad t, Quad j) const {
        return QuadState{p + v * t + a * t * t / 2 + j * t * t * t / 6, v + a * t + j * t * t / 2, a + j * t};
    }
};

inline QuadState QuadOf(const KnotSample& s) { return QuadState{Exact(s.position), s.velocity, s.acceleration}; }

// A trajectory of `phases` random constant-jerk phases after a start knot.
template <uint32_t N>
void BuildRandomTrajectory(KnotBuffer<N>& buffer, std::mt19937_64& rng, uint32_t phases, double startPosition) {
    std::uniform_real_distribution<double> dur(0.01, 0.8), jerk(-50.0, 50.0), vel(-20.0, 20.0), acc(-5.0, 5.0);
    KnotSample s{MakeExtendedPosition(startPosition), vel(rng), acc(rng)};
    buffer.Reset(s);
    KnotTrajectory t = buffer.View();
    for (uint32_t i = 0; i < phases; ++i) {
        double d = dur(rng);
        // Phases 3, 7, 11 and so on get zero jerk without a draw, so constant acceleration is
        // covered too.
        double j = (i % 4 == 3) ? 0.0 : jerk(rng);
        const TrajectoryKnot& L = t.Last();
        auto tag = static_cast<PhaseTag>(rng() % kPhaseTagCount);
        // The end acceleration continues the last knot's: 2 with jerk 10 over 0.5 ends at 7.
        t.AppendPhase(d, j, L.acceleration + j * d, tag);
    }
}

}  // namespace planner_test
