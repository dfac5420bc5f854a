// kvhost runs examples/axis_load.json with an axis trace: a move to 5, a
// limit motion and a load control that ramps the drive's load from 0 to 10,
// the move back, and a Bode plot hold that an axis error ends. The times are
// held against the closed forms: a ramp of slope r whose slope changes at
// most by j per second reaches a distance L after L/r + r/j (L >= r^2/j),
// and a jerk-limited move of distance s at velocity v, acceleration a and
// jerk k lasts s/v + v/a + a/k.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "axis_trace_support.h"

TEST(AxisLoadExample, LoadControlRampsTheDriveLoadAndTheBodePlotHoldsTheAxis) {
    using namespace axis_trace_support;
    const std::string trace = ::testing::TempDir() + "axis_load_trace.csv";
    const std::string out =
        RunKvhost("run " + std::string(KV_TEST_EXAMPLE_DIR) + "/axis_load.json --axis-trace " + trace);
    ASSERT_NE(out.find("kvhost: ok\n\nexit status 0"), std::string::npos) << out;
    for (const char* line : {"commands[1] (\"LimitMotion\"): result 0x00000000, last state Ready",
                             "commands[2] (\"LoadControl\"): result 0x00000000, last state Aborted",
                             "commands[3] (\"MoveAbsolute\"): result 0x00000000, last state Done",
                             "commands[4] (\"Bodeplot\"): result 0x00000000, last state Done, error 0x98110011"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;

    // The time of each command's state change (with its flag), as printed.
    std::map<std::string, double> at;
    const std::regex change(R"((\d+\.\d+) s commands\[(\d)\] \("\w+"\) on "Axis1" \(0x05010100\): (\w+)(, (not )?in load)?)");
    std::istringstream lines(out);
    for (std::string l; std::getline(lines, l);) {
        std::smatch m;
        if (!std::regex_search(l, m, change)) continue;
        const std::string key = m[2].str() + m[3].str() + m[4].str();
        if (!at.count(key)) at[key] = std::stod(m[1].str());
    }
    for (const char* key : {"0Done", "2Active, not in load", "2Active, in load", "2Aborted, in load", "3Active",
                            "3Done", "4Active", "4Done"})
        ASSERT_TRUE(at.count(key)) << key << "\n" << out;

    // The load ramp from the drive's load 0 (not from the axis position 5).
    constexpr double kLoad = 10, kSlope = 5, kSlopeChange = 25;
    const double ramp = kLoad / kSlope + kSlope / kSlopeChange;
    const double started = at["2Active, not in load"];
    EXPECT_NEAR(at["2Active, in load"], started + ramp, 1e-3 + 1e-9);

    // The moves: 5 at 10/50/500.
    const double move = 5.0 / 10 + 10.0 / 50 + 50.0 / 500;
    EXPECT_NEAR(at["0Done"], move, 1e-3 + 1e-9);
    EXPECT_NEAR(at["3Done"] - at["3Active"], move, 1e-3 + 1e-9);

    std::string header;
    const std::vector<TraceRow> rows = ReadTrace(trace, header);
    ASSERT_EQ(rows.size(), 6000u);
    // Under the load set-points the axis stands at 5; the Bode plot holds it
    // at 0 until the error ends it.
    for (const TraceRow& r : rows) {
        const bool loading = r.t > started && r.t < at["3Active"];
        const bool holding = r.t >= at["4Active"] && r.t <= at["4Done"];
        if (!loading && !holding) continue;
        ASSERT_EQ(r.p, loading ? 5.0 : 0.0) << r.t;
        ASSERT_EQ(r.v, 0.0) << r.t;
        ASSERT_EQ(r.a, 0.0) << r.t;
        ASSERT_EQ(r.actual, r.p) << r.t;
    }
    EXPECT_EQ(rows.back().p, 0.0);
    std::remove(trace.c_str());
}
