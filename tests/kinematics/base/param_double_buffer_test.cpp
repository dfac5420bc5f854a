#include "kinematics/base/param_double_buffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace {
namespace param_buffer_test_detail {

// A block whose check fails while x is negative; x and y are kept equal by
// every writer, so a reader that sees them differ saw a torn block.
struct TestParamBlock {
    std::atomic<uint8_t> valid{0};
    std::atomic<int32_t> useCount{0};
    double x = 0.0;
    double y = 0.0;
    int validations = 0;

    void CopyEditableFrom(const TestParamBlock& src) {
        x = src.x;
        y = src.y;
    }
    int32_t ValidateTo() {
        ++validations;
        return x < 0.0 ? static_cast<int32_t>(0x98118156u) : 0;
    }
};

using TestBuffer = ParamDoubleBuffer<TestParamBlock>;

int32_t WriteValue(TestBuffer& buffer, double value) {
    ParamEditHandle<TestParamBlock> edit = buffer.BeginParameterEdit();
    if (edit.block() == nullptr) return kParamEditBusy;
    edit.block()->x = value;
    edit.block()->y = value;
    return edit.Commit();
}

int32_t ReadValue(TestBuffer& buffer, double& out) {
    ActiveModelGuard<TestParamBlock> guard(buffer);
    if (guard.result() != 0) return guard.result();
    out = guard->x;
    return 0;
}

}  // namespace param_buffer_test_detail
}  // namespace

namespace pbt = param_buffer_test_detail;

TEST(ParamDoubleBufferTest, WriteUnderPinnedReaderSwapsAndBlocksReuse) {
    pbt::TestBuffer buffer;
    ASSERT_EQ(buffer.Activate(), 0);
    double v = -1.0;
    ASSERT_EQ(pbt::ReadValue(buffer, v), 0);
    EXPECT_EQ(v, 0.0);

    auto reader = std::make_unique<ActiveModelGuard<pbt::TestParamBlock>>(buffer);
    ASSERT_EQ(reader->result(), 0);
    const pbt::TestParamBlock* pinned = reader->block();
    EXPECT_EQ(pbt::WriteValue(buffer, 1.0), 0);
    EXPECT_NE(buffer.front(), pinned);
    EXPECT_EQ(pinned->x, 0.0);  // the reader finishes on the old values
    // The old front is now the back block and still in use.
    EXPECT_EQ(pbt::WriteValue(buffer, 2.0), kParamEditBusy);
    reader.reset();
    EXPECT_EQ(pbt::WriteValue(buffer, 2.0), 0);
    ASSERT_EQ(pbt::ReadValue(buffer, v), 0);
    EXPECT_EQ(v, 2.0);
}

TEST(ParamDoubleBufferTest, SecondWriterAndCommitWithoutBlock) {
    pbt::TestBuffer buffer;
    ParamEditHandle<pbt::TestParamBlock> first = buffer.BeginParameterEdit();
    ASSERT_NE(first.block(), nullptr);
    ParamEditHandle<pbt::TestParamBlock> second = buffer.BeginParameterEdit();
    EXPECT_EQ(second.block(), nullptr);
    EXPECT_EQ(second.Commit(), kParamEditNoBlock);
    EXPECT_EQ(first.Commit(), 0);
    first.Release();
    EXPECT_EQ(pbt::WriteValue(buffer, 3.0), 0);
}

TEST(ParamDoubleBufferTest, StoppedWritesRunInvalidUntilStart) {
    pbt::TestBuffer buffer;
    EXPECT_EQ(pbt::WriteValue(buffer, 1.0), 0);
    EXPECT_EQ(pbt::WriteValue(buffer, 2.0), 0);
    double v = 0.0;
    EXPECT_EQ(pbt::ReadValue(buffer, v), kParamNoValidModel);

    ASSERT_EQ(buffer.Activate(), 0);
    EXPECT_EQ(pbt::ReadValue(buffer, v), 0);
    EXPECT_EQ(v, 2.0);

    // After a stop a write swaps unchecked values: they must not run as valid
    // on the strength of the earlier validation.
    buffer.Deactivate();
    EXPECT_EQ(pbt::WriteValue(buffer, -5.0), 0);
    EXPECT_EQ(pbt::ReadValue(buffer, v), kParamNoValidModel);
    EXPECT_EQ(buffer.Activate(), static_cast<int32_t>(0x98118156u));
    EXPECT_FALSE(buffer.validateOnCommit());
    EXPECT_EQ(pbt::ReadValue(buffer, v), kParamNoValidModel);
}

TEST(ParamDoubleBufferTest, FailingStartThenCorrectedAndRepeatedStart) {
    pbt::TestBuffer buffer;
    ASSERT_EQ(pbt::WriteValue(buffer, -1.0), 0);
    EXPECT_EQ(buffer.Activate(), static_cast<int32_t>(0x98118156u));
    EXPECT_FALSE(buffer.validateOnCommit());
    ASSERT_EQ(pbt::WriteValue(buffer, 4.0), 0);
    EXPECT_EQ(buffer.Activate(), 0);
    // A second start while active is refused by the buffer; the core answers
    // 0 before reaching it.
    EXPECT_EQ(buffer.Activate(), kParamNoValidModel);

    // A failing write while active keeps the old model.
    EXPECT_EQ(pbt::WriteValue(buffer, -2.0), static_cast<int32_t>(0x98118156u));
    double v = 0.0;
    ASSERT_EQ(pbt::ReadValue(buffer, v), 0);
    EXPECT_EQ(v, 4.0);
}

TEST(ParamDoubleBufferTest, StartUnderOpenClaimRefused) {
    pbt::TestBuffer buffer;
    ParamEditHandle<pbt::TestParamBlock> edit = buffer.BeginParameterEdit();
    ASSERT_NE(edit.block(), nullptr);
    EXPECT_EQ(buffer.Activate(), kParamNoValidModel);
    EXPECT_FALSE(buffer.validateOnCommit());
}

TEST(ParamDoubleBufferTest, ChangeBytesSetAtEverySwap) {
    pbt::TestBuffer buffer;
    uint8_t a = 0, b = 0;
    buffer.SetChangeNotification(0, &a);
    buffer.SetChangeNotification(1, &b);
    buffer.SetChangeNotification(2, &a);  // out of range: ignored
    ASSERT_EQ(pbt::WriteValue(buffer, 1.0), 0);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    a = b = 0;
    ASSERT_EQ(buffer.Activate(), 0);  // the unchanged copy swaps too
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    a = b = 0;
    EXPECT_NE(pbt::WriteValue(buffer, -1.0), 0);  // nothing swapped
    EXPECT_EQ(a, 0);
}

TEST(ParamDoubleBufferTest, ReadersNeverSeeTornBlocks) {
    pbt::TestBuffer buffer;
    ASSERT_EQ(buffer.Activate(), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<int> reads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 2; ++t) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                ActiveModelGuard<pbt::TestParamBlock> guard(buffer);
                if (guard.result() != 0) continue;
                if (guard->x != guard->y) torn.fetch_add(1);
                reads.fetch_add(1);
            }
        });
    }
    int swaps = 0;
    for (int i = 1; i <= 20000 && swaps < 2000; ++i)
        if (pbt::WriteValue(buffer, static_cast<double>(i)) == 0) ++swaps;
    while (reads.load() < 100) std::this_thread::yield();
    stop.store(true);
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(swaps, 0);
}
