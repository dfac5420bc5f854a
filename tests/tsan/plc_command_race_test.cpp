// The PLC libraries' command object between a block and a target on
// threads of their own, under the race detector: the target publishes
// feedback and takes the channel, the block takes the feedback and writes
// the channel, then the target completes and the block reads the result.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "plclib/common/plc_command.h"

// Module memory of this program alone: the race detector cannot share a
// process with the module library's sanitizers.
void* MemAlloc(size_t size) { return std::malloc(size ? size : 1); }
void MemFree(void* block) { std::free(block); }

namespace {

constexpr int32_t kRecords = 500000;

TEST(PlcCommandRace, BlockAndTarget) {
    plclib::CPlcCommand* c = plclib::CPlcCommand::Create({102, 24, plclib::kFeedbackStatus, plclib::kChannelValue, 1});
    ASSERT_NE(c, nullptr);
    c->AddRef();  // the target's
    std::atomic<bool> published{false};
    bool channelBackwards = false;
    std::thread target([&] {
        uint64_t last = 0;
        for (int32_t k = 1; k <= kRecords; ++k) {
            const int32_t record[2] = {k, ~k};
            HRESULT hr;
            c->CommandWriteFeedback(&hr, record, sizeof record);
            bool changed = false;
            uint64_t v = 0;
            c->ReadUpdate(&hr, &changed, &v, 8);
            if (changed && v < last) channelBackwards = true;
            if (changed) last = v;
        }
        published.store(true, std::memory_order_release);
        c->CommandComplete(0);
        c->Release();
    });
    uint64_t torn = 0;
    for (uint64_t n = 2;; ++n) {
        const bool end = published.load(std::memory_order_acquire);
        int32_t record[2] = {};
        if (c->TakeFeedbackRecord(record) && record[1] != ~record[0]) ++torn;
        HRESULT hr;
        c->WriteChannel(&hr, &n, 8);
        if (end) break;
    }
    target.join();
    HRESULT hr = 1;
    int32_t result = 2;
    c->CommandGetResult(&hr, &result);
    EXPECT_EQ(hr, S_OK_);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(torn, 0u);
    EXPECT_FALSE(channelBackwards);
    EXPECT_EQ(c->Release(), 0u);
}

}  // namespace
