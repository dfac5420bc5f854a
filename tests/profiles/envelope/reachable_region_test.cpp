// The reachable region after a time against sampled motions: every state
// that a jerk-limited motion reaches inside the box lies in the region, and
// the bang-bang motions lie on its boundary.
#include "profiles/envelope/reachable_region.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

struct Sample {
    double v, a;
    bool insideBox;   // the velocity stayed inside the box
    bool heldAtAmin;  // a negative jerk was stopped by the lower acceleration bound
};

struct Step {
    double v, a;
    bool held;
};

// One exact step of jerk j, holding the acceleration at its bounds; checks
// the velocity extreme inside the ramp.
Step Advance(double v, double a, double j, double dt, const LimitBox& b, bool& inside) {
    bool held = false;
    if ((a >= b.amax && j > 0) || (a <= b.amin && j < 0)) {
        held = j < 0;
        j = 0;
    }
    double step = dt;
    if (j > 0 && a + j * dt > b.amax) step = (b.amax - a) / j;
    if (j < 0 && a + j * dt < b.amin) {
        step = (b.amin - a) / j;
        held = true;
    }
    if (j != 0) {
        const double tau = -a / j;
        if (tau > 0 && tau < step) {
            const double ve = v + a * tau + j * tau * tau / 2;
            if (ve < b.vmin - 1e-9 || ve > b.vmax + 1e-9) inside = false;
        }
    }
    v += a * step + j * step * step / 2;
    a += j * step;
    v += a * (dt - step);
    if (v < b.vmin - 1e-9 || v > b.vmax + 1e-9) inside = false;
    return {v, a, held};
}

// Integrates piecewise constant jerks (value, duration) in small exact
// steps. With `guard`, a step that would make the velocity limits
// unavoidable is replaced by the braking jerk, which keeps the velocity
// extreme ahead where it is.
Sample Simulate(double v, double a, const std::vector<std::pair<double, double>>& phases, const LimitBox& b,
                bool guard = false) {
    const int sub = 400;
    Sample out{v, a, true, false};
    auto peakUp = [&](double pv, double pa) { return pa > 0 ? pv + pa * pa / (2 * -b.jmin) : pv; };
    auto peakDown = [&](double pv, double pa) { return pa < 0 ? pv - pa * pa / (2 * b.jmax) : pv; };
    for (const auto& [jerk, duration] : phases) {
        const double dt = duration / sub;
        for (int i = 0; i < sub; ++i) {
            double j = jerk;
            if (guard) {
                bool ignored = true;
                const Step t = Advance(v, a, j, dt, b, ignored);
                if (peakUp(t.v, t.a) > b.vmax) j = b.jmin;
                else if (peakDown(t.v, t.a) < b.vmin) j = b.jmax;
            }
            const Step n = Advance(v, a, j, dt, b, out.insideBox);
            v = n.v;
            a = n.a;
            out.heldAtAmin = out.heldAtAmin || n.held;
        }
    }
    out.v = v;
    out.a = a;
    return out;
}

// Largest value of the boundary pieces that cover a (smallest for the lower).
std::optional<double> BoundaryAt(const EnvelopePiece* pieces, double a, bool upper) {
    std::optional<double> best;
    for (uint32_t i = 0; i < kReachableBoundaryPieces; ++i) {
        if (!pieces[i].Covers(a, 1e-9)) continue;
        const double w = pieces[i].ValueAt(a);
        if (!best || (upper ? w > *best : w < *best)) best = w;
    }
    return best;
}

struct RegionCase {
    LimitBox box;
    double v, a, T;
};

class ReachableRegionTest : public ::testing::TestWithParam<RegionCase> {};

TEST_P(ReachableRegionTest, ContainsEverySampledReachableState) {
    const RegionCase c = GetParam();
    const ReachableRegion r = ComputeReachableRegion({c.v, c.a}, c.box, c.T);
    ASSERT_EQ(r.invalid, 0);
    std::mt19937 rng(1234);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int tested = 0;
    for (int n = 0; n < 3000; ++n) {
        std::vector<std::pair<double, double>> phases;
        const int k = 1 + static_cast<int>(unit(rng) * 4);
        std::vector<double> cuts;
        for (int i = 0; i < k - 1; ++i) cuts.push_back(unit(rng) * c.T);
        cuts.push_back(0.0);
        cuts.push_back(c.T);
        std::sort(cuts.begin(), cuts.end());
        for (size_t i = 0; i + 1 < cuts.size(); ++i) {
            // Mostly the extreme jerks, sometimes in between.
            const double u = unit(rng);
            const double j = u < 0.4 ? c.box.jmax : u < 0.8 ? c.box.jmin : c.box.jmin + unit(rng) * (c.box.jmax - c.box.jmin);
            phases.push_back({j, cuts[i + 1] - cuts[i]});
        }
        const Sample s = Simulate(c.v, c.a, phases, c.box, n % 2 == 1);
        if (!s.insideBox) continue;
        ++tested;
        const std::optional<double> up = BoundaryAt(r.upper, s.a, true);
        const std::optional<double> lo = BoundaryAt(r.lower, s.a, false);
        ASSERT_TRUE(up && lo) << "acceleration " << s.a << " outside the region (v " << s.v << ")";
        const double tol = 1e-6 * std::max(1.0, std::fabs(s.v));
        EXPECT_LE(s.v, *up + tol) << "a " << s.a;
        EXPECT_GE(s.v, *lo - tol) << "a " << s.a;
    }
    EXPECT_GT(tested, 300);
}

