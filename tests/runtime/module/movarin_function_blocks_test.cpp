#include "runtime/module/movarin_function_blocks.h"

#include <gtest/gtest.h>

#include <cstring>

#include "runtime/command_fakes.h"
#include "runtime/module/module_references.h"
#include "runtime/module/plc_commands.h"

namespace {

constexpr uint32_t kTargetOid = 0x05010050;  // axis 5
constexpr uint32_t kGroupOid = 0x05030123;

// Byte offsets of the PLC-facing instances.
struct Offsets {
    uint32_t target, execute, done, busy, active, aborted, error, errorId, step, slot;
};
constexpr Offsets kNotSupported = {8, 12, 20, 21, 22, 23, 24, 28, 32, 40};
constexpr Offsets kFailProcess = {8, 12, 13, 14, 15, 16, 17, 20, 24, 32};
constexpr Offsets kForceGroup = {8, 12, 20, 21, 0, 0, 22, 24, 28, 40};

class PlcBlock {
public:
    PlcBlock(const FunctionBlock& block, const Offsets& at) : block_(block), at_(at) {
        std::memset(memory_, 0xCD, sizeof(memory_));
        struct { uint8_t* instance; uint8_t retains, inCopyCode; } init{memory_, 0, 0};
        block_.init(&init);
    }
    ~PlcBlock() {
        struct { uint8_t* instance; uint8_t inCopyCode; } exit{memory_, 0};
        block_.exit(&exit);
    }
    void Call(bool execute) {
        Flag(at_.execute) = execute;
        uint8_t* record = memory_;
        block_.main(&record);
    }
    // A call with the instance's bytes as the PLC left them.
    void CallAsLeft() {
        uint8_t* record = memory_;
        block_.main(&record);
    }
    bool& Flag(uint32_t o) { return *reinterpret_cast<bool*>(memory_ + o); }
    uint32_t& Word(uint32_t o) { return *reinterpret_cast<uint32_t*>(memory_ + o); }
    bool Done() { return Flag(at_.done); }
    bool Busy() { return Flag(at_.busy); }
    bool Error() { return Flag(at_.error); }
    bool Active() { return Flag(at_.active); }
    bool Aborted() { return Flag(at_.aborted); }
    uint32_t ErrorId() { return Word(at_.errorId); }
    IMcCommand* Command() { return *reinterpret_cast<IMcCommand**>(memory_ + at_.slot + 8); }
    uint8_t* Memory() { return memory_; }

private:
    const FunctionBlock& block_;
    const Offsets& at_;
    alignas(16) uint8_t memory_[128];
};

class FunctionBlockTest : public ::testing::Test {
protected:
    FunctionBlockTest() {
        server.Serve(kTargetOid, kIidMcCommandTarget, static_cast<IMcCommandTarget*>(&target));
        server.Serve(kGroupOid, kIidMcCommandTarget, static_cast<IMcCommandTarget*>(&target));
        target.queueOf = {{0xFFFE, kCommandQueueMet}, {0x1071, kCommandQueueMpt}};
        DriverCheckServerRef() = &server;
    }
    ~FunctionBlockTest() override { DriverCheckServerRef() = nullptr; }
    void Feedback(PlcBlock& block, uint32_t progress, int32_t error) {
        McCommandFeedback record{progress, error};
        HRESULT code;
        block.Command()->CommandWriteFeedback(&code, &record, sizeof(record));
    }

