// examples/planar_track_slow_zone.json: a mover runs along a track through a
// speed-limit zone of 20 (track 200 to 260, x 320 to 380), with a short zone
// of 90 just before it (196 to 200). The short zone cannot bind: whoever
// crosses the slow one at its limit is slower than 90 there anyway. So the
// move takes no longer than the same move without it (the example with that
// zone taken out), every limit is kept, and the slow zone is crossed at 20.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "axis_trace_support.h"

namespace {
namespace planar_track_slow_zone_example_test {

using axis_trace_support::RunKvhost;

struct Sample {
    double t, x, v;
};

// The mover's samples of a run of the configuration.
std::vector<Sample> RunMove(const std::string& config, const std::string& name) {
    const std::string trace = ::testing::TempDir() + name + ".csv";
    const std::string out = RunKvhost("run " + config + " --planar-trace " + trace + " 2>&1");
    EXPECT_NE(out.find("kvhost: ok\n\nexit status 0"), std::string::npos) << out;
    EXPECT_NE(out.find("commands[3] (\"MoveOnTrack\") on \"Mover 1\" (0x05030300): Done\n"), std::string::npos) << out;
    std::ifstream file(trace);
    std::string row;
    std::vector<Sample> samples;
    while (std::getline(file, row)) {
        if (row.rfind("stator", 0) == 0 || row.rfind("time_s", 0) == 0) continue;
        std::stringstream s(row);
        std::string f[6];
        for (auto& field : f) std::getline(s, field, ',');
        if (f[1] == "0x05030300") samples.push_back({std::stod(f[0]), std::stod(f[2]), std::stod(f[5])});
    }
    return samples;
}

double ArrivalTime(const std::vector<Sample>& samples, double x) {
    for (const Sample& s : samples)
        if (s.x >= x - 1e-6) return s.t;
    return HUGE_VAL;
}

TEST(PlanarTrackSlowZoneExample, AShortZoneBeforeTheSlowOneCostsNoTime) {
    const std::string path = std::string(KV_TEST_EXAMPLE_DIR) + "/planar_track_slow_zone.json";
    const std::vector<Sample> run = RunMove(path, "planar_track_slow_zone");
    ASSERT_FALSE(run.empty());
    for (const Sample& s : run) {
        if (s.x > 316.0 + 1e-9 && s.x < 320.0 - 1e-9) {
            ASSERT_LE(s.v, 90.0 + 1e-9) << s.t;
        }
        if (s.x > 320.0 + 1e-9 && s.x < 380.0 - 1e-9) {
            ASSERT_NEAR(s.v, 20.0, 1e-6) << s.t << " x " << s.x;
        }
    }
    EXPECT_NEAR(run.back().x, 580.0, 1e-6);

    // The same configuration with the slow zone alone.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::string config = text.str();
    const std::string zones = "000000000000344000000000000069400000000000407040010000000000000000000000008056400000000000"
                              "80684000000000000069400200000000000000";
    const size_t at = config.find(zones);
    ASSERT_NE(at, std::string::npos);
    config.replace(at, zones.size(), zones.substr(0, 64));
    const std::string alone = ::testing::TempDir() + "planar_track_slow_zone_alone.json";
    std::ofstream(alone) << config;
    const std::vector<Sample> reference = RunMove(alone, "planar_track_slow_zone_alone");
    EXPECT_LE(ArrivalTime(run, 580.0), ArrivalTime(reference, 580.0) + 1.5e-3);
}

}  // namespace planar_track_slow_zone_example_test
}  // namespace
