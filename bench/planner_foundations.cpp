// areas: axis
// The planner's innermost operations, run every cycle of every moving axis:
// evaluating a planned 18-knot trajectory at the cycle time, and the
// extended-precision integration step.
#include <benchmark/benchmark.h>

#include <random>

#include "axis/planner/foundation/extended_position.h"
#include "axis/planner/foundation/knot_trajectory.h"

namespace {

void BuildEighteenKnots(KnotBuffer18& b) {
    std::mt19937_64 rng(18);
    std::uniform_real_distribution<double> dur(0.05, 0.5), jerk(-40.0, 40.0);
    b.Reset(KnotSample{MakeExtendedPosition(1e12 + 0.5), 3.0, 0.0});
    KnotTrajectory t = b.View();
    for (int i = 0; i < 17; ++i) {
        double d = dur(rng), j = (i % 3 == 2) ? 0.0 : jerk(rng);
        t.AppendPhase(d, j, t.Last().acceleration + j * d, PhaseTag::Free);
    }
}

// Queries sweep the whole trajectory, as the cycles of a move do.
void BM_KnotTrajectoryEvaluate(benchmark::State& state) {
    KnotBuffer18 b;
    BuildEighteenKnots(b);
    KnotTrajectory t = b.View();
    const double end = t.Last().time;
    constexpr int kQueries = 1024;
    double times[kQueries];
    for (int i = 0; i < kQueries; ++i) times[i] = end * (i + 0.5) / kQueries;
    int i = 0;
    for (auto _ : state) {
        std::optional<KnotSample> s = t.Evaluate(times[i]);
        benchmark::DoNotOptimize(s);
        i = (i + 1) & (kQueries - 1);
    }
}
BENCHMARK(BM_KnotTrajectoryEvaluate);

// One cycle's displacement: the fast path with its single correction.
void BM_ExtendedPositionAddDouble(benchmark::State& state) {
    ExtendedPosition p = MakeExtendedPosition(1e12 + 0.25);
    constexpr int kSteps = 1024;
    double steps[kSteps];
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> d(-2e3, 2e3);
    for (double& s : steps) s = d(rng);
    int i = 0;
    for (auto _ : state) {
        p.AddDouble(steps[i]);
        benchmark::DoNotOptimize(p);
        i = (i + 1) & (kSteps - 1);
    }
}
BENCHMARK(BM_ExtendedPositionAddDouble);

// A displacement beyond half a million units: the division into millions.
void BM_ExtendedPositionAddDoubleLarge(benchmark::State& state) {
    ExtendedPosition p = MakeExtendedPosition(1e12 + 0.25);
    constexpr int kSteps = 1024;
    double steps[kSteps];
    std::mt19937_64 rng(9);
    std::uniform_real_distribution<double> d(-5e9, 5e9);
    for (double& s : steps) s = d(rng);
    int i = 0;
    for (auto _ : state) {
        p.AddDouble(steps[i]);
        benchmark::DoNotOptimize(p);
        i = (i + 1) & (kSteps - 1);
    }
}
BENCHMARK(BM_ExtendedPositionAddDoubleLarge);

}  // namespace
