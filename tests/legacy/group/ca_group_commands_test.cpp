// The group commands over scripted member axes: joining and leaving with
// the axis table's rules, the per-cycle limit of joins, the fan-out of
// halt, stop, reset and ungroup with one sub-status per addressed axis,
// and the error ring.
#include <gtest/gtest.h>

#include "legacy/group/ca_group_fakes.h"

namespace {

using namespace ca_group_test;

// Base object id; the tests add a small index to it for each further axis.
constexpr uint32_t kAxisOid = 0x05030100u;

// Shorthands for the commands used repeatedly. Halt, Stop and Reset leave their command in last,
// so a test can read its feedback after the call; the next of these calls overwrites the pointer,
// which is why tests copy it into a named reference first. ForceError does not touch last.
struct Commands : ::testing::Test, GroupWorld {
    int32_t Halt() {
        TestRequesterCommand& c = Command(kGroupCommandHalt, 32);
        c.SetPayload(GroupHaltPayload{500.0, 5000.0, 0, {}});
        last = &c;
        return Exec(c);
    }
    int32_t Stop() {
        TestRequesterCommand& c = Command(kGroupCommandStop, 24, 1, 1);
        c.SetPayload(GroupStopPayload{800.0, 8000.0});
        // The execute input is sent as update data and starts high. The group stays in Stopping
        // until a test writes it low again.
        const uint64_t execute = 1;
        c.WriteUpdate(&execute, 8);
        last = &c;
        return Exec(c);
    }
    int32_t Reset() {
        last = &Command(kGroupCommandReset, 16);
        return Exec(*last);
    }
    int32_t ForceError(uint32_t value) {
        TestRequesterCommand& c = Command(kCaCommandForceError, 16, 0);
        // The code is widened to 64 bits because the payload is eight bytes long.
        const uint64_t payload = value;
        c.SetPayload(payload);
        return Exec(c);
    }
    TestRequesterCommand* last = nullptr;
};

// Uses 51 axes against a limit of 50 joins per cycle. All 51 commands are accepted with S_OK_, but
// the last one gets no job and is counted as deferred.
TEST_F(Commands, FiftyJoinsStartPerCycleAndTheRestInTheNextCommandStep) {
    std::vector<ScriptedPort*> ports;
    for (uint32_t i = 0; i < 51; ++i) ports.push_back(&Axis(kAxisOid + i));
    for (uint32_t i = 0; i < 51; ++i) EXPECT_EQ(Add(kAxisOid + i, Ident(int32_t(i))), S_OK_) << i;
    for (uint32_t i = 0; i < 50; ++i) ASSERT_EQ(ports[i]->jobs.size(), 1u) << i;
    EXPECT_TRUE(ports[50]->jobs.empty());
    EXPECT_EQ(G().Processor().DeferredAdds(), 1u);
    G().Processor().StartDeferredAdds();  // the same cycle: still the limit
    EXPECT_TRUE(ports[50]->jobs.empty());
    // Only a new cycle renews the allowance; the deferred join then starts on the next
    // StartDeferredAdds call.
    Cycle();
    G().Processor().StartDeferredAdds();
    ASSERT_EQ(ports[50]->jobs.size(), 1u);
    EXPECT_EQ(ports[50]->KindOf(0), kJobJoinCaGroup);
    // The table grew past its 25 free records; each join knows its slot.
    const auto& join = static_cast<const GroupJoinPayload&>(*ports[50]->jobs[0].ticket->payload);
    // Slots count from zero, so the 51st axis has index 50. The payload also carries the pointers
    // the axis works with later: the group view, the rail host and the core.
    EXPECT_EQ(join.slotIndex, 50u);
    EXPECT_EQ(join.group, static_cast<ICaGroupView*>(&G()));
    EXPECT_EQ(join.railHost, core.RailHost());
    EXPECT_EQ(join.groupCore, &core);
    EXPECT_FALSE(join.error.Engaged());
}

// Follows one axis record through joining, membership and a refused join, with the conflicting
// requests each stage can meet.
TEST_F(Commands, TheTableRulesOfAddAxis) {
    ScriptedPort& a = Axis(kAxisOid);
    Axis(kAxisOid + 1);
    TestRequesterCommand& first = AddCommand(kAxisOid, Ident(1));
    EXPECT_EQ(Exec(first), S_OK_);
    ASSERT_EQ(a.jobs.size(), 1u);
    struct Case {
        uint32_t oid;
        IdentInGroup ident;
        int32_t error;
    };
    // While the first join runs.
    for (const Case& c : {Case{kAxisOid, Ident(1), int32_t(0x98118194u)}, Case{kAxisOid, Ident(2), int32_t(0x98114062u)},
                          Case{kAxisOid + 1, Ident(1), int32_t(0x98118141u)}, Case{0x0503FFFFu, Ident(9), int32_t(0x98114040u)}}) {
        TestRequesterCommand& cmd = AddCommand(c.oid, c.ident);
        EXPECT_EQ(Exec(cmd), S_OK_);  // accepted; the outcome is the feedback's
        EXPECT_EQ(LastFeedback(cmd), std::make_pair(int32_t(kCommandDone), c.error)) << std::hex << c.error;
    }
    // None of the four rejected requests sent a second job to the axis.
    EXPECT_EQ(a.jobs.size(), 1u);
    EXPECT_EQ(LastFeedback(first).first, -100);  // nothing yet
    // Membership begins with the axis's answer and not with the command: only now does the first
    // command report Done and the member count become 1.
    a.AnswerLast(kCommandDone);
    EXPECT_EQ(LastFeedback(first), std::make_pair(int32_t(kCommandDone), 0));
    EXPECT_EQ(G().Table().memberCount, 1u);
    EXPECT_TRUE(G().StateMachine().ContainsAxis(0));
    // A member again with its own ident: Done without a job.
    TestRequesterCommand& again = AddCommand(kAxisOid, Ident(1));
    EXPECT_EQ(Exec(again), S_OK_);
    EXPECT_EQ(LastFeedback(again), std::make_pair(int32_t(kCommandDone), 0));
    EXPECT_EQ(a.jobs.size(), 1u);
    // A join the axis refuses frees the record.
    ScriptedPort& b = Axis(kAxisOid + 2);
    TestRequesterCommand& refused = AddCommand(kAxisOid + 2, Ident(3));
    Exec(refused);
    // A refusal arrives as Done together with an error code. The record at index 1 has to return
    // to free, and the member count stays at 1.
    b.AnswerLast(kCommandDone, int32_t(0x98118FD8u));
    EXPECT_EQ(LastFeedback(refused), std::make_pair(int32_t(kCommandDone), int32_t(0x98118FD8u)));
    EXPECT_EQ(G().Table()[1].state, uint32_t(kCaRecordFree));
    EXPECT_EQ(G().Table().memberCount, 1u);
    Cycle();
    EXPECT_EQ(status.memberCount, 1u);
}

// These faults are found before the command is accepted, so they show up as the return value of
// Exec and not as feedback: a 16-byte record is too short, a 24-byte one lacks feedback, and
// 0x4711 is no known command.
TEST_F(Commands, AddAxisChecksTheCommandRecord) {
    TestRequesterCommand& shortRecord = Command(kGroupCommandAddAxis, 16);
    EXPECT_EQ(Exec(shortRecord), Hr(0x98118FE3u));
    TestRequesterCommand& noFeedback = Command(kGroupCommandAddAxis, 24, 0);
    EXPECT_EQ(Exec(noFeedback), Hr(0x98110705u));
    EXPECT_EQ(Simple(0x4711), Hr(0x98118143u));
}

TEST_F(Commands, RemoveAxisLeavesThroughAJobAndAnUnknownIdentIsDone) {
    ScriptedPort& a = Member(kAxisOid, Ident(4));
    TestRequesterCommand& nobody = Command(kGroupCommandRemoveAxis, 16);
    // No member has ident 5, so the command is finished at once and without a job.
    nobody.SetPayload(Ident(5));
    EXPECT_EQ(Exec(nobody), S_OK_);
    EXPECT_EQ(LastFeedback(nobody), std::make_pair(int32_t(kCommandDone), 0));
    TestRequesterCommand& leave = Command(kGroupCommandRemoveAxis, 16);
    leave.SetPayload(Ident(4));
    EXPECT_EQ(Exec(leave), S_OK_);
    // Job 0 is the join made by Member, so the leave is job 1. This offset holds for the other
    // tests with joined axes as well.
    ASSERT_EQ(a.jobs.size(), 2u);
    EXPECT_EQ(a.KindOf(1), kJobLeave);
    EXPECT_EQ(static_cast<const GroupLeavePayload&>(*a.jobs[1].ticket->payload).force, 0u);
    // Sending the leave job removes nothing yet. The record and its entry in the state machine go
    // when the axis answers Done.
    EXPECT_EQ(G().Table().memberCount, 1u);
    a.AnswerLast(kCommandDone);
    EXPECT_EQ(G().Table().memberCount, 0u);
    EXPECT_FALSE(G().StateMachine().ContainsAxis(0));
}

// Shows that a halt is refused for an empty group, that it also reaches an axis whose join is
// unanswered, and that it leaves the group state alone.
TEST_F(Commands, HaltNeedsMembersAndAddressesJoiningRecordsToo) {
    EXPECT_EQ(Halt(), Hr(0x9811813Eu));
    ScriptedPort& a = Member(kAxisOid, Ident(1));
    ScriptedPort& b = Axis(kAxisOid + 1);
    Add(kAxisOid + 1, Ident(2));  // still joining
    EXPECT_EQ(Simple(kCaCommandEnable), S_OK_);
    const uint16_t before = State();
    ASSERT_EQ(Halt(), S_OK_);
    TestRequesterCommand& halt = *last;
    EXPECT_EQ(State(), before);
    ASSERT_EQ(a.jobs.size(), 2u);
    ASSERT_EQ(b.jobs.size(), 2u);
    // The index selects the sub-status an axis reports into; with two addressed axes it runs 0, 1
    // in table order.
    EXPECT_EQ(a.jobs[1].index, 0u);
    EXPECT_EQ(b.jobs[1].index, 1u);  // the joining record's own sub-status
    const auto& payload = static_cast<const GroupHaltJobPayload&>(*a.jobs[1].ticket->payload);
    // The command's single value 500 is used for both acceleration and deceleration and its 5000
    // for the jerk. The velocity is not part of the command's values and is filled in as 3e11.
    EXPECT_EQ(payload.velocity, 3e11);
    EXPECT_EQ(payload.acceleration, 500.0);
    EXPECT_EQ(payload.deceleration, 500.0);
    EXPECT_EQ(payload.jerk, 5000.0);
    EXPECT_EQ(const_cast<GroupHaltJobPayload&>(payload).finished(), 0);
    // One answer out of two must not complete the command. Feedback and finished() change together
    // when the last addressed axis has answered.
    a.Answer(1, kCommandDone);
    EXPECT_NE(LastFeedback(halt).first, int32_t(kCommandDone));
    b.Answer(1, kCommandDone);
    EXPECT_EQ(LastFeedback(halt), std::make_pair(int32_t(kCommandDone), 0));
    EXPECT_EQ(const_cast<GroupHaltJobPayload&>(payload).finished(), 1);
    Cycle();
    EXPECT_EQ(G().Processor().ActiveCommands(), 1u);  // only the join is left
}

// Leaving Stopping takes two things, in either part checked separately here: every member's
// answer, and a low execute input. The command's own feedback needs only the answers.
TEST_F(Commands, AStopHoldsStoppingUntilTheMembersStoppedAndTheRequesterReleased) {
    EXPECT_EQ(Stop(), Hr(0x9811813Eu));  // Disabled
    EXPECT_EQ(State(), kCaStateDisabled);
    ScriptedPort& a = Member(kAxisOid, Ident(1));
    ScriptedPort& b = Member(kAxisOid + 1, Ident(2));
    Simple(kCaCommandEnable);
    ASSERT_EQ(State(), kCaStateStandby);
    ASSERT_EQ(Stop(), S_OK_);
    TestRequesterCommand& stop = *last;
    EXPECT_EQ(State(), kCaStateStopping);
    ASSERT_EQ(a.jobs.size(), 2u);
    EXPECT_EQ(a.KindOf(1), kJobStop);
    // The payload is shared with the jobs, so held() and released() show what a stopped axis can
    // see of the requester's input.
    auto& payload = const_cast<GroupStopJobPayload&>(static_cast<const GroupStopJobPayload&>(*a.jobs[1].ticket->payload));
    EXPECT_TRUE(payload.held());
    // With b still unanswered, another cycle must not end Stopping.
    a.Answer(1, kCommandDone);
    Cycle();
    EXPECT_EQ(State(), kCaStateStopping);
    b.Answer(1, kCommandDone);
    EXPECT_EQ(LastFeedback(stop), std::make_pair(int32_t(kCommandDone), 0));
    Cycle();
    EXPECT_EQ(State(), kCaStateStopping);  // the execute input still high
    // 0x0100 has a low byte of 0 and a second byte of 1. A test of the whole word would still read
    // it as high; taking the low byte gives released, and the next cycle moves the group to
    // Standby.
    const uint64_t low = 0x0100;           // only the low byte counts
    stop.WriteUpdate(&low, 8);
    Cycle();
    EXPECT_EQ(State(), kCaStateStandby);
    EXPECT_FALSE(payload.held());
    EXPECT_TRUE(payload.released());
    EXPECT_EQ(G().Processor().StopWaiters(), 0u);
}

// Disabling ends a running halt as Aborted although its axis has not answered. That outcome is
// final: the late Done of the axis does not replace it, and the next cycle drops the command from
// the active ones.
TEST_F(Commands, DisableAbortsTheRunningCommands) {
    ScriptedPort& a = Member(kAxisOid, Ident(1));
    Simple(kCaCommandEnable);
    ASSERT_EQ(Halt(), S_OK_);
    TestRequesterCommand& halt = *last;
    EXPECT_EQ(Simple(kCaCommandDisable), S_OK_);
    EXPECT_EQ(State(), kCaStateDisabled);
    EXPECT_EQ(LastFeedback(halt).first, int32_t(kCommandAborted));
    a.Answer(1, kCommandDone);  // too late: Aborted stays
    EXPECT_EQ(LastFeedback(halt).first, int32_t(kCommandAborted));
    Cycle();
    EXPECT_EQ(G().Processor().ActiveCommands(), 0u);
}

// The first error is kept: 0x4242 becomes 0x98114242, and the later 0x4343 is accepted with S_OK_
// but changes nothing.
TEST_F(Commands, ForcedErrorsAndMemberRecordsSetTheErrorIdOnce) {
    Member(kAxisOid, Ident(1));
    Simple(kCaCommandEnable);
    EXPECT_EQ(ForceError(0x4242), S_OK_);
    EXPECT_EQ(State(), kCaStateErrorStop);
    EXPECT_EQ(G().errorId, int32_t(0x98114242u));
    EXPECT_EQ(ForceError(0x4343), S_OK_);
    EXPECT_EQ(G().errorId, int32_t(0x98114242u));
    Cycle();
    EXPECT_EQ(status.errorId, int32_t(0x98114242u));
    // A join into a group in ErrorStop carries the group's error.
    ScriptedPort& late = Axis(kAxisOid + 1);
    Add(kAxisOid + 1, Ident(2));
    // The new axis is told of the error in its join payload. The code there is 0x981142A0 with the
    // group as origin, not the group's own 0x98114242.
    const auto& join = static_cast<const GroupJoinPayload&>(*late.jobs.at(0).ticket->payload);
    ASSERT_TRUE(join.error.Engaged());
    EXPECT_EQ(join.error.Value().code, 0x981142A0u);
    EXPECT_EQ(join.error.Value().originId, kGroupOid);
}

TEST(CaGroupErrors, TheForcedCodeAndTheCodeOfAMemberRecord) {
    struct Case {
        uint32_t value;
        uint32_t code;
    };
    // Forced values 0 and 1 give 0x98118F34, a small value is added to 0x98110000, so 2 becomes
    // 0x98110002, and a value that already has that upper half is taken as it is.
    for (const Case& c : {Case{0, 0x98118F34u}, Case{1, 0x98118F34u}, Case{2, 0x98110002u},
                          Case{0x9811ABCDu, 0x9811ABCDu}}) {
        // Each case needs a new world, because a group that already has an error keeps it.
        GroupWorld w;
        TestRequesterCommand& cmd = w.Command(kCaCommandForceError, 16, 0);
        cmd.SetPayload(uint64_t{c.value});
        EXPECT_EQ(w.Exec(cmd), S_OK_);
        EXPECT_EQ(uint32_t(w.G().errorId), c.code) << c.value;
    }
    // Of the codes posted by an axis, 0x98118167 is taken over unchanged, while 0x98114711 is
    // replaced by the general member error 0x981142A0.
    for (const Case& c : {Case{0x98118167u, 0x98118167u}, Case{0x98114711u, 0x981142A0u}}) {
        GroupWorld w;
        // Posted by an axis through the dispatcher it got with its join.
        const QueueEvent record{c.value, c.value, 0x05030555u, 7, 0x05030555u, 1};
        w.G().Dispatcher()->Registry()->OnEvent(record, {});
        EXPECT_EQ(w.G().errorId, 0);  // taken at the next drain
        // The record waits in the queue until the cycle drains it; before that neither the error
        // id nor the state changes.
        w.Cycle();
        EXPECT_EQ(uint32_t(w.G().errorId), c.code);
        EXPECT_EQ(w.State(), kCaStateErrorStop);
    }
}

// Covers reset without members, with two members, and with a member that answered but is still in
// error handling.
TEST_F(Commands, ResetClearsTheErrorOnceEveryMemberReset) {
    ForceError(0x4242);
    ASSERT_EQ(State(), kCaStateErrorStop);
    EXPECT_EQ(Reset(), S_OK_);  // no members: at once
    EXPECT_EQ(LastFeedback(*last), std::make_pair(int32_t(kCommandDone), 0));
    EXPECT_EQ(G().errorId, 0);
    // The group was never enabled, so clearing the error leads to Disabled. Further down it was
    // enabled first, and the same reset leads to Standby.
    EXPECT_EQ(State(), kCaStateDisabled);

    ScriptedPort& a = Member(kAxisOid, Ident(1));
    ScriptedPort& b = Member(kAxisOid + 1, Ident(2));
    Simple(kCaCommandEnable);
    ForceError(0x4242);
    ASSERT_EQ(Reset(), S_OK_);
    TestRequesterCommand& reset = *last;
    ASSERT_EQ(a.KindOf(1), kJobReset);
    // The error has to survive the first answer: it is cleared only when both members have
    // reported.
    a.Answer(1, kCommandDone);
    EXPECT_EQ(G().errorId, int32_t(0x98114242u));
    b.Answer(1, kCommandDone);
    EXPECT_EQ(LastFeedback(reset), std::make_pair(int32_t(kCommandDone), 0));
    EXPECT_EQ(G().errorId, 0);
    EXPECT_EQ(State(), kCaStateStandby);

    // A member still resetting keeps the group in ErrorStop.
    ForceError(0x4242);
    ASSERT_EQ(Reset(), S_OK_);
    TestRequesterCommand& early = *last;
    // Both axes answer Done, yet b's own state is still reset pending. The command therefore
    // finishes with 0x98118191 and the error remains. The answers use job 2, since job 0 was the
    // join and job 1 the earlier reset.
    b.state = kCaAxisResetPending;
    a.Answer(2, kCommandDone);
    b.Answer(2, kCommandDone);
    EXPECT_EQ(LastFeedback(early), std::make_pair(int32_t(kCommandDone), int32_t(0x98118191u)));
    EXPECT_EQ(State(), kCaStateErrorStop);
}

// One member that is not ready refuses the whole command. The later count of two jobs, join and
// leave, shows that the refused attempt sent nothing to the ready axis either.
TEST_F(Commands, UngroupAllNeedsReadyMembersAndEmptiesTheGroup) {
    ScriptedPort& a = Member(kAxisOid, Ident(1));
    ScriptedPort& b = Member(kAxisOid + 1, Ident(2));
    Simple(kCaCommandEnable);
    b.ready = false;
    EXPECT_EQ(Exec(Command(kGroupCommandUngroupAll, 16)), Hr(0x98118151u));
    b.ready = true;
    TestRequesterCommand& ungroup = Command(kGroupCommandUngroupAll, 16);
    EXPECT_EQ(Exec(ungroup), S_OK_);
    ASSERT_EQ(a.jobs.size(), 2u);
    // Ungrouping forces the leave with 1, where the removal of a single axis sends 0.
    EXPECT_EQ(static_cast<const GroupLeavePayload&>(*a.jobs[1].ticket->payload).force, 1u);
    a.Answer(1, kCommandDone);
    b.Answer(1, kCommandDone);
    EXPECT_EQ(LastFeedback(ungroup), std::make_pair(int32_t(kCommandDone), 0));
    // The member count, the occupied records and the state machine's axes are kept separately, so
    // all three are checked for leftovers.
    EXPECT_EQ(G().Table().memberCount, 0u);
    EXPECT_EQ(G().Table().OccupiedCount(), 0u);
    EXPECT_EQ(G().StateMachine().AxisCount(), 0u);
    EXPECT_EQ(State(), kCaStateDisabled);
    // Without members it only disables.
    TestRequesterCommand& empty = Command(kGroupCommandUngroupAll, 16);
    EXPECT_EQ(Exec(empty), S_OK_);
    EXPECT_EQ(LastFeedback(empty), std::make_pair(int32_t(kCommandDone), 0));
}

// Rail length and loop flag may change only while the group has no member. The second write
// repeats the stored length 2000.0 and is still refused, so the rule does not depend on the value
// being different.
TEST_F(Commands, TheRailStaysWhileTheGroupHasAMember) {
    const double length = 2000.0;
    const uint8_t open = 0;
    Axis(kAxisOid);
    Add(kAxisOid, Ident(1));  // joining is no member yet
    EXPECT_EQ(core.Parameters().Write(kPidCaRailLength, &length, 8), S_OK_);
    // Answers the pending join of the newest axis, which makes it a member and locks the rail.
    auxes.back().port->AnswerLast(kCommandDone);
    EXPECT_EQ(uint32_t(core.Parameters().Write(kPidCaRailLength, &length, 8)), 0x98110712u);
    EXPECT_EQ(uint32_t(core.Parameters().Write(kPidCaRailIsLoop, &open, 1)), 0x98110712u);
    const double gap = 80.0;  // the other values stay writable
    EXPECT_EQ(core.Parameters().Write(kPidCaDefaultGap, &gap, 8), S_OK_);
    // Removal by object id takes effect directly, with no job to answer, so the rail can be
    // written on the next line.
    EXPECT_EQ(core.RemoveAxisByOid(kAxisOid), 0);
    EXPECT_EQ(core.Parameters().Write(kPidCaRailIsLoop, &open, 1), S_OK_);
}

// Status values are those of the last Cycle call, hence a cycle after each change and before each
// check.
TEST_F(Commands, TheCycleWritesRestMembersAndError) {
    ScriptedPort& a = Member(kAxisOid, Ident(1));
    Cycle();
    EXPECT_NE(status.flags & kCaFlagAllAtRest, 0);
    EXPECT_EQ(status.memberCount, 1u);
    a.atRest = false;
    Cycle();
    EXPECT_EQ(status.flags & kCaFlagAllAtRest, 0);
    EXPECT_EQ(core.RemoveAxisByOid(kAxisOid), 0);
    // The second removal finds no such axis and returns 1 instead of 0.
    EXPECT_EQ(core.RemoveAxisByOid(kAxisOid), 1);
    Cycle();
    EXPECT_EQ(status.memberCount, 0u);
    // An empty group counts as being at rest, although its last member was moving when it was
    // removed.
    EXPECT_NE(status.flags & kCaFlagAllAtRest, 0);
}

}  // namespace

namespace {

// Goes through the host interface handed out with a join, not through the core directly. Removing
// an unknown id must leave the count alone; removing the member must show in the status after the
// next cycle.
TEST_F(Commands, AnAxisJoinedAgainHasTheGroupDropItsEntryThroughTheRailHost) {
    Member(kAxisOid, Ident(1));
    Cycle();
    EXPECT_EQ(status.memberCount, 1u);
    ICaGroupHost* host = core.RailHost();  // what the joined axis holds
    host->RemoveAxisByOid(kAxisOid + 1);   // not a member: nothing changes
    Cycle();
    EXPECT_EQ(status.memberCount, 1u);
    host->RemoveAxisByOid(kAxisOid);
    Cycle();
    EXPECT_EQ(status.memberCount, 0u);
}

}  // namespace
