#include <gtest/gtest.h>

#include "planar/common/command_views.h"
#include "../support/planar_test_support.h"

namespace {

TEST(CommandViews, TypeSizeAndFeedbackChecks) {
    struct Case {
        uint32_t type, size, kind, update;
        CommandView (*view)(const McCommandRequest&);
        HRESULT code;
    };
    const Case cases[] = {
        {4212, 87, 0x301, 0, &MakeMoveOnTrackView, Hr(0x98118FE3u)},
        {4212, 89, 0x301, 0, &MakeMoveOnTrackView, Hr(0x98118FE3u)},
        {4212, 88, 0x302, 0, &MakeMoveOnTrackView, Hr(0x98110705u)},
        {4212, 88, 0x301, 5, &MakeMoveOnTrackView, Hr(0x98110705u)},
        {4212, 88, 0x301, 0, &MakeMoveOnTrackView, S_OK_},
        {4213, 88, 0x301, 0, &MakeMoveOnTrackView, Hr(0x98118F34u)},
        {4167, 64, 0x301, 0, &MakeMoveToPositionView, S_OK_},
        {4167, 55, 0x301, 0, &MakeMoveToPositionView, Hr(0x98118FE3u)},
        {4185, 120, 0x302, 0, &MakeGearInPosOnTrackView, S_OK_},
        {4185, 120, 0x301, 0, &MakeGearInPosOnTrackView, Hr(0x98110705u)},
        {4150, 24, 0x301, 0, &MakeAddStatorView, S_OK_},
        {178, 40, 1, 0, &MakeStartRecordedSequenceView, S_OK_},
        {178, 40, 0x301, 0, &MakeStartRecordedSequenceView, Hr(0x98110705u)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << "/" << c.size);
        PlanarTestCommand command(c.type, c.size, c.kind, c.update);
        const CommandView view = c.view(McCommandRequest{&command, 9});
        EXPECT_EQ(view.code, c.code);
        EXPECT_TRUE(command.feedback.empty());
        EXPECT_EQ(command.completed, kCommandPending);
        if (view.Ok()) {
            EXPECT_EQ(view.payload, reinterpret_cast<const uint8_t*>(command.Header()) + 8);
            EXPECT_EQ(view.reply.SlotValue(), 9u);
            EXPECT_EQ(view.reply.RecordSize(), c.kind == 0x302 ? 24u : 20u);
            EXPECT_EQ(command.refs, 2);
        } else {
            EXPECT_TRUE(view.reply.Empty());
            EXPECT_EQ(command.refs, 1);
        }
    }
}

TEST(CommandRejectionLogger, LogsOnlyCommandsFinalWithAnError) {
    TestLog log;
    CommandRejectionLogger listener(log.adapter);
    PlanarTestCommand rejected(4113, 16);
    {
        const CommandView view = MakeEnableView(McCommandRequest{&rejected, 0});
        auto status = MakeCallbackCommandStatus(view.reply);
        ReportCommandSlotState(CommandRef(RtSharedPtr<PlanarCommandStatus>(status), 0), int32_t(0x98118151u),
                               RejectedDetail(1));
    }
    listener(&rejected, 0);
    ASSERT_EQ(log.logger.lines.size(), 1u);
    EXPECT_EQ(log.logger.lines[0], "\"obj\": Command rejected (error ID: 0x98118151).");

    // Running when drained: no line, also when it fails later.
    PlanarTestCommand running(4113, 16);
    const CommandView view = MakeEnableView(McCommandRequest{&running, 0});
    auto status = MakeCallbackCommandStatus(view.reply);
    CommandRef ref(RtSharedPtr<PlanarCommandStatus>(status), 0);
    ref.SetState(kCommandActive, 0);
    listener(&running, 0);
    ref.CompleteWithDetail(int32_t(0x98118151u), FailedDetail());
    EXPECT_EQ(log.logger.lines.size(), 1u);

    // Nothing written, or a kind without a known record: nothing.
    PlanarTestCommand silent(4113, 16);
    listener(&silent, 0);
    PlanarTestCommand other(4113, 16, 0x777);
    listener(&other, 0);
    EXPECT_EQ(log.logger.lines.size(), 1u);
    EXPECT_EQ(FeedbackRecordSize(263), 48u);
    EXPECT_EQ(FeedbackRecordSize(513), 12u);
}

}  // namespace
