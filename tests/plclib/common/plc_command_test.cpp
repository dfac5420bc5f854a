// The PLC libraries' command object: its result word, feedback and channel
// triple buffers and their reuse, and the PLC value markers.
#include "plclib/common/plc_command.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <thread>

#include "plclib/common/plc_instance.h"
#include "plclib/common/plc_markers.h"

namespace {

using plclib::CommandShape;
using plclib::CPlcCommand;

constexpr CommandShape kStatusShape = {40, 16, plclib::kFeedbackStatus, plclib::kChannelNone, 0};
constexpr CommandShape kStopShape = {102, 24, plclib::kFeedbackStatus, plclib::kChannelValue, 1};

struct Record {
    int32_t status, error;
};

TEST(PlcCommandTest, AnswersItsInterfacesAndCompletesOnce) {
    CPlcCommand* c = CPlcCommand::Create(kStatusShape);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetCommandData()->type, 40u);
    EXPECT_EQ(c->GetCommandData()->size, 16u);
    void* out = nullptr;
    EXPECT_EQ(c->QueryInterface(kIidMcCommand, &out), S_OK_);
    EXPECT_EQ(out, static_cast<IMcCommand*>(c));
    EXPECT_EQ(c->Release(), 1u);
    EXPECT_EQ(c->QueryInterface(kIidMcCommandTarget, &out), Hr(0x9811071Au));

    HRESULT hr = 0;
    int32_t result = 0;
    c->CommandGetResult(&hr, &result);
    EXPECT_EQ(hr, Hr(0x98118F51u));
    c->CommandComplete(5);
    c->CommandGetResult(&hr, &result);
    EXPECT_EQ(hr, S_OK_);
    EXPECT_EQ(result, Hr(0x98110005u));
    c->CommandComplete(0);  // a second completion is a misuse
    c->CommandGetResult(&hr, &result);
    EXPECT_EQ(result, Hr(0x98118FF0u));
    c->Release();
    // Shapes that are no variant are refused.
    EXPECT_EQ(CPlcCommand::Create({1, 4, 0, 0, 0}), nullptr);
    EXPECT_EQ(CPlcCommand::Create({1, 16, 7, 0, 0}), nullptr);
    EXPECT_EQ(CPlcCommand::Create({1, 16, 0, 3, 0}), nullptr);
}

TEST(PlcCommandTest, FeedbackIsTakenLatestFirstAndAFailureReadsAsDone) {
    CPlcCommand* c = CPlcCommand::Create(kStatusShape);
    HRESULT hr = 0;
    Record r{};
    const Record active{2, 0}, done{3, 0};
    c->CommandWriteFeedback(&hr, &active, 12);
    EXPECT_EQ(hr, Hr(0x98118FF0u));  // wrong size
    EXPECT_FALSE(c->TakeFeedbackRecord(&r));
    c->CommandWriteFeedback(&hr, &active, sizeof active);
    c->CommandWriteFeedback(&hr, &done, sizeof done);
    c->CommandReadFeedback(&hr, &r, sizeof r);
    EXPECT_EQ(hr, Hr(0x98118F51u));  // pending: the interface hands out nothing
    ASSERT_TRUE(c->TakeFeedbackRecord(&r));
    EXPECT_EQ(r.status, 3);
    c->CommandComplete(Hr(0x98118143u));
    c->CommandReadFeedback(&hr, &r, sizeof r);
    EXPECT_EQ(hr, S_OK_);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.error, Hr(0x98118143u));
    c->CommandPeekFeedback(&hr, &r, sizeof r);
    EXPECT_EQ(r.error, Hr(0x98118143u));
    // Reused: nothing published, pending again, zeroed data.
    c->Payload()[0] = 0x55;
    c->Reuse();
    EXPECT_FALSE(c->TakeFeedbackRecord(&r));
    EXPECT_EQ(c->State(), kCommandPending);
    EXPECT_EQ(c->Payload()[0], 0);
    EXPECT_EQ(c->GetCommandData()->type, 40u);
    c->Release();
}

