// Three producers (object server, preparation and execution task) push
// external setpoints through the producer lock while the cycle replays the
// ring: every record is accepted or counted as overflow, the last record
// kept under the lock is never torn, and the replayed setpoint is never a
// mixture of two records. Runs in the planar tests and under ThreadSanitizer.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "planar/mover/motion/external_setpoint_input.h"

namespace {

TEST(ExternalSetpointInputRaceTest, ThreeProducersAgainstTheCycle) {
    SetpointStream stream;
    const double zero[6] = {0, 0, 0, 0, 0, 0};
    LimitBox boxes[6];
    for (LimitBox& b : boxes) b = {-1e9, 1e9, -1e12, 1e12, -1e15, 1e15};
    ASSERT_EQ(stream.Start(0, zero, boxes, true, {}), 0u);
    stream.BeginAt(0, CommandRef());
    ExternalSetpointInput input;
    constexpr int64_t kMs = 1000000;
    constexpr int kPerProducer = 5000;
    std::atomic<int64_t> clock{0};
    std::atomic<int> running{3};
    std::atomic<uint32_t> accepted{0};
    std::atomic<int> torn{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < 3; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i) {
                MoverSetStateRecord r{};
                // All six coordinates equal: a torn copy would differ.
                const double value = double(p * kPerProducer + i);
                for (int k = 0; k < 6; ++k) r.position[k] = value;
                r.time = clock.load(std::memory_order_acquire) + 3 * kMs + p;
                if (input.Push(stream, r)) accepted.fetch_add(1, std::memory_order_relaxed);
                const MoverSetStateRecord last = input.Last();
                for (int k = 1; k < 6; ++k)
                    if (last.position[k] != last.position[0]) torn.fetch_add(1);
                if (i % 8 == 0) std::this_thread::yield();
            }
            running.fetch_sub(1, std::memory_order_release);
        });
    }
    int64_t now = 0;
    int mixed = 0;
    while (running.load(std::memory_order_acquire) > 0) {
        now += kMs;
        clock.store(now, std::memory_order_release);
        stream.Update(now);
        const SetpointSample& c = stream.Current();
        for (int k = 1; k < 6; ++k)
            if (std::isfinite(c.positions[0]) && std::fabs(c.positions[k] - c.positions[0]) > 1e-6 * (1 + std::fabs(c.positions[0])))
                ++mixed;
    }
    for (std::thread& t : producers) t.join();
    EXPECT_EQ(accepted.load() + stream.OverflowCount(), uint32_t(3 * kPerProducer));
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(mixed, 0);
}

}  // namespace
