// The input stage pushes samples from its own thread while the execution
// task updates the stream: every sample the writer managed to place is
// either followed or counted, never torn (the race detector watches the
// ring's two indices).
#include <atomic>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "planar/motion/free/setpoint_stream.h"

namespace {

TEST(SetpointStreamRaceTest, WriterThreadAgainstUpdate) {
    SetpointStream stream;
    const double zero[6] = {0, 0, 0, 0, 0, 0};
    LimitBox boxes[6];
    for (LimitBox& b : boxes) b = {-1e6, 1e6, -1e8, 1e8, -1e10, 1e10};
    ASSERT_EQ(stream.Start(0, zero, boxes, false, {}), 0u);
    stream.BeginAt(0, CommandRef());
    constexpr int64_t kMs = 1000000;
    constexpr int kSamples = 20000;
    std::atomic<int64_t> clock{0};
    std::atomic<bool> done{false};
    uint32_t pushed = 0;
    std::atomic<bool> first{false};
    std::thread writer([&] {
        for (int i = 1; i <= kSamples; ++i) {
            SetpointSample s{};
            const int64_t t = clock.load(std::memory_order_acquire) + 2 * kMs;
            // Every sample lies on x = t (in ms): a torn one would leave it.
            for (int k = 0; k < 6; ++k) {
                s.positions[k] = double(t) / kMs;
                s.velocities[k] = 1000.0;
            }
            s.time = t;
            if (stream.PushSetpointSample(s)) ++pushed;
            first.store(true, std::memory_order_release);
            if (i % 4 == 0) std::this_thread::yield();
        }
        done.store(true, std::memory_order_release);
    });
    // Before the first sample the stream holds its start at rest.
    while (!first.load(std::memory_order_acquire)) std::this_thread::yield();
    int64_t now = 0;
    double worst = 0;
    while (!done.load(std::memory_order_acquire)) {
        now += kMs;
        clock.store(now, std::memory_order_release);
        stream.Update(now);
        const SetpointSample& c = stream.Current();
        for (int k = 0; k < 6; ++k) worst = std::fmax(worst, std::fabs(c.positions[k] - double(now) / kMs));
    }
    writer.join();
    EXPECT_EQ(pushed + stream.OverflowCount(), uint32_t(kSamples));
    // Followed or extrapolated along x = t; samples are time-ordered per
    // writer step but may arrive after the cycle they belong to.
    EXPECT_LT(worst, 5.0);
}

}  // namespace
