// Requests from a requester through conversion, dispatch and the owner's
// cycle, as an axis bridge runs them.
#include <gtest/gtest.h>

#include <cmath>

#include "axis/planner/moves/axis_planner.h"
#include "axis/support/request_fixtures.h"
#include "axis/support/test_axis_owner.h"
#include "ortelia/ortelia.h"

namespace {

// One millisecond in nanoseconds, the step between two cycles.
constexpr int64_t kMs = 1000000;

class AxisCommandsEndToEnd : public ::testing::Test {
protected:
    // Requesters outlive the owner, whose commands hold their statuses.
    TestRequesterCommand* Keep(std::unique_ptr<TestRequesterCommand> cmd) {
        // The vector may move its unique_ptrs when it grows, but the requesters stay where they
        // are, so pointers handed out earlier remain valid.
        requesters.push_back(std::move(cmd));
        return requesters.back().get();
    }
    // Mode 0 aborts what is running and starts at once, mode 1 queues behind it. The limits are
    // velocity 10, acceleration and deceleration 2 and jerk 10, on which the times in the tests
    // are based.
    TestRequesterCommand* MoveAbsoluteTo(double target, uint16_t mode) {
        TestRequesterCommand* cmd = Keep(MakeRequester(4232));
        cmd->SetPayload(MoveAbsolutePayload{target, DynamicLimits{10, 2, 2, 10}, mode});
        return cmd;
    }

