// examples/planar_track_mover_size.json: Mover 1 (200 x 120 by its init
// parameters) joins the track with its orientation, Mover 2 (default size)
// of the same group comes towards it along the track: 200 from Mover 1's
// centre is refused (clear of a mover of the default size, not of this one),
// 220 is reached. No cycle of the planar trace has the two overlapping.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "axis_trace_support.h"

namespace {
namespace planar_track_mover_size_example_test {

using axis_trace_support::RunKvhost;

struct At {
    double x, y;
};

TEST(PlanarTrackMoverSizeExample, TheTrackReservationHasTheMoversSize) {
    const std::string trace = ::testing::TempDir() + "planar_track_mover_size.csv";
    const std::string out = RunKvhost("run " + std::string(KV_TEST_EXAMPLE_DIR) +
                                      "/planar_track_mover_size.json --planar-trace " + trace + " 2>&1");
    ASSERT_NE(out.find("kvhost: ok\n\nexit status 0"), std::string::npos) << out;
    for (const char* line : {"commands[8] (\"JoinTrack\") on \"Mover 1\" (0x05030300): Done\n",
                             "commands[9] (\"MoveToPosition\") on \"Mover 2\" (0x05030301): Done, error 0x98118186, "
                             "detail {0x0503030000000004, 302}\n",
                             "commands[10] (\"MoveToPosition\") on \"Mover 2\" (0x05030301): Done\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    std::ifstream file(trace);
    std::string row;
    std::map<std::string, std::map<std::string, At>> rows;
    while (std::getline(file, row)) {
        if (row.rfind("stator", 0) == 0 || row.rfind("time_s", 0) == 0) continue;
        std::stringstream s(row);
        std::string f[4];
        for (auto& field : f) std::getline(s, field, ',');
        rows[f[0]][f[1]] = {std::stod(f[2]), std::stod(f[3])};
    }
    ASSERT_EQ(rows.size(), 7000u);
    for (const auto& [time, movers] : rows) {
        ASSERT_EQ(movers.size(), 2u) << time;
        const At& a = movers.at("0x05030300");
        const At& b = movers.at("0x05030301");
        // Mover 1 (along X on the track, 200 x 120) and Mover 2's square.
        ASSERT_FALSE(std::fabs(a.x - b.x) < 100.0 + 77.5 && std::fabs(a.y - b.y) < 60.0 + 77.5) << time;
    }
    const auto& last = rows.rbegin()->second;
    EXPECT_NEAR(last.at("0x05030300").x, 120.0, 1e-6);
    EXPECT_NEAR(last.at("0x05030300").y, 170.0, 1e-6);
    EXPECT_NEAR(last.at("0x05030301").x, 340.0, 1e-6);
    EXPECT_NEAR(last.at("0x05030301").y, 170.0, 1e-6);
}

}  // namespace planar_track_mover_size_example_test
}  // namespace
