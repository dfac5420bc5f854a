// areas: coordinated
// The execution task's Evaluate of a path planner with a line job running:
// the planner base (its plain sequential variant of the tests) and the
// buffered planner. The allocation counter must stay 0.
#include <benchmark/benchmark.h>

#include <memory>

#include "ortelia/ortelia.h"

#include "../tests/coordinated/planning/planning_test_support.h"
#include "bench_mutex.h"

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
    BenchMutex service;
    InitRtStackInfo(&service);
    {
        Layout xy;
        auto planner = std::make_unique<Planner>(nullptr);
        RunEvaluate(state, *planner, xy);
    }
    InitRtStackInfo(nullptr);
}
// The planner base in its plain sequential variant, and the buffered planner.
BENCHMARK_TEMPLATE(BM_EvaluateLineJob, SequentialPlanner);
BENCHMARK_TEMPLATE(BM_EvaluateLineJob, BufferedPathPlanner);

}  // namespace
