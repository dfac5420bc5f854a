/*
 * Drives one command executor through queueing, cycles, limit checks and the hand-over to the
 * standstill, then checks which command is active, how its status ends and which set-point comes
 * out. ExecutorWorld supplies the executor with its provider, state source and logger, and Make
 * returns a scripted command with its status, so a test sets velocity, finish time or start result
 * first and reads the effects afterwards. EnqueueCommand either starts an aborting command inside
 * the call, from the pinned set-point, or puts a buffered one into a ring. CyclicUpdate yields a
 * set-point and leaves pinning to the caller, while RunOwnerCycle also checks it against feed
 * permission and position limits and pins what it accepts. Times are in nanoseconds, and the
 * values of a motion set-point are velocity, acceleration and position in that order.
 */
#include "axis/commands/axis_command_executor.h"

#include <gtest/gtest.h>

#include "axis/support/command_fixtures.h"

namespace {

class ExecutorTest : public ::testing::Test {
protected:
    // Googletest builds a new fixture object for each test, so the ring, the log entries and the
    // pinned set-point do not carry over from one test to the next.
    ExecutorWorld w;
};

// No cycle runs here and nothing is active, so buffered commands stay in the ring and the count
// shows its capacity directly. The refused eleventh must leave the count at 10. The last loop
// stops before the tenth command, because that one has no accepted successor to be told about.
TEST_F(ExecutorTest, RingOfTenRefusesTheEleventh) {
    std::vector<ExecutorWorld::Made> made;
    for (int i = 0; i < 10; ++i) {
        made.push_back(w.Make());
        EXPECT_EQ(w.executor.EnqueueCommand(made.back().command, kBufferBuffered), S_OK_);
    }
    EXPECT_EQ(w.executor.QueuedCount(), 10u);
    ExecutorWorld::Made eleventh = w.Make();
    EXPECT_EQ(w.executor.EnqueueCommand(eleventh.command, kBufferBuffered), kHrQueueFull);
    EXPECT_EQ(w.executor.QueuedCount(), 10u);
    // Each buffered command told its predecessor (the first the standstill).
    for (int i = 0; i < 9; ++i) EXPECT_EQ(made[i].command->successorsBuffered, 1) << i;
}

// Abort and start both happen inside EnqueueCommand, without a cycle in between. The queued
// command ends Aborted although it was never started, and the new one takes its start state from
// the pinned set-point.
TEST_F(ExecutorTest, AbortingAbortsQueuedAndActiveThenStartsAtOnce) {
    ExecutorWorld::Made first = w.Make();
    ASSERT_EQ(w.executor.EnqueueCommand(first.command, kBufferAborting), S_OK_);
    EXPECT_EQ(w.executor.Active().Get(), static_cast<AxisCommand*>(first.command.Get()));
    EXPECT_EQ(first.status->PrimaryState(), kCommandActive);
    ExecutorWorld::Made queued = w.Make();
    ASSERT_EQ(w.executor.EnqueueCommand(queued.command, kBufferBuffered), S_OK_);
    // Four different values, so that a mix-up of velocity, acceleration, position and time on the
    // way into Start would show in the checks below.
    w.executor.Pin(AxisSetpoint::Motion(0.5, 0.25, 12.0, 1000, 0.0));
    ExecutorWorld::Made aborting = w.Make();
    ASSERT_EQ(w.executor.EnqueueCommand(aborting.command, kBufferAborting), S_OK_);
    EXPECT_EQ(queued.status->PrimaryState(), kCommandAborted);
    EXPECT_EQ(first.status->PrimaryState(), kCommandAborted);
    EXPECT_FALSE(queued.command->started);
    EXPECT_EQ(w.executor.QueuedCount(), 0u);
    EXPECT_EQ(w.executor.Active().Get(), static_cast<AxisCommand*>(aborting.command.Get()));
    EXPECT_EQ(aborting.command->startedFrom.velocity, 0.5);
    EXPECT_EQ(aborting.command->startedFrom.acceleration, 0.25);
    EXPECT_EQ(aborting.command->startedFrom.position, 12.0);
    EXPECT_EQ(aborting.command->startedFrom.time, 1000);
}

// With neither an active nor a queued command there is nothing to hand over. The set-point passed
// in, moving at 3.0 and standing at 9.0, must therefore not replace the hold position 4.0.
TEST_F(ExecutorTest, ActivateNextWithNothingLeavesTheStandstill) {
    w.executor.Standstill().SetHoldPosition(4.0);
    EXPECT_EQ(w.executor.ActivateNext(AxisSetpoint::Motion(3.0, 0, 9.0, 0, 0)), S_OK_);
    EXPECT_EQ(w.executor.Standstill().HoldPosition(), 4.0);
    EXPECT_EQ(w.executor.StateCode(), kKindStandstill);
}

TEST_F(ExecutorTest, HandOverToStandstillAtRestOrRefusedWhileMoving) {
    ExecutorWorld::Made m = w.Make();
    ASSERT_EQ(w.executor.EnqueueCommand(m.command, kBufferAborting), S_OK_);
    EXPECT_EQ(w.executor.ActivateNext(AxisSetpoint::Motion(0.0, 0.0, 42.0, 0, 0)), S_OK_);
    EXPECT_EQ(w.executor.Standstill().HoldPosition(), 42.0);
    EXPECT_EQ(w.executor.StateCode(), kKindStandstill);

    // Dry while moving: no hold at an old position but a stop from the state.
    ExecutorWorld::Made moving = w.Make();
    ASSERT_EQ(w.executor.EnqueueCommand(moving.command, kBufferAborting), S_OK_);
    EXPECT_EQ(w.executor.ActivateNext(AxisSetpoint::Motion(1.0, 0.0, 50.0, 0, 0)), kHrNoSetpointSource);
    EXPECT_EQ(w.executor.Standstill().HoldPosition(), 42.0);
    ASSERT_TRUE(bool(w.executor.Active()));
    const AxisSetpointResult first = w.executor.Active()->Evaluate(0);
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(first.setpoint.values[2], 50.0);
    EXPECT_EQ(first.setpoint.values[0], 1.0);
}

// A command that refuses to start must not leave a moving axis without a set-point source. From a
// pinned full state the executor puts a stop in its place and the enqueue still succeeds, so a
// caller cannot tell the refusal from the return value and has to look at the command's status or
// at the active command.
TEST_F(ExecutorTest, RefusedStartFromAFullStateStops) {
    w.executor.Pin(AxisSetpoint::Motion(2.0, 0.0, 10.0, 0, 0));
    ExecutorWorld::Made m = w.Make();
    m.command->startResult = Hr(0x98118146u);
    ASSERT_EQ(w.executor.EnqueueCommand(m.command, kBufferAborting), S_OK_);
    ASSERT_TRUE(bool(w.executor.Active()));
    EXPECT_NE(w.executor.Active().Get(), static_cast<AxisCommand*>(m.command.Get()));
    // The stop runs from the pool.
    EXPECT_TRUE(w.executor.Pool().Owns(w.executor.Active().Get()));
    // From a start pair only: no source, and a stop from the provider's state.
    w.source.current = AxisState5{3.0, 0.0, 20.0, 0, 0.0};
    // This pins the start pair 10.0 and 2.0, which is no full motion state. The stop then begins
    // at the source's position 20.0, and the enqueue reports the error instead of success.
    w.executor.Pin(AxisSetpoint{0, {10.0, 2.0, 0.0}, 0, 0.0});
    ExecutorWorld::Made n = w.Make();
    n.command->startResult = Hr(0x98118146u);
    EXPECT_EQ(w.executor.EnqueueCommand(n.command, kBufferAborting), kHrNoSetpointSource);
    ASSERT_TRUE(bool(w.executor.Active()));
    EXPECT_EQ(w.executor.Active()->Evaluate(0).setpoint.values[2], 20.0);
}

// The cycle at 10 ms finds that a ended at 7 ms, so b starts with the time 7 ms and is evaluated
// for 10 ms within the same call. Starting b at the cycle time instead would lose 3 ms of motion.
// The single entry in evaluatedAt shows that b is not sampled at the hand-over instant as well.
TEST_F(ExecutorTest, FinishBeforeTheCycleRunsTheSuccessorInIt) {
    ExecutorWorld::Made a = w.Make();
    a.command->velocity = 1.0;
    a.command->finishAt = 7000000;  // 3 ms before the cycle at 10 ms
    ExecutorWorld::Made b = w.Make();
    b.command->velocity = 1.0;
    ASSERT_EQ(w.executor.EnqueueCommand(a.command, kBufferAborting), S_OK_);
    ASSERT_EQ(w.executor.EnqueueCommand(b.command, kBufferBuffered), S_OK_);
    AxisSetpoint out;
    bool written = false;
    ASSERT_EQ(w.executor.CyclicUpdate(10000000, &out, &written), S_OK_);
    ASSERT_TRUE(written);
    EXPECT_EQ(a.status->PrimaryState(), kCommandDone);
    EXPECT_EQ(w.executor.Active().Get(), static_cast<AxisCommand*>(b.command.Get()));
    ASSERT_EQ(b.command->evaluatedAt.size(), 1u);
    EXPECT_EQ(b.command->evaluatedAt[0], 10000000);
    EXPECT_EQ(b.command->startedFrom.time, 7000000);
    EXPECT_EQ(out.time, 10000000);
}

// Finishing exactly at the cycle leaves no time for a successor, so the finished set-point itself
// is output: 2.0 units/s for 0.01 s gives 0.02. The standstill takes over that same position
// before the call returns.
TEST_F(ExecutorTest, FinishAtTheCycleOutputsTheFinishedSetpoint) {
    ExecutorWorld::Made a = w.Make();
    a.command->finishAt = 10000000;
    a.command->velocity = 2.0;
    // The standstill accepts a state at rest only, so the finishing state needs velocity 0.0 even
    // though the command ran at 2.0.
    a.command->endVelocity = 0.0;
    ASSERT_EQ(w.executor.EnqueueCommand(a.command, kBufferAborting), S_OK_);
    AxisSetpoint out;
    bool written = false;
    ASSERT_EQ(w.executor.CyclicUpdate(10000000, &out, &written), S_OK_);
    ASSERT_TRUE(written);
    EXPECT_EQ(out.time, 10000000);
    EXPECT_DOUBLE_EQ(out.values[2], 0.02);
    EXPECT_EQ(a.status->PrimaryState(), kCommandDone);
    EXPECT_FALSE(bool(w.executor.Active()));
    EXPECT_DOUBLE_EQ(w.executor.Standstill().HoldPosition(), 0.02);
}

// Shifts the position by one unit on each call and returns true to report a change. The two
// counters let a test tell a modifier that follows an accepted set-point from one that is reset to
// a new state.
class ShiftModifier final : public SetpointModifier {
public:
    int follows = 0;
    int resets = 0;
    void SetLimits(const DynamicLimits&) override {}
    bool Modify(AxisState5& s, int64_t) override {
        s.position += 1.0;
        return true;
    }
    void Follow(const AxisState5&) override { ++follows; }
    void Reset(const AxisState5&) override { ++resets; }
};

// A changed set-point is no longer the end state the command planned, so the command stays active
// although it finished at 5 ms. The count of one follow comes from the explicit Pin, which means
// that CyclicUpdate does not notify modifiers as accepted by itself. SetPosition goes the other
// way: it resets the modifier, aborts the command and makes 7.0 the hold position.
TEST_F(ExecutorTest, ModifiedFinishingSetpointKeepsTheCommand) {
    RtSharedPtr<ShiftModifier> modifier = MakeShared<ShiftModifier>();
    w.executor.AddModifier(modifier);
    ExecutorWorld::Made a = w.Make();
    a.command->finishAt = 5000000;
    ASSERT_EQ(w.executor.EnqueueCommand(a.command, kBufferAborting), S_OK_);
    AxisSetpoint out;
    bool written = false;
    ASSERT_EQ(w.executor.CyclicUpdate(10000000, &out, &written), S_OK_);
    ASSERT_TRUE(written);
    EXPECT_EQ(out.values[2], 1.0);
    EXPECT_EQ(w.executor.Active().Get(), static_cast<AxisCommand*>(a.command.Get()));
    EXPECT_EQ(a.status->PrimaryState(), kCommandActive);
    w.executor.Pin(out);
    EXPECT_EQ(modifier->follows, 1);
    w.executor.SetPosition(0, 7.0, 20000000);
    EXPECT_EQ(modifier->resets, 1);
    EXPECT_EQ(a.status->PrimaryState(), kCommandAborted);
    EXPECT_EQ(w.executor.Standstill().HoldPosition(), 7.0);
}

// The excess is cut to the maximum with its sign kept, so -120 becomes -100, and a warning is
// logged. The second state lies just under the limit and must pass unchanged and unlogged, hence
// the exact comparison and the entry count that stays at 1.
TEST_F(ExecutorTest, StartDynamicsAreReducedToTheMaximum) {
    w.provider.maxima = {100, 1000, 1000, 10000};
    AxisState5 s{-120.0, 0.0, 0.0, 0, 0};
    w.executor.ReduceStartDynamics(s);
    EXPECT_EQ(s.velocity, -100.0);
    ASSERT_EQ(w.logger.entries.size(), 1u);
    EXPECT_EQ(w.logger.entries[0].text, kDynamicsReducedText);
    EXPECT_EQ(w.logger.entries[0].type, kLogTypeWarning);
    AxisState5 inside{99.99995, 0.0, 0.0, 0, 0};
    w.executor.ReduceStartDynamics(inside);
    EXPECT_EQ(inside.velocity, 99.99995);
    EXPECT_EQ(w.logger.entries.size(), 1u);
}

// The coupling command is remembered apart from the queue, so it has to disappear once its command
// has ended. A buffered successor does not end it, but AbortAll does.
TEST_F(ExecutorTest, CouplingCommandOnlyWhileItAnswersOrEndsTheQueue) {
    ExecutorWorld::Made gear = w.Make();
    ASSERT_EQ(w.executor.EnqueueCommand(gear.command, kBufferAborting), S_OK_);
    w.executor.SetCouplingCommand(gear.command);
    EXPECT_EQ(w.executor.GetCouplingCommand().Get(), static_cast<AxisCommand*>(gear.command.Get()));
    ExecutorWorld::Made behind = w.Make();
    ASSERT_EQ(w.executor.EnqueueCommand(behind.command, kBufferBuffered), S_OK_);
    // Still active, so still the coupling command.
    EXPECT_TRUE(bool(w.executor.GetCouplingCommand()));
    w.executor.AbortAll(0);
    EXPECT_FALSE(bool(w.executor.GetCouplingCommand()));
}

}  // namespace

