// areas: motion
// Dynamic limits at one path point: the three bound operations of a
// Container {PathXYZ, CartesianXYZ, Coordinates of 6 axes} and
// EvaluateLimits. The allocation counter must stay at 0.
#include <benchmark/benchmark.h>

#include <cmath>

#include "motion/dynlimits/cartesian_dyn_limit.h"
#include "motion/dynlimits/container_dyn_limit.h"
#include "motion/dynlimits/coordinates_dyn_limit.h"
#include "motion/dynlimits/path_dyn_limit.h"
#include "ortelia/ortelia.h"

namespace {

// Six axes of the axis coordinate system.
class BenchAxisChart final : public CMcsChart {
public:
    BenchAxisChart() {
        // The second argument of InitChart is the length of this array; change both together.
        const uint16_t codes[6] = {0x701, 0x702, 0x703, 0x704, 0x705, 0x706};
        InitChart(codes, 6);
    }
    McsChartType GetChartType() const override { return kMcsChartKinematic; }
};

// Built on the first call and shared from then on, so the axis limit and the jets refer to one
// chart object and not to two equal ones.
RtSharedPtr<CMcsChart>& BenchChart() {
    static RtSharedPtr<CMcsChart> chart(MakeSharedInPlace<BenchAxisChart>());
    return chart;
}

// Reports the difference to a snapshot. The caller has to take that snapshot after its setup, or
// building the container would be counted too.
void CountDynLimitAllocations(benchmark::State& state, const OrteliaMemStats& before) {
    state.counters["allocations"] = double(OrteliaGetMemStats().allocations - before.allocations);
}

RtSharedPtr<DynLimit> MakeBenchContainer() {
    RtSharedPtr<DynLimit> c = ConstructContainerDynLimit();
    RtSharedPtr<DynLimit> path = ConstructPathXYZDynLimit();
    // Lower and upper bounds alternate: the first pair starts at 0, the other two are symmetric.
    static_cast<PathDynLimit&>(*path).limits = LimitBox{0, 2, -3, 3, -20, 20};
    RtSharedPtr<DynLimit> cart = ConstructCartesianXYZDynLimit();
    auto& k = static_cast<CartesianDynLimit&>(*cart);
    k.velocity = 1.5;
    k.acceleration = 4;
    k.jerk = 30;
    static_cast<ContainerDynLimit&>(*c).AddChild(path);
    static_cast<ContainerDynLimit&>(*c).AddChild(cart);
    RtSharedPtr<DynLimit> axes = ConstructCoordinatesDynLimit();
    auto& axisLimit = static_cast<CoordinatesDynLimit&>(*axes);
    const LimitSet sets[6] = {{2, 5, 6, 50}, {2, 5, 6, 50}, {3, 8, 8, 80},
                              {4, 9, 9, 90}, {4, 9, 9, 90}, {6, 20, 20, 200}};
    // The chart is bound first, then its limits are set. SetChartLimits gets no separate count, so
    // the array needs one set for each of the six coordinates.
    axisLimit.BindCharts(BenchChart(), 0, RtSharedPtr<CMcsChart>());
    axisLimit.SetChartLimits(BenchChart(), sets);
    static_cast<ContainerDynLimit&>(*c).AddChild(axes);
    return c;
}

void BM_DynLimitBoundsAtPoint(benchmark::State& state) {
    RtSharedPtr<DynLimit> c = MakeBenchContainer();
    JetSet jets;
    // Close to unit speed: the length is sqrt(0.36 + 0.64 + 0.01), about 1.005. The acceleration
    // below is nearly perpendicular to it, with a dot product of 0.005.
    jets.originVelocity = {0.6, 0.8, 0.1};
    jets.originAcceleration = {-0.8, 0.6, 0.05};
    jets.originJerk = {-0.6, -0.8, 0.0};
    jets.entries[0].chart = BenchChart();
    // The third value falls from 0.2 at axis 0 to 0 at axis 4 and -0.05 at axis 5, so positive,
    // zero and negative values all occur.
    for (int i = 0; i < 6; ++i) jets.entries[0].jets[i] = CoordinateJet{0, 0.3 + 0.1 * i, 0.2 - 0.05 * i, 0.1};
    jets.entries[0].jetCount = 6;
    jets.entryCount = 1;
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (auto _ : state) {
        // Reset in every pass, so no bound of the pass before is carried into the next.
        double vl = NAN, vu = NAN, al = NAN, au = NAN, jl = NAN, ju = NAN;
        c->GetVelocityBounds(jets, vl, vu);
        // The calls form a chain: half the upper velocity bound is the speed for the acceleration
        // bounds, and half the upper acceleration bound then goes into the jerk bounds. Their
        // order is therefore fixed.
        c->GetAccelerationBounds(jets, 0.5 * vu, al, au);
        c->GetJerkBounds(jets, 0.5 * vu, 0.5 * au, jl, ju);
        benchmark::DoNotOptimize(jl);
        benchmark::DoNotOptimize(ju);
    }
    CountDynLimitAllocations(state, before);
}
BENCHMARK(BM_DynLimitBoundsAtPoint);

void BM_DynLimitEvaluateLimits(benchmark::State& state) {
    RtSharedPtr<DynLimit> c = MakeBenchContainer();
    const double direction[6] = {0.6, 0.8, 0, 0, 0, 0.1};
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (auto _ : state) {
        LimitBox b = c->EvaluateLimits(direction);
        benchmark::DoNotOptimize(b);
    }
    CountDynLimitAllocations(state, before);
}
BENCHMARK(BM_DynLimitEvaluateLimits);

}  // namespace
