// areas: charts
// The six-coordinate charts on the cyclic path: XYZ_tcCBA (the base and tool
// frames' chart) and XYZCBC from a frame state with the commit and the snap
// at every call, and back to a frame state, position to jerk.
#include <benchmark/benchmark.h>

#include "charts/classes/chart_factory.h"
#include "math/frames/frame_algebra.h"
#include "ortelia/ortelia.h"

namespace {

void CountSixDofAllocations(benchmark::State& state, const OrteliaMemStats& before) {
    state.counters["allocations"] = double(OrteliaGetMemStats().allocations - before.allocations);
}

FrameState SixDofInput() {
    FrameState s;
    RotationMatrix a, b, c;
    RotationAboutZ(a, 0.3);
    RotationAboutY(b, 0.5);
    RotationAboutZ(c, 1.2);
    PostMultiplyRotation(a, b);
    PostMultiplyRotation(a, c);
    s.pose = {a, {1, 2, 3}};
    s.vel = {{0.1, -0.2, 0.3}, {0.4, 0.1, -0.3}};
    s.acc = {{0.2, 0.1, -0.1}, {-0.2, 0.3, 0.1}};
    s.jerk = {{0.05, 0.0, 0.1}, {0.1, -0.1, 0.2}};
    return s;
}

void BM_SixDofFromFrameState(benchmark::State& state) {
    RtSharedPtr<CMcsChart> chart = CreateMcsChart(uint32_t(state.range(0)));
    const FrameState in = SixDofInput();
    CoordinateJet jets[6];
    McsChartRequest first = MakeMcsChartRequest(kMcsModeCommit, 0, kMcsOrdersPosToJerk);
    chart->ConvertFromFrameState(&first, &in, nullptr, jets);    // a valid reference to snap to
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (auto _ : state) {
        McsChartRequest r = MakeMcsChartRequest(kMcsModeCommit, kMcsWrapAlways, kMcsOrdersPosToJerk);
        benchmark::DoNotOptimize(chart->ConvertFromFrameState(&r, &in, nullptr, jets));
        benchmark::ClobberMemory();
    }
    CountSixDofAllocations(state, before);
}
BENCHMARK(BM_SixDofFromFrameState)->Arg(1541)->Arg(1547);

void BM_SixDofToFrameState(benchmark::State& state) {
    RtSharedPtr<CMcsChart> chart = CreateMcsChart(uint32_t(state.range(0)));
    const FrameState in = SixDofInput();
    CoordinateJet jets[6];
    McsChartRequest r = MakeMcsChartRequest(kMcsModeCached, 0, kMcsOrdersPosToJerk);
    chart->ConvertFromFrameState(&r, &in, nullptr, jets);
    FrameState out;
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (auto _ : state) {
        benchmark::DoNotOptimize(chart->ConvertToFrameState(&r, jets, nullptr, &out));
        benchmark::ClobberMemory();
    }
    CountSixDofAllocations(state, before);
}
BENCHMARK(BM_SixDofToFrameState)->Arg(1541)->Arg(1547);

}  // namespace
