// areas: legacy kvhost_axis
// One cycle of a legacy axis's motion-mode manager: Evaluate with a running
// position move (a long move, restarted when it ends) and with the
// standstill mode alone. Reports the module allocations per cycle (must
// be 0).
#include <benchmark/benchmark.h>

#include "legacy/modes/mode_blocks.h"
#include "legacy/modes/motion_mode_manager.h"
#include "legacy_bench_support.h"
#include "ortelia/ortelia.h"

namespace {

using namespace legacy_bench;

constexpr int64_t kT0 = 2'000'000'000;
constexpr int64_t kCycle = 1'000'000;

class Dynamics final : public IAxisDynamicsProvider {
public:
    LimitSet GetMaximumDynamics() override { return {10.0, 2.0, 2.0, 10.0}; }
    LimitSet GetDefaultDynamics() override { return {10.0, 2.0, 2.0, 10.0}; }
};

class NoGroup final : public ICaGroupStatusSource {
public:
    CaGroupStatus GetGroupStatus() override { return {false, 0.0, 1, 0, 0, 0.0, 0.0, 0.0, 0.0}; }
};

void BM_ManagerEvaluate(benchmark::State& state) {
    const bool moving = state.range(0) != 0;
    RtSharedPtr<AxisRefProxy> proxy = MakeSharedInPlace<AxisRefProxy>();
    Dynamics dynamics;
    NoGroup group;
    MotionModeManager manager(&proxy, &dynamics);
    manager.Init({0.0, 0.0, 0.0, 0, kT0}, &group);
    // A move of a million units runs for a day of cycles; two of them keep
    // the queue busy for any run of the benchmark.
    if (moving) {
        manager.Enqueue(Move(proxy, 1e6), kBufferAborting);
        manager.Enqueue(Move(proxy, 0.0), kBufferBuffered);
    }
    int64_t t = kT0;
    TimedAxisState out{};
    const int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        t += kCycle;
        manager.Evaluate(out, t);
        manager.SetLastSetpoint(out);
        benchmark::DoNotOptimize(out);
    }
    const double calls = static_cast<double>(state.iterations() ? state.iterations() : 1);
    state.counters["allocs/cycle"] = static_cast<double>(OrteliaGetMemStats().allocations - before) / calls;
    state.counters["kind"] = manager.CurrentKind();
}
BENCHMARK(BM_ManagerEvaluate)->Arg(1)->Arg(0)->ArgNames({"moving"});

}  // namespace
