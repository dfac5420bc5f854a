// A planar mover in a McInstance, its commands submitted to its preparation
// ring and its cycles run by hand.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "planar/mover/commands/mover_command_handler.h"
#include "planar/mover/planar_mover_component.h"
#include "planar/support/planar_component_world.h"
#include "planar/support/planar_test_support.h"

struct MoverDispatch : ::testing::Test {
    static constexpr int64_t kCycle = 1'000'000;
    // Queued commands stay in the mover's history until the world goes:
    // they outlive it.
    std::vector<std::unique_ptr<PlanarTestCommand>> queued;
    PlanarTestCommand& Queue(uint32_t type, uint32_t size, uint32_t kind = kFeedbackKindCommand, uint32_t update = 0) {
        queued.push_back(std::make_unique<PlanarTestCommand>(type, size, kind, update));
        return *queued.back();
    }
    PlanarComponentWorld<PlanarMoverComponent> world{&CreatePlanarMover, 0x05030100, "M1"};
    PlanarMoverComponent& mover = *world.object;
    int64_t now = 0;
    // PREOP: the logger reaches the server.
    MoverDispatch() { EXPECT_EQ(world.To(world.object, kObjStatePreop), S_OK_); }
    size_t Logged(const std::string& text) const {
        size_t n = 0;
        for (const std::string& l : world.server.logs) n += l.find(text) != std::string::npos;
        return n;
    }

    int32_t Submit(PlanarTestCommand& command) {
        int32_t result = -1;
        mover.Logger().Level() = tlVerbose;
        mover.ExecuteCommandMpt(&result, McCommandRequest{&command, 7}, now);
        return result;
    }
    void Run(int cycles) {
        for (int i = 0; i < cycles; ++i) mover.CyclicUpdate(now += kCycle);
    }
    void Enable() {
        PlanarTestCommand& enable = Queue(mover_command::kEnable, 16);
        ASSERT_EQ(Submit(enable), 0);
        Run(5);
        ASSERT_EQ(mover.Core().Node().State(), kPlanarEnabled);
    }
};
