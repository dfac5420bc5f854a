/*
 * Starts a trajectory at a single knot, asks for its acceleration to be brought inside a band, and
 * compares the outcome with the one constant-jerk phase worked out by hand. The parameterised test
 * sends three kinds of band through one dispatcher so that they share the same expectations. The
 * remaining tests cover a full buffer, a zero jerk, the status of a band candidate and the
 * appending of a candidate as a knot.
 */
#include "axis/planner/timeline/acceleration_band.h"

#include <gtest/gtest.h>

#include "axis/planner_test_support.h"

using namespace planner_test;

namespace {

KnotSample At(double p, double v, double a) { return KnotSample{MakeExtendedPosition(p), v, a}; }

enum class BandKind { RateWindow, Approach, Symmetric };

// The band [lo, hi] reached with jerk magnitudes jDown (lowering) and jUp.
struct BandCase {
    BandKind kind;
    double lo, hi, jDown, jUp;
    double a0;
};

RegimeResult BringIntoBand(const BandCase& c, const KnotTrajectory& t) {
    switch (c.kind) {
        case BandKind::RateWindow:
            return BringAccelerationIntoBand({c.lo, c.hi, -c.jDown, c.jUp}, {-c.jDown, c.jUp}, t);
        case BandKind::Approach: return BringAccelerationIntoApproachBand({c.lo, c.hi, c.jUp}, {-c.jUp, c.jUp}, t);
        case BandKind::Symmetric: return BringAccelerationIntoSymmetricBand({c.hi, c.jUp}, {-c.jUp, c.jUp}, t);
    }
    return {};
}

class AccelerationIntoBand : public ::testing::TestWithParam<BandCase> {};

// Outside the band the one phase at the extreme jerk toward the nearer
// bound is appended: the shortest way in, ending exactly on the bound.
TEST_P(AccelerationIntoBand, OnePhaseAtTheExtremeJerkReachesTheNearerBound) {
    const BandCase c = GetParam();
    KnotBuffer7 b;
    b.Reset(At(-12.5, 1.5, c.a0));
    // Copied before the call, since the view lets the callee write to the buffer and both later
    // comparisons need the original knot.
    const TrajectoryKnot start = b.knots[0];
    const RegimeResult r = BringIntoBand(c, b.View());
    ASSERT_TRUE(r.success);
    EXPECT_TRUE(SameKnot(b.knots[0], start));  // a mirrored solution is mirrored back exactly
    // Both bounds belong to the band, so starting exactly on one adds no knot.
    if (c.a0 >= c.lo && c.a0 <= c.hi) {
        EXPECT_EQ(r.regime, PhaseTag::Start);
        EXPECT_EQ(b.count, 1u);
        return;
    }
    ASSERT_EQ(b.count, 2u);
    const bool below = c.a0 < c.lo;
    const double bound = below ? c.lo : c.hi;
    const double jerk = below ? c.jUp : -c.jDown;
    const TrajectoryKnot& k = b.knots[1];
    // The result names the hold at the bound just reached, while the appended knot itself carries
    // Free.
    EXPECT_EQ(r.regime, below ? PhaseTag::HoldMinAcceleration : PhaseTag::HoldMaxAcceleration);
    EXPECT_EQ(k.tag, PhaseTag::Free);
    EXPECT_EQ(k.acceleration, bound);
    EXPECT_EQ(k.jerk, jerk);
    // Distance and jerk share their sign, so d is positive on either side: from -3.5 up to -2 it
    // is 1.5 / 5 = 0.3, from 4.25 down to 3 it is -1.25 / -4 = 0.3125.
    const double d = (bound - c.a0) / jerk;
    EXPECT_NEAR(k.time, d, 1e-15 * (1 + d));
    // An independent evaluation of the same phase from the saved start knot gives the reference
    // velocity and position.
    const QuadState q = QuadOf(start).After(d, jerk);
    EXPECT_NEAR(k.velocity, static_cast<double>(q.v), 1e-13);
    EXPECT_LT(Abs(Exact(k.position) - q.p), 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Bands, AccelerationIntoBand,
    ::testing::Values(BandCase{BandKind::RateWindow, -2.0, 3.0, 4.0, 5.0, -3.5},  // below: raised with jmax
                      BandCase{BandKind::RateWindow, -2.0, 3.0, 4.0, 5.0, 4.25},  // above: lowered with jmin
                      BandCase{BandKind::RateWindow, -2.0, 3.0, 4.0, 5.0, 3.0},   // on the bound: inside
                      BandCase{BandKind::RateWindow, -2.0, 3.0, 4.0, 5.0, -2.0},
                      BandCase{BandKind::RateWindow, -2.0, 3.0, 4.0, 5.0, 0.5},
                      BandCase{BandKind::Approach, -1.0, 2.0, 3.0, 3.0, -7.0},
                      BandCase{BandKind::Approach, -1.0, 2.0, 3.0, 3.0, 2.5},
                      BandCase{BandKind::Approach, -1.0, 2.0, 3.0, 3.0, 2.0},
                      BandCase{BandKind::Symmetric, -1.5, 1.5, 8.0, 8.0, -1.6},
                      BandCase{BandKind::Symmetric, -1.5, 1.5, 8.0, 8.0, 9.0},
                      BandCase{BandKind::Symmetric, -1.5, 1.5, 8.0, 8.0, -1.5}));

TEST(AccelerationIntoBand, FullTrajectoryFailsAndStaysAsItWas) {
    for (double a0 : {-5.0, 5.0}) {
        // Reset already takes the only slot, so appending must fail; -5 and 5 try this from below
        // and above the band.
        KnotBuffer<1> b;
        b.Reset(At(3.0, -2.0, a0));
        const TrajectoryKnot start = b.knots[0];
        const RegimeResult r = BringAccelerationIntoBand({-2.0, 3.0, -4.0, 5.0}, {-4.0, 5.0}, b.View());
        EXPECT_FALSE(r.success);
        EXPECT_EQ(b.count, 1u);
        EXPECT_TRUE(SameKnot(b.knots[0], start)) << a0;
    }
}

TEST(AccelerationIntoBand, NoJerkTowardTheBandIsInfeasible) {
    KnotBuffer7 b;
    // -5 lies below -2 and can only enter by rising, which an upper jerk of 0 rules out.
    b.Reset(At(0.0, 0.0, -5.0));
    EXPECT_FALSE(BringAccelerationIntoBand({-2.0, 3.0, -4.0, 0.0}, {-4.0, 0.0}, b.View()).success);
    EXPECT_EQ(b.count, 1u);
}

TEST(BandCandidate, Statuses) {
    struct Case {
        double a;
        uint32_t status;
    };
    for (const Case& c : {Case{-3.0, kBandCandidate}, Case{-1.0, kBandInside}, Case{0.0, kBandInside},
                          Case{2.0, kBandInside}, Case{2.5, kBandInfeasible}}) {
        // With a band of [-1, 2] and a raising jerk of 4, a start below is a candidate, while one
        // above is infeasible because this jerk only raises.
        const BandCandidate k = ApproachBandCandidate({1.0, c.a}, {-1.0, 2.0, 4.0});
        EXPECT_EQ(k.status, c.status) << c.a;
        // The symmetric band here is [-1, 1], so 2.0 is inside the approach band yet infeasible
        // for this one.
        EXPECT_EQ(SymmetricBandCandidate({1.0, c.a}, {1.0, 4.0}).status,
                  c.a < -1.0 ? kBandCandidate : (c.a > 1.0 ? kBandInfeasible : kBandInside));
    }
    // Raising -3 to -1 at jerk 4 takes 2 / 4 = 0.5, and the velocity goes from 1 to 1 + (1 - 9) /
    // 8 = 0.
    const BandCandidate k = ApproachBandCandidate({1.0, -3.0}, {-1.0, 2.0, 4.0});
    EXPECT_EQ(k.candidate.nextRegime, kEntrySideLower);
    EXPECT_EQ(k.candidate.duration, 0.5);
    EXPECT_EQ(k.candidate.endVelocity, 1.0 + (1.0 - 9.0) / 8.0);
    EXPECT_EQ(k.candidate.endAcceleration, -1.0);
}

TEST(AccelerationBoundPhase, ImmediateRaiseAppendsAZeroLengthKnotAtTheBound) {
    KnotBuffer7 b;
    b.Reset(At(1.0, 2.0, -1.0 - 1e-17));
    // The slightly negative duration must end up as a time of exactly 0, leaving the position at
    // 1.
    const RegimeResult r = AppendAccelerationBoundPhase({kEntrySideLower, -1e-18, 2.0, -1.0}, 5.0, b.View());
    ASSERT_TRUE(r.success);
    EXPECT_EQ(r.regime, PhaseTag::HoldMinAcceleration);
    ASSERT_EQ(b.count, 2u);
    EXPECT_EQ(b.knots[1].time, 0.0);
    EXPECT_EQ(b.knots[1].acceleration, -1.0);
    EXPECT_EQ(b.knots[1].position.remainder, 1.0);
    EXPECT_EQ(AppendAccelerationBoundPhase({kEntrySideUpper, 0.1, 2.0, 1.0}, 5.0, b.View()).regime,
              PhaseTag::HoldMaxAcceleration);
}

}  // namespace
