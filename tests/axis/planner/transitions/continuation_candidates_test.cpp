#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

#include "axis/planner/transitions/continuation_candidates.h"
#include "axis/planner_test_support.h"
#include "axis/timeline_test_support.h"

namespace {

// Velocity and acceleration after d seconds of jerk j.
struct VA {
    long double v, a;
};
VA Integrate(const PhasePlanePoint& s, double d, double j) {
    const long double t = d;
    return VA{s.value + s.rate * t + j * t * t / 2, s.rate + j * t};
}

void ExpectFollowsJerk(const PhaseCandidate& c, const PhasePlanePoint& s, double j, double tol) {
    const VA e = Integrate(s, c.duration, j);
    EXPECT_NEAR(static_cast<double>(e.v), c.endVelocity, tol);
    EXPECT_NEAR(static_cast<double>(e.a), c.endAcceleration, tol);
}

TEST(ApproachCandidate, FarBelowTheTargetRampsToTheBound) {
    const ApproachLimits window{10, -2, 3, 4};
    const PhasePlanePoint s{-5, -1};
    const PhaseCandidate c = NextApproachCandidate(s, window);
    EXPECT_EQ(c.nextRegime, kApproachNextHold);
    EXPECT_NEAR(c.duration, 1.0, 1e-15);
    EXPECT_EQ(c.endAcceleration, 3.0);
    ExpectFollowsJerk(c, s, 4, 1e-13);

    const SymmetricApproachLimits symmetric{10, 3, 4};
    const PhaseCandidate d = NextSymmetricApproachCandidate(s, symmetric);
    EXPECT_EQ(d.nextRegime, kApproachNextHold);
    EXPECT_EQ(d.endVelocity, c.endVelocity);
    EXPECT_EQ(d.duration, c.duration);
}

// Near the target the ramp switches at the peak, from which the ramp-down
// with -j ends exactly at the target velocity.
TEST(ApproachCandidate, NearTheTargetSwitchesAtThePeak) {
    const uint64_t seed = 0xC0117;
    std::mt19937_64 rng(seed);
    for (int i = 0; i < 500; ++i) {
        const double j = timeline_test::Uniform(rng, 0.5, 30);
        const double A2 = timeline_test::Uniform(rng, 0.5, 5);
        const double vt = timeline_test::Uniform(rng, -10, 10);
        const double a = timeline_test::Uniform(rng, -A2, A2);
        // Below the velocity from which the ramp-down still ends at vt, but
        // too close to reach A2.
        const double vTop = vt - std::max(a, 0.0) * std::max(a, 0.0) / (2 * j);
        const double vPeak = vt - (A2 * A2 - a * a / 2) / j;
        if (!(vPeak < vTop)) continue;
        const double v = timeline_test::Uniform(rng, vPeak, vTop);
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " case " << i);
        const PhasePlanePoint s{v, a};
        const PhaseCandidate c = NextApproachCandidate(s, ApproachLimits{vt, -A2, A2, j});
        EXPECT_EQ(c.nextRegime, kApproachNextFinal);
        EXPECT_GE(c.duration, -1e-12);
        EXPECT_LE(c.endAcceleration, A2 * (1 + 1e-12));
        ExpectFollowsJerk(c, s, j, 1e-9 * (1 + std::fabs(v)));
        EXPECT_NEAR(c.endVelocity + c.endAcceleration * c.endAcceleration / (2 * j), vt, 1e-9 * (1 + std::fabs(vt)));
    }
}

