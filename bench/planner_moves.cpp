// areas: axis
// The one-dimensional planners and every cycle's evaluation over a seeded
// table of moves: half from rest, half from a moving start, symmetric and
// asymmetric limits, all four limit classes of the axis planner. Each
// benchmark makes one call per iteration and walks the table (the whole of
// it, or /rest and /moving: only the moves from rest or from a moving
// start); run with repetitions, its mean and median are ns per call. Every benchmark fails
// when a measured call takes module memory. scripts/bench_compare.sh runs
// it for two commits side by side.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <array>
#include <random>
#include <vector>

#include "axis/planner/moves/axis_planner.h"
#include "axis/planner/moves/plan_realisation.h"
#include "planner_move_table.h"
#include "ortelia/ortelia.h"
#include "profiles/point_to_point/point_to_point.h"

namespace {

constexpr int kMoves = 2000;
constexpr int64_t kStartNs = 1'000'000'000'000;
constexpr int64_t kCycleNs = 1'000'000;
// Evaluations stay this many cycles on one move before the next, as an
// axis evaluates its own move cycle after cycle.
constexpr int kCyclesPerMove = 64;

using Move = PlannerMove;

const std::vector<Move>& Moves() {
    static const std::vector<Move> moves = [] {
        std::mt19937_64 rng(0x5eed'57);
        std::vector<Move> v;
        for (int i = 0; i < kMoves; ++i) v.push_back(MakePlannerMove(rng, i));
        return v;
    }();
    return moves;
}

enum class Group { All, Rest, Moving };

bool InGroup(const Move& m, Group g) {
    const bool rest = m.start.velocity == 0 && m.start.acceleration == 0;
    return g == Group::All || (g == Group::Rest) == rest;
}

// The table's indices of a group, in table order.
const std::vector<size_t>& IndicesOf(Group g) {
    static const std::array<std::vector<size_t>, 3> groups = [] {
        std::array<std::vector<size_t>, 3> v;
        for (size_t i = 0; i < Moves().size(); ++i)
            for (int k = 0; k < 3; ++k)
                if (InGroup(Moves()[i], static_cast<Group>(k))) v[k].push_back(i);
        return v;
    }();
    return groups[static_cast<int>(g)];
}

MotionState1D StartOf(const Move& m) { return {m.start.velocity, m.start.acceleration, m.start.position.ToDouble()}; }
MotionState1D TargetOf(const Move& m) { return {0.0, 0.0, m.target.ToDouble()}; }

// Room for one planner, built in place for every measured first cycle.
struct PlannerStorage {
    alignas(AxisPlanner) unsigned char bytes[sizeof(AxisPlanner)];
    AxisPlanner& Make(const Move& m) {
        return *new (bytes) AxisPlanner(m.start, PlannerTime{kStartNs, 0.0}, m.target, m.command, m.second);
    }
};

int64_t ModuleAllocations() { return OrteliaGetMemStats().allocations; }

void Report(benchmark::State& state, int64_t before) {
    const int64_t made = ModuleAllocations() - before;
    if (made != 0) state.SkipWithError("a measured call took module memory");
}

// A completed planner for every move, its cycles run to the end once.
struct CompletedPlanners {
    std::vector<std::unique_ptr<PlannerStorage>> storage;
    std::vector<AxisPlanner*> planners;
    std::vector<double> durations;

    CompletedPlanners() {
        for (const Move& m : Moves()) {
            storage.push_back(std::make_unique<PlannerStorage>());
            AxisPlanner& p = storage.back()->Make(m);
            for (int64_t k = 0; k < 200000; ++k) {
                const PlannerOutput o = p.Evaluate(kStartNs + k * kCycleNs);
                if (p.complete && o.time.index() == 0) break;
            }
            planners.push_back(&p);
            const KnotTrajectory t = p.trajectory.View();
            durations.push_back(t.Last().time - t.First().time);
        }
    }
    ~CompletedPlanners() {
        for (AxisPlanner* p : planners) p->~AxisPlanner();
    }
};

CompletedPlanners& Completed() {
    static CompletedPlanners c;
    return c;
}

// The cycle times of one move: from its start to a little past its end.
struct CycleWalk {
    const std::vector<size_t>* moves = &IndicesOf(Group::All);
    size_t at = 0;
    size_t move = (*moves)[0];
    int inMove = 0;
    double t = 0.0;

    explicit CycleWalk(Group g = Group::All) : moves(&IndicesOf(g)), move((*moves)[0]) {}

    void Next(const std::vector<double>& durations) {
        if (++inMove == kCyclesPerMove) {
            inMove = 0;
            at = at + 1 == moves->size() ? 0 : at + 1;
            move = (*moves)[at];
        }
        t += 1e-3;
        if (t > durations[move] + 0.01) t = 0.0;
    }
};

void BM_PlanPointToPointMoveOf(benchmark::State& state, Group g) {
    const std::vector<Move>& moves = Moves();
    const std::vector<size_t>& index = IndicesOf(g);
    SevenPhaseProfile p;
    const PhaseBuffer b = p.Buffer();
    size_t k = 0;
    const int64_t before = ModuleAllocations();
    for (auto _ : state) {
        const Move& m = moves[index[k]];
        benchmark::DoNotOptimize(PlanPointToPointMove(b, StartOf(m), TargetOf(m), m.box));
        benchmark::DoNotOptimize(b.records);
        k = k + 1 == index.size() ? 0 : k + 1;
    }
    Report(state, before);
}
void BM_PlanPointToPointMove(benchmark::State& state) { BM_PlanPointToPointMoveOf(state, Group::All); }

void BM_AxisPlannerFirstCycleOf(benchmark::State& state, Group g) {
    const std::vector<Move>& moves = Moves();
    const std::vector<size_t>& index = IndicesOf(g);
    PlannerStorage storage;
    size_t k = 0;
    const int64_t before = ModuleAllocations();
    for (auto _ : state) {
        AxisPlanner& p = storage.Make(moves[index[k]]);
        benchmark::DoNotOptimize(p.Evaluate(kStartNs));
        p.~AxisPlanner();
        k = k + 1 == index.size() ? 0 : k + 1;
    }
    Report(state, before);
}
void BM_AxisPlannerFirstCycle(benchmark::State& state) { BM_AxisPlannerFirstCycleOf(state, Group::All); }

// The whole planning and search of a move in one call, onto a trajectory
// of the start knot alone.
void BM_AppendPlannedMoveOf(benchmark::State& state, Group g) {
    const std::vector<Move>& moves = Moves();
    const std::vector<size_t>& index = IndicesOf(g);
    KnotBuffer18 trajectory;
    size_t k = 0;
    int failed = 0;
    const int64_t before = ModuleAllocations();
    for (auto _ : state) {
        const Move& m = moves[index[k]];
        trajectory.Reset(m.start);
        const bool ok = AppendPlannedMove(m.target, m.command, m.second, trajectory.View());
        failed += !ok;
        benchmark::DoNotOptimize(ok);
        k = k + 1 == index.size() ? 0 : k + 1;
    }
    Report(state, before);
    if (failed != 0) state.SkipWithError("a move was not planned");
}

// The cycle after the first, for the moves whose first cycle left a search
// pending; only that cycle is timed.
void BM_AxisPlannerSearchCycle(benchmark::State& state) {
    const std::vector<Move>& moves = Moves();
    static const std::vector<size_t> pending = [&moves] {
        std::vector<size_t> v;
        PlannerStorage s;
        for (size_t i = 0; i < moves.size(); ++i) {
            AxisPlanner& p = s.Make(moves[i]);
            p.Evaluate(kStartNs);
            if (!p.complete) v.push_back(i);
            p.~AxisPlanner();
        }
        return v;
    }();
    PlannerStorage storage;
    size_t k = 0;
    int64_t allocations = 0;
    for (auto _ : state) {
        AxisPlanner& p = storage.Make(moves[pending[k]]);
        p.Evaluate(kStartNs);
        const int64_t before = ModuleAllocations();
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(p.Evaluate(kStartNs + kCycleNs));
        const auto t1 = std::chrono::steady_clock::now();
        allocations += ModuleAllocations() - before;
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        p.~AxisPlanner();
        k = k + 1 == pending.size() ? 0 : k + 1;
    }
    if (allocations != 0) state.SkipWithError("a measured call took module memory");
    state.counters["moves"] = static_cast<double>(pending.size());
}

void BM_ProfileEvaluateAtTimeOf(benchmark::State& state, Group g) {
    const std::vector<Move>& moves = Moves();
    static const std::unique_ptr<SevenPhaseProfile[]> profiles = [&moves] {
        std::unique_ptr<SevenPhaseProfile[]> p(new SevenPhaseProfile[moves.size()]);
        for (size_t i = 0; i < moves.size(); ++i)
            PlanMoveIntoProfile(StartOf(moves[i]), TargetOf(moves[i]), moves[i].box, p[i]);
        return p;
    }();
    static const std::vector<double> durations = [&moves] {
        std::vector<double> d;
        for (size_t i = 0; i < moves.size(); ++i) d.push_back(profiles[i].IsValid() ? profiles[i].GetEndTime() : 0.0);
        return d;
    }();
    CycleWalk walk(g);
    double x, v, a, j;
    const int64_t before = ModuleAllocations();
    for (auto _ : state) {
        benchmark::DoNotOptimize(profiles[walk.move].EvaluateAtTime(walk.t, x, v, a, j));
        benchmark::DoNotOptimize(x);
        walk.Next(durations);
    }
    Report(state, before);
}

void BM_ProfileEvaluateAtTime(benchmark::State& state) { BM_ProfileEvaluateAtTimeOf(state, Group::All); }

void BM_KnotTrajectoryEvaluateOf(benchmark::State& state, Group g) {
    CompletedPlanners& c = Completed();
    CycleWalk walk(g);
    const int64_t before = ModuleAllocations();
    for (auto _ : state) {
        benchmark::DoNotOptimize(c.planners[walk.move]->trajectory.View().Evaluate(walk.t));
        walk.Next(c.durations);
    }
    Report(state, before);
}

void BM_KnotTrajectoryEvaluate(benchmark::State& state) { BM_KnotTrajectoryEvaluateOf(state, Group::All); }

void BM_AxisPlannerEvaluateOf(benchmark::State& state, Group g) {
    CompletedPlanners& c = Completed();
    CycleWalk walk(g);
    const int64_t before = ModuleAllocations();
    for (auto _ : state) {
        const int64_t now = kStartNs + static_cast<int64_t>(std::llround(walk.t * 1e9));
        benchmark::DoNotOptimize(c.planners[walk.move]->Evaluate(now));
        walk.Next(c.durations);
    }
    Report(state, before);
}

void BM_AxisPlannerEvaluate(benchmark::State& state) { BM_AxisPlannerEvaluateOf(state, Group::All); }

BENCHMARK(BM_PlanPointToPointMove)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_AxisPlannerFirstCycle)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_AxisPlannerSearchCycle)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ProfileEvaluateAtTime)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_KnotTrajectoryEvaluate)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_AxisPlannerEvaluate)->Repetitions(5)->ReportAggregatesOnly(true);

#define KV_PLANNER_GROUPS(fn)                                                                    \
    BENCHMARK_CAPTURE(fn, rest, Group::Rest)->Repetitions(5)->ReportAggregatesOnly(true);       \
    BENCHMARK_CAPTURE(fn, moving, Group::Moving)->Repetitions(5)->ReportAggregatesOnly(true)
KV_PLANNER_GROUPS(BM_PlanPointToPointMoveOf);
KV_PLANNER_GROUPS(BM_AxisPlannerFirstCycleOf);
KV_PLANNER_GROUPS(BM_AppendPlannedMoveOf);
KV_PLANNER_GROUPS(BM_ProfileEvaluateAtTimeOf);
KV_PLANNER_GROUPS(BM_KnotTrajectoryEvaluateOf);
KV_PLANNER_GROUPS(BM_AxisPlannerEvaluateOf);

}  // namespace
