// areas: charts
// The five-coordinate charts on the cyclic path: RZCBC and CBtoAB from a
// frame state (commit and wrap at every call, position to jerk) and XYZcBcC
// (with an offset and both frames) both ways.
#include <benchmark/benchmark.h>

#include "charts/classes/chart_factory.h"
#include "charts/classes/pivot_arm_chart.h"
#include "math/frames/frame_algebra.h"
#include "ortelia/ortelia.h"

namespace {

// Times single conversions between a frame state and five coordinate jets, with charts and inputs
// set up before the loop. FiveInput supplies the frame for both benchmarks that start from one,
// and FivePivotArm configures the chart that the two pivot-arm benchmarks share. Setup allocations
// fall before the first statistics reading, so the reported counter covers the loop alone.
void CountFiveAllocations(benchmark::State& state, const OrteliaMemStats& before) {
    state.counters["allocations"] = double(OrteliaGetMemStats().allocations - before.allocations);
}

// The tilt of 0.6 keeps the frame's z axis away from the fixed one. With no tilt, a rotation read
// as turns about z, y and z again would have no unique first and last angle.
FrameState FiveInput() {
    FrameState s;
    RotationAboutZ(s.pose.R, 0.3);
    RotationMatrix tilt;
    RotationAboutY(tilt, 0.6);
    // The tilt is multiplied on the right, so it turns about the y axis already rotated by 0.3;
    // the opposite order gives a different frame.
    PostMultiplyRotation(s.pose.R, tilt);
    s.pose.t = {2, 1, 3};
    s.vel = {{0.1, -0.2, 0.3}, {0.4, 0.1, -0.3}};
    s.acc = {{0.2, 0.1, -0.1}, {-0.2, 0.3, 0.1}};
    s.jerk = {{0.05, 0.0, 0.1}, {0.1, -0.1, 0.2}};
    return s;
}

void BM_FiveFromFrameState(benchmark::State& state) {
    RtSharedPtr<CMcsChart> chart = CreateMcsChart(state.range(0) == 0 ? kMcsChartRZCBC : kMcsChartCBtoAB);
    const FrameState in = FiveInput();
    CoordinateJet jets[5];
    const McsConfiguration config = MakeMcsConfiguration();
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (auto _ : state) {
        // Made anew on each pass, so that every commit starts from the same request; this small
        // cost is included in the timing.
        McsChartRequest r = MakeMcsChartRequest(kMcsModeCommit, kMcsWrapAlways, kMcsOrdersPosToJerk);
        benchmark::DoNotOptimize(chart->ConvertFromFrameState(&r, &in, &config, jets));
        // DoNotOptimize covers only the returned code; the clobber makes the compiler treat the
        // writes to jets as observed.
        benchmark::ClobberMemory();
    }
    CountFiveAllocations(state, before);
}
// 0 RZCBC, 1 CBtoAB.
BENCHMARK(BM_FiveFromFrameState)->Arg(0)->Arg(1);

RtSharedPtr<CMcsChart> FivePivotArm() {
    RtSharedPtr<CMcsChart> chart = CreateMcsChart(kMcsChartXYZcBcC);
    // The cast is unchecked and holds only for the chart type requested on the line above, so the
    // two must change together. The pointer is borrowed, and chart remains the owner.
    auto* arm = static_cast<CMcsPivotArmChart*>(chart.Get());
    arm->parameters[0] = 0.4;
    arm->parameters[1] = 0.5;
    arm->parameters[2] = -1.0;
    arm->left.present = 1;
    RotationAboutZ(arm->left.frame.R, 0.2);
    arm->left.frame.t = {1, 0, 0};
    arm->right.present = 1;
    // Only the translation is set here; the rotation stays as the chart's construction left it.
    arm->right.frame.t = {0, 0, -0.5};
    return chart;
}

void BM_FivePivotArmToFrameState(benchmark::State& state) {
    RtSharedPtr<CMcsChart> chart = FivePivotArm();
    // Each row is one coordinate as position, velocity, acceleration and jerk: the first stands at
    // 2 and moves at 0.5.
    const CoordinateJet jets[5] = {{2, 0.5, 0.1, 0.01}, {1, -0.3, 0.2, 0.0}, {3, 0.1, 0, 0}, {0.6, 0.2, -0.1, 0.05},
                                   {-0.4, 0.1, 0.0, 0.02}};
    McsConfiguration branch = MakeMcsConfiguration();
    branch.branch = 2;
    McsChartRequest r = MakeMcsChartRequest(kMcsModeZero, 0, kMcsOrdersPosToJerk);
    FrameState out;
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (auto _ : state) {
        benchmark::DoNotOptimize(chart->ConvertToFrameState(&r, jets, &branch, &out));
        benchmark::ClobberMemory();
    }
    CountFiveAllocations(state, before);
}
BENCHMARK(BM_FivePivotArmToFrameState);

void BM_FivePivotArmFromFrameState(benchmark::State& state) {
    RtSharedPtr<CMcsChart> chart = FivePivotArm();
    // This is an independent frame and not the result of the opposite benchmark, so the two do not
    // form a round trip.
    const FrameState in = FiveInput();
    CoordinateJet jets[5];
    McsChartRequest r = MakeMcsChartRequest(kMcsModeZero, 0, kMcsOrdersPosToJerk);
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (auto _ : state) {
        benchmark::DoNotOptimize(chart->ConvertFromFrameState(&r, &in, nullptr, jets));
        benchmark::ClobberMemory();
    }
    CountFiveAllocations(state, before);
}
BENCHMARK(BM_FivePivotArmFromFrameState);

}  // namespace
