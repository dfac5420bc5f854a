// areas: charts
// The chart base on the cyclic path: an adapter jets call, a split call and
// the commit of a stacked result, through a small XY chart.
#include <benchmark/benchmark.h>

#include "charts/base/chart_commit.h"
#include "charts/base/mcs_chart.h"
#include "charts/kernels/derivative_orders.h"
#include "ortelia/ortelia.h"

namespace {

// Defines a minimal two-coordinate chart whose conversion just copies jets into a planar state,
// and times base-class calls on it. Two benchmarks enter through the chart's point adapter, with
// the same numbers laid out per coordinate or per derivative order; the third passes a stacked
// result to the commit function directly. Chart and inputs are made before each loop, and the
// allocator statistics are read on both sides of it.
class BenchXYChart final : public CMcsChart {
public:
    BenchXYChart() {
        // This order fixes the jet indices: the conversion below reads j[0] as x and j[1] as y.
        const uint16_t codes[2] = {kMcsDofX, kMcsDofY};
        InitChart(codes, 2);
    }
    McsChartType GetChartType() const override { return kMcsChartXY; }
    HRESULT ConvertToPoint2DJets(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration*,
                                 PositionState2D* out) override {
        int32_t range[2];
        DecodeDerivativeOrderRange(r->orders, range);
        // The index is the derivative order, 0 for position up to 3 for jerk, as in the x and y
        // arrays below.
        Vec2* v[4] = {&out->p, &out->v, &out->a, &out->j};
        // range[1] is the lowest order and range[0] the highest, which must not exceed 3. A
        // negative start ends the loop before v is indexed. Orders outside the range keep what out
        // held before.
        for (int32_t k = range[1]; k >= 0 && k <= range[0]; ++k) {
            const double x[4] = {j[0].pos, j[0].vel, j[0].acc, j[0].jerk};
            const double y[4] = {j[1].pos, j[1].vel, j[1].acc, j[1].jerk};
            *v[k] = {x[k], y[k]};
        }
        return S_OK_;
    }
};

void CountAllocations(benchmark::State& state, const OrteliaMemStats& before) {
    // A plain counter, so it shows the total over the whole loop and not a figure per iteration.
    state.counters["allocations"] = double(OrteliaGetMemStats().allocations - before.allocations);
}

void BM_AdapterJets(benchmark::State& state) {
    BenchXYChart chart;
    const CoordinateJet jets[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    const McsChartRequest request = MakeMcsChartRequest(kMcsModeCached, kMcsWrapNone, kMcsOrdersPosToJerk);
    PositionState2D out;
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (auto _ : state) {
        benchmark::DoNotOptimize(jets);
        chart.Point2DAdapter()->ToTargetJets(&request, jets, nullptr, &out);
        benchmark::DoNotOptimize(out);
    }
    CountAllocations(state, before);
}
BENCHMARK(BM_AdapterJets);

void BM_AdapterSplit(benchmark::State& state) {
    BenchXYChart chart;
    double p[2] = {1, 2}, v[2] = {3, 4}, a[2] = {5, 6}, j[2] = {7, 8};
    // One pointer per derivative order, each to an array over the coordinates: p holds both
    // positions, v both velocities. The arrays must outlive the struct.
    const McsSplitJets split = {p, v, a, j};
    const McsChartRequest request = MakeMcsChartRequest(kMcsModeCached, kMcsWrapNone, kMcsOrdersPosToJerk);
    PositionState2D out;
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (auto _ : state) {
        benchmark::DoNotOptimize(p);
        chart.Point2DAdapter()->ToTargetSplit(&request, &split, nullptr, &out);
        benchmark::DoNotOptimize(out);
    }
    CountAllocations(state, before);
}
BENCHMARK(BM_AdapterSplit);

void BM_CommitStackedJetsResult(benchmark::State& state) {
    BenchXYChart chart;
    StackedJets6 result;
    // 24 values are four derivative orders of six coordinates each.
    for (int i = 0; i < 24; ++i) result.v[i] = 0.1 * i;
    CoordinateJet jets[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (auto _ : state) {
        // A new request for each pass keeps anything written into it from reaching the next one.
        // jets is declared outside the loop and does carry over.
        McsChartRequest request = MakeMcsChartRequest(kMcsModeCommit, kMcsWrapAlways, kMcsOrdersPosToJerk);
        benchmark::DoNotOptimize(result);
        CommitStackedJetsResult(&chart, &request, jets, result);
        benchmark::DoNotOptimize(jets);
    }
    CountAllocations(state, before);
}
BENCHMARK(BM_CommitStackedJetsResult);

}  // namespace
