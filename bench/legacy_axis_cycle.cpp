// areas: legacy kvhost_axis
// One execution cycle of a legacy axis core (CyclicCommands, CyclicUpdate,
// CyclicOutput) against the host's simulated NC axis with a running
// position move. Reports the module allocations per cycle (must be 0).
#include <benchmark/benchmark.h>

#include "axis/host_nc_axis.h"
#include "legacy/axis/physical_axis.h"
#include "legacy/modes/mode_blocks.h"
#include "legacy_bench_support.h"
#include "ortelia/ortelia.h"

namespace {

using namespace legacy_bench;

constexpr int64_t kT0 = 2'000'000'000;
constexpr int64_t kCycle = 1'000'000;

void BM_LegacyAxisCycle(benchmark::State& state) {
    HostNcAxis nc(1, HostNcAxisSettings{}, kCycle);
    OneAxisServer server(&nc);
    IObjectServer* ref = &server;
    RtSharedPtr<LegacyNcAxisLink> link = MakeSharedInPlace<LegacyNcAxisLink>(&ref, nullptr);
    link->axisId = 1;
    link->Connect();
    RtSharedPtr<PhysicalAxis> axis = MakeSharedInPlace<PhysicalAxis>(link, nullptr);
    int64_t t = kT0;
    axis->runtimeClock = RtCallable<int64_t()>([&t] { return t; });
    axis->Init(0x05030001u, "Axis 1", kCycle, t);
    nc.SetControlWord(1);
    auto cycle = [&] {
        t += kCycle;
        nc.Step(t);
        axis->CyclicCommands(t);
        axis->CyclicUpdate(t);
        axis->CyclicOutput(t);
    };
    // Queued before the NC takes external setpoints: the regain takes over.
    axis->modes.Enqueue(Move(axis->proxy, 1e6), kBufferBuffered);
    for (int i = 0; i < 10; ++i) cycle();
    const int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) cycle();
    const double calls = static_cast<double>(state.iterations() ? state.iterations() : 1);
    state.counters["allocs/cycle"] = static_cast<double>(OrteliaGetMemStats().allocations - before) / calls;
    state.counters["kind"] = axis->modes.CurrentKind();
    state.counters["inOperation"] = axis->fsm.IsInOperation();
}
BENCHMARK(BM_LegacyAxisCycle)->Iterations(1'000'000);

}  // namespace
