// areas: profiles
// Point-to-point planning under direction-dependent bounds, ns per call.
#include <benchmark/benchmark.h>

#include "profiles/directional/eleven_phase.h"

namespace {

// Times two planner entry points on moves between motion states, all under the one limit box
// defined here. The second benchmark repeats the table's entry 1 through the forward planner, so
// the two times can be compared directly. Each benchmark reuses one profile buffer for all its
// passes.
const DirectionalLimitBox kBox = DirectionalBoxFromLimitSet({2.0, 1.0, 3.0, 5.0});

struct Problem {
    MotionState1D start, target;
};

// Rest to rest, a reversal through velocity 0 and a move that overshoots.
const Problem kProblems[] = {
    {{0.0, 0.0, 0.0}, {0.0, 0.0, 10.0}},
    {{-1.0, 0.0, 0.0}, {1.0, 0.0, 0.5}},
    {{1.5, 0.0, 0.0}, {0.0, 0.0, 0.2}},
};

void BM_PlanDirectionalMove(benchmark::State& state) {
    ElevenPhaseProfile p;
    const PhaseBuffer b = p.Buffer();
    const Problem& pr = kProblems[state.range(0)];
    for (auto _ : state) {
        benchmark::DoNotOptimize(PlanDirectionalMove(b, pr.start, pr.target, kBox));
        benchmark::DoNotOptimize(b.records);
    }
}
// Both ends are included: 0, 1 and 2 are the indices of the table, which has to keep pace.
BENCHMARK(BM_PlanDirectionalMove)->DenseRange(0, 2);

void BM_PlanDirectionalMoveForwardReversal(benchmark::State& state) {
    ElevenPhaseProfile p;
    const PhaseBuffer b = p.Buffer();
    for (auto _ : state) {
        benchmark::DoNotOptimize(PlanDirectionalMoveForward(b, {-1.0, 0.0, 0.0}, {1.0, 0.0, 0.5}, kBox));
        benchmark::DoNotOptimize(b.records);
    }
}
BENCHMARK(BM_PlanDirectionalMoveForwardReversal);

}  // namespace
