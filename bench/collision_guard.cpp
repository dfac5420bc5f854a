// areas: collision
// The per-cycle guard step of one axis member of a domain of 2, 10 and 50
// members: a follower that stands and one that moves on at constant speed.
// Reports the module allocations per step (must be 0).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "collision/domains/registry.h"
#include "collision/guard/guard_step.h"
#include "ortelia/ortelia.h"

namespace {

constexpr uint32_t kRail = 7;
constexpr int64_t kCycle = 1'000'000;

struct BenchRail {
    explicit BenchRail(int64_t n) : block(MakeSharedInPlace<CaDomainBlock>(true, false, 10.0 * n, kRail, 0.0)) {
        for (int64_t i = 0; i < n; ++i) {
            const double p = 10.0 * static_cast<double>(n - i);
            RtSharedPtr<CaMember> m = CreateCollisionMember(3.0, {-2, 2, -4, 4, -20, 20, 0}, 0, kCycle);
            PublishMemberValue(*m, {3.0, static_cast<int32_t>(kRail)});
            RtSharedPtr<CaEntryStatus> s = CreateEntryStatus();
            s->position = p;
            s->positionSpaceId = kRail;
            block->domain.AddAxisMember(m, MakeTimedMotionState(0.0, 0.0, p, 0, {1000, 0.0}), s, {},
                                        static_cast<uint32_t>(i + 1));
            members.push_back(m);
        }
    }
    RtSharedPtr<CaDomainBlock> block;
    std::vector<RtSharedPtr<CaMember>> members;
};

void BM_GuardStep(benchmark::State& state, double velocity) {
    BenchRail rail(state.range(0));
    CaMember& m = *rail.members.back();
    int64_t now = 2'000'000'000;
    double p = 1.0;
    m.guard.core.ResetGuard({{velocity, 0.0, p, 0, now}, 0.0}, {0.0, 0});
    const auto step = [&] {
        now += kCycle;
        p += velocity * 1e-3;
        benchmark::DoNotOptimize(GuardMemberSetpoint(m, {{velocity, 0.0, p, 0, now}, 0.0}, now, 0));
    };
    step();
    const int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) step();
    const double calls = static_cast<double>(state.iterations() ? state.iterations() : 1);
    state.counters["allocs/step"] = static_cast<double>(OrteliaGetMemStats().allocations - before) / calls;
}

}  // namespace

BENCHMARK_CAPTURE(BM_GuardStep, standing, 0.0)->Arg(2)->Arg(10)->Arg(50);
BENCHMARK_CAPTURE(BM_GuardStep, moving, 0.5)->Arg(2)->Arg(10)->Arg(50);
