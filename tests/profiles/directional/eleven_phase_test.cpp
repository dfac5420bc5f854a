/*
 * Tests the complete directional planner, from case selection to the finished plan. Hand-picked
 * and seeded random problems are planned, then checked for soundness: right start, exact end,
 * continuous phases, bounds kept in each direction. Durations are compared with the ordinary
 * point-to-point planner, which must agree for symmetric limits and otherwise brackets the result
 * through a stricter and a wider box. Further tests cover the choice between forward and mirrored
 * plans, buffers that are too small, rejected input and memory use.
 */
#include "profiles/directional/eleven_phase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "directional_checks.h"
#include "ortelia/ortelia.h"
#include "profiles/directional/directional_transition.h"
#include "profiles/point_to_point/point_to_point.h"

namespace {

using test::PhasesChain;
using test::StaysInDirectionalBox;

constexpr double kTol = 1e-9;

::testing::AssertionResult EndsExactlyAt(const PhaseBuffer& b, const MotionState1D& t) {
    // Plain == is intended: the last record must hold the target's own values. A NaN in either
    // state fails too, since it compares unequal to everything.
    const PhaseRecord& e = b.EndRecord();
    if (e.velocity == t.velocity && e.acceleration == t.acceleration && e.position == t.position)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "ends at (" << e.velocity << ", " << e.acceleration << ", "
                                         << e.position << ")";
}

// A sound plan: continuous from record 0 at the start, inside each
// direction's bounds, exactly at the target.
void ExpectSoundPlan(const PhaseBuffer& b, const MotionState1D& s, const MotionState1D& t,
                     const DirectionalLimitBox& box) {
    EXPECT_EQ(b.records[0].time, 0.0);
    EXPECT_NEAR(b.records[0].velocity, s.velocity, 1e-12);
    EXPECT_NEAR(b.records[0].acceleration, s.acceleration, 1e-12);
    EXPECT_NEAR(b.records[0].position, s.position, 1e-12);
    EXPECT_TRUE(EndsExactlyAt(b, t));
    EXPECT_TRUE(PhasesChain(b, kTol)) << test::Dump(b);
    EXPECT_TRUE(StaysInDirectionalBox(b, box, kTol));
}

// Intersects the forward and backward windows, so its bounds hold whichever way the axis moves.
// Limits {2, 1, 3, 5} give [-3, 1] forward and [-1, 3] backward, hence [-1, 1] here.
LimitBox StrictBox(const DirectionalLimitBox& b) {
    return {b.vmin, b.vmax, std::fmax(b.aminForward, b.aminBackward), std::fmin(b.amaxForward, b.amaxBackward),
            b.jmin, b.jmax};
}

TEST(PlanDirectionalMove, StartAtTargetGivesSingleRecord) {
    ElevenPhaseProfile p;
    const DirectionalLimitBox sym = DirectionalBoxFromLimitSet({2.0, 1.0, 1.0, 5.0});
    // A position gap of 1e-13 counts as already there. The plan succeeds with no phases, and
    // record 0 keeps the start's 3.0 instead of taking the target's value.
    ASSERT_TRUE(PlanDirectionalMove(p.Buffer(), {0.5, 0.2, 3.0}, {0.5, 0.2, 3.0 + 1e-13}, sym));
    EXPECT_EQ(p.Count(), 0u);
    EXPECT_EQ(p.records[0].position, 3.0);
    const DirectionalLimitBox asym = DirectionalBoxFromLimitSet({2.0, 1.0, 3.0, 5.0});
    ASSERT_TRUE(PlanDirectionalMove(p.Buffer(), {0.5, 0.2, 3.0}, {0.5, 0.2, 3.0}, asym));
    EXPECT_EQ(p.Count(), 0u);
}

TEST(PlanDirectionalMove, RejectsStatesOutsideTheirDirection) {
    ElevenPhaseProfile p;
    const DirectionalLimitBox box = DirectionalBoxFromLimitSet({2.0, 1.0, 3.0, 5.0});
    // Acceleration 2 is allowed only while braking backward motion.
    EXPECT_FALSE(PlanDirectionalMove(p.Buffer(), {0.5, 2.0, 0.0}, {0.0, 0.0, 4.0}, box));
    // The same acceleration passes once the velocity is negative, because the backward window
    // reaches up to 3.
    EXPECT_TRUE(PlanDirectionalMove(p.Buffer(), {-0.5, 2.0, 0.0}, {0.0, 0.0, 4.0}, box));
    EXPECT_FALSE(PlanDirectionalMove(p.Buffer(), {0.0, 0.0, 0.0}, {0.5, 1.0 + 1e-6, 4.0}, box));
    // NaN needs its own cases: comparisons with it are false, so a range test phrased as "below
    // min or above max" would let it through.
    EXPECT_FALSE(PlanDirectionalMove(p.Buffer(), {NAN, 0.0, 0.0}, {0.0, 0.0, 4.0}, box));
    EXPECT_FALSE(PlanDirectionalMove(p.Buffer(), {0.0, 0.0, 0.0}, {0.0, 0.0, NAN}, box));
    EXPECT_FALSE(PlanDirectionalMove(p.Buffer(), {0.0, 0.0, 0.0}, {3.0, 0.0, 4.0}, box));
}

// Equal pairs in both directions: the same plan as the ordinary planner.
TEST(PlanDirectionalMove, SymmetricLimitsMatchPointToPointPlanner) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int k = 0; k < 100; ++k) {
        // The 0.0 deceleration is a placeholder; sym below repeats the acceleration in its place,
        // which makes both directions' windows equal. Values in a braced list are drawn from left
        // to right, so the seed gives the same order of draws on each run.
        const LimitSet set{1.0 + std::fabs(u(rng)) * 2.0, 0.5 + std::fabs(u(rng)), 0.0, 1.0 + 5.0 * std::fabs(u(rng))};
        const LimitSet sym{set.velocity, set.acceleration, set.acceleration, set.jerk};
        const MotionState1D s{u(rng) * sym.velocity, u(rng) * sym.acceleration, 10.0 * u(rng)};
        const MotionState1D t{u(rng) * sym.velocity, u(rng) * sym.acceleration, 10.0 * u(rng)};
        SCOPED_TRACE(k);
        ElevenPhaseProfile p;
        SevenPhaseProfile q;
        const bool a = PlanDirectionalMove(p.Buffer(), s, t, DirectionalBoxFromLimitSet(sym));
        const bool b = PlanPointToPointMove(q.Buffer(), s, t,
                                            {-sym.velocity, sym.velocity, -sym.acceleration, sym.acceleration,
                                             -sym.jerk, sym.jerk});
        // Some random states cannot be planned, for instance when the velocity limit is passed
        // before the acceleration can be brought to 0. Both planners must then refuse alike, so
        // the verdicts are compared before the case is skipped.
        ASSERT_EQ(a, b);
        if (!a) continue;
        EXPECT_LE(p.Count(), kPointToPointPhases);
        // The tolerance is relative for durations above 1 and absolute below, so short moves are
        // not held to less than rounding error.
        EXPECT_NEAR(p.GetEndTime(), q.GetEndTime(), 1e-12 * std::fmax(1.0, q.GetEndTime()));
        EXPECT_EQ(p.GetEndState().position, q.GetEndState().position);
        EXPECT_EQ(p.GetEndState().velocity, q.GetEndState().velocity);
        EXPECT_EQ(p.GetEndState().acceleration, q.GetEndState().acceleration);
    }
}

