/*
 * Checks single motion steps against an independent integration: a state is advanced by the
 * function under test and compared with QuadOf(state).After(time, jerk) or with a distance worked
 * out by hand. Positions are mostly compared through Exact, since plain doubles near 5e12 lie
 * about 1e-3 apart, far coarser than the tolerances of 1e-9 and 1e-12 used here. The random tests
 * use fixed seeds, so a failing case can be run again.
 */
#include <gtest/gtest.h>

#include <random>

#include "axis/planner/foundation/motion_state_1d.h"
#include "axis/planner_test_support.h"

using namespace planner_test;

namespace {

TEST(JerkStateAdvance, FollowsTheQuadMotionForwardAndBackward) {
    std::mt19937_64 rng(97);
    std::uniform_real_distribution<double> u(-20, 20), t(-2, 2);
    for (int i = 0; i < 5000; ++i) {
        JerkState s{u(rng), u(rng), MakeExtendedPosition(u(rng) * 1e11)};
        const double dt = t(rng), j = u(rng);
        // The reference must be taken before Advance, which changes s in place; afterwards both
        // would no longer start from the same state.
        QuadState q = QuadOf(KnotSample{s.position, s.velocity, s.acceleration}).After(dt, j);
        const double v = s.Advance(dt, j);
        ASSERT_EQ(v, s.velocity);
        ASSERT_LT(Abs(Exact(s.position) - q.p), 1e-9);
        ASSERT_NEAR(s.velocity, static_cast<double>(q.v), 1e-12);
        ASSERT_NEAR(s.acceleration, static_cast<double>(q.a), 1e-12);
    }
}

TEST(AdvanceToTarget, JerkPhaseToAnAcceleration) {
    std::mt19937_64 rng(101);
    std::uniform_real_distribution<double> u(-5, 5), mag(0.5, 10);
    for (int i = 0; i < 2000; ++i) {
        KnotSample s{MakeExtendedPosition(u(rng) * 1e13), u(rng), u(rng)};
        const double a1 = u(rng);
        // The jerk's sign points from a0 to a1, or the phase runs backward.
        const double j = (i % 7 == 0 ? -1 : 1) * (a1 >= s.acceleration ? 1 : -1) * mag(rng);
        // Negative in every seventh case: from 1 to 3 with jerk -4 gives t = -0.5 s.
        const double t = (a1 - s.acceleration) / j;
        KnotSample r = AdvanceWithJerkToAcceleration(s, a1, j);
        QuadState q = QuadOf(s).After(t, j);
        // Exact equality: the target itself is stored, not a0 + j * t with its rounding.
        ASSERT_EQ(r.acceleration, a1);
        ASSERT_NEAR(r.velocity, static_cast<double>(q.v), 1e-12);
        ASSERT_LT(Abs(Exact(r.position) - q.p), 1e-9);
    }
}

TEST(AdvanceToTarget, ConstantAccelerationToAVelocity) {
    KnotSample s{MakeExtendedPosition(5e12), 1.0, 2.0};
    KnotSample r = AdvanceWithAccelerationToVelocity(s, 5.0);
    EXPECT_EQ(r.velocity, 5.0);
    EXPECT_EQ(r.acceleration, 2.0);
    // From 1 to 5 at acceleration 2 takes 2 s, so the distance is 1 * 2 + 2 * 4 / 2 = 6.
    EXPECT_LT(Abs(Exact(r.position) - (Exact(s.position) + 6)), 1e-12);
    // Braking toward a lower velocity.
    r = AdvanceWithAccelerationToVelocity({MakeExtendedPosition(0), 5.0, -2.0}, 1.0);
    EXPECT_DOUBLE_EQ(r.position.ToDouble(), 6.0);
    // Already there: the state itself.
    r = AdvanceWithAccelerationToVelocity(s, 1.0);
    EXPECT_EQ(r.position.remainder, s.position.remainder);
    EXPECT_EQ(r.position.millions, s.position.millions);
}

TEST(AdvanceToTarget, AccelerationThatCannotReachTheVelocityIsFatal) {
    const uint32_t code = FatalErrorCode(kFatalImpossibleAlternative);
    const ExtendedPosition p = MakeExtendedPosition(0);
    // The zero check comes first, also when the velocity is already reached.
    EXPECT_EQ(RaisedCode([&] { AdvanceWithAccelerationToVelocity({p, 1.0, 0.0}, 1.0); }), code);
    // Here and in the next call the velocity would only be met at t = -1 s.
    EXPECT_EQ(RaisedCode([&] { AdvanceWithAccelerationToVelocity({p, 1.0, -1.0}, 2.0); }), code);
    EXPECT_EQ(RaisedCode([&] { AdvanceWithAccelerationToVelocity({p, 1.0, 1.0}, 0.0); }), code);
    EXPECT_EQ(RaisedCode([&] { AdvanceWithAccelerationToVelocity({p, 1.0, 1.0}, 1.0); }), 0u);
}

TEST(AdvanceToTarget, PositionWithJerkTakesTheGivenPair) {
    KnotSample s{MakeExtendedPosition(-2e12), 3.0, -1.0};
    // Jerk 4 over 1.5 s would give velocity 6 and acceleration 5; passing 11 and 12 shows that the
    // pair is stored as given and only the position is integrated.
    KnotSample r = AdvancePositionWithJerk(s, 1.5, 4.0, 11.0, 12.0);
    EXPECT_EQ(r.velocity, 11.0);
    EXPECT_EQ(r.acceleration, 12.0);
    EXPECT_LT(Abs(Exact(r.position) - QuadOf(s).After(1.5, 4.0).p), 1e-12);
}

}  // namespace
