// areas: coordinated
// The execution task's Evaluate of a path planner with a line job running:
// the planner base (its plain sequential variant of the tests) and the
// buffered planner; the segment-blend planner in a blend job and a path job,
// its planning of a blended append, and a halt across three blended paths
// (the halt holds the job mutex throughout, so its time is the execution
// task's longest wait); the superposition planner's Evaluate in a running
// blend, and its table step alone by coordinate count; one item planned by
// ProcessCommands in both planners, by kind; curved paths planned on host
// axes (their coordinate limits in motion); the group example's MovePath
// taken by 1, 20 and 40 groups in one planning cycle.
// The Evaluate counters must stay 0.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <type_traits>
#include <vector>

#include "ortelia/ortelia.h"

#include "../tests/coordinated/planning/planning_test_support.h"
#include "../tests/coordinated/planning/rectangle_run.h"
#include "bench_mutex.h"
#include "coordinated/planning/blend_sample_check.h"
#include "coordinated/planning/segment_blend_path_planner.h"

namespace {

using namespace planning_test;

void CountAllocations(benchmark::State& state, const OrteliaMemStats& before) {
    state.counters["allocations"] = double(OrteliaGetMemStats().allocations - before.allocations);
}

// Long enough never to end while measured.
RtSharedPtr<PathItem> LongLine(const Layout& xy) { return xy.Line({1e7, 1e7}); }

template <class Planner>
void RunEvaluate(benchmark::State& state, Planner& planner, const Layout& xy) {
    planner.Configure(xy.At({0, 0}), Settings(), xy.options);
    planner.EnqueueCommand(LongLine(xy));
    planner.ProcessCommands();
    CMotionState motion;
    double t = 0.002;
    // Past the first cycles (the job begins, the state takes its layout).
    for (int i = 0; i < 10; ++i, t += 0.002) planner.Evaluate(motion, t, 2);
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (auto _ : state) {
        benchmark::DoNotOptimize(planner.Evaluate(motion, t, 2));
        t += 0.002;
    }
    CountAllocations(state, before);
    if (motion.position[0] <= 0) state.SkipWithError("the line did not move");
}

template <class Planner>
void BM_EvaluateLineJob(benchmark::State& state) {
    WithBenchMutex([&] {
        Layout xy;
        auto planner = std::make_unique<Planner>(nullptr);
        RunEvaluate(state, *planner, xy);
    });
}
// The planner base in its plain sequential variant, and the buffered planner.
BENCHMARK_TEMPLATE(BM_EvaluateLineJob, SequentialPlanner);
BENCHMARK_TEMPLATE(BM_EvaluateLineJob, BufferedPathPlanner);

}  // namespace

namespace {

// The segment-blend planner at a corner of two blended lines: Evaluate while
// the blend job runs and while a path job runs (allocation counter 0), and
// the preparation task's planning of one blended append.
struct CornerSetup {
    Layout xy;
    std::unique_ptr<SegmentBlendPathPlanner> planner = std::make_unique<SegmentBlendPathPlanner>(nullptr);
    CMotionState motion;
    double t = 0;

