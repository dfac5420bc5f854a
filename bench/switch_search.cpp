// areas: axis
// A switch search solved at once, for each of the sixteen kinds: the shape
// picked from the last phase, the interpolate-truncate-project steps to the
// end, and the chosen stop joined onto the trajectory and finished at the
// target. The "allocations" counter must read 0.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "axis/planner/search/switch_search_solve.h"
#include "axis/planner/search/switch_search_start.h"
#include "axis/planner/search/switch_shapes.h"

namespace {

std::atomic<uint64_t> gAllocations{0};

}  // namespace

// Counting replacements of the global allocation functions; the compiler
// cannot see that the pair below matches.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

ClassLimits LimitsOfClass(uint32_t c) {
    switch (c) {
        case 0: return SymmetricLimits{5.0, 2.0, 1.0};
        case 1: return LimitsWithHigherDeceleration{5.0, 2.0, 2.0, 1.0, 3.0};
        case 2: return AsymmetricLimits{5.0, 2.0, 3.0, 1.0};
        default: return LimitsWithHigherDecelerationAndJerk{5.0, 2.0, 3.0, 1.0, 4.0, 2.0};
    }
}

// Lead-in phase from (0, v0, a0) (none when its duration is 0), then the
// switch phase; the target where the candidate of a switch value 37 % into
// the interval ends.
struct Scenario {
    double v0, a0, leadDuration, leadJerk, duration, jerk;
};

Scenario ScenarioOf(uint32_t kind) {
    switch (ShapeOfKind(kind)) {
        case SwitchShape::ReverseViaJerk:
            return kind == 3 ? Scenario{-1.0, 0.0, 0.5, 0.0, 0.9, 2.0} : Scenario{-1.0, 0.0, 0.0, 0.0, 1.2, 1.0};
        case SwitchShape::ExitJerkPhase: return {0.5, 0.0, 1.0, 0.0, 1.5, 1.0};
        case SwitchShape::ReverseViaAcceleration:
            return kind == 11 ? Scenario{-2.5, 1.0, 0.5, 0.0, 2.0, 0.0} : Scenario{-5.0, 3.0, 0.0, 0.0, 5.0 / 3, 0.0};
        case SwitchShape::ExitAccelerationPhase: return {0.0, 0.0, 2.0, 1.0, 0.5, 0.0};
    }
    return {};
}

SwitchShapeDescription DescribeKind(uint32_t kind, const KnotTrajectory& t) {
    const ClassLimits limits = LimitsOfClass(kind % 4);
    switch (ShapeOfKind(kind)) {
        case SwitchShape::ReverseViaJerk: return DescribeReverseViaJerk(limits, t, false);
        case SwitchShape::ExitJerkPhase: return DescribeExitJerkPhase(limits, t);
        case SwitchShape::ReverseViaAcceleration: return DescribeReverseViaAcceleration(limits, t);
        case SwitchShape::ExitAccelerationPhase: return DescribeExitAccelerationPhase(limits, t);
    }
    return {};
}

struct Setup {
    KnotBuffer18 trajectory;
    StopSlotCache cache;
    ExtendedPosition target;
    ClassLimits limits;
    bool picked = false;  // the solver picks the kind itself

    explicit Setup(uint32_t kind) : limits(LimitsOfClass(kind % 4)) {
        const Scenario s = ScenarioOf(kind);
        trajectory.Reset(KnotSample{MakeExtendedPosition(0.0), s.v0, s.a0});
        KnotTrajectory t = trajectory.View();
        if (s.leadDuration > 0) t.AppendPhase(s.leadDuration, s.leadJerk, s.a0 + s.leadJerk * s.leadDuration, PhaseTag::Free);
        t.AppendPhase(s.duration, s.jerk, t.Last().acceleration + s.jerk * s.duration, PhaseTag::Free);
        const SwitchShapeDescription d = DescribeKind(kind, t);
        BuildCandidateOfShape(d.x0, d, cache.slots[0]);
        BuildCandidateOfShape(d.x1, d, cache.slots[1]);
        StopSlot sought;
        BuildCandidateOfShape(d.x0 + 0.37 * (d.x1 - d.x0), d, sought);
        target = sought->knots[sought->count - 1].position;
        const std::optional<SwitchShapeDescription> p = DescribeSwitchSearch(target, limits, t);
        picked = p && SwitchKind(*p) == kind;
    }
};

void BM_SolveSwitchSearchAtOnce(benchmark::State& state) {
    const auto kind = static_cast<uint32_t>(state.range(0));
    const Setup base(kind);
    const uint64_t before = gAllocations.load();
    for (auto _ : state) {
        KnotBuffer18 trajectory = base.trajectory;
        StopSlotCache cache = base.cache;
        KnotTrajectory t = trajectory.View();
        const StopSlotRoles roles{&cache, 0, 1, 2};
        const SwitchSolution solution = base.picked ? RunSwitchSearch(base.target, base.limits, t, roles)
                                                    : SolveSwitchSearch(DescribeKind(kind, t), base.target, t, roles);
        const bool ok = ApplySwitchSolution(base.limits, t, base.target, 0, solution);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(trajectory);
    }
    state.counters["allocations"] = static_cast<double>(gAllocations.load() - before);
}
BENCHMARK(BM_SolveSwitchSearchAtOnce)->DenseRange(0, 15)->Unit(benchmark::kMicrosecond);

}  // namespace
