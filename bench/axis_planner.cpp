// areas: axis
// The axis planner as every position move runs it: planning on the first
// execution cycle, a cycle that finishes the switch search, and a steady
// evaluation cycle. Each counts the heap allocations it made (must be 0).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>

#include "axis/planner/axis_planner.h"

namespace {

std::atomic<int64_t> g_allocations{0};

[[gnu::noinline]] void* Take(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void Release(void* p) noexcept { std::free(p); }

}  // namespace

void* operator new(std::size_t n) { return Take(n); }
void* operator new[](std::size_t n) { return Take(n); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }

namespace {

constexpr int64_t kStartNs = 1'000'000'000'000;
constexpr int64_t kCycleNs = 1'000'000;

// Room for one planner, built afresh for every measured call.
struct PlannerStorage {
    alignas(AxisPlanner) unsigned char bytes[sizeof(AxisPlanner)];

    AxisPlanner& Make(const KnotSample& start, double target) {
        const LimitRecord command{2.0, 3.0, 2.5, 15.0};
        const LimitRecord second{2.0, 3.0, 4.0, 30.0};
        return *new (bytes) AxisPlanner(start, PlannerTime{kStartNs, 0.0}, MakeExtendedPosition(target), command,
                                        second);
    }
};

// A moving start whose target needs a switch search under the higher
// limits: the first cycle plans and pauses the search.
const KnotSample kMoving{MakeExtendedPosition(10.0), 1.2, 0.4};
constexpr double kSearchTarget = 11.6;

// Call right after the loop: the counters themselves allocate.
void Report(benchmark::State& state, int64_t allocationsBefore) {
    const int64_t made = g_allocations.load() - allocationsBefore;
    state.counters["allocations"] = static_cast<double>(made);
    if (made != 0) state.SkipWithError("the planner allocated");
}

void BM_AxisPlanner_FirstCycle(benchmark::State& state) {
    PlannerStorage storage;
    const int64_t before = g_allocations.load();
    for (auto _ : state) {
        AxisPlanner& p = storage.Make(kMoving, kSearchTarget);
        benchmark::DoNotOptimize(p.Evaluate(kStartNs));
        p.~AxisPlanner();
    }
    Report(state, before);
}
BENCHMARK(BM_AxisPlanner_FirstCycle);

// The worst search cycle: a cycle so late that the whole search (up to 100
// steps) and the join run in it. Only that cycle is timed.
void BM_AxisPlanner_SearchCycle(benchmark::State& state) {
    PlannerStorage storage;
    const int64_t before = g_allocations.load();
    uint64_t steps = 0;
    for (auto _ : state) {
        AxisPlanner& p = storage.Make(kMoving, kSearchTarget);
        p.Evaluate(kStartNs);
        const uint32_t startSteps = p.plan && p.plan->IsSearch() ? p.plan->search.iterations : 0;
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(p.Evaluate(kStartNs + 1000 * kCycleNs));
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        if (p.plan && p.plan->IsSearch()) steps += p.plan->search.iterations - startSteps;
        if (!p.complete) state.SkipWithError("the search did not finish");
        p.~AxisPlanner();
    }
    Report(state, before);
    state.counters["steps"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_AxisPlanner_SearchCycle)->UseManualTime();

// A complete plan evaluated once per cycle.
void BM_AxisPlanner_SteadyCycle(benchmark::State& state) {
    PlannerStorage storage;
    AxisPlanner& p = storage.Make(kMoving, 20.0);
    p.Evaluate(kStartNs);
    int64_t k = 1;
    const int64_t before = g_allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(p.Evaluate(kStartNs + k * kCycleNs));
        k = k < 5000 ? k + 1 : 1;
    }
    Report(state, before);
    p.~AxisPlanner();
}
BENCHMARK(BM_AxisPlanner_SteadyCycle);

}  // namespace