    explicit CornerSetup(double corner) {
        planner->Configure(xy.At({0, 0}), Settings(10), xy.options);
        MoveSpec first;
        first.targets = {corner, 0};
        planner->EnqueueCommand(xy.Move(first));
        planner->EnqueueCommand(xy.Move(CornerMove({corner, 1e7}, 2, kTransitionCornerDistance, {1.0})));
        planner->ProcessCommands();
    }
    // Runs until the active job's blend flag is `blend`.
    void RunUntil(uint8_t blend, bool pastBlend) {
        bool seen = false;
        for (int i = 0; i < 1000000; ++i) {
            t += 0.002;
            planner->Evaluate(motion, t, 2);
            const JobInfo info = planner->GetActiveJobInfo();
            seen = seen || info.blend;
            if (info.blend == blend && (!pastBlend || seen)) return;
        }
    }
};

void BM_SegmentBlendEvaluate(benchmark::State& state) {
    WithBenchMutex([&] {
        const bool inBlend = state.range(0) == 1;
        // A long blend: the corner far away, run into it.
        CornerSetup setup(2.0);
        setup.RunUntil(inBlend ? 1 : 0, !inBlend);
        const OrteliaMemStats before = OrteliaGetMemStats();
        // Stay inside the job: evaluate the same cycle's neighbourhood.
        const double t0 = setup.t;
        int k = 0;
        for (auto _ : state) {
            benchmark::DoNotOptimize(setup.planner->Evaluate(setup.motion, t0 + 1e-6 * (k++ & 63), 2));
        }
        CountAllocations(state, before);
        if (setup.planner->GetActiveJobInfo().blend != (inBlend ? 1 : 0)) state.SkipWithError("not in the job");
    });
}
// 1: the blend job runs; 0: the path job after it.
BENCHMARK(BM_SegmentBlendEvaluate)->Arg(1)->Arg(0);

void BM_SegmentBlendAppend(benchmark::State& state) {
    WithBenchMutex([&] {
        Layout xy;
        for (auto _ : state) {
            state.PauseTiming();
            auto planner = std::make_unique<SegmentBlendPathPlanner>(nullptr);
            planner->Configure(xy.At({0, 0}), Settings(10), xy.options);
            planner->EnqueueCommand(xy.Line({8, 0}));
            planner->ProcessCommands();
            planner->EnqueueCommand(xy.Move(CornerMove({8, 6}, 2, kTransitionCornerDistance, {1.5})));
            state.ResumeTiming();
            benchmark::DoNotOptimize(planner->ProcessCommands());
            state.PauseTiming();
            planner.reset();
            state.ResumeTiming();
        }
    });
}
BENCHMARK(BM_SegmentBlendAppend)->Unit(benchmark::kMicrosecond);

void BM_SegmentBlendHaltHold(benchmark::State& state) {
    WithBenchMutex([&] {
        Layout xy;
        for (auto _ : state) {
            state.PauseTiming();
            auto planner = std::make_unique<SegmentBlendPathPlanner>(nullptr);
            planner->Configure(xy.At({0, 0}), Settings(10), xy.options);
            const double corners[3][2] = {{3, 0}, {3, 4}, {0, 4}};
            planner->EnqueueCommand(xy.Line({corners[0][0], corners[0][1]}));
            for (uint32_t i = 1; i < 3; ++i)
                planner->EnqueueCommand(
                    xy.Move(CornerMove({corners[i][0], corners[i][1]}, i + 1, kTransitionCornerDistance, {1.0})));
            planner->ProcessCommands();
            CMotionState motion;
            double t = 0;
            // Shortly before the first corner, at speed.
            while (!(motion.position.Count() && motion.position[0] > 1.85)) planner->Evaluate(motion, t += 0.002, 2);
            state.ResumeTiming();
            benchmark::DoNotOptimize(planner->Halt(StatusRef{}, -8.0, 80.0, 1.0));
            state.PauseTiming();
            planner.reset();
            state.ResumeTiming();
        }
    });
}
BENCHMARK(BM_SegmentBlendHaltHold)->Unit(benchmark::kMicrosecond);

}  // namespace

#include "coordinated/planning/superposition_path_planner.h"

namespace {

// The superposition planner at a corner: Evaluate on the cycles of a
// running blend (progress step with its look-ahead to the active job's end,
// superposed evaluation). The corner is run again whenever its blend ends;
// the hand-over cycle (the blend job's own plan) is measured apart.
struct SuperposedCorner {
    Layout xy;
    std::unique_ptr<SuperpositionPathPlanner> planner = std::make_unique<SuperpositionPathPlanner>(nullptr);
    CMotionState motion;
    double t = 0;