namespace {

// Both markers have to survive. Clamping them would turn a missing value into a plausible velocity
// or acceleration and log a reduction that did not happen.
TEST_F(ExecutorTest, StatesThatAreNotFiniteAreNotReduced) {
    AxisState5 s{kNoValueMarker, kNoValueMarker, 0.0, 0, 0};
    w.executor.ReduceStartDynamics(s);
    EXPECT_TRUE(IsNoValueMarker(s.velocity));
    EXPECT_TRUE(IsNoValueMarker(s.acceleration));
    EXPECT_TRUE(w.logger.entries.empty());
}

}  // namespace

namespace {

// Adds limits to the world: velocity 100, jerk 10000 and a position range from -100 to 100. The
// arithmetic in the tests below depends on these numbers.
class OwnerCycleTest : public ::testing::Test {
protected:
    OwnerCycleTest() {
        w.provider.maxima = {100, 1000, 1000, 10000};
        w.provider.limits = {true, -100.0, 100.0};
    }
    // A command that reports the given state once, not finishing.
    RtSharedPtr<ScriptedCommand> Run(double v, double p) {
        ExecutorWorld::Made m = w.Make();
        m.command->velocity = v;
        // Pinning comes first because the aborting enqueue starts the command from the pinned
        // set-point.
        w.executor.Pin(AxisSetpoint::Motion(v, 0.0, p, 0, 0.0));
        EXPECT_EQ(w.executor.EnqueueCommand(m.command, kBufferAborting), S_OK_);
        return m.command;
    }
    ExecutorWorld w;
};

// The verdict depends on the pinned set-point as well as on the new one, so the order of the Pin
// calls matters.
TEST_F(OwnerCycleTest, BeyondTheLimitAtRestPassesMovingFurtherOutFails) {
    // Standing beyond a limit: the overshoot does not grow.
    w.executor.Pin(AxisSetpoint::Motion(0.0, 0.0, -100.5, 0, 0));
    EXPECT_EQ(w.executor.CheckPositionLimits(AxisSetpoint::Motion(0.0, 0.0, -100.5, 0, 0)), S_OK_);
    // This pin stays in force for the next four checks. At 100.6 the overshoot would grow from 0.5
    // to 0.6.
    w.executor.Pin(AxisSetpoint::Motion(0.0, 0.0, 100.5, 0, 0));
    EXPECT_EQ(w.executor.CheckPositionLimits(AxisSetpoint::Motion(0.0, 0.0, 100.5, 0, 0)), S_OK_);
    // Getting there from inside does not pass.
    EXPECT_EQ(w.executor.CheckPositionLimits(AxisSetpoint::Motion(0.0, 0.0, 100.6, 0, 0)), kHrPositionLimitViolated);
    // Accelerating further out fails.
    EXPECT_EQ(w.executor.CheckPositionLimits(AxisSetpoint::Motion(0.0, 10.0, 100.5, 0, 0)), kHrPositionLimitViolated);
    EXPECT_EQ(w.executor.CheckPositionLimits(AxisSetpoint::Motion(-1.0, -10.0, -100.5, 0, 0)),
              kHrPositionLimitViolated);
    // Braking back in from beyond passes: the overshoot does not grow.
    w.executor.Pin(AxisSetpoint::Motion(5.0, 0.0, 100.0, 0, 0));
    // The position itself moves 0.005 further out, yet the stopping point moves back in. With jerk
    // 10000, stopping from 5.0 at 100.0 ends about 0.11 beyond the limit, while stopping from 4.9
    // with -100 already applied ends about 0.08 beyond it.
    EXPECT_EQ(w.executor.CheckPositionLimits(AxisSetpoint::Motion(4.9, -100.0, 100.005, 0, 0)), S_OK_);
    // A move towards the limit that can still stop before it passes.
    EXPECT_EQ(w.executor.CheckPositionLimits(AxisSetpoint::Motion(1.0, 0.0, 0.0, 0, 0)), S_OK_);
}

TEST_F(OwnerCycleTest, HomingIsExempt) {
    RtSharedPtr<ScriptedCommand> homing = Run(0.0, 0.0);
    homing->kind = kKindHoming;
    // The kind was changed after the command had started, so the executor's state has to be
    // refreshed before the check can see homing.
    w.executor.UpdateState();
    EXPECT_EQ(w.executor.CheckPositionLimits(AxisSetpoint::Motion(50.0, 0.0, 150.0, 0, 0)), S_OK_);
}

// Direction is judged by where the acceleration leads, not by the present velocity alone. Ramping
// -100 down to zero at jerk 10000 takes 100^2 / 20000 = 0.5 units/s, so a start at 0.01 ends near
// -0.49 and needs the negative permission.
TEST_F(OwnerCycleTest, FeedPermissionRefusesTheFirstSetpointAgainstIt) {
    w.provider.feedNegative = false;
    EXPECT_EQ(w.executor.ClassifyFeedDirection(AxisState5{-0.01, 0, 0, 0, 0}), uint32_t(kFeedNegativeMissing));
    EXPECT_EQ(w.executor.ClassifyFeedDirection(AxisState5{0.01, 0, 0, 0, 0}), uint32_t(kFeedAllowed));
    // Positive now, but the acceleration carries it negative.
    EXPECT_EQ(w.executor.ClassifyFeedDirection(AxisState5{0.01, -100.0, 0, 0, 0}), uint32_t(kFeedNegativeMissing));
    RtSharedPtr<ScriptedCommand> c = Run(-0.01, 0.0);
    // Run pinned the moving state. Pinning rest again makes the next cycle's set-point the first
    // one against the missing permission, and its refusal must leave this pin in place.
    w.executor.Pin(AxisSetpoint::Motion(0.0, 0.0, 0.0, 0, 0.0));
    AxisSetpoint out;
    EXPECT_EQ(w.executor.RunOwnerCycle(1000000, &out), kHrFeedDirectionRefused);
    EXPECT_EQ(w.executor.Pinned().values[2], 0.0);
    // Neither permission: any motion.
    w.provider.feedPositive = false;
    // Without both permissions an acceleration of 1e-11 already counts as motion, while exact rest
    // stays allowed.
    EXPECT_EQ(w.executor.ClassifyFeedDirection(AxisState5{0.0, 1e-11, 0, 0, 0}), uint32_t(kFeedBothMissing));
    EXPECT_EQ(w.executor.ClassifyFeedDirection(AxisState5{0.0, 0.0, 0, 0, 0}), uint32_t(kFeedAllowed));
}

// After 0.1 s at 10 units/s the position is 1.0. The pinned set-point is what later cycles are
// checked against, so a refused cycle must not replace it.
TEST_F(OwnerCycleTest, AcceptedSetpointsArePinned) {
    RtSharedPtr<ScriptedCommand> c = Run(10.0, 0.0);
    AxisSetpoint out;
    ASSERT_EQ(w.executor.RunOwnerCycle(100000000, &out), S_OK_);
    EXPECT_DOUBLE_EQ(out.values[2], 1.0);
    EXPECT_DOUBLE_EQ(w.executor.Pinned().values[2], 1.0);
    // A set-point past the limit that grows the overshoot is refused and
    // leaves the pinned one.
    c->velocity = 1000.0;
    EXPECT_EQ(w.executor.RunOwnerCycle(200000000, &out), kHrPositionLimitViolated);
    EXPECT_DOUBLE_EQ(w.executor.Pinned().values[2], 1.0);
}

}  // namespace

