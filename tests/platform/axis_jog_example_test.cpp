// kvhost runs examples/axis_jog.json with an axis trace: the axis jogs
// forward, comes to rest, jogs back and comes to rest again. The trace is
// held against what a jog must do: up to the jog velocity within the axis's
// limits along the closed-form profile, held until the button's time-out,
// then braked to rest by the jog's own halt.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "axis_trace_support.h"

TEST(AxisJogExample, TheAxisJogsForwardAndBackAndEndsAtRest) {
    using namespace axis_trace_support;
    const std::string trace = ::testing::TempDir() + "axis_jog_trace.csv";
    const std::string out = RunKvhost("run " + std::string(KV_TEST_EXAMPLE_DIR) + "/axis_jog.json --axis-trace " +
                                      trace);
    ASSERT_NE(out.find("kvhost: ok\n\nexit status 0"), std::string::npos) << out;
    for (const char* line : {"0.000 s commands[0] (\"MoveJog\") on \"Axis1\" (0x05010100): Active",
                             "3.000 s commands[1] (\"MoveJog\") on \"Axis1\" (0x05010100): Active",
                             "commands[0] (\"MoveJog\"): result 0x00000000, last state Done",
                             "commands[1] (\"MoveJog\"): result 0x00000000, last state Done"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;

    std::string header;
    const std::vector<TraceRow> rows = ReadTrace(trace, header);
    ASSERT_EQ(rows.size(), 6000u);
    // The jog's dynamics: velocity 20 under acceleration 50 and jerk 500,
    // inside the axis's maxima (50, 100, 100, 1000) and limits [-100, 100].
    constexpr double kV = 20, kA = 50, kJ = 500, kTimeout = 1.0;
    const JerkPhases rise{0, {{kA / kJ, kJ}, {kV / kA - kA / kJ, 0}, {kA / kJ, -kJ}}};
    const JerkPhases brake = Braking(kV, kA, kJ);
    ASSERT_NEAR(rise.Duration(), 0.5, 1e-12);
    ASSERT_NEAR(brake.Duration(), 0.5, 1e-12);

    for (size_t i = 0; i < rows.size(); ++i) {
        const TraceRow& r = rows[i];
        ASSERT_NEAR(r.t, double(i) * 1e-3, 1e-9);
        ASSERT_LE(std::fabs(r.v), kV * (1 + 1e-9)) << r.t;
        ASSERT_LE(std::fabs(r.a), kA * (1 + 1e-7) + 1e-9) << r.t;
        ASSERT_GE(r.p, -100.0) << r.t;
        ASSERT_LE(r.p, 100.0) << r.t;
        if (i > 0) {
            ASSERT_LE(std::fabs(r.a - rows[i - 1].a), kJ * 1e-3 * (1 + 1e-7) + 1e-9) << r.t;
        }
    }

    // Each jog: from rest (row `from`, the set-point it starts from) along
    // the rise, at the jog velocity until its button times out, then braked
    // to rest along the closed form from the jog's last set-point.
    // `rest`: where the axis comes to rest.
    const auto checkJog = [&](size_t from, double sign, double start, double& rest) {
        SCOPED_TRACE(from);
        for (size_t i = from; i < from + 500; ++i) {
            const JerkPhases::State s = rise.At(rows[i].t - rows[from].t);
            ASSERT_NEAR(rows[i].p, start + sign * s.p, 1e-6) << rows[i].t;
            ASSERT_NEAR(rows[i].v, sign * s.v, 1e-6) << rows[i].t;
        }
        // Held for the whole time-out after the command came in, and no
        // cycle longer.
        size_t end = from + 500;
        while (end < rows.size() && rows[end].v * sign >= kV - 1e-9) ++end;
        ASSERT_LT(end + 700, rows.size());
        const double heldFor = rows[end - 1].t - rows[from].t;
        EXPECT_GT(heldFor, kTimeout);
        EXPECT_LE(heldFor, kTimeout + 1e-3 + 1e-9);
        const double brakeFrom = rows[end - 1].p;
        for (size_t i = end; i < end + 700; ++i) {
            const JerkPhases::State s = brake.At(rows[i].t - rows[end - 1].t);
            ASSERT_NEAR(rows[i].p, brakeFrom + sign * s.p, 1e-6) << rows[i].t;
            ASSERT_NEAR(rows[i].v, sign * s.v, 1e-6) << rows[i].t;
            ASSERT_GE(rows[i].v * sign, -1e-12) << rows[i].t;
        }
        // At rest 5 + 20 (held - 0.5) + 5 further.
        const double travelled = sign * (rows[end + 700].p - start);
        EXPECT_NEAR(travelled, 10.0 + kV * (heldFor - rise.Duration()), 1e-9);
        EXPECT_EQ(rows[end + 700].v, 0.0);
        EXPECT_EQ(rows[end + 700].a, 0.0);
        rest = rows[end + 700].p;
    };
    double forward = 0.0;
    checkJog(0, +1.0, 0.0, forward);
    EXPECT_GT(forward, 19.9);
    for (size_t i = 2500; i < 3000; ++i) {  // at rest until the second jog
        ASSERT_EQ(rows[i].v, 0.0) << rows[i].t;
        ASSERT_EQ(rows[i].p, forward) << rows[i].t;
    }
    double back = forward;
    checkJog(2999, -1.0, forward, back);
    EXPECT_NEAR(back, 0.0, 1e-9);
    EXPECT_EQ(rows.back().v, 0.0);
    EXPECT_EQ(rows.back().a, 0.0);
    EXPECT_EQ(rows.back().p, back);
    EXPECT_EQ(rows.back().state, "Standstill");
    EXPECT_EQ(rows[700].state, "ContinuousMotion");
    std::remove(trace.c_str());
}
