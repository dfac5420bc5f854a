// areas: kinematics
// The per-cycle costs of the node elements: the XYZC frame chart's forward
// and inverse to jerk with base and tool frames, and a DOF container's
// flagless forward. Each reports the module allocations it made per call
// (must be 0).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "kinematics/objects/node_cores.h"
#include "kinematics/objects/trafo_object_core.h"
#include "ortelia/ortelia.h"

namespace {

// Call this after the timed loop with a count taken just before it. The difference is spread over
// the iterations, so 5 allocations in 1000 calls show as 0.005 and even a rare one stays visible.
void ReportAllocations(benchmark::State& state, int64_t before) {
    // A run without iterations divides by 1 instead of 0.
    const double calls = static_cast<double>(state.iterations() ? state.iterations() : 1);
    state.counters["allocs/call"] = static_cast<double>(OrteliaGetMemStats().allocations - before) / calls;
}

// Both frames are set before Start(), so the benchmarks measure a core with a base shift and a
// tool coordinate in place. The same class id is used whichever Class is built.
template <class Class>
RtSharedPtr<CTrafoObjectCore<Class>> StartedCore() {
    RtSharedPtr<CTrafoObjectCore<Class>> core = MakeShared<CTrafoObjectCore<Class>>(ClassIdFrom(0x0501012D));
    const double base[3] = {10.0, -4.0, 2.5};
    // The ids of the base coordinates are consecutive, so i picks the coordinate; 8 is the size in
    // bytes of the double passed.
    for (uint32_t i = 0; i < 3; ++i) (void)core->SetCoreParameter(kPidBaseCoord1 + i, 8, &base[i]);
    const double tool = 15.0;
    (void)core->SetCoreParameter(kPidToolCoord1 + 5, 8, &tool);
    (void)core->Start();
    return core;
}

// The flag covers every entry of orders, the position entry included: false leaves a request with
// no order set at all.
KinEvalRequest Request(bool orders) {
    KinEvalRequest r = KinematicDefaultRequest();
    r.mode = 1;
    for (auto& o : r.orders) o = orders ? 1 : 0;
    return r;
}

void BM_Chart4DForwardJerk(benchmark::State& state) {
    auto core = StartedCore<KyFrameChart4DCore>();
    const KinEvalRequest request = Request(true);
    CoordinateJet q[4] = {{10, 1, 0.1, 0.01}, {-20, 2, 0.2, 0.02}, {30, 3, 0.3, 0.03}, {0.5, 0.4, 0.04, 0.004}};
    FrameState out;
    // Counted after the core is built and started, so set-up allocations stay out of the result.
    const int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        benchmark::DoNotOptimize(core->GetDofFrameMapping()->ForwardWithContext(request, q, nullptr, out));
        benchmark::DoNotOptimize(out);
    }
    ReportAllocations(state, before);
}
BENCHMARK(BM_Chart4DForwardJerk);

void BM_Chart4DInverseJerk(benchmark::State& state) {
    auto core = StartedCore<KyFrameChart4DCore>();
    const KinEvalRequest request = Request(true);
    CoordinateJet q[4] = {{10, 1, 0.1, 0.01}, {-20, 2, 0.2, 0.02}, {30, 3, 0.3, 0.03}, {0.5, 0.4, 0.04, 0.004}};
    // The target comes from the forward of q, so the inverse is timed on a pose the chart itself
    // produced.
    FrameState target;
    (void)core->GetDofFrameMapping()->ForwardWithContext(request, q, nullptr, target);
    // One record serves all passes; anything a call writes into it is there for the next.
    McsConfiguration config = MakeMcsConfiguration();
    CoordinateJet back[4] = {};
    const int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        benchmark::DoNotOptimize(core->GetDofFrameMapping()->InverseWithContext(request, target, &config, back));
        benchmark::DoNotOptimize(back);
    }
    ReportAllocations(state, before);
}
BENCHMARK(BM_Chart4DInverseJerk);

void BM_ContainerForward(benchmark::State& state) {
    auto core = StartedCore<KyContainerCore<6>>();
    const KinEvalRequest request = Request(false);
    CoordinateJet q[6] = {};
    FrameState out;
    const int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        benchmark::DoNotOptimize(core->GetDofFrameMapping()->ForwardWithContext(request, q, nullptr, out));
        benchmark::DoNotOptimize(out);
    }
    ReportAllocations(state, before);
}
BENCHMARK(BM_ContainerForward);

}  // namespace
