// areas: axis
// Load control and external set-points on the cyclic path: load control's
// worst cycles (the limit motion taking the state over and then engaging,
// each time planning past its first attempt, with the ramp restarted from
// the measured load), its cycles while the limit motion holds the axis, and
// an external set-point cycle with monitoring on the executor. Each reports
// the module allocations per cycle (must be 0).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "axis/commands/axis_command_executor.h"
#include "axis/commands/external/external_setpoint_command.h"
#include "axis/commands/external/limit_motion_profile.h"
#include "axis/commands/external/load_control_command.h"
#include "axis/requests/request_status.h"
#include "ortelia/ortelia.h"

namespace {

// Feeds load control and the executor from a simulated axis. For load control a benchmark writes
// motion and load into the axis object, then evaluates the command for the same time; the command
// reads the values back through the state reader and works together with the limit motion that
// LoadBench built and activated. One benchmark resets the limit motion after each pair of cycles,
// the next leaves it engaged. The external set-point takes another way: its command is queued on
// an executor, whose owner cycle is then measured.
class LoadBenchProvider final : public AxisParameterProvider {
public:
    DynamicLimits GetMaxDynamics() override { return {2000, 5000, 5000, 100000}; }
    DynamicLimits GetDefaultDynamics(const char*, const DynamicLimits&) override { return {100, 10, 10, 100}; }
    PositionLimits GetPositionLimits() override { return {true, -1e9, 1e9}; }
    bool IsFeedEnabledPositive() override { return true; }
    bool IsFeedEnabledNegative() override { return true; }
    double GetModuloPeriod() override { return 360.0; }
    double GetModuloTolerance() override { return 1e-9; }
};

class LoadBenchAxis final : public AxisStateReader {
public:
    // Velocity, acceleration, position and time. Benchmarks overwrite this and the load directly,
    // with the time of the cycle that will read them.
    LimiterState motion{0.0, 0.0, 0.0, 0};
    RampState load{0.0, 0.0, 0};
    LimiterState CurrentMotion() override { return motion; }
    RampState MeasuredLoad() override { return load; }
};

class BenchSetpointSource final : public AxisSetpointProvider {
public:
    AxisState5 CurrentMotion() override { return {}; }
    AxisStartPair CurrentPair() override { return {}; }
};

class BenchExternalSource final : public IExternalSetpointSource {
public:
    uint32_t AddRef() override { return 1; }
    HRESULT QueryInterface(const Guid&, void**) override { return E_NOINTERFACE_; }
    uint32_t Release() override { return 1; }
    HRESULT OpenGeneration(int64_t) override { return S_OK_; }
    HRESULT StartGeneration(int64_t, int64_t, double, double, double) override { return S_OK_; }
    // Velocity and acceleration are the exact derivatives of the position. At s = 0 they give
    // position 0, velocity 10 and acceleration 0, the state the executor is pinned to.
    HRESULT GetSetpoint(int64_t, double s, double* p, double* v, double* a) override {
        // A slow sine: every step well inside the axis's dynamics.
        *p = 10.0 * std::sin(s);
        *v = 10.0 * std::cos(s);
        *a = -10.0 * std::sin(s);
        return S_OK_;
    }
    HRESULT CloseGeneration(int64_t) override { return S_OK_; }
};

constexpr int64_t kLoadCycleNs = 1000000;
// Velocity, acceleration, deceleration and jerk for the limit motion, far tighter than the
// provider's maximum of 2000 and 5000.
constexpr DynamicLimits kWindowDynamics{50.0, 500.0, 500.0, 5000.0};

// The limit motion and the command refer to the provider and the axis of this object. The
// declaration order matters: members are destroyed in reverse, so both go before what they refer
// to.
struct LoadBench {
    LoadBench() : logger(nullptr, nullptr) {
        // Uses the real profile, not a stub, so its planning is part of what is measured. The
        // casts to LimitMotionProfile further down rely on this.
        limitMotion = MakeShared<LimitMotion>(logger, provider, [](double lower, double upper, const DynamicLimits& d) {
            return MakeLimitMotionProfile(lower, upper, d);
        });
        limitMotion->ActivateLimitMotion(-10.0, 10.0, kWindowDynamics, MakeLimitMotionStatus(FeedbackWriter()),
                                         {1, {}, 50.0, 0.0}, [](LimitMotionInputs&) { return false; });
        LoadRampInputs inputs{100.0, 50.0, {}};
        inputs.rampDerivative.Emplace(400.0);
        StatusRef ref;
        ref.status = MakeLoadControlStatus(FeedbackWriter());
        command = MakeShared<LoadControlCommand>(std::move(ref), inputs, limitMotion, axis);
        // Set before Start, so the command begins with the axis at rest at position 0, in the
        // middle of the window.
        axis.motion = {0.0, 0.0, 0.0, 0};
        command->Start(AxisState5{}, AxisStartPair{0.0, 0.0, 0, 0.0});
    }
    LoadBenchProvider provider;
    McLogger logger;
    LoadBenchAxis axis;
    RtSharedPtr<LimitMotion> limitMotion;
    RtSharedPtr<LoadControlCommand> command;
};

void BM_LoadControlTakeOverAndEngage(benchmark::State& state) {
    LoadBench b;
    int64_t t = 0;
    const int64_t before = OrteliaGetMemStats().allocations;
    int64_t cycles = 0;
    for (auto _ : state) {
        // Inside, but accelerating past the velocity limit while braking:
        // the take-over plan needs the later attempts.
        t += kLoadCycleNs;
        // Even at a jerk of 5000, bringing the acceleration from 300 to 0 takes 0.06 s and adds
        // 300 * 300 / (2 * 5000) = 9 to the velocity, so 45 rises to 54, past the limit of 50.
        b.axis.motion = {45.0, 300.0, -8.0, t};
        b.axis.load = {5.0, 1.0, t};
        benchmark::DoNotOptimize(b.command->Evaluate(t));
        // Above the velocity limit: engaged from the state before.
        t += kLoadCycleNs;
        // One cycle on at about 45 units per second the axis has moved some 0.05, from -8.0 to
        // -7.95.
        b.axis.motion = {51.0, 300.0, -7.95, t};
        benchmark::DoNotOptimize(b.command->Evaluate(t));
        // Without the reset the limit motion would stay engaged, and the next pass would no longer
        // measure a take-over.
        b.limitMotion->ResetLimitMotion();
        // One iteration holds two cycles, so the result is per cycle and not per pair.
        cycles += 2;
    }
    state.counters["allocs/cycle"] =
        double(OrteliaGetMemStats().allocations - before) / double(cycles ? cycles : 1);
    // What one pair does: the take-over leaves it unengaged, the next engages.
    t += kLoadCycleNs;
    // Replays the pair once outside the measurement; the allocation figure is already taken. The
    // attempt counts and engaged flags show whether the loop really met the cases it is meant for.
    b.axis.motion = {45.0, 300.0, -8.0, t};
    b.command->Evaluate(t);
    state.counters["takeOverAttempt"] = static_cast<LimitMotionProfile*>(b.limitMotion->Limiter())->Attempt();
    state.counters["engagedAfterTakeOver"] = b.limitMotion->Engaged();
    t += kLoadCycleNs;
    b.axis.motion = {51.0, 300.0, -7.95, t};
    b.command->Evaluate(t);
    state.counters["engageAttempt"] = static_cast<LimitMotionProfile*>(b.limitMotion->Limiter())->Attempt();
    state.counters["engaged"] = b.limitMotion->Engaged();
    // Counts cycles, which makes the reported item rate comparable with benchmarks that run one
    // cycle per iteration.
    state.SetItemsProcessed(cycles);
}
BENCHMARK(BM_LoadControlTakeOverAndEngage);

void BM_LoadControlLimitedCycle(benchmark::State& state) {
    LoadBench b;
    int64_t t = kLoadCycleNs;
    // The same two states as in the pair above, but without a reset, so the limit motion is
    // engaged when the loop starts.
    b.axis.motion = {45.0, 300.0, -8.0, t};
    b.command->Evaluate(t);
    t += kLoadCycleNs;
    b.axis.motion = {51.0, 300.0, -7.95, t};
    b.command->Evaluate(t);
    const int64_t before = OrteliaGetMemStats().allocations;
    int64_t cycles = 0;
    const int64_t engagedAt = t;
    for (auto _ : state) {
        t += kLoadCycleNs;
        // Within the limit motion's plan (it lasts well under 10 s).
        if (t > engagedAt + 10'000'000'000) t = engagedAt + kLoadCycleNs;
        // Only the load is renewed; the measured motion keeps its values from the moment of
        // engagement.
        b.axis.load = {5.0, 1.0, t};
        benchmark::DoNotOptimize(b.command->Evaluate(t));
        ++cycles;
    }
    state.counters["allocs/cycle"] =
        double(OrteliaGetMemStats().allocations - before) / double(cycles ? cycles : 1);
}
BENCHMARK(BM_LoadControlLimitedCycle);

void BM_ExternalSetpointOwnerCycle(benchmark::State& state) {
    LoadBenchProvider provider;
    McLogger logger(nullptr, nullptr);
    BenchSetpointSource setpoints;
    AxisCommandExecutor executor(provider, logger, setpoints);
    executor.ResizeQueue(10);
    // Starts the executor at velocity 10 and position 0, so the first external set-point follows
    // without a jump.
    executor.Pin(AxisSetpoint::Motion(10.0, 0.0, 0.0, 0, 0.0));
    BenchExternalSource source;
    ExternalSetpointCreation made = CreateExternalSetpointGenerator(executor.Pool(), StatusRef{}, &source, 1,
                                                                    provider.GetMaxDynamics(), true);
    // The command is created and queued before the counter is read, so those costs are left out,
    // while whatever the first owner cycle does with it is counted.
    executor.EnqueueCommand(made.command, kBufferAborting);
    int64_t t = 0;
    const int64_t before = OrteliaGetMemStats().allocations;
    int64_t cycles = 0;
    for (auto _ : state) {
        t += kLoadCycleNs;
        AxisSetpoint out;
        benchmark::DoNotOptimize(executor.RunOwnerCycle(t, &out));
        ++cycles;
    }
    state.counters["allocs/cycle"] =
        double(OrteliaGetMemStats().allocations - before) / double(cycles ? cycles : 1);
}
BENCHMARK(BM_ExternalSetpointOwnerCycle);

}  // namespace
