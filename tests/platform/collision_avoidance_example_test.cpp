// kvhost runs examples/collision_avoidance.json: two legacy axes on one
// rail of a collision-avoidance group. The follower moves into the
// standing leader and is held at the group's gap; once the leader moves
// off, both moves end at their targets. The trace is checked cycle by
// cycle: the gap, the follower's limits (also as differences of its
// positions and velocities), its rest and its guarded flag.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>

#include "axis_trace_support.h"

namespace {

using axis_trace_support::RunKvhost;

struct Row {
    double p, v, a;
    bool guarded;
};
// By cycle time: the leader's row and the follower's.
using Trace = std::map<long, std::pair<Row, Row>>;

constexpr const char* kLeader = "0x05010010";
constexpr const char* kFollower = "0x05010020";

Trace ReadTrace(const std::string& path) {
    Trace trace;
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    while (std::getline(file, line)) {
        std::stringstream s(line);
        std::string f[8];
        for (auto& field : f) std::getline(s, field, ',');
        const long ms = std::lround(std::stod(f[0]) * 1000.0);
        const Row r{std::stod(f[2]), std::stod(f[3]), std::stod(f[4]), f[7] == "1"};
        if (f[1] == kLeader) trace[ms].first = r;
        if (f[1] == kFollower) trace[ms].second = r;
    }
    return trace;
}

std::string RunWithTrace(const std::string& config, const std::string& trace) {
    return RunKvhost("run " + config + " --axis-trace " + trace + " 2>&1");
}

// The follower's rest against the standing leader at 600 for a gap.
void ExpectHeldAt(const Trace& trace, double gap) {
    const double rest = 600.0 - gap;
    size_t held = 0;
    const Row* before = nullptr;
    for (const auto& [ms, rows] : trace) {
        const Row& leader = rows.first;
        const Row& follower = rows.second;
        ASSERT_GE(leader.p - follower.p, gap - 1e-6) << ms;
        ASSERT_LE(std::fabs(follower.v), 100.0 + 1e-9) << ms;
        ASSERT_LE(std::fabs(follower.a), 500.0 + 1e-9) << ms;
        // The columns against the positions themselves, one cycle apart: no
        // step hides behind a reported velocity or acceleration.
        if (before) {
            ASSERT_LE(std::fabs(follower.p - before->p) / 1e-3, 100.0 + 1e-6) << ms;
            ASSERT_LE(std::fabs(follower.v - before->v) / 1e-3, 500.0 + 1e-6) << ms;
        }
        before = &follower;
        if (ms >= 7000 && ms < 10000) {
            EXPECT_EQ(leader.p, 600.0) << ms;
            EXPECT_NEAR(follower.p, rest, 1e-6) << ms;
            EXPECT_EQ(follower.v, 0.0) << ms;
            EXPECT_TRUE(follower.guarded) << ms;
            ++held;
        }
    }
    EXPECT_EQ(held, 3000u);
}

// The example with its commands and run replaced by `tail` (from
// "commands" on), written to a temporary file.
std::string ExampleWithCommands(const std::string& tail, const std::string& name) {
    std::ifstream in(std::string(KV_TEST_EXAMPLE_DIR) + "/collision_avoidance.json");
    std::stringstream text;
    text << in.rdbuf();
    const std::string config = text.str();
    const size_t from = config.find("\"commands\"");
    EXPECT_NE(from, std::string::npos);
    const std::string path = ::testing::TempDir() + name;
    std::ofstream(path) << config.substr(0, from) + tail;
    return path;
}

// Each line in order in the output.
void ExpectInOrder(const std::string& out, std::initializer_list<const char*> lines) {
    size_t at = 0;
    for (const char* line : lines) {
        const size_t found = out.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << out;
        at = found;
    }
}

}  // namespace

