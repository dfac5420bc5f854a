// The group's state machine over scripted member axes: enabling with and
// without members, the cycle following the members, the refusals and the
// codes it writes into the status area.
#include <gtest/gtest.h>

#include "legacy/group/ca_group_state_machine.h"
#include "legacy/group/ca_group_fakes.h"

namespace {

using ca_group_test::ScriptedPort;

struct Machine : ::testing::Test {
    ScriptedPort& Member(uint32_t slot, uint16_t state) {
        RtSharedPtr<ScriptedPort> p = MakeSharedInPlace<ScriptedPort>();
        p->state = state;
        ports.push_back(p);
        EXPECT_EQ(fsm.AddAxis(slot, p), S_OK_);
        return *p;
    }
    bool EnabledFlag() const { return (status.flags & kCaFlagEnabled) != 0; }

    CaGroupStatusArea status{};
    CaGroupStateMachine fsm{&status};
    std::vector<RtSharedPtr<ScriptedPort>> ports;
};

TEST_F(Machine, EnableWithoutMembersWaitsInNotReadyUntilAStandingMemberJoins) {
    EXPECT_EQ(status.state, kCaStateDisabled);
    EXPECT_EQ(fsm.ProcessEvent(kCaEventEnable), S_OK_);
    EXPECT_EQ(status.state, kCaStateNotReady);
    EXPECT_TRUE(EnabledFlag());
    Member(0, kCaAxisStandstill);
    EXPECT_EQ(status.state, kCaStateNotReady);  // AddAxis itself is ignored
    EXPECT_EQ(fsm.RunUpdate(), S_OK_);
    EXPECT_EQ(status.state, kCaStateStandby);
}

TEST_F(Machine, EnableWithEveryMemberAtStandstillReachesStandbyWithinTheEvent) {
    Member(0, kCaAxisStandstill);
    Member(3, kCaAxisStandstill);
    EXPECT_EQ(fsm.ProcessEvent(kCaEventEnable), S_OK_);
    EXPECT_EQ(status.state, kCaStateStandby);
    // One member not standing: NotReady's entry does not go on.
    EXPECT_EQ(fsm.ProcessEvent(kCaEventDisable), S_OK_);
    EXPECT_FALSE(EnabledFlag());
    ports[1]->state = kCaAxisDisabled;
    EXPECT_EQ(fsm.ProcessEvent(kCaEventEnable), S_OK_);
    EXPECT_EQ(status.state, kCaStateNotReady);
    EXPECT_EQ(fsm.RunUpdate(), S_OK_);  // still a disabled member
    EXPECT_EQ(status.state, kCaStateNotReady);
}

TEST_F(Machine, RefusedAndUnknownEventsChangeNothing) {
    const uint16_t flagsBefore = status.flags;
    EXPECT_EQ(fsm.ProcessEvent(kCaEventStop), Hr(0x9811813Eu));
    EXPECT_EQ(status.state, kCaStateDisabled);
    EXPECT_EQ(fsm.ProcessEvent(13), Hr(0x98118FD5u));
    EXPECT_EQ(fsm.ProcessEvent(0), Hr(0x98118FD5u));
    EXPECT_EQ(fsm.ProcessEvent(kCaEventNone), S_OK_);
    EXPECT_EQ(status.state, kCaStateDisabled);
    EXPECT_EQ(status.flags, flagsBefore);
    // The same slot twice is refused and the first handle stays.
    ScriptedPort& first = Member(5, kCaAxisStandstill);
    EXPECT_EQ(fsm.AddAxis(5, MakeSharedInPlace<ScriptedPort>()), Hr(0x98118FD5u));
    EXPECT_EQ(fsm.AxisCount(), 1u);
    first.state = kCaAxisErrorStop;
    EXPECT_EQ(fsm.RunUpdate(), Hr(0x981142A0u));  // a member in error stops the disabled group too
    EXPECT_EQ(status.state, kCaStateErrorStop);
    EXPECT_FALSE(EnabledFlag());
}

TEST_F(Machine, TheCycleFollowsTheMembersBetweenStandbyAndMoving) {
    ScriptedPort& a = Member(0, kCaAxisStandstill);
    ScriptedPort& b = Member(1, kCaAxisStandstill);
    fsm.ProcessEvent(kCaEventEnable);
    ASSERT_EQ(status.state, kCaStateStandby);
    a.state = kCaAxisDiscrete;
    EXPECT_EQ(fsm.RunUpdate(), S_OK_);
    EXPECT_EQ(status.state, kCaStateMoving);
    a.state = kCaAxisStandstill;
    b.state = kCaAxisUndefined;  // no defined state keeps it moving
    EXPECT_EQ(fsm.RunUpdate(), S_OK_);
    EXPECT_EQ(status.state, kCaStateMoving);
    b.state = kCaAxisStandstill;
    EXPECT_EQ(fsm.RunUpdate(), S_OK_);
    EXPECT_EQ(status.state, kCaStateStandby);
    // A member disabled while moving is an error of the group.
    a.state = kCaAxisContinuous;
    fsm.RunUpdate();
    b.state = kCaAxisDisabled;
    EXPECT_EQ(fsm.RunUpdate(), Hr(0x9811818Fu));
    EXPECT_EQ(status.state, kCaStateErrorStop);
    EXPECT_TRUE(EnabledFlag());
}

TEST_F(Machine, RemovingTheLastMemberWhileMovingEndsInNotReady) {
    ScriptedPort& a = Member(0, kCaAxisStandstill);
    ScriptedPort& b = Member(1, kCaAxisStandstill);
    fsm.ProcessEvent(kCaEventEnable);
    a.state = b.state = kCaAxisDiscrete;
    fsm.RunUpdate();
    ASSERT_EQ(status.state, kCaStateMoving);
    fsm.RemoveAxis(0);
    EXPECT_EQ(status.state, kCaStateMoving);  // one member left
    fsm.RemoveAxis(7);                        // not a member: no event
    EXPECT_EQ(status.state, kCaStateMoving);
    fsm.RemoveAxis(1);
    EXPECT_EQ(status.state, kCaStateNotReady);  // Standby's entry goes on without members
    EXPECT_FALSE(fsm.ContainsAxis(1));
}

TEST_F(Machine, ResetDoneWaitsForMembersInErrorOrResetting) {
    ScriptedPort& a = Member(0, kCaAxisStandstill);
    ScriptedPort& b = Member(1, kCaAxisStandstill);
    fsm.ProcessEvent(kCaEventEnable);
    EXPECT_EQ(fsm.ProcessEvent(kCaEventError), S_OK_);
    ASSERT_EQ(status.state, kCaStateErrorStop);
    EXPECT_EQ(fsm.ProcessEvent(kCaEventEnable), Hr(0x9811813Eu));
    a.state = kCaAxisResetPending;
    EXPECT_EQ(fsm.ProcessEvent(kCaEventResetDone), Hr(0x98118191u));
    EXPECT_EQ(status.state, kCaStateErrorStop);
    a.state = kCaAxisStandstill;
    b.state = kCaAxisDisabled;
    EXPECT_EQ(fsm.ProcessEvent(kCaEventResetDone), S_OK_);
    EXPECT_EQ(status.state, kCaStateNotReady);  // through Standby, which a disabled member leaves at once
    b.state = kCaAxisStandstill;
    fsm.RunUpdate();
    EXPECT_EQ(status.state, kCaStateStandby);
}

TEST_F(Machine, StopHoldsUntilStopDoneAndRefusesMembershipChanges) {
    Member(0, kCaAxisStandstill);
    fsm.ProcessEvent(kCaEventEnable);
    EXPECT_EQ(fsm.ProcessEvent(kCaEventStop), S_OK_);
    EXPECT_EQ(status.state, kCaStateStopping);
    RtSharedPtr<ScriptedPort> late = MakeSharedInPlace<ScriptedPort>();
    EXPECT_EQ(fsm.AddAxis(4, late), Hr(0x9811813Eu));  // refused by the state, kept by the map
    EXPECT_EQ(fsm.ProcessEvent(kCaEventStop), S_OK_);
    EXPECT_EQ(fsm.ProcessEvent(kCaEventMove), Hr(0x9811813Eu));
    EXPECT_EQ(fsm.RunUpdate(), S_OK_);
    EXPECT_EQ(status.state, kCaStateStopping);
    EXPECT_EQ(fsm.ProcessEvent(kCaEventStopDone), S_OK_);
    EXPECT_EQ(status.state, kCaStateStandby);
    EXPECT_EQ(fsm.ProcessEvent(kCaEventMove), S_OK_);
    EXPECT_EQ(status.state, kCaStateMoving);
    EXPECT_EQ(fsm.ProcessEvent(kCaEventRemAllAxes), S_OK_);  // as Disable
    EXPECT_EQ(status.state, kCaStateDisabled);
}

TEST(CaGroupNames, StatesAndEventsByCode) {
    EXPECT_STREQ(CaGroupStateName(5), "ErrorStop");
    EXPECT_STREQ(CaGroupStateName(6), "Homing");
    EXPECT_STREQ(CaGroupStateName(8), "<Unknown FSM State>");
    EXPECT_STREQ(CaGroupEventName(1), "AddAxis");
    EXPECT_STREQ(CaGroupEventName(12), "None");
    EXPECT_STREQ(CaGroupEventName(13), "<Unknown Event>");
}

}  // namespace
