// kvhost runs examples/axis_settle.json with an axis trace: a move to 20
// on a drive that lags its set-point, a wait for the actual position to
// settle, a dwell and the move back. The trace is held against what each
// must do: the wait ends only once the actual position has kept within its
// tolerance of the target for the wait duration, the dwell holds for its
// time, and the set-point stays at rest at 20 until the move back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "axis_trace_support.h"

TEST(AxisSettleExample, TheWaitEndsOnceTheActualPositionHasSettledAndTheDwellHoldsForItsTime) {
    using namespace axis_trace_support;
    const std::string trace = ::testing::TempDir() + "axis_settle_trace.csv";
    const std::string out = RunKvhost("run " + std::string(KV_TEST_EXAMPLE_DIR) + "/axis_settle.json --axis-trace " +
                                      trace);
    ASSERT_NE(out.find("kvhost: ok\n\nexit status 0"), std::string::npos) << out;
    for (const char* line : {"commands[1] (\"WaitForStableActualPosition\"): result 0x00000000, last state Done",
                             "commands[2] (\"DwellTime\"): result 0x00000000, last state Done",
                             "commands[3] (\"MoveAbsolute\"): result 0x00000000, last state Done"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;

    // The time of each command's state change, as printed.
    std::map<std::string, double> at;
    const std::regex change(R"((\d+\.\d+) s commands\[(\d)\] \("\w+"\) on "Axis1" \(0x05010100\): (\w+))");
    std::istringstream lines(out);
    for (std::string l; std::getline(lines, l);) {
        std::smatch m;
        if (std::regex_search(l, m, change)) at[m[2].str() + m[3].str()] = std::stod(m[1].str());
    }
    for (const char* key : {"0Done", "1Active", "1Done", "2Active", "2Done", "3Active", "3Done"})
        ASSERT_TRUE(at.count(key)) << key << "\n" << out;

    std::string header;
    const std::vector<TraceRow> rows = ReadTrace(trace, header);
    ASSERT_EQ(rows.size(), 4000u);
    const auto row = [&](double t) -> const TraceRow& { return rows[static_cast<size_t>(std::llround(t * 1e3))]; };
    constexpr double kTarget = 20, kTolerance = 0.001, kWait = 0.2, kDwell = 0.5;

    // The move is at rest at its target when it ends, but the drive lags:
    // its actual position is not yet within the tolerance.
    const double moveDone = at["0Done"];
    EXPECT_EQ(row(moveDone).p, kTarget);
    EXPECT_EQ(row(moveDone).v, 0.0);
    EXPECT_GT(std::fabs(row(moveDone).actual - kTarget), kTolerance);

    // The wait: done the first cycle at which the actual position has kept
    // within the tolerance for the wait duration, found by a scan of the trace
    // (a cycle reads the actual position the cycle before left).
    const double waitDone = at["1Done"];
    EXPECT_GE(at["1Active"], moveDone);
    const size_t done = static_cast<size_t>(std::llround(waitDone * 1e3));
    ASSERT_LT(done, rows.size());
    size_t entered = 0;  // the first row of the last run within the tolerance before the wait's end
    for (size_t i = static_cast<size_t>(std::llround(moveDone * 1e3)); i <= done; ++i)
        if (std::fabs(rows[i].actual - kTarget) > kTolerance) entered = i + 1;
    ASSERT_GT(entered, 0u);
    ASSERT_LT(entered, done);
    const double settled = rows[entered].t;
    EXPECT_GE(waitDone, settled + kWait - 1e-9);
    EXPECT_LE(waitDone, settled + kWait + 2e-3 + 1e-9);
    for (double t = waitDone - kWait; t <= waitDone + 1e-9; t += 1e-3)
        ASSERT_LE(std::fabs(row(t).actual - kTarget), kTolerance) << t;

    // The dwell: its time after the wait, at rest at the target throughout.
    EXPECT_GE(at["2Active"], waitDone);
    const double dwellDone = at["2Done"];
    EXPECT_GE(dwellDone, at["2Active"] + kDwell - 1e-9);
    EXPECT_LE(dwellDone, waitDone + kDwell + 2e-3 + 1e-9);
    for (double t = moveDone; t <= dwellDone + 1e-9; t += 1e-3) {
        ASSERT_EQ(row(t).p, kTarget) << t;
        ASSERT_EQ(row(t).v, 0.0) << t;
    }
    // The move back starts behind the dwell and ends at 0.
    EXPECT_GE(at["3Active"], dwellDone);
    EXPECT_LT(row(at["3Active"] + 0.1).p, kTarget);
    EXPECT_EQ(rows.back().p, 0.0);
    EXPECT_EQ(rows.back().v, 0.0);
    std::remove(trace.c_str());
}
