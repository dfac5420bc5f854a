/*
 * Drives the setpoint sources cycle by cycle, as a control loop would, and checks that no cycle
 * steps further than the limits allow. OverrideMoveSource keeps a pointer to the command block,
 * plans a profile from it when the target is new, and samples that profile on each call. When no
 * profile can be planned it computes an approach for each cycle instead, continuing from its own
 * last state. SampleProfileAtTime and CommandedStateCache are tested on their own at the end.
 * Setpoints carry a time stamp, so the tests bring them to the current time before comparing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "profiles/profile_checks.h"
#include "profiles/point_to_point/point_to_point.h"
#include "profiles/setpoints/setpoint_sources.h"

namespace {

// One millisecond in nanoseconds, the unit of the time stamps.
constexpr int64_t kMs = 1000000;
const double kNan = std::nan("");

struct Command {
    // velocity, four unread, then vmin vmax amin amax jmin jmax
    double params[11] = {2.0, 0, 0, 0, 0, -2.0, 2.0, -5.0, 4.0, -60.0, 50.0};
    // The block points at params above, so a test can change a limit later and the source sees it.
    // The Command therefore has to outlive the source and stay in place.
    MoveCommandBlock block;
    // The start lists velocity, acceleration, position, time stamp and offset: by default at rest
    // at 10, stamped 3 ms.
    explicit Command(double override, StampedMotionState1D start = {0.0, 0.0, 10.0, 3 * kMs, 0.0})
        : block{params, start, override} {}
};

// Carries a stamped state to `now` at constant acceleration.
MotionState1D AtNow(const StampedMotionState1D& s, int64_t now) {
    // A setpoint may be stamped at another time than now, so the seconds between the two must be
    // bridged before positions can be compared.
    const double dt = ElapsedSince(now, s);
    return {s.velocity + s.acceleration * dt, s.acceleration,
            s.position + s.velocity * dt + s.acceleration * dt * dt / 2.0};
}

// No jump between cycles: each change is bounded by the limits over dt.
::testing::AssertionResult Continuous(const MotionState1D& a, const MotionState1D& b, double dt, double vmax,
                                      double amax, double jmax) {
    // Room for rounding only: at 1 ms and a velocity limit of 2 the permitted step is 0.002, a
    // million times more than the slack wanted for noise.
    const double slack = 1e-9;
    if (std::fabs(b.position - a.position) > vmax * dt + slack)
        return ::testing::AssertionFailure() << "position jumps by " << b.position - a.position;
    if (std::fabs(b.velocity - a.velocity) > amax * dt + slack)
        return ::testing::AssertionFailure() << "velocity jumps by " << b.velocity - a.velocity;
    if (std::fabs(b.acceleration - a.acceleration) > jmax * dt + slack)
        return ::testing::AssertionFailure() << "acceleration jumps by " << b.acceleration - a.acceleration;
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(OverrideMoveSource, FollowsTheMoveUnderEachOverrideWithoutAJump) {
    for (double ov : {1.0, 0.6, 0.25}) {
        SCOPED_TRACE(ov);
        Command c(ov);
        OverrideMoveSource src(&c.block);
        const MotionState1D x = {0.0, 0.0, 12.5};
        MotionState1D prev = {0.0, 0.0, 10.0};
        double peak = 0;
        int cycles = 0;
        bool reached = false;
        // The clock starts at the command's own stamp, and 20000 cycles of 1 ms cap the run at 20
        // s if the target is never reached.
        for (int64_t now = 3 * kMs; cycles < 20000; now += kMs, ++cycles) {
            const ApproachSetpoint a = src.GetSetpoint(now, x, false);
            ASSERT_TRUE(a.ok);
            const MotionState1D s = AtNow(a.state, now);
            // The override scales the velocity limit alone. For acceleration and jerk the larger
            // of the two sides is used, 5 out of -5 and 4, and 60 out of -60 and 50.
            ASSERT_TRUE(Continuous(prev, s, 1e-3, 2.0 * ov, 5.0, 60.0)) << "cycle " << cycles;
            peak = std::max(peak, s.velocity);
            prev = s;
            // Exact equality is meant: the finished move must answer the target itself, not a
            // point close to it.
            if (a.state.position == x.position && a.state.velocity == 0.0) {
                reached = true;
                break;
            }
        }
        ASSERT_TRUE(reached);
        // Rules out a source that simply jumps to the target.
        EXPECT_GT(cycles, 300);
        EXPECT_LE(peak, 2.0 * ov * (1 + 1e-12));
        EXPECT_GT(peak, 2.0 * ov * 0.99);  // long enough to cruise
        // The finished move is dropped (it does not start where it ends).
        EXPECT_FALSE(src.GetProfile().IsValid());
        // The origin goes together with the profile, so the next move cannot be timed from the old
        // start.
        EXPECT_EQ(src.OriginTimestamp(), kUnsetTimestamp);
    }
}

TEST(OverrideMoveSource, SameTargetKeepsTheProfileAndItsOrigin) {
    Command c(1.0);
    OverrideMoveSource src(&c.block);
    const MotionState1D x = {0.0, 0.0, 11.0};
    ASSERT_EQ(src.Prepare(x), 0);
    const double end = src.GetProfile().GetEndTime();
    // Changed on purpose: if the second Prepare planned again, the origin would become 99 ms.
    c.block.start.timestamp = 99 * kMs;  // a second Prepare must not look at it
    ASSERT_EQ(src.Prepare(x), 0);
    EXPECT_EQ(src.OriginTimestamp(), 3 * kMs);
    EXPECT_EQ(src.GetProfile().GetEndTime(), end);
    // A new target replans from the command's start and time.
    ASSERT_EQ(src.Prepare({0.0, 0.0, 11.5}), 0);
    EXPECT_EQ(src.OriginTimestamp(), 99 * kMs);
    EXPECT_EQ(src.GetProfile().GetEndPosition(), 11.5);
}

TEST(OverrideMoveSource, ZeroOverrideStopsFromTheStart) {
    Command c(0.0, {1.5, 0.0, 10.0, 0, 0.0});
    OverrideMoveSource src(&c.block);
    const MotionState1D x = {0.0, 0.0, 20.0};
    MotionState1D prev = {1.5, 0.0, 10.0};
    // Braking from 1.5 at 5, with jerk limits 60 and 50, takes 1.5 / 5 + (5 / 60 + 5 / 50) / 2,
    // about 0.392 s, so cycles up to 399 ms see the whole stop.
    for (int k = 0; k < 400; ++k) {
        const int64_t now = k * kMs;
        const ApproachSetpoint a = src.GetSetpoint(now, x, true);
        ASSERT_TRUE(a.ok);
        EXPECT_TRUE(src.IsHalted());
        const MotionState1D s = AtNow(a.state, now);
        ASSERT_TRUE(Continuous(prev, s, 1e-3, 2.0, 5.0, 60.0)) << k;
        // The stop must not swing back past zero velocity.
        EXPECT_GE(s.velocity, -1e-12);
        prev = s;
    }
    EXPECT_EQ(prev.velocity, 0.0);
    EXPECT_EQ(prev.acceleration, 0.0);
    // With an override of zero the move halts on the way and does not go on to the target.
    EXPECT_LT(prev.position, 20.0);
}

TEST(OverrideMoveSource, FailuresAnswerTheSourceCode) {
    // Halted with a stop that cannot be planned: no fallback.
    Command halted(0.0, {1.5, 0.0, 10.0, 0, 0.0});
    // Entries 9 and 10 are jmin and jmax. With both zero the acceleration stays at 0, so a
    // velocity of 1.5 can never be brought down.
    halted.params[9] = 0.0;
    halted.params[10] = 0.0;
    OverrideMoveSource a(&halted.block);
    EXPECT_EQ(a.Prepare({0, 0, 20}), kHrOverrideMoveCannotPlan);
    const ApproachSetpoint r = a.GetSetpoint(kMs, {0, 0, 20}, true);
    EXPECT_FALSE(r.ok);
    // The cycle call passes on the same code that Prepare gave.
    EXPECT_EQ(r.code, kHrOverrideMoveCannotPlan);
    // Moving, no profile and no approach either.
    Command moving(1.0, {1.5, 0.0, 10.0, 0, 0.0});
    // The override is 1 here, so the source is not halted and could fall back on the approach, but
    // that needs jerk as well.
    moving.params[9] = 0.0;
    moving.params[10] = 0.0;
    OverrideMoveSource b(&moving.block);
    const ApproachSetpoint q = b.GetSetpoint(kMs, {0, 0, 20}, true);
    EXPECT_FALSE(q.ok);
    EXPECT_EQ(q.code, kHrOverrideMoveCannotPlan);
    // No parameters at all.
    MoveCommandBlock empty = {nullptr, {0, 0, 0, 0, 0.0}, 1.0};
    // A block without parameters must give the error code instead of reading through the null
    // pointer.
    OverrideMoveSource e(&empty);
    EXPECT_EQ(e.Prepare({0, 0, 1}), kHrOverrideMoveCannotPlan);
    EXPECT_FALSE(e.GetSetpoint(kMs, {0, 0, 1}, true).ok);
}

TEST(OverrideMoveSource, FinishedMoveIsStampedAtItsEndOrRestartsWhenOfZeroLength) {
    Command c(1.0);
    OverrideMoveSource keep(&c.block);
    const MotionState1D x = {0.0, 0.0, 10.5};
    ASSERT_EQ(keep.Prepare(x), 0);
    const double e = keep.GetProfile().GetEndTime();
    // Five seconds after the start, long after this move of 0.5 has ended.
    const int64_t late = 3 * kMs + 5000 * kMs;
    // Passing true keeps the finished profile, where the first test passed false and saw it
    // dropped.
    const ApproachSetpoint a = keep.GetSetpoint(late, x, true);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.state.timestamp, late);
    // The stamp is now, and the offset points back to the end of the move. Stamp and offset
    // together give the 3 ms start plus the duration e, so the offset is negative.
    EXPECT_NEAR(static_cast<double>(late) / 1e9 + a.state.offset, 3e-3 + e, 1e-9);
    EXPECT_TRUE(keep.GetProfile().IsValid());

    // A move of zero length starts where it ends: it restarts at now.
    Command z(1.0, {0.0, 0.0, 10.0, 3 * kMs, 0.0});
    OverrideMoveSource zero(&z.block);
    const ApproachSetpoint b = zero.GetSetpoint(late, {0.0, 0.0, 10.0}, false);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.state.offset, 0.0);
    EXPECT_TRUE(zero.GetProfile().IsValid());
    // Start and target are both 10, so the move can begin again at any time, and its origin moves
    // from 3 ms to now.
    EXPECT_EQ(zero.OriginTimestamp(), late);
}

// No profile can be planned (here the override turns the velocity bounds
// inside out): the source approaches per cycle under the command's box.
// Each cycle must go on from the state of the cycle before, so the move
// runs on to the target without a step beyond the limits.
TEST(OverrideMoveSource, PerCycleApproachGoesOnFromTheLastStateToTheTarget) {
    // Starts at rest, moving either way and already accelerating. In the last case velocity 1
    // needs at least 1 / (2 * 5) = 0.1 to stop but the target is 0.05 away, so the move has to
    // overshoot and come back.
    struct Case {
        const char* name;
        double v0, a0, p0, target;
    } cases[] = {
        {"rest, 0 to 10", 0.0, 0.0, 0.0, 10.0},
        {"rest, backwards", 0.0, 0.0, 3.0, -4.5},
        {"rest, short", 0.0, 0.0, 0.0, 0.02},
        {"moving towards", 0.6, 0.0, 0.0, 6.0},
        {"moving away", -0.8, 0.0, 0.0, 5.0},
        {"accelerating", 0.3, 2.0, 1.0, 4.0},
        {"braking", 0.9, -3.0, 0.0, 2.0},
        {"beyond the stop", 1.0, 0.0, 0.0, 0.05},
    };
    constexpr double kV = 1.0, kA = 5.0, kJ = 60.0;
    for (const Case& c : cases) {
        // The shorter cycle shows that the result does not hang on one step width.
        for (int64_t cycle : {kMs, kMs / 4}) {
            SCOPED_TRACE(::testing::Message() << c.name << ", cycle " << cycle << " ns");
            // Bounds of -1 and 1 times -0.5 become 0.5 and -0.5, so the lower one lies above the
            // upper and planning fails.
            Command cmd(-0.5, {c.v0, c.a0, c.p0, 7 * kMs, 0.0});
            const double box[6] = {-kV, kV, -kA, 4.0, -kJ, 50.0};
            // Overwrites the six limits, which begin at entry 5 of the parameters.
            for (int k = 0; k < 6; ++k) cmd.params[5 + k] = box[k];
            OverrideMoveSource src(&cmd.block);
            const MotionState1D x = {0.0, 0.0, c.target};
            // Makes sure the loop below really runs on the approach and not on a profile.
            ASSERT_EQ(src.Prepare(x), kHrOverrideMoveCannotPlan);
            MotionState1D prev = {c.v0, c.a0, c.p0};
            const double dt = static_cast<double>(cycle) / 1e9;
            MotionState1D s = prev;
            int64_t now = 7 * kMs;
            // 25000 cycles at 1 ms, and four times as many at a quarter of that. The loop never
            // stops early, so it also checks that the setpoint stays put once it has arrived.
            const int cycles = static_cast<int>(25e9 / static_cast<double>(cycle));  // 25 s
            for (int k = 0; k < cycles; ++k, now += cycle) {
                const ApproachSetpoint a = src.GetSetpoint(now, x, false);
                ASSERT_TRUE(a.ok) << k;
                s = AtNow(a.state, now);
                ASSERT_TRUE(Continuous(prev, s, dt, std::max(kV, std::fabs(c.v0)), kA, kJ)) << "cycle " << k;
                prev = s;
            }
            EXPECT_NEAR(s.position, c.target, kApproachPositionTolerance);
            EXPECT_NEAR(s.velocity, 0.0, 1e-9);
            EXPECT_NEAR(s.acceleration, 0.0, 1e-9);
        }
    }
}

TEST(OverrideMoveSource, PerCycleApproachBeginsAfreshForANewCommandStart) {
    Command cmd(-1.0, {0.0, 0.0, 0.0, 0, 0.0});
    OverrideMoveSource src(&cmd.block);
    const MotionState1D x = {0.0, 0.0, 1.0};
    int64_t now = 0;
    // 400 cycles take the approach away from the first start, so a source that kept its old state
    // would not answer 5 below.
    for (; now < 400 * kMs; now += kMs) ASSERT_TRUE(src.GetSetpoint(now, x, false).ok);
    // the next command starts elsewhere at now: the approach starts there
    cmd.block.start = {0.0, 0.0, 5.0, now, 0.0};
    const ApproachSetpoint a = src.GetSetpoint(now, x, false);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.state.position, 5.0);
    EXPECT_EQ(a.state.velocity, 0.0);
}

TEST(SampleProfileAtTime, FollowsTheProfileAndEndsAtRest) {
    SevenPhaseProfile p;
    ASSERT_TRUE(PlanMoveIntoProfile({0.5, 0.0, -1.0}, {0.0, 0.0, 1.0}, {-2, 2, -5, 4, -60, 50}, p));
    const int64_t start = 17 * kMs;
    // Runs a few cycles past the end, so both the running and the finished answer are seen.
    const int n = static_cast<int>(p.GetEndTime() * 1000.0) + 5;
    MotionState1D prev = p.GetStartState();
    for (int k = 0; k <= n; ++k) {
        const int64_t now = start + k * kMs;
        const ProfileSample s = SampleProfileAtTime(p, start, now);
        ASSERT_TRUE(s.ok);
        const MotionState1D st = {s.state.velocity, s.state.acceleration, s.state.position};
        ASSERT_TRUE(Continuous(prev, st, 1e-3, 2.0, 5.0, 60.0)) << k;
        prev = st;
        // While running, the state is stamped with now. From the end on it is stamped with the
        // start and carries the duration as its offset, which names the moment of arrival.
        if (k * 1e-3 < p.GetEndTime()) {
            EXPECT_EQ(s.running, 1u);
            EXPECT_EQ(s.state.timestamp, now);
        } else {
            EXPECT_EQ(s.running, 0u);
            EXPECT_EQ(s.state.timestamp, start);
            EXPECT_EQ(s.state.offset, p.GetEndTime());
            // Exact, because the end record holds the target itself.
            EXPECT_EQ(s.state.position, 1.0);
        }
    }
}

TEST(SampleProfileAtTime, ExactlyAtTheEndAnswersTheEndState) {
    ThreePhaseProfile p;
    const PhaseBuffer b = p.BeginWrite();
    b.Reset({0.0, 0.0, 0.0});
    // Jerk 8 for 0.25 s ends at acceleration 2 and velocity 0.25, so the end state is not one of
    // rest and a wrongly zeroed answer would show.
    b.AppendPhaseByJerk(0.25, 8.0, false);
    p.Commit();
    // 250 ms is exactly the duration, and this instant already counts as finished.
    const ProfileSample s = SampleProfileAtTime(p, 0, 250 * kMs);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.running, 0u);
    EXPECT_EQ(s.state.offset, 0.25);
    EXPECT_EQ(s.state.velocity, p.GetEndState().velocity);
    // Now lies 10 ms before the start, which is refused with a code and not answered with the
    // start state.
    const ProfileSample before = SampleProfileAtTime(p, 10 * kMs, 0);
    EXPECT_FALSE(before.ok);
    EXPECT_EQ(before.code, kHrProfileNotSampled);
}

TEST(CommandedStateCache, KeepsOnlyResultsKeyedToTheNewState) {
    const MotionState1D s = {1.0, 2.0, 3.0};
    struct Case {
        const char* name;
        // A key lists the valid flag, the state the result was computed for, and whether that
        // state was given at all.
        CachedResultKey key;
        bool staysValid;
    } cases[] = {
        {"same_key", {1, s, 1}, true},
        {"no_key", {1, s, 0}, false},
        {"other_velocity", {1, {1.5, 2.0, 3.0}, 1}, false},
        {"other_position", {1, {1.0, 2.0, 3.0000001}, 1}, false},
        {"nan_key", {1, {kNan, 2.0, 3.0}, 1}, false},
    };
    for (const Case& c : cases) {
        CommandedStateCache cache;
        cache.cached[0] = c.key;
        // Matches in each case, to show that the entries are judged one by one and a failing
        // neighbour does not clear this one.
        cache.cached[1] = {1, s, 1};
        cache.SetState(77, s);
        EXPECT_EQ(cache.cached[0].valid != 0, c.staysValid) << c.name;
        EXPECT_EQ(cache.cached[1].valid, 1) << c.name;
        // The key is used up by one SetState even when it matched, so a result must be keyed again
        // to survive the next one.
        EXPECT_EQ(cache.cached[0].keyPresent, 0) << c.name;
        EXPECT_EQ(cache.cached[1].keyPresent, 0) << c.name;
        EXPECT_EQ(cache.time, 77);
        EXPECT_EQ(cache.state.position, 3.0);
    }
    CommandedStateCache nan;
    nan.cached[0] = {1, {kNan, 0, 0}, 1};
    // NaN does not equal itself, so a key that holds it never matches, even against the same NaN
    // state.
    nan.SetState(1, {kNan, 0, 0});
    EXPECT_EQ(nan.cached[0].valid, 0);
}
