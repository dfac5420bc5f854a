#include "axis/planner/search/switch_shapes.h"

#include <gtest/gtest.h>

#include <cmath>

#include "axis/planner/foundation/motion_state_1d.h"
#include "runtime/util/no_value.h"
#include "axis/planner_test_support.h"

using planner_test::RaisedCode;

namespace {

const LimitsWithHigherDecelerationAndJerk kHigher{5.0, 2.0, 3.0, 1.0, 4.0, 2.0};

// K and L as the last phase of a two-knot trajectory.
struct LastPhase {
    KnotBuffer11 buffer;

    LastPhase(double vK, double aK, double vL, double aL, double jerk) {
        buffer.Reset(KnotSample{MakeExtendedPosition(1.0), vK, aK});
        buffer.knots[1] = TrajectoryKnot{KnotSample{MakeExtendedPosition(2.0), vL, aL}, 1.0, jerk, PhaseTag::Free};
        buffer.count = 2;
    }
    KnotTrajectory View() { return buffer.View(); }
};

// The acceleration of a phase of jerk -J from (v, a) at the instant its
// velocity passes 0, found by integrating the phase: the earliest t >= 0
// with v + a t - J t^2 / 2 = 0, by bisection on the integrated velocity.
double CrossingByIntegration(double v, double a, double J) {
    double lo = 0, hi = a / J;  // the velocity peaks at a / J
    for (int i = 0; i < 200; ++i) {
        const double mid = (lo + hi) / 2;
        JerkState s{v, a, MakeExtendedPosition(0)};
        (s.Advance(mid, -J) < 0 ? lo : hi) = mid;
    }
    return a - J * lo;
}

}  // namespace

TEST(SwitchShapesTest, ExitShapesSpanTheLastPhase) {
    LastPhase p(1.0, 2.0, 3.0, 2.0, 0.0);
    KnotTrajectory t = p.View();
    const SwitchShapeDescription d = DescribeExitAccelerationPhase(SymmetricLimits{1, 2, 3}, t);
    EXPECT_EQ(d.shape, SwitchShape::ExitAccelerationPhase);
    EXPECT_EQ(d.x0, 1.0);
    EXPECT_EQ(d.x1, 3.0);
    EXPECT_EQ(d.phase.start, &p.buffer.knots[0]);
    EXPECT_EQ(d.phase.jerk, &p.buffer.knots[1].jerk);
    EXPECT_EQ(d.phase.end, &p.buffer.knots[1]);
    EXPECT_EQ(SwitchKind(d), 12u);

    LastPhase q(-1.0, 0.5, 0.0, 1.5, 1.0);
    KnotTrajectory u = q.View();
    const SwitchShapeDescription e = DescribeExitJerkPhase(kHigher, u);
    EXPECT_EQ(e.shape, SwitchShape::ExitJerkPhase);
    EXPECT_EQ(e.x0, 0.5);
    EXPECT_EQ(e.x1, 1.5);
    EXPECT_EQ(SwitchKind(e), 7u);
    EXPECT_EQ(SwitchKind(DescribeExitJerkPhase(AsymmetricLimits{1, 2, 3, 4}, u)), 6u);
    EXPECT_EQ(SwitchKind(DescribeExitJerkPhase(LimitsWithHigherDeceleration{1, 2, 3, 4, 5}, u)), 5u);
}

// The zero crossings agree with the integrated jerk phase, and the
// described reversal starts the phase at that acceleration at rest.
TEST(SwitchShapesTest, ReversalIntervalsAreTheZeroCrossings) {
    struct Case {
        double vK, aK, vL, aL;
    } cases[] = {{-1.0, 3.0, -0.2, 3.0}, {-3.0, 4.0, -0.5, 4.0}, {-0.01, 0.3, 0.0, 0.3}};
    for (const Case& c : cases) {
        LastPhase p(c.vK, c.aK, c.vL, c.aL, 0.0);
        KnotTrajectory t = p.View();
        const SwitchShapeDescription d = DescribeReverseViaAcceleration(kHigher, t);
        EXPECT_EQ(d.shape, SwitchShape::ReverseViaAcceleration);
        EXPECT_EQ(SwitchKind(d), 11u);
        EXPECT_NEAR(d.x0, CrossingByIntegration(c.vK, c.aK, 2.0), 1e-12);
        EXPECT_NEAR(d.x1, CrossingByIntegration(c.vL, c.aL, 2.0), 1e-12);
        // From K, a jerk phase of -J down to x0 ends at velocity 0.
        const KnotSample S = AdvanceWithJerkToAcceleration(p.buffer.knots[0], d.x0, -2.0);
        EXPECT_NEAR(S.velocity, 0.0, 1e-12);
    }
}