    explicit SuperposedCorner(bool arc) {
        planner->Configure(xy.At({0, 0}), Settings(10), xy.options);
        MoveSpec first;
        first.targets = {4, 0};
        planner->EnqueueCommand(xy.Move(first));
        MoveSpec next = CornerMove({4 + 4 * 0.8660254037844386, 2}, 2, kTransitionCornerDistanceAdvanced, {1.0, 1.0});
        if (arc) {
            // A half circle reversing the line.
            next.type = kElementCircular;
            next.circleMode = kCircleAboutCentre;
            next.arcKind = 0x3001;
            next.targets = {4, 4};
            next.aux = {4, 2};
        }
        planner->EnqueueCommand(xy.Move(next));
        planner->ProcessCommands();
        // Up to the first cycle of the progress.
        while (t < 10 && !(planner->BlendJob() && planner->Progress().position > 0)) planner->Evaluate(motion, t += 0.002, 2);
    }
};

void BM_SuperpositionBlendEvaluate(benchmark::State& state) {
    WithBenchMutex([&] {
        const bool arc = state.range(0) == 1;
        auto setup = std::make_unique<SuperposedCorner>(arc);
        uint64_t allocations = 0, handOvers = 0, handOverAllocations = 0, bounded = 0, searched = 0;
        for (auto _ : state) {
            const OrteliaMemStats before = OrteliaGetMemStats();
            const bool blending = bool(setup->planner->BlendJob());
            benchmark::DoNotOptimize(setup->planner->Evaluate(setup->motion, setup->t += 0.002, 2));
            const uint64_t n = OrteliaGetMemStats().allocations - before.allocations;
            if (blending && !setup->planner->BlendJob()) {
                ++handOvers;
                handOverAllocations += n;
                state.PauseTiming();
                bounded += setup->planner->StepCounts().bounded;
                searched += setup->planner->StepCounts().searched;
                setup = std::make_unique<SuperposedCorner>(arc);
                state.ResumeTiming();
            } else {
                allocations += n;
            }
        }
        state.counters["allocations"] = double(allocations);
        state.counters["handOvers"] = double(handOvers);
        state.counters["handOverAllocations"] = double(handOverAllocations);
        // Progress cycles of the completed blends (their start included) on
        // the bounded step and on the search.
        state.counters["bounded"] = double(bounded);
        state.counters["searched"] = double(searched);
    });
}
// 0: a line after the line; 1: an arc (evaluated along its path).
BENCHMARK(BM_SuperpositionBlendEvaluate)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The table step on 64 samples of a table of fixed quintics within loose
// bounds (every check runs): {coordinates, 1 the step of that count, 0 the
// step for any count}.
void BM_BlendTableStep(benchmark::State& state) {
    using namespace blend_sample_check;
    const uint32_t count = uint32_t(state.range(0));
    const bool fixed = state.range(1) == 1;
    std::vector<double> table(4 * MotionJet::kCoordinates * kTableTerms * 2);
    for (uint32_t c = 0; c < 4; ++c)
        for (uint32_t i = 0; i < MotionJet::kCoordinates; ++i)
            for (uint32_t k = 0; k < kTableTerms; ++k) table[TableIndex(c, i) + 2 * k] = 0.01 * double(c + i + k);
    MotionJet active, prev, out;
    active.count = prev.count = count;
    BlendSampleBounds b;
    b.differences = 1;
    for (uint32_t i = 0; i < MotionJet::kCoordinates; ++i)
        for (int m = 0; m < BlendSampleBounds::kChecks; ++m) b.singleSquared[m][i] = 1e18;
    for (int k = 0; k < 2; ++k) b.squared[k] = 1e18;
    int kept = 0;
    for (auto _ : state) {
        for (int n = 0; n < 64; ++n) {
            const TableCell cell{table.data(), uint32_t(n % 3), (n % 16) / 16.0, 0.05, 0.0025, 0.000125};
            const BlendProgress p{1.0 + n * 1e-3, 0.5, 0.1, 2.0};
            if (!fixed)
                kept += TableStep<0>(cell, p, active, prev, b, 500.0, out);
            else if (count == 2)
                kept += TableStep<2>(cell, p, active, prev, b, 500.0, out);
            else
                kept += TableStep<3>(cell, p, active, prev, b, 500.0, out);
            benchmark::DoNotOptimize(out);
        }
    }
    benchmark::DoNotOptimize(kept);
}
BENCHMARK(BM_BlendTableStep)->Args({2, 1})->Args({2, 0})->Args({3, 1})->Args({3, 0})->Args({12, 0});

}  // namespace

