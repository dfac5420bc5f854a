// areas: motion
// Dynamic limits at one path point: the three bound operations of a
// Container {PathXYZ, CartesianXYZ} and EvaluateLimits. The allocation
// counter must stay at 0.
#include <benchmark/benchmark.h>

#include <cmath>

#include "motion/dynlimits/cartesian_dyn_limit.h"
#include "motion/dynlimits/container_dyn_limit.h"
#include "motion/dynlimits/path_dyn_limit.h"
#include "ortelia/ortelia.h"

namespace {

void CountDynLimitAllocations(benchmark::State& state, const OrteliaMemStats& before) {
    state.counters["allocations"] = double(OrteliaGetMemStats().allocations - before.allocations);
}

RtSharedPtr<DynLimit> MakeBenchContainer() {
    RtSharedPtr<DynLimit> c = ConstructContainerDynLimit();
    RtSharedPtr<DynLimit> path = ConstructPathXYZDynLimit();
    static_cast<PathDynLimit&>(*path).limits = LimitBox{0, 2, -3, 3, -20, 20};
    RtSharedPtr<DynLimit> cart = ConstructCartesianXYZDynLimit();
    auto& k = static_cast<CartesianDynLimit&>(*cart);
    k.velocity = 1.5;
    k.acceleration = 4;
    k.jerk = 30;
    static_cast<ContainerDynLimit&>(*c).AddChild(path);
    static_cast<ContainerDynLimit&>(*c).AddChild(cart);
    return c;
}

void BM_DynLimitBoundsAtPoint(benchmark::State& state) {
    RtSharedPtr<DynLimit> c = MakeBenchContainer();
    JetSet jets;
    jets.originVelocity = {0.6, 0.8, 0.1};
    jets.originAcceleration = {-0.8, 0.6, 0.05};
    jets.originJerk = {-0.6, -0.8, 0.0};
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (auto _ : state) {
        double vl = NAN, vu = NAN, al = NAN, au = NAN, jl = NAN, ju = NAN;
        c->GetVelocityBounds(jets, vl, vu);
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