namespace {

// Targets are 10, 20, 30 and 40, so the value a command was blended with tells which successor it
// came from. The shared order vector records the sequence of blend requests across all commands.
TEST_F(ExecutorTest, BlendingWalksBackFromTheNewestAndStopsAtTheFirstRefusal) {
    std::vector<int> order;
    std::vector<ExecutorWorld::Made> made;
    for (int i = 0; i < 4; ++i) {
        made.push_back(w.Make());
        made.back().command->id = i;
        made.back().command->order = &order;
        made.back().command->target = 10.0 * (i + 1);
    }
    ASSERT_EQ(w.executor.EnqueueCommand(made[0].command, kBufferAborting), S_OK_);
    ASSERT_EQ(w.executor.EnqueueCommand(made[1].command, kBufferBuffered), S_OK_);
    ASSERT_EQ(w.executor.EnqueueCommand(made[2].command, kBufferBuffered), S_OK_);
    // Drops what the earlier enqueues recorded, so that the comparison covers the blending walk
    // alone.
    order.clear();
    ASSERT_EQ(w.executor.EnqueueCommand(made[3].command, kBufferBlendingLow), S_OK_);
    // The new command with its own request, then the queue newest first,
    // then the active one, each with its successor's envelope.
    EXPECT_EQ(order, (std::vector<int>{3, 2, 1, 0}));
    EXPECT_EQ(made[3].command->blendedWith.back(), std::optional<double>(40.0));
    EXPECT_EQ(made[2].command->blendedWith.back(), std::optional<double>(40.0));
    EXPECT_EQ(made[1].command->blendedWith.back(), std::optional<double>(30.0));
    EXPECT_EQ(made[0].command->blendedWith.back(), std::optional<double>(20.0));
    EXPECT_EQ(w.executor.QueuedCount(), 3u);

    // A refusal in the queue ends the walk; the active command is not handed
    // an envelope.
    made[2].command->blends = false;
    // Command 2 records its request and then refuses, so the order ends at 2 and commands 1 and 0
    // are not asked. The refusal inside the queue does not reject the new command, which still
    // joins and brings the count from 3 to 4.
    ExecutorWorld::Made next = w.Make();
    next.command->id = 4;
    next.command->order = &order;
    order.clear();
    ASSERT_EQ(w.executor.EnqueueCommand(next.command, kBufferBlendingLow), S_OK_);
    EXPECT_EQ(order, (std::vector<int>{4, 3, 2}));
    // Without a target the request is the plain standstill envelope.
    EXPECT_EQ(next.command->blendedWith.back(), std::nullopt);

    // A new command that cannot blend is not queued.
    ExecutorWorld::Made refused = w.Make();
    refused.command->blends = false;
    EXPECT_EQ(w.executor.EnqueueCommand(refused.command, kBufferBlendingLow), kHrBlendingImpossible);
    EXPECT_EQ(w.executor.QueuedCount(), 4u);
}

// The finished set-point carries 10.5 ms, later than the cycle at 10 ms. It is output with its own
// time rather than being held back or relabelled, and the command is Done in this cycle.
TEST_F(ExecutorTest, FinishedSetpointAfterTheCycleIsStillOutput) {
    ExecutorWorld::Made a = w.Make();
    a.command->finishAt = 10000000;
    a.command->finishLateBy = 500000;  // R < 0
    ASSERT_EQ(w.executor.EnqueueCommand(a.command, kBufferAborting), S_OK_);
    AxisSetpoint out;
    bool written = false;
    ASSERT_EQ(w.executor.CyclicUpdate(10000000, &out, &written), S_OK_);
    EXPECT_TRUE(written);
    EXPECT_EQ(out.time, 10500000);
    EXPECT_EQ(a.status->PrimaryState(), kCommandDone);
}

}  // namespace

