// areas: axis
// A velocity command's cycle on the executor: accelerating towards its
// velocity and cruising at it, and running towards an enabled limit it
// stops on. Each reports the module allocations per cycle (must be 0).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "axis/commands/axis_command_executor.h"
#include "axis/commands/moves/velocity_command.h"
#include "ortelia/ortelia.h"

namespace {

// Times one executor cycle of a running velocity command. RunVelocityCycles builds an executor on
// a provider and a source that return constants, pins it at standstill, queues one
// VelocityMoveCommand and then calls CyclicUpdate with a clock that advances 1 ms a call.
// Setpoints the executor writes are pinned back into it, so the motion carries on from cycle to
// cycle. The two benchmarks differ only in the upper position limit they pass.
class MovesBenchProvider final : public AxisParameterProvider {
public:
    DynamicLimits GetMaxDynamics() override { return {2000, 50, 50, 500}; }
    DynamicLimits GetDefaultDynamics(const char*, const DynamicLimits&) override { return {100, 10, 10, 100}; }
    PositionLimits GetPositionLimits() override { return {true, -1e12, 1e12}; }
    bool IsFeedEnabledPositive() override { return true; }
    bool IsFeedEnabledNegative() override { return true; }
    double GetModuloPeriod() override { return 360.0; }
    double GetModuloTolerance() override { return 1e-9; }
};

class MovesBenchSource final : public AxisSetpointProvider {
public:
    AxisState5 CurrentMotion() override { return {}; }
    AxisStartPair CurrentPair() override { return {}; }
};

constexpr int64_t kMovesCycleNs = 1000000;

void RunVelocityCycles(benchmark::State& state, double upperLimit) {
    MovesBenchProvider provider;
    McLogger logger(nullptr, nullptr);
    MovesBenchSource source;
    AxisCommandExecutor executor(provider, logger, source);
    executor.ResizeQueue(10);
    executor.Pin(AxisSetpoint::Motion(0.0, 0.0, 0.0, 0, 0.0));
    RtSharedPtr<VelocityMoveCommand> command = MakeShared<VelocityMoveCommand>(
        StatusRef{}, VelocityCommandSetup{100.0, {200.0, 50.0, 50.0, 500.0}, {}, {true, -1e12, upperLimit}});
    executor.EnqueueCommand(command, 0);
    int64_t t = 0;
    AxisSetpoint out;
    bool written = false;
    // Runs the first cycle ahead of the baseline, so that whatever taking up the command allocates
    // stays out of the count.
    executor.CyclicUpdate(t += kMovesCycleNs, &out, &written);
    const int64_t before = OrteliaGetMemStats().allocations;
    int64_t cycles = 0;
    for (auto _ : state) {
        executor.CyclicUpdate(t += kMovesCycleNs, &out, &written);
        if (written) executor.Pin(out);
        benchmark::DoNotOptimize(out);
        ++cycles;
    }
    state.counters["allocs/cycle"] =
        double(OrteliaGetMemStats().allocations - before) / double(cycles ? cycles : 1);
}

void BM_VelocityCycle(benchmark::State& state) { RunVelocityCycles(state, 1e12); }
BENCHMARK(BM_VelocityCycle);

// At velocity 100 and 1 ms a cycle the axis covers 0.1 a cycle, so 1e9 is some 1e10 cycles away:
// the timed cycles run towards the limit without reaching it.
void BM_VelocityCycleTowardsLimit(benchmark::State& state) { RunVelocityCycles(state, 1e9); }
BENCHMARK(BM_VelocityCycleTowardsLimit);

}  // namespace