TEST(CollisionAvoidanceExample, TheFollowerIsHeldAtTheGapUntilTheLeaderMovesOff) {
    const std::string path = ::testing::TempDir() + "collision_avoidance_trace.csv";
    const std::string out = RunWithTrace(std::string(KV_TEST_EXAMPLE_DIR) + "/collision_avoidance.json", path);
    ASSERT_NE(out.find("kvhost: ok\n\nexit status 0"), std::string::npos) << out;
    for (const char* line : {"commands[0] (\"AddAxisToGroup\") on \"Rail\" (0x05030200): Done\n",
                             "commands[1] (\"AddAxisToGroup\") on \"Rail\" (0x05030200): Done\n",
                             "commands[3] (\"MoveAbsoluteCA\") on \"Follower\" (0x05030102): Done\n",
                             "commands[4] (\"MoveAbsoluteCA\") on \"Leader\" (0x05030101): Done\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    const Trace trace = ReadTrace(path);
    ASSERT_EQ(trace.size(), 26000u);
    ExpectHeldAt(trace, 100.0);
    // Free again once the leader left: not held while it stands at its target.
    const auto& [leader, follower] = trace.rbegin()->second;
    EXPECT_NEAR(leader.p, 2000.0, 1e-6);
    EXPECT_NEAR(follower.p, 900.0, 1e-6);
    EXPECT_FALSE(follower.guarded);
    bool moved = false;
    for (const auto& [ms, rows] : trace)
        if (ms > 10000 && ms < 14000) moved = moved || rows.second.p > 500.0 + 1.0;
    EXPECT_TRUE(moved);
}

TEST(CollisionAvoidanceExample, ASmallerDefaultGapHoldsTheFollowerCloser) {
    std::ifstream in(std::string(KV_TEST_EXAMPLE_DIR) + "/collision_avoidance.json");
    std::stringstream text;
    text << in.rdbuf();
    std::string config = text.str();
    const std::string gap = R"({"pid": "0x05094015", "type": "f64", "value": 100})";
    const size_t at = config.find(gap);
    ASSERT_NE(at, std::string::npos);
    config.replace(at, gap.size(), R"({"pid": "0x05094015", "type": "f64", "value": 50})");
    const std::string path = ::testing::TempDir() + "collision_avoidance_gap50.json";
    std::ofstream(path) << config;
    const std::string trace = ::testing::TempDir() + "collision_avoidance_gap50.csv";
    const std::string out = RunWithTrace(path, trace);
    ASSERT_NE(out.find("kvhost: ok\n\nexit status 0"), std::string::npos) << out;
    ExpectHeldAt(ReadTrace(trace), 50.0);
}

// The group's own rows on the example's rail: halt, a forced error that
// reaches the axes, the reset that clears it, a stop held until the
// requester releases it, and the axes leaving one by ident and then all.
TEST(CollisionAvoidanceExample, TheGroupRowsReachTheGroupAndItsAxes) {
    const std::string g = R"("group": "0x05030200", )";
    const std::string path = ExampleWithCommands(R"("commands": [
    {"timeMs": 50, )" + g + R"("command": "AddAxisToGroup", "kind": 2, "value": 1, "axis": "0x05030101"},
    {"timeMs": 50, )" + g + R"("command": "AddAxisToGroup", "kind": 2, "value": 2, "axis": "0x05030102"},
    {"timeMs": 100, )" + g + R"("command": "GroupEnable"},
    {"timeMs": 200, )" + g + R"("command": "GroupHalt", "deceleration": 500, "jerk": 5000},
    {"timeMs": 300, )" + g + R"("command": "ForceGroupError", "errorValue": "0x4711"},
    {"timeMs": 400, )" + g + R"("command": "GroupReset"},
    {"timeMs": 500, )" + g + R"("command": "GroupStop", "deceleration": 500, "jerk": 5000, "releaseMs": 700},
    {"timeMs": 900, )" + g + R"("command": "RemoveAxisFromGroup", "kind": 2, "value": 2},
    {"timeMs": 1000, )" + g + R"("command": "UngroupAllAxes"},
    {"timeMs": 1100, )" + g + R"("command": "GroupDisable"}],
  "run": {"timeMs": 1500}
}
)",
                                                 "collision_avoidance_rows.json");
    const std::string out = RunKvhost("run " + path + " 2>&1");
    ASSERT_NE(out.find("kvhost: ok\n\nexit status 0"), std::string::npos) << out;
    ExpectInOrder(out, {
                           "0.202 s commands[3] (\"GroupHalt\") on \"Rail\" (0x05030200): Done\n",
                           "0.300 s \"Follower\" (0x05030102): axis state Error\n",
                           "0.402 s commands[5] (\"GroupReset\") on \"Rail\" (0x05030200): Done\n",
                           "0.402 s \"Follower\" (0x05030102): axis state Standstill\n",
                           "0.501 s \"Follower\" (0x05030102): axis state Stopping\n",
                           // The axes stay stopping until the requester lets go at 0.7 s.
                           "0.701 s \"Follower\" (0x05030102): axis state Standstill\n",
                           "0.901 s commands[7] (\"RemoveAxisFromGroup\") on \"Rail\" (0x05030200): Done\n",
                           "0.901 s \"Follower\" (0x05030102): axis state Disabled\n",
                           "1.001 s commands[8] (\"UngroupAllAxes\") on \"Rail\" (0x05030200): Done\n",
                           "1.001 s \"Leader\" (0x05030101): axis state Disabled\n",
                           "commands[4] (\"ForceGroupError\"): result 0x00000000",
                           "commands[9] (\"GroupDisable\"): result 0x00000000",
                       });
}

