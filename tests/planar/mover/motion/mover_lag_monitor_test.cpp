/*
 * Checks the lag monitor through its parameter writes and reads, its cyclic Update and the lines
 * it logs. The fixture gives each test a fresh monitor and a logger that keeps the text, so a
 * refusal or an error can be matched word for word. Update takes rotary coordinates in radians,
 * while parameters and messages use degrees. The last test runs seeded lag courses through the
 * monitor and compares the cycles that report an error with a separate timer model.
 */
#include "planar/mover/motion/mover_lag_monitor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "planar/support/planar_test_support.h"

namespace {

constexpr int64_t kMs = 1000000;
constexpr double kDeg = 0.01745329251994329;

struct Lag : ::testing::Test {
    LineLogger log;
    MoverLagMonitor m{&log};

    void Six(uint32_t pid, const double (&v)[6], HRESULT expected) {
        EXPECT_EQ(m.WriteParameter(pid, v, 48), expected) << std::hex << pid;
    }
    std::vector<double> Read(uint32_t pid) {
        std::vector<double> v(6);
        uint32_t length = 48;
        EXPECT_EQ(m.ReadParameter(pid, &length, v.data()), S_OK_);
        EXPECT_EQ(length, 48u);
        return v;
    }
};

TEST_F(Lag, ParameterDefaultsChecksAndLengths) {
    const std::vector<double> defaults = Read(lag_pid::kMaximum);
    const double expected[6] = {5, 5, 1, 1, 1, 1.5};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(defaults[i], expected[i], 1e-12) << i;

    // Degrees in, the caller's buffer untouched, radians stored.
    double caller[6] = {10, 10, 2, 50, 60, 70};
    Six(lag_pid::kMaximum, caller, S_OK_);
    EXPECT_EQ(caller[4], 60.0);
    // The sum over both buffers holds whichever one is active: one has the new 60 degrees, the
    // other still the default of 1 degree, both in radians.
    EXPECT_NEAR(m.buffers[0].maximum.values[4] + m.buffers[1].maximum.values[4], 60 * kDeg + 1 * kDeg, 1e-15);
    EXPECT_NEAR(Read(lag_pid::kMaximum)[5], 70.0, 1e-12);

    struct Case {
        uint32_t pid;
        int index;
        double value;
        const char* text;
    };
    // The text names the coordinate by its letter, so "a coordinate" at index 3 means coordinate
    // A. NAN has its own row because it is neither below 0 nor above 100 in a plain comparison,
    // yet must be refused.
    const Case refused[] = {
        {lag_pid::kMaximum, 3, 101.0, "Invalid max lag distance for a coordinate: < 0.0 or > 100.0 (error ID : 0x9811070b)."},
        {lag_pid::kMaximum, 3, NAN, "Invalid max lag distance for a coordinate: < 0.0 or > 100.0 (error ID : 0x9811070b)."},
        {lag_pid::kMaximum, 0, 100.5, "Invalid max lag distance for x coordinate: < 0.0 or > 100.0 (error ID : 0x9811070b)."},
        {lag_pid::kMaximum, 2, -0.1, "Invalid max lag distance for z coordinate: < 0.0 or > 100.0 (error ID : 0x9811070b)."},
        {lag_pid::kDelay, 1, 10.5, "Invalid delay time for y coordinate: < 0.0 or > 10.0 (error ID : 0x9811070b)."},
        {lag_pid::kDelay, 5, INFINITY, "Invalid delay time for c coordinate: < 0.0 or > 10.0 (error ID : 0x9811070b)."},
    };
    // The other five values are 1, valid for both parameters, so the one bad value alone decides
    // the result and the single logged line.
    for (const Case& c : refused) {
        double v[6] = {1, 1, 1, 1, 1, 1};
        v[c.index] = c.value;
        log.lines.clear();
        Six(c.pid, v, Hr(0x9811070Bu));
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0], c.text);
    }
    // Refused writes kept the active set.
    EXPECT_NEAR(Read(lag_pid::kMaximum)[3], 50.0, 1e-12);
    EXPECT_EQ(Read(lag_pid::kDelay)[5], 0.02);

    uint8_t flags[6];
    // Four bytes are too few for six flags: the read fails but reports the needed size in length.
    uint32_t length = 4;
    EXPECT_EQ(m.ReadParameter(lag_pid::kExceeded, &length, flags), Hr(0x98110705u));
    EXPECT_EQ(length, 6u);
    length = 8;
    EXPECT_EQ(m.ReadParameter(0x05030199, &length, flags), Hr(0x98110703u));
    length = 48;
    EXPECT_EQ(m.ReadParameter(lag_pid::kMaximum, &length, nullptr), Hr(0x98110706u));
    EXPECT_EQ(m.WriteParameter(lag_pid::kMaximum, caller, 40), Hr(0x98110705u));

    // An edit refused because a reader holds the edit buffer.
    ParameterBufferBase* held = m.set.AcquireActive();
    // This write succeeds because the reader holds the active buffer and the edit goes to the
    // other one. The commit swaps the two, so the held buffer is next in line for editing and the
    // second write is refused until it is released.
    Six(lag_pid::kMaximum, caller, S_OK_);
    EXPECT_EQ(m.WriteParameter(lag_pid::kMaximum, caller, 48), Hr(0x98110708u));
    DoubleBufferedParameterSet::ReleaseActive(held);
    Six(lag_pid::kMaximum, caller, S_OK_);
}

