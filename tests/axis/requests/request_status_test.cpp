/*
 * Drives command statuses by hand and inspects the feedback records they write into a fake
 * requester. A status receives a FeedbackWriter when it is made; state changes and, for the
 * extended classes, changes of further outputs then go out through it as whole records of a fixed
 * size. Repeated states and anything after done are swallowed. The writer keeps a reference to the
 * requester, so the tests also follow the count from 1 to 2 and back when a status ends.
 */
#include "axis/requests/request_status.h"

#include <gtest/gtest.h>

#include <bit>

#include "axis/support/request_fixtures.h"
#include "ortelia/ortelia.h"
#include "runtime/services/fatal.h"

namespace {

// The size must equal the record size of the status class that receives the writer: 8 for a plain
// status, more for the extended ones. The command must outlive the writer, which gives its
// reference back on destruction.
FeedbackWriter WriterOf(TestRequesterCommand& cmd, uint32_t size) { return FeedbackWriter(&cmd, 0, size); }

TEST(RequestStatusReporting, CompletingWritesTheRecordOnce) {
    TestRequesterCommand cmd(4232, 56, kFeedbackStatus, 8);
    {
        RtSharedPtr<CommandStatus> status = ConstructRequestStatus(WriterOf(cmd, 8));
        EXPECT_EQ(status->ClassFlag(), 0u);
        EXPECT_EQ(status->PrimaryState(), kCommandInit);
        status->Complete(int32_t(0x98118146u), 0);
        ASSERT_EQ(cmd.feedback.size(), 1u);
        EXPECT_EQ(cmd.feedback[0].size(), 8u);
        EXPECT_EQ(cmd.StateOf(0), kCommandDone);
        EXPECT_EQ(cmd.ErrorOf(0), int32_t(0x98118146u));
        // Done is final: nothing more goes out.
        status->SetState(kCommandActive, 0, 0);
        status->Complete(0, 0);
        EXPECT_EQ(cmd.feedback.size(), 1u);
        EXPECT_EQ(cmd.refs, 2);
    }
    // The status's end releases the requester.
    EXPECT_EQ(cmd.refs, 1);
}

TEST(RequestStatusReporting, SameStateTwiceWritesOnce) {
    TestRequesterCommand cmd(4232, 56, kFeedbackStatus, 8);
    // Declared after cmd and so destroyed before it; the release at the status's end still finds a
    // living command.
    RtSharedPtr<CommandStatus> status = ConstructRequestStatus(WriterOf(cmd, 8));
    status->SetState(kCommandActive, 0, 0);
    status->SetState(kCommandActive, 0, 0);
    EXPECT_EQ(cmd.feedback.size(), 1u);
    EXPECT_EQ(cmd.StateOf(0), kCommandActive);
    // Plain statuses do not push their further outputs.
    status->OnInfoChanged();
    EXPECT_EQ(cmd.feedback.size(), 1u);
}

// An extended record is the 8 bytes of state and error followed by the class's own outputs, so 12
// leaves 4 bytes for them, 16 leaves 8 and 48 leaves 40.
TEST(RequestStatusReporting, ExtendedClassesPushEveryChange) {
    struct Maker {
        RtSharedPtr<CommandStatus> (*make)(FeedbackWriter);
        uint32_t size;
        uint32_t statusClass;
    };
    const Maker makers[] = {
        {MakeCouplingStatus, 12, 2},          {MakeVelocityStatus, 12, 3},    {MakeValveIdentificationStatus, 12, 6},
        {MakeLoadControlStatus, 12, 7},       {MakeLimitMotionStatus, 12, 8}, {MakeWaitStableStatus, 12, 9},
        {MakeStatus176, 48, 10},              {MakePhasingStatus, 16, 11},
    };
    for (const Maker& m : makers) {
        SCOPED_TRACE(m.statusClass);
        TestRequesterCommand cmd(1, 8, 0x102, m.size);
        RtSharedPtr<CommandStatus> status = m.make(WriterOf(cmd, m.size));
        EXPECT_EQ(status->ClassFlag(), m.statusClass);
        status->SetState(kCommandReady, 0, 0);
        status->SetState(kCommandActive, 0, 0);
        // The state has not changed since the last call, yet a third record goes out: two for the
        // states, one for this notification. A plain status writes nothing here.
        status->OnInfoChanged();
        ASSERT_EQ(cmd.feedback.size(), 3u);
        for (const auto& record : cmd.feedback) EXPECT_EQ(record.size(), m.size);
        EXPECT_EQ(cmd.StateOf(2), kCommandActive);
        // Further outputs start at zero.
        for (uint32_t i = 8; i < m.size; ++i) EXPECT_EQ(cmd.feedback[2][i], 0) << i;
    }
}

TEST(RequestStatusReporting, ClearedNotifyWritesNothing) {
    // A status without requester, and one whose writer is empty.
    RtSharedPtr<CommandStatus> local = MakeLocalCommandStatus();
    local->Complete(5, 0);
    EXPECT_EQ(local->PrimaryState(), kCommandDone);
    EXPECT_EQ(local->PrimaryErrorId(), 5);
    // An empty writer is accepted rather than refused for its size. The status still tracks its
    // state, so local code can read it.
    RtSharedPtr<CommandStatus> silent = ConstructRequestStatus(FeedbackWriter());
    silent->SetState(kCommandActive, 0, 0);
    EXPECT_EQ(silent->PrimaryState(), kCommandActive);
}

TEST(RequestStatusReporting, ListenersFireAndRecordIndexIsIgnored) {
    TestRequesterCommand cmd(4232, 56, kFeedbackStatus, 8);
    RtSharedPtr<CommandStatus> status = ConstructRequestStatus(WriterOf(cmd, 8));
    int fired = 0;
    AddListener(*status, [&fired] { ++fired; });
    // Index 3 leads to the same slot as index 0, so completing with index 3 below finishes the
    // single record and fires the listener once.
    EXPECT_EQ(status->GetStatusSlot(3), status->GetStatusSlot(0));
    status->Complete(0, 3);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(cmd.StateOf(0), kCommandDone);
}

TEST(RequestStatusReporting, WriterOfAnotherSizeIsRefused) {
    TestRequesterCommand cmd(4232, 56, kFeedbackStatus, 8);
    // Taken before the attempt so that the refusal can be shown to leak nothing: the block count
    // returns to this value and the writer's reference is given back.
    const int64_t blocks = OrteliaGetMemStats().liveBlocks;
    try {
        (void)MakeCouplingStatus(WriterOf(cmd, 8));
        ADD_FAILURE() << "no raise";
    } catch (const KyRaised& raised) {
        EXPECT_EQ(raised.code, uint32_t(kHrWrongSize));
    }
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, blocks);
    EXPECT_EQ(cmd.refs, 1);
}

