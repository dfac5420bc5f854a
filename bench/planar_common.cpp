// areas: planar
// The planar state node's cycle and a replayed command's feedback, as the
// execution and preparation tasks run them. Each reports the module
// allocations it made per iteration (must be 0).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "ortelia/ortelia.h"
#include "planar/common/planar_state_link.h"
#include "planar/common/replay_command.h"

namespace {

// Measures two small hot paths: stepping a state node that has already settled as enabled, and
// writing then reading the feedback record of a replayed command. Each benchmark builds its
// objects first, takes the allocation counter as a baseline and only then enters the timed loop,
// so setup cost stays out of the result. The stub command answers with success or fixed values and
// does no reference counting, which lets it live on the stack.
class NullCommand final : public IMcCommand {
public:
    uint32_t AddRef() override { return 2; }
    HRESULT QueryInterface(const Guid&, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE_;
    }
    uint32_t Release() override { return 1; }
    McCommandHeader* GetCommandData() override { return &header; }
    void CommandComplete(int32_t) override {}
    void CommandGetResult(HRESULT* code, int32_t*) override { *code = S_OK_; }
    uint32_t GetFeedbackKind() override { return 0x301; }
    void CommandReadFeedback(HRESULT* code, void*, uint32_t) override { *code = S_OK_; }
    void CommandWriteFeedback(HRESULT* code, const void*, uint32_t) override { *code = S_OK_; }
    void CommandPeekFeedback(HRESULT* code, void*, uint32_t) override { *code = S_OK_; }
    uint32_t GetUpdateKind() override { return 0; }
    void ReadUpdate(HRESULT* code, bool*, void*, uint32_t) override { *code = S_OK_; }
    void WriteChannel(HRESULT* code, const void*, uint32_t) override { *code = S_OK_; }
    void PeekChannel(HRESULT* code, void*, uint32_t) override { *code = S_OK_; }
    McCommandHeader header{4201, 32};
};

void ReportAllocations(benchmark::State& state, int64_t before) {
    // The counter covers the whole run, so it is divided by the iterations: 500 new allocations
    // over 100 iterations give 5. A count of zero is replaced by 1 to avoid dividing by zero.
    state.counters["allocations_per_iter"] = benchmark::Counter(
        double(OrteliaGetMemStats().allocations - before) / double(state.iterations() ? state.iterations() : 1));
}

// An Enabled node with two enabled prerequisites and three dependants that
// want it enabled.
void BM_EnabledNodeStep(benchmark::State& state) {
    PlanarStateNode up1(RtSharedPtr<IPlanarStateSupplier>(MakePlanarDeviceAdapter()), false);
    PlanarStateNode up2(RtSharedPtr<IPlanarStateSupplier>(MakePlanarDeviceAdapter()), false);
    PlanarStateNode node(RtSharedPtr<IPlanarStateSupplier>(MakePlanarDeviceAdapter()), true);
    // Each link joins two nodes: it is added to an upstream node as a listener and to the measured
    // node as a supplier.
    RtSharedPtr<PlanarStateLink> in[2] = {MakePlanarStateLink(), MakePlanarStateLink()};
    up1.AddDependant(RtSharedPtr<IPlanarStateListener>(in[0]));
    up2.AddDependant(RtSharedPtr<IPlanarStateListener>(in[1]));
    for (auto& l : in) node.AddPrerequisite(RtSharedPtr<IPlanarStateSupplier>(l));
    RtSharedPtr<PlanarStateLink> out[3] = {MakePlanarStateLink(), MakePlanarStateLink(), MakePlanarStateLink()};
    for (auto& l : out) {
        node.AddDependant(RtSharedPtr<IPlanarStateListener>(l));
        int32_t r = 0;
        l->RequestEnable(&r);
    }
    // The upstream nodes step before the measured one in each round, so what they pass on through
    // the links is there when it steps. The rounds come before the baseline and are not counted.
    for (int i = 0; i < 8; ++i) {
        up1.Step();
        up2.Step();
        node.Step();
    }
    // Without this check the loop could time a node that is still on its way. After SkipWithError
    // the range loop runs no iterations.
    if (node.State() != kPlanarEnabled) state.SkipWithError("node did not enable");
    const int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        node.Step();
        benchmark::DoNotOptimize(node.State());
    }
    ReportAllocations(state, before);
}
BENCHMARK(BM_EnabledNodeStep);

void BM_ReplayFeedbackWriteRead(benchmark::State& state) {
    NullCommand held;
    // The replay works on the address of the local stub, so the stub is declared first and is
    // still alive when the replay is released at the end.
    auto* replay = MemNew<ReplayCommand>(&held);
    replay->CommandComplete(0);
    const CommandFeedbackRecord record{2, 0, 6, 0};
    CommandFeedbackRecord out{};
    HRESULT code = S_OK_;
    const int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        replay->CommandWriteFeedback(&code, &record, 20);
        replay->CommandReadFeedback(&code, &out, 20);
        benchmark::DoNotOptimize(out);
    }
    ReportAllocations(state, before);
    replay->Release();
}
BENCHMARK(BM_ReplayFeedbackWriteRead);

}  // namespace