struct MoveCase {
    const char* name;
    LimitSet limits;
    MotionState1D start, target;
};

class DirectionalMoveCaseTest : public ::testing::TestWithParam<MoveCase> {};

TEST_P(DirectionalMoveCaseTest, PlanIsSoundAndNotSlowerThanStrictBounds) {
    const MoveCase& c = GetParam();
    const DirectionalLimitBox box = DirectionalBoxFromLimitSet(c.limits);
    ElevenPhaseProfile p;
    ASSERT_TRUE(PlanDirectionalMove(p.Buffer(), c.start, c.target, box));
    ExpectSoundPlan(p.Buffer(), c.start, c.target, box);
    // The stricter pair in both directions is admissible, so no faster
    // directional plan can be slower than it.
    SevenPhaseProfile strict;
    // The strict planner may decline a case the directional one accepts. BrakeStrongerThanSpeedUp
    // starts with acceleration -1, inside the forward window [-2, 0.5] but outside the strict
    // [-0.5, 0.5]. Soundness has been checked by then either way.
    if (PlanPointToPointMove(strict.Buffer(), c.start, c.target, StrictBox(box))) {
        EXPECT_LE(p.GetEndTime(), strict.GetEndTime() * (1.0 + 1e-9)) << test::Dump(p.Buffer());
    }
}

