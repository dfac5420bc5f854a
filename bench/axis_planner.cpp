// areas: axis
// The axis planner as every position move runs it: planning on the first
// execution cycle, a cycle that finishes the switch search, and a steady
// evaluation cycle. Each counts the heap allocations it made (must be 0).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "axis/planner/moves/axis_planner.h"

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
constexpr int64_t kSecondNs = 1'000'000'000;

struct BenchMove {
    KnotSample start;
    double target;
    LimitRecord command;
    LimitRecord second;
};

// A start moving away from a target close behind it: the first cycle plans
// and pauses a search that needs some forty steps to close its bracket.
const BenchMove kSearchMove{KnotSample{MakeExtendedPosition(-157.66144875389557), -5.0679070836512494, 4.7803922417367195},
                            -157.65403384074708,
                            LimitRecord{1.7680283355987032, 6.4487221825027907, 6.4487221825027907, 1.6714720505188732},
                            LimitRecord{1.7680283355987032, 6.4487221825027907, 6.4487221825027907, 1.6714720505188732}};
// Far ahead: cruise and stop, complete on the first cycle.
const BenchMove kCruiseMove{KnotSample{MakeExtendedPosition(10.0), 1.2, 0.4}, 20.0, LimitRecord{2.0, 3.0, 2.5, 15.0},
                            LimitRecord{2.0, 3.0, 4.0, 30.0}};

// Room for one planner, built afresh for every measured call.
struct PlannerStorage {
    alignas(AxisPlanner) unsigned char bytes[sizeof(AxisPlanner)];

    AxisPlanner& Make(const BenchMove& m) {
        return *new (bytes)
            AxisPlanner(m.start, PlannerTime{kStartNs, 0.0}, MakeExtendedPosition(m.target), m.command, m.second);
    }
};

// Call right after the loop: the counters themselves allocate.
void Report(benchmark::State& state, int64_t allocationsBefore) {
    const int64_t made = g_allocations.load() - allocationsBefore;
    state.counters["allocations"] = static_cast<double>(made);
    if (made != 0) state.SkipWithError("the planner allocated");
}

// A fresh planner's first cycle for the move, in one warm slot.
void FirstCycle(benchmark::State& state, const BenchMove& move) {
    PlannerStorage storage;
    const int64_t before = g_allocations.load();
    for (auto _ : state) {
        AxisPlanner& p = storage.Make(move);
        benchmark::DoNotOptimize(p.Evaluate(kStartNs));
        p.~AxisPlanner();
    }
    Report(state, before);
}

void BM_AxisPlanner_FirstCycle(benchmark::State& state) { FirstCycle(state, kSearchMove); }
BENCHMARK(BM_AxisPlanner_FirstCycle);

// The burst's move: from rest between 0 and 100 (v 100, a = d 1000,
// j 10000), the limits in force the command's own; complete on its first
// cycle.
const BenchMove kBurstMove{KnotSample{MakeExtendedPosition(0.0), 0.0, 0.0}, 100.0,
                           LimitRecord{100.0, 1000.0, 1000.0, 10000.0}, LimitRecord{100.0, 1000.0, 1000.0, 10000.0}};

void BM_AxisPlanner_BurstFirstCycle(benchmark::State& state) { FirstCycle(state, kBurstMove); }
BENCHMARK(BM_AxisPlanner_BurstFirstCycle);

// The same in fresh memory, as a burst meets it: each call takes the next
// of many planners, so that its lines have long left the nearer caches
// (Cold: 14 MB of planners, past the core's own caches) or all of them
// (Dram: 58 MB, past the shared cache too, as in the machine's slow phases).
void BurstFirstCycleInRooms(benchmark::State& state, size_t kRooms) {
    std::vector<PlannerStorage> rooms(kRooms);
    // touched once, so that no call meets a page for the first time
    for (PlannerStorage& r : rooms) std::memset(r.bytes, 0, sizeof r.bytes);
    size_t k = 0;
    const int64_t before = g_allocations.load();
    for (auto _ : state) {
        AxisPlanner& p = rooms[k].Make(kBurstMove);
        benchmark::DoNotOptimize(p.Evaluate(kStartNs));
        p.~AxisPlanner();
        k = k + 1 < kRooms ? k + 1 : 0;
    }
    Report(state, before);
}

void BM_AxisPlanner_BurstFirstCycleCold(benchmark::State& state) { BurstFirstCycleInRooms(state, 4096); }
BENCHMARK(BM_AxisPlanner_BurstFirstCycleCold);
void BM_AxisPlanner_BurstFirstCycleDram(benchmark::State& state) { BurstFirstCycleInRooms(state, 16384); }
BENCHMARK(BM_AxisPlanner_BurstFirstCycleDram);

// The worst search cycle: a cycle so late that the whole search and the
// join run in it (bounded by 100 steps). Only that cycle is timed.
void BM_AxisPlanner_SearchCycle(benchmark::State& state) {
    PlannerStorage storage;
    const int64_t before = g_allocations.load();
    uint64_t steps = 0;
    for (auto _ : state) {
        AxisPlanner& p = storage.Make(kSearchMove);
        p.Evaluate(kStartNs);
        const uint32_t startSteps = p.plan && p.plan->IsSearch() ? p.plan->search.iterations : 0;
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(p.Evaluate(kStartNs + 1000 * kSecondNs));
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
    AxisPlanner& p = storage.Make(kCruiseMove);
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