namespace {

// One item planned by ProcessCommands in either planner (XY, v 2, a 4,
// j 40): 0 a line from standstill; after a line (8, 0), buffered: 1 a line,
// 2 a half circle; blended into that line: 3 a line, 4 a half circle.
MoveSpec PlannedItem(int kind, int16_t transition, std::vector<double> params) {
    MoveSpec m;
    m.id = 2;
    m.targets = {8, 6};
    if (kind == 2 || kind == 4) {
        m.type = kElementCircular;
        m.circleMode = kCircleAboutCentre;
        m.arcKind = 0x3001;
        m.aux = {8, 3};
    }
    if (kind >= 3) {
        m.buffer = kPathBufferBlendingPrevious;
        m.transition = transition;
        m.params = std::move(params);
    }
    return m;
}

template <class Planner>
void BM_PlanItem(benchmark::State& state) {
    WithBenchMutex([&] {
        const int kind = int(state.range(0));
        const bool superposition = std::is_same_v<Planner, SuperpositionPathPlanner>;
        Layout xy;
        uint64_t allocations = 0, jobs = 0;
        for (auto _ : state) {
            state.PauseTiming();
            auto planner = std::make_unique<Planner>(nullptr);
            planner->Configure(xy.At({0, 0}), Settings(10), xy.options);
            if (kind > 0) {
                planner->EnqueueCommand(xy.Line({8, 0}));
                planner->ProcessCommands();
            }
            JobInfoList list;
            planner->GetJobInfoList(list, kMaxJobRecords);
            const uint64_t jobsBefore = list.count;
            if (kind == 0)
                planner->EnqueueCommand(xy.Line({8, 0}));
            else
                planner->EnqueueCommand(xy.Move(superposition
                                                    ? PlannedItem(kind, kTransitionCornerDistanceAdvanced, {1.0, 1.0})
                                                    : PlannedItem(kind, kTransitionCornerDistance, {1.5})));
            const uint64_t allocationsBefore = OrteliaGetMemStats().allocations;
            state.ResumeTiming();
            benchmark::DoNotOptimize(planner->ProcessCommands());
            state.PauseTiming();
            allocations += OrteliaGetMemStats().allocations - allocationsBefore;
            planner->GetJobInfoList(list, kMaxJobRecords);
            jobs += list.count - jobsBefore;
            planner.reset();
            state.ResumeTiming();
        }
        // Per item: heap allocations and jobs added.
        state.counters["allocations"] = benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
        state.counters["jobs"] = benchmark::Counter(double(jobs), benchmark::Counter::kAvgIterations);
    });
}
BENCHMARK_TEMPLATE(BM_PlanItem, SegmentBlendPathPlanner)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_PlanItem, SuperpositionPathPlanner)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The group example's moves on the two host axes, each held to the axes'
// maxima: lines, and the half circle of radius 5 from (10, 10) to (0, 10).
struct ExampleMoves {
    explicit ExampleMoves(Layout& layout) : xy(layout), maxima(AxisMaxima(layout)) {}
    RtSharedPtr<PathItem> Item(MoveSpec m, uint32_t id) const {
        m.id = id;
        m.dyn = kRectangleMove;
        RtSharedPtr<PathItem> i = xy.Move(m);
        i->maximumLimit = maxima;
        return i;
    }
    RtSharedPtr<PathItem> Line(double x, double y, uint32_t id) const {
        MoveSpec m;
        m.targets = {x, y};
        return Item(m, id);
    }
    static MoveSpec HalfCircle() {
        MoveSpec arc;
        arc.type = kElementCircular;
        arc.circleMode = kCircleAboutCentre;
        arc.arcKind = 0x3001;
        arc.targets = {0, 10};
        arc.aux = {5, 10};
        return arc;
    }
    Layout& xy;
    RtSharedPtr<DynLimit> maxima;
};

