// examples/planar_track_turn_and_halt.json: a mover on a track whose
// orientation is 30 degrees turns to 40 with a MoveC (C continuous from 30,
// every row of the planar trace), runs along the track and back, and a
// Halt while it moves backwards brakes at the Halt's own limits: its
// positive acceleration reaches the 900 the Halt allows along +X, far above
// the move's own 200.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "axis_trace_support.h"

namespace {
namespace planar_track_turn_and_halt_example_test {

using axis_trace_support::RunKvhost;

struct Row {
    double t, x, c, vx;
};

TEST(PlanarTrackTurnAndHaltExample, CContinuousAndTheHaltsOwnLimits) {
    const std::string trace = ::testing::TempDir() + "planar_track_turn_and_halt.csv";
    const std::string out = RunKvhost("run " + std::string(KV_TEST_EXAMPLE_DIR) +
                                      "/planar_track_turn_and_halt.json --planar-trace " + trace + " 2>&1");
    ASSERT_NE(out.find("kvhost: ok\n\nexit status 0"), std::string::npos) << out;
    for (const char* line : {"commands[2] (\"JoinTrack\") on \"Mover 1\" (0x05030300): Done\n",
                             "commands[3] (\"MoveC\") on \"Mover 1\" (0x05030300): Done\n",
                             "commands[4] (\"MoveOnTrack\") on \"Mover 1\" (0x05030300): Done\n",
                             "commands[6] (\"MoverHalt\") on \"Mover 1\" (0x05030300): Done\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    std::ifstream file(trace);
    std::string line;
    std::vector<Row> rows;
    while (std::getline(file, line)) {
        if (line.rfind("stator", 0) == 0 || line.rfind("time_s", 0) == 0) continue;
        std::stringstream s(line);
        std::string f[6];
        for (auto& field : f) std::getline(s, field, ',');
        rows.push_back({std::stod(f[0]), std::stod(f[2]), std::stod(f[4]), std::stod(f[5])});
    }
    ASSERT_EQ(rows.size(), 10000u);
    double worstStep = 0.0, peakBraking = 0.0;
    for (size_t k = 1; k < rows.size(); ++k) {
        worstStep = std::max(worstStep, std::fabs(rows[k].c - rows[k - 1].c));
        if (rows[k].t > 8.5) peakBraking = std::max(peakBraking, (rows[k].vx - rows[k - 1].vx) / 1e-3);
    }
    EXPECT_LT(worstStep, 0.1) << "C continuous (degrees per cycle)";
    for (const Row& r : rows) {
        if (r.t > 1.4 && r.t < 1.5) {
            EXPECT_NEAR(r.c, 30.0, 1e-9) << r.t;
        }
        if (r.t > 4.0) {
            EXPECT_NEAR(r.c, 40.0, 1e-9) << r.t;
        }
        if (r.t > 8.45 && r.t < 8.5) {
            EXPECT_NEAR(r.vx, -100.0, 1e-6) << r.t;
        }
        if (r.t > 8.8) {
            EXPECT_EQ(r.vx, 0.0) << r.t;
        }
    }
    EXPECT_NEAR(peakBraking, 900.0, 9.0);
}

}  // namespace planar_track_turn_and_halt_example_test
}  // namespace
