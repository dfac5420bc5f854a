// areas: axis kvhost_core
// One cycle of the host's point-to-point axis while a position move runs:
// the empty intake, the owner's cycle, the simulated drive. Reports the
// allocations per cycle (must be 0). And the cycle in which an axis at rest
// takes a MoveAbsolute: the request's checks, the command and its status,
// the take-over and the planner's first cycle.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "axis/host_ptp_axis.h"
#include "host/host_output.h"
#include "host/requester_command.h"
#include "ortelia/ortelia.h"

namespace {

// The task the axis's cycle is called by: only its clock is read.
class HostAxisBenchClock final : public ITaskContext {
public:
    int64_t now = 0;
    uint32_t AddRef() override { return 1; }
    HRESULT QueryInterface(const Guid&, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE_;
    }
    uint32_t Release() override { return 1; }
    HRESULT GetCycleTime(int64_t* ns) override {
        *ns = 1000000;
        return S_OK_;
    }
    HRESULT GetLoadCounter(uint32_t* c) override {
        *c = 0;
        return S_OK_;
    }
    HRESULT GetCpuCore(uint32_t* c) override {
        *c = 0;
        return S_OK_;
    }
    HRESULT GetCurrentTime(int64_t* ns) override {
        *ns = now;
        return S_OK_;
    }
};

void BM_HostAxisCycle(benchmark::State& state) {
    HostPtpAxis* axis = new HostPtpAxis;
    HostAxisBenchClock clock;
    // A move long enough for every cycle of the run.
    struct {
        uint32_t type = 0x1088, size = 56;
        double target = 1e9;
        DynamicLimits limits{100, 100, 100, 1000};
        uint16_t mode = 0;
        uint8_t pad[6] = {};
    } record;
    std::vector<uint8_t> bytes(sizeof record);
    std::memcpy(bytes.data(), &record, sizeof record);
    auto* move = new HostRequesterCommand(bytes, 1, 8, 0, 0);
    int32_t result = 0;
    axis->CycleUpdate(&clock, 0, 0);
    axis->ExecuteCommandMet(&result, McCommandRequest{move, 0}, 0);
    const int64_t before = OrteliaGetMemStats().allocations;
    int64_t cycles = 0;
    for (auto _ : state) {
        clock.now += 1000000;
        axis->CycleUpdate(&clock, 0, 0);
        benchmark::DoNotOptimize(axis->ActualPosition());
        ++cycles;
    }
    state.counters["allocs/cycle"] =
        double(OrteliaGetMemStats().allocations - before) / double(cycles ? cycles : 1);
    axis->Release();
    move->Release();
}

// The record of a MoveAbsolute to `target` (Aborting).
std::vector<uint8_t> MoveAbsoluteRecord(double target, const DynamicLimits& limits) {
    struct {
        uint32_t type = 0x1088, size = 56;
        double target;
        DynamicLimits limits;
        uint16_t mode = 0;
        uint8_t pad[6] = {};
    } record;
    record.target = target;
    record.limits = limits;
    std::vector<uint8_t> bytes(sizeof record);
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

// Axes at rest, each taking its MoveAbsolute in the same cycle; the axes
// and their commands are made and released outside the timing.
void BM_HostAxisTakeMove(benchmark::State& state) {
    const size_t count = static_cast<size_t>(state.range(0));
    const std::vector<uint8_t> bytes = MoveAbsoluteRecord(100, DynamicLimits{100, 1000, 1000, 10000});
    HostAxisBenchClock clock;
    std::vector<HostPtpAxis*> axes(count);
    std::vector<HostRequesterCommand*> moves(count);
    for (auto _ : state) {
        state.PauseTiming();
        clock.now = 0;
        for (size_t k = 0; k < count; ++k) {
            axes[k] = new HostPtpAxis;
            moves[k] = new HostRequesterCommand(bytes, 1, 8, 0, 0);
            axes[k]->CycleUpdate(&clock, 0, 0);
        }
        clock.now += 1000000;
        state.ResumeTiming();
        for (size_t k = 0; k < count; ++k) {
            int32_t result = 0;
            axes[k]->ExecuteCommandMet(&result, McCommandRequest{moves[k], 0}, 0);
        }
        for (HostPtpAxis* axis : axes) {
            axis->CycleUpdate(&clock, 0, 0);
            benchmark::DoNotOptimize(axis->ActualPosition());
        }
        state.PauseTiming();
        for (size_t k = 0; k < count; ++k) {
            axes[k]->Release();
            moves[k]->Release();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
}

}  // namespace

BENCHMARK(BM_HostAxisCycle);
BENCHMARK(BM_HostAxisTakeMove)->Arg(1)->Arg(100);

namespace {

// What the run keeps of a command's change until its cycle is over.
struct ChangeLine {
    const void* runner;
    const void* label;
    int64_t timeNs;
    HostCommandChange change;
};
void WriteNoLine(void*, const char*, size_t, const void*) {}

// The lines of a cycle where `count` commands each turn Busy and Active, as
// the run reports them: the requester's feedback, the report, the kept line.
// The lines are written (to nowhere) outside the timing.
void BM_HostCommandChangeLines(benchmark::State& state) {
    const size_t count = static_cast<size_t>(state.range(0));
    const std::vector<uint8_t> bytes = MoveAbsoluteRecord(100, DynamicLimits{100, 1000, 1000, 10000});
    HostOutput output;
    HostAxisBenchClock clock;
    std::vector<HostRequesterCommand*> commands(count);
    for (HostRequesterCommand*& c : commands) {
        c = new HostRequesterCommand(bytes, 1, 8, 0, 0);
        c->report = [&output, &clock, &bytes, c](const HostCommandChange& change) {
            const ChangeLine line{c, &bytes, clock.now, change};
            output.Put(WriteNoLine, nullptr, line);
        };
    }
    const int32_t busy[2] = {1, 0}, active[2] = {2, 0};
    for (auto _ : state) {
        output.Enter();
        for (HostRequesterCommand* c : commands) {
            HRESULT code = S_OK_;
            c->CommandWriteFeedback(&code, busy, sizeof busy);
            c->CommandWriteFeedback(&code, active, sizeof active);
        }
        state.PauseTiming();
        output.Leave();
        state.ResumeTiming();
    }
    for (HostRequesterCommand* c : commands) c->Release();
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
}

}  // namespace

BENCHMARK(BM_HostCommandChangeLines)->Arg(100);
