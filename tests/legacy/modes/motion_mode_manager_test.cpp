// The manager cycle by cycle with scripted modes: queue limits, buffer
// modes, activation failures, the group mode's rewind and return, the
// standstill mode, hand-over inside a cycle and the two mended outputs.
#include <gtest/gtest.h>

#include <bit>

#include "legacy/modes/mode_test_support.h"
#include "ortelia/ortelia.h"
#include "profiles/point_to_point/point_to_point.h"

namespace {

using namespace legacy_modes_test;

// The axis starts at 5 so that a held position can be told from a zeroed output. The tests call
// Evaluate directly, and those that depend on the last setpoint must store it themselves.
struct ManagerFixture : ::testing::Test {
    ManagerFixture() : manager(&proxy, &dynamics) { manager.Init(At(5.0, kT0), &group); }

    // The default argument is evaluated on each call, so every mode made without an argument gets
    // a status of its own.
    RtSharedPtr<ScriptedMode> Mode(RtSharedPtr<CommandStatus> s = NewStatus()) {
        return MakeSharedInPlace<ScriptedMode>(static_cast<RtSharedPtr<CommandStatus>&&>(s));
    }

    RtSharedPtr<AxisRefProxy> proxy = NewProxy();
    FakeDynamics dynamics;
    FakeGroupStatus group;
    MotionModeManager manager;
};

// The limit of ten applies to waiting modes only. The first mode becomes current at once and takes
// no place in the queue, so eleven modes are held in total.
TEST_F(ManagerFixture, QueueHoldsTenAndRefusesBadBufferModes) {
    RtSharedPtr<ScriptedMode> first = Mode();
    ASSERT_EQ(manager.Enqueue(first, kBufferAborting), S_OK_);  // current
    RtSharedPtr<ScriptedMode> queued[10];
    for (RtSharedPtr<ScriptedMode>& q : queued) {
        q = Mode();
        ASSERT_EQ(manager.Enqueue(q, kBufferBuffered), S_OK_);
    }
    EXPECT_EQ(manager.QueuedCount(), 10u);
    RtSharedPtr<ScriptedMode> eleventh = Mode();
    EXPECT_EQ(manager.Enqueue(eleventh, kBufferBuffered), kHrModeQueueFull);
    // The newest was told before the capacity check.
    EXPECT_EQ(queued[9]->successors, 1);
    // The test holds the only reference, so the manager kept nothing of the refused mode.
    EXPECT_EQ(eleventh.UseCount(), 1u);
    // The queue is still full at this point, so getting this code and not kHrModeQueueFull shows
    // that the buffer mode is checked before the capacity.
    EXPECT_EQ(manager.Enqueue(Mode(), 2), kHrModeBadBufferMode);
    EXPECT_EQ(manager.QueuedCount(), 10u);
    EXPECT_EQ(manager.Newest().Get(), queued[9].Get());
}

TEST_F(ManagerFixture, FailedActivationEndsItsOwnCommandAndAbortsTheRest) {
    RtSharedPtr<ScriptedMode> running = Mode();
    manager.Enqueue(running, kBufferAborting);
    // The second argument is the end relative to the evaluation time, in seconds: -0.25e-3 means
    // the mode ended a quarter of a millisecond earlier.
    running->script = [](int64_t t) { return ModeEvaluation::Ended(At(8.0, t), -0.25e-3); };
    RtSharedPtr<ScriptedMode> failing = Mode();
    failing->activation = Hr(0x98118182u);
    RtSharedPtr<ScriptedMode> later[2] = {Mode(), Mode()};
    manager.Enqueue(failing, kBufferBuffered);
    for (auto& m : later) manager.Enqueue(m, kBufferBuffered);

    TimedAxisState out{};
    // The running mode ends 0.25 ms before the cycle; the failing one is
    // activated from there and everything behind it ends with 0x98118190.
    EXPECT_EQ(manager.Evaluate(out, kT0 + kCycle), S_OK_);
    // The failing command keeps its own activation error, while those behind it get a common code
    // and are never activated.
    EXPECT_EQ(failing->status->PrimaryState(), kCommandDone);
    EXPECT_EQ(failing->status->PrimaryErrorId(), static_cast<int32_t>(0x98118182u));
    for (auto& m : later) {
        EXPECT_EQ(m->status->PrimaryState(), kCommandDone);
        EXPECT_EQ(m->status->PrimaryErrorId(), static_cast<int32_t>(0x98118190u));
        EXPECT_EQ(m->activations, 0);
    }
    EXPECT_EQ(manager.QueuedCount(), 0u);
    // The standstill mode holds where the running mode ended.
    EXPECT_FALSE(manager.Current());
    // Standstill begins at the true end of the running mode, 250'000 ns before the cycle, whereas
    // the output below is stamped with the cycle time.
    EXPECT_EQ(manager.StartTime(), kT0 + kCycle - 250'000);
    EXPECT_DOUBLE_EQ(out.position, 8.0);
    EXPECT_EQ(out.time, kT0 + kCycle);
    EXPECT_EQ(manager.CurrentKind(), kModeStandstill);

    // An aborting mode whose activation fails: Enqueue still answers 0.
    RtSharedPtr<ScriptedMode> refused = Mode();
    refused->activation = Hr(0x98118182u);
    EXPECT_EQ(manager.Enqueue(refused, kBufferAborting), S_OK_);
    EXPECT_EQ(refused->status->PrimaryErrorId(), static_cast<int32_t>(0x98118182u));
}

TEST_F(ManagerFixture, GroupModeIsRewoundByAbortingCommandsAndComesBack) {
    ScriptedChannel channel;
    // This is the setpoint the channel will deliver when the group mode is evaluated: velocity 1
    // at position 3.
    channel.entry = {1.0, 0.0, 3.0, kT0 + kCycle};
    RtSharedPtr<MotionGroupMode> g =
        MakeSharedInPlace<MotionGroupMode>(&channel, 4, Subscription(), CouplingLink(), NewStatus(), 0);
    ASSERT_EQ(manager.StartGroupMode(g), S_OK_);
    // Only one group mode can be installed at a time; a second start is refused and leaves the
    // first one active.
    EXPECT_EQ(manager.StartGroupMode(g), kHrModeUnexpected);
    EXPECT_EQ(g->status->PrimaryState(), kCommandActive);
    ASSERT_EQ(channel.written.size(), 1u);  // the start state went to the group
    EXPECT_EQ(channel.lastSlot, 4);

    RtSharedPtr<ScriptedMode> move = Mode();
    ASSERT_EQ(manager.Enqueue(move, kBufferAborting), S_OK_);
    // An aborting command clears the group mode's start data instead of ending it, so the mode can
    // be activated afresh later.
    EXPECT_EQ(g->startTime, kNoTimeNs);
    // The cleared offset is a quiet NaN. NaN compares unequal even to itself, so the bits are
    // compared.
    EXPECT_EQ(std::bit_cast<uint64_t>(g->startOffset), 0x7FF8000000000000ull);
    EXPECT_EQ(g->status->PrimaryState(), kCommandActive);  // not aborted
    EXPECT_EQ(manager.Current().Get(), move.Get());

    // The move ended 0.5 ms before the cycle. The group mode gets the cycle time and this offset
    // as separate values, not one shifted time.
    move->script = [](int64_t t) { return ModeEvaluation::Ended(At(3.0, t), -0.5e-3); };
    TimedAxisState out{};
    ASSERT_EQ(manager.Evaluate(out, kT0 + kCycle), S_OK_);
    // Back with the group, evaluated in the same cycle, always in space 0.
    EXPECT_EQ(manager.Current().Get(), g.Get());
    EXPECT_EQ(g->startTime, kT0 + kCycle);
    EXPECT_DOUBLE_EQ(g->startOffset, -0.5e-3);
    EXPECT_EQ(out.spaceId, 0);
    EXPECT_DOUBLE_EQ(out.velocity, 1.0);
    EXPECT_EQ(out.time, kT0 + kCycle);

    // Unlike an aborting command, this ends the group command for good and removes the mode.
    manager.StopGroupMode();
    EXPECT_EQ(g->status->PrimaryState(), kCommandAborted);
    EXPECT_FALSE(manager.Current());
    EXPECT_FALSE(manager.GroupMode());
}

// A second Init keeps the standstill object, so pointers to it stay valid, and only gives it the
// new setpoint as its target.
TEST_F(ManagerFixture, InitTwiceCreatesTheStandstillModeOnce) {
    StandstillMode* first = manager.Standstill().Get();
    manager.Init(At(6.0, kT0 + kCycle), &group);
    EXPECT_EQ(manager.Standstill().Get(), first);
    EXPECT_DOUBLE_EQ(first->target0.position, 6.0);
    TimedAxisState out{};
    ASSERT_EQ(manager.Evaluate(out, kT0 + 2 * kCycle), S_OK_);
    EXPECT_DOUBLE_EQ(out.position, 6.0);
    EXPECT_EQ(out.velocity, 0.0);
    // With nothing current or queued, the newest end state is the position standstill holds.
    EXPECT_EQ(manager.NewestEndState().Value().position, 6.0);
}

// The end lies 0.4 ms after the evaluation time, so there is no remainder of the cycle for a
// successor to fill. The final state goes out whole, space id included, with the cycle's time
// stamp.
TEST_F(ManagerFixture, EndAfterTheEvaluationTimePutsOutTheFinalState) {
    RtSharedPtr<ScriptedMode> m = Mode();
    manager.Enqueue(m, kBufferAborting);
    m->script = [](int64_t t) { return ModeEvaluation::Ended({2.0, 0.5, 9.0, 3, t}, 0.4e-3); };
    TimedAxisState out{0.0, 0.0, 0.0, 0, 0};
    ASSERT_EQ(manager.Evaluate(out, kT0 + kCycle), S_OK_);
    EXPECT_EQ(out.velocity, 2.0);
    EXPECT_EQ(out.acceleration, 0.5);
    EXPECT_EQ(out.position, 9.0);
    EXPECT_EQ(out.spaceId, 3);
    EXPECT_EQ(out.time, kT0 + kCycle);
}

// One NaN component discards the whole setpoint: the finite position 1 is dropped too, and the
// axis stays at rest at the 5 given to Init. The call still answers S_OK_, and the time stamp
// moves on.
TEST_F(ManagerFixture, NothingNotFiniteReachesTheOutput) {
    RtSharedPtr<ScriptedMode> m = Mode();
    manager.Enqueue(m, kBufferAborting);
    m->script = [](int64_t t) { return ModeEvaluation::Running({NAN, 0.0, 1.0, 0, t}); };
    TimedAxisState out{};
    ASSERT_EQ(manager.Evaluate(out, kT0 + kCycle), S_OK_);
    EXPECT_EQ(out.velocity, 0.0);
    EXPECT_EQ(out.acceleration, 0.0);
    EXPECT_EQ(out.position, 5.0);
    EXPECT_EQ(out.time, kT0 + kCycle);
    // An evaluation error goes to the caller and the mode stays.
    m->script = [](int64_t) { return ModeEvaluation::Failed(Hr(0x98118F33u)); };
    EXPECT_EQ(manager.Evaluate(out, kT0 + 2 * kCycle), Hr(0x98118F33u));
    EXPECT_EQ(manager.Current().Get(), m.Get());
    // An evaluation whose alternative is 2 is not one the manager accepts, so it reports an error
    // instead of using the setpoint.
    m->script = [](int64_t t) {
        ModeEvaluation e = ModeEvaluation::Running(At(0.0, t));
        e.alternative = 2;
        return e;
    };
    EXPECT_EQ(manager.Evaluate(out, kT0 + 3 * kCycle), kHrModeUnexpected);
}

// Running and waiting commands end alike as aborted. The new setpoint must reach both the last
// setpoint and the standstill target, or the next cycle would jump.
TEST_F(ManagerFixture, ResetAbortsEverythingAndHoldsTheSetpoint) {
    RtSharedPtr<ScriptedMode> a = Mode(), b = Mode();
    manager.Enqueue(a, kBufferAborting);
    manager.Enqueue(b, kBufferBuffered);
    manager.ResetTo(0, At(4.0, kT0 + kCycle));
    EXPECT_EQ(a->status->PrimaryState(), kCommandAborted);
    EXPECT_EQ(b->status->PrimaryState(), kCommandAborted);
    EXPECT_EQ(manager.LastSetpoint().position, 4.0);
    EXPECT_EQ(manager.Standstill()->target0.position, 4.0);
}

// Two buffered position moves; the first ends 0.05 ms into a cycle and the
// second runs from that instant in the same cycle.
TEST_F(ManagerFixture, BufferedMoveEndingMidCycleHandsOverInThatCycle) {
    const DynamicsLimits limits{10.0, 2.0, 2.0, 10.0, 0};
    // The outward move takes 15.2 s for 100 plus 0.0005 / 10 = 0.05 ms for the extra distance. It
    // thus ends 0.05 ms after cycle 15200, between two cycles.
    const double d = 100.0005;
    const auto make = [&](double target) {
        MoveParameters p{0, -1e9, 1e9, 0.0, 0.0, target, 0, 0, kMoveAbsolute};
        return MakePositionMoveModeBlock(NewStatus(), 0, limits, Inactive(), proxy, p, {}, {}, {});
    };
    // The fixture starts at 5, while the closed form assumes a start at 0.
    manager.ResetTo(0, At(0.0, kT0));
    RtSharedPtr<PositionMoveMode> there = make(d), back = make(0.0);
    ASSERT_EQ(manager.Enqueue(there, kBufferAborting), S_OK_);
    ASSERT_EQ(manager.Enqueue(back, kBufferBuffered), S_OK_);
    const double duration = SymmetricMoveDuration(d, 10.0, 2.0, 10.0);
    SevenPhaseProfile truth;
    // The reference for the way back starts at rest at d, where the first move ends, and its time
    // counts from that end.
    ASSERT_TRUE(PlanMoveIntoProfile({0.0, 0.0, d}, {0.0, 0.0, 0.0}, {-10, 10, -2, 2, -10, 10}, truth));

    TimedAxisState out{};
    bool handed = false;
    // Both moves together take 30.4001 s, so 31000 cycles are enough and the loop leaves through
    // the break at cycle 30401.
    for (int64_t k = 1; k <= 31000; ++k) {
        const int64_t t = kT0 + k * kCycle;
        ASSERT_EQ(manager.Evaluate(out, t), S_OK_) << k;
        manager.SetLastSetpoint(out);
        const double since = static_cast<double>(k) * 1e-3;
        if (since < duration) {
            ASSERT_NEAR(out.position, SymmetricMove(d, 10.0, 2.0, 10.0, since), 1e-9) << k;
            continue;
        }
        // First reached at cycle 15201. By then the first command must be done and the second one
        // active, with no cycle of standstill in between.
        if (!handed) {
            handed = true;
            EXPECT_EQ(there->status->PrimaryState(), kCommandDone);
            EXPECT_EQ(back->status->PrimaryState(), kCommandActive);
            EXPECT_EQ(manager.Current().Get(), back.Get());
        }
        double p, v, a, j;
        // At cycle 15201 this is 0.95 ms. Had the second move started only at the cycle boundary,
        // the positions would lag the reference from there on.
        const double tau = since - duration;
        if (tau >= truth.GetEndTime()) break;
        ASSERT_TRUE(truth.EvaluateAtTime(tau, p, v, a, j));
        ASSERT_NEAR(out.position, p, 1e-9) << k;
        ASSERT_NEAR(out.velocity, v, 1e-9) << k;
    }
    // Makes sure the loop got past the first move, since the checks on the way back would
    // otherwise be skipped silently.
    EXPECT_TRUE(handed);
}

TEST_F(ManagerFixture, EvaluateAllocatesNothingMovingOrAtStandstill) {
    CaMemberSettings s;
    // Collision settings are switched on for the moving case, unlike the inactive ones in the
    // other moves.
    s.hasActive = true;
    for (const bool moving : {true, false}) {
        MotionModeManager m(&proxy, &dynamics);
        m.Init(At(0.0, kT0), &group);
        if (moving) {
            // Long enough to run through every counted cycle.
            const MoveParameters p{0, -1e12, 1e12, 0.0, 0.0, 1e6, 0, 0, kMoveAbsolute};
            ASSERT_EQ(m.Enqueue(MakePositionMoveModeBlock(NewStatus(), 0, {10.0, 2.0, 2.0, 10.0, 0}, s, proxy, p,
                                                          {}, {}, {}),
                                kBufferAborting),
                      S_OK_);
        }
        int64_t t = kT0;
        TimedAxisState out{};
        // ASSERT_EQ inside a lambda returns from the lambda only: a failure is recorded, but the
        // loops below go on.
        auto cycle = [&] {
            t += kCycle;
            ASSERT_EQ(m.Evaluate(out, t), S_OK_);
            m.SetLastSetpoint(out);
        };
        // Ten cycles run before the counter is read, so that one-time allocations at the start are
        // not counted.
        for (int i = 0; i < 10; ++i) cycle();
        const int64_t before = OrteliaGetMemStats().allocations;
        for (int i = 0; i < 1000; ++i) cycle();
        EXPECT_EQ(OrteliaGetMemStats().allocations, before) << moving;
        EXPECT_EQ(m.CurrentKind(), moving ? kModeDiscrete : kModeStandstill) << moving;
        if (moving) {
            // Confirms that the counted cycles really moved the axis.
            EXPECT_GT(out.position, 0.0);
        }
    }
}

}  // namespace
