/*
 * Checks the step monitors, which accept or reject each new motion state by comparing it with the
 * last accepted one under limits and tolerances. The first finite state is only stored; later ones
 * pass checks of velocity, acceleration, displacement and velocity change. A rejected state leaves
 * the stored one in place, so the next sample is still measured from the last good one, while a
 * non-finite time step clears it. Planned profiles and an override move must pass, and hand-made
 * steps that break one bound must fail in the check that owns it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "axis/monitors/step_monitor.h"
#include "ortelia/ortelia.h"
#include "profiles/point_to_point/point_to_point.h"
#include "profiles/setpoints/setpoint_sources.h"

namespace {

// Runs f and returns the code it raised, or 0 when it returns normally. Other exception types are
// not caught and fail the test.
template <class F>
uint32_t RaisedCode(F&& f) {
    try {
        f();
    } catch (const KyRaised& r) {
        return r.code;
    }
    return 0;
}

constexpr StepTolerances kTol = {1e-6, 1e-6, 1e-6, 1e-6, 1e-6, 1e-6};
const LimitBox kBox = {-2.0, 2.0, -5.0, 5.0, -50.0, 50.0};
// Speeding up may use 5 but braking just 4, so the band depends on the direction of travel: -4 to
// 5 when moving forward.
const LimitSet kSet = {2.0, 5.0, 4.0, 50.0};
const double kNan = std::nan("");

LimitBoxMonitor BoxMonitor(const LimitBox& box = kBox) {
    LimitBoxMonitor m;
    m.limits = box;
    m.tolerances = kTol;
    return m;
}

LimitSetMonitor SetMonitor(const LimitSet& set = kSet) {
    LimitSetMonitor m;
    m.limits = set;
    m.tolerances = kTol;
    return m;
}

// Takes velocity, acceleration, position, the same order as MotionState1D. The position is split
// into an extended position, which the static checks work on.
KnotSample Knot(double v, double a, double p) {
    KnotSample k;
    k.position = MakeExtendedPosition(p);
    k.velocity = v;
    k.acceleration = a;
    return k;
}

struct Move {
    const char* name;
    MotionState1D start;
    MotionState1D target;
    LimitBox plan;
};

// Within ±2, ±4 (the smaller of A and D, so that every direction band of
// kSet holds it), ±50; with reversals through zero velocity. Near a million
// the samples' own double positions are coarser than the tolerances, so
// that move keeps a margin to the bounds.
const LimitBox kPlanBox = {-2.0, 2.0, -4.0, 4.0, -50.0, 50.0};
// The last move crosses 1500000, where the count of millions steps from 1 to 2 and the remainder
// jumps from near +500000 to near -500000. Its displacement must still come out small.
const Move kMoves[] = {
    {"rest_to_rest", {0, 0, 0}, {0, 0, 3}, kPlanBox},
    {"reversal", {1.5, 2.0, 10}, {0, 0, 8}, kPlanBox},
    {"short_back_and_forth", {-1.0, 3.0, -0.2}, {0.5, -1.0, -0.25}, kPlanBox},
    {"across_a_million_fold", {2.0, 0, 1499999.0}, {0, 0, 1500002.5}, {-1.99, 1.99, -3.99, 3.99, -49.9, 49.9}},
};
const double kCycles[] = {1e-3, 4e-3, 1e-2, 5e-2};

// Takes the monitor by value, so each run begins without a stored state and sample 0 is stored
// unchecked.
template <class Monitor>
::testing::AssertionResult AcceptsSampled(Monitor m, const Profile& p, double dt) {
    // Truncated, so a last partial cycle is left out and no sample lies beyond the profile's end.
    const int n = static_cast<int>(p.GetEndTime() / dt);
    for (int k = 0; k <= n; ++k) {
        MotionState1D s;
        double j;
        const double t = k * dt;
        if (!p.EvaluateAtTime(t, s.position, s.velocity, s.acceleration, j))
            return ::testing::AssertionFailure() << "no sample at " << t;
        if (!m.CheckStep(s, dt))
            return ::testing::AssertionFailure()
                   << "sample " << k << " (" << s.velocity << ", " << s.acceleration << ", " << s.position
                   << ") rejected";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

// Each of the four moves is planned once and sampled at four cycle times by both monitors. The
// coarse 50 ms cycle matters, since several jerk phases may fall into one step.
TEST(StepMonitor, JerkLimitedMovesSampledAtTheirCyclePass) {
    for (const Move& mv : kMoves) {
        SevenPhaseProfile p;
        ASSERT_TRUE(PlanMoveIntoProfile(mv.start, mv.target, mv.plan, p)) << mv.name;
        for (double dt : kCycles) {
            SCOPED_TRACE(std::string(mv.name) + " dt " + std::to_string(dt));
            EXPECT_TRUE(AcceptsSampled(BoxMonitor(), p, dt));
            EXPECT_TRUE(AcceptsSampled(SetMonitor(), p, dt));
        }
    }
}

struct Violation {
    const char* name;
    MotionState1D old;
    MotionState1D now;
    double dt;
    // The number is also the index into pass[] in the test below, so both must keep the same
    // order.
    int failingCheck;  // 0 velocity, 1 acceleration, 2 displacement, 3 velocity change, -1 none
};

const Violation kViolations[] = {
    {"velocity_at_bound_plus_tolerance", {2.000002, 0, 0}, {2.000002, 0, 2.000002e-3}, 1e-3, -1},
    {"velocity_beyond_tolerance", {2.0000021, 0, 0}, {2.0000021, 0, 2.0000021e-3}, 1e-3, 0},
    {"velocity_jump_in_10ms", {1.0, 0, 0}, {1.5, 0, 0.0125}, 1e-2, 1},
    {"displacement_too_long", {1.0, 0, 0}, {1.0, 0, 1.1e-3}, 1e-3, 2},
    {"acceleration_jump", {1.0, 0, 0}, {1.0005, 1.0, 1.0e-3 + 1.0 / 6e6}, 1e-3, 3},
    {"zero_step_position_jump", {1.0, 0, 0}, {1.0, 0, 1e-3}, 0.0, 2},
    {"zero_step_tiny_jump", {1.0, 0, 0}, {1.0, 0, 1e-15}, 0.0, -1},
    {"zero_step_identical", {1.0, 2.0, 5.0}, {1.0, 2.0, 5.0}, 0.0, -1},
};

// A step that breaks a bound by more than its tolerance is rejected by the
// check that owns the bound; the owner reports kHrSetpointRejected.
TEST(StepMonitor, BoxMonitorRejectsWhatBreaksABoundBeyondTolerance) {
    for (const Violation& c : kViolations) {
        SCOPED_TRACE(c.name);
        LimitBoxMonitor m = BoxMonitor();
        // Succeeds even where c.old lies beyond the velocity bound, because a first state is not
        // held to the limits.
        ASSERT_TRUE(m.CheckStep(c.old, 1e-3));
        const bool accepted = m.CheckStep(c.now, c.dt);
        // Compares with the literal code, which pins the value of kHrSetpointRejected as well.
        EXPECT_EQ(accepted ? S_OK_ : kHrSetpointRejected, c.failingCheck < 0 ? S_OK_ : Hr(0x98118140u));
        EXPECT_EQ(m.last.position, accepted ? c.now.position : c.old.position);
        // The static checks are called with a positive step; the zero-step rows are judged by
        // CheckStep alone.
        if (c.dt == 0.0) continue;
        const KnotSample n = Knot(c.now.velocity, c.now.acceleration, c.now.position);
        const KnotSample o = Knot(c.old.velocity, c.old.acceleration, c.old.position);
        const BoundedValue dt = step::Sample(c.dt);
        const bool pass[4] = {LimitBoxMonitor::CheckVelocityStep(n, dt, o, kBox, kTol),
                              LimitBoxMonitor::CheckAccelerationStep(n, dt, o, kBox, kTol),
                              LimitBoxMonitor::CheckDisplacementStep(n, dt, o, kBox, kTol),
                              LimitBoxMonitor::CheckVelocityChangeStep(n, dt, o, kBox, kTol)};
        // The checks before the failing one must pass, which shows that the right check rejects.
        // Later ones are left open, since one bad value can break several bounds.
        for (int i = 0; i < 4; ++i) {
            if (c.failingCheck < 0 || i < c.failingCheck) {
                EXPECT_TRUE(pass[i]) << "check " << i;
            }
        }
        if (c.failingCheck >= 0) {
            EXPECT_FALSE(pass[c.failingCheck]);
        }
    }
}

TEST(StepMonitor, NonFiniteSampleIsRejectedAndTheMonitorGoesOn) {
    LimitBoxMonitor m = BoxMonitor();
    EXPECT_FALSE(m.CheckStep({kNan, 0, 0}, 1e-3));  // not even as the first state
    EXPECT_FALSE(m.hasState);
    ASSERT_TRUE(m.CheckStep({1.0, 0, 0}, 1e-3));
    const MotionState1D bad[] = {{kNan, 0, 1e-3}, {1.0, kNan, 1e-3}, {1.0, 0, kNan}, {INFINITY, 0, 1e-3},
                                 {1.0, -INFINITY, 1e-3}, {1.0, 0, INFINITY}};
    for (const MotionState1D& s : bad) {
        EXPECT_FALSE(m.CheckStep(s, 1e-3));
        // Each bad sample leaves the stored state untouched, so the good step after the loop is
        // again 1 mm in 1 ms.
        EXPECT_EQ(m.last.position, 0.0);
    }
    EXPECT_TRUE(m.CheckStep({1.0, 0, 1e-3}, 1e-3));
    EXPECT_FALSE(m.CheckStep({1.0, 0, 3e-3}, 1e-3));  // still sees a jump
    // Passes because the rejected 3e-3 was not stored: from 1e-3 this is 1 mm in 1 ms at velocity
    // 1.
    EXPECT_TRUE(m.CheckStep({1.0, 0, 2e-3}, 1e-3));

    LimitSetMonitor s = SetMonitor();
    ASSERT_TRUE(s.CheckStepAtTime({1.0, 0, 0, 1000000, 0.0}));
    EXPECT_FALSE(s.CheckStepAtTime({1.0, kNan, 1e-3, 2000000, 0.0}));
    EXPECT_EQ(s.lastTime, 1000000);
    // The rejected sample didn't move lastTime either, so this step is 2 ms long and its 2 mm fit.
    // The next one asks for 3 mm in 1 ms and fails.
    EXPECT_TRUE(s.CheckStepAtTime({1.0, 0, 2e-3, 3000000, 0.0}));
    EXPECT_FALSE(s.CheckStepAtTime({1.0, 0, 5e-3, 4000000, 0.0}));
}

TEST(StepMonitor, NonFiniteTimeStepRestartsTheMonitor) {
    for (double dt : {kNan, double(INFINITY), -double(INFINITY)}) {
        LimitBoxMonitor m = BoxMonitor();
        ASSERT_TRUE(m.CheckStep({1.0, 0, 0}, 1e-3));
        EXPECT_FALSE(m.CheckStep({1.0, 0, 1e-3}, dt));
        EXPECT_FALSE(m.hasState);
        // Far from the state stored before and still accepted, which shows that the old one is
        // gone. The following jump of 10 in 1 ms fails, so a state is held again.
        EXPECT_TRUE(m.CheckStep({-1.0, 3.0, 40.0}, 1e-3));  // first state again
        EXPECT_FALSE(m.CheckStep({-1.0, 3.0, 50.0}, 1e-3));
        LimitSetMonitor s = SetMonitor();
        ASSERT_TRUE(s.CheckStep({1.0, 0, 0}, 1e-3));
        EXPECT_FALSE(s.CheckStep({1.0, 0, 1e-3}, dt));
        EXPECT_FALSE(s.hasState);
        EXPECT_FALSE(s.hasTime);
    }
}

TEST(StepMonitor, BadToleranceRaisesOnceChecksAreReached) {
    for (int i = 0; i < 6; ++i) {
        LimitBoxMonitor m = BoxMonitor();
        // Walks the tolerances as an array from relV, which needs the six doubles to lie together
        // in that order. Even places get -1, odd ones NaN.
        double* t = &m.tolerances.relV;
        t[i] = i % 2 ? kNan : -1.0;
        // The first state is stored without reaching the checks, so a bad tolerance raises nothing
        // until the second step.
        EXPECT_EQ(RaisedCode([&] { m.CheckStep({1, 0, 0}, 1e-3); }), 0u);
        EXPECT_EQ(RaisedCode([&] { m.CheckStep({1, 0, 1e-3}, 1e-3); }), kRaiseEmptyValue) << i;
    }
}

TEST(StepMonitor, JerkBoundsOfZeroWidthOrInfinitePassTheVelocityChangeCheck) {
    const KnotSample o = Knot(1.0, 0.0, 0.0);
    const KnotSample n = Knot(1.0005, 1.0, 1e-3);
    const BoundedValue dt = step::Sample(1e-3);
    // Both jerk bounds are 50 and the step's jerk is 1000, yet it passes: equal bounds switch the
    // check off, as infinite ones do. A LimitSet jerk of 0 or infinity has the same effect.
    const LimitBox zeroWidth = {-2, 2, -5, 5, 50, 50};
    const LimitBox open = {-2, 2, -5, 5, -INFINITY, INFINITY};
    EXPECT_FALSE(LimitBoxMonitor::CheckVelocityChangeStep(n, dt, o, kBox, kTol));
    EXPECT_TRUE(LimitBoxMonitor::CheckVelocityChangeStep(n, dt, o, zeroWidth, kTol));
    EXPECT_TRUE(LimitBoxMonitor::CheckVelocityChangeStep(n, dt, o, open, kTol));
    EXPECT_TRUE(LimitSetMonitor::CheckVelocityChangeStep(n, dt, o, {2, 5, 4, 0}, kTol));
    EXPECT_TRUE(LimitSetMonitor::CheckVelocityChangeStep(n, dt, o, {2, 5, 4, INFINITY}, kTol));
}

struct BandCase {
    const char* name;
    double velocity;
    double acceleration;
    bool accepted;
};

// Constant acceleration over 1 ms towards the given state.
TEST(StepMonitor, SetMonitorHoldsTheNewAccelerationToItsDirectionBand) {
    // The same -4.5 is braking at velocity 1, where 4 is the limit, but speeding up at velocity
    // -1, where 5 is. At rest there is no direction and the band is -5 to 5.
    const BandCase cases[] = {
        {"forward_beyond_deceleration", 1.0, -4.5, false},
        {"backward_within_acceleration", -1.0, -4.5, true},
        {"at_rest_symmetric", 0.0, -4.5, true},
    };
    for (const BandCase& c : cases) {
        SCOPED_TRACE(c.name);
        const double dt = 1e-3;
        // The step is made exactly consistent: for velocity 1 and acceleration -4.5 it starts at
        // 1.0045 and travels at the mean velocity. That leaves the direction band to decide.
        const double vOld = c.velocity - c.acceleration * dt;
        LimitSetMonitor m = SetMonitor();
        ASSERT_TRUE(m.CheckStep({vOld, c.acceleration, 0.0}, dt));
        EXPECT_EQ(m.CheckStep({c.velocity, c.acceleration, 0.5 * (vOld + c.velocity) * dt}, dt), c.accepted);
    }
}

TEST(StepMonitor, MeanAccelerationTakesTheDirectionBandOnlyWithoutReversal) {
    const BoundedValue dt = step::Sample(1e-2);
    const KnotSample o = Knot(1.0, -4.0, 0.0);
    // 1.0 to 0.96 in 10 ms is a mean of -4, just at the forward limit. The harder step to 0.954
    // gives -4.6, which the band of ±5 would have let through.
    const KnotSample keep = Knot(0.96, -4.0, 0.0098);
    const AccelerationBand forward = MeanAccelerationBand(keep, dt, o, kSet, kTol);
    EXPECT_EQ(forward.lo, -4.0);
    EXPECT_EQ(forward.hi, 5.0);
    EXPECT_TRUE(LimitSetMonitor::CheckAccelerationStep(keep, dt, o, kSet, kTol));
    const KnotSample harder = Knot(0.954, -4.0, 0.00977);
    EXPECT_FALSE(LimitSetMonitor::CheckAccelerationStep(harder, dt, o, kSet, kTol));

    // In each pair the step could contain a turn: the velocities differ in sign, the displacement
    // runs against them, or one end is at rest. The band then falls back to ±5.
    const struct {
        const char* name;
        KnotSample n, o;
    } symmetric[] = {
        {"opposite_velocities", Knot(-0.01, -4, 0.0), Knot(0.01, -4, 0.0)},
        {"displacement_against_velocity", Knot(0.5, 0, -1e-3), Knot(0.5, 0, 0.0)},
        {"new_at_rest", Knot(0.0, -4, 1e-4), Knot(0.02, -4, 0.0)},
        {"old_at_rest", Knot(0.02, 4, 1e-4), Knot(0.0, 4, 0.0)},
    };
    for (const auto& c : symmetric) {
        const AccelerationBand b = MeanAccelerationBand(c.n, dt, c.o, kSet, kTol);
        EXPECT_EQ(b.lo, -5.0) << c.name;
        EXPECT_EQ(b.hi, 5.0) << c.name;
    }
}

TEST(StepMonitor, ReversalTestsWithoutAJerkLimitLeaveItToTheAcceleration) {
    const BoundedValue dt = step::Sample(1e-2);
    const KnotSample o = Knot(1.0, -4.0, 0.0);
    const KnotSample n = Knot(0.96, -4.0, 0.0098);
    const BoundedValue inf = {INFINITY, 0.0};
    const BoundedValue ninf = {-INFINITY, 0.0};
    // An infinite jerk could turn the axis within a step of any length, so neither jerk test may
    // rule a reversal out. The acceleration limit still can: stopping from 1 at 5 takes 0.2 s, and
    // the step lasts 0.01 s.
    EXPECT_FALSE(IsReversalExcludedByJerk(n, dt.value, o, ninf, inf));
    EXPECT_FALSE(IsAccelerationSignKept(n, dt, o, ninf, inf));
    EXPECT_TRUE(IsReversalExcludedByAcceleration(n, dt, o, kSet, 1e-6, 1e-6));
    const LimitSet noJerk = {2.0, 5.0, 4.0, INFINITY};
    EXPECT_EQ(MeanAccelerationBand(n, dt, o, noJerk, kTol).lo, -4.0);
    // Braking from 1 to rest and back takes far longer than this step: the
    // jerk test also rules the reversal out.
    const BoundedValue jlo = step::Limit(-50, 1e-6, 1e-6);
    const BoundedValue jhi = step::Limit(50, 1e-6, 1e-6);
    EXPECT_TRUE(IsReversalExcludedByJerk(n, dt.value, o, jlo, jhi));
    EXPECT_TRUE(IsDirectionReversed(Knot(-0.1, 0, 0.0), Knot(0.1, 0, 0.0)));
    EXPECT_FALSE(IsDirectionReversed(Knot(0.1, 0, 1e-3), Knot(0.1, 0, 0.0)));
    // No displacement at equal velocities is not a reversal; it takes a change of sign between the
    // two velocities.
    EXPECT_FALSE(IsDirectionReversed(Knot(0.1, 0, 0.0), Knot(0.1, 0, 0.0)));
}

TEST(StepMonitor, TimedSamplesTakeTheirStepFromTheStamps) {
    LimitSetMonitor m = SetMonitor();
    EXPECT_TRUE(m.CheckStepAtTime({1.0, 0, 0.0, 5000000, 0.0}));
    EXPECT_TRUE(m.hasTime);
    EXPECT_TRUE(m.CheckStepAtTime({1.0, 0, 2e-3, 7000000, 0.0}));
    EXPECT_FALSE(m.CheckStepAtTime({1.0, 0, 5e-3, 8000000, 0.0}));  // 3 mm in 1 ms at 1 m/s
    EXPECT_EQ(m.lastTime, 7000000);
    // The rejected sample left lastTime at 7000000, so this step is 3 ms long and the same
    // position now fits velocity 1.
    EXPECT_TRUE(m.CheckStepAtTime({1.0, 0, 5e-3, 10000000, 0.0}));
}

// The override move source, sampled each cycle and carried to now, stays a
// trajectory that the monitor accepts under the overridden limits.
TEST(StepMonitor, OverrideMoveSetpointsPassTheMonitor) {
    // The last six values are the move's velocity, acceleration and jerk bounds, the same numbers
    // the monitor gets.
    double params[11] = {1.5, 0, 0, 0, 0, -1.5, 1.5, -4.0, 3.0, -40.0, 40.0};
    for (double ov : {1.0, 0.5}) {
        MoveCommandBlock cmd = {params, {0.0, 0.0, 100.0, 2000000, 0.0}, ov};
        OverrideMoveSource src(&cmd);
        // The override scales the velocity bounds alone. At 0.5 the monitor holds the move to
        // ±0.75 while acceleration and jerk stay as given.
        LimitBoxMonitor m = BoxMonitor({-1.5 * ov, 1.5 * ov, -4.0, 3.0, -40.0, 40.0});
        const MotionState1D x = {0.0, 0.0, 101.0};
        int cycles = 0;
        // Time advances 1 ms per cycle, matching the 1e-3 passed to CheckStep. The limit of 3000
        // cycles ends a move that never finishes.
        for (int64_t now = 2000000; cycles < 3000; now += 1000000, ++cycles) {
            const ApproachSetpoint a = src.GetSetpoint(now, x, true);
            ASSERT_TRUE(a.ok);
            ASSERT_EQ(a.state.timestamp, now);
            ASSERT_TRUE(m.CheckStep({a.state.velocity, a.state.acceleration, a.state.position}, 1e-3))
                << "cycle " << cycles;
            // A negative offset marks the end. Breaking after the check means the final setpoint
            // has been accepted too, so m.last must then be exactly 101.
            if (a.state.offset < 0) break;
        }
        EXPECT_GT(cycles, 300);
        EXPECT_EQ(m.last.position, 101.0);
    }
}
