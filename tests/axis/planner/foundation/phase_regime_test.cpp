/*
 * Steps the functions that append jerk, hold and cruise phases to a knot trajectory, and the
 * formulas for the velocity at which an acceleration must start falling. The appending tests reset
 * a KnotBuffer7 to one start knot, append through its view, and compare the result and the last
 * knot with worked numbers or a QuadState integration from knot 0. Buffer and view share their
 * storage, so a Reset through the buffer restarts the view as well. The last test fills that
 * storage to fix which fatal code each appender raises.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "axis/planner/foundation/phase_regime.h"
#include "axis/planner_test_support.h"

using namespace planner_test;

namespace {

constexpr double kTiny = std::numeric_limits<double>::denorm_min();

KnotSample At(double p, double v, double a) { return KnotSample{MakeExtendedPosition(p), v, a}; }

// Leaves no room for a further knot: zero-jerk phases that keep the last acceleration are appended
// until the view is full. For a KnotBuffer7 that is six phases after the start knot.
void Fill(KnotTrajectory t) {
    while (!t.IsFull()) t.AppendPhase(0.1, 0.0, t.Last().acceleration, PhaseTag::Free);
}

TEST(TimedJerkPhase, ShortBudgetEndsAtTheIntegratedState) {
    KnotBuffer7 b;
    b.Reset(At(1e12, 1.0, 0.5));
    KnotTrajectory t = b.View();
    const PhaseCandidate c{9, 2.0, 10.0, 4.5};
    // The candidate needs 2 s but the budget is 0.5 s, so its end values 10 and 4.5 must not
    // appear. Integrating jerk 2 from (1, 0.5) gives velocity 1 + 0.25 + 0.25 = 1.5 and
    // acceleration 1.5.
    PhaseStepResult r = AppendTimedJerkPhase(t, 0.5, 2.0, b.knots[0], c);
    EXPECT_FALSE(r.completed);
    // An unfinished phase names no successor: the candidate's regime 9 is answered only on
    // completion.
    EXPECT_EQ(r.nextRegime, 0u);
    EXPECT_EQ(r.duration, 0.5);
    QuadState q = QuadOf(b.knots[0]).After(0.5, 2.0);
    EXPECT_LT(Abs(Exact(r.position) - q.p), 1e-9);
    EXPECT_NEAR(r.velocity, static_cast<double>(q.v), 1e-14);
    EXPECT_NEAR(r.acceleration, static_cast<double>(q.a), 1e-14);
    ASSERT_EQ(t.Count(), 2u);
    const TrajectoryKnot& k = t.Last();
    EXPECT_LT(Abs(Exact(k.position) - q.p), 1e-9);
    EXPECT_EQ(k.velocity, r.velocity);
    EXPECT_EQ(k.time, 0.5);
    EXPECT_EQ(k.jerk, 2.0);
    EXPECT_EQ(k.tag, PhaseTag::Start);
}

TEST(TimedJerkPhase, LongBudgetEndsAtTheCandidatesExactEndState) {
    KnotBuffer7 b;
    b.Reset(At(-3.0, 1.0, 0.5));
    KnotTrajectory t = b.View();
    // A candidate whose end state is what jerk 2 gives after 1 s, up to
    // rounding: the exact values are taken.
    const PhaseCandidate c{13, 1.0, 2.5 + 1e-13, 2.5};
    PhaseStepResult r = AppendTimedJerkPhase(t, 3.0, 2.0, b.knots[0], c);
    EXPECT_TRUE(r.completed);
    EXPECT_EQ(r.nextRegime, 13u);
    EXPECT_EQ(r.duration, 1.0);
    // Integration gives 1 + 0.5 + 1 = 2.5; the 1e-13 added to the candidate makes this equality
    // fail if the integrated value were stored instead.
    EXPECT_EQ(r.velocity, c.endVelocity);
    EXPECT_EQ(r.acceleration, c.endAcceleration);
    // Only velocity and acceleration are taken from the candidate; the position still comes from
    // jerk 2 over the 1 s actually used.
    EXPECT_LT(Abs(Exact(r.position) - QuadOf(b.knots[0]).After(1.0, 2.0).p), 1e-12);
    EXPECT_EQ(t.Last().velocity, c.endVelocity);
    EXPECT_EQ(t.Last().time, 1.0);
}

TEST(TimedJerkPhase, NothingToDoReportsCompletion) {
    for (double budget : {0.0, -1.0}) {
        KnotBuffer7 b;
        b.Reset(At(2, 3, 4));
        // With no budget the step counts as completed although the candidate still wants 1 s. The
        // state answered is the start's velocity 3, not the candidate's 5, and no knot is added.
        PhaseStepResult r = AppendTimedJerkPhase(b.View(), budget, 1.0, b.knots[0], {7, 1.0, 5.0, 5.0});
        EXPECT_TRUE(r.completed);
        EXPECT_EQ(r.nextRegime, 7u);
        EXPECT_EQ(r.duration, 0.0);
        EXPECT_EQ(r.velocity, 3.0);
        EXPECT_EQ(b.count, 1u);
    }
    // An already reached candidate, with budget left.
    KnotBuffer7 b;
    b.Reset(At(2, 3, 4));
    // Here the candidate's own duration is 0, so the 5 s of budget are left untouched and the
    // regime changes at once.
    PhaseStepResult r = AppendTimedJerkPhase(b.View(), 5.0, 1.0, b.knots[0], {12, 0.0, 3.0, 4.0});
    EXPECT_TRUE(r.completed);
    EXPECT_EQ(r.nextRegime, 12u);
    EXPECT_EQ(b.count, 1u);
}

TEST(CommandedJerkPhase, AppendsTheIntegratedStateAndReportsTheStart) {
    KnotBuffer7 b;
    b.Reset(At(5e11, -2.0, 1.0));
    KnotTrajectory t = b.View();
    // There is no candidate here, so the phase takes the whole time it is given and is not
    // reported as completed.
    PhaseStepResult r = AppendCommandedJerkPhase(t, 0.8, -3.0);
    EXPECT_FALSE(r.completed);
    EXPECT_EQ(r.duration, 0.8);
    EXPECT_EQ(r.velocity, -2.0);  // the state before the phase
    QuadState q = QuadOf(b.knots[0]).After(0.8, -3.0);
    EXPECT_LT(Abs(Exact(t.Last().position) - q.p), 1e-9);
    EXPECT_NEAR(t.Last().acceleration, static_cast<double>(q.a), 1e-15);
    // A negative time is taken as 0.
    r = AppendCommandedJerkPhase(t, -1.0, 1.0);
    EXPECT_EQ(r.duration, 0.0);
    // The time stays at 0.8, so a negative request cannot move the trajectory's clock backward.
    EXPECT_EQ(t.Last().time, 0.8);
}

TEST(PhaseCandidateApply, AppendsItsExactEndAndAnswersItsRegime) {
    KnotBuffer7 b;
    b.Reset(At(0, 0, 0));
    KnotTrajectory t = b.View();
    // From rest, jerk 2 over 2 s gives velocity 2 * 4 / 2 = 4 and acceleration 4, the candidate's
    // own end values, and the position 2 * 8 / 6.
    EXPECT_EQ(ApplyPhaseCandidate(t, {3, 2.0, 4.0, 4.0}, 2.0), 3u);
    ASSERT_EQ(t.Count(), 2u);
    EXPECT_EQ(t.Last().velocity, 4.0);
    EXPECT_DOUBLE_EQ(t.Last().position.ToDouble(), 2.0 * 8 / 6);
    // A duration of 0 adds no knot, so the end values 9 and 9 are dropped, but the regime is still
    // answered.
    EXPECT_EQ(ApplyPhaseCandidate(t, {5, 0.0, 9.0, 9.0}, 2.0), 5u);
    EXPECT_EQ(t.Count(), 2u);
}

TEST(JerkPhaseToState, ReachesTheTargetWithTheFittedJerk) {
    KnotBuffer7 b;
    b.Reset(At(1e13, 1.0, 3.0));
    KnotTrajectory t = b.View();
    // With a linear acceleration the velocity changes by (a1^2 - a0^2) / (2 * jerk); solving for
    // the jerk gives the fit. The default jerk -1 plays no part while the velocities differ.
    KnotPhaseRecord r = AppendJerkPhaseToState(t, 4.0, 0.0, -1.0, PhaseTag::ApproachMaxVelocity);
    // (0 - 9) / (2 * 3) = -1.5, over 2 s.
    EXPECT_DOUBLE_EQ(r.jerk, -1.5);
    EXPECT_DOUBLE_EQ(r.duration, 2.0);
    // Integrating from the start knot with the returned pair proves the fit itself, since the end
    // knot holds the target values whatever the jerk was.
    QuadState q = QuadOf(b.knots[0]).After(r.duration, r.jerk);
    EXPECT_NEAR(static_cast<double>(q.v), 4.0, 1e-14);
    EXPECT_NEAR(static_cast<double>(q.a), 0.0, 1e-14);
    EXPECT_EQ(t.Last().velocity, 4.0);
    EXPECT_EQ(t.Last().acceleration, 0.0);
    EXPECT_EQ(t.Last().tag, PhaseTag::ApproachMaxVelocity);
    EXPECT_LT(Abs(Exact(t.Last().position) - q.p), 1e-9);
}

TEST(JerkPhaseToState, EqualVelocityUsesTheDefaultJerkAndEqualAccelerationAppendsNothing) {
    KnotBuffer7 b;
    b.Reset(At(0, 2.0, 1.0));
    KnotTrajectory t = b.View();
    // The fit would divide by the velocity difference, here 0. The default jerk 4 takes its place
    // and the duration is (3 - 1) / 4 = 0.5.
    KnotPhaseRecord r = AppendJerkPhaseToState(t, 2.0, 3.0, 4.0, PhaseTag::ReduceToStandstillPositive);
    EXPECT_EQ(r.jerk, 4.0);
    EXPECT_EQ(r.duration, 0.5);
    EXPECT_EQ(t.Count(), 2u);

    b.Reset(At(0, 2.0, 1.0));
    // Equal accelerations fit a jerk of 0, and a jerk of 0 gives no duration to divide out,
    // although the velocity is still 3 short.
    r = AppendJerkPhaseToState(t, 5.0, 1.0, 4.0, PhaseTag::ApproachMaxVelocity);
    EXPECT_EQ(r.jerk, 0.0);
    EXPECT_EQ(r.duration, 0.0);
    EXPECT_EQ(t.Count(), 1u);
    // No default jerk either: still nothing, never a NaN phase.
    r = AppendJerkPhaseToState(t, 5.0, 1.0, 0.0, PhaseTag::ApproachMaxVelocity);
    EXPECT_EQ(r.duration, 0.0);
    EXPECT_EQ(t.Count(), 1u);
}

TEST(HoldToVelocity, HoldsTheAccelerationUntilTheVelocity) {
    KnotBuffer7 b;
    b.Reset(At(0, 1.0, 2.0));
    KnotTrajectory t = b.View();
    // The duration is (5 - 1) / 2 = 2 s, and the position gained is 2 + 4 = 6.
    KnotPhaseRecord r = AppendHoldToVelocity(t, 5.0, 2.0, 0.0, PhaseTag::HoldMaxAcceleration);
    EXPECT_EQ(r.jerk, 0.0);
    EXPECT_EQ(r.duration, 2.0);
    EXPECT_EQ(t.Last().velocity, 5.0);
    EXPECT_DOUBLE_EQ(t.Last().position.ToDouble(), 1.0 * 2 + 2.0 * 4 / 2);
    // From acceleration 0 nothing is appended.
    b.Reset(At(0, 1.0, 0.0));
    // Dividing by acceleration 0 would give an endless phase.
    r = AppendHoldToVelocity(t, 5.0, 0.0, 0.0, PhaseTag::HoldMaxAcceleration);
    EXPECT_EQ(r.duration, 0.0);
    EXPECT_EQ(t.Count(), 1u);
    // A velocity already passed appends nothing either.
    b.Reset(At(0, 6.0, 2.0));
    // (5 - 6) / 2 = -0.5 s: a negative duration must not become a phase.
    r = AppendHoldToVelocity(t, 5.0, 2.0, 0.0, PhaseTag::HoldMaxAcceleration);
    EXPECT_EQ(t.Count(), 1u);
}

TEST(Cruise, RunsOverWhatIsLeftOfTheBudget) {
    KnotBuffer7 b;
    b.Reset(At(10, 3.0, 0.0));
    KnotTrajectory t = b.View();
    // 1.5 s of the 5 s are already used, so the cruise lasts 3.5 s. The answered budget is the
    // full 5, not the remainder.
    CruiseResult r = AppendCruise(t, 5.0, 1.5, PhaseTag::CruiseMaxVelocity);
    EXPECT_EQ(r.budget, 5.0);
    EXPECT_TRUE(r.done);
    EXPECT_EQ(t.Last().time, 3.5);
    EXPECT_EQ(t.Last().jerk, 0.0);
    EXPECT_EQ(t.Last().tag, PhaseTag::CruiseMaxVelocity);
    EXPECT_DOUBLE_EQ(t.Last().position.ToDouble(), 10 + 3.0 * 3.5);
    // A used time beyond the budget gives a phase of duration 0.
    AppendCruise(t, 1.0, 2.0, PhaseTag::CruiseMinVelocity);
    // Unlike the hold above, a cruise of length 0 still adds its knot: the count goes from 2 to 3
    // while the time stands still.
    EXPECT_EQ(t.Count(), 3u);
    EXPECT_EQ(t.Last().time, 3.5);
}

TEST(ApproachAndCruise, ApproachesTheBoundAndCruisesForTheRest) {
    const UpperLimitBox box{10.0, -4.0, 4.0, -2.0, 2.0};
    KnotBuffer7 b;
    b.Reset(At(0, 9.0, 2.0));  // 2^2 / (2 * 2) = 1 below the bound: a 1 s approach with jmin
    KnotTrajectory t = b.View();
    // The approach ends at 9 + 2 * 1 - 2 * 1 / 2 = 10 with acceleration 0, and the cruise fills
    // the remaining 2 s.
    EXPECT_EQ(AppendApproachAndCruise(t, 3.0, box), 3.0);
    ASSERT_EQ(t.Count(), 3u);
    EXPECT_EQ(b.knots[1].tag, PhaseTag::ApproachMaxVelocity);
    EXPECT_EQ(b.knots[1].velocity, 10.0);
    EXPECT_EQ(b.knots[1].acceleration, 0.0);
    EXPECT_EQ(b.knots[1].jerk, box.jmin);
    EXPECT_DOUBLE_EQ(b.knots[1].time, 1.0);
    EXPECT_EQ(b.knots[2].tag, PhaseTag::CruiseMaxVelocity);
    EXPECT_DOUBLE_EQ(b.knots[2].time, 3.0);
    // A budget shorter than the approach: no cruise.
    b.Reset(At(0, 9.0, 2.0));
    // Cut off after 0.5 s, the approach has reached 9 + 1 - 0.25 = 9.75, so there is no bound to
    // cruise at yet.
    AppendApproachAndCruise(t, 0.5, box);
    EXPECT_EQ(t.Count(), 2u);
    EXPECT_EQ(t.Last().time, 0.5);
}

TEST(VelocityThresholds, WhereAHeldAccelerationMustStartFalling) {
    // Ramping acceleration 2 down with jerk -4 still adds 2^2 / (2 * 4) = 0.5, hence 10 - 0.5. An
    // acceleration that is 0 or already negative adds nothing, so the bound itself is the
    // threshold.
    EXPECT_DOUBLE_EQ(MaxVelocityThreshold(2.0, 10.0, -4.0), 9.5);
    EXPECT_DOUBLE_EQ(MaxVelocityThreshold(-2.0, 10.0, -4.0), 10.0);
    EXPECT_DOUBLE_EQ(MaxVelocityThreshold(0.0, 10.0, -4.0), 10.0);
    EXPECT_DOUBLE_EQ(MinVelocityThreshold(-2.0, -10.0, 4.0), -9.5);
    EXPECT_DOUBLE_EQ(MinVelocityThreshold(2.0, -10.0, 4.0), -10.0);

    const LimitBox box{-10.0, 10.0, -3.0, 3.0, -4.0, 4.0};
    // The overloads only pick the bound and jerk out of their record. The last two records hold
    // one positive jerk, 4, which must act as -4 here.
    EXPECT_DOUBLE_EQ(MaxVelocityThreshold(2.0, box), 9.5);
    EXPECT_DOUBLE_EQ(MinVelocityThreshold(-2.0, box), -9.5);
    EXPECT_DOUBLE_EQ(MaxVelocityThreshold(2.0, UpperLimitBox{10.0, -3.0, 3.0, -4.0, 4.0}), 9.5);
    EXPECT_DOUBLE_EQ(MaxVelocityThreshold(2.0, ApproachLimits{10.0, -3.0, 3.0, 4.0}), 9.5);
    EXPECT_DOUBLE_EQ(MaxVelocityThreshold(2.0, SymmetricApproachLimits{10.0, 3.0, 4.0}), 9.5);
    // A jerk limit of the wrong sign keeps the quotient's sign.
    const LimitBox flat{-10.0, 10.0, -3.0, 3.0, 0.0, 0.0};
    // A jerk of 0 never ends the ramp: 4 / 0 is infinite, so every finite velocity lies past the
    // threshold.
    EXPECT_EQ(MaxVelocityThreshold(2.0, flat), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(MinVelocityThreshold(-2.0, flat), std::numeric_limits<double>::infinity());
    (void)kTiny;
}

TEST(VelocityThresholds, RampingDownFromTheThresholdEndsAtTheBound) {
    for (double a : {0.5, 1.0, 2.5}) {
        for (double j : {-0.5, -3.0}) {
            // For acceleration 1 and jerk -0.5 the ramp takes 2 s and adds 1, so it has to start
            // at 6 to end at 7.
            double v = MaxVelocityThreshold(a, 7.0, j);
            // Integrate the ramp in small steps until the acceleration is 0.
            const int n = 10000;
            double dt = -a / j / n, acc = a;
            for (int k = 0; k < n; ++k) {
                double next = acc + j * dt;
                // The mean of both ends is exact for a linear acceleration, so only rounding
                // separates v from 7.
                v += (acc + next) / 2 * dt;
                acc = next;
            }
            EXPECT_NEAR(v, 7.0, 1e-12) << a << " " << j;
        }
    }
}

TEST(RegimeTags, CaseOfABrakingCandidate) {
    const PhaseTag want[] = {PhaseTag::ReduceToStandstillNegative, PhaseTag::ReduceToStandstillPositive,
                             PhaseTag::HoldAccelerationNegative,   PhaseTag::HoldBrakingPositive,
                             PhaseTag::HoldBrakingNegative,        PhaseTag::HoldAccelerationPositive};
    for (uint64_t c = 0; c < 6; ++c) EXPECT_EQ(RegimeTagOfCase6(c), want[c]) << c;
}

// The call runs in a child process, because the trap ends the process instead of raising a code
// that RaisedCode could return.
TEST(RegimeTagsDeathTest, CaseOutsideTheSixTraps) { EXPECT_DEATH(RegimeTagOfCase6(6), ""); }

TEST(PhaseAppenders, FullStorageIsFatalWithTheCodeOfTheAppender) {
    KnotBuffer7 b;
    b.Reset(At(0, 1.0, 1.0));
    KnotTrajectory t = b.View();
    Fill(t);
    // Two codes are in use: the appenders that run for a given time raise the index code, the two
    // that run to a target state raise the absent-value code.
    const uint32_t timed = FatalErrorCode(kFatalIndexOutOfBounds);
    const uint32_t targeted = FatalErrorCode(kFatalAbsentValue);
    EXPECT_EQ(RaisedCode([&] { AppendTimedJerkPhase(t, 1.0, 1.0, t.Last(), {0, 1.0, 0, 0}); }), timed);
    EXPECT_EQ(RaisedCode([&] { AppendCommandedJerkPhase(t, 1.0, 1.0); }), timed);
    EXPECT_EQ(RaisedCode([&] { ApplyPhaseCandidate(t, {0, 1.0, 0, 0}, 1.0); }), timed);
    EXPECT_EQ(RaisedCode([&] { AppendCruise(t, 1.0, 0.0, PhaseTag::CruiseMaxVelocity); }), timed);
    // The target has to differ from the last state, or nothing would be appended and no code
    // raised.
    EXPECT_EQ(RaisedCode([&] { AppendJerkPhaseToState(t, 5.0, 0.0, 1.0, PhaseTag::ApproachMaxVelocity); }),
              targeted);
    EXPECT_EQ(RaisedCode([&] { AppendHoldToVelocity(t, 5.0, 1.0, 0.0, PhaseTag::HoldMaxAcceleration); }), targeted);
    // Nothing to append is no error, even when full.
    EXPECT_EQ(RaisedCode([&] { AppendTimedJerkPhase(t, 0.0, 1.0, t.Last(), {0, 1.0, 0, 0}); }), 0u);
    // None of the refused calls changed the count.
    EXPECT_EQ(b.count, 7u);
}

}  // namespace
