// areas: collision
// The per-cycle guard step of one axis member of a domain of 2, 10 and 50
// members: a follower that stands, one that moves on freely at constant
// speed, and one held at the gap to the member ahead (its candidate pushes on
// every cycle and is replaced).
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

void BM_GuardStep(benchmark::State& state, double velocity, double start) {
    BenchRail rail(state.range(0));
    CaMember& m = *rail.members.back();
    int64_t now = 2'000'000'000;
    double p = start;
    m.guard.core.ResetGuard({{velocity, 0.0, p, 0, now}, 0.0}, {0.0, 0});
    const auto step = [&] {
        now += kCycle;
        p = start < 10.0 ? p + velocity * 1e-3 : m.guard.setpoint.state.position + velocity * 1e-3;
        return GuardMemberSetpoint(m, {{velocity, 0.0, p, 0, now}, 0.0}, now, 0);
    };
    step();
    const int64_t before = OrteliaGetMemStats().allocations;
    int64_t replaced = 0;
    for (auto _ : state) replaced += step();
    const double calls = static_cast<double>(state.iterations() ? state.iterations() : 1);
    state.counters["replaced"] = static_cast<double>(replaced) / calls;
    state.counters["allocs/step"] = static_cast<double>(OrteliaGetMemStats().allocations - before) / calls;
}

}  // namespace

BENCHMARK_CAPTURE(BM_GuardStep, standing, 0.0, 1.0)->Arg(2)->Arg(10)->Arg(50);
BENCHMARK_CAPTURE(BM_GuardStep, free, 0.5, 1.0)->Arg(2)->Arg(10)->Arg(50);
// The member ahead stands at 20 with gap 3.
BENCHMARK_CAPTURE(BM_GuardStep, blocked, 0.5, 16.99)->Arg(2)->Arg(10)->Arg(50);
