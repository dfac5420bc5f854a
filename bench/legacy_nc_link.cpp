// areas: legacy kvhost_axis
// One cycle of the NC link against the host's simulated NC axis: the
// setpoint written, the NC's cycle, the actual values read back. Reports
// the module allocations per cycle (must be 0).
#include <benchmark/benchmark.h>

#include "axis/host_nc_axis.h"
#include "legacy/axis/nc_axis_link.h"
#include "legacy_bench_support.h"
#include "ortelia/ortelia.h"

namespace {

using namespace legacy_bench;

void BM_WriteSetpointReadActual(benchmark::State& state) {
    HostNcAxis nc(0, HostNcAxisSettings{}, 1'000'000);
    OneAxisServer server(&nc);
    IObjectServer* ref = &server;
    LegacyNcAxisLink link(&ref, nullptr);
    link.Connect();
    link.MapData();
    link.EnableExternalSetpoints();
    int64_t t = 0;
    nc.Step(t += 1'000'000);
    nc.Step(t += 1'000'000);
    TimedAxisState actual{};
    double p = 0.0;
    const int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        t += 1'000'000;
        p += 1e-3;
        link.WriteSetpoint({1.0, 0.0, p, 0, t}, false, {});
        nc.Step(t);
        link.ReadActual(t, actual);
        benchmark::DoNotOptimize(actual);
    }
    const double calls = static_cast<double>(state.iterations() ? state.iterations() : 1);
    state.counters["allocs/cycle"] = static_cast<double>(OrteliaGetMemStats().allocations - before) / calls;
    state.counters["external"] = link.IsExternalSetpointActive();
}
BENCHMARK(BM_WriteSetpointReadActual);

}  // namespace
