// kvhost runs examples/plc_track.json: the collision-avoidance rail of two
// legacy axes driven by a PLC program of Trelvan's, Brisko's and Quandel's
// blocks. Held to the printed block outputs, to the axis trace (the gap in
// force between the axes in every row, the follower's rest at the widened
// gap, both targets reached) and, for the position transforms, to the mover
// blueprint called directly in this process.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "axis_trace_support.h"
#include "host/component_walk.h"
#include "host/host.h"
#include "host/init_param_builder.h"
#include "kinematics/objects/ruk_track_objects.h"
#include "movarin_host_support.h"
#include "runtime/interfaces/legacy_nc_position.h"
#include "runtime/module/class_factory_table.h"

namespace {

using axis_trace_support::RunKvhost;

const std::string kExample = std::string(KV_TEST_EXAMPLE_DIR) + "/plc_track.json";
constexpr double kTrackLength = 2000.0;
constexpr double kLateral = 10.0;
constexpr double kConverted = 1250.0;  // both transforms' input in the example

std::string Text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The set positions by cycle: leader's and follower's.
std::map<long, std::pair<double, double>> ReadPositions(const std::string& path) {
    std::map<long, std::pair<double, double>> rows;
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    while (std::getline(file, line)) {
        std::stringstream s(line);
        std::string time, axis, position;
        std::getline(s, time, ',');
        std::getline(s, axis, ',');
        std::getline(s, position, ',');
        const long ms = std::lround(std::stod(time) * 1000.0);
        (axis == "0x05010010" ? rows[ms].first : rows[ms].second) = std::stod(position);
    }
    return rows;
}

// The value printed after "<block>" ... "<field> " on the first line that
// has both, from `from` on; NaN when there is none.
double Printed(const std::string& out, const std::string& block, const std::string& field, size_t from = 0) {
    for (size_t at = out.find("plc \"" + block + "\"", from); at != std::string::npos;
         at = out.find("plc \"" + block + "\"", at + 1)) {
        const size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end - at);
        const size_t f = line.find(field + " ");
        if (f != std::string::npos && line.find("Done TRUE") != std::string::npos)
            return std::stod(line.substr(f + field.size() + 1));
    }
    return NAN;
}

class PlcTrackExample : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        trace_ = ::testing::TempDir() + "plc_track_axes.csv";
        out_ = RunKvhost("run " + kExample + " --axis-trace " + trace_ + " 2>&1");
    }
    static std::string out_;
    static std::string trace_;
};
std::string PlcTrackExample::out_;
std::string PlcTrackExample::trace_;

TEST_F(PlcTrackExample, EveryBlockEndsDoneInItsOrderWithoutAnError) {
    const std::string& out = out_;
    ASSERT_NE(out.find("kvhost: ok\n\nexit status 0"), std::string::npos) << out;
    size_t at = 0;
    for (const char* line : {
             "plc \"addLeader\" (MC_AddAxisToGroup): Done TRUE, Busy FALSE\n",
             "plc \"addFollower\" (MC_AddAxisToGroup): Done TRUE, Busy FALSE\n",
             "plc \"enable\" (MC_GroupEnable): Done TRUE, Busy FALSE\n",
             "plc reference \"Rail\": Standby\n",
             "0.200 s plc \"followerMove\" (MC_MoveAbsoluteCA): Busy TRUE\n",
             "plc \"followerMove\" (MC_MoveAbsoluteCA): Active TRUE\n",
             "10.000 s plc \"leaderMove\" (MC_MoveAbsoluteCA): Busy TRUE\n",
             // The follower goes on only once the leader moves off.
             "plc \"followerMove\" (MC_MoveAbsoluteCA): Done TRUE, Busy FALSE, Active FALSE\n",
             "plc \"leaderMove\" (MC_MoveAbsoluteCA): Done TRUE, Busy FALSE, Active FALSE\n",
             "25.000 s plc \"halt\" (MC_HaltCA): Busy TRUE\n",
             "plc \"halt\" (MC_HaltCA): Done TRUE, Busy FALSE\n",
             // The axis's answer to the registration is the block's.
             "25.200 s plc \"compensation\" (MC_RegisterCompensation): Busy TRUE\n",
             "plc \"compensation\" (MC_RegisterCompensation): Done TRUE, Busy FALSE\n"}) {
        const size_t found = out.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << out;
        at = found;
    }
    EXPECT_EQ(out.find("Error TRUE"), std::string::npos) << out;
    EXPECT_EQ(out.find("ErrorID"), std::string::npos) << out;
}

TEST_F(PlcTrackExample, TheFollowerKeepsTheGapInForceAndRestsAtTheWidenedGap) {
    const auto rows = ReadPositions(trace_);
    ASSERT_EQ(rows.size(), 26000u);
    size_t held = 0;
    for (const auto& [ms, p] : rows) {
        // 50 until the PLC widens it at 2 s, 150 from then on.
        const double gap = ms < 2000 ? 50.0 : 150.0;
        ASSERT_GE(p.first - p.second, gap - 1e-6) << ms;
        if (ms >= 7000 && ms < 10000) {
            EXPECT_EQ(p.first, 600.0) << ms;
            EXPECT_NEAR(p.second, 600.0 - 150.0, 1e-6) << ms;
            ++held;
        }
    }
    EXPECT_EQ(held, 3000u);
    EXPECT_NEAR(rows.rbegin()->second.first, 2000.0, 1e-6);
    EXPECT_NEAR(rows.rbegin()->second.second, 900.0, 1e-6);
}

