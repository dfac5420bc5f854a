// kvhost runs examples/legacy_axis.json: a legacy axis on the host's NC axis 1
// takes an error, is reset, and has a move refused for want of a group; the
// trace holds a row per cycle for the NC axis. A host NC axis needs an NC
// axis id and its task.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "axis_trace_support.h"

namespace {

using axis_trace_support::RunKvhost;

size_t Find(const std::string& out, const std::string& line, size_t from = 0) {
    const size_t at = out.find(line, from);
    EXPECT_NE(at, std::string::npos) << line << "\n" << out;
    return at;
}

// A configuration with one host NC axis of id `oid` and the parameters `parameters`.
std::string NcAxisConfig(const std::string& name, const std::string& oid, const std::string& parameters) {
    const std::string path = ::testing::TempDir() + name;
    std::ofstream(path) << R"({"modules": ["Movarin.kmx"],
 "tasks": [{"oid": "0x03010010", "name": "MET", "cycleTimeUs": 1000}],
 "objects": [{"class": "HostNcAxis", "oid": ")"
                        << oid << R"(", "name": "NC", "parameters": [)" << parameters << R"(]}],
 "run": {"cycles": 3}})";
    return path;
}

}  // namespace

TEST(LegacyAxisExample, ErrorResetAndARefusedMoveOnTheHostsNcAxis) {
    const std::string trace = ::testing::TempDir() + "legacy_axis_trace.csv";
    const std::string out =
        RunKvhost("run " + std::string(KV_TEST_EXAMPLE_DIR) + "/legacy_axis.json --axis-trace " + trace + " 2>&1");
    ASSERT_NE(out.find("kvhost: ok\n\nexit status 0"), std::string::npos) << out;
    // The refused move still regains control of the NC's setpoints.
    Find(out, "\"NC axis 1\" (Axis ID: 1): Trying to (re)enable external setpoint generation (at SetPos=10.000000)");
    Find(out, "\"NC axis 1\" (Axis ID: 1): Successfully enabled external setpoint generation.");
    Find(out, "\"NC axis 1\" (0x05010010): NC: external setpoints on (0x4000)");
    Find(out, "0.000 s \"Legacy axis 1\" (0x05030101): axis state Disabled");
    Find(out, "1.000 s \"NC axis 1\" (0x05010010): NC: error 0x00004321");
    Find(out, "1.000 s \"Legacy axis 1\" (0x05030101): axis state Error");
    Find(out, "2.000 s \"Legacy axis 1\" (0x05030101): axis state ResetPending");
    // The NC's reset takes its 50 ms; the axis is Disabled in the cycle after.
    Find(out, "2.049 s \"NC axis 1\" (0x05010010): NC: error cleared");
    Find(out, "2.050 s commands[1] (\"Reset\") on \"Legacy axis 1\" (0x05030101): Done");
    Find(out, "2.050 s \"Legacy axis 1\" (0x05030101): axis state Disabled");
    Find(out, "3.000 s commands[2] (\"MoveAbsoluteCA\") on \"Legacy axis 1\" (0x05030101): Done, error 0x98118170");
    Find(out, "commands[0] (\"TriggerError\"): result 0x00000000");

    std::ifstream file(trace);
    std::string header;
    std::getline(file, header);
    EXPECT_EQ(header, "time_s,axis,set_position,set_velocity,set_acceleration,act_position,state,guarded");
    std::string line;
    size_t rows = 0;
    while (std::getline(file, line)) {
        std::stringstream s(line);
        std::string f[8];
        for (auto& field : f) std::getline(s, field, ',');
        ASSERT_EQ(f[1], "0x05010010") << line;
        EXPECT_NEAR(std::stod(f[0]), double(rows) * 1e-3, 1e-12) << line;
        // Held at its start position all along, enabled from the first cycle.
        EXPECT_EQ(std::stod(f[2]), 10.0) << line;
        EXPECT_EQ(std::stod(f[5]), 10.0) << line;
        EXPECT_EQ(f[6], "Standstill") << line;
        EXPECT_EQ(f[7], "0") << line;
        ++rows;
    }
    EXPECT_EQ(rows, 4000u);
}

TEST(LegacyAxisExample, AHostNcAxisNeedsAnNcAxisIdAndItsTask) {
    const std::string task = R"({"name": "Task", "value": "0x03010010"})";
    struct Case {
        const char* oid;
        std::string parameters;
        int status;
        const char* says;
    } cases[] = {
        {"0x05010011", task, 2, "0x05010011 is no NC axis id"},   // not a multiple of 16
        {"0x05011000", task, 2, "0x05011000 is no NC axis id"},   // n = 256
        {"0x05020010", task, 2, "0x05020010 is no NC axis id"},   // another base
        {"0x05010FF0", "", 1, "INIT to PREOP failed"},            // n = 255 without its task
        {"0x05010FF0", task + R"(, {"name": "MaxVelocity", "value": 0})", 1, "INIT to PREOP failed"},
        {"0x05010FF0", task, 0, "kvhost: ok"},
        {"0x05010000", task, 0, "kvhost: ok"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = NcAxisConfig("nc_axis_" + std::to_string(n++) + ".json", c.oid, c.parameters);
        const std::string out = RunKvhost("run " + path + " 2>&1");
        EXPECT_NE(out.find(c.says), std::string::npos) << c.oid << "\n" << out;
        EXPECT_NE(out.find("exit status " + std::to_string(c.status) + "\n"), std::string::npos) << c.oid << "\n"
                                                                                               << out;
    }
}