// The legacy axis's own rows on the example's rail: a relative move, a
// second one halted while it cruises, track activations, and a gear-in
// to the leader that follows it at the offset of its sync positions.
TEST(CollisionAvoidanceExample, TheAxisRowsMoveHaltAndGearTheFollower) {
    const std::string g = R"("group": "0x05030200", )";
    const std::string f = R"("axis": "0x05030102", )";
    const std::string dyn = R"("dynLimit": {"velocity": 100, "acceleration": 500, "deceleration": 500, "jerk": 5000})";
    const std::string path = ExampleWithCommands(R"("commands": [
    {"timeMs": 50, )" + g + R"("command": "AddAxisToGroup", "kind": 2, "value": 1, "axis": "0x05030101"},
    {"timeMs": 50, )" + g + R"("command": "AddAxisToGroup", "kind": 2, "value": 2, "axis": "0x05030102"},
    {"timeMs": 100, )" + g + R"("command": "GroupEnable"},
    {"timeMs": 200, )" + f + R"("command": "MoveRelativeCA", "positionDistance": 300, )" + dyn + R"(},
    {"timeMs": 4000, )" + f + R"("command": "MoveRelativeCA", "positionDistance": 100, )" + dyn + R"(},
    {"timeMs": 4300, )" + f + R"("command": "HaltCA", "dynLimit": {"deceleration": 500, "jerk": 5000}},
    {"timeMs": 4700, )" + f + R"("command": "ActivateTrack"},
    {"timeMs": 4800, "axis": "0x05030101", "command": "ActivateTrack", "track": "0x05030999"},
    {"timeMs": 5000, )" + f + R"("command": "GearInPosCA", "master": "0x05030101", "masterSyncPosition": 900,
     "slaveSyncPosition": 630, "dynLimit": {"velocity": 200, "acceleration": 1000, "deceleration": 1000, "jerk": 10000}},
    {"timeMs": 5100, "axis": "0x05030101", "command": "MoveAbsoluteCA", "targetPosition": 1200, )" + dyn + R"(}],
  "run": {"timeMs": 14000}
}
)",
                                                 "collision_avoidance_axis_rows.json");
    const std::string tracePath = ::testing::TempDir() + "collision_avoidance_axis_rows.csv";
    const std::string out = RunWithTrace(path, tracePath);
    ASSERT_NE(out.find("kvhost: ok\n\nexit status 0"), std::string::npos) << out;
    ExpectInOrder(out, {
                           "3.499 s commands[3] (\"MoveRelativeCA\") on \"Follower\" (0x05030102): Done\n",
                           "4.300 s commands[4] (\"MoveRelativeCA\") on \"Follower\" (0x05030102): Aborted\n",
                           "4.300 s commands[5] (\"HaltCA\") on \"Follower\" (0x05030102): Active\n",
                           "commands[5] (\"HaltCA\") on \"Follower\" (0x05030102): Done\n",
                           "4.700 s commands[6] (\"ActivateTrack\") on \"Follower\" (0x05030102): Done\n",
                           "4.800 s commands[7] (\"ActivateTrack\") on \"Leader\" (0x05030101): refused (0x9811816D)",
                           "5.000 s commands[8] (\"GearInPosCA\") on \"Follower\" (0x05030102): Active\n",
                           "commands[9] (\"MoveAbsoluteCA\") on \"Leader\" (0x05030101): Done\n",
                           // Coupled to the end: ended by the axis going down.
                           "14.000 s commands[8] (\"GearInPosCA\") on \"Follower\" (0x05030102): Done, error 0x98118152\n",
                       });
    const Trace trace = ReadTrace(tracePath);
    ASSERT_EQ(trace.size(), 14000u);
    for (const auto& [ms, rows] : trace) {
        const Row& leader = rows.first;
        const Row& follower = rows.second;
        ASSERT_GE(leader.p - follower.p, 100.0 - 1e-6) << ms;
        // Moved 300 from 0; the second move reached its cruise (100 after
        // 0.3 s, 15 covered) when the halt came: a jerk-limited stop from
        // 100 at 500 and 5000 covers 15 more.
        if (ms >= 3500 && ms < 4000) {
            EXPECT_NEAR(follower.p, 300.0, 1e-6) << ms;
        }
        if (ms >= 4600 && ms < 5000) {
            EXPECT_NEAR(follower.p, 330.0, 1e-6) << ms;
        }
        // Synchronised 1:1 once the leader passed 900: the slave at 630 there.
        if (ms >= 9000) {
            EXPECT_NEAR(follower.p, leader.p - 270.0, 1e-6) << ms;
        }
        ASSERT_LE(std::fabs(follower.v), 200.0 + 1e-9) << ms;
    }
    EXPECT_NEAR(trace.rbegin()->second.first.p, 1200.0, 1e-6);
}

