/*
 * Checks how a queued request becomes a typed view: which envelope is accepted, which code a
 * mismatch gives, and who holds references to the requester's command. One template runs the same
 * checks for each row of the request type table, first with a matching envelope and then with the
 * deviations listed here. The remaining tests fix chosen request types, payload access and the
 * ownership of the feedback and update callables. The reference count of the test command is the
 * common measure: it must return to 1 once views and callables are gone.
 */
#include "axis/requests/request_unpacking.h"

#include <gtest/gtest.h>

#include <utility>

#include "axis/support/request_fixtures.h"

namespace {

// Deviations of one envelope field each, and pairs that show the order.
struct EnvelopeDeviation {
    int dType;
    int dSize;
    bool otherFeedback;
    bool otherUpdate;
    HRESULT expected;
};
// The last three rows combine deviations to fix the precedence: type before size, size before
// channel. {0, 1, true, true} is wrong in size and in both channels and must report the size.
// Feedback and update mismatches share one code, so their mutual order is not tested.
constexpr EnvelopeDeviation kDeviations[] = {
    {1, 0, false, false, kHrRequestWrongType},
    {-1, 0, false, false, kHrRequestWrongType},
    {0, 1, false, false, kHrRequestWrongSize},
    {0, -1, false, false, kHrRequestWrongSize},
    {0, 0, true, false, kHrRequestWrongChannel},
    {0, 0, false, true, kHrRequestWrongChannel},
    {1, 1, true, true, kHrRequestWrongType},
    {0, 1, true, true, kHrRequestWrongSize},
    {0, 0, true, true, kHrRequestWrongChannel},
};

// The result differs from the argument for any kind, so the deviation is a real mismatch even for
// a row without feedback.
uint32_t OtherFeedbackKind(uint32_t kind) { return kind == kFeedbackStatus ? kFeedbackCoupling : kFeedbackStatus; }
uint32_t OtherUpdateKind(uint32_t kind) { return kind == kUpdateNone ? kUpdatePosition : kUpdateNone; }

template <size_t I>
void CheckRow() {
    // Must be constexpr: row.type is a template argument below and row.updateKind selects an if
    // constexpr branch.
    constexpr RequestTypeRow row = kRequestTypeRows[I];
    SCOPED_TRACE(row.name);
    // Exactly its envelope: engaged, one reference for the view and one per
    // callable, all given back with the view.
    {
        auto cmd = MakeRequester(row);
        {
            auto view = UnpackRequest<row.type>(QueuedRequest{cmd.get(), 7});
            ASSERT_TRUE(view.Engaged());
            EXPECT_EQ(view.Command(), cmd.get());
            EXPECT_EQ(view.Tag(), 7u);
            EXPECT_EQ(view.PayloadBytes(), cmd->Payload());
            EXPECT_EQ(bool(view.feedback), row.feedbackKind != kFeedbackNone);
            if (view.feedback) {
                EXPECT_EQ(view.feedback.Size(), FeedbackRecordSize(row.feedbackKind));
                EXPECT_EQ(view.feedback.Tag(), 7u);
                // Has to cover the largest feedback record in the table; the writer passes on just
                // the row's own size from it.
                uint8_t record[48] = {3};
                view.feedback(record);
                ASSERT_EQ(cmd->feedback.size(), 1u);
                EXPECT_EQ(cmd->feedback[0].size(), FeedbackRecordSize(row.feedbackKind));
                EXPECT_EQ(cmd->rejectedWrites, 0u);
            }
            // The requester's own reference plus the view's, then one per callable: a row with
            // both feedback and update reaches 4.
            int expectedRefs = 2 + (row.feedbackKind != kFeedbackNone ? 1 : 0);
            // Decided at compile time, so the reads of an update value are not instantiated for
            // rows without one.
            if constexpr (row.updateKind != kUpdateNone) {
                ++expectedRefs;
                EXPECT_TRUE(bool(view.update));
                EXPECT_FALSE(view.update().Engaged());
                const uint8_t bytes[16] = {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
                cmd->WriteUpdate(bytes, sizeof bytes);
                auto first = view.update();
                ASSERT_TRUE(first.Engaged());
                EXPECT_EQ(std::memcmp(&first.Value(), bytes, UpdateValueSizeOf(row.updateKind)), 0);
                // A written value is delivered once; a second read without a new write comes back
                // empty.
                EXPECT_FALSE(view.update().Engaged());
            }
            EXPECT_EQ(cmd->refs, expectedRefs);
        }
        EXPECT_EQ(cmd->refs, 1);
    }
    // Each single deviation, and pairs, refused in the order of the tests.
    for (const EnvelopeDeviation& d : kDeviations) {
        // The record sizes stay those of the row's own kinds, so a channel row deviates in the
        // kind alone.
        TestRequesterCommand cmd(uint32_t(int(row.type) + d.dType), uint32_t(int(row.size) + d.dSize),
                                 d.otherFeedback ? OtherFeedbackKind(row.feedbackKind) : row.feedbackKind,
                                 FeedbackRecordSize(row.feedbackKind),
                                 d.otherUpdate ? OtherUpdateKind(row.updateKind) : row.updateKind,
                                 UpdateValueSizeOf(row.updateKind));
        auto view = UnpackRequest<row.type>(QueuedRequest{&cmd, 0});
        EXPECT_FALSE(view.Engaged());
        EXPECT_EQ(view.Error(), d.expected) << d.dType << " " << d.dSize << " " << d.otherFeedback << " "
                                            << d.otherUpdate;
        EXPECT_FALSE(bool(view.feedback));
        // Counted while the refused view is still alive: a refusal takes no reference at all.
        EXPECT_EQ(cmd.refs, 1);
    }
}

// The row index must be a template argument, so a fold over the pack replaces a loop. A failed
// ASSERT leaves just that row's CheckRow, and the following rows still run.
template <size_t... I>
void CheckAllRows(std::index_sequence<I...>) {
    (CheckRow<I>(), ...);
}

TEST(RequestUnpacking, EveryRowTakesExactlyItsEnvelope) {
    // A row added to or removed from the table stops the build here until the count is adapted.
    static_assert(kRequestTypeCount == 38);
    CheckAllRows(std::make_index_sequence<kRequestTypeCount>());
}

TEST(RequestUnpacking, NamedRefusals) {
    TestRequesterCommand moveAbsolute57(4232, 57, kFeedbackStatus, 8);
    EXPECT_EQ(UnpackRequest<4232>(QueuedRequest{&moveAbsolute57}).Error(), kHrRequestWrongSize);
    auto moveAbsoluteCa = MakeRequester(4233);
    EXPECT_EQ(UnpackRequest<4232>(QueuedRequest{moveAbsoluteCa.get()}).Error(), kHrRequestWrongType);
    TestRequesterCommand withUpdate(4232, 56, kFeedbackStatus, 8, kUpdatePosition, 8);
    EXPECT_EQ(UnpackRequest<4232>(QueuedRequest{&withUpdate}).Error(), kHrRequestWrongChannel);
    TestRequesterCommand triggerWithFeedback(4209, 16, kFeedbackStatus, 8);
    EXPECT_EQ(UnpackRequest4209(QueuedRequest{&triggerWithFeedback}).Error(), kHrRequestWrongChannel);
    // A null command is refused with the type code instead of being read.
    EXPECT_EQ(UnpackRequest<4232>(QueuedRequest{nullptr}).Error(), kHrRequestWrongType);
    for (auto* c : {&moveAbsolute57, moveAbsoluteCa.get(), &withUpdate, &triggerWithFeedback}) EXPECT_EQ(c->refs, 1);
}

TEST(RequestUnpacking, TriggerErrorViewCarriesCodeAndFlag) {
    auto cmd = MakeRequester(4209);
    cmd->SetPayload(TriggerErrorPayload{0x98118001u, 1});
    auto view = UnpackRequest4209(QueuedRequest{cmd.get()});
    ASSERT_TRUE(view.Engaged());
    EXPECT_FALSE(bool(view.feedback));
    EXPECT_EQ(view.Payload().errorCode, 0x98118001u);
    EXPECT_EQ(view.Payload().flag, 1);
    // The requester and the view; with no callable engaged nothing else counts.
    EXPECT_EQ(cmd->refs, 2);
}

TEST(RequestUnpacking, CallablesOwnTheirReferences) {
    auto cmd = MakeRequester(4110);
    FeedbackWriter writer;
    UpdateReader<Raw8> reader;
    {
        auto view = UnpackRequest<4110>(QueuedRequest{cmd.get()});
        ASSERT_TRUE(view.Engaged());
        auto moved = std::move(view);  // the source keeps nothing
        EXPECT_FALSE(bool(view.feedback));
        EXPECT_FALSE(bool(view.update));
        EXPECT_EQ(view.Command(), nullptr);
        // Requester, view, feedback and update: the move handed the references over without adding
        // one.
        EXPECT_EQ(cmd->refs, 4);
        writer = std::move(moved.feedback);
        reader = std::move(moved.update);
    }
    // The view's own reference ended with the block, while the two callables moved out of it keep
    // theirs.
    EXPECT_EQ(cmd->refs, 3);
    {
        FeedbackWriter copy = writer;
        EXPECT_EQ(cmd->refs, 4);
    }
    EXPECT_EQ(cmd->refs, 3);
    writer = FeedbackWriter();
    reader = UpdateReader<Raw8>();
    EXPECT_EQ(cmd->refs, 1);
}

TEST(RequestUnpacking, RefusedFeedbackWriteIsIgnored) {
    // The requester made its channel for another size.
    TestRequesterCommand cmd(4232, 56, kFeedbackStatus, 12);
    auto view = UnpackRequest<4232>(QueuedRequest{&cmd});
    // Unpacking compares the feedback kind, not the record size, so a channel of 12 bytes still
    // engages.
    ASSERT_TRUE(view.Engaged());
    const uint8_t record[8] = {};
    // The 8-byte record does not fit the 12-byte channel. The requester counts the refusal and
    // stores nothing, and the caller gets no error.
    view.feedback(record);
    EXPECT_TRUE(cmd.feedback.empty());
    EXPECT_EQ(cmd.rejectedWrites, 1u);
}

}  // namespace