    FakeObjectServer server;
    FakeCommandTarget target;
};

TEST_F(FunctionBlockTest, InitZeroesInputsOutputsAndSlots) {
    PlcBlock block(kZn5TestFailProcessCommandBlock, kFailProcess);
    for (uint32_t i = 8; i < 96; ++i) EXPECT_EQ(block.Memory()[i], 0) << i;
    EXPECT_EQ(block.Memory()[0], 0xCD);  // the PLC's own bytes
}

TEST_F(FunctionBlockTest, ZeroTargetGives8145) {
    PlcBlock block(kZn5TestNotSupportedCommandBlock, kNotSupported);
    block.Call(true);
    EXPECT_TRUE(block.Error());
    EXPECT_FALSE(block.Done());
    EXPECT_EQ(block.ErrorId(), 0x8145u);
    block.Call(false);
    EXPECT_FALSE(block.Error());
    EXPECT_EQ(block.ErrorId(), 0u);
}

TEST_F(FunctionBlockTest, UnsupportedTypeReachesTheAxisAndFailsInTheSameCall) {
    PlcBlock block(kZn5TestNotSupportedCommandBlock, kNotSupported);
    block.Word(kNotSupported.target) = 5;
    block.Call(true);
    EXPECT_TRUE(block.Error());
    EXPECT_FALSE(block.Busy());
    EXPECT_FALSE(block.Done());
    EXPECT_EQ(block.ErrorId(), 0x8143u);
}

TEST_F(FunctionBlockTest, LookupFailureMapsItsCode) {
    PlcBlock block(kZn5TestFailProcessCommandBlock, kFailProcess);
    block.Word(kFailProcess.target) = 0x0501FFF0;
    block.Call(true);
    EXPECT_TRUE(block.Error());
    EXPECT_EQ(block.ErrorId(), uint32_t(kHrNotFound) & 0xFFFF);
}

struct ProgressCase {
    uint32_t progress;
    int32_t error;
    bool done, busy, active, aborted, failed;
    uint32_t errorId;
};
class FailProcessProgressTest : public FunctionBlockTest, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(FailProcessProgressTest, FeedbackDrivesTheOutputs) {
    const ProgressCase& p = GetParam();
    PlcBlock block(kZn5TestFailProcessCommandBlock, kFailProcess);
    block.Word(kFailProcess.target) = kTargetOid;
    block.Call(true);
    EXPECT_TRUE(block.Busy());
    block.Call(true);
    EXPECT_TRUE(block.Busy());  // still queued at the target
    target.rings.Drain(McCommandRings::kMet, target, 0);
    Feedback(block, p.progress, p.error);
    block.Call(true);
    EXPECT_EQ(block.Done(), p.done);
    EXPECT_EQ(block.Busy(), p.busy);
    EXPECT_EQ(block.Active(), p.active);
    EXPECT_EQ(block.Aborted(), p.aborted);
    EXPECT_EQ(block.Error(), p.failed);
    EXPECT_EQ(block.ErrorId(), p.errorId);
}

INSTANTIATE_TEST_SUITE_P(
    Progress, FailProcessProgressTest,
    ::testing::Values(ProgressCase{1, 0, false, true, false, false, false, 0},
                      ProgressCase{2, 0, false, true, true, false, false, 0},
                      ProgressCase{3, 0, true, false, false, false, false, 0},
                      ProgressCase{3, Hr(0x98110ABCu), false, false, false, false, true, 0xABC},
                      ProgressCase{3, Hr(0x80004005u), false, false, false, false, true, 0x4004},
                      ProgressCase{4, 0, false, false, false, true, false, 0},
                      ProgressCase{7, 0, false, false, false, false, true, 0x8F51}));

TEST_F(FunctionBlockTest, OutputsStandUntilExecuteFalls) {
    PlcBlock block(kZn5TestFailProcessCommandBlock, kFailProcess);
    block.Word(kFailProcess.target) = kTargetOid;
    block.Call(true);
    target.rings.Drain(McCommandRings::kMet, target, 0);
    Feedback(block, 3, 0);
    block.Call(true);
    ASSERT_TRUE(block.Done());
    block.Call(true);
    block.Call(true);
    EXPECT_TRUE(block.Done());
    block.Call(false);
    EXPECT_FALSE(block.Done());
    EXPECT_FALSE(block.Error());
}

// The PLC's BOOL is a byte: any value but 0 is true, on every flag the
// block reads, and what the block writes back is 0 or 1.
TEST_F(FunctionBlockTest, AnyByteButZeroIsTrue) {
    constexpr uint32_t kRemembered = 28;  // the edge the block remembers
    PlcBlock block(kZn5TestFailProcessCommandBlock, kFailProcess);
    block.Word(kFailProcess.target) = kTargetOid;
    block.Memory()[kFailProcess.execute] = 0x02;
    block.CallAsLeft();
    EXPECT_EQ(target.rings.QueuedCount(McCommandRings::kMet), 1u);
    EXPECT_EQ(block.Memory()[kFailProcess.busy], 1);
    EXPECT_EQ(block.Memory()[kRemembered], 1);
    block.Memory()[kFailProcess.execute] = 0x80;  // still high: no new edge
    block.Memory()[kRemembered] = 0x40;
    block.CallAsLeft();
    EXPECT_EQ(target.rings.QueuedCount(McCommandRings::kMet), 1u);
    EXPECT_EQ(block.Memory()[kRemembered], 1);
}

TEST_F(FunctionBlockTest, RisingEdgeWhileBusySubmitsAFreshCommand) {
    PlcBlock block(kZn5TestFailProcessCommandBlock, kFailProcess);
    block.Word(kFailProcess.target) = kTargetOid;
    block.Call(true);
    IMcCommand* first = block.Command();
    first->AddRef();  // keep it to look at
    block.Call(false);
    block.Call(true);
    EXPECT_NE(block.Command(), first);  // the target still holds the first one
    EXPECT_EQ(target.rings.QueuedCount(McCommandRings::kMet), 2u);
    first->Release();
}

TEST_F(FunctionBlockTest, CorruptedStepGives712) {
    PlcBlock block(kZn5TestFailProcessCommandBlock, kFailProcess);
    block.Word(kFailProcess.step) = 9;
    block.Call(true);
    EXPECT_TRUE(block.Error());
    EXPECT_EQ(block.ErrorId(), 0x712u);
}

struct GroupCase {
    int32_t result;
    bool done, failed;
    uint32_t errorId;
};
class ForceGroupErrorTest : public FunctionBlockTest, public ::testing::WithParamInterface<GroupCase> {};

TEST_P(ForceGroupErrorTest, ResultDrivesTheOutputs) {
    target.resultOf = {{0x1071, GetParam().result}};
    PlcBlock block(kFbMcForceGroupErrorBlock, kForceGroup);
    block.Word(kForceGroup.target) = kGroupOid;
    block.Word(16) = 0x4242;  // ForcedErrorId
    block.Call(true);
    EXPECT_TRUE(block.Busy());
    ASSERT_NE(block.Command(), nullptr);
    const auto* data = reinterpret_cast<const uint32_t*>(block.Command()->GetCommandData());
    EXPECT_EQ(data[0], 0x1071u);
    EXPECT_EQ(data[1], 16u);
    EXPECT_EQ(data[2], 0x4242u);
    target.rings.Drain(McCommandRings::kMpt, target, 0);
    block.Call(true);
    EXPECT_FALSE(block.Busy());
    EXPECT_EQ(block.Done(), GetParam().done);
    EXPECT_EQ(block.Error(), GetParam().failed);
    EXPECT_EQ(block.ErrorId(), GetParam().errorId);
}

// A bare family code without a number is a failure, never Done.
INSTANTIATE_TEST_SUITE_P(Results, ForceGroupErrorTest,
                         ::testing::Values(GroupCase{0, true, false, 0}, GroupCase{1, true, false, 0},
                                           GroupCase{0x71A, false, true, 0x71A},
                                           GroupCase{Hr(0x98110000u), false, true, 0x4004},
                                           GroupCase{Hr(0x80004005u), false, true, 0x4004}));

TEST_F(FunctionBlockTest, ExitReleasesTheCommand) {
    IMcCommand* kept = nullptr;
    {
        PlcBlock block(kFbMcForceGroupErrorBlock, kForceGroup);
        block.Word(kForceGroup.target) = kGroupOid;
        block.Call(true);
        kept = block.Command();
        kept->AddRef();
    }
    target.rings.Drain(McCommandRings::kMpt, target, 0);
    target.rings.ClearHistory();
    EXPECT_EQ(kept->Release(), 0u);
}

}  // namespace
