// The example a user runs first: kvhost runs examples/axis_move.json with
// an axis trace, and the trace is held against the closed-form
// time-optimal profiles of the moves and of the stop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "axis_trace_support.h"

namespace {
namespace axis_move_example_detail {

using namespace axis_trace_support;

// The time-optimal rest-to-rest move over `distance` that reaches both its
// acceleration and its velocity limit: seven phases.
JerkPhases RestToRest(double distance, double v, double a, double j) {
    const double tj = a / j, ta = v / a - tj, tc = (distance - v * (v / a + a / j)) / v;
    return {0, {{tj, j}, {ta, 0}, {tj, -j}, {tc, 0}, {tj, -j}, {ta, 0}, {tj, j}}};
}

}  // namespace axis_move_example_detail
}  // namespace

TEST(AxisMoveExample, TheTraceFollowsTheTimeOptimalProfilesAndTheStopStaysInItsLimits) {
    using namespace axis_move_example_detail;
    const std::string trace = ::testing::TempDir() + "axis_move_trace.csv";
    const std::string out = RunKvhost("run " + std::string(KV_TEST_EXAMPLE_DIR) + "/axis_move.json --axis-trace " +
                                      trace);
    ASSERT_NE(out.find("kvhost: ok\n\nexit status 0"), std::string::npos) << out;
    // Each command's changes as they happened, and where each ended.
    for (const char* line :
         {"0.000 s commands[0] (\"MoveAbsolute\") on \"Axis1\" (0x05010100): Active",
          "1.000 s commands[1] (\"MoveAbsolute\") on \"Axis1\" (0x05010100): Ready",
          "24.000 s commands[1] (\"MoveAbsolute\") on \"Axis1\" (0x05010100): Aborted",
          "24.000 s commands[2] (\"Stop\") on \"Axis1\" (0x05010100): Active",
          "commands[2] (\"Stop\"): result 0x00000000, last state Done"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;

    // The second move becomes active in the cycle the first is done in (its
    // end instant lies within a rounding of 15.2 s).
    const size_t done = out.find("commands[0] (\"MoveAbsolute\") on \"Axis1\" (0x05010100): Done");
    const size_t active = out.find("commands[1] (\"MoveAbsolute\") on \"Axis1\" (0x05010100): Active");
    ASSERT_NE(done, std::string::npos);
    ASSERT_NE(active, std::string::npos);
    const std::string doneAt = out.substr(out.rfind('\n', done) + 1, 8);
    EXPECT_TRUE(doneAt == "15.200 s" || doneAt == "15.201 s") << doneAt;
    EXPECT_EQ(out.substr(out.rfind('\n', active) + 1, 8), doneAt);

    std::string header;
    const std::vector<TraceRow> rows = ReadTrace(trace, header);
    EXPECT_EQ(header, "time_s,axis,set_position,set_velocity,set_acceleration,act_position,state,guarded");
    ASSERT_EQ(rows.size(), 30000u);  // every millisecond of 30 s
    const JerkPhases move = RestToRest(100, 10, 2, 10);
    ASSERT_NEAR(move.Duration(), 15.2, 1e-12);
    // The stop is taken in the cycle at 24 s and starts where the set-point
    // of the cycle before left the axis, at the cruise of the way back.
    constexpr double kStopAt = 24.0;
    constexpr double kStopFrom = kStopAt - 1e-3;
    const JerkPhases::State atStop = move.At(kStopFrom - 15.2);
    const double stopStart = 100 - atStop.p;
    ASSERT_NEAR(stopStart, 38.01, 1e-9);
    ASSERT_NEAR(atStop.v, 10.0, 1e-12);
    // Braking from 10 under deceleration 4 and jerk 20: 2.7 s over 13.5.
    const JerkPhases brake = Braking(10, 4, 20);
    ASSERT_NEAR(brake.Duration(), 2.7, 1e-12);
    const double stopEnd = stopStart - brake.At(brake.Duration()).p;
    ASSERT_NEAR(stopEnd, 24.51, 1e-9);

    for (size_t i = 0; i < rows.size(); ++i) {
        const TraceRow& r = rows[i];
        ASSERT_NEAR(r.t, double(i) * 1e-3, 1e-9);
        // Nothing beyond a limit by more than its tolerance.
        ASSERT_LE(std::fabs(r.v), 10 * (1 + 1e-7) + 1e-9) << r.t;
        ASSERT_LE(std::fabs(r.a), 4 * (1 + 1e-7) + 1e-9) << r.t;
        ASSERT_GE(r.p, -10.0) << r.t;
        ASSERT_LE(r.p, 110.0) << r.t;
        ASSERT_EQ(r.actual, r.p) << r.t;  // the drive follows exactly
        if (r.t <= 15.2 + 1e-9) {
            const JerkPhases::State s = move.At(r.t);
            ASSERT_NEAR(r.p, s.p, 1e-6) << r.t;
            ASSERT_NEAR(r.v, s.v, 1e-6) << r.t;
            ASSERT_NEAR(r.a, s.a, 1e-6) << r.t;
        } else if (r.t < kStopAt - 1e-9) {
            // The way back started in the cycle the first move ended.
            const JerkPhases::State s = move.At(r.t - 15.2);
            ASSERT_NEAR(r.p, 100 - s.p, 1e-6) << r.t;
            ASSERT_NEAR(r.v, -s.v, 1e-6) << r.t;
        } else {
            const JerkPhases::State s = brake.At(r.t - kStopFrom);
            ASSERT_NEAR(r.p, stopStart - s.p, 1e-6) << r.t;
            ASSERT_NEAR(r.v, -s.v, 1e-6) << r.t;
            ASSERT_NEAR(r.a, -s.a, 1e-6) << r.t;
            // Braking: the velocity only ever rises towards 0, under the jerk limit.
            ASSERT_GE(r.v, rows[i - 1].v - 1e-9) << r.t;
            ASSERT_LE(r.v, 1e-9) << r.t;
            ASSERT_LE(std::fabs(r.a - rows[i - 1].a), 20 * 1e-3 * (1 + 1e-7) + 1e-9) << r.t;
        }
    }
    EXPECT_NEAR(rows[7600].p, 50.0, 1e-6);
    EXPECT_NEAR(rows[7600].v, 10.0, 1e-9);
    EXPECT_EQ(rows[7600].state, "DiscreteMotion");
    for (size_t i = 15200; i < 15300; i += 1) ASSERT_LE(rows[i].p, 100.0 + 1e-9);
    EXPECT_NEAR(rows[15200].p, 100.0, 1e-9);
    EXPECT_EQ(rows[24100].state, "Stopping");
    // At rest where the closed form ends, 2.7 s after its start.
    EXPECT_EQ(rows[26699].v, 0.0);
    EXPECT_NEAR(rows[26699].p, stopEnd, 1e-9);
    EXPECT_EQ(rows.back().v, 0.0);
    EXPECT_NEAR(rows.back().p, stopEnd, 1e-9);
    EXPECT_EQ(rows.back().state, "Standstill");
    std::remove(trace.c_str());
}
