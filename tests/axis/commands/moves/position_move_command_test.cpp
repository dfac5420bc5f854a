/*
 * Runs position moves cycle by cycle and checks that they end at their targets without jumps in
 * velocity or acceleration. Most runs go through an AxisCommandExecutor: a start is pinned, the
 * move is queued, and every written setpoint is compared with the one before and pinned in turn.
 * Other tests call Start, Evaluate and OnSetpointModified on the command directly, in that order,
 * to reach states such as braking at override 0. The rest covers the start checks, transition
 * limits, blending into a successor and the follower's handling of time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>

#include "axis/commands/axis_command_executor.h"
#include "axis/commands/moves/position_move_command.h"
#include "axis/support/test_axis.h"
#include "ortelia/ortelia.h"

namespace {
namespace position_move_test_detail {

// Reports default states only. Runs through the executor pin their real start instead.
class MoveSource final : public AxisSetpointProvider {
public:
    AxisState5 CurrentMotion() override { return {}; }
    AxisStartPair CurrentPair() override { return {}; }
};

// The default limits lie far beyond the positions used here, so only tests that pass their own
// limits can meet them.
MoveTargetSpec Absolute(double x, double lower = -1e9, double upper = 1e9) {
    MoveTargetSpec s;
    s.kind = kMoveTargetAbsolute;
    s.value = x;
    s.lowerLimit = lower;
    s.upperLimit = upper;
    return s;
}

// Steps must be sorted by time: RunMove walks them with one index and applies at most one per
// cycle.
struct OverrideStep {
    double at;  // seconds
    double factor;
};

// The last field counts cycles up to the last written one, starting at 1, so a move done in its
// first cycle gives 1.
struct MoveRun {
    bool ended = false;
    AxisSetpoint last;
    int cycles = 0;
};

// Runs one move on the executor from the pinned start; checks every cycle
// against the limits and for jumps, with an override change halfway when asked.
MoveRun RunMove(AxisCommandExecutor& executor, const RtSharedPtr<PositionMoveCommand>& move, AxisSetpoint start,
                int64_t cycle, const DynamicLimits& l, const OverrideStep* steps = nullptr, int stepCount = 0) {
    MoveRun run;
    executor.Pin(start);
    EXPECT_EQ(executor.EnqueueCommand(move, 0), S_OK_);
    AxisSetpoint prev = start;
    int64_t t = start.time;
    const double dt = double(cycle) / 1e9;
    double vmax = l.velocity;
    int next = 0;
    // The cap stops a move that never finishes: 400000 cycles are 400 s at 1 ms or 100 s at 250
    // µs. Such a run returns with ended still false, so callers have to check it.
    for (int i = 0; i < 400000 && !run.ended; ++i) {
        t += cycle;
        if (next < stepCount && double(t) / 1e9 >= steps[next].at) {
            // The bound for the speed check is set anew at a step. With limit 10, factor 0,
            // velocity 4, acceleration 50 and jerk 1000 it becomes 4 + 2500 / 2000 = 5.25 rather
            // than 0. It then stays there until the next step, though the axis slows down.
            const double factor = steps[next++].factor;
            move->SetOverride(factor);
            // Accelerating when the limit drops, the axis first brings its
            // acceleration to 0: the velocity rises by up to a^2 / 2j on the way.
            vmax = std::fmax(l.velocity * factor,
                             std::fabs(prev.values[0]) + prev.values[1] * prev.values[1] / (2.0 * l.jerk));
        }
        AxisSetpoint s;
        bool written = false;
        EXPECT_EQ(executor.CyclicUpdate(t, &s, &written), S_OK_);
        if (!written) continue;
        executor.Pin(s);
        // The time is in nanoseconds and the offset in seconds. A move may end inside a cycle, so
        // the last span can be shorter than dt.
        const double h = double(s.time - prev.time) / 1e9 + s.offset - prev.offset;  // the span really covered
        EXPECT_LE(std::fabs(s.values[1] - prev.values[1]), l.jerk * std::fmax(h, dt) * (1 + 1e-7) + 1e-9) << i;
        // The trapezoid over the two accelerations is exact while the jerk is constant. If the
        // jerk switches within the span, the error is at most jerk * h^2 / 4, which the tolerance
        // covers.
        EXPECT_NEAR(s.values[0], prev.values[0] + 0.5 * (s.values[1] + prev.values[1]) * h, l.jerk * dt * dt + 1e-9)
            << i;
        EXPECT_LE(std::fabs(s.values[0]), vmax * (1 + 1e-7) + 1e-9) << i;
        EXPECT_LE(std::fabs(s.values[1]), std::fmax(l.acceleration, l.deceleration) * (1 + 1e-7) + 1e-9) << i;
        prev = s;
        run.cycles = i + 1;
        // The executor dropping the move as its active command is the sign of its end. The final
        // setpoint has been checked and stored in prev by then.
        run.ended = executor.Active().Get() != move.Get();
    }
    run.last = prev;
    return run;
}

}  // namespace position_move_test_detail
}  // namespace

using position_move_test_detail::Absolute;
using position_move_test_detail::MoveRun;
using position_move_test_detail::OverrideStep;
using position_move_test_detail::MoveSource;
using position_move_test_detail::RunMove;

class PositionMoveFixture : public ::testing::Test {
protected:
    // The executor is built from the three members declared before it. Keep that order: members
    // are constructed in declaration order and destroyed in reverse, so the executor goes first.
    PositionMoveFixture() : executor(provider, logger, source) { executor.ResizeQueue(10); }
    TestParameterProvider provider;
    CapturingLogger logger;
    MoveSource source;
    AxisCommandExecutor executor;
};

TEST_F(PositionMoveFixture, SeededMovesEndExactlyAtTheirTargets) {
    // The fixed seed repeats the same cases on every run with one standard library; the
    // distribution's exact values may differ between libraries.
    std::mt19937_64 rng(210);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < 200; ++i) {
        // Override changes happen at i % 4 equal to 1 or 3, which are odd, so they run at 250 µs.
        // The 1 ms runs have no override steps.
        const int64_t cycle = i % 2 ? 250'000 : 1'000'000;
        const DynamicLimits l{5.0 + 50.0 * unit(rng), 10.0 + 100.0 * unit(rng), 10.0 + 100.0 * unit(rng),
                              100.0 + 5000.0 * unit(rng)};
        // At most half the velocity limit, in either direction, so the axis may start moving away
        // from its target.
        const double startV = (unit(rng) - 0.5) * l.velocity;
        const double startP = (unit(rng) - 0.5) * 100.0;
        const double target = (unit(rng) - 0.5) * 200.0;
        const bool relative = i % 3 == 0;
        MoveTargetSpec spec = Absolute(target);
        if (relative) {
            spec.kind = kMoveTargetDistance;
            spec.value = target - startP;
        }
        RtSharedPtr<PositionMoveCommand> move =
            MakeShared<PositionMoveCommand>(StatusRef{}, l, std::nullopt, std::move(spec), std::nullopt);
        // Some halve the override, some drop it to 0 for a while and raise it again.
        const OverrideStep halve[] = {{0.05, 0.5}};
        // The drop to 0 comes at 0.22 s at the latest, before the rise at 0.5 s, which keeps the
        // steps sorted. The new factor lies between 0.3 and 1.3.
        const OverrideStep pause[] = {{0.02 + 0.2 * unit(rng), 0.0}, {0.5, 0.3 + unit(rng)}};
        const OverrideStep* steps = i % 4 == 1 ? halve : i % 4 == 3 ? pause : nullptr;
        const int n = i % 4 == 1 ? 1 : i % 4 == 3 ? 2 : 0;
        const MoveRun run =
            RunMove(executor, move, AxisSetpoint::Motion(startV, 0.0, startP, 0, 0.0), cycle, l, steps, n);
        ASSERT_TRUE(run.ended) << i;
        EXPECT_NEAR(run.last.values[2], target, 1e-9 * std::fmax(1.0, std::fabs(target))) << i;
        EXPECT_EQ(run.last.values[0], 0.0) << i;
        EXPECT_EQ(run.last.values[1], 0.0) << i;
        // Compared exactly, so the relative case repeats the sum of start and distance; its
        // rounding can differ from target in the last bit.
        EXPECT_EQ(*move->GetTargetPosition(), relative ? startP + (target - startP) : target);
    }
}

TEST_F(PositionMoveFixture, MoveToTheCurrentPositionIsDoneAtOnce) {
    const DynamicLimits l{10.0, 100.0, 100.0, 1000.0};
    RtSharedPtr<PositionMoveCommand> move =
        MakeShared<PositionMoveCommand>(StatusRef{}, l, std::nullopt, Absolute(5.0), std::nullopt);
    const MoveRun run = RunMove(executor, move, AxisSetpoint::Motion(0.0, 0.0, 5.0, 1'000'000, 0.0), 1'000'000, l);
    EXPECT_TRUE(run.ended);
    // The start is at 1 ms, so the single cycle is the one at 2 ms.
    EXPECT_EQ(run.cycles, 1);
    EXPECT_EQ(run.last.values[2], 5.0);
}

TEST_F(PositionMoveFixture, StartChecks) {
    const DynamicLimits l{10.0, 100.0, 100.0, 1000.0};
    const AxisState5 above{0.0, 0.0, 101.0, 0, 0.0};  // 1 above the upper limit 100
    struct Case {
        double target;
        std::optional<double> expected;
        HRESULT result;
    };
    // From 101, a target of 50 leads back inside, and staying at 101 is allowed although the limit
    // is 100. Going further out to 101.5 is refused. The lower limit itself, -100, is allowed and
    // -100.5 is not. An expected start of 100 does not match 101.
    const Case cases[] = {
        {50.0, std::nullopt, S_OK_},
        {101.0, std::nullopt, S_OK_},
        {-100.0, std::nullopt, S_OK_},
        {101.5, std::nullopt, kHrMoveTargetOutsideLimits},
        {-100.5, std::nullopt, kHrMoveTargetOutsideLimits},
        {50.0, 100.0, kHrMoveStartMismatch},
        {50.0, 101.0, S_OK_},
    };
    for (const Case& k : cases) {
        PositionMoveCommand move(StatusRef{}, l, std::nullopt, Absolute(k.target, -100.0, 100.0), k.expected);
        EXPECT_EQ(move.Start(above, AxisStartPair{}), k.result) << k.target;
    }
    // Override 0 at the start brakes on the follower; a zero acceleration cannot plan.
    PositionMoveCommand stopped(StatusRef{}, l, std::nullopt, Absolute(50.0), std::nullopt);
    // Set before Start, because the choice between planning and following is made there.
    stopped.SetOverride(0.0);
    EXPECT_EQ(stopped.Start(above, AxisStartPair{}), S_OK_);
    EXPECT_TRUE(stopped.IsFollowing());
    PositionMoveCommand flat(StatusRef{}, DynamicLimits{10.0, 0.0, 100.0, 1000.0}, std::nullopt, Absolute(50.0),
                             std::nullopt);
    EXPECT_EQ(flat.Start(above, AxisStartPair{}), kHrMoveLimitsNotPositive);
    // A relative move knows its target once its start is known.
    MoveTargetSpec rel;
    rel.kind = kMoveTargetDistance;
    rel.value = 3.0;
    PositionMoveCommand buffered(StatusRef{}, l, std::nullopt, std::move(rel), 7.0);
    // Expected start 7 plus distance 3, known without a call to Start.
    EXPECT_EQ(*buffered.GetTargetPosition(), 10.0);
}

TEST_F(PositionMoveFixture, TransitionLimitsEndWhenTheTrajectoryRunsOut) {
    const DynamicLimits l{10.0, 100.0, 100.0, 1000.0};
    RtSharedPtr<PositionMoveCommand> move = MakeShared<PositionMoveCommand>(
        StatusRef{}, l, DynamicLimits{20.0, 200.0, 200.0, 2000.0}, Absolute(2.0), std::nullopt);
    EXPECT_TRUE(move->HasTransitionLimits());
    EXPECT_EQ(move->GetDynamicLimits().acceleration, 200.0);
    // Checked against the transition limits, since those are the ones in effect and are larger
    // than the move's own.
    const MoveRun run = RunMove(executor, move, AxisSetpoint::Motion(0.0, 0.0, 0.0, 0, 0.0), 1'000'000,
                                DynamicLimits{20.0, 200.0, 200.0, 2000.0});
    EXPECT_TRUE(run.ended);
    EXPECT_NEAR(run.last.values[2], 2.0, 1e-12);
    // Evaluated past the trajectory's end: the transition limits go.
    PositionMoveCommand late(StatusRef{}, l, DynamicLimits{20.0, 200.0, 200.0, 2000.0}, Absolute(2.0), std::nullopt);
    ASSERT_EQ(late.Start(AxisState5{0.0, 0.0, 0.0, 0, 0.0}, AxisStartPair{}), S_OK_);
    // Asks for 60 s, far beyond the end of a move of 2 units. The answer carries the end instant
    // instead of the requested time.
    const AxisSetpointResult r = late.Evaluate(60'000'000'000);
    EXPECT_TRUE(r.finished);
    EXPECT_LT(r.setpoint.time, 60'000'000'000);  // the exact end instant
    EXPECT_TRUE(late.TrajectoryRanOut());
    // The transition limits are expected to be gone only after this call, which completes the
    // cycle begun by Evaluate.
    ASSERT_EQ(late.OnSetpointModified(std::nullopt), S_OK_);
    EXPECT_FALSE(late.HasTransitionLimits());
    EXPECT_EQ(late.GetDynamicLimits().acceleration, 100.0);
}

TEST_F(PositionMoveFixture, OverrideZeroAtStartBrakesHoldsAndMovesOn) {
    const DynamicLimits l{10.0, 100.0, 80.0, 1000.0};
    for (const int64_t cycle : {int64_t{1'000'000}, int64_t{250'000}}) {
        RtSharedPtr<PositionMoveCommand> move =
            MakeShared<PositionMoveCommand>(StatusRef{}, l, std::nullopt, Absolute(20.0), std::nullopt);
        move->SetOverride(0.0);
        // Moving at 6 towards the target: the stop takes 6/80 + 80/1000 s at most.
        const OverrideStep rise[] = {{1.0, 0.7}};
        const MoveRun run = RunMove(executor, move, AxisSetpoint::Motion(6.0, 0.0, 0.0, 0, 0.0), cycle, l, rise, 1);
        ASSERT_TRUE(run.ended);
        EXPECT_NEAR(run.last.values[2], 20.0, 1e-9);
        // The override rises at 1 s, so the move needs more than 1000 cycles at 1 ms or 4000 at
        // 250 µs.
        EXPECT_GT(run.cycles, int(1e9 / double(cycle)));  // it waited for the override
    }
    // Held at rest where the stop ended, not done, until the override rises.
    PositionMoveCommand held(StatusRef{}, l, std::nullopt, Absolute(20.0), std::nullopt);
    held.SetOverride(0.0);
    ASSERT_EQ(held.Start(AxisState5{6.0, 0.0, 0.0, 0, 0.0}, AxisStartPair{}), S_OK_);
    double rest = 0.0;
    // Read after Start, so that only the cycles themselves are held to allocating nothing.
    const int64_t allocations = OrteliaGetMemStats().allocations;
    for (int64_t t = 1'000'000; t <= 1'200'000'000; t += 1'000'000) {
        const AxisSetpointResult r = held.Evaluate(t);
        ASSERT_TRUE(r.ok);
        EXPECT_FALSE(r.finished);
        ASSERT_EQ(held.OnSetpointModified(std::nullopt), S_OK_);
        // The stop takes 2 * sqrt(6 / 1000), about 0.155 s, so at 0.4 s the axis has long been at
        // rest and later positions must equal this one exactly.
        if (t == 400'000'000) rest = r.setpoint.values[2];
        if (t > 400'000'000) {
            EXPECT_EQ(r.setpoint.values[0], 0.0);
            EXPECT_EQ(r.setpoint.values[2], rest);
        }
    }
    EXPECT_EQ(OrteliaGetMemStats().allocations, allocations);  // braking and holding allocate nothing
    // From 6 with jerk 1000 the deceleration peaks at sqrt(6 * 1000) < 80 after
    // sqrt(6 / 1000) s; the velocity falls point-symmetrically, so the stop covers 6 * that time.
    EXPECT_NEAR(rest, 6.0 * std::sqrt(6.0 / 1000.0), 1e-9);
}

TEST(MovingTargetFollowerTest, TimeBeforeItsStateHoldsOrFails) {
    const DynamicLimits l{10.0, 100.0, 100.0, 1000.0};
    const std::optional<DynamicLimits> none;
    for (const double offset : {5e-11, 2e-9}) {  // up to 1e-10 s early is rounding
        FollowerState s;
        s.position.remainder = 3.0;
        s.velocity = 1.0;
        s.timeNs = 1'000'000'000;
        s.timeOffset = offset;
        // The follower is given the addresses of both limit sets, so they are declared outside the
        // loop and outlive it.
        MovingTargetFollower f(MovingTargetFollowerInit{&l, &none, s, 1.0});
        const FollowerOutput out = f.Evaluate(1'000'000'000, FollowerEndState{0.0, 0.0, 5.0});
        // The state lies 0.05 ns after the requested time in the first case, which returns it
        // unchanged. In the second it is 2 ns later, which fails and must leave the stored state
        // as it was.
        if (offset < 1e-9) {
            ASSERT_EQ(out.result, S_OK_);
            EXPECT_FALSE(out.inside);
            EXPECT_EQ(out.state.velocity, 1.0);
            EXPECT_EQ(out.state.position.ToDouble(), 3.0);
        } else {
            EXPECT_EQ(out.result, kHrFollowerTimeBeforeState);
            EXPECT_EQ(f.State().velocity, 1.0);
        }
    }
}

TEST_F(PositionMoveFixture, BlendingLowPassesTheTargetOnlyWhenTheSuccessorStartsThere) {
    const DynamicLimits l{10.0, 100.0, 100.0, 1000.0};
    // The first move ends at 10. A successor expecting 10 can be blended into; one expecting 11
    // cannot, so the first has to stop.
    for (const double successorStart : {10.0, 11.0}) {
        const bool blended = successorStart == 10.0;
        AxisCommandExecutor ex(provider, logger, source);
        ex.ResizeQueue(10);
        RtSharedPtr<PositionMoveCommand> first =
            MakeShared<PositionMoveCommand>(StatusRef{}, l, std::nullopt, Absolute(10.0), std::nullopt);
        RtSharedPtr<PositionMoveCommand> second =
            MakeShared<PositionMoveCommand>(StatusRef{}, l, std::nullopt, Absolute(20.0), successorStart);
        AxisSetpoint prev = AxisSetpoint::Motion(0.0, 0.0, 0.0, 0, 0.0);
        ex.Pin(prev);
        ASSERT_EQ(ex.EnqueueCommand(first, 0), S_OK_);
        ASSERT_EQ(ex.EnqueueCommand(second, kBufferBlendingLow), S_OK_);
        EXPECT_FALSE(first->GetEndDynamics().has_value());  // engaged either way
        const int64_t cycle = 1'000'000;
        // Starts huge so that any sampled speed replaces it. If no sample fell near 10, the
        // unblended check would fail.
        double slowest = 1e9;  // the lowest speed while passing 10
        bool switched = false;
        AxisSetpoint switchPoint;
        // Taken once both moves are queued, so their creation and queuing do not count.
        const int64_t allocations = OrteliaGetMemStats().allocations;
        for (int64_t t = cycle; t < 10'000'000'000; t += cycle) {
            const AxisCommand* now = ex.Active().Get();
            // Neither move is active any more, so both are done and prev holds the last setpoint.
            if (now != first.Get() && now != second.Get()) break;
            // Read before the update, because the switch can happen inside it.
            const bool wasFirst = ex.Active().Get() == first.Get();
            AxisSetpoint s;
            bool written = false;
            ASSERT_EQ(ex.CyclicUpdate(t, &s, &written), S_OK_);
            if (!written) continue;
            ex.Pin(s);
            const double h = double(s.time - prev.time) / 1e9 + s.offset - prev.offset;
            EXPECT_LE(std::fabs(s.values[1] - prev.values[1]), l.jerk * std::fmax(h, 1e-3) * (1 + 1e-7) + 1e-9) << t;
            EXPECT_NEAR(s.values[0], prev.values[0] + 0.5 * (s.values[1] + prev.values[1]) * h, l.jerk * 1e-6 + 1e-9)
                << t;
            EXPECT_LE(std::fabs(s.values[0]), l.velocity * (1 + 1e-7)) << t;
            EXPECT_LE(std::fabs(s.values[1]), l.acceleration * (1 + 1e-7)) << t;
            // At full speed 10 a cycle covers 0.01, so the window of 0.5 to either side is sampled
            // about a hundred times.
            if (std::fabs(s.values[2] - 10.0) < 0.5) slowest = std::fmin(slowest, std::fabs(s.values[0]));
            if (wasFirst && ex.Active().Get() != first.Get() && !switched) {
                switched = true;
                switchPoint = prev;
            }
            prev = s;
        }
        ASSERT_TRUE(switched);
        EXPECT_EQ(OrteliaGetMemStats().allocations, allocations);  // the follower and the envelope allocate nothing
        if (blended) {
            // Passing 10 without stopping is the proof of blending; the second move must still end
            // at rest at 20.
            EXPECT_GT(slowest, 1.0);
            EXPECT_NEAR(prev.values[2], 20.0, 1e-9);
            EXPECT_EQ(prev.values[0], 0.0);
        } else {
            EXPECT_LT(slowest, 1e-6);  // the first stopped at its target
        }
    }
}

TEST(PositionMoveFollowing, ModifiedSetpointWhileBrakingIsFollowedOnWithoutJump) {
    const DynamicLimits l{10.0, 100.0, 80.0, 1000.0};
    PositionMoveCommand move(StatusRef{}, l, std::nullopt, Absolute(20.0), std::nullopt);
    move.SetOverride(0.0);
    ASSERT_EQ(move.Start(AxisState5{6.0, 0.0, 0.0, 0, 0.0}, AxisStartPair{}), S_OK_);
    int64_t t = 0;
    // 30 ms is well short of the 0.155 s the full stop takes, so the axis is still braking when
    // its setpoint is changed.
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(move.Evaluate(t += 1'000'000).ok);
    // Carries the time of the last evaluation, so the next cycle continues from this state exactly
    // one cycle later.
    const AxisState5 m{3.0, -10.0, 0.5, t, 0.0};
    ASSERT_EQ(move.OnSetpointModified(m), S_OK_);
    // Continuity is measured from the modified state; the step from the old setpoint to it is not
    // checked.
    AxisSetpoint prev = AxisSetpoint::Motion(m.velocity, m.acceleration, m.position, m.time, 0.0);
    bool done = false;
    for (int i = 0; i < 8000 && !done; ++i) {
        t += 1'000'000;
        // One second after the change. Until then the override is 0, so the axis has to come to
        // rest and wait.
        if (i == 1000) move.SetOverride(0.5);
        const AxisSetpointResult r = move.Evaluate(t);
        ASSERT_TRUE(r.ok);
        // An empty value reports that the setpoint was taken as it is.
        ASSERT_EQ(move.OnSetpointModified(std::nullopt), S_OK_);
        const AxisSetpoint& s = r.setpoint;
        const double h = double(s.time - prev.time) / 1e9 + s.offset - prev.offset;
        EXPECT_LE(std::fabs(s.values[1] - prev.values[1]), l.jerk * 1e-3 * (1 + 1e-7) + 1e-9) << i;
        EXPECT_NEAR(s.values[0], prev.values[0] + 0.5 * (s.values[1] + prev.values[1]) * h, l.jerk * 1e-6 + 1e-9)
            << i;
        // The position has to follow from the velocities too, so a jump to another place at equal
        // speed would be caught.
        EXPECT_NEAR(s.values[2], prev.values[2] + h * (prev.values[0] + s.values[0]) * 0.5, l.jerk * 1e-9 + 1e-9)
            << i;
        if (i == 999) {
            EXPECT_EQ(s.values[0], 0.0);  // at rest before the override rises
        }
        prev = s;
        done = r.finished;
    }
    EXPECT_TRUE(done);
    EXPECT_NEAR(prev.values[2], 20.0, 1e-9);
}