TEST(PlcCommandTest, ChannelPublishesChangesOnly) {
    CPlcCommand* c = CPlcCommand::Create(kStopShape);
    EXPECT_EQ(c->GetUpdateKind(), 1u);
    HRESULT hr = 0;
    bool changed = true;
    uint64_t v = 0;
    c->ReadUpdate(&hr, &changed, &v, 8);
    EXPECT_FALSE(changed);
    EXPECT_EQ(v, 1u);  // the slots start held
    c->ReadUpdate(&hr, &changed, &v, 4);
    EXPECT_EQ(hr, Hr(0x98118FF0u));
    const uint64_t one = 1, zero = 0;
    c->WriteChannel(&hr, &one, 8);
    c->ReadUpdate(&hr, &changed, &v, 8);
    EXPECT_TRUE(changed);
    c->WriteChannel(&hr, &one, 8);  // the same value: not again
    c->ReadUpdate(&hr, &changed, &v, 8);
    EXPECT_FALSE(changed);
    c->WriteChannel(&hr, &zero, 8);
    c->PeekChannel(&hr, &v, 8);
    EXPECT_EQ(v, 0u);
    c->ReadUpdate(&hr, &changed, &v, 8);
    EXPECT_TRUE(changed);
    EXPECT_EQ(v, 0u);
    c->WriteChannel(&hr, nullptr, 8);
    EXPECT_EQ(hr, Hr(0x98118FF0u));
    c->Reuse();
    c->ReadUpdate(&hr, &changed, &v, 8);
    EXPECT_FALSE(changed);
    EXPECT_EQ(v, 1u);
    c->WriteChannel(&hr, &one, 8);  // nothing written since the reuse
    c->ReadUpdate(&hr, &changed, &v, 8);
    EXPECT_TRUE(changed);
    c->Release();
    // No channel: refused.
    CPlcCommand* plain = CPlcCommand::Create(kStatusShape);
    plain->WriteChannel(&hr, &one, 8);
    EXPECT_EQ(hr, Hr(0x98118FF0u));
    plain->Release();
}

// A writer publishing consistent records as fast as it can, a reader taking
// them: every record taken is whole and none goes backwards.
TEST(PlcCommandTest, TripleBufferHandsOverWholeRecordsAcrossThreads) {
    CPlcCommand* c = CPlcCommand::Create(kStatusShape);
    constexpr int32_t kRecords = 1000000;
    std::atomic<bool> finished{false};
    std::thread writer([&] {
        HRESULT hr;
        for (int32_t k = 1; k <= kRecords; ++k) {
            const Record r{k, ~k};
            c->CommandWriteFeedback(&hr, &r, sizeof r);
        }
        finished.store(true, std::memory_order_release);
    });
    int32_t last = 0;
    uint64_t torn = 0, backwards = 0;
    for (;;) {
        const bool end = finished.load(std::memory_order_acquire);
        Record r{};
        if (c->TakeFeedbackRecord(&r)) {
            torn += r.error != ~r.status;
            backwards += r.status < last;
            last = r.status;
        }
        if (end) break;
    }
    writer.join();
    EXPECT_EQ(torn, 0u);
    EXPECT_EQ(backwards, 0u);
    EXPECT_EQ(last, kRecords);
    c->Release();
}

TEST(PlcMarkersTest, PlcSpellingsBecomeTheNcMarkers) {
    const struct {
        double plc;
        uint64_t nc;
    } cases[] = {
        {1e300, 0x7FF80000DEFA0110ull},  {1e301, 0x7FF8000010BE5E10ull}, {1e302, 0x7FF800001CCA11D0ull},
        {1e303, 0x7FF80000FFFFFFFFull},  {-1e300, std::bit_cast<uint64_t>(-1e300)},
        {2.5, std::bit_cast<uint64_t>(2.5)}, {HUGE_VAL, std::bit_cast<uint64_t>(HUGE_VAL)},
        {std::bit_cast<double>(0x7FF8000000000123ull), 0x7FF8000000000123ull},
    };
    for (const auto& c : cases) EXPECT_EQ(std::bit_cast<uint64_t>(plclib::PlcValueToNc(c.plc)), c.nc) << c.plc;
    EXPECT_TRUE(plclib::IsInvalidValue(1e302));
    EXPECT_TRUE(plclib::IsInvalidValue(std::bit_cast<double>(0x7FF800001CCA11D0ull)));
    EXPECT_FALSE(plclib::IsInvalidValue(1e300));
    EXPECT_FALSE(plclib::IsPlcMarker(std::bit_cast<double>(0x7FF8000000000123ull)));
    EXPECT_TRUE(plclib::IsPlcMarker(std::bit_cast<double>(0x7FF80000FFFFFFFFull)));
}

