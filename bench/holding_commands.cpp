// areas: axis
// The cycles of the reversing sequence (moving, turning and dwelling
// between two targets) and of a homing move towards its cam on the
// executor. Each reports the module allocations per cycle (must be 0).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "axis/commands/axis_command_executor.h"
#include "axis/commands/holding/reversing_sequence_command.h"
#include "axis/commands/homing/homing_command.h"
#include "ortelia/ortelia.h"

namespace {

// Puts one command on an AxisCommandExecutor and times its cyclic updates while counting module
// allocations. The stub classes supply fixed limits, an empty motion state and a drive that
// accepts requests without acting on them. RunCycles pins a standstill set point, enqueues the
// command, runs one update outside the measurement and then loops, pinning the set points written
// so that the next update continues from them.
class HoldingBenchProvider final : public AxisParameterProvider {
public:
    DynamicLimits GetMaxDynamics() override { return {2000, 500, 500, 5000}; }
    DynamicLimits GetDefaultDynamics(const char*, const DynamicLimits&) override { return {100, 100, 100, 1000}; }
    PositionLimits GetPositionLimits() override { return {false, 0.0, 0.0}; }
    bool IsFeedEnabledPositive() override { return true; }
    bool IsFeedEnabledNegative() override { return true; }
    double GetModuloPeriod() override { return 360.0; }
    double GetModuloTolerance() override { return 1e-9; }
};

class HoldingBenchSource final : public AxisSetpointProvider {
public:
    AxisState5 CurrentMotion() override { return {}; }
    AxisStartPair CurrentPair() override { return {}; }
};

// A drive whose probe never latches.
class HoldingBenchDrive final : public HomingDrive {
public:
    HRESULT ActivateTouchProbe(const TouchProbeRequest&, int64_t, const RtSharedPtr<TouchProbeTracker>&) override {
        return S_OK_;
    }
    HRESULT DeactivateTouchProbe(const TouchProbeRequest&) override { return S_OK_; }
    HRESULT SetAxisPosition(double, int64_t) override { return S_OK_; }
    double ActualPosition() override { return 0.0; }
    HRESULT ReadTorqueLimit(const DriveParameterRequest&) override { return S_OK_; }
    HRESULT WriteTorqueLimit(const DriveParameterRequest&) override { return S_OK_; }
    DriveParameterAddress TorqueLimitAddress() override { return {}; }
};

// One million ns is a 1 ms cycle, so 1000 iterations advance the axis by one second whatever the
// real time taken.
constexpr int64_t kHoldingCycleNs = 1000000;

void RunCycles(benchmark::State& state, const RtSharedPtr<AxisCommand>& command) {
    HoldingBenchProvider provider;
    McLogger logger(nullptr, nullptr);
    HoldingBenchSource source;
    AxisCommandExecutor executor(provider, logger, source);
    executor.ResizeQueue(10);
    executor.Pin(AxisSetpoint::Motion(0.0, 0.0, 0.0, 0, 0.0));
    executor.EnqueueCommand(command, 0);
    int64_t t = 0;
    AxisSetpoint out;
    bool written = false;
    // This update runs before the counter is read, so allocations made in the first cycle are not
    // counted. The loop's first update then comes at 2 ms.
    executor.CyclicUpdate(t += kHoldingCycleNs, &out, &written);
    const int64_t before = OrteliaGetMemStats().allocations;
    int64_t cycles = 0;
    for (auto _ : state) {
        executor.CyclicUpdate(t += kHoldingCycleNs, &out, &written);
        // A cycle that writes nothing leaves the earlier pin in place.
        if (written) executor.Pin(out);
        benchmark::DoNotOptimize(out);
        ++cycles;
    }
    // An average as a double, so one allocation in 1000 cycles still shows as 0.001. The divisor
    // falls back to 1 if no cycle ran.
    state.counters["allocs/cycle"] = double(OrteliaGetMemStats().allocations - before) / double(cycles ? cycles : 1);
}

void BM_ReversingSequenceCycle(benchmark::State& state) {
    const ReversingLeg a{5.0, {50.0, 500.0, 500.0, 5000.0}, 20000000};
    const ReversingLeg b{-5.0, {40.0, 400.0, 300.0, 4000.0}, 10000000};
    RunCycles(state, MakeShared<ReversingSequenceCommand>(StatusRef{}, a, b, std::nullopt));
}
BENCHMARK(BM_ReversingSequenceCycle);

void BM_HomingMoveCycle(benchmark::State& state) {
    // Drive and logger are locals here, so they outlive the RunCycles call that uses the command
    // built on them.
    HoldingBenchDrive drive;
    McLogger logger(nullptr, nullptr);
    HomingParameters p;
    p.homePosition = 0.0;
    p.moveToCam = HomingMoveStep{1, 1e9, 10.0};
    RunCycles(state, MakeShared<HomingCommand>(StatusRef{}, logger, DynamicLimits{10, 100, 100, 1000}, p, drive));
}
BENCHMARK(BM_HomingMoveCycle);

}  // namespace
