#include "planar/mover/planar_mover_core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "planar/mover/planar_mover_component.h"
#include "planar/support/hardware_records.h"
#include "planar/support/planar_component_world.h"

namespace {
namespace planar_mover_core_test {

constexpr int64_t kCycle = 1'000'000;

struct Core : ::testing::Test {
    PlanarComponentWorld<PlanarMoverComponent> world{&CreatePlanarMover, 0x05030100, "M1"};
    PlanarMoverCore& core = world.object->Core();
    int64_t now = 0;

    void Run(int cycles) {
        for (int i = 0; i < cycles; ++i) world.object->CyclicUpdate(now += kCycle);
    }
};

TEST_F(Core, SimulatedMoverEnablesAndDisables) {
    EXPECT_EQ(core.Node().State(), kPlanarDisabled);
    core.Enable(CommandRef());
    uint16_t seen[8] = {};
    uint32_t n = 0;
    for (int i = 0; i < 20 && core.Node().State() != kPlanarEnabled; ++i) {
        Run(1);
        if (n == 0 || seen[n - 1] != core.Node().State()) seen[n++] = core.Node().State();
    }
    ASSERT_EQ(core.Node().State(), kPlanarEnabled);
    EXPECT_LE(n, 2u);
    core.Disable(CommandRef());
    Run(20);
    EXPECT_EQ(core.Node().State(), kPlanarDisabled);
}

TEST_F(Core, TimeoutParameterInSeconds) {
    const double half = 0.5;
    ASSERT_EQ(world.object->SetObjPara(mover_pid::kTimeout, 8, &half, 0), S_OK_);
    double back = 0;
    uint32_t length = 8;
    ASSERT_EQ(world.object->GetObjPara(mover_pid::kTimeout, &length, &back, 0), S_OK_);
    EXPECT_EQ(back, 0.5);
    const double refused[] = {1e-10, 0, -1, std::nan(""), std::numeric_limits<double>::infinity(), 1e300, 9.3e9};
    for (double v : refused) {
        EXPECT_EQ(world.object->SetObjPara(mover_pid::kTimeout, 8, &v, 0), Hr(0x9811070Bu)) << v;
        EXPECT_EQ(core.Timeout(), 500'000'000);
    }
    EXPECT_EQ(world.object->SetObjPara(mover_pid::kTimeout, 4, &half, 0), kHrWrongSize);
}

TEST_F(Core, HardwareThatNeverEnablesTimesOut) {
    HardwareRecords records;
    records.Connect(*world.object->Cyclic().hardware);
    const uint16_t switchOnDisabled = 0x0040;
    std::memcpy(records.in1 + 114, &switchOnDisabled, 2);
    Run(1);
    core.Enable(CommandRef());
    Run(int(5'000'000'000 / kCycle) - 5);
    EXPECT_EQ(core.Node().State(), kPlanarEnabling);
    Run(10);
    // Without the error-stop hooks nothing holds the node in ErrorPending.
    EXPECT_TRUE(core.Node().State() == kPlanarErrorPending || core.Node().State() == kPlanarError);
    EXPECT_EQ(core.Node().Error(), kErrMoverTimeout);
    EXPECT_EQ(core.Node().Target(), kPlanarDisabled);
}

}  // namespace planar_mover_core_test
}  // namespace