// OvershootAndReturn cannot stop in time: from 1.5 with jerk 10 the braking peaks at sqrt(15) =
// 3.87, below the limit of 4, lasts about 0.77 and covers about 0.58, more than the 0.2 available.
// The plan has to come back through zero velocity.
INSTANTIATE_TEST_SUITE_P(
    Edges, DirectionalMoveCaseTest,
    ::testing::Values(
        MoveCase{"RestToRestForward", {2.0, 1.0, 3.0, 5.0}, {0, 0, 0}, {0, 0, 10}},
        MoveCase{"RestToRestBackward", {2.0, 1.0, 3.0, 5.0}, {0, 0, 0}, {0, 0, -10}},
        MoveCase{"ShortHop", {2.0, 1.0, 3.0, 5.0}, {0, 0, 0}, {0, 0, 0.05}},
        MoveCase{"EqualVelocityDifferentPosition", {2.0, 1.0, 3.0, 5.0}, {0.5, 0, 0}, {0.5, 0, 3.0}},
        MoveCase{"ReverseThroughZero", {2.0, 1.0, 4.0, 10.0}, {-1.0, 0, 0}, {1.0, 0, 0.5}},
        MoveCase{"OvershootAndReturn", {2.0, 1.0, 4.0, 10.0}, {1.5, 0, 0}, {0, 0, 0.2}},
        MoveCase{"BrakeStrongerThanSpeedUp", {3.0, 0.5, 2.0, 4.0}, {2.0, -1.0, 0}, {-1.0, 0.0, 1.0}},
        MoveCase{"SpeedUpStrongerThanBrake", {3.0, 2.0, 0.5, 4.0}, {-1.0, 0.3, 0}, {1.0, -0.2, 4.0}}),
    [](const ::testing::TestParamInfo<MoveCase>& i) { return std::string(i.param.name); });

TEST(PlanDirectionalMove, JerkBeyondClampIsLimited) {
    DirectionalLimitBox box = DirectionalBoxFromLimitSet({2.0, 1.0, 3.0, 2.0});
    // Only the upper jerk bound is huge, so a plan mixes 1e20 with the ordinary -2; the loop shows
    // that each bound is treated by itself.
    box.jmax = 1e25;
    ElevenPhaseProfile p;
    ASSERT_TRUE(PlanDirectionalMove(p.Buffer(), {0, 0, 0}, {0, 0, 10}, box));
    for (uint32_t i = 0; i < p.Count(); ++i) {
        const double j = p.records[i].jerk;
        EXPECT_TRUE(j == 1e20 || j == -2.0 || j == 0.0) << j;
    }
    // Bounds are judged against the limited jerk, since the box with 1e25 would also accept jerks
    // above the clamp.
    DirectionalLimitBox clamped = box;
    clamped.jmax = 1e20;
    // Phases of 1e-20 s vanish in the times, so only the states are checked.
    EXPECT_TRUE(EndsExactlyAt(p.Buffer(), {0, 0, 10}));
    EXPECT_TRUE(StaysInDirectionalBox(p.Buffer(), clamped, kTol));
}

TEST(PlanDirectionalMove, VelocityChangeThatEndsAtTargetIsUsed) {
    const DirectionalLimitBox box = DirectionalBoxFromLimitSet({2.0, 1.0, 4.0, 10.0});
    FixedProfile<8> v;
    ASSERT_TRUE(PlanDirectionalVelocityTransition(v.Buffer(), {-1.0, 0.0, 2.0}, {1.0, 0.0, 0.0}, box));
    // The end position of a pure velocity change is used as the target position, so that change
    // alone completes the move and no position phases are needed. The plan must then match it in
    // phase count and duration.
    const MotionState1D target{1.0, 0.0, v.GetEndPosition()};
    ElevenPhaseProfile p;
    EXPECT_EQ(SelectDirectionalMoveCase(p.Buffer(), {-1.0, 0.0, 2.0}, target, box),
              DirectionalMoveCase::VelocityChangeOnly);
    ASSERT_TRUE(PlanDirectionalMove(p.Buffer(), {-1.0, 0.0, 2.0}, target, box));
    EXPECT_EQ(p.Count(), v.Count());
    EXPECT_DOUBLE_EQ(p.GetEndTime(), v.GetEndTime());
    ExpectSoundPlan(p.Buffer(), {-1.0, 0.0, 2.0}, target, box);
}

