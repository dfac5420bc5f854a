// areas: axis
// The axis command executor as an axis bridge runs it every execution
// cycle: the owner's cycle while a stop brakes towards the upper position
// limit (the limit check plans a stop from every set-point), the same cycle
// at standstill, and a stop command's own evaluation. Each reports the
// module allocations it made per cycle (must be 0).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "axis/commands/axis_command_executor.h"
#include "ortelia/ortelia.h"

namespace {

class BenchProvider final : public AxisParameterProvider {
public:
    DynamicLimits GetMaxDynamics() override { return {2000, 50, 50, 500}; }
    DynamicLimits GetDefaultDynamics(const char*, const DynamicLimits&) override { return {100, 10, 10, 100}; }
    PositionLimits GetPositionLimits() override { return {true, -1e9, 1e9}; }
    bool IsFeedEnabledPositive() override { return true; }
    bool IsFeedEnabledNegative() override { return true; }
    double GetModuloPeriod() override { return 360.0; }
    double GetModuloTolerance() override { return 1e-9; }
};

class BenchSource final : public AxisSetpointProvider {
public:
    AxisState5 CurrentMotion() override { return {}; }
    AxisStartPair CurrentPair() override { return {}; }
};

constexpr int64_t kCycleNs = 1000000;

struct BenchAxis {
    BenchAxis() : logger(nullptr, nullptr), executor(provider, logger, source) { executor.ResizeQueue(10); }
    // A stop from 1000 units/s under 1 unit/s^2 lasts about 1000 s.
    void StartLongStop(int64_t t) {
        executor.Pin(AxisSetpoint::Motion(1000.0, 0.0, 0.0, t, 0.0));
        executor.AbortWithStop(DynamicLimits{2000, 1, 1, 10}, 0);
    }
    BenchProvider provider;
    BenchSource source;
    McLogger logger;
    AxisCommandExecutor executor;
};

void BM_OwnerCycleBrakingTowardsLimit(benchmark::State& state) {
    BenchAxis axis;
    int64_t t = 0;
    axis.StartLongStop(t);
    const int64_t before = OrteliaGetMemStats().allocations;
    int64_t cycles = 0;
    for (auto _ : state) {
        t += kCycleNs;
        AxisSetpoint out;
        benchmark::DoNotOptimize(axis.executor.RunOwnerCycle(t, &out));
        ++cycles;
        if (axis.executor.StateCode() == kKindStandstill) {
            state.PauseTiming();
            axis.StartLongStop(t);
            state.ResumeTiming();
        }
    }
    state.counters["allocs/cycle"] =
        double(OrteliaGetMemStats().allocations - before) / double(cycles ? cycles : 1);
}
BENCHMARK(BM_OwnerCycleBrakingTowardsLimit);

void BM_OwnerCycleStandstill(benchmark::State& state) {
    BenchAxis axis;
    int64_t t = 0;
    const int64_t before = OrteliaGetMemStats().allocations;
    int64_t cycles = 0;
    for (auto _ : state) {
        t += kCycleNs;
        AxisSetpoint out;
        benchmark::DoNotOptimize(axis.executor.RunOwnerCycle(t, &out));
        ++cycles;
    }
    state.counters["allocs/cycle"] =
        double(OrteliaGetMemStats().allocations - before) / double(cycles ? cycles : 1);
}
BENCHMARK(BM_OwnerCycleStandstill);

void BM_StopCommandEvaluate(benchmark::State& state) {
    StopCommand stop({}, std::nullopt, DynamicLimits{2000, 1, 1, 10}, RtCallable<bool()>([] { return true; }),
                     std::nullopt);
    stop.Start(AxisState5{1000.0, 0.0, 0.0, 0, 0.0}, {});
    int64_t t = 0;
    const int64_t before = OrteliaGetMemStats().allocations;
    int64_t cycles = 0;
    for (auto _ : state) {
        t = (t + kCycleNs) % int64_t(900e9);
        benchmark::DoNotOptimize(stop.Evaluate(t));
        ++cycles;
    }
    state.counters["allocs/cycle"] =
        double(OrteliaGetMemStats().allocations - before) / double(cycles ? cycles : 1);
}
BENCHMARK(BM_StopCommandEvaluate);

}  // namespace
