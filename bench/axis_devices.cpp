// areas: axis runtime
// The device side of the axis layer as a task cycle runs it: the CANopen
// drive state machine's cycle, the valve curve evaluator on a curve of 500
// points a side, and the asynchronous Pex client's poll over 64 pending
// requests. Each reports the module allocations it made per iteration
// (must be 0).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "axis/drive/drive_can_open_state.h"
#include "axis/valve/valve_curve_evaluator.h"
#include "ortelia/ortelia.h"
#include "runtime/pexclient/pex_client.h"

namespace {

// Runs three device-side objects on synthetic input: status words from a fixed table, a sweeping
// argument and a port that never answers. The first two hand the counter value read before their
// loop to this helper. The Pex benchmark must replace its client inside the loop, so it tracks
// what the refills allocate and subtracts that itself.
void ReportAllocations(benchmark::State& state, int64_t before) {
    // The library divides by the iteration count, so the plain difference is passed in.
    state.counters["allocs/iter"] =
        benchmark::Counter(double(OrteliaGetMemStats().allocations - before), benchmark::Counter::kAvgIterations);
}

void BM_DriveStateMachineCycle(benchmark::State& state) {
    EZN5DriveCanOpenState sm(nullptr);
    const uint16_t words[] = {0x0040, 0x0021, 0x0023, 0x0027, 0x0027, 0x0007};
    uint32_t i = 0;
    const int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        // Asks on iterations 0, 64, 128 and so on. As 64 is no multiple of 6, the request meets
        // different status words: the entries at index 0, 4, 2, then 0 again.
        if ((i & 63) == 0) sm.RequestEnable();
        sm.CyclicUpdate(words[i % 6]);
        benchmark::DoNotOptimize(sm.GetControlWord(nullptr));
        ++i;
    }
    ReportAllocations(state, before);
}
BENCHMARK(BM_DriveStateMachineCycle);

void BM_ValveCurveEvaluate500(benchmark::State& state) {
    ValveCurveEvaluator evaluator("bench", 1, nullptr);
    std::vector<ValveCurvePair> list;
    // Gives 1001 points in ascending order with a step at the origin: i = 0 yields 0, i = 1 yields
    // 0.103. The ends are -1.5 and 1.6, paired with -1 and 1.
    for (int i = -500; i <= 500; ++i) list.push_back({i * 0.003 + (i > 0 ? 0.1 : 0.0), i / 500.0});
    LoadValveCurvePoints(evaluator.Table(), list.data(), uint32_t(list.size()));
    evaluator.WriteInterpolationLimit(kPidPositiveInterpolationLimit, 0.05);
    // Comes after the points and the limit are written, so the commit covers both.
    evaluator.CommitValveCurveParameters();
    double x = -0.999;
    const int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        benchmark::DoNotOptimize(evaluator.Evaluate(x));
        x += 0.0137;
        // Keeps x between -1 and 1. The step of 0.0137 does not divide the span of 2 evenly, so
        // successive sweeps hit different places on the curve.
        if (x > 1.0) x -= 2.0;
    }
    ReportAllocations(state, before);
}
BENCHMARK(BM_ValveCurveEvaluate500);

// Never answers: every poll sees "not yet".
class SilentPort final : public ITaskPexPort {
public:
    uint16_t next = 0;
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT QueryInterface(const Guid&, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE_;
    }
    // Hands out consecutive numbers. The port outlives the clients, so a fresh client continues
    // the count rather than starting at 0.
    HRESULT ReserveHandle(uint16_t* handle, uint32_t, uint32_t) override { return *handle = next++, S_OK_; }
    HRESULT SendReadRequest(uint16_t, uint32_t, const NuxAddress*, uint32_t, uint32_t, uint32_t, void*) override {
        return E_NOTIMPL_;
    }
    HRESULT SendWriteRequest(uint16_t, uint32_t, const NuxAddress*, uint32_t, uint32_t, uint32_t,
                             const void*) override {
        return E_NOTIMPL_;
    }
    HRESULT SendReadWriteRequest(uint16_t, uint32_t, const NuxAddress*, uint32_t, uint32_t, uint32_t, void*, uint32_t,
                                 const void*) override {
        // Accepts the request without touching the buffers, which are null in this benchmark.
        return S_OK_;
    }
    HRESULT PollResponse(uint16_t, uint32_t*, uint32_t*, void*) override { return kHrPexNotYetAnswered; }
    HRESULT ReleaseHandle(uint16_t) override { return S_OK_; }
};

void BM_PexClientPoll64(benchmark::State& state) {
    SilentPort port;
    std::unique_ptr<PexClient> client;
    int64_t refillAllocations = 0;
    auto refill = [&] {
        const int64_t before = OrteliaGetMemStats().allocations;
        client = std::make_unique<PexClient>(nullptr);
        client->SetPort(&port);
        while (client->PendingCount() < 64) client->SubmitPexReadWrite(0xF070, 0, 16, 0, nullptr, nullptr);
        refillAllocations += OrteliaGetMemStats().allocations - before;
    };
    refill();
    // The first refill happened before the counter is read below, so it must not be subtracted.
    refillAllocations = 0;
    int polls = 0;
    const int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        // Requests time out after 500 polls: a fresh client outside the timing.
        if (++polls == 400) {
            // The fresh client is polled in this same iteration and replaced after 400 polls, well
            // before the timeout.
            polls = 0;
            state.PauseTiming();
            refill();
            state.ResumeTiming();
        }
        client->Poll();
    }
    // Pausing the timer does not pause the counter, so the refills are taken out here: 900 in
    // total with 900 from refills leaves 0.
    const int64_t pollAllocations = OrteliaGetMemStats().allocations - before - refillAllocations;
    state.counters["allocs/iter"] = benchmark::Counter(double(pollAllocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PexClientPoll64);

}  // namespace
