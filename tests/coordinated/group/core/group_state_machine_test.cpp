// The group state machine on its own (the 22 rows, the fixed rules, the
// reported codes) and inside the group (Enable, Disable, TriggerError,
// member errors, Reset).
#include <gtest/gtest.h>

#include "coordinated/group/group_test_support.h"

namespace {

using namespace group_test;

struct Conditions {
    bool ready = true;
    bool pending = false;
};

GroupStateMachine MakeMachine(Conditions& c) {
    return GroupStateMachine(RtCallable<bool()>([&c] { return c.pending; }),
                             RtCallable<bool()>([&c] { return c.ready; }));
}

TEST(GroupStateMachine, EveryStateAndEventAgainstTheTable) {
    // (from, event) -> to; -1 where no row exists.
    const int32_t table[7][9] = {
        {1, -1, -1, -1, -1, -1, -1, -1, -1}, {1, -1, -1, -1, -1, -1, -1, -1, -1},
        {2, -1, 4, -1, -1, -1, 2, 5, 6},     {3, -1, 4, -1, -1, -1, 3, -1, -1},
        {4, -1, 4, 2, -1, -1, 4, -1, -1},    {5, -1, -1, -1, -1, -1, 2, 5, 6},
        {6, -1, -1, -1, -1, -1, 2, 5, 6},
    };
    Conditions c;
    GroupStateMachine m = MakeMachine(c);
    for (int32_t from = 0; from < 7; ++from)
        for (int32_t event = 0; event < 9; ++event) EXPECT_EQ(m.Lookup(from, event), table[from][event]) << from << event;
}

TEST(GroupStateMachine, FixedRulesAndReportedCodes) {
    Conditions c;
    GroupStateMachine m = MakeMachine(c);
    EXPECT_EQ(m.GetReportedState(), kReportedDisabled);
    // Enable: NotReady, straight on to Standby with all axes ready.
    EXPECT_TRUE(m.Raise(kEventEnable));
    EXPECT_EQ(m.State(), kGroupStandby);
    c.pending = true;
    m.Update();
    EXPECT_EQ(m.GetReportedState(), kReportedMoving);
    EXPECT_TRUE(m.Raise(kEventSourcePath));  // self-loop while moving
    EXPECT_EQ(m.State(), kGroupMoving);
    // Error while moving: NotReady inside, ErrorStop outside.
    EXPECT_TRUE(m.Raise(kEventError));
    EXPECT_EQ(m.State(), kGroupNotReady);
    EXPECT_EQ(m.GetReportedState(), kReportedErrorStop);
    EXPECT_FALSE(m.Raise(kEventEnable));
    EXPECT_FALSE(m.CanRaise(kEventStop));
    EXPECT_TRUE(m.CanRaise(kEventDisable));
    c.ready = false;
    EXPECT_TRUE(m.Raise(kEventResetDone));
    EXPECT_EQ(m.GetReportedState(), kReportedNotReady);
    c.ready = true;
    m.Update();
    EXPECT_EQ(m.GetReportedState(), kReportedStandby);
    // Following: Stop has no row there.
    EXPECT_TRUE(m.Raise(kEventSourceFollowMcs));
    EXPECT_EQ(m.GetReportedState(), kReportedFollowingMcs);
    EXPECT_FALSE(m.Raise(kEventStop));
    // Disable in error: state 0, still ErrorStop.
    m.Raise(kEventError);
    EXPECT_TRUE(m.Raise(kEventDisable));
    EXPECT_EQ(m.State(), kGroupDisabled);
    EXPECT_EQ(m.GetReportedState(), kReportedErrorStop);
    m.Raise(kEventResetDone);
    EXPECT_EQ(m.GetReportedState(), kReportedDisabled);
    m.SetState(9);
    EXPECT_EQ(m.GetReportedState(), kReportedInvalid);
}

class GroupStateTest : public ::testing::Test, public GroupWorld {
protected:
    // An XY group in OP with two member axes.
    void BindXY() {
        ASSERT_EQ(ToOp(), S_OK_);
        a = &AddFakeAxis(0x05020001, "AxisA");
        b = &AddFakeAxis(0x05020002, "AxisB");
        ASSERT_EQ(AddAxis(a->oid, 1, 512), 0);
        ASSERT_EQ(AddAxis(b->oid, 1, 513), 0);
    }
    FakeMemberAxis* a = nullptr;
    FakeMemberAxis* b = nullptr;
};

TEST_F(GroupStateTest, EnableErrorAndDisableOnAnXYGroup) {
    BindXY();
    ASSERT_EQ(Simple(36), 0);
    EXPECT_EQ(Reported(), kReportedStandby);
    EXPECT_TRUE(Core().PlanningActive());
    // Both axes were taken over, each with its own slot.
    ASSERT_EQ(a->link->Count(kJobJoinMotionGroup), 1u);
    EXPECT_EQ(a->link->jobs.back().slot, 0);
    EXPECT_EQ(b->link->jobs.back().slot, 1);
    EXPECT_EQ(a->link->GetAxisState(), kAxisStateSynchronized);
    EXPECT_EQ(Simple(36), 0);  // again: nothing changes
    EXPECT_EQ(a->link->Count(kJobJoinMotionGroup), 1u);
    EXPECT_EQ(Reported(), kReportedStandby);

    EXPECT_EQ(TriggerError(5), 0);
    EXPECT_EQ(Core().GroupErrorId(), int32_t(0x98110005u));
    EXPECT_EQ(Reported(), kReportedErrorStop);
    EXPECT_FALSE(Core().PlanningActive());
    EXPECT_EQ(Simple(36), int32_t(0x9811813Eu));
    EXPECT_EQ(Simple(37), 0);
    EXPECT_EQ(Core().StateMachine().State(), kGroupDisabled);
    EXPECT_EQ(Reported(), kReportedErrorStop);
    // Disable handed the axes back to their own setpoints.
    EXPECT_FALSE(a->link->drivenByGroup);
    // A second error changes nothing.
    EXPECT_EQ(TriggerError(-7), 0);
    EXPECT_EQ(Core().GroupErrorId(), int32_t(0x98110005u));
    Cycle();
    EXPECT_EQ(Core().Status().groupErrorId, int32_t(0x98110005u));
    EXPECT_EQ(Core().Status().reportedState, kReportedErrorStop);
}

TEST_F(GroupStateTest, AnEventFromAnotherObjectIsAMemberError) {
    BindXY();
    // The axis raises an error on its queue; the group is its slave and
    // gets it at its next drain.
    a->object->queue.SetId(a->oid);
    a->object->queue.RaiseEvent(0x98110123u, 0x98110123u, 0);
    Core().DrainEvents();
    EXPECT_EQ(Core().GroupErrorId(), int32_t(0x981142A0u));
    EXPECT_EQ(Reported(), kReportedErrorStop);
}

TEST_F(GroupStateTest, TriggerErrorCodesAndResetWithoutAxes) {
    ToOp();
    const struct {
        int32_t given, recorded;
    } rows[] = {{1, int32_t(0x98118F34u)}, {0, int32_t(0x98118F34u)}, {-5, -5}, {0x123, int32_t(0x98110123u)}};
    for (const auto& r : rows) {
        EXPECT_EQ(TriggerError(r.given), 0);
        EXPECT_EQ(Core().GroupErrorId(), r.recorded) << r.given;
        TestRequesterCommand* reset = Command(40, 16);
        EXPECT_EQ(Met(reset), 0);
        ASSERT_EQ(reset->feedback.size(), 1u);
        EXPECT_EQ(reset->StateOf(0), kCommandDone);
        EXPECT_EQ(reset->ErrorOf(0), 0);
        EXPECT_EQ(Core().GroupErrorId(), 0);
        EXPECT_EQ(Reported(), kReportedDisabled);
    }
    // The record checks of TriggerError.
    EXPECT_EQ(Met(Command(4209, 16, 1)), int32_t(0x98110705u));
    EXPECT_EQ(Met(Command(4209, 24, 0)), int32_t(0x98118FE3u));
}

TEST_F(GroupStateTest, ResetWaitsForItsAxesAndReportsTheirError) {
    BindXY();
    ASSERT_EQ(Simple(36), 0);
    TriggerError(0x200);
    a->link->completeResets = false;
    TestRequesterCommand* reset = Command(40, 16);
    EXPECT_EQ(Met(reset), 0);
    DrivenCycle();
    EXPECT_TRUE(reset->feedback.empty());
    EXPECT_EQ(Core().PendingResetCount(), 1u);
    // The last axis answers with an error: reported, the group stays in error.
    a->link->lastResetStatus->Complete(int32_t(0x98110777u), a->link->lastResetSlot);
    DrivenCycle();
    ASSERT_EQ(reset->feedback.size(), 1u);
    EXPECT_EQ(reset->ErrorOf(0), int32_t(0x98110777u));
    EXPECT_EQ(Reported(), kReportedErrorStop);
    // A reset the axes complete: error cleared, planning back, Standby.
    a->link->completeResets = true;
    TestRequesterCommand* again = Command(40, 16);
    EXPECT_EQ(Met(again), 0);
    DrivenCycle();
    ASSERT_EQ(again->feedback.size(), 1u);
    EXPECT_EQ(again->ErrorOf(0), 0);
    EXPECT_EQ(Core().GroupErrorId(), 0);
    EXPECT_EQ(Reported(), kReportedStandby);
    EXPECT_TRUE(Core().PlanningActive());
}

TEST_F(GroupStateTest, AnAxisThatSkipsItsSetpointStopsTheGroup) {
    BindXY();
    // Enabled inside the cycle: that cycle's output does not supervise.
    met.now += met.cycle;
    group->CyclicInput(met.now);
    ASSERT_EQ(Simple(36), 0);
    group->CyclicUpdate(met.now);
    group->CyclicOutput(met.now);
    EXPECT_EQ(Core().GroupErrorId(), 0);
    for (int i = 0; i < 3; ++i) DrivenCycle();
    EXPECT_EQ(Core().GroupErrorId(), 0);
    DrivenCycle(false);
    EXPECT_EQ(Core().GroupErrorId(), int32_t(0x98118167u));
    EXPECT_TRUE(server.LoggedPart("Axis is not following setpoints: AxisA. (Error ID: 0x00008167)"));
    EXPECT_EQ(Reported(), kReportedErrorStop);
}

TEST_F(GroupStateTest, StoppingEndsWhenEveryStopIsReleasedAndDone) {
    BindXY();
    ASSERT_EQ(Simple(36), 0);
    ASSERT_TRUE(Core().StateMachine().ApplyRow(kEventStop));
    EXPECT_EQ(Reported(), kReportedStopping);
    TestRequesterCommand* stop = Command(102, 24, 1, 1);
    GroupStopRequest view = UnpackRequest102(McCommandRequest{stop, 0});
    ASSERT_TRUE(view.request.Engaged());
    auto handle = MakeShared<BasicCommandStatus>();
    ASSERT_EQ(Core().QueueStopRequest(RtSharedPtr<CommandStatus>(handle), std::move(view.watcher)), S_OK_);
    DrivenCycle();
    EXPECT_EQ(Reported(), kReportedStopping);
    handle->Complete(0, 0);
    DrivenCycle();  // done, but still held by the requester
    EXPECT_EQ(Reported(), kReportedStopping);
    const uint8_t released[8] = {};
    stop->WriteUpdate(released, 8);
    DrivenCycle();
    EXPECT_EQ(Reported(), kReportedStandby);
    // Ten at most wait.
    for (uint32_t i = 0; i < CmGroupCore::kStopRingCapacity; ++i)
        EXPECT_EQ(Core().QueueStopRequest({}, CompletionWatcher()), S_OK_);
    EXPECT_EQ(Core().QueueStopRequest({}, CompletionWatcher()), Hr(0x98118144u));
    // Outside Stopping the ring is emptied.
    DrivenCycle();
    EXPECT_EQ(Core().QueueStopRequest({}, CompletionWatcher()), S_OK_);
}

TEST_F(GroupStateTest, AWriteInNotReadyStartsPlanningAgain) {
    RecordingPlanning planning;
    Core().SetPlanning(&planning);
    BindXY();
    ASSERT_EQ(Simple(36), 0);
    EXPECT_EQ(planning.starts, 1);
    b->link->stateOverride = kAxisStateStandstill;  // no longer synchronised
    Core().StateMachine().Update();
    ASSERT_EQ(Reported(), kReportedNotReady);
    HRESULT hr = E_FAIL_;
    Core().WriteAxisSetpoint(&hr, 1, AxisSetpointEntry{0, 0, 4.0, 0});
    EXPECT_EQ(hr, S_OK_);
    EXPECT_EQ(planning.starts, 2);
    EXPECT_TRUE(Core().PlanningActive());
    // A failing activation there is a group error.
    planning.startResult = Hr(0x98118F4Au);
    Core().WriteAxisSetpoint(&hr, 1, AxisSetpointEntry{0, 0, 4.0, 0});
    EXPECT_EQ(hr, Hr(0x98118F4Au));
    EXPECT_EQ(Core().GroupErrorId(), int32_t(0x98118F4Au));
    Core().SetPlanning(nullptr);
}

TEST_F(GroupStateTest, UnboundReadsAreRefusedAndStandbyHoldsPositions) {
    BindXY();
    HRESULT hr = S_OK_;
    AxisSetpointEntry e{};
    Core().ReadAxisSetpoint(&hr, 2, &e, nullptr);
    EXPECT_EQ(hr, Hr(0x98110721u));
    AxisSetpointEntry written{3.0, 1.0, 7.5, 0};
    Core().WriteAxisSetpoint(&hr, 0, written);
    EXPECT_EQ(hr, S_OK_);
    ASSERT_EQ(Simple(36), 0);
    DrivenCycle();
    EXPECT_EQ(Core().Setpoint(0).position, 7.5);
    EXPECT_EQ(Core().Setpoint(0).velocity, 0.0);
    EXPECT_EQ(Core().Setpoint(0).time, met.now);
    EXPECT_TRUE(Core().Status().flags & kStatusAllAxesStanding);
    EXPECT_TRUE(Core().Status().flags & kStatusEnableRequested);
    // A write while planning outside NotReady is refused, the entry kept.
    Core().WriteAxisSetpoint(&hr, 1, written);
    EXPECT_EQ(hr, Hr(0x9811813Eu));
    EXPECT_EQ(Core().Setpoint(1).position, 7.5);
}

}  // namespace