TEST(RequestStatusReporting, ExtendedFeedback176PushesOnlyChanges) {
    TestRequesterCommand cmd(176, 128, kFeedback176, 48);
    RtSharedPtr<CommandStatus> status = MakeStatus176(WriterOf(cmd, 48));
    // Negative zero is chosen because only its sign bit is set, giving 0x8000000000000000 at
    // offset 24; a path that normalised it would write zero.
    const ExtendedFeedback176 values{7, kNoValueMarker, -0.0, 9, 11};
    SetExtendedFeedback(*status, values);
    ASSERT_EQ(cmd.feedback.size(), 1u);
    EXPECT_EQ(cmd.Field<uint32_t>(0, 8), 7u);
    EXPECT_EQ(cmd.Field<uint64_t>(0, 16), kNoValueBits);
    EXPECT_EQ(cmd.Field<uint64_t>(0, 24), 0x8000000000000000ull);
    EXPECT_EQ(cmd.Field<uint8_t>(0, 32), 9);
    EXPECT_EQ(cmd.Field<uint32_t>(0, 40), 11u);
    SetExtendedFeedback(*status, values);
    EXPECT_EQ(cmd.feedback.size(), 1u);
    // +0 and -0 differ bit for bit.
    SetExtendedFeedback(*status, ExtendedFeedback176{7, kNoValueMarker, 0.0, 9, 11});
    EXPECT_EQ(cmd.feedback.size(), 2u);
    // Another class is left alone.
    TestRequesterCommand other(4232, 56, kFeedbackStatus, 8);
    RtSharedPtr<CommandStatus> plain = ConstructRequestStatus(WriterOf(other, 8));
    // Class 0 has no room for these outputs in its 8-byte record, so the call is ignored without
    // an error or a write.
    SetExtendedFeedback(*plain, values);
    EXPECT_TRUE(other.feedback.empty());
}

TEST(RequestStatusReporting, AssignStatusRefMovesAndReleases) {
    TestRequesterCommand a(4232, 56, kFeedbackStatus, 8);
    TestRequesterCommand b(4232, 56, kFeedbackStatus, 8);
    StatusRef field;
    // A leftover slot number that the assignment must reset to 0, as it belonged to the previous
    // status.
    field.slot = 4;
    RtSharedPtr<CommandStatus> first = ConstructRequestStatus(WriterOf(a, 8));
    AssignStatusRef(field, std::move(first));
    EXPECT_FALSE(bool(first));
    EXPECT_EQ(field.slot, 0u);
    EXPECT_EQ(a.refs, 2);
    // Replacing the status releases the old one at once: a falls from 2 to 1 while b rises to 2.
    AssignStatusRef(field, ConstructRequestStatus(WriterOf(b, 8)));
    EXPECT_EQ(a.refs, 1);
    EXPECT_EQ(b.refs, 2);
    field.status.Reset();
    EXPECT_EQ(b.refs, 1);
}

TEST(RequestStatusReporting, SharedUpdateReaderPolls) {
    TestRequesterCommand cmd(4110, 40, kFeedbackStatus, 8, kUpdateStop, 8);
    {
        RtSharedPtr<SharedUpdateReader> shared = MakeSharedUpdateReader(UpdateReader<Raw8>(&cmd, 0));
        EXPECT_FALSE(shared->value.Engaged());
        EXPECT_EQ(shared->flag, 0);
        const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        cmd.WriteUpdate(bytes, 8);
        auto v = shared->reader();
        ASSERT_TRUE(v.Engaged());
        EXPECT_EQ(v.Value().bytes[7], 8);
        // The test holds one reference and the shared reader the other. The value v is still alive
        // here and adds none, so it does not keep the command.
        EXPECT_EQ(cmd.refs, 2);
    }
    EXPECT_EQ(cmd.refs, 1);
}

}  // namespace