// Curved paths on two host axes at full dynamics (the path box v 100,
// a = d 1000, j 10000, the axes' maxima 200, 2000, 20000), planned by
// ProcessCommands in the segment-blend planner: 0 the group example's half
// circle of radius 5 after its two lines (the arc alone timed); 1 the
// 100-gon of radius 10 blended at corner distance 0.1 (every item).
void BM_PlanCurvedPathOnAxes(benchmark::State& state) {
    WithBenchMutex([&] {
        const bool polygon = state.range(0) == 1;
        Layout xy;
        const ExampleMoves moves(xy);
        uint64_t failed = 0;
        for (auto _ : state) {
            state.PauseTiming();
            auto planner = std::make_unique<SegmentBlendPathPlanner>(nullptr);
            planner->Configure(xy.At({0, 0}), Settings(200, 1000), xy.options);
            if (polygon) {
                planner->EnqueueCommand(moves.Line(10, 0, 1));
                for (uint32_t k = 1; k <= 100; ++k) {
                    const std::vector<double> corner = {10 * std::cos(k * M_PI / 50), 10 * std::sin(k * M_PI / 50)};
                    // The first side starts at the polygon's first corner.
                    MoveSpec m = k == 1 ? MoveSpec{} : CornerMove({}, k + 1, kTransitionCornerDistance, {0.1});
                    m.targets = corner;
                    planner->EnqueueCommand(moves.Item(m, k + 1));
                }
            } else {
                planner->EnqueueCommand(moves.Line(10, 0, 1));
                planner->EnqueueCommand(moves.Line(10, 10, 2));
                planner->ProcessCommands();
                planner->EnqueueCommand(moves.Item(ExampleMoves::HalfCircle(), 3));
            }
            state.ResumeTiming();
            const HRESULT planned = planner->ProcessCommands();
            state.PauseTiming();
            failed += planned < 0;
            planner.reset();
            state.ResumeTiming();
        }
        // Runs whose planning failed (must stay 0).
        state.counters["failed"] = double(failed);
    });
}
BENCHMARK(BM_PlanCurvedPathOnAxes)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The motion time of an arc of radius 5 from rest to rest on the same two
// axes and path box, against the time-optimal motion under the same limits
// (every axis's velocity, acceleration and jerk and the path box, by a
// sequential LP over an arc-length grid): 0 the half circle of the group
// example, 0.391 s; 1 the full circle, 0.585 s. Counters: the plan's time
// and its ratio to that bound.
void BM_ArcMotionTimeAgainstOptimal(benchmark::State& state) {
    WithBenchMutex([&] {
        const bool full = state.range(0) == 1;
        const double optimal = full ? 0.585 : 0.391;
        Layout xy;
        const RtSharedPtr<DynLimit> maxima = AxisMaxima(xy);
        double duration = 0;
        uint64_t failed = 0;
        for (auto _ : state) {
            auto planner = std::make_unique<SegmentBlendPathPlanner>(nullptr);
            planner->Configure(xy.At({10, 10}), Settings(200, 1000), xy.options);
            // The full circle as two half circles blended at their joint,
            // which is tangent: nothing to round off.
            for (uint32_t k = 0; k < (full ? 2u : 1u); ++k) {
                MoveSpec arc = k == 0 ? MoveSpec{} : CornerMove({}, 2, kTransitionCornerDistance, {0.5});
                arc.id = k + 1;
                arc.dyn = kRectangleMove;
                arc.type = kElementCircular;
                arc.circleMode = kCircleAboutCentre;
                arc.arcKind = 0x3001;
                arc.targets = k == 0 ? std::vector<double>{0, 10} : std::vector<double>{10, 10};
                arc.aux = {5, 10};
                RtSharedPtr<PathItem> i = xy.Move(arc);
                i->maximumLimit = maxima;
                planner->EnqueueCommand(i);
            }
            failed += planner->ProcessCommands() < 0;
            // Run it: the jobs' durations as they are evaluated, to rest.
            CMotionState s;
            double t = 0;
            const double dt = 1e-4;
            bool moved = false;
            for (int n = 0; n < 200000; ++n) {
                t += dt;
                if (planner->Evaluate(s, t, 2) < 0) {
                    ++failed;
                    break;
                }
                const bool still = std::hypot(s.velocity[0], s.velocity[1]) == 0;
                moved = moved || !still;
                if (moved && still && planner->GetActiveJobInfo().idle) break;
            }
            duration = t;
            benchmark::DoNotOptimize(duration);
        }
        state.counters["motion_s"] = duration;
        state.counters["ratio"] = duration / optimal;
        state.counters["failed"] = double(failed);
    });
}
BENCHMARK(BM_ArcMotionTimeAgainstOptimal)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

