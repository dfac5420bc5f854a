// areas: profiles
// Point-to-point planning and profile evaluation, ns per call.
#include <benchmark/benchmark.h>

#include "profiles/point_to_point/point_to_point.h"

namespace {

const LimitBox kBox{-2.0, 2.0, -1.0, 1.0, -1.0, 1.0};

void BM_PlanPointToPointMoveFromRest(benchmark::State& state) {
    SevenPhaseProfile p;
    const PhaseBuffer b = p.Buffer();
    double target = 20.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(PlanPointToPointMove(b, {0, 0, 0}, {0, 0, target}, kBox));
        benchmark::DoNotOptimize(b.records);
        target = target == 20.0 ? 1.5 : 20.0;  // cruise and no-cruise shapes in turn
    }
}
BENCHMARK(BM_PlanPointToPointMoveFromRest);

void BM_PlanPointToPointMoveFromMovingState(benchmark::State& state) {
    SevenPhaseProfile p;
    const PhaseBuffer b = p.Buffer();
    const MotionState1D starts[2] = {{1.5, 0.5, 0.0}, {-1.0, -0.3, 0.0}};
    const MotionState1D targets[2] = {{-0.5, 0.2, -3.0}, {0.8, 0.0, 6.0}};
    int k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(PlanPointToPointMove(b, starts[k], targets[k], kBox));
        benchmark::DoNotOptimize(b.records);
        k ^= 1;
    }
}
BENCHMARK(BM_PlanPointToPointMoveFromMovingState);

void BM_ProfileEvaluateAtTime(benchmark::State& state) {
    SevenPhaseProfile p;
    PlanPointToPointMove(p.Buffer(), {0, 0, 0}, {0, 0, 20}, kBox);
    const double end = p.GetEndTime();
    double t = 0.0;
    double x, v, a, j;
    for (auto _ : state) {
        benchmark::DoNotOptimize(p.EvaluateAtTime(t, x, v, a, j));
        benchmark::DoNotOptimize(x);
        t += 0.001;
        if (t > end) t = 0.0;
    }
}
BENCHMARK(BM_ProfileEvaluateAtTime);

}  // namespace
