// areas: selftest
// The harness's per-cycle work: the unit-test controller's state machine
// with a selection published and no run (its steady cycle), and the Pex
// client's poll of requests whose answers have not come yet.
#include <benchmark/benchmark.h>

#include "runtime/pexclient/pex_client.h"
#include "selftest/unit_test_ctrl.h"

namespace {

void ControllerIdleCycle(benchmark::State& state) {
    auto* ctrl = NewComObject<CZn5UnitTestCtrl_KCOM>();
    ctrl->AddRef();
    ctrl->AddTaskRegistration(0x03010010, kTestCookieBase);
    ctrl->Control().selectedIndex = 2;
    for (auto _ : state) {
        ctrl->CycleUpdate(nullptr, 0, kTestCookieBase);
        benchmark::DoNotOptimize(ctrl->Status().controllerSteps);
    }
    ctrl->Release();
}
BENCHMARK(ControllerIdleCycle);

// A port whose answers never come.
class SilentPort final : public ITaskPexPort {
public:
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT QueryInterface(const Guid&, void** out) override { return *out = nullptr, E_NOINTERFACE_; }
    HRESULT ReserveHandle(uint16_t* handle, uint32_t, uint32_t) override { return *handle = next_++, S_OK_; }
    HRESULT SendReadRequest(uint16_t, uint32_t, const NuxAddress*, uint32_t, uint32_t, uint32_t, void*) override {
        return S_OK_;
    }
    HRESULT SendWriteRequest(uint16_t, uint32_t, const NuxAddress*, uint32_t, uint32_t, uint32_t,
                             const void*) override {
        return S_OK_;
    }
    HRESULT SendReadWriteRequest(uint16_t, uint32_t, const NuxAddress*, uint32_t, uint32_t, uint32_t, void*, uint32_t,
                                 const void*) override {
        return S_OK_;
    }
    HRESULT PollResponse(uint16_t, uint32_t*, uint32_t*, void*) override { return kHrPexNotYetAnswered; }
    HRESULT ReleaseHandle(uint16_t) override { return S_OK_; }

private:
    uint16_t next_ = 1;
};

void PollPendingReads(benchmark::State& state) {
    SilentPort port;
    PexClient client(nullptr);
    client.SetPort(&port);
    for (int64_t i = 0; i < state.range(0); ++i) client.SendRead(uint32_t(i), 0x05030300, 4, nullptr);
    for (auto _ : state) {
        client.Poll();
        benchmark::DoNotOptimize(client.PendingCount());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// Short of the poll limit: each iteration polls every request once.
BENCHMARK(PollPendingReads)->Arg(1)->Arg(16)->Iterations(400);

}  // namespace