    AxisCommandsEndToEnd() {
        owner.provider.maxima = {100, 100, 100, 1000};
        owner.provider.limits = {true, -1000, 1000};
    }
    // Cycles from `from` to `to` (inclusive) every millisecond.
    void RunCycles(int64_t from, int64_t to) {
        // Success codes other than S_OK pass as well. A failed assertion leaves this helper only,
        // and the calling test goes on.
        for (int64_t t = from; t <= to; t += kMs) ASSERT_GE(owner.Cycle(t), 0) << t;
    }
    std::vector<std::unique_ptr<TestRequesterCommand>> requesters;
    // Declared after the requesters on purpose: members are destroyed in reverse order, so the
    // owner releases its commands while the statuses they refer to still exist.
    TestAxisOwner owner;
};

TEST_F(AxisCommandsEndToEnd, MoveAbsoluteFromRest) {
    auto move = MoveAbsoluteTo(100.0, 0);
    ASSERT_EQ(owner.Execute(move), S_OK_);
    // Ready when made, Active when started at once.
    ASSERT_EQ(move->feedback.size(), 2u);
    EXPECT_EQ(move->StateOf(0), kCommandReady);
    EXPECT_EQ(move->StateOf(1), kCommandActive);
    // Reaching velocity 10 takes 10/2 + 2/10 = 5.2 s and covers 26 units. Two ramps leave 48 units
    // of cruising, or 4.8 s, so the move lasts 15.2 s and 7.6 s is its middle.
    RunCycles(0, 7600 * kMs);
    // The set-points are the planner's at the task times.
    {
        KnotSample start;
        ExtendedPosition target;
        target.remainder = 100.0;
        target.Normalize();
        const LimitRecord limits{10, 2, 2, 10};
        AxisPlanner reference(start, PlannerTime{0, 0.0}, target, limits, limits);
        // The cycles began at 0 with one output per millisecond, so the index is the time in
        // milliseconds. The comparison is exact, since the same planner with the same input has to
        // give identical doubles.
        for (size_t i = 0; i < owner.outputs.size(); ++i) {
            const PlannerOutput r = reference.Evaluate(int64_t(i) * kMs);
            ASSERT_EQ(owner.outputs[i].values[2], r.state.position.ToDouble()) << i;
            ASSERT_EQ(owner.outputs[i].values[0], r.state.velocity) << i;
            ASSERT_EQ(owner.outputs[i].values[1], r.state.acceleration) << i;
        }
    }
    // Half way of the symmetric move: 26 units of acceleration, then cruise.
    const AxisSetpoint& half = owner.outputs.back();
    EXPECT_NEAR(half.values[2], 50.0, 1e-6);
    EXPECT_NEAR(half.values[0], 10.0, 1e-9);
    RunCycles(7601 * kMs, 15199 * kMs);
    EXPECT_EQ(move->feedback.size(), 2u);
    // The planner's end instant lies within a rounding of 15.2 s: the move
    // ends in that cycle or the next, exactly at its target.
    ASSERT_EQ(owner.Cycle(15200 * kMs), S_OK_);
    EXPECT_NEAR(owner.outputs.back().values[2], 100.0, 1e-9);
    if (move->feedback.size() < 3) {
        ASSERT_EQ(owner.Cycle(15201 * kMs), S_OK_);
    }
    ASSERT_EQ(move->feedback.size(), 3u);
    EXPECT_EQ(move->StateOf(2), kCommandDone);
    EXPECT_EQ(move->ErrorOf(2), 0);
    EXPECT_NEAR(owner.outputs.back().values[2], 100.0, 1e-9);
    RunCycles(15201 * kMs, 15300 * kMs);
    EXPECT_EQ(owner.executor.StateCode(), kKindStandstill);
    EXPECT_NEAR(owner.outputs.back().values[2], 100.0, 1e-9);
    EXPECT_EQ(owner.outputs.back().values[0], 0.0);
    EXPECT_EQ(move->completed, 0);
}

// The buffered move goes back from 10 to 0, so an output just under 10 in the cycle that ends the
// first move shows that the axis neither overshoots nor jumps. The loop is capped at 30 s in case
// the first move does not end.
TEST_F(AxisCommandsEndToEnd, BufferedMoveStartsInTheCycleTheFirstEnds) {
    auto first = MoveAbsoluteTo(10.0, 0);
    auto second = MoveAbsoluteTo(0.0, 1);
    ASSERT_EQ(owner.Execute(first), S_OK_);
    ASSERT_EQ(owner.Execute(second), S_OK_);
    EXPECT_EQ(second->StateOf(second->feedback.size() - 1), kCommandReady);
    int64_t t = 0;
    while (first->StateOf(first->feedback.size() - 1) != kCommandDone && t < 30000 * kMs) {
        ASSERT_EQ(owner.Cycle(t), S_OK_);
        t += kMs;
    }
    EXPECT_EQ(second->StateOf(second->feedback.size() - 1), kCommandActive);
    const double at = owner.outputs.back().values[2];
    EXPECT_LE(at, 10.0 + 1e-9);
    EXPECT_GT(at, 9.9);
}

TEST_F(AxisCommandsEndToEnd, StopHalfWayBrakesWithinTheLimitsAndAbortsTheMove) {
    auto move = MoveAbsoluteTo(100.0, 0);
    ASSERT_EQ(owner.Execute(move), S_OK_);
    // Stops in the cruising phase at velocity 10. Braking with the same limits takes about 5.2 s,
    // so the axis rests near 12.8 s and the loop to 20 s leaves a margin.
    RunCycles(0, 7600 * kMs);
    TestRequesterCommand* stop = Keep(MakeRequester(4110));
    stop->SetPayload(StopPayload{DynamicLimits{10, 2, 2, 10}});
    ASSERT_EQ(owner.Execute(stop), S_OK_);
    EXPECT_EQ(move->StateOf(move->feedback.size() - 1), kCommandAborted);
    EXPECT_EQ(move->ErrorOf(move->feedback.size() - 1), 0);
    EXPECT_EQ(owner.executor.StateCode(), kKindStopActive);
    // Other commands are refused while it blocks.
    auto refused = MoveAbsoluteTo(0.0, 0);
    EXPECT_EQ(owner.Execute(refused), kHrCommandNotAllowed);
    EXPECT_EQ(refused->StateOf(refused->feedback.size() - 1), kCommandDone);
    EXPECT_EQ(refused->ErrorOf(refused->feedback.size() - 1), int32_t(kHrCommandNotAllowed));
    double previousV = owner.outputs.back().values[0];
    // Taken after the requests have been executed, because making commands may allocate while
    // running the cycles must not.
    const int64_t allocations = OrteliaGetMemStats().allocations;
    for (int64_t t = 7601 * kMs; t <= 20000 * kMs; t += kMs) {
        ASSERT_EQ(owner.Cycle(t), S_OK_);
        const AxisSetpoint& s = owner.outputs.back();
        EXPECT_LE(std::fabs(s.values[1]), 2.0 * 1.0000001);
        EXPECT_LE(s.values[0], previousV + 1e-9);
        previousV = s.values[0];
    }
    EXPECT_EQ(OrteliaGetMemStats().allocations, allocations);
    EXPECT_EQ(owner.outputs.back().values[0], 0.0);
    EXPECT_EQ(stop->StateOf(stop->feedback.size() - 1), kCommandDone);
    // Released: the stop no longer blocks.
    const Raw8 released{};
    stop->WriteUpdate(&released, sizeof released);
    ASSERT_EQ(owner.Cycle(20001 * kMs), S_OK_);
    auto next = MoveAbsoluteTo(0.0, 0);
    EXPECT_EQ(owner.Execute(next), S_OK_);
}

TEST_F(AxisCommandsEndToEnd, TheEleventhBufferedMoveIsRefusedOnItsStatus) {
    TestRequesterCommand* running = MoveAbsoluteTo(1000.0, 0);
    ASSERT_EQ(owner.Execute(running), S_OK_);
    // The running move takes no place in the ring, so ten more fit behind it.
    for (int i = 0; i < 10; ++i) ASSERT_EQ(owner.Execute(MoveAbsoluteTo(double(i), 1)), S_OK_) << i;
    TestRequesterCommand* eleventh = MoveAbsoluteTo(5.0, 1);
    EXPECT_EQ(owner.Execute(eleventh), kHrQueueFull);
    EXPECT_EQ(eleventh->StateOf(eleventh->feedback.size() - 1), kCommandDone);
    EXPECT_EQ(eleventh->ErrorOf(eleventh->feedback.size() - 1), int32_t(kHrQueueFull));
    EXPECT_EQ(eleventh->completed, int32_t(kHrQueueFull));
    // An aborting move aborts the ten and the running one.
    TestRequesterCommand* aborting = MoveAbsoluteTo(0.0, 0);
    ASSERT_EQ(owner.Execute(aborting), S_OK_);
    EXPECT_EQ(running->StateOf(running->feedback.size() - 1), kCommandAborted);
    // Index 0 is the running move, so index 1 is the first buffered one, which was aborted without
    // having started.
    EXPECT_EQ(requesters[1]->StateOf(requesters[1]->feedback.size() - 1), kCommandAborted);
    EXPECT_EQ(owner.executor.QueuedCount(), 0u);
}

// A request of the wrong size is refused before a command exists, so the code arrives by
// completion alone and no status feedback is written. The reference count of 1 shows that the
// owner kept no hold on the requester.
TEST_F(AxisCommandsEndToEnd, MalformedRequestMovesNothing) {
    TestRequesterCommand* bad = Keep(std::make_unique<TestRequesterCommand>(4232, 57, kFeedbackStatus, 8));
    EXPECT_EQ(owner.Execute(bad), kHrRequestWrongSize);
    EXPECT_EQ(bad->completed, int32_t(kHrRequestWrongSize));
    EXPECT_TRUE(bad->feedback.empty());
    RunCycles(0, 10 * kMs);
    EXPECT_EQ(owner.outputs.back().values[2], 0.0);
    EXPECT_EQ(bad->refs, 1);
}

// At 3 s the move is still accelerating at about 5.8 units/s. Under the halt's own limits of 5 and
// 50 it comes to rest in roughly 1.3 s, well before the last cycle at 8 s. Unlike a stop, the
// finished halt gives way to the standstill without a release.
TEST_F(AxisCommandsEndToEnd, HaltBuffersBehindAndEndsAtRest) {
    auto move = MoveAbsoluteTo(100.0, 0);
    ASSERT_EQ(owner.Execute(move), S_OK_);
    RunCycles(0, 3000 * kMs);
    TestRequesterCommand* halt = Keep(MakeRequester(4244));
    HaltPayloadForTest p{DynamicLimits{10, 5, 5, 50}, 0};
    std::memcpy(halt->Payload(), &p, sizeof p);
    ASSERT_EQ(owner.Execute(halt), S_OK_);
    RunCycles(3001 * kMs, 8000 * kMs);
    EXPECT_EQ(halt->StateOf(halt->feedback.size() - 1), kCommandDone);
    EXPECT_EQ(owner.executor.StateCode(), kKindStandstill);
    EXPECT_EQ(owner.outputs.back().values[0], 0.0);
}

}  // namespace