namespace {

// The group example's MovePath (lines (10, 0), (10, 10), the half circle
// about (5, 10) to (0, 10), the line home; the path box v 100, a = d 1000,
// j 10000 on the host axes' maxima) taken by G groups in one planning cycle:
// each group's planner takes its first cycle's three items (the lines and
// the arc) in one ProcessCommands at the groups' default of three commands a
// cycle, as the planning task's cycle does when every group takes the
// command at once. The time is that cycle's, for G = 1, 20 and 40 groups;
// counters: the median and the worst cycle of the run in microseconds.
void BM_PlanGroupExampleMovePath(benchmark::State& state) {
    WithBenchMutex([&] {
        const auto groups = size_t(state.range(0));
        Layout xy;
        const ExampleMoves moves(xy);
        uint64_t failed = 0;
        std::vector<std::unique_ptr<SegmentBlendPathPlanner>> planners(groups);
        std::vector<double> cycles;
        cycles.reserve(4096);
        for (auto _ : state) {
            state.PauseTiming();
            for (auto& planner : planners) {
                planner = std::make_unique<SegmentBlendPathPlanner>(nullptr);
                planner->Configure(xy.At({0, 0}), Settings(3, 1000), xy.options);
                planner->EnqueueCommand(moves.Line(10, 0, 1));
                planner->EnqueueCommand(moves.Line(10, 10, 2));
                planner->EnqueueCommand(moves.Item(ExampleMoves::HalfCircle(), 3));
                planner->EnqueueCommand(moves.Line(0, 0, 4));
            }
            state.ResumeTiming();
            const auto begin = std::chrono::steady_clock::now();
            for (auto& planner : planners) failed += planner->ProcessCommands() < 0;
            const auto end = std::chrono::steady_clock::now();
            state.PauseTiming();
            if (cycles.size() < cycles.capacity())
                cycles.push_back(std::chrono::duration<double, std::micro>(end - begin).count());
            for (auto& planner : planners) planner.reset();
            state.ResumeTiming();
        }
        // Runs whose planning failed (must stay 0).
        state.counters["failed"] = double(failed);
        if (!cycles.empty()) {
            std::sort(cycles.begin(), cycles.end());
            state.counters["median_us"] = cycles[cycles.size() / 2];
            state.counters["worst_us"] = cycles.back();
        }
    });
}
BENCHMARK(BM_PlanGroupExampleMovePath)->Arg(1)->Arg(20)->Arg(40)->Unit(benchmark::kMicrosecond);

}  // namespace