// With the follower's arrival monitoring on, a halted move leaves no target
// to arrive at: the axis stands where the halt left it, past the arrival
// time, without an NC error.
TEST(CollisionAvoidanceExample, AHaltedMoveIsNoLateArrival) {
    const std::string f = R"("axis": "0x05030102", )";
    std::string path = ExampleWithCommands(R"("commands": [
    {"timeMs": 50, "group": "0x05030200", "command": "AddAxisToGroup", "kind": 2, "value": 2, "axis": "0x05030102"},
    {"timeMs": 100, "group": "0x05030200", "command": "GroupEnable"},
    {"timeMs": 200, )" + f + R"("command": "MoveRelativeCA", "positionDistance": 100,
     "dynLimit": {"velocity": 100, "acceleration": 500, "deceleration": 500, "jerk": 5000}},
    {"timeMs": 500, )" + f + R"("command": "HaltCA", "dynLimit": {"deceleration": 500, "jerk": 5000}}],
  "run": {"timeMs": 7000}
}
)",
                                           "collision_avoidance_halted.json");
    // The follower's NC with its arrival monitoring (5 s) on.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::string config = text.str();
    const std::string off = R"({"name": "ArrivalMonitoringEnabled", "value": false},)";
    const size_t follower = config.find(off, config.find("\"NC axis 2\""));
    ASSERT_NE(follower, std::string::npos);
    config.erase(follower, off.size());
    std::ofstream(path) << config;
    const std::string out = RunKvhost("run " + path + " 2>&1");
    ASSERT_NE(out.find("kvhost: ok\n\nexit status 0"), std::string::npos) << out;
    ExpectInOrder(out, {"0.500 s commands[2] (\"MoveRelativeCA\") on \"Follower\" (0x05030102): Aborted\n",
                        "commands[3] (\"HaltCA\") on \"Follower\" (0x05030102): Done\n"});
    EXPECT_EQ(out.find("\"NC axis 2\" (0x05010020): NC: error"), std::string::npos) << out;
    EXPECT_EQ(out.find("\"Follower\" (0x05030102): axis state Error"), std::string::npos) << out;
}