// Accelerating first and braking after is the fastest: those end states lie
// on the upper boundary wherever the velocity bounds do not cut it.
TEST_P(ReachableRegionTest, BangBangMotionsLieOnTheUpperBoundary) {
    const RegionCase c = GetParam();
    const ReachableRegion r = ComputeReachableRegion({c.v, c.a}, c.box, c.T);
    ASSERT_EQ(r.invalid, 0);
    for (int k = 0; k <= 40; ++k) {
        const double tau = c.T * k / 40;
        const Sample s = Simulate(c.v, c.a, {{c.box.jmax, tau}, {c.box.jmin, c.T - tau}}, c.box);
        // Held at amin, the same end acceleration is reached faster by a later switch.
        if (!s.insideBox || s.heldAtAmin) continue;
        const std::optional<double> up = BoundaryAt(r.upper, s.a, true);
        ASSERT_TRUE(up) << "tau " << tau;
        EXPECT_NEAR(s.v, *up, 1e-6) << "tau " << tau << " a " << s.a;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReachableRegionTest,
    ::testing::Values(
        // Wide velocity bounds: no crossing, only the acceleration bounds.
        RegionCase{{-50, 50, -1.0, 1.5, -2.0, 1.0}, 0.0, 0.0, 1.2},
        RegionCase{{-50, 50, -2.0, 2.0, -1.0, 1.0}, 1.0, 0.5, 3.0},
        // The velocity limit cuts the upper boundary.
        RegionCase{{-5, 1.2, -2.0, 2.0, -1.0, 1.0}, 1.0, 0.0, 1.5},
        // Both velocity limits cut.
        RegionCase{{0.0, 1.0, -1.0, 1.0, -1.0, 1.0}, 0.5, 0.0, 1.6},
        RegionCase{{0.0, 2.0, -1.0, 1.0, -2.0, 2.0}, 1.0, 0.5, 2.5},
        // Boundaries that cross at both ends and are trimmed.
        RegionCase{{0.0, 1.0, -2.0, 2.0, -1.0, 1.0}, 0.5, 0.0, 5.0},
        // Asymmetric jerk, start at an acceleration bound.
        RegionCase{{-3, 3, -1.0, 2.0, -3.0, 1.5}, -1.0, 2.0, 0.8}));

TEST(ReachableRegionInvalidTest, BadInputGivesNoRegion) {
    const LimitBox box{0, 1, -1, 1, -1, 1};
    EXPECT_EQ(ComputeReachableRegion({1.5, 0}, box, 1.0).invalid, 1);       // velocity outside
    EXPECT_EQ(ComputeReachableRegion({0.5, 2}, box, 1.0).invalid, 1);       // acceleration outside
    EXPECT_EQ(ComputeReachableRegion({0.5, 0}, box, -0.1).invalid, 1);      // negative time
    EXPECT_EQ(ComputeReachableRegion({0.5, 0}, box, NAN).invalid, 1);       // no time at all
    EXPECT_EQ(ComputeReachableRegion({0.5, 0}, {0, 1, -1, 1, 0, 1}, 1.0).invalid, 1);  // no jerk
    EXPECT_EQ(ComputeReachableRegion({0.1, -1}, box, 0.5).invalid, 1);      // always below vmin
    EXPECT_EQ(ComputeReachableRegion({1.0 + 1e-11, 0}, box, 0.5).invalid, 0);  // within tolerance
}

TEST(ReachableRegionTrimTest, CrossingBoundariesEndInTheSamePoints) {
    // After a long time both velocity bounds hold the region: arriving with
    // a > 0 needs v >= vmin + a^2/2, arriving with a < 0 needs
    // v <= vmax - a^2/2. With vmin = 0 and vmax = 1 the boundaries meet at
    // (a, v) = (sqrt 2, 1) and (-sqrt 2, 0), inside the acceleration bounds.
    const LimitBox box{0.0, 1.0, -2.0, 2.0, -1.0, 1.0};
    const ReachableRegion r = ComputeReachableRegion({0.5, 0.0}, box, 5.0);
    ASSERT_EQ(r.invalid, 0);
    const double root2 = std::sqrt(2.0);
    EXPECT_NEAR(r.upper[3].end, root2, 1e-9);
    EXPECT_NEAR(r.lower[0].end, root2, 1e-9);
    EXPECT_NEAR(r.upper[3].ValueAt(r.upper[3].end), 1.0, 1e-9);
    EXPECT_NEAR(r.lower[0].ValueAt(r.lower[0].end), 1.0, 1e-9);
    EXPECT_NEAR(r.upper[0].begin, -root2, 1e-9);
    EXPECT_NEAR(r.lower[3].begin, -root2, 1e-9);
    EXPECT_NEAR(r.upper[0].ValueAt(r.upper[0].begin), 0.0, 1e-9);
    EXPECT_NEAR(r.lower[3].ValueAt(r.lower[3].begin), 0.0, 1e-9);
}

}  // namespace