namespace {

TEST_F(ExecutorTest, StartAccelerationThatOvershootsIsClamped) {
    w.provider.maxima = {100, 1000, 1000, 10000};
    const double V = 100, A = 1000, J = 10000;
    // At 95 with 800 the ramp to 0 ends at 95 + 800^2 / (2 J) = 127 > V.
    AxisState5 s{95.0, 800.0, 0.0, 0, 0};
    // The largest acceleration that can still be ramped down in time satisfies 95 + a^2 / 20000 =
    // 100, which gives about 316. Only the acceleration is reduced, because the velocity 95 is
    // itself within the limit.
    w.executor.ReduceStartDynamics(s);
    EXPECT_EQ(s.velocity, 95.0);
    EXPECT_LT(s.acceleration, 800.0);
    EXPECT_GE(s.acceleration, 0.0);
    // The clamped acceleration can still be ramped down before V.
    EXPECT_LE(s.velocity + 0.5 * s.acceleration * s.acceleration / J, V * (1 + 1e-6));
    EXPECT_LE(s.acceleration, A);
    ASSERT_EQ(w.logger.entries.size(), 1u);
    // Within the band nothing changes and nothing is logged.
    AxisState5 fine{50.0, 500.0, 0.0, 0, 0};
    // Here the ramp ends at 50 + 500^2 / 20000 = 62.5, well below 100.
    w.executor.ReduceStartDynamics(fine);
    EXPECT_EQ(fine.acceleration, 500.0);
    EXPECT_EQ(w.logger.entries.size(), 1u);
    // The mirror image.
    AxisState5 mirrored{-95.0, -800.0, 0.0, 0, 0};
    w.executor.ReduceStartDynamics(mirrored);
    EXPECT_GT(mirrored.acceleration, -800.0);
    EXPECT_GE(mirrored.velocity - 0.5 * mirrored.acceleration * mirrored.acceleration / J, -V * (1 + 1e-6));
}

}  // namespace
