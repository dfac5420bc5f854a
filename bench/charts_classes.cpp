// areas: charts
// The chart classes' own operations on the cyclic path: the projection of a
// frame state (XYZC), the selection of jets near a reference, and the
// motion-state layout of the generic chart converted at jerk level.
#include <benchmark/benchmark.h>

#include "charts/classes/chart_factory.h"
#include "charts/generic/generic_chart.h"
#include "math/frames/angle_sequences.h"
#include "ortelia/ortelia.h"

namespace {

// Times three operations on charts and layouts obtained from factory functions, with all inputs
// prepared outside the loop. The two operations that work in place get a fresh copy of their input
// on every pass, while the layout conversion writes to separate outputs and can reuse its input as
// it is. The difference in allocator statistics across the loop is reported as a total.
void CountAllocations(benchmark::State& state, const OrteliaMemStats& before) {
    state.counters["allocations"] = double(OrteliaGetMemStats().allocations - before.allocations);
}

void BM_ProjectFrameStateXYZC(benchmark::State& state) {
    RtSharedPtr<CMcsChart> chart = CreateMcsChart(1024);
    FrameState s;
    SinCos3 cache;
    RotationFromAnglesXYZ({0.3, -0.7, 1.9}, cache, s.pose.R);
    s.pose.t = {1, 2, 3};
    s.vel = {{0.1, -0.2, 0.3}, {0.4, 0.1, -0.3}};
    s.acc = {{0.2, 0.1, -0.1}, {-0.2, 0.3, 0.1}};
    s.jerk = {{0.05, 0.0, 0.1}, {0.1, -0.1, 0.2}};
    const FrameState start = s;
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (auto _ : state) {
        // The projection overwrites f, so without this copy later passes would start from an
        // already projected state. The copy is part of the measured time.
        FrameState f = start;
        benchmark::DoNotOptimize(f);
        chart->ProjectFrameState(&f);
        benchmark::DoNotOptimize(f);
    }
    CountAllocations(state, before);
}
BENCHMARK(BM_ProjectFrameStateXYZC);

void BM_SelectJetsNearReference(benchmark::State& state) {
    RtSharedPtr<CMcsChart> chart = CreateMcsChart(1294);
    // Only entries 3 and 4 have a nonzero reference. The start value -3.0 lies 6.0 from its
    // reference 3.0, and 9.0 lies 11.0 from -2.0, which is more than one full turn if read as
    // radians.
    const CoordinateJet reference[5] = {{}, {}, {}, {3.0, 0, 0, 0}, {-2.0, 0, 0, 0}};
    const CoordinateJet start[5] = {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {-3.0, 1, 0, 0}, {9.0, 0, 1, 0}};
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (auto _ : state) {
        // Rebuilt on each pass because the selection changes jets in place; otherwise only the
        // first pass would have values far from the reference.
        CoordinateJet jets[5] = {start[0], start[1], start[2], start[3], start[4]};
        benchmark::DoNotOptimize(jets);
        chart->SelectJetsNearReference(reference, jets);
        benchmark::DoNotOptimize(jets);
    }
    CountAllocations(state, before);
}
BENCHMARK(BM_SelectJetsNearReference);

void BM_MotionStateLayoutToFrameState(benchmark::State& state) {
    RtSharedPtr<CMcsGenericChart> layout = MakeCoordinateLayout();
    AddScalarCoordinate(*layout);
    AddRotationCoordinate(*layout);
    AddVectorCoordinates(layout->Planar(), 2);
    AddVectorCoordinates(layout->Spatial(), 2);
    // 14 numbers: three for the point, nine for an identity rotation matrix and two for the added
    // vector coordinates.
    double pos[14] = {1, 2, 3, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0.5, -0.5};
    // The derivatives need only 3 + 3 + 2 = 8 numbers, since a rotation's rate takes three values
    // where its matrix takes nine.
    double vel[8] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 1, 2}, acc[8] = {0.1, 0, 0, 0.2, 0, 0, 3, 4},
           jerk[8] = {0, 0.1, 0, 0, 0.2, 0, 5, 6};
    double xp[2], xv[2], xa[2], xj[2];
    const McsSplitJets in = {pos, vel, acc, jerk};
    // The same struct type serves as a destination here: it points at the uninitialised arrays
    // above, which give room for two extra coordinates at each order.
    const McsSplitJets extra = {xp, xv, xa, xj};
    const McsChartRequest request = MakeMcsChartRequest(kMcsModeZero, kMcsWrapNone, kMcsOrdersPosToJerk);
    FrameState out;
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (auto _ : state) {
        benchmark::DoNotOptimize(pos);
        ConvertBlocksToTarget(layout->Spatial(), &request, &in, &out, &extra);
        benchmark::DoNotOptimize(out);
    }
    CountAllocations(state, before);
}
BENCHMARK(BM_MotionStateLayoutToFrameState);

}  // namespace
