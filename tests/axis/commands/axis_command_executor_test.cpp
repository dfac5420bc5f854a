#include "axis/commands/axis_command_executor.h"

#include <gtest/gtest.h>

#include "axis/support/command_fixtures.h"

namespace {

class ExecutorTest : public ::testing::Test {
protected:
    ExecutorWorld w;
};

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

TEST_F(ExecutorTest, AbortingAbortsQueuedAndActiveThenStartsAtOnce) {
    ExecutorWorld::Made first = w.Make();
    ASSERT_EQ(w.executor.EnqueueCommand(first.command, kBufferAborting), S_OK_);
    EXPECT_EQ(w.executor.Active().Get(), static_cast<AxisCommand*>(first.command.Get()));
    EXPECT_EQ(first.status->PrimaryState(), kCommandActive);
    ExecutorWorld::Made queued = w.Make();
    ASSERT_EQ(w.executor.EnqueueCommand(queued.command, kBufferBuffered), S_OK_);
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

    ExecutorWorld::Made moving = w.Make();
    ASSERT_EQ(w.executor.EnqueueCommand(moving.command, kBufferAborting), S_OK_);
    EXPECT_EQ(w.executor.ActivateNext(AxisSetpoint::Motion(1.0, 0.0, 50.0, 0, 0)), kHrNoSetpointSource);
    EXPECT_EQ(w.executor.Standstill().HoldPosition(), 42.0);
}

TEST_F(ExecutorTest, RefusedStartFromAFullStateStops) {
    w.executor.Pin(AxisSetpoint::Motion(2.0, 0.0, 10.0, 0, 0));
    ExecutorWorld::Made m = w.Make();
    m.command->startResult = Hr(0x98118146u);
    ASSERT_EQ(w.executor.EnqueueCommand(m.command, kBufferAborting), S_OK_);
    ASSERT_TRUE(bool(w.executor.Active()));
    EXPECT_NE(w.executor.Active().Get(), static_cast<AxisCommand*>(m.command.Get()));
    // The stop runs from the pool.
    EXPECT_TRUE(w.executor.Pool().Owns(w.executor.Active().Get()));
    // From a start pair only: no source.
    w.executor.Pin(AxisSetpoint{0, {10.0, 2.0, 0.0}, 0, 0.0});
    ExecutorWorld::Made n = w.Make();
    n.command->startResult = Hr(0x98118146u);
    EXPECT_EQ(w.executor.EnqueueCommand(n.command, kBufferAborting), kHrNoSetpointSource);
}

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

TEST_F(ExecutorTest, FinishAtTheCycleOutputsTheFinishedSetpoint) {
    ExecutorWorld::Made a = w.Make();
    a.command->finishAt = 10000000;
    a.command->velocity = 2.0;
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

TEST_F(ExecutorTest, StatesThatAreNotFiniteAreNotReduced) {
    AxisState5 s{kNoValueMarker, kNoValueMarker, 0.0, 0, 0};
    w.executor.ReduceStartDynamics(s);
    EXPECT_TRUE(IsNoValueMarker(s.velocity));
    EXPECT_TRUE(IsNoValueMarker(s.acceleration));
    EXPECT_TRUE(w.logger.entries.empty());
}

}  // namespace