TEST(SelectDirectionalMoveCase, CasesInOrder) {
    const DirectionalLimitBox asym = DirectionalBoxFromLimitSet({2.0, 1.0, 3.0, 5.0});
    const DirectionalLimitBox sym = DirectionalBoxFromLimitSet({2.0, 1.0, 1.0, 5.0});
    ElevenPhaseProfile p;
    EXPECT_EQ(SelectDirectionalMoveCase(p.Buffer(), {1, 0, 0}, {1, 0, 0}, sym), DirectionalMoveCase::AtTarget);
    EXPECT_EQ(SelectDirectionalMoveCase(p.Buffer(), {1, 0, 0}, {1, 0, 5}, sym), DirectionalMoveCase::SevenPhase);
    EXPECT_EQ(SelectDirectionalMoveCase(p.Buffer(), {1, 0, 0}, {1, 0, 5}, asym),
              DirectionalMoveCase::BothOrientations);
    // Four phases are too few for an asymmetric move, which selection reports as Fail and the
    // planner as false.
    FixedProfile<4> small;
    EXPECT_EQ(SelectDirectionalMoveCase(small.Buffer(), {1, 0, 0}, {1, 0, 5}, asym), DirectionalMoveCase::Fail);
    EXPECT_FALSE(PlanDirectionalMove(small.Buffer(), {1, 0, 0}, {1, 0, 5}, asym));
}

TEST(PlanDirectionalMove, SevenPhaseCaseNeedsRoomForSeven) {
    const DirectionalLimitBox sym = DirectionalBoxFromLimitSet({2.0, 1.0, 1.0, 5.0});
    FixedProfile<6> p;
    // A short buffer ends differently here than in the asymmetric case: with symmetric limits and
    // room for six phases, the planner raises an error instead of returning false.
    EXPECT_THROW(PlanDirectionalMove(p.Buffer(), {0, 0, 0}, {0, 0, 5}, sym), KyRaised);
}

// The first strategy that applies ends the driver: a two-phase plan that
// keeps the direction of motion is taken although three jerk phases reach
// the same target too.
TEST(PlanDirectionalMoveForward, TwoJerkPhasesWinOverLaterStrategies) {
    const DirectionalLimitBox box{-2.0, 2.0, -3.0, 1.0, -1.0, 3.0, -1.0, 1.0};
    const MotionState1D s{0, 0, 0}, t{1, 0, 1};
    ElevenPhaseProfile p;
    ASSERT_TRUE(PlanDirectionalMoveForward(p.Buffer(), s, t, box));
    ASSERT_EQ(p.Count(), 2u);
    EXPECT_EQ(p.records[0].jerk, 1.0);
    EXPECT_EQ(p.records[1].jerk, -1.0);
    EXPECT_NEAR(p.records[1].time, 1.0, 1e-12);
    EXPECT_NEAR(p.GetEndTime(), 2.0, 1e-12);
    EXPECT_NEAR(p.records[1].acceleration, 1.0, 1e-12);
    ElevenPhaseProfile q;
    // A strategy called directly reads its start from record 0, so the buffer must be reset first;
    // the driver above receives the start as an argument.
    q.Buffer().Reset(s);
    EXPECT_TRUE(TryThreeJerkPhases(q.Buffer(), t, box));
}

// The sign of the jerk marks which plan is stored. A fresh store accepts the first plan, the
// second lasts equally long (1.0) and is dropped, and the third replaces it with 0.5. A plan must
// be strictly shorter to win.
TEST(KeepFasterPlan, FirstAmongEqualStays) {
    ElevenPhaseProfile a, b;
    a.Buffer().Reset({0, 0, 0});
    a.Buffer().AppendPhaseByJerk(1.0, 1.0, false);
    b.Buffer().Reset({0, 0, 0});
    b.Buffer().AppendPhaseByJerk(1.0, -1.0, false);
    BestPlanStore store;
    KeepFasterPlan(a.Buffer(), store);
    KeepFasterPlan(b.Buffer(), store);
    EXPECT_EQ(store.records[0].jerk, 1.0);
    b.Buffer().Reset({0, 0, 0});
    b.Buffer().AppendPhaseByJerk(0.5, -1.0, false);
    KeepFasterPlan(b.Buffer(), store);
    EXPECT_EQ(store.records[0].jerk, -1.0);
}

