// The identities a group names its axes by and the jobs it hands them.
#include <gtest/gtest.h>

#include "axis/support/requester_command.h"
#include "coordinated/group/group_jobs.h"

namespace {

TEST(GroupJobs, AddAxisIdentsCompareByKind) {
    TestRequesterCommand add(114, 24, 1, 8);
    add.SetPayload(GroupAddAxisPayload{{1, 0x10005}, 0x01010010, 0});
    const OptionalRequest<GroupAddAxisPayload> r = UnpackRequest114({&add, 0});
    ASSERT_TRUE(r.Engaged());
    EXPECT_EQ(r.Payload().axisOid, 0x01010010u);
    EXPECT_TRUE(SameIdent(r.Payload().ident, {1, 0x20005}));
    EXPECT_FALSE(SameIdent(IdentInGroup{2, 0x10005}, {2, 0x20005}));
    EXPECT_FALSE(SameIdent(IdentInGroup{1, 5}, {2, 5}));
    EXPECT_TRUE(SameIdent(kFreeIdent, {0, -1}));
    EXPECT_FALSE(SameIdent(kFreeIdent, {0, 0x7FFFFFFF}));
}

TEST(GroupJobs, TicketsCarryPayloadAndStatus) {
    const int64_t before = LiveGroupJobTickets();
    RtSharedPtr<int32_t> halt = MakeHaltFlag();
    {
        RtSharedPtr<GroupJobTicket> t = MakeGroupJobTicket(
            MakeHaltPayload(4.0, 40.0, [halt] { return *halt; }), TryMakeMultiCommandStatus(2));
        EXPECT_EQ(LiveGroupJobTickets(), before + 1);
        ASSERT_EQ(t->Kind(), kJobHalt);
        auto& p = static_cast<GroupHaltJobPayload&>(*t->payload);
        EXPECT_EQ(p.velocity, 3e11);
        EXPECT_EQ(p.acceleration, 4.0);
        EXPECT_EQ(p.deceleration, 4.0);
        EXPECT_EQ(p.finished(), 0);
        *halt = 1;
        EXPECT_EQ(p.finished(), 1);
        EXPECT_NE(t->status->GetStatusSlot(1), nullptr);
        EXPECT_EQ(t->status->GetStatusSlot(2), nullptr);
    }
    EXPECT_EQ(LiveGroupJobTickets(), before);
    EXPECT_EQ(static_cast<GroupLeavePayload&>(*MakeLeavePayload(1)).force, 1u);
    EXPECT_EQ(MakeResetPayload()->kind, kJobReset);
    EXPECT_EQ(MakeJoinPayload()->kind, kJobJoinCaGroup);
    const RtSharedPtr<GroupSetpointSource> source = MakeGroupSetpointSource(nullptr, 3);
    EXPECT_EQ(source->kind, kJobJoinMotionGroup);
    EXPECT_EQ(source->slot, 3);
    const RtSharedPtr<GroupStopFlags> flags = MakeStopFlags();
    EXPECT_EQ(flags->commandFinished + flags->released, 0);
    HRESULT hr = E_FAIL_;
    EXPECT_EQ(TryMakeCommandStatus(&hr)->PrimaryState(), kCommandInit);
    EXPECT_EQ(hr, S_OK_);
}

}  // namespace