// The approaches decide between the ramp to the bound and the peak by the
// hold's end velocity, the form's MaxVelocityThreshold of the bound: the
// overshoot threshold target - bound^2 / (2 j) bit for bit wherever it is a
// number (the division is symmetric in sign), and the same decision where
// it is not. Against that written-out threshold: random forms and edge
// values of the bound, the jerk and the target.
TEST(ApproachCandidate, TheHoldsEndVelocityIsTheOvershootThresholdBitForBit) {
    const uint64_t seed = 0x7A2E5;
    std::mt19937_64 rng(seed);
    const double edges[] = {0.0, -0.0, 5e-324, 1e-300, 1e-8, 1.0, 3.0, 1e8, 1e300, INFINITY, -INFINITY, NAN, -1.0};
    auto check = [&](double vt, double bound, double j, const PhasePlanePoint& s) {
        SCOPED_TRACE(::testing::Message() << "vt " << vt << " bound " << bound << " j " << j << " s " << s.value << " "
                                          << s.rate);
        const ApproachLimits window{vt, -bound, bound, j};
        const double written = bound > 0 ? vt - bound * bound / (2 * j) : vt;
        const double threshold = MaxVelocityThreshold(bound, window);
        if (!std::isnan(written)) {
            EXPECT_EQ(std::bit_cast<uint64_t>(threshold), std::bit_cast<uint64_t>(written));
        } else {
            EXPECT_TRUE(std::isnan(threshold));
        }
        // the ramp's end against the written threshold decides the candidate
        const double rampEnd = s.value + (bound - s.rate) * (bound + s.rate) / (2 * j);
        if (!(written >= rampEnd)) return;  // the peak, which may refuse the state
        const PhaseCandidate c = NextApproachCandidate(s, window);
        EXPECT_EQ(c.nextRegime, kApproachNextHold);
        EXPECT_EQ(std::bit_cast<uint64_t>(c.endVelocity), std::bit_cast<uint64_t>(rampEnd));
        EXPECT_EQ(c.endAcceleration, bound);
        const PhaseCandidate d = NextApproachCandidate(s, window, threshold);
        EXPECT_EQ(std::bit_cast<uint64_t>(d.duration), std::bit_cast<uint64_t>(c.duration));
    };
    for (double vt : edges)
        for (double bound : edges)
            for (double j : edges) check(vt, bound, j, PhasePlanePoint{-1.0, 0.0});
    for (int i = 0; i < 20000; ++i) {
        const double j = std::exp(timeline_test::Uniform(rng, -8, 8));
        const double bound = std::exp(timeline_test::Uniform(rng, -6, 6));
        const double vt = timeline_test::Uniform(rng, -1, 1) * std::exp(timeline_test::Uniform(rng, -6, 6));
        const double v = vt - std::exp(timeline_test::Uniform(rng, -8, 8));
        const double a = timeline_test::Uniform(rng, -bound, bound);
        check(vt, bound, j, PhasePlanePoint{v, a});
        if (HasFailure()) {
            ADD_FAILURE() << "seed " << seed << " case " << i;
            break;
        }
    }
}

TEST(ApproachCandidate, PeakAtTheCurrentAccelerationTakesNoTime) {
    const double j = 2, a = 1.5, vt = 4;
    const PhasePlanePoint s{vt - a * a / (2 * j), a};
    const PhaseCandidate c = NextApproachCandidate(s, ApproachLimits{vt, -3, 3, j});
    EXPECT_EQ(c.nextRegime, kApproachNextFinal);
    EXPECT_NEAR(c.duration, 0.0, 1e-15);
    EXPECT_NEAR(c.endAcceleration, a, 1e-15);
}

TEST(ApproachCandidate, ACandidateThatFitsIsKept) {
    const ApproachLimits window{10, -2, 3, 4};
    const PhaseCandidate c{kApproachNextHold, 0.5, 1.0, 3.0};
    const PhaseCandidate d = LimitApproachCandidate(c, {0, 1}, window);
    EXPECT_EQ(d.nextRegime, c.nextRegime);
    EXPECT_EQ(d.duration, c.duration);
    EXPECT_EQ(d.endVelocity, c.endVelocity);
    EXPECT_EQ(d.endAcceleration, c.endAcceleration);
}

struct BrakingCandidateCase {
    const char* name;
    BrakingLimits limits;
    PhasePlanePoint state;
    uint64_t regime;
};

// Each braking candidate lies on the state's parabola under J and ends on
// the piece its regime names.
TEST(BrakingCandidate, EndsOnThePieceOfItsRegime) {
    const BrakingCandidateCase cases[] = {
        {"B > A, far: reach B", {1, 2, 1}, {-10, 0}, kBrakingNextHoldBound},
        {"B > A, near: meet the reduction", {1, 2, 1}, {-1, 0}, kBrakingNextReduce},
        {"B > A, very near: reach A moving", {1, 2, 1}, {-0.2, 0}, kBrakingNextHoldEnd},
        {"B > A, from a backward acceleration", {1, 2, 1}, {-3, -1}, kBrakingNextHoldBound},
        {"B < A, far: reach B", {2, 1, 1}, {-10, 0}, kBrakingNextHoldBound},
        {"B < A, near: reach A past standstill", {2, 1, 1}, {-0.1, 0}, kBrakingNextHoldEnd},
        {"B = A, far", {1, 1, 1}, {-10, 0}, kBrakingNextHoldBound},
        {"B = A, near", {1, 1, 1}, {-0.1, 0}, kBrakingNextHoldEnd},
    };
    for (const BrakingCandidateCase& c : cases) {
        SCOPED_TRACE(c.name);
        const double A = c.limits.endAcceleration, B = c.limits.brakingBound, J = c.limits.jerk;
        const PhaseCandidate r = NextBrakingCandidate(c.state, c.limits);
        ASSERT_EQ(r.nextRegime, c.regime);
        EXPECT_GE(r.duration, 0.0);
        ExpectFollowsJerk(r, c.state, J, 1e-12);
        if (c.regime == kBrakingNextHoldBound) {
            EXPECT_EQ(r.endAcceleration, B);
            EXPECT_LT(r.endVelocity, 0.0);
        } else if (c.regime == kBrakingNextHoldEnd) {
            EXPECT_EQ(r.endAcceleration, A);
            EXPECT_GE(r.endVelocity, 0.0);
        } else {
            // On the reduction parabola that reaches A at standstill.
            EXPECT_NEAR(r.endVelocity + (r.endAcceleration * r.endAcceleration - A * A) / (2 * J), 0.0, 1e-12);
        }
    }
}

