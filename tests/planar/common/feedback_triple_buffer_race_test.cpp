// A writer thread against a reader thread. Runs in the planar tests and, on
// its own, under ThreadSanitizer (tests/tsan), which sees what the other
// sanitizers cannot: an access the buffer's ordering leaves unguarded.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "planar/common/replay_command.h"

namespace {

TEST(FeedbackTripleBuffer, ReaderThreadSeesWholeRecords) {
    FeedbackTripleBuffer buffer;
    std::atomic<bool> done{false};
    constexpr int kWrites = 200000;
    std::thread writer([&] {
        for (int i = 1; i <= kWrites; ++i) {
            const uint32_t v = uint32_t(i);
            buffer.Write({int32_t(v), int32_t(~v), (uint64_t(v) << 32) | v, v ^ 0xA5A5A5A5u});
        }
        done = true;
    });
    int32_t last = 0;
    uint64_t reads = 0, torn = 0, backwards = 0;
    while (!done.load() || reads == 0) {
        CommandFeedbackRecord r;
        if (!buffer.Read(&r)) continue;
        ++reads;
        const uint32_t v = uint32_t(r.state);
        if (r.errorId != int32_t(~v) || r.detailWord != ((uint64_t(v) << 32) | v) || r.detailValue != (v ^ 0xA5A5A5A5u)) ++torn;
        if (r.state < last) ++backwards;
        last = r.state;
    }
    writer.join();
    CommandFeedbackRecord r;
    ASSERT_TRUE(buffer.Read(&r));
    EXPECT_EQ(r.state, kWrites);
    EXPECT_EQ(torn, 0u);
    EXPECT_EQ(backwards, 0u);
}

}  // namespace
