// areas: legacy kvhost_axis
// One cycle of the NC link against the host's simulated NC axis: the
// setpoint written, the NC's cycle, the actual values read back. Reports
// the module allocations per cycle (must be 0).
#include <benchmark/benchmark.h>

#include "axis/host_nc_axis.h"
#include "legacy/axis/nc_axis_link.h"
#include "ortelia/ortelia.h"

namespace {

// Serves the one NC axis.
class OneAxisServer final : public IObjectServer {
public:
    explicit OneAxisServer(HostNcAxis* axis) : axis_(axis) {}
    uint32_t AddRef() override { return 1; }
    HRESULT QueryInterface(const Guid&, void** out) override { return *out = nullptr, E_NOINTERFACE_; }
    uint32_t Release() override { return 1; }
    HRESULT RegisterClassFactory(const Guid&, IClassFactoryProvider*) override { return S_OK_; }
    HRESULT AddObject(uint32_t, IComponentBase*) override { return S_OK_; }
    HRESULT QueryServedClass(const Guid&, const Guid&, void** out) override { return *out = nullptr, E_FAIL_; }
    HRESULT GetObjectByOid(uint32_t oid, const Guid& iid, void** out) override {
        if (oid != axis_->Oid()) return *out = nullptr, kHrNotFound;
        return axis_->QueryInterface(iid, out);
    }
    HRESULT UnregisterClassFactory(const Guid&) override { return S_OK_; }
    HRESULT RemoveObject(uint32_t) override { return S_OK_; }
    HRESULT ServerLog(uint32_t, const char*, ...) override { return S_OK_; }
    HRESULT ServerLogV(uint32_t, const char*, va_list) override { return S_OK_; }

private:
    HostNcAxis* axis_;
};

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
