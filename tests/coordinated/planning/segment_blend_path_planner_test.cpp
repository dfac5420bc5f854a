#include "coordinated/planning/segment_blend_path_planner.h"

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "coordinated/planning/planning_test_support.h"
#include "runtime/task_fakes.h"

namespace {
namespace segment_blend_path_planner_test {

using namespace planning_test;

constexpr double kDt = 0.002;

struct Fixture {
    RuntimeMutexScope mutexes;
    Layout xy;
    std::unique_ptr<SegmentBlendPathPlanner> planner = std::make_unique<SegmentBlendPathPlanner>(nullptr);
    CMotionState state;
    double time = 0;

    explicit Fixture(uint16_t kind = 256) {
        PathPlannerSettings s = Settings(10);
        s.segmentKind = kind;
        EXPECT_EQ(planner->Configure(xy.At({0, 0}), s, xy.options), S_OK_);
    }
    HRESULT Step() {
        time += kDt;
        return planner->Evaluate(state, time, 2);
    }
    MoveSpec Corner(std::vector<double> target, uint32_t id, int16_t transition, std::vector<double> params,
                    const Dynamics& d) {
        MoveSpec m;
        m.id = id;
        m.dyn = d;
        m.targets = std::move(target);
        m.buffer = kPathBufferBlendingPrevious;
        m.transition = transition;
        m.params = std::move(params);
        return m;
    }
};

double DistanceToSegment(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    double u = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy);
    u = std::fmin(1.0, std::fmax(0.0, u));
    return std::hypot(px - ax - u * dx, py - ay - u * dy);
}

struct BlendCase {
    uint16_t kind;
    int16_t transition;
    std::vector<double> params;
};

class CornerBlendTest : public ::testing::TestWithParam<BlendCase> {};

TEST_P(CornerBlendTest, PolylineCornersAreBlendedOnThePath) {
    const BlendCase& c = GetParam();
    Fixture f(c.kind);
    const Dynamics dyn{2.0, 4.0, 4.0, 40.0};
    const double corner[4][2] = {{0, 0}, {8, 0}, {8, 6}, {0, 6}};
    RtSharedPtr<CommandStatus> s[3] = {NewStatus(), NewStatus(), NewStatus()};
    MoveSpec first;
    first.id = 1;
    first.dyn = dyn;
    first.targets = {8, 0};
    f.planner->EnqueueCommand(f.xy.Move(first, s[0]));
    f.planner->EnqueueCommand(f.xy.Move(f.Corner({8, 6}, 2, c.transition, c.params, dyn), s[1]));
    f.planner->EnqueueCommand(f.xy.Move(f.Corner({0, 6}, 3, c.transition, c.params, dyn), s[2]));
    ASSERT_EQ(f.planner->ProcessCommands(), S_OK_);

    const double reach = 1.2 * std::fmax(c.params[0], c.params.back()) + 1e-9;
    double previous[2] = {0, 0}, speedBefore = 0, velocityBefore[2] = {0, 0}, maxJump = 0, accelBound = 0;
    int blendCycles = 0;
    for (int i = 0; i < 20000; ++i) {
        ASSERT_EQ(f.Step(), S_OK_) << f.time;
        const JobInfo info = f.planner->GetActiveJobInfo();
        if (info.idle) break;
        const double x = f.state.position[0], y = f.state.position[1];
        double onPath = 1e300;
        for (int k = 0; k < 3; ++k)
            onPath = std::fmin(onPath, DistanceToSegment(x, y, corner[k][0], corner[k][1], corner[k + 1][0],
                                                         corner[k + 1][1]));
        if (info.blend) {
            ++blendCycles;
            const double near = std::fmin(std::hypot(x - 8, y), std::hypot(x - 8, y - 6));
            EXPECT_LE(near, reach) << f.time;
        } else {
            EXPECT_LE(onPath, 1e-9) << f.time << " " << x << " " << y;
        }
        const double speed = std::hypot(f.state.velocity[0], f.state.velocity[1]);
        EXPECT_LE(speed, dyn.v + 1e-9) << f.time;
        // No step of the path speed beyond the maximum dynamics (twice the
        // move's acceleration) in a cycle.
        EXPECT_LE(std::fabs(speed - speedBefore), 2 * dyn.a * kDt + 1e-9) << f.time;
        // The blend segments' length tables hold the speed to about 1e-5.
        EXPECT_LE(std::hypot(x - previous[0], y - previous[1]), dyn.v * kDt * (1 + 1e-4)) << f.time;
        // The velocity vector changes by the acceleration the state reports
        // (tangential and normal), up to a cycle's change of it: no step.
        const double jump = std::hypot(f.state.velocity[0] - velocityBefore[0], f.state.velocity[1] - velocityBefore[1]);
        const double accel = std::hypot(f.state.acceleration[0], f.state.acceleration[1]);
        maxJump = std::fmax(maxJump, jump / kDt);
        accelBound = std::fmax(accelBound, accel);
        previous[0] = x;
        previous[1] = y;
        speedBefore = speed;
        velocityBefore[0] = f.state.velocity[0];
        velocityBefore[1] = f.state.velocity[1];
    }
    EXPECT_GT(blendCycles, 0);
    EXPECT_LE(maxJump, accelBound * 1.05 + 1e-9);
    EXPECT_TRUE(f.planner->GetActiveJobInfo().idle);
    EXPECT_NEAR(f.state.position[0], 0.0, 1e-9);
    EXPECT_NEAR(f.state.position[1], 6.0, 1e-9);
    EXPECT_EQ(f.state.velocity[0], 0.0);
    EXPECT_EQ(f.state.velocity[1], 0.0);
    for (auto& st : s) {
        EXPECT_EQ(StateOf(st), kCommandDone);
        EXPECT_EQ(ErrorOf(st), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, CornerBlendTest,
                         ::testing::Values(BlendCase{256, kTransitionCornerDistance, {1.5}},
                                           BlendCase{258, kTransitionCornerDistance, {1.5}},
                                           BlendCase{259, kTransitionCornerDistance, {1.5}},
                                           BlendCase{256, kTransitionCornerDistanceAdvanced, {1, 2}},
                                           BlendCase{258, kTransitionCornerDistanceAdvanced, {1, 2}},
                                           BlendCase{259, kTransitionCornerDistanceAdvanced, {1, 2}}));

}  // namespace segment_blend_path_planner_test
}  // namespace
