// areas: charts
// The Cartesian charts on the cyclic path: XYZ (with base and tool frames)
// and the cylindrical RPZ from a frame state with the commit and the wrap at
// every call and back to a frame state, and XY back to a frame state from
// its cache, position to jerk.
#include <benchmark/benchmark.h>

#include "charts/classes/chart_factory.h"
#include "charts/classes/low_dof_charts.h"
#include "charts/classes/polar_charts.h"
#include "math/frames/frame_algebra.h"
#include "ortelia/ortelia.h"

namespace {

void CountLowDofAllocations(benchmark::State& state, const OrteliaMemStats& before) {
    state.counters["allocations"] = double(OrteliaGetMemStats().allocations - before.allocations);
}

FrameState LowDofInput() {
    FrameState s;
    RotationAboutZ(s.pose.R, 0.3);
    s.pose.t = {1, 2, 3};
    s.vel = {{0.1, -0.2, 0.3}, {0.4, 0.1, -0.3}};
    s.acc = {{0.2, 0.1, -0.1}, {-0.2, 0.3, 0.1}};
    s.jerk = {{0.05, 0.0, 0.1}, {0.1, -0.1, 0.2}};
    return s;
}

RtSharedPtr<CMcsChart> FramedXyz() {
    RtSharedPtr<CMcsChart> chart = CreateMcsChart(kMcsChartXYZ);
    CMcsChartXYZ* xyz = static_cast<CMcsChartXYZ*>(chart.Get());
    xyz->left = {{kIdentityRotation, {0.5, -0.5, 1.0}}, 1};
    RotationAboutX(xyz->right.frame.R, 0.2);
    xyz->right.frame.t = {0, 0, 0.1};
    xyz->right.present = 1;
    return chart;
}

RtSharedPtr<CMcsChart> LowDofChart(int64_t which) {
    if (which == 0) return FramedXyz();
    return CreateMcsChart(which == 1 ? kMcsChartXY : kMcsChartRPZ);
}

void BM_LowDofFromFrameState(benchmark::State& state) {
    RtSharedPtr<CMcsChart> chart = LowDofChart(state.range(0));
    const FrameState in = LowDofInput();
    CoordinateJet jets[3];
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (auto _ : state) {
        McsChartRequest r = MakeMcsChartRequest(kMcsModeCommit, kMcsWrapAlways, kMcsOrdersPosToJerk);
        benchmark::DoNotOptimize(chart->ConvertFromFrameState(&r, &in, nullptr, jets));
        benchmark::ClobberMemory();
    }
    CountLowDofAllocations(state, before);
}
BENCHMARK(BM_LowDofFromFrameState)->Arg(0)->Arg(2);

void BM_LowDofToFrameState(benchmark::State& state) {
    RtSharedPtr<CMcsChart> chart = LowDofChart(state.range(0));
    const FrameState in = LowDofInput();
    CoordinateJet jets[3];
    McsChartRequest commit = MakeMcsChartRequest(kMcsModeCommit, 0, kMcsOrdersPosToJerk);
    chart->ConvertFromFrameState(&commit, &in, nullptr, jets);
    McsChartRequest r = MakeMcsChartRequest(kMcsModeCached, 0, kMcsOrdersPosToJerk);
    FrameState out;
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (auto _ : state) {
        benchmark::DoNotOptimize(chart->ConvertToFrameState(&r, jets, nullptr, &out));
        benchmark::ClobberMemory();
    }
    CountLowDofAllocations(state, before);
}
// 0 XYZ with frames, 1 XY, 2 RPZ.
BENCHMARK(BM_LowDofToFrameState)->Arg(0)->Arg(1)->Arg(2);

}  // namespace
