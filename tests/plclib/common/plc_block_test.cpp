// The common block cycle in-process, on blocks of its own: without a
// started library nothing is submitted (0x071A) but the slot's command is
// prepared, reused and, for a grown command, resized; a failed allocation
// is reported, never raised.
#include "plclib/common/plc_block.h"

#include <gtest/gtest.h>

#include <cstring>

#include "ortelia/ortelia.h"

namespace {

using plclib::CommandBlock;
using plclib::CommandBlockSpec;
using plclib::CommandLayout;
using plclib::kNoField;
using plclib::PlcInstance;
using plclib::PollForm;

constexpr CommandLayout kLayout = {96, 8, 16, 17, 18, kNoField, kNoField, 19, 20, 24, 28, 32, 3, 80};
constexpr uint32_t kSizeAt = 88;  // a test input: the data size the block asks for
uint32_t SizeOf(const PlcInstance& in) { return in.Get<uint32_t>(kSizeAt); }
void Fill(const PlcInstance&, uint8_t* payload) { payload[0] = 0xA5; }
constexpr CommandBlockSpec kGrownSpec = {kLayout, {45, 16, plclib::kFeedbackStatus, plclib::kChannelNone, 0},
                                         PollForm::kStatus, nullptr, &Fill, false, nullptr, 0, &SizeOf};

class CommonBlockTest : public ::testing::Test {
protected:
    CommonBlockTest() {
        std::memset(instance, 0, sizeof instance);
        std::memset(group, 0, sizeof group);
        const uint32_t oid = 0x05030100;
        std::memcpy(group + 128, &oid, 4);
        uint8_t* ref = group;
        std::memcpy(instance + 8, &ref, sizeof ref);
        Block().Init();
        std::memcpy(instance + 8, &ref, sizeof ref);
    }
    ~CommonBlockTest() override { Block().Exit(); }
    CommandBlock Block() { return CommandBlock(instance, kGrownSpec); }
    void Call(bool execute, uint32_t size) {
        instance[16] = execute;
        std::memcpy(instance + kSizeAt, &size, 4);
        Block().Cycle();
    }
    plclib::CPlcCommand* Object() {
        plclib::CPlcCommand* c;
        std::memcpy(&c, instance + 32, sizeof c);
        return c;
    }
    uint32_t ErrorId() {
        uint32_t id;
        std::memcpy(&id, instance + 20, 4);
        return id;
    }
    alignas(8) uint8_t instance[96];
    alignas(8) uint8_t group[256];
};

TEST_F(CommonBlockTest, AGrownCommandIsReusedAndResizedByTheNextEdge) {
    Call(true, 40);
    EXPECT_EQ(ErrorId(), 0x071Au);  // no library server
    plclib::CPlcCommand* first = Object();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->Grown());
    EXPECT_EQ(first->GetCommandData()->size, 40u);
    EXPECT_EQ(first->Payload()[0], 0xA5);
    Call(false, 40);
    const int64_t allocations = OrteliaGetMemStats().allocations;
    Call(true, 32);
    EXPECT_EQ(Object(), first);
    EXPECT_EQ(first->GetCommandData()->size, 32u);
    EXPECT_EQ(OrteliaGetMemStats().allocations, allocations);
    Call(false, 32);
    Call(true, 1000);
    EXPECT_EQ(Object(), first);
    EXPECT_EQ(first->GetCommandData()->size, 1000u);
    EXPECT_EQ(first->Payload()[0], 0xA5);
}

TEST_F(CommonBlockTest, AFailedAllocationIsReportedAndLeavesTheSlotEmpty) {
    OrteliaInjectAllocFailure(0, 1);
    Call(true, 24);
    OrteliaInjectAllocFailure(0, 0);
    EXPECT_EQ(Object(), nullptr);
    EXPECT_EQ(ErrorId(), 0x071Au);
    EXPECT_EQ(instance[19], 1);
    Call(false, 24);
    // A size below the head is no command either.
    Call(true, 4);
    EXPECT_EQ(Object(), nullptr);
    EXPECT_EQ(ErrorId(), 0x071Au);
}

}  // namespace
