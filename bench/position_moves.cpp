// areas: axis
// A position move's cycle: on the axis planner, and on the profile follower
// of a BlendingLow chain that evaluates its entry envelope each cycle. Each
// move starts again when done; allocations per cycle must stay 0.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>

#include "axis/commands/moves/position_move_command.h"
#include "ortelia/ortelia.h"

namespace {

constexpr int64_t kPositionBenchCycleNs = 1000000;
const DynamicLimits kPositionBenchLimits{10.0, 100.0, 100.0, 1000.0};

MoveTargetSpec PositionBenchTarget(double x) {
    MoveTargetSpec s;
    s.kind = kMoveTargetAbsolute;
    s.value = x;
    s.lowerLimit = -1e9;
    s.upperLimit = 1e9;
    return s;
}

void RunPositionCycles(benchmark::State& state, bool blended) {
    std::optional<PositionMoveCommand> move;
    std::optional<PositionMoveCommand> successor;
    int64_t t = 0;
    int64_t restartAllocations = 0;
    auto restart = [&] {
        const int64_t at = OrteliaGetMemStats().allocations;
        move.reset();
        move.emplace(StatusRef{}, kPositionBenchLimits, std::nullopt, PositionBenchTarget(10.0), 0.0);
        if (blended) {
            successor.reset();
            successor.emplace(StatusRef{}, kPositionBenchLimits, std::nullopt, PositionBenchTarget(20.0), 10.0);
            const std::optional<EntryEnvelope> e = successor->BlendInto(EntryEnvelope::MakeStandstill(20.0));
            if (e) move->BlendInto(*e);
        }
        move->Start(AxisState5{0.0, 0.0, 0.0, t, 0.0}, AxisStartPair{});
        restartAllocations += OrteliaGetMemStats().allocations - at;
    };
    restart();
    const int64_t before = OrteliaGetMemStats().allocations;
    restartAllocations = 0;
    int64_t cycles = 0;
    for (auto _ : state) {
        t += kPositionBenchCycleNs;
        const AxisSetpointResult r = move->Evaluate(t);
        move->OnSetpointModified(std::nullopt);
        benchmark::DoNotOptimize(r);
        if (!r.ok || r.finished) restart();
        ++cycles;
    }
    // The restarts (construction and blending, outside the cycle) are not counted.
    const int64_t inCycle = OrteliaGetMemStats().allocations - before - restartAllocations;
    state.counters["allocs/cycle"] = double(inCycle) / double(cycles ? cycles : 1);
}

void BM_PositionMovePlannerCycle(benchmark::State& state) { RunPositionCycles(state, false); }
BENCHMARK(BM_PositionMovePlannerCycle);

void BM_PositionMoveBlendingFollowerCycle(benchmark::State& state) { RunPositionCycles(state, true); }
BENCHMARK(BM_PositionMoveBlendingFollowerCycle);

}  // namespace