TEST_F(Lag, NonFiniteSetpointsShowNoLagAndDisabledNeverFires) {
    // Z and C would be far beyond their limits if a setpoint that is not finite counted as lag.
    // The 100 cycles of 1 ms outlast the default delay of 20 ms, so the silence is not just the
    // delay still running.
    const double set[6] = {0, 0, NAN, 0, 0, INFINITY};
    const double actual[6] = {0, 0, 50, 0, 0, 3};
    for (int k = 0; k < 100; ++k) EXPECT_EQ(m.Update(k * kMs, set, actual), S_OK_);
    EXPECT_TRUE(log.lines.empty());
    const std::vector<double> current = Read(lag_pid::kCurrent);
    EXPECT_EQ(current[2], 0.0);
    EXPECT_EQ(current[5], 0.0);

    const uint8_t off = 0;
    ASSERT_EQ(m.WriteParameter(lag_pid::kEnable, &off, 1), S_OK_);
    const double far[6] = {100, 100, 100, 1, 1, 1};
    for (int k = 100; k < 200; ++k) EXPECT_EQ(m.Update(k * kMs, far, actual), S_OK_);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(Lag, TwoCoordinatesInOneCycleGiveTwoMessagesAndOneResult) {
    const double actual[6] = {};
    // X lags by 6 against a default maximum of 5 and A by 2 degrees against 1, both from the first
    // sample, so both delays run out in the same cycle.
    const double set[6] = {6, 0, 0, 2 * kDeg, 0, 0};
    int errors = 0;
    for (int k = 0; k < 40; ++k) errors += m.Update(k * kMs, set, actual) == kHrLagExceeded;
    EXPECT_EQ(errors, 1);
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], "X coordinate has lag distance of 6.000000 (error ID: 0x98114550).");
    EXPECT_EQ(log.lines[1], "A coordinate has lag distance of 2.000000 (error ID: 0x98114550).");
    uint8_t flags[6];
    uint32_t length = 6;
    ASSERT_EQ(m.ReadParameter(lag_pid::kExceeded, &length, flags), S_OK_);
    EXPECT_EQ(flags[0], 1);
    EXPECT_EQ(flags[1], 0);
    EXPECT_EQ(flags[3], 1);
    const std::vector<double> largest = Read(lag_pid::kLargest);
    EXPECT_NEAR(largest[3], 2.0, 1e-12);
    m.ResetPeaks();
    // The lag must be gone before this cycle, or Update would raise the largest value again after
    // the reset.
    const double none[6] = {};
    m.Update(41 * kMs, none, actual);
    EXPECT_EQ(Read(lag_pid::kLargest)[0], 0.0);
}

