#include <gtest/gtest.h>

#include "planar/common/callback_command_status.h"
#include "planar/common/composite_command_status.h"
#include "../support/counting_status.h"
#include "../support/planar_test_support.h"

namespace {

struct Composite {
    RtSharedPtr<CompositeCommandStatus> status = MakeCompositeCommandStatus(2);
    CommandRef Sub(uint32_t i) const { return CommandRef(RtSharedPtr<PlanarCommandStatus>(status), i); }
    int32_t State() const { return status->PrimaryState(); }
    int32_t Error() const { return status->PrimaryErrorId(); }
};

TEST(CompositeCommandStatus, FoldsItsSubSlots) {
    {
        Composite c;
        c.Sub(0).SetState(kCommandDone, 0);
        c.Sub(1).SetState(kCommandActive, 0);
        EXPECT_EQ(c.State(), kCommandActive);
        c.Sub(1).SetState(kCommandDone, 0);
        EXPECT_EQ(c.State(), kCommandDone);
    }
    {
        Composite c;
        CountedCommand parent;
        c.status->SetParent(parent.Ref());
        int fired = 0;
        AddListener(*c.status, [&fired] { ++fired; });
        c.Sub(0).SetState(kCommandActive, 0);
        c.Sub(1).CompleteWithDetail(int32_t(0x98118124u), FailedDetail());
        EXPECT_EQ(c.State(), kCommandDone);
        EXPECT_EQ(uint32_t(c.Error()), 0x98118124u);
        EXPECT_EQ(fired, 1);
        EXPECT_EQ(parent.State(), kCommandDone);
        EXPECT_EQ(uint32_t(parent.Error()), 0x98118124u);
    }
    {
        Composite c;
        c.Sub(0).SetState(kCommandAborted, 0);
        c.Sub(1).SetState(kCommandDone, 0);
        EXPECT_EQ(c.State(), kCommandAborted);
        c.Sub(1).SetState(kCommandActive, 0);  // Done is final: no change
        EXPECT_EQ(c.State(), kCommandAborted);
        c.Sub(0).SetState(kCommandInvalid, 0);
        EXPECT_EQ(c.State(), kCommandInvalid);
    }
}

TEST(CompositeCommandStatus, KeepsTheErrorEqualToThePrimary) {
    auto status = MakeCompositeCommandStatus(3);
    CommandRef a(RtSharedPtr<PlanarCommandStatus>(status), 0), b(RtSharedPtr<PlanarCommandStatus>(status), 2);
    b.SetState(kCommandDone, int32_t(0x98110002u));
    EXPECT_EQ(uint32_t(status->PrimaryErrorId()), 0x98110002u);
    a.SetState(kCommandDone, int32_t(0x98110001u));
    EXPECT_EQ(uint32_t(status->PrimaryErrorId()), 0x98110002u);
}

TEST(CompositeCommandStatus, DetailFromTheFirstSubSlotWithAKind) {
    auto status = MakeCompositeCommandStatus(3);
    auto parent = MakeCompositeCommandStatus(2);
    status->SetParent(CommandRef(RtSharedPtr<PlanarCommandStatus>(parent), 1));
    SetSlotDetail(*status, 2, {7, 9});
    EXPECT_EQ(status->PrimarySlot().detail, (StatusDetail{7, 9}));
    SetSlotDetail(*status, 1, RejectedDetail(3));
    EXPECT_EQ(status->PrimarySlot().detail, RejectedDetail(3));
    EXPECT_EQ(parent->GetPlanarSlot(1)->detail, RejectedDetail(3));
    EXPECT_EQ(parent->PrimarySlot().detail, RejectedDetail(3));
}

TEST(CallbackCommandStatus, WritesTheRecordOnEveryChange) {
    PlanarTestCommand command(4113, 16);
    {
        auto status = MakeCallbackCommandStatus(CommandReply(&command, 7, kCommandFeedbackSize));
        EXPECT_EQ(command.refs, 2);
        EXPECT_EQ(status->ClassFlag(), 4u);
        CommandRef ref(RtSharedPtr<PlanarCommandStatus>(status), 0);
        ref.SetState(kCommandActive, 0);
        ASSERT_EQ(command.feedback.size(), 1u);
        EXPECT_EQ(command.LastState(), kCommandActive);
        ReportCommandSlotState(ref, int32_t(0x98118151u), RejectedDetail(1));
        // Complete, then the detail: two records, the last with both.
        ASSERT_EQ(command.feedback.size(), 3u);
        EXPECT_EQ(command.LastState(), kCommandDone);
        EXPECT_EQ(uint32_t(command.LastError()), 0x98118151u);
        EXPECT_EQ(command.Field<uint64_t>(2, 8), RejectedDetail(1).word);
        ReportCommandSlotState(ref, 0, RejectedDetail(1));  // no change
        EXPECT_EQ(command.feedback.size(), 3u);
        EXPECT_EQ(command.feedback[0].size(), 20u);
    }
    EXPECT_EQ(command.refs, 1);

    PlanarTestCommand gear(4185, 120, kFeedbackKindSyncCommand);
    auto sync = MakeSyncCallbackCommandStatus(CommandReply(&gear, 0, kSyncCommandFeedbackSize));
    EXPECT_EQ(sync->ClassFlag(), 5u);
    sync->InSync() = 1;
    sync->SetState(kCommandActive, 0, 0);
    ASSERT_EQ(gear.feedback.size(), 1u);
    EXPECT_EQ(gear.feedback[0].size(), 24u);
    EXPECT_EQ(gear.Field<uint8_t>(0, 20), 1);
}

TEST(CommandReply, CopyAddsAReferenceMoveTakesIt) {
    PlanarTestCommand command(4113, 16);
    CommandReply a(&command, 3, kCommandFeedbackSize);
    CommandReply b(a);
    EXPECT_EQ(command.refs, 3);
    CommandReply c(std::move(a));
    EXPECT_TRUE(a.Empty());
    EXPECT_EQ(c.SlotValue(), 3u);
    EXPECT_EQ(command.refs, 3);
}

TEST(ReportCommandSlotState, EmptyReferenceDoesNothing) {
    const PlanarStatusSlot s = ReportCommandSlotState(CommandRef(), int32_t(0x98110001u), FailedDetail());
    EXPECT_EQ(s.state, 0);
    EXPECT_EQ(MotionCode(0x8124), int32_t(0x98118124u));
    EXPECT_EQ(MotionCode(1), 1);
    EXPECT_EQ(MotionCode(-5), -5);
}

}  // namespace