TEST(PlcInstanceTest, FieldsOutsideTheInstanceReadZeroAndTakeNoWrite) {
    alignas(8) uint8_t bytes[24] = {};
    plclib::PlcInstance in(bytes + 1, 16);  // unaligned on purpose
    in.Put<uint32_t>(12, 0xAABBCCDD);
    EXPECT_EQ(in.Get<uint32_t>(12), 0xAABBCCDDu);
    in.Put<uint32_t>(13, 0x11111111);  // one byte past the end
    in.Put<uint64_t>(0xFFFFFFF0u, 1);
    EXPECT_EQ(bytes[17], 0);
    EXPECT_EQ(in.Get<uint32_t>(13), 0u);
    EXPECT_EQ(in.Get<uint64_t>(0xFFFFFFFCu), 0u);
    bytes[5] = 0x80;
    EXPECT_TRUE(in.Flag(4));  // any byte but 0
    plclib::PlcInstance none(nullptr, 16);
    EXPECT_EQ(none.Get<uint32_t>(0), 0u);
    none.Put<uint32_t>(0, 1);
    EXPECT_EQ(plclib::AxisReferenceId(nullptr), 0u);
    EXPECT_EQ(plclib::AxisObjectId(5), 0x05010050u);
    EXPECT_EQ(plclib::AxisObjectId(0x05010060u), 0x05010060u);
    EXPECT_EQ(plclib::GroupReference(nullptr).ObjectId(), 0u);
}

}  // namespace

namespace {

TEST(PlcCommandTest, AGrownObjectsDataGrowsInABlockOfItsOwn) {
    const int64_t live = OrteliaGetMemStats().liveBlocks;
    CPlcCommand* c = CPlcCommand::CreateGrown(kStatusShape, 24);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->Grown());
    EXPECT_EQ(c->GetCommandData()->size, 24u);
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, live + 2);
    c->Payload()[15] = 0x77;
    ASSERT_TRUE(c->Resize(400));
    EXPECT_EQ(c->GetCommandData()->size, 400u);
    EXPECT_EQ(c->GetCommandData()->type, 40u);
    EXPECT_EQ(c->PayloadBytes(), 392u);
    for (uint32_t i = 0; i < c->PayloadBytes(); ++i) ASSERT_EQ(c->Payload()[i], 0) << i;
    EXPECT_TRUE(c->Resize(16));  // smaller fits the block it has
    EXPECT_EQ(c->GetCommandData()->size, 16u);
    EXPECT_FALSE(c->Resize(7));
    OrteliaInjectAllocFailure(0, 1);
    EXPECT_FALSE(c->Resize(4000));
    OrteliaInjectAllocFailure(0, 0);
    EXPECT_EQ(c->GetCommandData()->size, 16u);  // unchanged
    EXPECT_EQ(c->Release(), 0u);
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, live);

    CPlcCommand* fixed = CPlcCommand::Create(kStatusShape);
    EXPECT_FALSE(fixed->Resize(17));
    EXPECT_TRUE(fixed->Resize(16));
    fixed->Release();
    EXPECT_EQ(CPlcCommand::CreateGrown(kStatusShape, 4), nullptr);
    OrteliaInjectAllocFailure(1, 1);  // the object after its data
    EXPECT_EQ(CPlcCommand::CreateGrown(kStatusShape, 64), nullptr);
    OrteliaInjectAllocFailure(0, 0);
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, live);
}

}  // namespace
