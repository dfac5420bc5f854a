// areas: collision
// The two per-cycle passes of a collision-avoidance group over one domain:
// the free limits and the standstill gap resolution, on open rails and on a
// loop of 2, 10 and 50 standing axis members that ask for both limits.
// Each reports the module allocations per pass after the first (must be 0).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "collision/domains/registry.h"
#include "ortelia/ortelia.h"

namespace {

constexpr uint32_t kRail = 7;

struct BenchRail {
    BenchRail(int64_t n, bool loop) : block(MakeSharedInPlace<CaDomainBlock>(true, loop, 10.0 * n, kRail, 0.0)) {
        for (int64_t i = 0; i < n; ++i) {
            const double p = 10.0 * static_cast<double>(n - i) - (i % 3 == 0 ? 2.5 : 0.0);
            RtSharedPtr<CaMember> m = CreateCollisionMember(3.0, {-2, 2, -4, 4, -20, 20, 0}, 0, 1000000);
            PublishMemberValue(*m, {3.0, static_cast<int32_t>(kRail)});
            RtSharedPtr<CaEntryStatus> s = CreateEntryStatus();
            s->position = p + (i % 2 == 0 ? 0.25 : -0.25);
            s->positionSpaceId = kRail;
            s->velocity = 0.0;
            s->acceleration = 0.0;
            s->directionCode = 3;
            block->domain.AddAxisMember(m, MakeTimedMotionState(0.0, 0.0, p, kRail, {1000, 0.0}), s, {},
                                        static_cast<uint32_t>(i + 1));
            members.push_back(m);
        }
    }
    RtSharedPtr<CaDomainBlock> block;
    std::vector<RtSharedPtr<CaMember>> members;
};

void BM_DomainPasses(benchmark::State& state, bool loop) {
    BenchRail rail(state.range(0), loop);
    CCaDomain& d = rail.block->domain;
    UpdateFreeLimits(d);
    ResolveStandstillGaps(d);
    const int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        RtSpinLockGuard hold(rail.block->lock);
        UpdateFreeLimits(d);
        ResolveStandstillGaps(d);
    }
    const double calls = static_cast<double>(state.iterations() ? state.iterations() : 1);
    state.counters["allocs/pass"] = static_cast<double>(OrteliaGetMemStats().allocations - before) / calls;
}

}  // namespace

BENCHMARK_CAPTURE(BM_DomainPasses, open, false)->Arg(2)->Arg(10)->Arg(50);
BENCHMARK_CAPTURE(BM_DomainPasses, loop, true)->Arg(2)->Arg(10)->Arg(50);
