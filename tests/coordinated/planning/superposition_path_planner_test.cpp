#include "coordinated/planning/superposition_path_planner.h"

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "coordinated/planning/planning_test_support.h"
#include "runtime/task_fakes.h"

namespace {
namespace superposition_path_planner_test {

using namespace planning_test;

constexpr double kDt = 0.002;

struct Fixture {
    RuntimeMutexScope mutexes;
    Layout layout;
    std::unique_ptr<SuperpositionPathPlanner> planner = std::make_unique<SuperpositionPathPlanner>(nullptr);
    CMotionState state;
    double time = 0;

    explicit Fixture(McsChartType type, std::initializer_list<double> start) : layout(type) {
        EXPECT_EQ(planner->Configure(layout.At(start), Settings(10), layout.options), S_OK_);
    }
    HRESULT Step() {
        time += kDt;
        return planner->Evaluate(state, time, 2);
    }
    PathMotionJob& Last() { return static_cast<PathMotionJob&>(*planner->GetLastPlannedJob()); }
    HRESULT Plan(const MoveSpec& m, RtSharedPtr<CommandStatus> s = NewStatus()) {
        planner->EnqueueCommand(layout.Move(m, std::move(s)));
        return planner->ProcessCommands();
    }
};

TEST(SuperpositionTransitions, BlendLengthsFollowThePairAndThePathLengths) {
    Fixture f(kMcsChartXY, {0, 0});
    MoveSpec first;
    first.targets = {5, 0};
    ASSERT_EQ(f.Plan(first), S_OK_);
    // L = 10 entered with blend-in 6.
    ASSERT_EQ(f.Plan(CornerMove({5, 10}, 2, kTransitionCornerDistanceAdvanced, {1, 6})), S_OK_);
    PathMotionJob& second = f.Last();
    EXPECT_NEAR(second.blendInLength, 6, 1e-12);
    ASSERT_EQ(f.Plan(CornerMove({8, 10}, 3, kTransitionCornerDistanceAdvanced, {5, 3.5})), S_OK_);
    EXPECT_NEAR(second.blendInLength, 5, 1e-12);
    EXPECT_NEAR(second.blendOutLength, 5, 1e-12);
    EXPECT_EQ(second.hasBlendOut, 1);
    EXPECT_NEAR(f.Last().blendInLength, 0.999 * 3, 1e-12);  // the new path is 3 long
    // A blend-out longer than the path: 0.999 L.
    PathMotionJob& third = f.Last();
    ASSERT_EQ(f.Plan(CornerMove({8, 20}, 4, kTransitionCornerDistance, {20})), S_OK_);
    EXPECT_NEAR(third.blendOutLength, 0.999 * 3, 1e-12);
    EXPECT_NEAR(f.Last().blendInLength, 0.999 * 10, 1e-12);
}

TEST(SuperpositionTransitions, SmallOrInvalidPairs) {
    struct Case {
        int16_t transition;
        std::vector<double> params;
        HRESULT result;
        bool blends;
    };
    const Case cases[] = {
        {kTransitionCornerDistanceAdvanced, {1e-12, 1}, S_OK_, false},
        {kTransitionCornerDistanceAdvanced, {1, 1e-13}, S_OK_, false},
        {kTransitionCornerDistance, {1, 1}, kHrTransitionParameters, false},
        {kTransitionCornerDistanceAdvanced, {1}, kHrTransitionParameters, false},
        {kTransitionCornerDistanceAdvanced, {1e200, 1}, kHrTransitionParameters, false},
        {kTransitionCornerDistanceAdvanced, {-1, 1}, kHrTransitionParameters, false},
        {kTransitionCornerDistanceAdvanced, {1, NAN}, kHrTransitionParameters, false},
        {kTransitionCornerDistanceAdvanced, {1, INFINITY}, kHrTransitionParameters, false},
        {kTransitionCornerDistanceAdvanced, {1, 2}, S_OK_, true},
    };
    for (const Case& c : cases) {
        Fixture f(kMcsChartXY, {0, 0});
        MoveSpec first;
        first.targets = {5, 0};
        ASSERT_EQ(f.Plan(first), S_OK_);
        PathMotionJob& previous = f.Last();
        RtSharedPtr<CommandStatus> s = NewStatus();
        f.Plan(CornerMove({5, 5}, 2, c.transition, c.params), s);
        if (c.result < 0) {
            EXPECT_EQ(ErrorOf(s), int32_t(c.result)) << c.params[0];
            EXPECT_EQ(&f.Last(), &previous);
        } else {
            EXPECT_NE(&f.Last(), &previous);
            EXPECT_EQ(f.Last().hasBlendIn != 0, c.blends);
            EXPECT_EQ(previous.hasBlendOut != 0, c.blends);
        }
    }
}

// Runs the XYZ polyline with superposed corners; checks continuity, the
// superposition identity and the rest at the target.
TEST(SuperposedCorners, XyzPolylineIsContinuousAndEndsAtRest) {
    Fixture f(kMcsChartXYZ, {0, 0, 0});
    const Dynamics dyn{2.0, 4.0, 4.0, 40.0};
    RtSharedPtr<CommandStatus> s[3] = {NewStatus(), NewStatus(), NewStatus()};
    MoveSpec first;
    first.dyn = dyn;
    first.targets = {6, 0, 0};
    ASSERT_EQ(f.Plan(first, s[0]), S_OK_);
    ASSERT_EQ(f.Plan(CornerMove({6, 4, 3}, 2, kTransitionCornerDistanceAdvanced, {1, 1.5}, dyn), s[1]), S_OK_);
    ASSERT_EQ(f.Plan(CornerMove({0, 4, 3}, 3, kTransitionCornerDistanceAdvanced, {1, 1.5}, dyn), s[2]), S_OK_);
    double previous[3] = {0, 0, 0};
    double maxDv = 0, maxSpeed = 0, maxSumError = 0;
    int blendCycles = 0;
    for (int i = 0; i < 20000; ++i) {
        const RtSharedPtr<PathMotionJob> blend = f.planner->BlendJob();
        const double tb = f.planner->BlendStartTime();
        ASSERT_EQ(f.Step(), S_OK_) << f.time;
        double dv = 0, speed = 0;
        for (int k = 0; k < 3; ++k) {
            dv += std::pow(f.state.velocity[k] - previous[k], 2);
            speed += f.state.velocity[k] * f.state.velocity[k];
            previous[k] = f.state.velocity[k];
        }
        maxDv = std::fmax(maxDv, std::sqrt(dv));
        maxSpeed = std::fmax(maxSpeed, std::sqrt(speed));
        if (blend && f.time > tb && f.planner->BlendJob().Get() == blend.Get()) {
            // Independent sum: the active move's own position plus the blend
            // move's displacement from the corner.
            ++blendCycles;
            CMotionState a, b, b0;
            ASSERT_EQ(f.planner->ActiveJob()->Evaluate(f.time - f.planner->TimeBase(), a, 0), S_OK_);
            ASSERT_EQ(blend->Evaluate(f.time - tb, b, 0), S_OK_);
            ASSERT_EQ(blend->Evaluate(0, b0, 0), S_OK_);
            for (int k = 0; k < 3; ++k)
                maxSumError = std::fmax(maxSumError, std::fabs(f.state.position[k] -
                                                               (a.position[k] + b.position[k] - b0.position[k])));
        }
        if (f.planner->GetActiveJobInfo().idle && i > 10) break;
    }
    EXPECT_GT(blendCycles, 10);
    EXPECT_LE(maxSumError, 1e-12);
    // Two jerk-limited moves superposed: at most the sum of both accelerations.
    EXPECT_LE(maxDv, 2 * dyn.a * kDt + 1e-9);
    EXPECT_LE(maxSpeed, 2 * dyn.v + 1e-9);
    const double target[3] = {0, 4, 3};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(f.state.position[k], target[k], 1e-9);
        EXPECT_NEAR(f.state.velocity[k], 0, 1e-9);
    }
    for (auto& st : s) EXPECT_EQ(StateOf(st), kCommandDone);
}

TEST(SuperposedCorners, ActivatedFromTheRingKeepsNoBlendIn) {
    Fixture f(kMcsChartXY, {0, 0});
    MoveSpec first;
    first.targets = {5, 0};
    ASSERT_EQ(f.Plan(first), S_OK_);
    // Planned with a blend-in, but the first job is done before it comes.
    for (int i = 0; i < 5000 && !f.planner->GetActiveJobInfo().idle; ++i) ASSERT_EQ(f.Step(), S_OK_);
    for (int i = 0; i < 5000; ++i) {
        ASSERT_EQ(f.Step(), S_OK_);
        if (f.planner->GetActiveJobInfo().idle) break;
    }
    ASSERT_EQ(f.Plan(CornerMove({5, 5}, 2, kTransitionCornerDistanceAdvanced, {1, 2})), S_OK_);
    PathMotionJob& second = f.Last();
    ASSERT_EQ(f.Step(), S_OK_);
    EXPECT_EQ(second.hasBlendIn, 0);
    EXPECT_EQ(second.blendInLength, 0);
}

// A blocker between two moves: blended only when released by the time the
// blend is admitted, its status then carried by the active move.
TEST(SuperposedCorners, BlockerBetweenMovesBlendsOnlyWhenReleased) {
    for (const bool release : {false, true}) {
        Fixture f(kMcsChartXY, {0, 0});
        MoveSpec first;
        first.targets = {6, 0};
        ASSERT_EQ(f.Plan(first), S_OK_);
        RtSharedPtr<CommandStatus> blocker = NewStatus();
        f.planner->EnqueueCommand(RtSharedPtr<IPathItem>(Blocker(5, 9, blocker)));
        ASSERT_EQ(f.Plan(CornerMove({6, 6}, 2, kTransitionCornerDistanceAdvanced, {1, 1.5})), S_OK_);
        if (release) {
            EXPECT_TRUE(f.planner->ReleaseBlocker(5));
        }
        bool blended = false;
        for (int i = 0; i < 6000; ++i) {
            ASSERT_EQ(f.Step(), S_OK_);
            blended = blended || f.planner->IsBlendActive();
            if (!release && f.time > 10) break;
        }
        EXPECT_EQ(blended, release);
        if (release) {
            EXPECT_EQ(StateOf(blocker), kCommandDone);
            EXPECT_NEAR(f.state.position[1], 6, 1e-9);
        } else {
            EXPECT_NEAR(f.state.position[0], 6, 1e-9);
            EXPECT_NEAR(f.state.position[1], 0, 1e-9);
        }
    }
}

TEST(SuperposedCorners, HaltBeforeTheBlendBeginsAbortsTheBlendJob) {
    Fixture f(kMcsChartXY, {0, 0});
    RtSharedPtr<CommandStatus> s[2] = {NewStatus(), NewStatus()};
    MoveSpec first;
    first.targets = {6, 0};
    ASSERT_EQ(f.Plan(first, s[0]), S_OK_);
    ASSERT_EQ(f.Plan(CornerMove({6, 6}, 2, kTransitionCornerDistanceAdvanced, {1, 1.5}), s[1]), S_OK_);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(f.Step(), S_OK_);
    ASSERT_TRUE(f.planner->BlendJob());
    ASSERT_FALSE(f.planner->IsBlendActive());
    RtSharedPtr<CommandStatus> halt = NewStatus();
    ASSERT_EQ(f.planner->Halt(RefOf(halt), -4.0, 40.0, 1.0), S_OK_);
    EXPECT_FALSE(f.planner->BlendJob());
    EXPECT_EQ(StateOf(s[1]), kCommandAborted);
    for (int i = 0; i < 5000 && !f.planner->GetActiveJobInfo().idle; ++i) ASSERT_EQ(f.Step(), S_OK_);
    EXPECT_NEAR(f.state.position[1], 0, 1e-12);
    EXPECT_LT(f.state.position[0], 6);
    EXPECT_NEAR(std::hypot(f.state.velocity[0], f.state.velocity[1]), 0, 1e-9);
    EXPECT_EQ(StateOf(halt), kCommandDone);
}

TEST(SuperposedCorners, HaltDuringABlendComesToRestAndStays) {
    Fixture f(kMcsChartXY, {0, 0});
    RtSharedPtr<CommandStatus> s[2] = {NewStatus(), NewStatus()};
    MoveSpec first;
    first.targets = {6, 0};
    ASSERT_EQ(f.Plan(first, s[0]), S_OK_);
    ASSERT_EQ(f.Plan(CornerMove({6, 6}, 2, kTransitionCornerDistanceAdvanced, {1, 1.5}), s[1]), S_OK_);
    int i = 0;
    for (; i < 20000 && !f.planner->IsBlendActive(); ++i) ASSERT_EQ(f.Step(), S_OK_);
    ASSERT_TRUE(f.planner->IsBlendActive());
    for (int k = 0; k < 20; ++k) ASSERT_EQ(f.Step(), S_OK_);
    RtSharedPtr<CommandStatus> halt = NewStatus();
    ASSERT_EQ(f.planner->Halt(RefOf(halt), -4.0, 40.0, 1.0), S_OK_);
    double last[2] = {0, 0};
    int still = 0;
    for (i = 0; i < 20000 && still < 200; ++i) {
        ASSERT_EQ(f.Step(), S_OK_);
        const bool rest = std::hypot(f.state.velocity[0], f.state.velocity[1]) < 1e-12 &&
                          std::hypot(f.state.position[0] - last[0], f.state.position[1] - last[1]) < 1e-12;
        still = rest ? still + 1 : 0;
        last[0] = f.state.position[0];
        last[1] = f.state.position[1];
    }
    EXPECT_GE(still, 200);
    // Came to rest short of the second target.
    EXPECT_LT(f.state.position[1], 6 - 1e-6);
}

}  // namespace superposition_path_planner_test
}  // namespace