TEST(PlanMoveIntoProfile11, CommitsOnlyOnSuccessWithRoomForEleven) {
    const LimitSet set{2.0, 1.0, 3.0, 5.0};
    ElevenPhaseProfile p;
    EXPECT_TRUE(PlanMoveIntoProfile11({0, 0, 0}, {0, 0, 4.0}, set, p));
    EXPECT_TRUE(p.IsValid());
    // Velocity 3 exceeds the limit of 2. The failure also clears the validity left by the
    // successful call before it, so a caller cannot mistake the earlier plan for the new one.
    EXPECT_FALSE(PlanMoveIntoProfile11({3.0, 0, 0}, {0, 0, 4.0}, set, p));
    EXPECT_FALSE(p.IsValid());
    SevenPhaseProfile small;
    // The same move succeeded above, so the refusal comes from the capacity of seven alone, and it
    // is reported by the return value without raising an error.
    EXPECT_FALSE(PlanMoveIntoProfile11({0, 0, 0}, {0, 0, 4.0}, set, small));
    EXPECT_FALSE(small.IsValid());
}

struct RandomProblem {
    LimitSet set;
    MotionState1D start, target;
};

// States whose acceleration lies in [lo, hi] and that can bring the
// acceleration to 0 without leaving the velocity range.
class RandomProblems {
public:
    explicit RandomProblems(uint32_t seed) : rng_(seed) {}
    // Draws whole problems until both states pass Recoverable. With bothWindows the accelerations
    // fit either direction, which the strict planner requires; without it they need to fit only
    // the window of their own direction.
    RandomProblem Next(bool bothWindows) {
        for (;;) {
            RandomProblem p;
            p.set = {0.5 + 3.0 * U(), 0.2 + 3.0 * U(), 0.2 + 3.0 * U(), 0.5 + 10.0 * U()};
            p.start = State(p.set, bothWindows);
            p.target = State(p.set, bothWindows);
            if (Recoverable(p.set, p.start) && Recoverable(p.set, p.target)) return p;
        }
    }

private:
    double U() { return u_(rng_); }
    MotionState1D State(const LimitSet& set, bool bothWindows) {
        // One velocity in five is exactly 0, a value a continuous draw would practically never
        // give although the direction, and with it the window, changes there.
        const double v = U() < 0.2 ? 0.0 : (2.0 * U() - 1.0) * set.velocity;
        // The smaller of the two magnitudes fits both windows: acceleration 1 and deceleration 3
        // give [-1, 1].
        double lo = -std::fmin(set.acceleration, set.deceleration), hi = -lo;
        if (!bothWindows) {
            // Standstill is treated as forward. With acceleration 1 and deceleration 3 the range
            // is [-3, 1] for v >= 0 and [-1, 3] for v < 0.
            lo = v >= 0.0 ? -set.deceleration : -set.acceleration;
            hi = v >= 0.0 ? set.acceleration : set.deceleration;
        }
        const double a = U() < 0.4 ? 0.0 : lo + (hi - lo) * U();
        return {v, a, 20.0 * (2.0 * U() - 1.0)};
    }
    static bool Recoverable(const LimitSet& set, const MotionState1D& m) {
        // Bringing the acceleration to 0 at full jerk changes the velocity by a|a|/(2j), with the
        // sign of a. For a limit of 2, v = 1.8, a = 1 and jerk 2 end at 2.05, so that state is
        // dropped.
        return std::fabs(m.velocity + m.acceleration * std::fabs(m.acceleration) / (2.0 * set.jerk)) <= set.velocity;
    }
    std::mt19937 rng_;
    std::uniform_real_distribution<double> u_{0.0, 1.0};
};

std::string Describe(const RandomProblem& p) {
    char s[300];
    // Seventeen significant digits restore a double exactly, so a failing case can be copied from
    // the trace into a test of its own. Ten numbers of at most 24 characters plus the text fit
    // into 300.
    std::snprintf(s, sizeof s, "s=(%.17g, %.17g, %.17g) t=(%.17g, %.17g, %.17g) set={%.17g, %.17g, %.17g, %.17g}",
                  p.start.velocity, p.start.acceleration, p.start.position, p.target.velocity,
                  p.target.acceleration, p.target.position, p.set.velocity, p.set.acceleration, p.set.deceleration,
                  p.set.jerk);
    return s;
}

