// areas: axis
// The coupling commands' cycles: a gear-in at position behind an
// accelerating master whose geared velocity lies beyond the slave's limit
// (no sync by time: a moving-target plan every cycle), one whose geared
// acceleration lies beyond it (no sync duration either), one whose geared
// master runs against the commanded direction (the velocity-transition
// fallback every cycle), the tracking form in sync (the tracker follows the
// geared master). Each reports the module allocations per cycle (must be
// 0).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "axis/commands/coupling/gear_in_commands.h"
#include "axis/requests/request_status.h"
#include "ortelia/ortelia.h"

namespace {

constexpr int64_t kCycleNs = 1000000;

// p = v t + a t^2 / 2 (a = 0: constant velocity).
class GearBenchMaster final : public AxisObject {
public:
    GearBenchMaster(double v, double a) : v_(v), a_(a) {}
    AxisStateSample GetStateAtTime(int64_t t, int32_t) override {
        const double s = double(t) / 1e9;
        return AxisStateSample{true, 0, v_ + a_ * s, a_, v_ * s + a_ * s * s / 2};
    }
    bool IsUnusable() override { return false; }

private:
    double v_, a_;
};

GearCommandSetup BenchSetup(double v, double a, double masterSync, double slaveSync, int32_t direction) {
    GearCommandSetup s;
    s.master = RtSharedPtr<AxisObject>(MakeSharedInPlace<GearBenchMaster>(v, a));
    s.syncLimits = {100, 400, 400, 4000};
    s.coupledLimits = {200, 1000, 1000, 10000};
    s.parameters.ratio = 1.0;
    s.parameters.cycleTime = kCycleNs;
    s.parameters.masterSyncPosition = masterSync;
    s.parameters.slaveSyncPosition = slaveSync;
    s.parameters.direction = direction;
    s.parameters.toleranceDistance = 1.0;
    s.status.status = MakeCouplingStatus(FeedbackWriter());
    return s;
}

template <class Command>
void RunGearCycles(benchmark::State& state, Command& c, int64_t t, int32_t expectState) {
    const int64_t before = OrteliaGetMemStats().allocations;
    int64_t cycles = 0, failed = 0;
    for (auto _ : state) {
        t += kCycleNs;
        const AxisSetpointResult r = c.Evaluate(t);
        failed += r.ok ? 0 : 1;
        benchmark::DoNotOptimize(r);
        c.OnSetpointModified(std::nullopt);
        ++cycles;
    }
    state.counters["allocs/cycle"] = double(OrteliaGetMemStats().allocations - before) / double(cycles ? cycles : 1);
    if (failed) state.SkipWithError("a cycle failed");
    if (c.ProfileState() != expectState) state.SkipWithError("not in the expected state");
}

void BM_GearInPosAcceleratingMaster(benchmark::State& state) {
    // Geared at 150 and more against a limit of 100: synchronising for good.
    GearInPosCommand c(BenchSetup(150.0, 1e-3, 1e9, 1e9 - 50.0, 2));
    if (c.Start(AxisState5{0, 0, 0, 0, 0}, {}) < 0) return state.SkipWithError("start refused");
    RunGearCycles(state, c, 0, kGearSynchronising);
}
BENCHMARK(BM_GearInPosAcceleratingMaster);

void BM_GearInPosMasterBeyondAcceleration(benchmark::State& state) {
    // Geared acceleration 500 against a limit of 400: no sync duration, so
    // the cycle re-plans for its start and the master leaves the prediction.
    GearInPosCommand c(BenchSetup(0.0, 500.0, 1e9, 1e9 - 50.0, 2));
    if (c.Start(AxisState5{0, 0, 0, 0, 0}, {}) < 0) return state.SkipWithError("start refused");
    RunGearCycles(state, c, 0, kGearSynchronising);
}
BENCHMARK(BM_GearInPosMasterBeyondAcceleration);

void BM_GearInPosFallbackEveryCycle(benchmark::State& state) {
    // The geared master runs backwards, the slave may only move forwards.
    GearInPosCommand c(BenchSetup(-5.0, 0.0, -10.0, 10.0, 0));
    if (c.Start(AxisState5{0, 0, 0, 0, 0}, {}) < 0) return state.SkipWithError("start refused");
    RunGearCycles(state, c, 0, kGearSynchronising);
}
BENCHMARK(BM_GearInPosFallbackEveryCycle);

void BM_GearInPosTrackingInSync(benchmark::State& state) {
    GearInPosTrackingCommand c(BenchSetup(10.0, 0.0, 10.0, 10.0, 3));
    if (c.Start(AxisState5{0, 0, 0, 0, 0}, {}) < 0) return state.SkipWithError("start refused");
    int64_t t = 0;
    for (int k = 0; k < 5000 && c.ProfileState() != kGearInSync; ++k) {
        t += kCycleNs;
        c.Evaluate(t);
        c.OnSetpointModified(std::nullopt);
    }
    RunGearCycles(state, c, t, kGearInSync);
}
BENCHMARK(BM_GearInPosTrackingInSync);

}  // namespace
