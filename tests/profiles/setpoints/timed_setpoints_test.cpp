/*
 * Checks setpoints computed for a given clock time against a separately planned profile and
 * against the limits they must keep. A start state carries a nanosecond timestamp plus an offset
 * in seconds, and a call takes the current time, that start, a target and a limit box. The plain
 * velocity transition is pinned to a reference plan first, then come its failures and the approach
 * to a target position. The last test closes the loop: the setpoint, carried to the current cycle,
 * becomes the next start, so errors would add up over the run.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "profiles/profile_checks.h"
#include "profiles/setpoints/timed_setpoints.h"
#include "profiles/point_to_point/velocity_transition.h"

namespace {

constexpr int64_t kMs = 1000000;
const LimitBox kBox = {-2.0, 3.0, -5.0, 4.0, -60.0, 50.0};

// The timestamp is scaled from nanoseconds and the offset is in seconds already: 7 ms with an
// offset of 0.0031 gives the moment 0.0101.
double MomentOf(const StampedMotionState1D& s) { return static_cast<double>(s.timestamp) / 1e9 + s.offset; }

struct TransitionCase {
    const char* name;
    StampedMotionState1D start;
    MotionState1D target;
};

const TransitionCase kTransitions[] = {
    {"speed_up", {0.0, 0.0, 10.0, 5 * kMs, 0.0}, {2.5, 0.0, 0.0}},
    {"slow_down_with_acceleration", {2.0, 3.0, -4.0, 0, 0.0}, {-1.0, 0.0, 0.0}},
    {"offset_start", {1.0, -2.0, 0.0, 7 * kMs, 0.0031}, {1.0, 2.0, 0.0}},
    {"far_origin", {-1.5, 0.0, 1e7, 1000 * kMs, -0.0004}, {0.5, -1.0, 0.0}},
};

}  // namespace

// Every sample equals the transition planned from the start, and the
// samples themselves differentiate to their velocity.
TEST(TimedSetpoints, TransitionSamplesMatchTheirProfileEveryCycle) {
    for (const TransitionCase& c : kTransitions) {
        SCOPED_TRACE(c.name);
        ThreePhaseProfile ref;
        // The reference plan has practically no velocity bounds, yet the samples taken with kBox
        // must match it, so in these cases the velocity bounds leave the transition unchanged.
        const LimitBox open = {-1e30, 1e30, kBox.amin, kBox.amax, kBox.jmin, kBox.jmax};
        ASSERT_TRUE(PlanVelocityTransitionAt({c.start.velocity, c.start.acceleration, c.start.position}, c.target,
                                             open, ref.BeginWrite()));
        ref.Commit();
        ASSERT_TRUE(test::PhasesChain(ref, 1e-12));
        EXPECT_DOUBLE_EQ(ref.GetEndState().velocity, c.target.velocity);
        const double origin = static_cast<double>(c.start.timestamp) / 1e9 + c.start.offset;
        // Rounding up keeps the first cycle from falling before the start moment, which would make
        // the call fail. An offset of 0.0031 moves it about 3.1 ms past the timestamp, one of
        // -0.0004 moves it 0.4 ms ahead. The max below absorbs a t that rounding leaves slightly
        // negative.
        const int64_t first = c.start.timestamp + static_cast<int64_t>(std::ceil(c.start.offset * 1e9));
        double prevP = 0, prevT = -1, prevV = 0;
        for (int k = 0; k < 400; ++k) {
            const int64_t now = first + k * kMs;
            const TransitionSample s = EvaluateVelocityTransitionAt(now, c.start, c.target, kBox);
            ASSERT_TRUE(s.ok);
            EXPECT_EQ(s.state.timestamp, now);
            EXPECT_DOUBLE_EQ(s.toGo, c.target.position - ref.GetEndPosition());
            const double t = static_cast<double>(now) / 1e9 - origin;
            if (t <= ref.GetEndTime()) {
                double p, v, a, j;
                ASSERT_TRUE(ref.EvaluateAtTime(std::max(t, 0.0), p, v, a, j));
                EXPECT_NEAR(s.state.position, p, 1e-9 * std::max(1.0, std::fabs(p)));
                EXPECT_NEAR(s.state.velocity, v, 1e-9);
                EXPECT_NEAR(s.state.acceleration, a, 1e-9);
                EXPECT_EQ(s.state.offset, 0.0);
            } else {
                // Past the end the sample stays the end state: its timestamp is still now, and a
                // negative offset points back to the moment the transition ended. The offset_start
                // case gets here, since going from velocity 1 at acceleration -2 to velocity 2
                // takes about 0.37 s at full limits, less than the 400 cycles of 1 ms.
                const MotionState1D e = ref.GetEndState();
                EXPECT_EQ(s.state.position, e.position);
                EXPECT_EQ(s.state.velocity, e.velocity);
                EXPECT_NEAR(MomentOf(s.state), origin + ref.GetEndTime(), 1e-9);
            }
            // Trapezoid rule between cycles: error of order j * dt^2 / 12.
            if (k >= 1 && prevT >= 0.0 && t <= ref.GetEndTime()) {
                // With the largest jerk of 60 and a cycle of 1 ms the error is 60 * 1e-6 / 12 =
                // 5e-6, half the tolerance.
                EXPECT_NEAR((s.state.position - prevP) / (t - prevT), 0.5 * (s.state.velocity + prevV), 1e-5);
            }
            prevP = s.state.position;
            prevV = s.state.velocity;
            prevT = t;
        }
    }
}

TEST(TimedSetpoints, SampleAtTheStartMomentIsTheStart) {
    const StampedMotionState1D s = {1.0, -2.0, 3.0, 42 * kMs, 0.0};
    const TransitionSample r = EvaluateVelocityTransitionAt(42 * kMs, s, {2.0, 0.0, 0.0}, kBox);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.state.velocity, 1.0);
    EXPECT_EQ(r.state.acceleration, -2.0);
    EXPECT_EQ(r.state.position, 3.0);
    EXPECT_EQ(r.state.timestamp, 42 * kMs);
    EXPECT_EQ(r.state.offset, 0.0);
}

TEST(TimedSetpoints, StartInTheFutureOrInfeasibleFails) {
    const StampedMotionState1D s = {0.0, 0.0, 0.0, 10 * kMs, 0.0};
    const ApproachSetpoint a = GetApproachSetpoint(10 * kMs - 1, s, {0.0, 0.0, 1.0}, kBox);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.code, kHrNoTimedTransition);
    const TransitionSample t = EvaluateVelocityTransitionAt(10 * kMs - 1, s, {1.0, 0.0, 0.0}, kBox);
    EXPECT_FALSE(t.ok);
    EXPECT_EQ(t.code, kHrNoTimedTransition);
    const LimitBox noJerk = {-2, 3, -5, 4, 0, 0};
    // Without jerk the acceleration stays at 0, so a velocity of 1 cannot be brought to 0 and both
    // calls must fail.
    const StampedMotionState1D moving = {1.0, 0.0, 0.0, 10 * kMs, 0.0};
    EXPECT_FALSE(EvaluateVelocityTransitionAt(20 * kMs, moving, {0.0, 0.0, 1.0}, noJerk).ok);
    const ApproachSetpoint b = GetApproachSetpoint(20 * kMs, moving, {0.0, 0.0, 1.0}, noJerk);
    EXPECT_FALSE(b.ok);
    EXPECT_EQ(b.code, kHrNoTimedTransition);
    const StampedMotionState1D nan = {std::nan(""), 0.0, 0.0, 10 * kMs, 0.0};
    EXPECT_FALSE(GetApproachSetpoint(20 * kMs, nan, {0.0, 0.0, 1.0}, kBox).ok);
}

TEST(TimedSetpoints, TargetReachedByTheTransitionAloneFollowsIt) {
    const StampedMotionState1D s = {0.0, 0.0, 1.0, 0, 0.0};
    const MotionState1D v = {2.0, 0.0, 0.0};
    const TransitionSample plain = EvaluateVelocityTransitionAt(0, s, v, kBox);
    const MotionState1D x = {2.0, 0.0, 1.0 + (v.position - plain.toGo) + 5e-8};
    // The moments are the start itself, a point inside the first jerk ramp (4 / 50 = 80 ms long)
    // and one after the end, as a velocity change of 2 takes under 0.6 s.
    for (int64_t now : {int64_t{0}, 30 * kMs, 2000 * kMs}) {
        const ApproachSetpoint a = GetApproachSetpoint(now, s, x, kBox);
        const TransitionSample r = EvaluateVelocityTransitionAt(now, s, x, kBox);
        ASSERT_TRUE(a.ok);
        EXPECT_EQ(a.state.position, r.state.position);
        EXPECT_EQ(a.state.offset, r.state.offset);
    }
}

// Fed back its own setpoint each cycle, the approach runs up to the bound,
// cruises, brakes to the target and never jumps.
TEST(TimedSetpoints, ApproachFedBackPerCycleReachesAFarTargetSmoothly) {
    for (double goal : {6.0, -4.0}) {
        SCOPED_TRACE(goal);
        const MotionState1D x = {0.0, 0.0, goal};
        StampedMotionState1D s = {0.0, 0.0, 0.0, 0, 0.0};
        const double bound = goal > 0 ? kBox.vmax : kBox.vmin;
        double peak = 0;
        int k = 1;
        for (; k < 5000; ++k) {
            const int64_t now = k * kMs;
            const ApproachSetpoint a = GetApproachSetpoint(now, s, x, kBox);
            ASSERT_TRUE(a.ok);
            // Carry a state stamped earlier to now.
            const double dt = ElapsedSince(now, a.state);
            StampedMotionState1D n = {a.state.velocity + a.state.acceleration * dt, a.state.acceleration,
                                      a.state.position + a.state.velocity * dt + a.state.acceleration * dt * dt / 2, now, 0.0};
            EXPECT_LE(std::fabs(n.position - s.position), std::fabs(bound) * 1e-3 * (1 + 1e-9) + 1e-12);
            // The factor 5.0 is the larger acceleration magnitude in kBox, so a cycle may change
            // the velocity by 0.005 at most.
            EXPECT_LE(std::fabs(n.velocity - s.velocity), 5.0 * 1e-3 * (1 + 1e-9) + 1e-12);
            peak = std::max(peak, std::fabs(n.velocity));
            s = n;
            if (std::fabs(s.position - goal) < 1e-3 && std::fabs(s.velocity) < 0.05) break;
        }
        EXPECT_LT(k, 5000) << "stuck at " << s.position << " v " << s.velocity;
        // Both goals leave room for a cruise phase: speeding up to 3 and braking again takes
        // roughly 2.3 of the 6 units, and the slower bound of -2 needs even less of its 4.
        EXPECT_NEAR(peak, std::fabs(bound), 1e-6);
    }
}