// Enabled for one PLC cycle at 8 s: the record of the follower held at the
// gap, no track assigned (ids 0, both positions the axis's own).
TEST_F(PlcTrackExample, TheTrackPositionShowsTheRecordOfItsCycle) {
    const std::string head = "8.000 s plc \"trackPosition\" (MC_ReadTrackPosition): Valid TRUE, TrackPosition1 ";
    const size_t at = out_.find(head);
    ASSERT_NE(at, std::string::npos) << out_;
    const std::string line = out_.substr(at, out_.find('\n', at) - at);
    const std::string value = line.substr(head.size(), line.find(',', head.size()) - head.size());
    EXPECT_EQ(line, head + value + ", TrackId1 0, TrackPosition2 " + value + ", TrackId2 0");
    EXPECT_NEAR(std::stod(value), ReadPositions(trace_).at(8000).second, 1e-9);
    EXPECT_NE(out_.find("8.010 s plc \"trackPosition\" (MC_ReadTrackPosition): Valid FALSE, TrackPosition1 1e+302, "
                        "TrackId1 -1, TrackPosition2 1e+302, TrackId2 -1\n"),
              std::string::npos)
        << out_;
}

// The blocks' results against the blueprint itself, and back through the
// block again in a second run that converts the printed result.
TEST_F(PlcTrackExample, TransformsEqualTheBlueprintAndComeBack) {
    const double toMover = Printed(out_, "toMover", "TransformedPosition");
    const double fromMover = Printed(out_, "fromMover", "TransformedPosition");
    ASSERT_FALSE(std::isnan(toMover)) << out_;
    ASSERT_FALSE(std::isnan(fromMover)) << out_;

    Host host;
    QuietHost(host);
    ASSERT_EQ(host.loader.Load(std::string(KV_TEST_MODULE_DIR) + "/Movarin.kmx"), S_OK_);
    IComponentObject* config = nullptr;
    IComponentObject* track = nullptr;
    IComponentObject* mover = nullptr;
    ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(0x05010092), 0x05010400, 0, "Machine", &config), S_OK_);
    ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(kRukStandardClass), 0x05010401, 0, "Track", &track),
              S_OK_);
    ASSERT_EQ(CreateComponentObject(host.server, ClassIdFrom(kRukMoverBlueprintClass), 0x05010402, 0x05010401,
                                    "Mover", &mover),
              S_OK_);
    InitParamListBuilder rail, lateral;
    rail.Add<double>(kPidRukTotalRailLength, kTrackLength);
    lateral.Add<double>(0x05010024, kLateral);
    ASSERT_EQ(WalkComponentObject(host.server, config, kHostStateOp, nullptr), S_OK_);
    ASSERT_GE(WalkComponentObject(host.server, track, kHostStateOp, rail.List()), 0);
    ASSERT_GE(WalkComponentObject(host.server, mover, kHostStateOp, lateral.List()), 0);
    ILegacyNcPosition* nc = nullptr;
    ASSERT_EQ(mover->QueryInterface(kIidLegacyNcPosition, reinterpret_cast<void**>(&nc)), S_OK_);
    const NcPositionRecord in{0, kConverted, 0.0, 0.0};
    NcPositionRecord onMover{}, onTrack{};
    ASSERT_EQ(nc->TrackToMover(&in, &onMover), S_OK_);
    ASSERT_EQ(nc->MoverToTrack(&in, &onTrack), S_OK_);
    nc->Release();
    EXPECT_EQ(toMover, onMover.position);
    EXPECT_EQ(fromMover, onTrack.position);
    // Off the first straight, so the two lines differ here.
    EXPECT_GT(std::fabs(toMover - kConverted), 1.0);
    EXPECT_EQ(WalkComponentObject(host.server, mover, kHostStateInit, nullptr), S_OK_);
    mover->Release();
    TearDownAndCheckLeaks(host, track, config);

    // There and back: the mover's position converted to the track again.
    std::string text = Text(kExample);
    const std::string from = R"("inputs": {"SourceObjectId": "0x05010402", "TargetObjectId": 0, "Position": 1250})";
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos);
    std::ostringstream back;
    back.precision(17);
    back << R"("inputs": {"SourceObjectId": "0x05010402", "TargetObjectId": 0, "Position": )" << toMover << "}";
    text.replace(at, from.size(), back.str());
    const std::string path = ::testing::TempDir() + "plc_track_back.json";
    std::ofstream(path) << text;
    const std::string out = RunKvhost("run " + path + " 2>&1");
    ASSERT_NE(out.find("kvhost: ok\n\nexit status 0"), std::string::npos) << out;
    const double returned = Printed(out, "fromMover", "TransformedPosition");
    EXPECT_NEAR(std::remainder(returned - kConverted, kTrackLength), 0.0, 1e-9) << out;
}

}  // namespace