TEST(BrakingCandidate, APassedSwitchingPointTakesNoTimeAndKeepsTheState) {
    // Past standstill with an acceleration above A: the point at A lies
    // behind the state.
    const BrakingLimits limits{1, 2, 1};
    const PhaseCandidate c = NextBrakingCandidate({1, 1.2}, limits);
    EXPECT_EQ(c.nextRegime, kBrakingNextHoldEnd);
    EXPECT_EQ(c.duration, 0.0);
    EXPECT_EQ(c.endVelocity, 1.0);
    // The acceleration is taken into the window of a moving state.
    EXPECT_EQ(c.endAcceleration, 1.0);
}

TEST(BrakingBoundApproachCandidate, KindsGiveTheirSteps) {
    const ApproachLimits form{5, 1, 2, 1};  // target 5, normal 1, braking 2
    struct Case {
        PhasePlanePoint s;
        uint64_t regime;
    } cases[] = {
        {{-10, 0}, kBrakingApproachNextBrakingHold},
        {{-1, 0}, kBrakingApproachNextReduce},
        {{-0.2, 0}, kBrakingApproachNextNormalHold},
    };
    for (const Case& c : cases) {
        const PhaseCandidate r = NextBrakingBoundApproachCandidate(c.s, form);
        EXPECT_EQ(r.nextRegime, c.regime);
        ExpectFollowsJerk(r, c.s, form.jerk, 1e-12);
    }
    // A peak that would overshoot a close target becomes the final approach.
    const ApproachLimits close{0.1, 1, 2, 1};
    const PhasePlanePoint s{-0.2, 0};
    PhaseCandidate r = NextBrakingBoundApproachCandidate(s, close);
    r = LimitBrakingBoundApproachCandidate(r, s, close);
    EXPECT_EQ(r.nextRegime, kBrakingApproachNextFinal);
    ExpectFollowsJerk(r, s, close.jerk, 1e-12);
    EXPECT_NEAR(r.endVelocity + r.endAcceleration * r.endAcceleration / 2, 0.1, 1e-12);
}

TEST(BrakingBoundApproachCandidate, RegimeAdjustment) {
    struct Case {
        const char* name;
        ApproachLimits limits;
        uint64_t regime;
        double endVelocity;
        uint64_t adjusted;
    } cases[] = {
        // A1 fits before the target: a final approach still braking reduces.
        {"fits, final while braking", {5, 1, 2, 1}, kBrakingApproachNextFinal, -0.1, kBrakingApproachNextReduce},
        {"fits, final at standstill", {5, 1, 2, 1}, kBrakingApproachNextFinal, 0.0, kBrakingApproachNextReduce},
        {"fits, final moving", {5, 1, 2, 1}, kBrakingApproachNextFinal, 0.1, kBrakingApproachNextFinal},
        {"fits, reduce stays", {5, 1, 2, 1}, kBrakingApproachNextReduce, -1, kBrakingApproachNextReduce},
        {"fits, hold stays", {5, 1, 2, 1}, kBrakingApproachNextBrakingHold, -1, kBrakingApproachNextBrakingHold},
        // Target too close for A1: the reduction becomes the final approach.
        {"too close, reduce", {0.4, 1, 2, 1}, kBrakingApproachNextReduce, -1, kBrakingApproachNextFinal},
        {"too close, final stays", {0.4, 1, 2, 1}, kBrakingApproachNextFinal, -1, kBrakingApproachNextFinal},
        // No higher bound.
        {"equal bounds, reduce", {5, 1, 1, 1}, kBrakingApproachNextReduce, -1, kBrakingApproachNextFinal},
        {"equal bounds, normal hold", {5, 1, 1, 1}, kBrakingApproachNextNormalHold, -1,
         kBrakingApproachNextNormalHold},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhaseCandidate p{c.regime, 1.0, c.endVelocity, 1.0};
        AdjustBrakingBoundRegime(c.limits, p);
        EXPECT_EQ(p.nextRegime, c.adjusted);
        EXPECT_EQ(p.endVelocity, c.endVelocity);
    }
}

}  // namespace
