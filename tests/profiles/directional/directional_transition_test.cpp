/*
 * Plans velocity changes under separate acceleration windows for forward and backward motion and
 * compares them with ordinary transitions, hand-picked cases and the sampling checks of
 * StaysInDirectionalBox. Where one pair of bounds decides the result, the directional plan must
 * equal PlanVelocityTransition run with that pair. Where the motion reverses, it must cross zero
 * velocity at an acceleration both windows accept. The remaining tests cover rejected input, the
 * profile entry points that must leave their output invalid on failure, and random limit sets.
 * Limit sets are given as velocity, acceleration, deceleration, jerk.
 */
#include "profiles/directional/directional_transition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "directional_checks.h"
#include "profiles/point_to_point/velocity_transition.h"

namespace {

using test::PhasesChain;
using test::StaysInDirectionalBox;

constexpr double kTol = 1e-9;

// With acceleration and deceleration both 1.5 the forward and backward windows coincide, so
// splitting by direction must change nothing, not even the number of phases.
TEST(PlanVelocityTransitionWithLimitSet, SymmetricSetEqualsOrdinaryTransition) {
    const LimitSet set{2.0, 1.5, 1.5, 3.0};
    const MotionState1D start{-0.5, 0.7, 4.0};
    const MotionState1D target{1.2, -0.3, 0.0};
    FivePhaseProfile p;
    ASSERT_TRUE(PlanVelocityTransitionWithLimitSet(p.Buffer(), start, target, set));
    ThreePhaseProfile q;
    ASSERT_TRUE(PlanVelocityTransition(q.Buffer(), start, target, {-2.0, 2.0, -1.5, 1.5, -3.0, 3.0}, true));
    ASSERT_EQ(p.Count(), q.Count());
    for (uint32_t i = 0; i <= p.Count(); ++i) {
        EXPECT_DOUBLE_EQ(p.records[i].time, q.records[i].time);
        EXPECT_DOUBLE_EQ(p.records[i].velocity, q.records[i].velocity);
        EXPECT_DOUBLE_EQ(p.records[i].acceleration, q.records[i].acceleration);
        // The ordinary transition is expected to count its positions from 0, while the directional
        // plan begins at start.position, here 4.0.
        EXPECT_DOUBLE_EQ(p.records[i].position, q.records[i].position + start.position);
        EXPECT_EQ(p.records[i].jerk, q.records[i].jerk);
    }
}

// Speeding up allows 1, braking 4: from -1 to +1 the plan brakes with up to 4
// and speeds up forward with at most 1, through velocity 0 at acceleration 1.
TEST(PlanVelocityTransitionWithLimitSet, ReversalGoesThroughZeroVelocityInTwoStages) {
    const LimitSet set{2.0, 1.0, 4.0, 10.0};
    const DirectionalLimitBox box = DirectionalBoxFromLimitSet(set);
    FixedProfile<8> p;
    ASSERT_TRUE(PlanVelocityTransitionWithLimitSet(p.Buffer(), {-1.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, set));
    EXPECT_TRUE(PhasesChain(p.Buffer(), kTol));
    EXPECT_TRUE(StaysInDirectionalBox(p.Buffer(), box, kTol));
    EXPECT_NEAR(p.EndRecord().velocity, 1.0, kTol);
    EXPECT_NEAR(p.EndRecord().acceleration, 0.0, kTol);
    // The crossing record: velocity 0 at acceleration 1.
    bool crossing = false;
    // To go from velocity -1 at acceleration 0 to velocity 0 at acceleration 1 with jerk 10, a
    // peak p must satisfy (2p² - 1) / 20 = 1, so p is about 3.24. That exceeds the forward bound 1
    // but stays below the braking bound 4.
    double peak = 0.0;
    for (uint32_t i = 0; i <= p.Count(); ++i) {
        const PhaseRecord& r = p.records[i];
        if (std::fabs(r.velocity) < 1e-12 && std::fabs(r.acceleration - 1.0) < 1e-12) crossing = true;
        peak = std::fmax(peak, r.acceleration);
    }
    EXPECT_TRUE(crossing) << test::Dump(p.Buffer());
    EXPECT_GT(peak, 1.0 + 1e-6);  // braking used more than the forward bound
    // Faster than the same change with the forward bound in both directions.
    ThreePhaseProfile slow;
    // With 1 as the bound both ways the change of 2 takes 2 / 1 + 1 / 10 = 2.1 s. The two-stage
    // plan needs about 0.55 s to reach zero and 1.05 s from there, about 1.6 s.
    ASSERT_TRUE(PlanVelocityTransition(slow.Buffer(), {-1.0, 0.0, 0.0}, {1.0, 0.0, 0.0},
                                       {-2.0, 2.0, -1.0, 1.0, -10.0, 10.0}, true));
    EXPECT_LT(p.GetEndTime(), slow.GetEndTime());
}

// Speeding up forward under the hull would use the braking bound 4: the plan
// is made again with the forward bound 1 in both directions, which equals the
// ordinary transition inside [-4, 1].
struct EqualizeCase {
    // Becomes the suffix of the test name, so it may hold only characters that googletest accepts
    // there: letters and digits, no spaces or dashes.
    const char* name;
    MotionState1D start, target;
    // The single box whose ordinary transition the retried plan must reproduce. The backward case
    // mirrors the forward one, so its acceleration range is [-1, 4] instead of [-4, 1].
    LimitBox expected;
};

class EqualizeBoundTest : public ::testing::TestWithParam<EqualizeCase> {};

TEST_P(EqualizeBoundTest, RetriesWithStricterBound) {
    const EqualizeCase& c = GetParam();
    const DirectionalLimitBox box = DirectionalBoxFromLimitSet({2.0, 1.0, 4.0, 10.0});
    ThreePhaseProfile hull;
    // First shows that the plain hull plan really breaks a window; otherwise the comparison below
    // would not exercise the retry. Going from 0.5 to 1.5 with jerk 10 peaks at sqrt(10) = 3.16,
    // allowed by the hull's 4 but not by the forward bound 1.
    ASSERT_TRUE(PlanVelocityTransition(hull.Buffer(), c.start, c.target, HullLimitBox(box), true));
    const DirectionConflict conflict = FindDirectionConflict(hull.Buffer(), box);
    ASSERT_TRUE(conflict.found);
    EXPECT_EQ(conflict.remedy, ConflictRemedy::EqualizeBound);
    FixedProfile<8> p;
    ASSERT_TRUE(PlanDirectionalVelocityTransition(p.Buffer(), c.start, c.target, box));
    ThreePhaseProfile q;
    ASSERT_TRUE(PlanVelocityTransition(q.Buffer(), c.start, c.target, c.expected, true));
    ASSERT_EQ(p.Count(), q.Count());
    EXPECT_DOUBLE_EQ(p.GetEndTime(), q.GetEndTime());
    for (uint32_t i = 0; i < p.Count(); ++i) EXPECT_EQ(p.records[i].jerk, q.records[i].jerk);
    EXPECT_TRUE(StaysInDirectionalBox(p.Buffer(), box, kTol));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EqualizeBoundTest,
    ::testing::Values(EqualizeCase{"SpeedUpForward", {0.5, 0.0, 0.0}, {1.5, 0.0, 0.0}, {-2, 2, -4, 1, -10, 10}},
                      EqualizeCase{"SpeedUpBackward", {-0.5, 0.0, 0.0}, {-1.5, 0.0, 0.0}, {-2, 2, -1, 4, -10, 10}}),
    [](const ::testing::TestParamInfo<EqualizeCase>& i) { return std::string(i.param.name); });

// Start and target differ only in position, which is no part of a velocity transition. The plan
// succeeds with zero phases, yet record 0 must still be written and carry the start position 3,
// not the target's -8.
TEST(PlanVelocityTransitionWithLimitSet, EqualStatesGiveSingleRecordAtStartPosition) {
    FivePhaseProfile p;
    ASSERT_TRUE(PlanVelocityTransitionWithLimitSet(p.Buffer(), {0.5, 0.2, 3.0}, {0.5, 0.2, -8.0},
                                                   {2.0, 1.0, 4.0, 10.0}));
    EXPECT_EQ(p.Count(), 0u);
    EXPECT_EQ(p.records[0].position, 3.0);
}

TEST(PlanVelocityTransitionWithLimitSet, TargetPositionIsNotRead) {
    const LimitSet set{2.0, 1.0, 4.0, 10.0};
    FixedProfile<8> a, b;
    ASSERT_TRUE(PlanVelocityTransitionWithLimitSet(a.Buffer(), {1.5, 0.0, 1.0}, {-1.0, 0.5, 100.0}, set));
    ASSERT_TRUE(PlanVelocityTransitionWithLimitSet(b.Buffer(), {1.5, 0.0, 1.0}, {-1.0, 0.5, -7.0}, set));
    ASSERT_EQ(a.Count(), b.Count());
    // Exact equality is intended: if the target position entered the computation anywhere, even
    // rounding would show it.
    for (uint32_t i = 0; i <= a.Count(); ++i) {
        EXPECT_EQ(a.records[i].position, b.records[i].position);
        EXPECT_EQ(a.records[i].time, b.records[i].time);
    }
}

TEST(PlanDirectionalVelocityTransition, RejectsInvalidBoxesAndOutsideStates) {
    FixedProfile<8> p;
    DirectionalLimitBox box{-2.0, 2.0, -4.0, 1.0, -1.0, 4.0, -10.0, 10.0};
    EXPECT_TRUE(PlanDirectionalVelocityTransition(p.Buffer(), {0, 0, 0}, {1, 0, 0}, box));
    DirectionalLimitBox zero = box;
    // Speeding up from 0 to 1 needs no negative acceleration, so this request fails because of the
    // box itself and not because of the motion.
    zero.aminForward = 0.0;
    EXPECT_FALSE(PlanDirectionalVelocityTransition(p.Buffer(), {0, 0, 0}, {1, 0, 0}, zero));
    EXPECT_FALSE(PlanDirectionalVelocityTransition(p.Buffer(), {0, 0, 0}, {2.0 + 1e-6, 0, 0}, box));
    // Acceleration 2 fits the backward window [-1, 4] but not the forward window [-4, 1], and the
    // start moves forward at 0.5.
    EXPECT_FALSE(PlanDirectionalVelocityTransition(p.Buffer(), {0.5, 2.0, 0}, {1, 0, 0}, box));
    // The same states and box succeed above, so only the depth argument, one past the maximum, can
    // cause this refusal.
    EXPECT_FALSE(PlanDirectionalTransitionRelative(p.Buffer(), {0, 0, 0}, {1, 0, 0}, box, kDirectionalMaxDepth + 1));
    EXPECT_FALSE(PlanDirectionalVelocityTransition(p.Buffer(), {0, 0, NAN}, {1, 0, 0}, box));
    EXPECT_FALSE(PlanDirectionalVelocityTransition(p.Buffer(), {NAN, 0, 0}, {1, 0, 0}, box));
}

TEST(ClassifyPhaseDirectionConflict, ZeroJerkEndInsideIsNoConflict) {
    // Acceleration 3 is admissible only while moving backward, where the window is [-1, 4];
    // forward it ends at 1. Both calls below use it with zero jerk, and the sign of the end
    // velocity decides the outcome.
    const DirectionalLimitBox box{-2.0, 2.0, -4.0, 1.0, -1.0, 4.0, -10.0, 10.0};
    // Starts outside (a = 3 moving forward) but ends admissible.
    EXPECT_EQ(ClassifyPhaseDirectionConflict(0.5, 3.0, -0.5, 3.0, 0.0, box), PhaseConflictCode::None);
    EXPECT_EQ(ClassifyPhaseDirectionConflict(-0.5, 3.0, 0.5, 3.0, 0.0, box), PhaseConflictCode::AboveForwardMax);
}

TEST(ProfileEntries, WriteOnlyOnSuccessAndNeedRoomForFive) {
    const LimitSet set{2.0, 1.0, 4.0, 10.0};
    FivePhaseProfile ok;
    EXPECT_TRUE(PlanStopWithLimitSetIntoProfile({1.5, 0.5, 2.0}, set, ok));
    EXPECT_TRUE(ok.IsValid());
    EXPECT_NEAR(ok.GetEndState().velocity, 0.0, kTol);
    EXPECT_NEAR(ok.GetEndState().acceleration, 0.0, kTol);
    // The same request as above, refused only because the profile has too little room. The profile
    // must stay invalid instead of holding part of a plan.
    ThreePhaseProfile small;
    EXPECT_FALSE(PlanStopWithLimitSetIntoProfile({1.5, 0.5, 2.0}, set, small));
    EXPECT_FALSE(small.IsValid());
    // Velocity 5 lies outside the limit of 2, so planning itself fails here although the room
    // suffices.
    FivePhaseProfile bad;
    EXPECT_FALSE(PlanDirectionalVelocityTransitionIntoProfile({5.0, 0.0, 0.0}, {0.0, 0.0, 0.0},
                                                              DirectionalBoxFromLimitSet(set), bad));
    EXPECT_FALSE(bad.IsValid());
}

// Random limit sets and states: every plan that succeeds is continuous,
// reaches the target and keeps each direction's bounds.
TEST(PlanDirectionalVelocityTransition, SeededRandomPlansKeepDirectionalBounds) {
    // A fixed seed repeats the same cases on each run with a given standard library, so the index
    // k in a failure trace identifies a reproducible case.
    std::mt19937 rng(4711);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    int planned = 0;
    for (int k = 0; k < 400; ++k) {
        // The offsets keep every limit above zero, for example acceleration within 0.2 to 3.2.
        // Braces evaluate their elements left to right, which fixes the order of the draws.
        const LimitSet set{0.5 + 3.0 * u(rng), 0.2 + 3.0 * u(rng), 0.2 + 3.0 * u(rng), 0.5 + 10.0 * u(rng)};
        const DirectionalLimitBox box = DirectionalBoxFromLimitSet(set);
        auto state = [&] {
            const double v = (2.0 * u(rng) - 1.0) * set.velocity;
            // Picks the window for the drawn direction: forward [-deceleration, acceleration],
            // backward [-acceleration, deceleration]. Drawing from the wrong one would produce
            // states that are inadmissible from the start.
            const double lo = v >= 0.0 ? -set.deceleration : -set.acceleration;
            const double hi = v >= 0.0 ? set.acceleration : set.deceleration;
            // About a third of the states get exactly zero acceleration, a case that a continuous
            // draw would practically never hit.
            const double a = u(rng) < 0.3 ? 0.0 : lo + (hi - lo) * u(rng);
            return MotionState1D{v, a, 0.0};
        };
        const MotionState1D s = state(), t = state();
        FixedProfile<8> p;
        // An admissible state can still be impossible to continue: at velocity 2 of 2 with
        // acceleration 1 and jerk 10, ramping down adds another 0.05. Refusals are therefore
        // skipped, not counted as failures.
        if (!PlanDirectionalVelocityTransition(p.Buffer(), s, t, box)) continue;
        ++planned;
        SCOPED_TRACE(k);
        EXPECT_TRUE(PhasesChain(p.Buffer(), kTol));
        EXPECT_TRUE(StaysInDirectionalBox(p.Buffer(), box, kTol));
        EXPECT_NEAR(p.EndRecord().velocity, t.velocity, kTol);
        EXPECT_NEAR(p.EndRecord().acceleration, t.acceleration, kTol);
    }
    // Keeps the test from passing emptily: if the planner refused nearly everything, the checks in
    // the loop would hardly run.
    EXPECT_GT(planned, 200);
}

}  // namespace
