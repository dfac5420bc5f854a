/*
 * Feeds CoordinateLagMonitor made-up times in nanoseconds and positions, and checks when a lag
 * beyond the limit becomes an error and how often the callback reports it. Each Update picks the
 * lag by mode from setpoint, actual and external value, returns the error state and leaves its
 * results in the monitor's fields. Settings reach the monitor either directly through Configure or
 * through PostConfig, which the next Update takes over. Seeded courses are compared with a slower
 * model that keeps the whole history, and a last test counts allocations.
 */
#include "planar/motion/coordinates/coordinate_lag_monitor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "ortelia/ortelia.h"
#include "runtime/util/no_value.h"

namespace {

constexpr int64_t kMs = 1000000;

struct Recorder {
    std::vector<double> calls;
};

// Writes the fields directly, so the values hold at once without a posted configuration.
void Configure(CoordinateLagMonitor& m, double maxLag, double delay, int32_t mode = 1) {
    m.enabled = 1;
    m.callbackEnabled = 1;
    m.maxLag = maxLag;
    m.delayTime = delay;
    m.mode = mode;
}

TEST(CoordinateLagMonitor, ErrorAfterDelayCountedFromThePreviousCycleReportedOncePerEpisode) {
    CoordinateLagMonitor m;
    Configure(m, 1.0, 0.01);
    Recorder rec;
    m.callback = [&rec](double lag) { rec.calls.push_back(lag); };
    int64_t firstError = -1;
    for (int64_t k = 0; k <= 40; ++k) {
        // Four stretches: 0.2 up to k = 4, 1.5 from 5 to 24, exactly the limit from 25 to 29, and
        // 1.5 again from 30.
        const double lag = (k >= 5 && k < 25) || k >= 30 ? 1.5 : (k < 5 ? 0.2 : 1.0);
        const bool err = m.Update(k * kMs, lag, 0.0, {});
        if (err && firstError < 0) firstError = k;
        if (k == 20) {
            // The error has been standing for several cycles by now, and still there was a single
            // call.
            ASSERT_EQ(rec.calls.size(), 1u);
        }
        if (k >= 25 && k < 30) {
            EXPECT_FALSE(err) << k;  // exactly at the limit is no exceeding
        }
    }
    // The first lag beyond the limit comes at 5 ms, so time counts from 4 ms. At 14 ms exactly 10
    // ms have passed, which is not yet beyond the delay; at 15 ms it is 11.
    EXPECT_EQ(firstError, 15);
    // Second episode from t = 30 ms (start 29 ms): error at 40 ms.
    ASSERT_EQ(rec.calls.size(), 2u);
    EXPECT_EQ(rec.calls[0], 1.5);
    EXPECT_EQ(rec.calls[1], 1.5);
    EXPECT_TRUE(m.lagError);
}

TEST(CoordinateLagMonitor, ZeroDelayFailsInTheFirstExceedingCycle) {
    CoordinateLagMonitor m;
    Configure(m, 1.0, 0.0);
    EXPECT_FALSE(m.Update(1 * kMs, 0.5, 0, {}));
    // The lag is negative, so the limit applies to its size. The 1 ms since the previous cycle
    // already exceeds a delay of 0.
    EXPECT_TRUE(m.Update(2 * kMs, -1.01, 0, {}));
}

TEST(CoordinateLagMonitor, ModesExternalValuesAndStatistics) {
    CoordinateLagMonitor m;
    Configure(m, 10.0, 1.0, 0);
    // The times here are single nanoseconds, so the delay of 1 s never runs out and no error
    // disturbs the checks.
    m.Update(1, 3.0, 1.0, {});                 // setpoint - actual
    EXPECT_EQ(m.lag, 2.0);
    m.Update(2, 3.0, 1.0, {-4.0, 1});          // external wins in mode 0
    EXPECT_EQ(m.lag, -4.0);
    m.mode = 1;
    m.Update(3, 3.0, 1.0, {-7.0, 1});          // mode 1 ignores it
    EXPECT_EQ(m.lag, 2.0);
    m.mode = 2;
    m.Update(4, 30.0, 1.0, {});                 // no external value: invalid lag
    EXPECT_TRUE(IsNoValueMarker(m.lag));
    // The invalid lag leaves absLag at its last valid value and stays out of the statistics, whose
    // maximum is still 2.
    EXPECT_EQ(m.absLag, 2.0);
    auto s = m.ReadStatistics();
    EXPECT_EQ(s.minLag, -4.0);
    EXPECT_EQ(s.maxLagSeen, 2.0);
    m.mode = 7;                                 // unknown mode keeps the lag
    m.Update(5, 30.0, 1.0, {});
    EXPECT_TRUE(IsNoValueMarker(m.lag));
    m.mode = 1;
    // The reset is a request that the next Update carries out. Both extremes restart from 0, so a
    // lag of 0.5 moves the maximum and leaves the minimum at 0.
    m.RequestStatisticsReset();
    m.Update(6, 1.5, 1.0, {});
    s = m.ReadStatistics();
    EXPECT_EQ(s.minLag, 0.0);
    EXPECT_EQ(s.maxLagSeen, 0.5);
}

TEST(CoordinateLagMonitor, PostedConfigIsTakenOverAndDisablingClearsTheError) {
    CoordinateLagMonitor m;
    m.PostConfig({1, 1, 1.0, 0.0, 1});
    int calls = 0;
    m.callback = [&calls](double) { ++calls; };
    EXPECT_TRUE(m.Update(kMs, 5.0, 0.0, {}));
    EXPECT_EQ(m.maxLag, 1.0);
    // Disabling also clears the reported flag, so the same lag after enabling counts as a new
    // episode and calls back a second time.
    m.enabled = 0;
    EXPECT_FALSE(m.Update(2 * kMs, 5.0, 0.0, {}));
    EXPECT_EQ(m.reported, 0);
    m.enabled = 1;
    EXPECT_TRUE(m.Update(3 * kMs, 5.0, 0.0, {}));
    EXPECT_EQ(calls, 2);
}

// Seeded lag courses against a model that scans the whole history: an error
// holds when every sample since some j exceeds and the time since the sample
// before j is beyond the delay.
TEST(CoordinateLagMonitor, SeededCoursesAgreeWithAHistoryModel) {
    std::mt19937_64 rng(1122);
    for (int course = 0; course < 40; ++course) {
        CoordinateLagMonitor m;
        const double maxLag = 0.5 + double(rng() % 100) / 100.0;
        const double delay = double(rng() % 20) * 0.5e-3 + 0.25e-3;  // never on a cycle boundary
        Configure(m, maxLag, delay);
        int calls = 0;
        m.callback = [&calls](double) { ++calls; };
        // Sample 0 stands for the fresh monitor: time 0, not exceeding. It gives times[j - 1] a
        // valid entry even when the very first fed sample exceeds.
        std::vector<int64_t> times{0};
        std::vector<bool> beyond{false};
        int64_t t = 0;
        bool prevError = false;
        int expectedCalls = 0;
        for (int k = 0; k < 400; ++k) {
            t += kMs / 2 + int64_t(rng() % kMs);
            // Blocks of 30 cycles alternate between lags within 0.6 and within 2, so quiet and
            // exceeding stretches follow each other.
            const double lag = std::uniform_real_distribution<double>(-2.0, 2.0)(rng) * ((k / 30) % 2 ? 1.0 : 0.3);
            const bool err = m.Update(t, lag, 0.0, {});
            times.push_back(t);
            beyond.push_back(std::fabs(lag) > maxLag);
            bool model = false;
            if (beyond.back()) {
                // Walks back to the first sample of the current run. With false, true, true it
                // goes from 2 to 1, and time counts from sample 0.
                size_t j = beyond.size() - 1;
                while (j > 1 && beyond[j - 1]) --j;
                model = double(t - times[j - 1]) / 1e9 > delay;
            }
            ASSERT_EQ(err, model) << course << " " << k;
            if (model && !prevError) ++expectedCalls;
            prevError = model;
        }
        EXPECT_EQ(calls, expectedCalls);
    }
}

// Every coordinate of a mover feeds its monitor each cycle: no allocation.
TEST(CoordinateLagMonitor, FeedsAllocateNothing) {
    CoordinateLagMonitor monitors[6];
    for (auto& m : monitors) {
        Configure(m, 1.0, 0.01, 0);
        m.callback = [](double) {};
    }
    int64_t now = 0;
    double setpoint = 0;
    auto feed = [&] {
        now += kMs;
        setpoint += 0.001;
        for (int i = 0; i < 6; ++i) monitors[i].Update(now, setpoint, setpoint - 0.1 * i, {});
    };
    // One round before counting keeps any first-use allocation out of the measurement.
    feed();
    const int64_t before = OrteliaGetMemStats().allocations;
    for (int i = 0; i < 500; ++i) feed();
    EXPECT_EQ(OrteliaGetMemStats().allocations, before);
}

}  // namespace
