// areas: axis
// The command companions on the cyclic path: an engaged limit motion's
// cycle (the load-control command runs it every cycle), recording a state
// and estimating one from the history, evaluating a value ramp with a
// rate-change limit, and the planar sync profile's cycle (behind an
// accelerating master: a plan every cycle; in sync: the tracker follows the
// geared master). Each reports the module allocations per cycle (must be
// 0 once a space has been used).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "axis/commands/companions/limit_motion.h"
#include "axis/commands/companions/sync_profile.h"
#include "axis/commands/companions/timed_states.h"
#include "axis/commands/companions/value_ramp.h"
#include "axis/requests/request_status.h"
#include "ortelia/ortelia.h"

namespace {

// Exercises the companions one at a time on simulated time: each benchmark prepares its object,
// reads the allocation counter, loops and divides the counter's growth by the cycles run. The
// limit motion gets stubs for its parameters and its limiter, so little but its own work is
// measured. Both sync profile benchmarks share one driver, which feeds the profile's output back
// as the slave's next state and reports an error on an unexpected result or status. Allocations
// made after the counter is read count even while the timing is paused.
class CompanionsBenchProvider final : public AxisParameterProvider {
public:
    DynamicLimits GetMaxDynamics() override { return {2000, 50, 50, 500}; }
    DynamicLimits GetDefaultDynamics(const char*, const DynamicLimits&) override { return {100, 10, 10, 100}; }
    PositionLimits GetPositionLimits() override { return {true, -1e9, 1e9}; }
    bool IsFeedEnabledPositive() override { return true; }
    bool IsFeedEnabledNegative() override { return true; }
    double GetModuloPeriod() override { return 360.0; }
    double GetModuloTolerance() override { return 1e-9; }
};

// Engages at once and holds where it was engaged.
class HoldingLimiter final : public PositionLimiter {
public:
    HoldingLimiter(double lower, double upper) : PositionLimiter(lower, upper) {}
    // Keeps the state for Evaluate, which answers from its position; the other two arguments play
    // no part.
    LimiterEngageResult EngageWithState(const LimiterState& s, double, int32_t) override {
        held_ = s;
        return {true, 0};
    }
    int32_t MustEngage(const LimiterState&) override { return 1; }
    // The fields are velocity, acceleration, position and time: standstill at the held position,
    // stamped with the time asked for.
    LimiterState Evaluate(int64_t t) override { return {0.0, 0.0, held_.position, t}; }
    bool TakeOverState(const LimiterState&) override { return true; }

private:
    LimiterState held_{};
};

constexpr int64_t kCompanionCycleNs = 1000000;

void BM_LimitMotionCycleEngaged(benchmark::State& state) {
    McLogger logger(nullptr, nullptr);
    CompanionsBenchProvider provider;
    LimitMotion motion(logger, provider, [](double lower, double upper, const DynamicLimits&) {
        return RtSharedPtr<PositionLimiter>(MakeShared<HoldingLimiter>(lower, upper));
    });
    RtSharedPtr<CommandStatus> status = MakeLimitMotionStatus(FeedbackWriter());
    LimitMotionInputs inputs{1, {}, 100.0, 0.0};
    motion.ActivateLimitMotion(-10.0, 10.0, provider.GetMaxDynamics(), status, inputs,
                               [](LimitMotionInputs&) { return false; });
    int64_t t = 0;
    // Two cycles at position 1, inside the window of -10 to 10, run before the counter is read, so
    // first-use work in them stays out of the result.
    motion.LimitMotionCycle({0.0, 0.0, 1.0, t});
    motion.LimitMotionCycle({0.0, 0.0, 1.0, t += kCompanionCycleNs});
    const int64_t before = OrteliaGetMemStats().allocations;
    int64_t cycles = 0;
    for (auto _ : state) {
        motion.LimitMotionCycle({0.0, 0.0, 1.0, t += kCompanionCycleNs});
        benchmark::DoNotOptimize(motion.Engaged());
        ++cycles;
    }
    // Dividing as double keeps rare allocations visible: 3 in 1000 cycles show as 0.003, not 0.
    // The fallback to 1 avoids a division by zero when no cycle ran.
    state.counters["allocs/cycle"] =
        double(OrteliaGetMemStats().allocations - before) / double(cycles ? cycles : 1);
}
BENCHMARK(BM_LimitMotionCycleEngaged);

void BM_HistoryRecordAndEstimate(benchmark::State& state) {
    StateHistoryStore store;
    int64_t t = 0;
    // Space 3 gets its first record before the counter is read, because the first use of a space
    // is allowed to allocate.
    store.Record({1.0, 0.5, 0.0, 3, t});
    const int64_t before = OrteliaGetMemStats().allocations;
    int64_t cycles = 0;
    TimedAxisState out{};
    for (auto _ : state) {
        t += kCompanionCycleNs;
        const double s = double(t) / 1e9;
        // The position is the integral of the velocity, so successive records form one consistent
        // motion: at s = 2 the velocity is 2 and the position 3.
        store.Record({1.0 + 0.5 * s, 0.5, s + 0.25 * s * s, 3, t});
        store.Latest(3, out);
        benchmark::DoNotOptimize(out);
        ++cycles;
    }
    // The estimates run after the timed loop: they add nothing to the time reported, but their
    // allocations count. One estimate per cycle keeps the division below meaningful.
    StateHistory32 history;
    history.Push({1.0, 0.5, 0.0, 0, 0});
    history.Push({1.001, 0.6, 0.001, 0, kCompanionCycleNs});
    for (int64_t i = 0; i < cycles; ++i) {
        // Starts exactly at the newer sample and moves on by 1 us each time, so i = 500 asks for
        // 1.5 ms, half a cycle past the newest state.
        history.EstimateAt(kCompanionCycleNs + i * 1000, out, true);
        benchmark::DoNotOptimize(out);
    }
    state.counters["allocs/cycle"] =
        double(OrteliaGetMemStats().allocations - before) / double(cycles ? cycles : 1);
}
BENCHMARK(BM_HistoryRecordAndEstimate);

void BM_EvaluateRamp(benchmark::State& state) {
    ValueRamp ramp;
    ramp.target = 500.0;
    ramp.rateLimit = 100.0;
    ramp.rateChangeLimit.Emplace(400.0);
    ramp.StartRamp({0.0, 0.0, 0});
    const int64_t before = OrteliaGetMemStats().allocations;
    int64_t cycles = 0;
    int64_t t = 0;
    for (auto _ : state) {
        // At 100 per second the way from 0 to 500 takes at least 5 s, so a pass of 8 s covers the
        // ramp and the time after its end. The wrap does not restart the ramp.
        t = (t + kCompanionCycleNs) % 8'000'000'000;
        benchmark::DoNotOptimize(ramp.EvaluateRamp(t));
        ++cycles;
    }
    state.counters["allocs/cycle"] =
        double(OrteliaGetMemStats().allocations - before) / double(cycles ? cycles : 1);
}
BENCHMARK(BM_EvaluateRamp);

SyncProfileParameters SyncBenchParameters() {
    SyncProfileParameters p{};
    p.ratio = 1.0;
    p.toleranceDistance = 1.0;
    // In nanoseconds, whereas Update is given seconds; both must describe the same 1 ms cycle.
    p.cycleTime = kCompanionCycleNs;
    return p;
}

// The master at t: accelerating with a, or at constant velocity.
void RunSyncProfileCycles(benchmark::State& state, SyncProfile& p, double a, int32_t expectStatus) {
    // Wider than the bounds both callers construct the profile with: 200 against 100, 1000 against
    // 400 and 10000 against 4000.
    const LimitBox catchUp{-200.0, 200.0, -1000.0, 1000.0, -10000.0, 10000.0};
    p.SetCatchUpBox(catchUp);
    MotionState1D slave{0.0, 0.0, -5.0};
    int64_t k = 0;
    auto cycle = [&] {
        // Time is computed from the cycle count instead of being summed up, so no rounding error
        // builds up. The first cycle is at 1 ms, not at 0.
        const double t = double(++k) * 1e-3;
        const MotionState1D m{10.0 + a * t, a, 10.0 * t + a * t * t / 2.0};
        const HRESULT r = p.Update(t, m, slave, 1e-3);
        // The slave follows the profile perfectly: what this cycle put out is the state the next
        // one starts from.
        slave = p.GetState();
        return r;
    };
    // To the state measured: in sync on the constant master.
    if (expectStatus == kSyncProfileInSync)
        for (int i = 0; i < 3000 && p.syncStatus != kSyncProfileInSync; ++i) cycle();
    // Read after the approach, so its allocations are left out. If 3000 cycles did not bring the
    // profile in sync, the status count in the loop reports it.
    const int64_t before = OrteliaGetMemStats().allocations;
    int64_t cycles = 0, failed = 0, other = 0;
    for (auto _ : state) {
        // A negative HRESULT is a failure. The cycle has to run before syncStatus is compared, as
        // the status belongs to the cycle just made.
        failed += cycle() < 0 ? 1 : 0;
        other += p.syncStatus == expectStatus ? 0 : 1;
        benchmark::DoNotOptimize(slave);
        ++cycles;
        // The accelerating master restarts before the slave would reach it.
        if (a != 0.0 && k >= 500) {
            state.PauseTiming();
            // Time jumps back with k, so the profile is initialised again together with the slave.
            // At k = 500 and a = 20 the master has reached 10 * 0.5 + 20 * 0.25 / 2 = 7.5.
            p.Init(p.bounds, p.parameters);
            k = 0;
            slave = {0.0, 0.0, -5.0};
            state.ResumeTiming();
        }
    }
    state.counters["allocs/cycle"] =
        double(OrteliaGetMemStats().allocations - before) / double(cycles ? cycles : 1);
    if (failed + other) state.SkipWithError("unexpected result or status");
}

void BM_SyncProfileAcceleratingMaster(benchmark::State& state) {
    SyncProfile p(SyncBenchParameters(), {-100.0, 100.0, -400.0, 400.0, -4000.0, 4000.0});
    RunSyncProfileCycles(state, p, 20.0, kSyncProfileApproaching);
}
BENCHMARK(BM_SyncProfileAcceleratingMaster);

void BM_SyncProfileTrackingInSync(benchmark::State& state) {
    SyncProfile p(SyncBenchParameters(), {-100.0, 100.0, -400.0, 400.0, -4000.0, 4000.0});
    RunSyncProfileCycles(state, p, 0.0, kSyncProfileInSync);
}
BENCHMARK(BM_SyncProfileTrackingInSync);

}  // namespace
