// areas: runtime
// The motion cycle's hot paths: one MET start, MET end and MPT call of the
// McInstance's dispatch over registered objects, and a command travelling
// from submission through the drain into the history.
#include <benchmark/benchmark.h>

#include "runtime/module/plc_commands.h"
#include "runtime/objects/command_rings.h"
#include "runtime/objects/mc_cyclic_lists.h"
#include "runtime/services/rt_context.h"

#include "bench_mutex.h"

namespace {

class Task final : public ITaskContext {
public:
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT QueryInterface(const Guid&, void** out) override { return *out = this, S_OK_; }
    HRESULT GetCycleTime(int64_t* ns) override { return *ns = 1000000, S_OK_; }
    HRESULT GetLoadCounter(uint32_t* c) override { return *c = load += 7, S_OK_; }
    HRESULT GetCpuCore(uint32_t* c) override { return *c = 0, S_OK_; }
    // The clock moves on by 1000000 ns at each reading, not once per cycle, so a dispatch that
    // reads it twice sees two different times. GetLoadCounter grows on reading in the same way.
    HRESULT GetCurrentTime(int64_t* ns) override { return *ns = now += 1000000, S_OK_; }
    int64_t now = 0;
    uint32_t load = 0;
};

class Motion final : public IMcCyclicObject {
public:
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT QueryInterface(const Guid& iid, void** out) override {
        if (iid == kIidComponentBase || iid == kIidMcCyclicObject) return *out = this, S_OK_;
        return *out = nullptr, E_NOINTERFACE_;
    }
    // Each step folds the time into sum in its own way, so the calls have an effect that the
    // compiler must keep, at almost no cost.
    HRESULT CyclicInput(int64_t t) override { return sum += t, S_OK_; }
    HRESULT CyclicCommands(int64_t t) override { return sum ^= t, S_OK_; }
    HRESULT CyclicUpdate(int64_t t) override { return sum += t >> 3, S_OK_; }
    HRESULT CyclicOutput(int64_t t) override { return sum -= t, S_OK_; }
    HRESULT CyclicPrepare(int64_t t) override { return sum += t, S_OK_; }
    uint32_t McInstanceOid() override { return 0; }
    int64_t sum = 0;
};

void BM_McCycle(benchmark::State& state) {
    BenchMutex service;
    // The stack info is given the address of this local mutex, so it is reset to null at the end,
    // before the mutex goes out of scope.
    InitRtStackInfo(&service);
    {
        // The inner block ends the life of the lists and objects while the mutex is still
        // installed.
        McCyclicLists lists;
        lists.SetStatistics(true);
        Task met, mpt;
        // The vector gets its final size before registration, because the lists are given the
        // elements' addresses.
        std::vector<Motion> objects(size_t(state.range(0)));
        for (Motion& m : objects) lists.Register(&m);
        for (auto _ : state) {
            lists.Dispatch(true, &met, kCookieMetStart, false);
            lists.Dispatch(true, &met, kCookieMetEnd, false);
            lists.Dispatch(true, &mpt, kCookieMpt, false);
        }
        benchmark::DoNotOptimize(objects[0].sum);
        // The objects are declared after the lists and so are destroyed first. Clearing here keeps
        // the lists from holding pointers to dead objects.
        lists.Clear();
    }
    InitRtStackInfo(nullptr);
}
BENCHMARK(BM_McCycle)->Arg(1)->Arg(16)->Arg(128);

class Target final : public IMcCommandTarget {
public:
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT QueryInterface(const Guid&, void** out) override { return *out = this, S_OK_; }
    void SubmitCommand(HRESULT* code, IMcCommand* c) override {
        rings.Submit(*this, c);
        *code = S_OK_;
    }
    // Whatever the command, it is sent to the MET queue, which is why the benchmark drains kMet.
    uint32_t GetCommandQueue(uint32_t) override { return kCommandQueueMet; }
    void ExecuteCommandMet(int32_t* r, const McCommandRequest&, int64_t) override { *r = 0; }
    void ExecuteCommandMpt(int32_t* r, const McCommandRequest&, int64_t) override { *r = 0; }
    McCommandRings rings{8, 8};
};

void BM_CommandSubmitAndDrain(benchmark::State& state) {
    Target target;
    CPlcCommand* command = CPlcCommand::Create(0x1071);
    for (auto _ : state) {
        // One command object serves all passes, so its state from the previous pass has to be
        // reset before it is submitted again.
        command->Reset();
        HRESULT code;
        target.SubmitCommand(&code, command);
        target.rings.Drain(McCommandRings::kMet, target, 0);
    }
    // The history is emptied before the benchmark gives up its own reference, so that no entry for
    // the command outlasts it.
    target.rings.ClearHistory();
    command->Release();
}
BENCHMARK(BM_CommandSubmitAndDrain);

}  // namespace