// Independent model: an episode starts at the sample before the first one
// beyond the maximum; the error comes at the first sample more than the delay
// after that start, once per episode.
std::vector<int> ModelErrors(const std::vector<double>& lag, double maximum, double delay, int64_t cycle) {
    std::vector<int> at;
    bool in = false, reported = false;
    int64_t start = 0;
    for (size_t k = 0; k < lag.size(); ++k) {
        const int64_t t = int64_t(k) * cycle;
        if (std::fabs(lag[k]) > maximum) {
            if (!in) {
                in = true;
                reported = false;
                // With a 1 ms cycle, a delay of 0.02 s and the first excess at sample 10, the
                // start is 9 ms and the error comes at sample 30, where 21 ms have passed. Sample
                // 0 has no predecessor, so its episode starts at 0.
                start = k ? t - cycle : 0;
            }
            // The extra 1e-9 s keeps rounding from turning an elapsed time equal to the delay into
            // one beyond it.
            if (!reported && double(t - start) / 1e9 > delay + 1e-9) {
                reported = true;
                at.push_back(int(k));
            }
        } else {
            in = false;
        }
    }
    return at;
}

TEST_F(Lag, SupervisionMatchesATimerModelOverSeededCourses) {
    std::mt19937 rng(119);
    struct Row {
        double maximum;
        double delay;
        int64_t cycle;
    };
    const Row rows[] = {{1.0, 0.02, kMs}, {2.5, 0.0, kMs}, {0.5, 0.0105, 2 * kMs}, {10.0, 0.012, 500000}};
    for (const Row& row : rows) {
        MoverLagMonitor mon(&log);
        const double maxima[6] = {row.maximum, 100, 100, 1, 1, 1};
        const double delays[6] = {row.delay, 0, 0, 0, 0, 0};
        ASSERT_EQ(mon.WriteParameter(lag_pid::kMaximum, maxima, 48), S_OK_);
        ASSERT_EQ(mon.WriteParameter(lag_pid::kDelay, delays, 48), S_OK_);
        std::vector<double> course;
        std::uniform_real_distribution<double> u(0, 1);
        double level = 0;
        for (int k = 0; k < 3000; ++k) {
            // The level changes in about 3 of 100 samples, to half or one and a half times the
            // maximum, so it is never close to the threshold. A jump from +1.5 to -1.5 times the
            // maximum stays within one episode.
            if (u(rng) < 0.03) level = (u(rng) < 0.5 ? 0.5 : 1.5) * row.maximum * (u(rng) < 0.5 ? -1 : 1);
            course.push_back(level);
        }
        log.lines.clear();
        std::vector<int> seen;
        const double actual[6] = {};
        for (size_t k = 0; k < course.size(); ++k) {
            const double set[6] = {course[k], 0, 0, 0, 0, 0};
            if (mon.Update(int64_t(k) * row.cycle, set, actual) == kHrLagExceeded) seen.push_back(int(k));
        }
        const std::vector<int> model = ModelErrors(course, row.maximum, row.delay, row.cycle);
        EXPECT_EQ(seen, model) << row.maximum;
        ASSERT_EQ(log.lines.size(), model.size());
        for (size_t i = 0; i < model.size(); ++i) {
            char text[96];
            // The actual position is 0, so the course value is the lag itself, printed with its
            // sign.
            std::snprintf(text, sizeof text, "X coordinate has lag distance of %f (error ID: 0x98114550).", course[model[i]]);
            EXPECT_EQ(log.lines[i], text);
        }
        // Without at least one error in the model, two empty lists would match and prove nothing.
        EXPECT_FALSE(model.empty());
    }
}

}  // namespace
