// areas: axis
// Sync generator cycles: the cycle that plans (timed: the fixed-duration
// cascade; waiting: its waiting plan, final approach and direct-catch test;
// catch-up: the point-to-point catch) and a synchronised tracking cycle
// under outer limits. Each run reports the worst and the mean cycle in ns
// over a fixed number of cycles (more only add scheduling noise to the worst).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "axis/sync/sync_generator.h"
#include "runtime/util/no_value.h"

namespace {

constexpr LimitBox kBenchBox{-5.0, 5.0, -10.0, 10.0, -100.0, 100.0};
constexpr LimitBox kBenchOuter{-6.0, 6.0, -12.0, 12.0, -120.0, 120.0};
constexpr double kBenchCycle = 0.001;

CouplingSetup BenchSetup(double leaderSync, double followerSync) {
    CouplingSetup s{};
    s.ratio = 1.0;
    s.leaderSyncPosition = leaderSync;
    s.followerSyncPosition = followerSync;
    s.cycleTime = 1000000;
    s.allowBelowLeaderVelocity = s.allowAboveLeaderVelocity = s.allowReversal = 1;
    s.lowerPositionBound = kNoValueMarker;
    s.leaderStartDistance = kNoValueMarker;
    return s;
}

struct CycleTimer {
    double worst = 0.0;
    double total = 0.0;
    int64_t cycles = 0;
    template <class F>
    void Time(F&& f) {
        const auto a = std::chrono::steady_clock::now();
        f();
        const auto b = std::chrono::steady_clock::now();
        const double ns = std::chrono::duration<double, std::nano>(b - a).count();
        worst = std::max(worst, ns);
        total += ns;
        ++cycles;
    }
    void Report(benchmark::State& state) const {
        state.counters["worst_ns"] = worst;
        state.counters["mean_ns"] = cycles > 0 ? total / static_cast<double>(cycles) : 0.0;
    }
};

// Configure drops the plan times, so every Update plans again from the same state.
template <class Kind>
void PlanningCycle(benchmark::State& state, double leaderVelocity, double leaderStart) {
    const CouplingSetup s = BenchSetup(10.0, 3.0);
    Kind g(s);
    CycleTimer timer;
    const MotionState1D leader{leaderVelocity, 0.0, leaderStart + leaderVelocity * kBenchCycle};
    const MotionState1D follower{0.0, 0.0, 0.0};
    for (auto _ : state) {
        g.Configure(kBenchBox, s);
        g.SetOuterLimits(kBenchOuter);
        int32_t r = 0;
        timer.Time([&] { g.Update(r, kBenchCycle, leader, follower, kBenchCycle); });
        benchmark::DoNotOptimize(r);
    }
    timer.Report(state);
}

void BM_TimedPlanningCycle(benchmark::State& state) { PlanningCycle<TimedSyncGenerator>(state, 1.0, 5.0); }
void BM_WaitingPlanningCycle(benchmark::State& state) { PlanningCycle<WaitingSyncGenerator>(state, 2.0, 0.0); }
void BM_CatchUpPlanningCycle(benchmark::State& state) { PlanningCycle<CatchUpSyncGenerator>(state, 2.0, 0.0); }

// A run synchronised behind a leader that changes its speed: every cycle
// limits the coupled state in the context.
void BM_SyncTrackingCycle(benchmark::State& state) {
    const CouplingSetup s = BenchSetup(10.0, 3.0);
    CycleTimer timer;
    for (auto _ : state) {
        state.PauseTiming();
        TimedSyncGenerator g(s);
        g.Configure(kBenchBox, s);
        g.SetOuterLimits(kBenchOuter);
        MotionState1D last{0.0, 0.0, 0.0};
        int32_t r = 0;
        int k = 1;
        for (; k <= 6000 && g.state != kSyncSynchronised; ++k) {
            const double t = k * kBenchCycle;
            g.Update(r, t, {1.0, 0.0, 5.0 + t}, last, kBenchCycle);
            g.GetSetpoint(r, t, last);
        }
        g.SetOuterLimits(kBenchOuter);
        state.ResumeTiming();
        for (int i = 0; i < 2000; ++i, ++k) {
            const double t = k * kBenchCycle;
            // Speeds up by half a unit per second and back.
            const double a = (i / 500) % 2 == 0 ? 0.5 : -0.5;
            const MotionState1D leader{1.0 + a * 0.001 * (i % 500), a, 5.0 + t};
            timer.Time([&] {
                g.Update(r, t, leader, last, kBenchCycle);
                g.GetSetpoint(r, t, last);
            });
        }
        benchmark::DoNotOptimize(last);
    }
    timer.Report(state);
}

BENCHMARK(BM_TimedPlanningCycle)->Iterations(20000);
BENCHMARK(BM_WaitingPlanningCycle)->Iterations(20000);
BENCHMARK(BM_CatchUpPlanningCycle)->Iterations(20000);
BENCHMARK(BM_SyncTrackingCycle)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
