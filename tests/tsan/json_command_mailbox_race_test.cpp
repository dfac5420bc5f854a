// The command object's mailboxes with the target, the indication and the
// cycle on threads of their own, under the race detector: the target
// publishes feedback and takes channel values, the indication writes the
// channel and peeks the feedback, the cycle reads the result.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "json/json_command.h"

// Module memory of this program alone: the race detector cannot share a
// process with the module library's sanitizers.
void* MemAlloc(size_t size) { return std::malloc(size ? size : 1); }
void MemFree(void* block) { std::free(block); }

namespace {

constexpr uint64_t kRecords = 1000000;

struct Record {
    int32_t state;
    int32_t error;
    uint64_t n, check;
};

TEST(CommandMailboxRace, TargetIndicationAndCycle) {
    CJsonCommand* c = CJsonCommand::Create(nullptr, 1, sizeof(Record), 1, 8);
    ASSERT_NE(c, nullptr);
    c->AddRef();
    std::atomic<bool> targetDone{false};
    bool torn = false, backwards = false;
    std::thread target([&] {
        uint64_t lastChannel = 0;
        for (uint64_t i = 1; i <= kRecords; ++i) {
            const Record r{2, 0, i, ~i};
            HRESULT hr = 0;
            c->CommandWriteFeedback(&hr, &r, sizeof r);
            bool changed = false;
            uint64_t v = 0;
            c->ReadUpdate(&hr, &changed, &v, 8);
            if (changed) {
                backwards |= v < lastChannel;
                lastChannel = v;
            }
        }
        c->CommandComplete(0);
        targetDone = true;
    });
    std::thread indication([&] {
        uint64_t last = 0, i = 0;
        while (!targetDone) {
            const uint64_t v = ++i;
            HRESULT hr = 0;
            c->WriteChannel(&hr, &v, 8);
            Record r{};
            c->CommandPeekFeedback(&hr, &r, sizeof r);
            if (hr != S_OK_) continue;
            torn |= r.check != ~r.n;
            backwards |= r.n < last;
            last = r.n;
        }
    });
    std::thread cycle([&] {
        HRESULT hr = kHrCommandStillPending;
        int32_t result = 0;
        while (hr == kHrCommandStillPending) c->CommandGetResult(&hr, &result);
        EXPECT_EQ(result, 0);
    });
    target.join();
    indication.join();
    cycle.join();
    Record r{};
    HRESULT hr = 0;
    c->CommandReadFeedback(&hr, &r, sizeof r);
    EXPECT_EQ(r.n, kRecords);
    EXPECT_FALSE(torn);
    EXPECT_FALSE(backwards);
    EXPECT_EQ(c->Release(), 0u);
}

}  // namespace
