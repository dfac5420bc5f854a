// areas: charts
// The four-coordinate charts on the cyclic path: XYZC from a frame state
// (commit and wrap at every call, position to jerk) and XYZC and XYZA back
// to a frame state from their cache, XYZCB both ways and XYZcB (with an
// offset, so the asin jet runs) to a frame state.
#include <benchmark/benchmark.h>

#include "charts/classes/chart_factory.h"
#include "charts/classes/derived_angle_charts.h"
#include "math/frames/frame_algebra.h"
#include "ortelia/ortelia.h"

namespace {

// Times conversions in both directions for charts chosen by the benchmark argument, plus one
// derived-angle chart set up by hand. The direction from a frame commits on every pass. The
// direction back first runs one untimed commit, whose jets and chart state the timed loop then
// reuses. The derived-angle benchmark starts from literal jets and runs no such commit.
void CountFourFiveAllocations(benchmark::State& state, const OrteliaMemStats& before) {
    state.counters["allocations"] = double(OrteliaGetMemStats().allocations - before.allocations);
}

FrameState FourFiveInput() {
    FrameState s;
    RotationAboutZ(s.pose.R, 0.3);
    s.pose.t = {1, 2, 3};
    s.vel = {{0.1, -0.2, 0.3}, {0.4, 0.1, -0.3}};
    s.acc = {{0.2, 0.1, -0.1}, {-0.2, 0.3, 0.1}};
    s.jerk = {{0.05, 0.0, 0.1}, {0.1, -0.1, 0.2}};
    return s;
}

McsChartType FourFiveType(int64_t which) {
    // Every value other than 0 and 1 selects XYZCB, so an unexpected argument is not reported.
    return which == 0 ? kMcsChartXYZC : (which == 1 ? kMcsChartXYZA : kMcsChartXYZCB);
}

void BM_FourFiveFromFrameState(benchmark::State& state) {
    RtSharedPtr<CMcsChart> chart = CreateMcsChart(FourFiveType(state.range(0)));
    const FrameState in = FourFiveInput();
    // Sized for XYZCB, the widest chart here; the four-coordinate charts need only the first four
    // entries.
    CoordinateJet jets[5];
    const McsConfiguration config = MakeMcsConfiguration();
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (auto _ : state) {
        // The request is rebuilt inside the loop, so nothing a conversion may write into it
        // carries over to the next pass.
        McsChartRequest r = MakeMcsChartRequest(kMcsModeCommit, kMcsWrapAlways, kMcsOrdersPosToJerk);
        benchmark::DoNotOptimize(chart->ConvertFromFrameState(&r, &in, &config, jets));
        benchmark::ClobberMemory();
    }
    CountFourFiveAllocations(state, before);
}
// 0 XYZC, 2 XYZCB.
BENCHMARK(BM_FourFiveFromFrameState)->Arg(0)->Arg(2);

void BM_FourFiveToFrameState(benchmark::State& state) {
    RtSharedPtr<CMcsChart> chart = CreateMcsChart(FourFiveType(state.range(0)));
    const FrameState in = FourFiveInput();
    CoordinateJet jets[5];
    McsChartRequest commit = MakeMcsChartRequest(kMcsModeCommit, 0, kMcsOrdersPosToJerk);
    // Must come before the loop and use the same chart object: it fills jets and commits the state
    // that the cached request below relies on. Without it, jets would be read with no values
    // assigned.
    chart->ConvertFromFrameState(&commit, &in, nullptr, jets);
    McsChartRequest r = MakeMcsChartRequest(kMcsModeCached, 0, kMcsOrdersPosToJerk);
    FrameState out;
    // Read after the factory call and the commit, which keeps their allocations out of the
    // counter.
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (auto _ : state) {
        benchmark::DoNotOptimize(chart->ConvertToFrameState(&r, jets, nullptr, &out));
        benchmark::ClobberMemory();
    }
    CountFourFiveAllocations(state, before);
}
// 0 XYZC, 1 XYZA, 2 XYZCB.
BENCHMARK(BM_FourFiveToFrameState)->Arg(0)->Arg(1)->Arg(2);

void BM_FourFiveDerivedAngleToFrameState(benchmark::State& state) {
    RtSharedPtr<CMcsChart> chart = CreateMcsChart(kMcsChartXYZcB);
    // The unchecked cast relies on the chart type passed to the factory just above.
    auto* geometry = static_cast<CMcsDerivedAngleChart*>(chart.Get());
    // The parameters are written directly into the chart and have to be in place before the first
    // conversion.
    geometry->parameters[0] = 5.0;
    geometry->parameters[1] = 1.0;
    geometry->parameters[2] = -2.0;
    // The rows are three lengths and one angle, each with its three derivatives; the angle is 0.3
    // and changes at 0.2.
    const CoordinateJet jets[4] = {{40, 0.5, 0.1, 0.01}, {25, -0.3, 0.2, 0.0}, {3, 0.1, 0, 0}, {0.3, 0.2, -0.1, 0.05}};
    McsConfiguration branch = MakeMcsConfiguration();
    branch.branch = 2;
    McsChartRequest r = MakeMcsChartRequest(kMcsModeZero, 0, kMcsOrdersPosToJerk);
    FrameState out;
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (auto _ : state) {
        // The configuration with its chosen branch is passed in here, where the benchmark above
        // passes null.
        benchmark::DoNotOptimize(chart->ConvertToFrameState(&r, jets, &branch, &out));
        benchmark::ClobberMemory();
    }
    CountFourFiveAllocations(state, before);
}
BENCHMARK(BM_FourFiveDerivedAngleToFrameState);

}  // namespace
