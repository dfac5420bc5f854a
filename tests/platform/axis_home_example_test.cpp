// kvhost runs examples/axis_home.json with an axis trace: a Home that
// approaches the drive's touch probe, brakes once it has latched and gives
// the axis a new origin. The trace is held against the probe position, the
// closed-form braking distance and the home position; variants of the
// example show the homes that fail and the settings the axis refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "axis_trace_support.h"

namespace {

constexpr double kHomeProbe = 12.5, kHomeAt = 100, kHomeVelocity = 10, kHomeDeceleration = 100, kHomeJerk = 1000;

std::string HomeExampleText() {
    std::ifstream in(std::string(KV_TEST_EXAMPLE_DIR) + "/axis_home.json");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The example with `from` replaced by `to`, written where kvhost reads it.
std::string HomeVariant(const std::string& name, const std::string& from, const std::string& to) {
    std::string text = HomeExampleText();
    const size_t at = text.find(from);
    if (at == std::string::npos) return {};
    text.replace(at, from.size(), to);
    const std::string path = ::testing::TempDir() + "axis_home_" + name + ".json";
    std::ofstream(path) << text;
    return path;
}

}  // namespace

TEST(AxisHomeExample, TheLatchedProbePositionBecomesTheHomePosition) {
    using namespace axis_trace_support;
    const std::string trace = ::testing::TempDir() + "axis_home_trace.csv";
    const std::string out =
        RunKvhost("run " + std::string(KV_TEST_EXAMPLE_DIR) + "/axis_home.json --axis-trace " + trace);
    ASSERT_NE(out.find("kvhost: ok\n\nexit status 0"), std::string::npos) << out;
    ASSERT_NE(out.find("commands[0] (\"Home\"): result 0x00000000, last state Done"), std::string::npos) << out;

    std::string header;
    const std::vector<TraceRow> rows = ReadTrace(trace, header);
    ASSERT_GT(rows.size(), 100u);
    // The drive follows exactly: the latch is the first cycle at the probe.
    size_t latch = 0;
    while (latch < rows.size() && rows[latch].actual < kHomeProbe) ++latch;
    ASSERT_LT(latch, rows.size());
    EXPECT_NEAR(rows[latch].v, kHomeVelocity, 1e-9);
    // The new origin: the one cycle whose position jumps.
    size_t origin = 0;
    for (size_t i = 1; i < rows.size(); ++i)
        if (std::fabs(rows[i].p - rows[i - 1].p) > 1.0) {
            ASSERT_EQ(origin, 0u) << "a second jump at " << rows[i].t;
            origin = i;
        }
    ASSERT_GT(origin, latch);
    const double before = rows[origin - 1].p;
    // The command sees the latch the cycle after and brakes from the latch
    // cycle's state: a time-optimal stop at rest after it.
    const JerkPhases brake = Braking(kHomeVelocity, kHomeDeceleration, kHomeJerk);
    EXPECT_NEAR(before - rows[latch].p, brake.At(brake.Duration()).p, 1e-6);
    EXPECT_EQ(rows[origin - 1].v, 0.0);
    // The latched position lies at the home position: the axis at rest at
    // the home position plus what it travelled after the latch.
    EXPECT_NEAR(rows[origin].p, kHomeAt + (before - kHomeProbe), 1e-9);
    EXPECT_NEAR(rows[origin].actual, rows[origin].p, 1e-9);
    for (size_t i = origin; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].p, rows[origin].p) << rows[i].t;
        ASSERT_EQ(rows[i].v, 0.0) << rows[i].t;
    }
}

TEST(AxisHomeExample, AHomeWithoutItsProbeEventFailsWithItsCode) {
    using namespace axis_trace_support;
    const struct {
        const char* name;
        const char* from;
        const char* to;
        const char* error;
    } cases[] = {
        // The probe lies beyond the approach: the move ends without a latch.
        {"beyond", R"("value": 12.5)", R"("value": 80)", "error 0x981181B8"},
        // An approach away from the probe: the input never rises.
        {"away", R"({"name": "HomingDistance", "value": 50})", R"({"name": "HomingDistance", "value": -5})",
         "error 0x981181B8"},
        {"no_probe", R"({"name": "DriveTouchProbePosition", "value": 12.5},)", "", "error 0x98118143"},
        {"no_approach", R"({"name": "HomingDistance", "value": 50},
        {"name": "HomingVelocity", "value": 10})",
         R"({"name": "DriveEnableDelay", "value": 0})", "error 0x98118148"},
    };
    for (const auto& c : cases) {
        const std::string path = HomeVariant(c.name, c.from, c.to);
        ASSERT_FALSE(path.empty()) << c.name;
        const std::string out = RunKvhost("run " + path);
        EXPECT_NE(out.find("exit status 0"), std::string::npos) << c.name << "\n" << out;
        EXPECT_NE(out.find(std::string("commands[0] (\"Home\"): result 0x00000000, last state Done, ") + c.error),
                  std::string::npos) << c.name << "\n" << out;
    }
}

TEST(AxisHomeExample, TheAxisRefusesHomingSettingsOutOfRange) {
    using namespace axis_trace_support;
    const struct {
        const char* name;
        const char* from;
        const char* to;
    } cases[] = {
        {"velocity_zero", R"({"name": "HomingVelocity", "value": 10})", R"({"name": "HomingVelocity", "value": 0})"},
        {"velocity_negative", R"({"name": "HomingVelocity", "value": 10})",
         R"({"name": "HomingVelocity", "value": -10})"},
        {"velocity_above_maximum", R"({"name": "HomingVelocity", "value": 10})",
         R"({"name": "HomingVelocity", "value": 60})"},
        {"distance_zero", R"({"name": "HomingDistance", "value": 50})", R"({"name": "HomingDistance", "value": 0})"},
        {"velocity_alone", R"({"name": "HomingDistance", "value": 50},)", ""},
    };
    for (const auto& c : cases) {
        const std::string path = HomeVariant(c.name, c.from, c.to);
        ASSERT_FALSE(path.empty()) << c.name;
        const std::string out = RunKvhost("run " + path);
        EXPECT_NE(out.find("exit status 1"), std::string::npos) << c.name << "\n" << out;
    }
}
