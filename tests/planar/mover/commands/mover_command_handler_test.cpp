#include "planar/mover/commands/mover_command_handler.h"

#include <gtest/gtest.h>

#include "planar/mover/planar_mover_component.h"
#include "planar/support/planar_component_world.h"
#include "planar/support/planar_test_support.h"

namespace {
namespace mover_command_handler_test {

constexpr int64_t kCycle = 1'000'000;

struct Dispatch : ::testing::Test {
    PlanarComponentWorld<PlanarMoverComponent> world{&CreatePlanarMover, 0x05030100, "M1"};
    PlanarMoverComponent& mover = *world.object;
    int64_t now = 0;

    int32_t Submit(PlanarTestCommand& command) {
        int32_t result = -1;
        mover.ExecuteCommandMpt(&result, McCommandRequest{&command, 7}, now);
        return result;
    }
    void Run(int cycles) {
        for (int i = 0; i < cycles; ++i) mover.CyclicUpdate(now += kCycle);
    }
    void Enable() {
        PlanarTestCommand enable(mover_command::kEnable, 16);
        ASSERT_EQ(Submit(enable), 0);
        Run(5);
        ASSERT_EQ(mover.Core().Node().State(), kPlanarEnabled);
    }
};

TEST_F(Dispatch, EnableAndDisableEndDone) {
    PlanarTestCommand enable(mover_command::kEnable, 16);
    ASSERT_EQ(Submit(enable), 0);
    Run(5);
    EXPECT_EQ(mover.Core().Node().State(), kPlanarEnabled);
    ASSERT_FALSE(enable.feedback.empty());
    EXPECT_EQ(enable.LastState(), 3);
    EXPECT_EQ(enable.LastError(), 0);
    PlanarTestCommand disable(mover_command::kDisable, 16);
    ASSERT_EQ(Submit(disable), 0);
    Run(5);
    EXPECT_EQ(mover.Core().Node().State(), kPlanarDisabled);
    ASSERT_FALSE(disable.feedback.empty());
    EXPECT_EQ(disable.LastState(), 3);
}

TEST_F(Dispatch, TriggerErrorCodesAndTargets) {
    const struct {
        uint32_t code;
        int32_t error;
        uint16_t target;
    } cases[] = {{0x4550, int32_t(0x98114550u), kTargetEnabled},
                 {0x81BE, int32_t(0x981181BEu), kTargetEnabled},
                 {0x98114550u, int32_t(0x98118F3Au), kTargetDisabled},
                 {0, int32_t(0x98118F3Au), kTargetDisabled}};
    for (const auto& c : cases) {
        Enable();
        PlanarTestCommand trigger(mover_command::kTriggerError, 16);
        trigger.Put(0, c.code);
        ASSERT_EQ(Submit(trigger), 0);
        ASSERT_FALSE(trigger.feedback.empty()) << c.code;
        EXPECT_EQ(trigger.LastState(), 3) << c.code;
        EXPECT_EQ(trigger.LastError(), 0) << c.code;
        Run(1);
        EXPECT_EQ(mover.Core().Node().Error(), c.error) << c.code;
        EXPECT_EQ(mover.Core().Node().Target(), c.target) << c.code;
        PlanarTestCommand reset(mover_command::kReset, 16);
        ASSERT_EQ(Submit(reset), 0);
        Run(5);
        PlanarTestCommand disable(mover_command::kDisable, 16);
        Submit(disable);
        Run(5);
    }
}

TEST_F(Dispatch, RecordsThatDoNotFitTheirViewAreRefused) {
    PlanarTestCommand shortEnable(mover_command::kEnable, 12);
    EXPECT_EQ(Submit(shortEnable), int32_t(0x98118FE3u));
    EXPECT_TRUE(shortEnable.feedback.empty());
    PlanarTestCommand wrongKind(mover_command::kEnable, 16, 1);
    EXPECT_NE(Submit(wrongKind), 0);
    PlanarTestCommand unknown(4999, 16);
    EXPECT_EQ(Submit(unknown), int32_t(0x98118143u));
    EXPECT_EQ(mover.Core().Node().State(), kPlanarDisabled);
}

}  // namespace mover_command_handler_test
}  // namespace
