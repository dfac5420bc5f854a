// kvhost runs of examples/planar_movers.json changed where a mover's
// configuration must be refused.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "axis_trace_support.h"

namespace {

using axis_trace_support::RunKvhost;

std::string Example(const std::string& name) {
    std::ifstream in(std::string(KV_TEST_EXAMPLE_DIR) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Mover 1's pointer entries reordered: the status record's pointer at bit 0
// and the presence pointer at bit 56 share a byte. The write is refused and
// the run fails before any pointer is handed out; nothing is written
// through a garbled pointer.
TEST(PlanarMoversExample, OverlappingPointerEntriesAreRefused) {
    std::string config = Example("planar_movers.json");
    const std::string entries = "06C0030540000000000000000100000007C0030540000000400000000100000008C";
    const size_t at = config.find(entries);
    ASSERT_NE(at, std::string::npos);
    config.replace(at, entries.size(), "07C0030540000000000000000100000006C0030540000000380000000100000008C");
    const std::string path = ::testing::TempDir() + "planar_movers_overlap.json";
    std::ofstream(path) << config;
    const std::string out = RunKvhost("run " + path + " 2>&1");
    EXPECT_NE(out.find("KySetObjPara failed ('Mover 1' OID 0x05030300) hr = 0x98110706, PID = 0x03007001"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("kvhost: FAILED\n\nexit status 1"), std::string::npos) << out;
    EXPECT_EQ(out.find("AddressSanitizer"), std::string::npos) << out;
    EXPECT_NE(out.find("no live allocation left"), std::string::npos) << out;
}

}  // namespace

namespace {

// One mover's row of a planar trace.
struct MoverRow {
    double x, y, c;
};

// Overlap of two squares of side a at (x, y) turned by c (degrees), by the
// separating axes of both: touching is no overlap.
bool SquaresOverlap(const MoverRow& p, const MoverRow& q, double a) {
    const double kDeg = 3.14159265358979323846 / 180.0;
    const MoverRow* s[2] = {&p, &q};
    double axes[4][2];
    for (int i = 0; i < 2; ++i) {
        axes[2 * i][0] = std::cos(s[i]->c * kDeg), axes[2 * i][1] = std::sin(s[i]->c * kDeg);
        axes[2 * i + 1][0] = -axes[2 * i][1], axes[2 * i + 1][1] = axes[2 * i][0];
    }
    for (const auto& n : axes) {
        double lo[2], hi[2];
        for (int i = 0; i < 2; ++i) {
            const double centre = s[i]->x * n[0] + s[i]->y * n[1];
            const double cs = std::cos(s[i]->c * kDeg), sn = std::sin(s[i]->c * kDeg);
            const double r = 0.5 * a * (std::fabs(cs * n[0] + sn * n[1]) + std::fabs(-sn * n[0] + cs * n[1]));
            lo[i] = centre - r, hi[i] = centre + r;
        }
        if (hi[0] <= lo[1] + 1e-9 || hi[1] <= lo[0] + 1e-9) return false;
    }
    return true;
}

}  // namespace

// examples/planar_group.json: the environment, the track and both movers
// join a planar group (its member count read through the object port); the movers' swap and a JoinTrack in front of the
// mover running on the track are held apart by the group's reservations:
// no cycle of the planar trace has the two footprints overlapping, and every
// command ends Done or with its code logged.
TEST(PlanarGroupExample, TheGroupKeepsTheMoversApart) {
    const std::string trace = ::testing::TempDir() + "planar_group.csv";
    const std::string out =
        RunKvhost("run " + std::string(KV_TEST_EXAMPLE_DIR) + "/planar_group.json --planar-trace " + trace + " 2>&1");
    ASSERT_NE(out.find("kvhost: ok\n\nexit status 0"), std::string::npos) << out;
    for (const char* line : {"\"Group\" (0x05030800): OP\n",
                             "commands[0] (\"MoverEnable\") on \"Group\" (0x05030800): Done\n",
                             "commands[4] (\"AddToGroup\") on \"Environment\" (0x05030200): Done\n",
                             "commands[5] (\"AddToGroup\") on \"Track\" (0x05030700): Done\n",
                             "commands[6] (\"AddToGroup\") on \"Mover 1\" (0x05030300): Done\n",
                             "commands[7] (\"AddToGroup\") on \"Mover 2\" (0x05030301): Done\n",
                             // The swap: each straight path blocked by the other mover.
                             "commands[8] (\"MoveToPosition\") on \"Mover 1\" (0x05030300): Done, error 0x98118186, "
                             "detail {0x0503030100000004, 302}\n",
                             "commands[9] (\"MoveToPosition\") on \"Mover 2\" (0x05030301): Done, error 0x98118186, "
                             "detail {0x0503030000000004, 302}\n",
                             "commands[10] (\"JoinTrack\") on \"Mover 1\" (0x05030300): Done\n",
                             // The approach to the track's end, in front of the running mover,
                             // refused by the corridor it claims.
                             "commands[12] (\"JoinTrack\") on \"Mover 2\" (0x05030301): Done, error 0x98118186, "
                             "detail {0x0503070000000004, 303}\n",
                             "commands[11] (\"MoveOnTrack\") on \"Mover 1\" (0x05030300): Done\n",
                             "8.800 s commands[13] (\"RemoveFromGroup\") on \"Mover 2\" (0x05030301): Done\n",
                             // The member count through the object port: the environment, the
                             // track and both movers; then without Mover 2.
                             "0.151 s pexParameter[0] read 0x05030800 of group 0x050300C9: result 0x00000000, "
                             "4 bytes: 04000000\n",
                             "8.901 s pexParameter[1] read 0x05030800 of group 0x050300C9: result 0x00000000, "
                             "4 bytes: 03000000\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    EXPECT_EQ(out.find("last state never completed"), std::string::npos) << out;
    std::ifstream file(trace);
    std::string line;
    std::map<std::string, std::map<std::string, MoverRow>> rows;
    while (std::getline(file, line)) {
        if (line.rfind("stator", 0) == 0 || line.rfind("time_s", 0) == 0) continue;
        std::stringstream s(line);
        std::string f[5];
        for (auto& field : f) std::getline(s, field, ',');
        rows[f[0]][f[1]] = {std::stod(f[2]), std::stod(f[3]), std::stod(f[4])};
    }
    ASSERT_EQ(rows.size(), 9000u);
    // The test itself: side by side, turned into each other, corner to corner.
    ASSERT_TRUE(SquaresOverlap({0, 0, 0}, {150, 0, 0}, 155.0));
    ASSERT_FALSE(SquaresOverlap({0, 0, 0}, {155, 0, 0}, 155.0));
    ASSERT_TRUE(SquaresOverlap({0, 0, 0}, {180, 0, 45}, 155.0));
    ASSERT_FALSE(SquaresOverlap({0, 0, 0}, {190, 0, 45}, 155.0));
    ASSERT_FALSE(SquaresOverlap({0, 0, 0}, {156, 156, 0}, 155.0));
    for (const auto& [time, movers] : rows) {
        ASSERT_EQ(movers.size(), 2u) << time;
        ASSERT_FALSE(SquaresOverlap(movers.at("0x05030300"), movers.at("0x05030301"), 155.0)) << time;
    }
    // Mover 1 at the track's end, Mover 2 where it stood.
    const auto& last = rows.rbegin()->second;
    EXPECT_NEAR(last.at("0x05030300").x, 600.0, 1e-6);
    EXPECT_NEAR(last.at("0x05030300").y, 170.0, 1e-6);
    EXPECT_NEAR(last.at("0x05030301").y, 360.0, 1e-6);
}

namespace {

// Mover 2's window moved over Mover 1's (partly, by 52 or 60 bytes, or
// the same window): refused at load naming both movers, nothing run; each
// mover would write its records through the other's pointer variables.
TEST(PlanarMoversExample, WindowsOfTwoMoversOverEachOtherAreRefusedAtLoad) {
    const std::string example = Example("planar_movers.json");
    const std::string second = "\"00040305010000004000000040000000\"";
    ASSERT_EQ(example.find(second), example.rfind(second));
    ASSERT_NE(example.find(second), std::string::npos);
    for (const uint32_t offset : {52u, 60u, 0u}) {
        SCOPED_TRACE(offset);
        std::string config = example;
        char window[40];
        std::snprintf(window, sizeof window, "\"0004030501000000%02X00000040000000\"", offset);
        config.replace(config.find(second), second.size(), window);
        const std::string path = ::testing::TempDir() + "planar_movers_windows.json";
        std::ofstream(path) << config;
        const std::string out = RunKvhost("run " + path + " 2>&1");
        EXPECT_NE(out.find("(\"Mover 2\").parameters[1].value: the window at " + std::to_string(offset) +
                           " (64 bytes) of data area 1 of 0x05030400 overlaps that of objects[11] (\"Mover 1\") "
                           "at 0 (64 bytes)\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("\nexit status 2\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("AddressSanitizer"), std::string::npos) << out;
    }
}

// A mover's window in the PLC memory other than the block the memory gives
// it (beyond the blocks, the other mover's block, or none listed for it):
// refused before anything runs, naming the window, the memory and the block
// it gives, where the mover's mapping would fail at SAFEOP to OP with a bare
// code or the PLC side read the other mover's pointers.
TEST(PlanarMoversExample, AWindowOtherThanTheMoversBlockIsRefusedNamingTheBlock) {
    const std::string example = Example("planar_movers.json");
    const std::string first = "\"00040305010000000000000040000000\"";
    const std::string second = "\"00040305010000004000000040000000\"";
    const std::string movers = "\"0003030501030305\"";
    for (const std::string& s : {first, second, movers}) ASSERT_EQ(example.find(s), example.rfind(s)) << s;
    const std::string memory = " of data area 1 of 0x05030400 (objects[10] (\"PLC memory\")) ";
    struct Case {
        const char* what;
        std::string from, to, message;
    };
    const Case cases[] = {
        {"beyond the blocks", second, "\"00040305010000008000000040000000\"",
         "objects[12] (\"Mover 2\").parameters[1].value: the window at 128 (64 bytes)" + memory +
             "is not the block it gives this mover, mover 2 of its 2 (0x05FF00A0): data area 1 at 64 (64 bytes)\n"},
        {"another data area", first, "\"00040305020000000000000040000000\"",
         "objects[11] (\"Mover 1\").parameters[1].value: the window at 0 (64 bytes) of data area 2 of 0x05030400 "
         "(objects[10] (\"PLC memory\")) is not the block it gives this mover, mover 1 of its 2 (0x05FF00A0): data "
         "area 1 at 0 (64 bytes)\n"},
        {"the blocks swapped", movers, "\"0103030500030305\"",
         "objects[11] (\"Mover 1\").parameters[1].value: the window at 0 (64 bytes)" + memory +
             "is not the block it gives this mover, mover 2 of its 2 (0x05FF00A0): data area 1 at 64 (64 bytes)\n"},
        {"not listed", movers, "\"00030305\"",
         "objects[12] (\"Mover 2\").parameters[1].value: the window at 64 (64 bytes)" + memory +
             "is no block of it: its movers (0x05FF00A0) are 0x05030300, not 0x05030301\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string config = example;
        config.replace(config.find(c.from), c.from.size(), c.to);
        const std::string path = ::testing::TempDir() + "planar_movers_block.json";
        std::ofstream(path) << config;
        const std::string out = RunKvhost("run " + path + " 2>&1");
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_NE(out.find("\nexit status 2\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("SAFEOP"), std::string::npos) << out;
        EXPECT_EQ(out.find("AddressSanitizer"), std::string::npos) << out;
    }
}

// Mover 2 sent, after its halt, to targets named in the coordinate system's
// frame (1): off every stator and beyond the floor's end both are refused
// with 0x98118183 (the free planner's routing, detail kind 6) and it stays
// where it stood; a target on the stators in the same frame is reached.
TEST(PlanarMoversExample, AFreeMoveLeavingTheStatorsIsRefused) {
    std::string config = Example("planar_movers.json");
    const std::string end = "\n    }\n  ],\n  \"run\": {\n    \"timeMs\": 8500\n  }";
    ASSERT_NE(config.find(end), std::string::npos);
    config.replace(config.find(end), end.size(),
                   "\n    },\n"
                   "    {\"timeMs\": 7000, \"axis\": \"0x05030301\", \"command\": \"MoveToPosition\", "
                   "\"x\": 360.0, \"y\": 700.0, \"part\": 1},\n"
                   "    {\"timeMs\": 7100, \"axis\": \"0x05030301\", \"command\": \"MoveToPosition\", "
                   "\"x\": 900.0, \"y\": 240.0, \"part\": 1},\n"
                   "    {\"timeMs\": 7200, \"axis\": \"0x05030301\", \"command\": \"MoveToPosition\", "
                   "\"x\": 600.0, \"y\": 360.0, \"part\": 1}\n"
                   "  ],\n  \"run\": {\n    \"timeMs\": 10500\n  }");
    const std::string path = ::testing::TempDir() + "planar_movers_off_stators.json";
    const std::string trace = ::testing::TempDir() + "planar_movers_off_stators.csv";
    std::ofstream(path) << config;
    const std::string out = RunKvhost("run " + path + " --planar-trace " + trace + " 2>&1");
    ASSERT_NE(out.find("kvhost: ok\n\nexit status 0"), std::string::npos) << out;
    for (const char* line :
         {"7.000 s commands[8] (\"MoveToPosition\") on \"Mover 2\" (0x05030301): Done, error 0x98118183, "
          "detail {0x0000000000000006, 0}\n",
          "7.100 s commands[9] (\"MoveToPosition\") on \"Mover 2\" (0x05030301): Done, error 0x98118183, "
          "detail {0x0000000000000006, 0}\n",
          "commands[10] (\"MoveToPosition\"): result 0x00000000, last state Done\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    std::ifstream file(trace);
    std::string line;
    std::map<int64_t, MoverRow> second;  // by the cycle's millisecond
    while (std::getline(file, line)) {
        if (line.rfind("stator", 0) == 0 || line.rfind("time_s", 0) == 0) continue;
        std::stringstream s(line);
        std::string f[5];
        for (auto& field : f) std::getline(s, field, ',');
        if (f[1] == "0x05030301")
            second[std::llround(std::stod(f[0]) * 1000.0)] = {std::stod(f[2]), std::stod(f[3]), std::stod(f[4])};
    }
    ASSERT_TRUE(second.count(6999) && second.count(7199));
    ASSERT_EQ(second.rbegin()->first, 10499);
    const MoverRow before = second.at(6999), refused = second.at(7199);
    EXPECT_EQ(refused.x, before.x);
    EXPECT_EQ(refused.y, before.y);
    for (const auto& [time, row] : second) {
        EXPECT_TRUE(row.x >= 0.0 && row.x <= 720.0 && row.y >= 0.0 && row.y <= 480.0) << time;
    }
    EXPECT_NEAR(second.rbegin()->second.x, 600.0, 1e-6);
    EXPECT_NEAR(second.rbegin()->second.y, 360.0, 1e-6);
}

// examples/planar_part_tracks.json: Track A on part 1 leads into Track B on
// part 2 where the two parts meet. Part 2 moves away and back while the
// mover only stands on A; while the mover crosses onto B it holds the
// parts' pair and part 2 may not leave its place. The mover ends at B's
// position 100, 580 in the coordinate system.
TEST(PlanarPartTracksExample, APartStaysInPlaceWhileAMoverCrossesOntoItsTrack) {
    const std::string trace = ::testing::TempDir() + "planar_part_tracks.csv";
    const std::string out = axis_trace_support::RunKvhost(
        "run " + std::string(KV_TEST_EXAMPLE_DIR) + "/planar_part_tracks.json --planar-trace " + trace + " 2>&1");
    ASSERT_NE(out.find("kvhost: ok\n\nexit status 0"), std::string::npos) << out;
    for (const char* line : {"1.000 s commands[4] (\"ActivatePosition\") on \"Environment\" (0x05030200): Done\n",
                             "1.500 s commands[5] (\"ActivatePosition\") on \"Environment\" (0x05030200): Done\n",
                             "2.500 s commands[7] (\"ActivatePosition\") on \"Environment\" (0x05030200): Done, "
                             "error 0x9811813E\n",
                             "commands[6] (\"MoveOnTrack\"): result 0x00000000, last state Done\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    std::ifstream file(trace);
    std::string line, last;
    while (std::getline(file, line))
        if (line.rfind("stator", 0) != 0) last = line;
    std::stringstream s(last);
    std::string f[12];
    for (auto& field : f) std::getline(s, field, ',');
    EXPECT_EQ(f[10], std::to_string(0x05030701)) << last;
    EXPECT_NEAR(std::stod(f[11]), 100.0, 1e-9) << last;
    EXPECT_NEAR(std::stod(f[2]), 580.0, 1e-9) << last;
    EXPECT_NEAR(std::stod(f[3]), 120.0, 1e-9) << last;
}

}  // namespace
