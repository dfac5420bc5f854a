// examples/planar_group_after_track.json: Mover 1 joins the track and leaves
// it, then both movers of the group move towards each other in the same
// cycle: Mover 1 reserves again off the track, so Mover 2's path through it
// is refused, and no cycle of the planar trace has the squares overlapping.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "axis_trace_support.h"

namespace {
namespace planar_group_after_track_example_test {

using axis_trace_support::RunKvhost;

struct Square {
    double x, y, c;
};

// Axis-aligned squares of side a (both movers keep c 0 here).
bool AlignedSquaresOverlap(const Square& p, const Square& q, double a) {
    return std::fabs(p.x - q.x) < a - 1e-9 && std::fabs(p.y - q.y) < a - 1e-9;
}

TEST(PlanarGroupAfterTrackExample, OffTheTrackTheMoverReservesAgain) {
    const std::string trace = ::testing::TempDir() + "planar_group_after_track.csv";
    const std::string out = RunKvhost("run " + std::string(KV_TEST_EXAMPLE_DIR) +
                                      "/planar_group_after_track.json --planar-trace " + trace + " 2>&1");
    ASSERT_NE(out.find("kvhost: ok\n\nexit status 0"), std::string::npos) << out;
    for (const char* line : {"commands[8] (\"JoinTrack\") on \"Mover 1\" (0x05030300): Done\n",
                             "commands[9] (\"LeaveTrack\") on \"Mover 1\" (0x05030300): Done\n",
                             "commands[10] (\"MoveToPosition\") on \"Mover 1\" (0x05030300): Done\n",
                             // Planned through Mover 1's reservation.
                             "commands[11] (\"MoveToPosition\") on \"Mover 2\" (0x05030301): Done, error 0x98118186, "
                             "detail {0x0503030000000004, 302}\n",
                             "commands[12] (\"RemoveFromGroup\") on \"Mover 2\" (0x05030301): Done\n",
                             "commands[13] (\"RemoveFromGroup\") on \"Mover 1\" (0x05030300): Done\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    std::ifstream file(trace);
    std::string row;
    std::map<std::string, std::map<std::string, Square>> rows;
    while (std::getline(file, row)) {
        if (row.rfind("stator", 0) == 0 || row.rfind("time_s", 0) == 0) continue;
        std::stringstream s(row);
        std::string f[5];
        for (auto& field : f) std::getline(s, field, ',');
        rows[f[0]][f[1]] = {std::stod(f[2]), std::stod(f[3]), std::stod(f[4])};
    }
    ASSERT_EQ(rows.size(), 7200u);
    ASSERT_TRUE(AlignedSquaresOverlap({400, 120, 0}, {400, 250, 0}, 155.0));
    for (const auto& [time, movers] : rows) {
        ASSERT_EQ(movers.size(), 2u) << time;
        const Square& a = movers.at("0x05030300");
        const Square& b = movers.at("0x05030301");
        ASSERT_EQ(a.c, 0.0) << time;
        ASSERT_EQ(b.c, 0.0) << time;
        ASSERT_FALSE(AlignedSquaresOverlap(a, b, 155.0)) << time;
    }
    const auto& last = rows.rbegin()->second;
    EXPECT_NEAR(last.at("0x05030300").x, 400.0, 1e-6);
    EXPECT_NEAR(last.at("0x05030301").y, 360.0, 1e-6);
}

}  // namespace planar_group_after_track_example_test
}  // namespace
