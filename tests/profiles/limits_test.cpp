/*
 * Checks the limit boxes and state tests of the profile planner against hand-computed values.
 * Boxes come in a plain form, with one acceleration range, and a directional form, with separate
 * ranges for forward and backward travel; a limit set of four magnitudes is turned into the
 * directional form. The tests go from validity of the bounds, through boxes derived from others,
 * to states that are tested against a box or changed in place to fit it. They share no mutable
 * state and can run in any order. Boxes and states are filled by position, so reordering the
 * struct fields would silently change what the cases mean.
 */
#include "profiles/limits.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "profiles/velocity_range.h"

namespace {

TEST(LimitBoxValidity, StrictAndMinimumTests) {
    struct Case {
        LimitBox box;
        bool valid;
        // Expected result when both minimum magnitudes are 0: a zero acceleration or jerk bound
        // then passes, while an empty velocity range such as vmin = vmax = 1 still fails.
        bool validWithZeroMinimum;
    };
    const Case cases[] = {
        {{-1, 1, -1, 1, -1, 1}, true, true},
        {{-1, 1, -0.0, 1, -1, 1}, false, true},
        {{-1, 1, -1, 0.0, -1, 1}, false, true},
        {{-1, 1, -1, 1, 0.0, 1}, false, true},
        {{1, 1, -1, 1, -1, 1}, false, false},
        {{-1, INFINITY, -1, 1, -1, 1}, false, false},
        {{-1, 1, NAN, 1, -1, 1}, false, false},
        {{-1, 1, 1, 2, -1, 1}, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsLimitBoxValid(c.box), c.valid) << c.box.vmin << " " << c.box.amin << " " << c.box.jmin;
        EXPECT_EQ(IsLimitBoxValidWithMinimum(c.box, 0.0, 0.0), c.validWithZeroMinimum);
    }
    // The first minimum applies to the acceleration bounds and the second to the jerk bounds. Here
    // amin has magnitude 1e-9, below 1e-8, so one short side is enough to reject the box.
    EXPECT_FALSE(IsLimitBoxValidWithMinimum({-1, 1, -1e-9, 1, -1, 1}, 1e-8, 1e-4));
    // Bounds lying exactly on their minimum are accepted. Swapping the two minimums would fail
    // here, since 1e-8 is below 1e-4.
    EXPECT_TRUE(IsLimitBoxValidWithMinimum({-1, 1, -1e-8, 1e-8, -1e-4, 1e-4}, 1e-8, 1e-4));
}

// Each bound of a valid box replaced by either infinity and NaN, and by
// values on both sides of its ordering: valid exactly where all six are
// finite and ordered (vmin < vmax, a and j ranges strictly around 0).
TEST(LimitBoxValidity, EveryBoundFiniteAndOrdered) {
    const double specials[] = {INFINITY, -INFINITY, NAN, 0.0, -0.0, 2.0, -2.0, 1e308, -1e308};
    for (int slot = 0; slot < 6; ++slot) {
        for (double x : specials) {
            double b[6] = {-1, 1, -1, 1, -1, 1};
            b[slot] = x;
            const LimitBox box{b[0], b[1], b[2], b[3], b[4], b[5]};
            // Finiteness is tracked apart from the ordering because an infinite bound can still be
            // ordered: vmax = INFINITY satisfies -1 < vmax, yet the box must be rejected.
            bool finite = true;
            for (double y : b) finite = finite && std::isfinite(y);
            const bool ordered = b[0] < b[1] && b[2] < 0 && b[3] > 0 && b[4] < 0 && b[5] > 0;
            EXPECT_EQ(IsLimitBoxValid(box), finite && ordered) << slot << " " << x;
        }
    }
}

TEST(LimitBoxValidity, DirectionalBoxAndLimitSet) {
    EXPECT_TRUE(IsDirectionalLimitBoxValid({-1, 1, -1, 1, -2, 2, -1, 1}));
    // One zero bound in the backward acceleration pair invalidates the whole box, although the
    // forward pair is fine.
    EXPECT_FALSE(IsDirectionalLimitBoxValid({-1, 1, -1, 1, 0.0, 2, -1, 1}));
    EXPECT_FALSE(IsDirectionalLimitBoxValid({-1, 1, -1, 1, -2, 2, -1, NAN}));
    EXPECT_TRUE(AreLimitsPositive({1, 2, 3, 4}));
    EXPECT_FALSE(AreLimitsPositive({1, 0, 3, 4}));
    EXPECT_FALSE(AreLimitsPositive({1, 2, INFINITY, 4}));
    EXPECT_FALSE(AreLimitsPositive({NAN, 2, 3, 4}));
}

TEST(DerivedBoxes, MirrorReverseHullWiden) {
    const LimitBox b{-1, 2, -3, 4, -5, 6};
    // Mirroring negates the axis, so each minimum becomes the negated maximum: the velocity range
    // [-1, 2] turns into [-2, 1].
    const LimitBox m = MirrorLimitBox(b);
    EXPECT_EQ(m.vmin, -2);
    EXPECT_EQ(m.vmax, 1);
    EXPECT_EQ(m.amin, -4);
    EXPECT_EQ(m.amax, 3);
    EXPECT_EQ(m.jmin, -6);
    EXPECT_EQ(m.jmax, 5);
    // Running time backwards flips the sign of velocity and jerk but not of acceleration, a second
    // derivative, so [-3, 4] stays as it is.
    const LimitBox r = ReverseLimitBoxInTime(b);
    EXPECT_EQ(r.vmin, -2);
    EXPECT_EQ(r.amin, -3);
    EXPECT_EQ(r.amax, 4);
    EXPECT_EQ(r.jmin, -6);
    const DirectionalLimitBox d{-1, 2, -3, 4, -5, 6, -7, 8};
    // Mirroring also swaps the directions: the backward range [-5, 6] comes out negated as the
    // forward range [-6, 5].
    const DirectionalLimitBox md = MirrorDirectionalLimitBox(d);
    EXPECT_EQ(md.aminForward, -6);
    EXPECT_EQ(md.amaxForward, 5);
    EXPECT_EQ(md.aminBackward, -4);
    EXPECT_EQ(md.amaxBackward, 3);
    // Mirroring twice is the identity.
    const DirectionalLimitBox back = MirrorDirectionalLimitBox(md);
    EXPECT_EQ(back.aminForward, d.aminForward);
    EXPECT_EQ(back.amaxBackward, d.amaxBackward);
    const LimitBox h = HullLimitBox(d);
    EXPECT_EQ(h.amin, -5);
    EXPECT_EQ(h.amax, 6);
    // The set reads velocity, acceleration, deceleration, jerk. Braking opposes the motion, so 3
    // becomes the lower bound going forward and the upper bound going backward.
    const DirectionalLimitBox fromSet = DirectionalBoxFromLimitSet({1, 2, 3, 10});
    EXPECT_EQ(fromSet.aminForward, -3);
    EXPECT_EQ(fromSet.amaxForward, 2);
    EXPECT_EQ(fromSet.aminBackward, -2);
    EXPECT_EQ(fromSet.amaxBackward, 3);

    LimitBox w{-1, 1, -2, 2, -5, 5};
    // Widening works in place and bound by bound: vmin drops to -3, but vmax stays 1 because 0.5
    // lies inside.
    WidenLimitBox(w, {-3, 0.5, -1, 4, -6, 1});
    EXPECT_EQ(w.vmin, -3);
    EXPECT_EQ(w.vmax, 1);
    EXPECT_EQ(w.amin, -2);
    EXPECT_EQ(w.amax, 4);
    EXPECT_EQ(w.jmin, -6);
    EXPECT_EQ(w.jmax, 5);
}

TEST(LimitBoxes, NearlyEqualUsesEachToleranceOnItsPair) {
    const LimitBox a{-1, 1, -2, 2, -5, 5};
    const LimitTolerance tol{0.0, 1e-3, 1e-6, 1e-1};
    EXPECT_TRUE(AreLimitBoxesNearlyEqual(a, {-1.0005, 1, -2, 2, -5.05, 5}, tol));
    // The acceleration is off by 5e-4, which the velocity tolerance 1e-3 would let through but its
    // own 1e-6 does not.
    EXPECT_FALSE(AreLimitBoxesNearlyEqual(a, {-1, 1, -2.0005, 2, -5, 5}, tol));
    EXPECT_FALSE(AreLimitBoxesNearlyEqual(a, {-1, 1, -2, 2, -5, 5.2}, tol));
}

TEST(LimitBoxes, StateWithinAndAdmissible) {
    const LimitBox box{-2, 2, -1, 1, -1, 1};
    EXPECT_TRUE(IsStateWithinLimitBox(box, {2 + 5e-11, 1, 0}, PlannerTolerance));
    EXPECT_FALSE(IsStateWithinLimitBox(box, {2 + 1e-9, 1, 0}, PlannerTolerance));
    EXPECT_FALSE(IsStateWithinLimitBox(box, {0, -1 - 1e-9, 0}, PlannerTolerance));
    // v = 1.4, a = 1: bringing a to 0 with jmin adds 0.5 -> 1.9, admissible;
    // v = 1.6 peaks at 2.1.
    EXPECT_TRUE(IsStateAdmissibleInLimitBox(box, {1.4, 1, 0}, 1e-10, 1e-10));
    EXPECT_FALSE(IsStateAdmissibleInLimitBox(box, {1.6, 1, 0}, 1e-10, 1e-10));
    // The mirrored case uses jmax: raising a from -1 to 0 takes 0.5 off the velocity, giving -1.9.
    EXPECT_TRUE(IsStateAdmissibleInLimitBox(box, {-1.4, -1, 0}, 1e-10, 1e-10));
    EXPECT_FALSE(IsStateAdmissibleInLimitBox(box, {-1.6, -1, 0}, 1e-10, 1e-10));
    // The peak 1.5 + 0.5 lands on vmax = 2 itself, which counts as admissible.
    EXPECT_TRUE(IsStateAdmissibleInLimitBox(box, {1.5, 1, 0}, 1e-10, 1e-10));
}

TEST(LimitBoxes, CapAccelerationByVelocityBound) {
    const LimitBox box{-10, 10, -5, 5, -1, 1};
    MotionState1D s{9, 2, 0};
    // The return value tells whether the state already fitted. Going from a to 0 at jerk 1 adds
    // a^2 / 2, and 1 is left below vmax, so 2 is cut to sqrt(2).
    EXPECT_FALSE(CapAccelerationByVelocityBound(box, s));
    EXPECT_DOUBLE_EQ(s.acceleration, std::sqrt(2.0));
    // The capped acceleration peaks exactly at vmax.
    EXPECT_NEAR(s.velocity + s.acceleration * s.acceleration / 2.0, 10.0, 1e-14);
    s = {9, 1, 0};
    EXPECT_TRUE(CapAccelerationByVelocityBound(box, s));
    EXPECT_EQ(s.acceleration, 1);
    s = {-9, -2, 0};
    EXPECT_FALSE(CapAccelerationByVelocityBound(box, s));
    EXPECT_DOUBLE_EQ(s.acceleration, -std::sqrt(2.0));
    EXPECT_EQ(s.velocity, -9);
    s = {3, 0, 0};
    EXPECT_TRUE(CapAccelerationByVelocityBound(box, s));
    // At the bound itself no acceleration is left (no NaN from the root).
    s = {10, 1, 0};
    EXPECT_FALSE(CapAccelerationByVelocityBound(box, s));
    EXPECT_EQ(s.acceleration, 0.0);
    // Beyond the bound the remaining velocity is negative, so the acceleration must become 0
    // rather than the root of a negative number.
    s = {10.5, 1, 0};
    EXPECT_FALSE(CapAccelerationByVelocityBound(box, s));
    EXPECT_EQ(s.acceleration, 0.0);
}

TEST(LimitBoxes, ClampStateIntoLimits) {
    struct Case {
        LimitBox box;
        MotionState1D in;
        // Backward asks where the state came from: with a = 2 at v = -9 the velocity was lower
        // before, and would have been -11 when a was 0, so a is capped at sqrt(2). Forward, the
        // same state moves away from vmin and stays unchanged.
        bool backward;
        double v, a;
        bool result;
    };
    // The state is clamped in either case; the result tells whether the excess was small enough to
    // ignore. At amax = 1 an excess of 5e-9 passes and 2e-8 does not, while at 1e4 an excess of
    // 5e-5 passes, so the slack grows with the bound.
    const Case cases[] = {
        {{-10, 10, -1, 1, -1, 1}, {0, 1 + 5e-9, 0}, false, 0, 1, true},
        {{-10, 10, -1, 1, -1, 1}, {0, 1 + 2e-8, 0}, false, 0, 1, false},
        {{-10, 10, -1, 1, -1, 1}, {0, -1 - 5e-9, 0}, false, 0, -1, true},
        {{-10, 10, -1, 1, -1, 1}, {0, -1 - 2e-8, 0}, false, 0, -1, false},
        {{-10, 10, -1e4, 1e4, -1e12, 1e12}, {0, 1e4 + 5e-5, 0}, false, 0, 1e4, true},
        {{-10, 10, -1, 1, -1, 1}, {10 + 1e-15, 0.5, 0}, false, 10, 0, false},
        {{-10, 10, -1, 1, -1, 1}, {-12, -0.5, 0}, false, -10, 0, false},
        {{-10, 10, -5, 5, -1, 1}, {-9, 2, 0}, true, -9, std::sqrt(2.0), false},
        {{-10, 10, -5, 5, -1, 1}, {-9, 2, 0}, false, -9, 2, true},
        {{-10, 10, -1, 1, -1, 1}, {0, INFINITY, 0}, false, 0, 1, false},
    };
    for (const Case& c : cases) {
        MotionState1D s = c.in;
        EXPECT_EQ(ClampStateIntoLimits(c.box, s, c.backward), c.result) << c.in.velocity << " " << c.in.acceleration;
        EXPECT_EQ(s.velocity, c.v);
        EXPECT_DOUBLE_EQ(s.acceleration, c.a);
        EXPECT_EQ(s.position, c.in.position);
    }
}

TEST(DirectionalBoxes, VelocityRangeForAcceleration) {
    // Forward pair [-3, 2], backward pair [-2, 3] (limit set {1, 2, 3, 10}).
    const DirectionalLimitBox box = DirectionalBoxFromLimitSet({1, 2, 3, 10});
    struct Case {
        double a, lowest, highest;
    };
    // An acceleration that fits one pair restricts the velocity to that direction, standstill
    // included: 2.5 exceeds the forward 2 but not the backward 3, leaving [-1, 0].
    const Case cases[] = {
        {0.0, -1, 1},   {2.0, -1, 1},  {-2.0, -1, 1}, {2.5, -1, 0},
        {-2.5, 0, 1},   {3.0, -1, 0},  {-3.0, 0, 1},
    };
    for (const Case& c : cases) {
        const VelocityWindow w = VelocityRangeForAcceleration(box, c.a);
        EXPECT_EQ(w.lowest, c.lowest) << c.a;
        EXPECT_EQ(w.highest, c.highest) << c.a;
    }
    // With no direction allowing the acceleration, or with NaN, the window is inverted, so no
    // velocity can lie between its ends.
    for (double a : {3.0000001, -3.0000001, double(NAN)}) {
        const VelocityWindow w = VelocityRangeForAcceleration(box, a);
        EXPECT_EQ(w.lowest, DBL_MAX);
        EXPECT_EQ(w.highest, -DBL_MAX);
    }
}

TEST(DirectionalBoxes, StateAllowedByLimitSet) {
    const LimitSet l{1, 2, 3, 10};
    EXPECT_TRUE(IsStateAllowedByLimitSet(l, 0.5, -2.5));
    EXPECT_FALSE(IsStateAllowedByLimitSet(l, -0.5, -2.5));
    // At standstill either direction's range will do: 2.5 is too much for speeding up forward but
    // fits braking from backward travel.
    EXPECT_TRUE(IsStateAllowedByLimitSet(l, 0.0, 2.5));
    EXPECT_FALSE(IsStateAllowedByLimitSet(l, 1.5, 0.0));
    EXPECT_FALSE(IsStateAllowedByLimitSet(l, 0.0, 3.5));
}

TEST(DirectionalBoxes, WithinBoxAndDirection) {
    const DirectionalLimitBox box = DirectionalBoxFromLimitSet({1, 2, 3, 10});
    const StateTolerance tol = PlannerTolerance;
    EXPECT_TRUE(IsStateWithinDirectionalBox(box, {0.5, -2.5, 0}, tol));
    EXPECT_FALSE(IsStateWithinDirectionalBox(box, {0.5, 2.5, 0}, tol));
    EXPECT_TRUE(IsStateWithinDirectionalBox(box, {-0.5, 2.5, 0}, tol));
    EXPECT_FALSE(IsStateWithinDirectionalBox(box, {-1.5, 0, 0}, tol));
    EXPECT_TRUE(IsStateWithinDirectionalBox(box, {0.0, 2.5, 0}, tol));

    // A velocity within the tolerance of 0 counts as standstill, so 5e-11 may still use the
    // backward range; 1e-9 is forward motion and is held to at most 2.
    EXPECT_TRUE(IsAccelerationAllowedForDirection(box, {5e-11, 2.5, 0}, tol));
    EXPECT_TRUE(IsAccelerationAllowedForDirection(box, {-5e-11, -2.5, 0}, tol));
    EXPECT_FALSE(IsAccelerationAllowedForDirection(box, {1e-9, 2.5, 0}, tol));
    EXPECT_TRUE(IsAccelerationAllowedForDirection(box, {1e-9, -2.5, 0}, tol));
    EXPECT_FALSE(IsAccelerationAllowedForDirection(box, {-1e-9, -2.5, 0}, tol));
    // The velocity bounds themselves are not tested here.
    EXPECT_TRUE(IsAccelerationAllowedForDirection(box, {50, 1, 0}, tol));
}

}  // namespace