// The axis's error reaction: a cycle that fails ends the running command and
// the queued ones with the cycle's code (none stays active failing every
// cycle), and the axis takes the next request.
TEST_F(AxisCommandsEndToEnd, AFailedCycleEndsEveryCommandWithItsCode) {
    constexpr HRESULT kFault = Hr(0x98118F5Du);
    // These commands go straight to the executor and carry no status, so their recorded aborts are
    // what the test reads. Exactly one entry with the cycle's code is expected in each.
    RtSharedPtr<ScriptedCommand> failing = MakeShared<ScriptedCommand>();
    failing->velocity = 1.0;
    failing->failFrom = 3 * kMs;
    failing->failWith = kFault;
    RtSharedPtr<ScriptedCommand> queued = MakeShared<ScriptedCommand>();
    ASSERT_EQ(owner.executor.EnqueueCommand(failing, kBufferAborting), S_OK_);
    ASSERT_EQ(owner.executor.EnqueueCommand(queued, kBufferBuffered), S_OK_);
    RunCycles(0, 2 * kMs);
    EXPECT_EQ(owner.Cycle(3 * kMs), kFault);
    EXPECT_EQ(failing->aborts, std::vector<int32_t>{kFault});
    EXPECT_EQ(queued->aborts, std::vector<int32_t>{kFault});
    EXPECT_GE(owner.Cycle(4 * kMs), 0);
    auto move = MoveAbsoluteTo(1.0, 0);
    ASSERT_EQ(owner.Execute(move), S_OK_);
    // A move of about 1 unit from rest with these limits takes some 1.6 s, so running to 3 s is
    // enough for it to end at its target.
    RunCycles(5 * kMs, 3000 * kMs);
    EXPECT_EQ(move->StateOf(move->feedback.size() - 1), kCommandDone);
    EXPECT_EQ(owner.outputs.back().values[2], 1.0);
}