// The collision-avoidance rows stand in for the PLC blocks: a row the
// block's checks refuse prints the block's ErrorID and submits nothing, so
// the follower never moves. The move's direction and turns, and a gear-in
// whose master is the follower itself, are refused as the blocks refuse them.
TEST(CollisionAvoidanceExample, ARowTheBlockRefusesSubmitsNothing) {
    const std::string dyn = R"("dynLimit": {"velocity": 100, "acceleration": 500, "deceleration": 500, "jerk": 5000})";
    struct Case {
        const char* name;
        const char* command;
        std::string fields;
        const char* errorId;
    };
    const Case cases[] = {
        {"velocity", "MoveAbsoluteCA",
         R"("targetPosition": 300, "dynLimit": {"velocity": -100, "acceleration": 500, "deceleration": 500, )"
         R"("jerk": 5000})",
         "0x8146"},
        {"gap", "MoveAbsoluteCA", R"("targetPosition": 300, "gap": -20, )" + dyn, "0x8148"},
        {"jerk", "MoveAbsoluteCA",
         R"("targetPosition": 300, "dynLimit": {"velocity": 100, "acceleration": 500, "deceleration": 500, "jerk": 5})",
         "0x8140"},
        {"direction", "MoveAbsoluteCA", R"("targetPosition": 300, "direction": 4, )" + dyn, "0x8148"},
        {"turns_without_a_way_round", "MoveAbsoluteCA", R"("targetPosition": 300, "direction": 2, "turns": 1, )" + dyn,
         "0x818D"},
        {"turns_in_direction_0", "MoveAbsoluteCA", R"("targetPosition": 300, "turns": 3, )" + dyn, "0x818D"},
        {"master_the_slave", "GearInPosCA",
         R"("master": "0x05030102", "masterSyncPosition": 100, "slaveSyncPosition": 100, )" + dyn, "0x816F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = ExampleWithCommands(std::string(R"("commands": [
    {"timeMs": 50, "group": "0x05030200", "command": "AddAxisToGroup", "kind": 2, "value": 1, "axis": "0x05030101"},
    {"timeMs": 50, "group": "0x05030200", "command": "AddAxisToGroup", "kind": 2, "value": 2, "axis": "0x05030102"},
    {"timeMs": 100, "group": "0x05030200", "command": "GroupEnable"},
    {"timeMs": 200, "axis": "0x05030102", "command": ")") +
                                                         c.command + "\", " + c.fields + R"(}],
  "run": {"timeMs": 1000}
}
)",
                                                     std::string("collision_avoidance_refused_") + c.name + ".json");
        const std::string tracePath = ::testing::TempDir() + "collision_avoidance_refused.csv";
        const std::string out = RunWithTrace(path, tracePath);
        ASSERT_NE(out.find("kvhost: ok\n\nexit status 0"), std::string::npos) << out;
        const std::string row = std::string("commands[3] (\"") + c.command + "\")";
        EXPECT_NE(out.find("0.200 s " + row + " on \"Follower\" (0x05030102): refused by the block's checks, ErrorID " +
                           c.errorId + "\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find(row + ": ErrorID " + c.errorId + ", not submitted\n"), std::string::npos) << out;
        EXPECT_EQ(out.find(row + " on \"Follower\" (0x05030102): Active"), std::string::npos) << out;
        const Trace trace = ReadTrace(tracePath);
        ASSERT_EQ(trace.size(), 1000u);
        for (const auto& [ms, rows] : trace) ASSERT_EQ(rows.second.p, 0.0) << ms;
    }
}

// examples/collision_avoidance_head_on.json: two rails, each a leader at 600
// sent back to 0 and a follower at 0 sent to 900 at the same time; on rail
// A the leader at {150, 800, 800, 8000}, on rail B both at {100, 500, 500,
// 5000}. Each guard predicts the other's stop with the limits it moves
// with, so the gap of 100 holds in every cycle.
TEST(CollisionAvoidanceExample, HeadOnBothKeepTheGapAtTheirOwnLimits) {
    const std::string path = ::testing::TempDir() + "collision_avoidance_head_on.csv";
    const std::string out = RunWithTrace(std::string(KV_TEST_EXAMPLE_DIR) + "/collision_avoidance_head_on.json", path);
    ASSERT_NE(out.find("kvhost: ok\n\nexit status 0"), std::string::npos) << out;
    for (const char* line : {"commands[6] (\"MoveAbsoluteCA\") on \"Follower A\" (0x05030102): Active\n",
                             "commands[7] (\"MoveAbsoluteCA\") on \"Leader A\" (0x05030101): Active\n",
                             "commands[8] (\"MoveAbsoluteCA\") on \"Follower B\" (0x05030104): Active\n",
                             "commands[9] (\"MoveAbsoluteCA\") on \"Leader B\" (0x05030103): Active\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    // By cycle time and NC axis: the row.
    std::map<long, std::map<std::string, Row>> trace;
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    while (std::getline(file, line)) {
        std::stringstream s(line);
        std::string f[8];
        for (auto& field : f) std::getline(s, field, ',');
        trace[std::lround(std::stod(f[0]) * 1000.0)][f[1]] = {std::stod(f[2]), std::stod(f[3]), std::stod(f[4]),
                                                             f[7] == "1"};
    }
    ASSERT_EQ(trace.size(), 8000u);
    struct Pair {
        const char *leader, *follower;
        double leaderV, leaderA;
    };
    for (const Pair& p : {Pair{"0x05010010", "0x05010020", 150.0, 800.0}, Pair{"0x05010030", "0x05010040", 100.0, 500.0}}) {
        SCOPED_TRACE(p.leader);
        bool guarded = false;
        for (const auto& [ms, rows] : trace) {
            const Row& leader = rows.at(p.leader);
            const Row& follower = rows.at(p.follower);
            ASSERT_GE(leader.p - follower.p, 100.0 - 1e-6) << ms;
            ASSERT_LE(std::fabs(follower.v), 100.0 + 1e-9) << ms;
            ASSERT_LE(std::fabs(follower.a), 500.0 + 1e-9) << ms;
            ASSERT_LE(std::fabs(leader.v), p.leaderV + 1e-9) << ms;
            ASSERT_LE(std::fabs(leader.a), p.leaderA + 1e-9) << ms;
            guarded = guarded || follower.guarded || leader.guarded;
        }
        EXPECT_TRUE(guarded);
        // Both at rest by the end, the gap apart.
        const auto& last = trace.rbegin()->second;
        EXPECT_NEAR(last.at(p.leader).p - last.at(p.follower).p, 100.0, 1e-6);
        EXPECT_EQ(last.at(p.leader).v, 0.0);
        EXPECT_EQ(last.at(p.follower).v, 0.0);
    }
}
