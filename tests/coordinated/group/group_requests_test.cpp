// The group commands' unpackers and the group jobs they turn into.
#include <gtest/gtest.h>

#include "axis/support/requester_command.h"
#include "coordinated/group/group_requests.h"

namespace {

struct Row {
    uint32_t type;
    uint32_t size;
    uint32_t updateKind;
    HRESULT (*unpack)(const McCommandRequest&);
};

template <class View>
HRESULT Result(const View& v) {
    return v.Engaged() ? S_OK_ : v.Error();
}

const Row kRows[] = {
    {40, 16, 0, [](const McCommandRequest& r) { return Result(UnpackGroupReset(r)); }},
    {46, 32, 0, [](const McCommandRequest& r) { return Result(UnpackGroupHalt(r)); }},
    {102, 24, 1, [](const McCommandRequest& r) { return Result(UnpackGroupStop(r)); }},
    {112, 16, 0, [](const McCommandRequest& r) { return Result(UnpackGroupRemoveAxis(r)); }},
    {113, 16, 0, [](const McCommandRequest& r) { return Result(UnpackGroupUngroupAll(r)); }},
    {114, 24, 0, [](const McCommandRequest& r) { return Result(UnpackGroupAddAxis(r)); }},
};

TEST(GroupRequests, UnpackChecksTypeSizeAndChannels) {
    for (const Row& row : kRows) {
        const uint32_t updateSize = row.updateKind ? 8 : 0;
        TestRequesterCommand good(row.type, row.size, 1, 8, row.updateKind, updateSize);
        EXPECT_EQ(row.unpack({&good, 0}), S_OK_) << row.type;
        TestRequesterCommand wrongType(row.type + 1000, row.size, 1, 8, row.updateKind, updateSize);
        EXPECT_EQ(row.unpack({&wrongType, 0}), Hr(0x98118F34u)) << row.type;
        TestRequesterCommand wrongSize(row.type, row.size + 8, 1, 8, row.updateKind, updateSize);
        EXPECT_EQ(row.unpack({&wrongSize, 0}), Hr(0x98118FE3u)) << row.type;
        TestRequesterCommand noFeedback(row.type, row.size, 0, 0, row.updateKind, updateSize);
        EXPECT_EQ(row.unpack({&noFeedback, 0}), Hr(0x98110705u)) << row.type;
        TestRequesterCommand otherUpdate(row.type, row.size, 1, 8, row.updateKind ? 0 : 1, 8);
        EXPECT_EQ(row.unpack({&otherUpdate, 0}), Hr(0x98110705u)) << row.type;
        // Nothing is held after a failed unpack, nor after a released view.
        EXPECT_EQ(good.refs, 1);
        EXPECT_EQ(wrongSize.refs, 1);
    }
    TestRequesterCommand add(114, 24, 1, 8);
    add.SetPayload(GroupAddAxisPayload{{1, 0x10005}, 0x01010010, 0});
    const GroupAddAxisRequest r = UnpackGroupAddAxis({&add, 0});
    ASSERT_TRUE(r.Engaged());
    EXPECT_EQ(r.Payload().axisOid, 0x01010010u);
    EXPECT_TRUE(SameIdent(r.Payload().ident, {1, 0x20005}));
    EXPECT_FALSE(SameIdent(IdentInGroup{2, 0x10005}, {2, 0x20005}));
    EXPECT_FALSE(SameIdent(IdentInGroup{1, 5}, {2, 5}));
}

TEST(GroupRequests, TicketsCarryPayloadAndStatus) {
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
    EXPECT_EQ(MakeGroupSetpointSource(nullptr, 3)->kind, kJobJoinMotionGroup);
    const RtSharedPtr<GroupStopFlags> flags = MakeStopFlags();
    EXPECT_EQ(flags->commandFinished + flags->released, 0);
    EXPECT_EQ(TryMakeCommandStatus()->PrimaryState(), kCommandInit);
}

}  // namespace