// States anywhere in their direction's window: every plan is sound, and the
// result is the earlier of the two orientations, the mirrored one on ties.
TEST(PlanDirectionalMove, SeededRandomAsymmetricPlansAreSound) {
    RandomProblems gen(20261216);
    int planned = 0;
    constexpr int kCases = 500;
    for (int k = 0; k < kCases; ++k) {
        const RandomProblem c = gen.Next(false);
        const DirectionalLimitBox box = DirectionalBoxFromLimitSet(c.set);
        SCOPED_TRACE(Describe(c));
        ElevenPhaseProfile p, fwd, mir;
        if (!PlanDirectionalMove(p.Buffer(), c.start, c.target, box)) continue;
        ++planned;
        ExpectSoundPlan(p.Buffer(), c.start, c.target, box);
        // The other cases do not run both orientations, so there is no pair to compare the result
        // with.
        if (SelectDirectionalMoveCase(fwd.Buffer(), c.start, c.target, box) != DirectionalMoveCase::BothOrientations)
            continue;
        // Each orientation is planned into its own profile, so neither overwrites the other or the
        // result p.
        const bool f = PlanDirectionalMoveForward(fwd.Buffer(), c.start, c.target, box);
        const bool m = PlanDirectionalMoveMirrored(mir.Buffer(), c.start, c.target, box);
        ASSERT_TRUE(f || m);
        // The tie rule is part of the contract, hence <= and not <. When the forward attempt
        // failed, its end time is not read.
        const bool mirroredWins = m && (!f || mir.GetEndTime() <= fwd.GetEndTime());
        const Profile& pick = mirroredWins ? static_cast<const Profile&>(mir) : fwd;
        // Equal without tolerance: the planner must return the winning plan itself, and the phase
        // count and jerks confirm which one it was.
        EXPECT_EQ(p.GetEndTime(), pick.GetEndTime());
        ASSERT_EQ(p.Count(), pick.Count());
        for (uint32_t i = 0; i < p.Count(); ++i) EXPECT_EQ(p.records[i].jerk, pick.records[i].jerk);
    }
    // Skipped cases would let the loop pass without testing anything, so more than 400 of the 500
    // must have produced a plan.
    EXPECT_GT(planned, kCases * 8 / 10);
}

// States inside both windows: the ordinary planner with the stricter bound of
// each pair gives an admissible plan and the one with the wider bound a
// relaxation, so the directional plan exists and its duration lies between.
TEST(PlanDirectionalMove, SeededRandomDurationsLieBetweenStrictAndHullPlans) {
    RandomProblems gen(77);
    for (int k = 0; k < 400; ++k) {
        const RandomProblem c = gen.Next(true);
        const DirectionalLimitBox box = DirectionalBoxFromLimitSet(c.set);
        SCOPED_TRACE(Describe(c));
        SevenPhaseProfile strict, hull;
        if (!PlanPointToPointMove(strict.Buffer(), c.start, c.target, StrictBox(box))) continue;
        ElevenPhaseProfile p;
        // Once the strict plan exists the directional planner may not refuse, because that plan
        // already obeys both windows.
        ASSERT_TRUE(PlanDirectionalMove(p.Buffer(), c.start, c.target, box));
        ExpectSoundPlan(p.Buffer(), c.start, c.target, box);
        EXPECT_LE(p.GetEndTime(), strict.GetEndTime() * (1.0 + 1e-9));
        // With acceleration 1 and deceleration 3 this wider box allows [-3, 3] in both directions.
        // The directional plan is one of the motions it permits, so it cannot be faster, apart
        // from 1e-9 of relative rounding.
        if (PlanPointToPointMove(hull.Buffer(), c.start, c.target, HullLimitBox(box))) {
            EXPECT_GE(p.GetEndTime(), hull.GetEndTime() * (1.0 - 1e-9));
        }
    }
}

TEST(PlanDirectionalMove, PlanningAllocatesNothing) {
    const DirectionalLimitBox box = DirectionalBoxFromLimitSet({2.0, 1.0, 4.0, 10.0});
    ElevenPhaseProfile p;
    // The profile and box exist before the first reading, so the difference covers the planning
    // calls. Both moves have asymmetric limits: one reverses through zero, the other overshoots
    // and returns.
    const OrteliaMemStats before = OrteliaGetMemStats();
    EXPECT_TRUE(PlanDirectionalMove(p.Buffer(), {-1.0, 0.0, 0.0}, {1.0, 0.0, 0.5}, box));
    EXPECT_TRUE(PlanDirectionalMove(p.Buffer(), {1.5, 0.0, 0.0}, {0.0, 0.0, 0.2}, box));
    const OrteliaMemStats after = OrteliaGetMemStats();
    EXPECT_EQ(after.allocations, before.allocations);
}

}  // namespace