TEST(SwitchShapesTest, ReversalEdgeCases) {
    // L moving forward counts as at rest: x1 = |a_L|.
    LastPhase forward(-1.0, 1.0, 0.7, 1.25, 0.0);
    KnotTrajectory t = forward.View();
    EXPECT_EQ(DescribeReverseViaAcceleration(kHigher, t).x1, 1.25);

    // K whose phase never passes velocity 0 starts the bracket at 0.
    LastPhase never(-1.0, 1.0, -0.1, 2.0, 2.0);
    KnotTrajectory u = never.View();
    EXPECT_EQ(DescribeReverseViaAcceleration(kHigher, u).x0, 0.0);
    EXPECT_EQ(DescribeReverseViaJerk(kHigher, u, false).x0, 0.0);

    // With the flag, x0 is 0 without looking at K.
    LastPhase unread(NAN, NAN, -0.5, 2.0, 2.0);
    KnotTrajectory w = unread.View();
    const SwitchShapeDescription d = DescribeReverseViaJerk(kHigher, w, true);
    EXPECT_EQ(d.shape, SwitchShape::ReverseViaJerk);
    EXPECT_EQ(d.x0, 0.0);
    EXPECT_DOUBLE_EQ(d.x1, std::sqrt(4.0 - 2.0));
    EXPECT_EQ(SwitchKind(d), 3u);

    // A radicand of exactly 0 has the single root 0.
    LastPhase touching(-1.0, 2.0, -1.0, 2.0, 0.0);
    KnotTrajectory z = touching.View();
    EXPECT_EQ(DescribeReverseViaAcceleration(kHigher, z).x1, 0.0);

    // An end knot whose phase never passes 0 has no crossing: fatal.
    LastPhase stuck(-1.0, 1.0, -1.0, 1.0, 0.0);
    KnotTrajectory s = stuck.View();
    EXPECT_EQ(RaisedCode([&] { DescribeReverseViaAcceleration(kHigher, s); }), kRaiseEmptyValue);
    EXPECT_EQ(RaisedCode([&] { DescribeReverseViaJerk(kHigher, s, true); }), kRaiseEmptyValue);
}

TEST(SwitchShapesTest, ReversalJerkOfEachClass) {
    EXPECT_EQ(ReversalJerk(SymmetricLimits{1, 2, 3}), 3.0);
    EXPECT_EQ(ReversalJerk(LimitsWithHigherDeceleration{1, 2, 3, 4, 5}), 4.0);
    EXPECT_EQ(ReversalJerk(AsymmetricLimits{1, 2, 3, 4}), 4.0);
    EXPECT_EQ(ReversalJerk(kHigher), 2.0);
    // Classes without a higher jerk reverse with their own: the crossing
    // from (v -1, a 1) under jerk 3 is sqrt(1 - 6) -> none, under 0.25 it is
    // sqrt(0.5).
    LastPhase p(-1.0, 1.0, -0.5, 1.0, 0.0);
    KnotTrajectory t = p.View();
    EXPECT_DOUBLE_EQ(DescribeReverseViaAcceleration(SymmetricLimits{1, 2, 0.25}, t).x0, std::sqrt(0.5));
    EXPECT_EQ(SwitchKind(DescribeReverseViaAcceleration(SymmetricLimits{1, 2, 0.25}, t)), 8u);
}

TEST(SwitchShapesTest, ZeroCrossingRoots) {
    EXPECT_DOUBLE_EQ(*ZeroCrossingAcceleration(-1.0, 2.0, 1.0), std::sqrt(2.0));
    EXPECT_EQ(*ZeroCrossingAcceleration(-2.0, 2.0, 1.0), 0.0);
    EXPECT_FALSE(ZeroCrossingAcceleration(-3.0, 2.0, 1.0));
    EXPECT_FALSE(ZeroCrossingAcceleration(NAN, 2.0, 1.0));
    // At rest the phase starts on the crossing.
    EXPECT_EQ(*ZeroCrossingAcceleration(0.0, -1.5, 1.0), 1.5);
}

TEST(SwitchShapesTest, FewerThanTwoKnotsIsFatal) {
    KnotBuffer11 one;
    one.Reset(KnotSample{MakeExtendedPosition(0), -1.0, 1.0});
    KnotTrajectory t = one.View();
    const uint32_t code = FatalErrorCode(kFatalAbsentValue);
    EXPECT_EQ(RaisedCode([&] { DescribeExitAccelerationPhase(kHigher, t); }), code);
    EXPECT_EQ(RaisedCode([&] { DescribeExitJerkPhase(kHigher, t); }), code);
    EXPECT_EQ(RaisedCode([&] { DescribeReverseViaAcceleration(kHigher, t); }), code);
    EXPECT_EQ(RaisedCode([&] { DescribeReverseViaJerk(kHigher, t, true); }), code);
}
