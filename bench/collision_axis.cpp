// areas: collision
// The axis side of one cycle: the proxy's ComputeGuardedSetpoint (which
// filters an active member's candidate) and FilterMemberSetpoint alone, for
// a member that moves freely, one with a standstill correction, and one
// held at its upper free limit. Reports the module allocations per call
// (must be 0).
#include <benchmark/benchmark.h>

#include "collision/axis/axis_ref_proxy.h"
#include "collision/axis/setpoint_filter.h"
#include "ortelia/ortelia.h"

namespace {

enum Case { kFree, kCorrected, kHeld };

void Prepare(CaEntryStatus& s, int64_t c) {
    if (c == kCorrected) {
        s.correction = 0.001;
        s.correctionSpaceId = 0;
    }
    s.freeLimitsSlot->limits = {0.0, c == kHeld ? 5.0 : 1e9, c == kHeld ? 5.0 : 1.0, 1, 0};
    s.freeLimitsSlot->engaged = 1;
}

void BM_ComputeGuardedSetpoint(benchmark::State& state) {
    RtSharedPtr<CaMember> m = CreateCollisionMember(3.0, {-2, 2, -4, 4, -20, 20, 0}, 0, 1'000'000);
    AxisRefProxy proxy;
    proxy.member = m;
    Prepare(*proxy.filter, state.range(0));
    const CaDynamicLimits limits{-2, 2, -4, 4, -20, 20, 0};
    TaggedState reference{0.5, 0.0, 5.0, 0};
    int64_t changed = 0;
    const int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        TaggedState s{0.5, 0.0, reference.position + 0.5e-3, 0};
        changed += proxy.ComputeGuardedSetpoint(reference, s, &limits, kCaDirectionFromSetpoint);
        benchmark::DoNotOptimize(s);
    }
    const double calls = static_cast<double>(state.iterations() ? state.iterations() : 1);
    state.counters["changed"] = static_cast<double>(changed) / calls;
    state.counters["allocs/call"] = static_cast<double>(OrteliaGetMemStats().allocations - before) / calls;
}

void BM_FilterMemberSetpoint(benchmark::State& state) {
    RtSharedPtr<CaEntryStatus> status = CreateEntryStatus();
    Prepare(*status, state.range(0));
    const CaGapCalculator calculator{gap_calculators::Standard1D()};
    const TaggedState reference{0.5, 0.0, 5.0, 0};
    const int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        const TaggedState s{0.5, 0.0, 5.0005, 0};
        benchmark::DoNotOptimize(FilterMemberSetpoint(*status, reference, s, calculator, 2, kCaDirectionFromSetpoint));
    }
    const double calls = static_cast<double>(state.iterations() ? state.iterations() : 1);
    state.counters["allocs/call"] = static_cast<double>(OrteliaGetMemStats().allocations - before) / calls;
}

}  // namespace

// 0 free, 1 with a standstill correction, 2 held at the upper free limit.
BENCHMARK(BM_ComputeGuardedSetpoint)->Arg(kFree)->Arg(kCorrected)->Arg(kHeld);
BENCHMARK(BM_FilterMemberSetpoint)->Arg(kFree)->Arg(kCorrected)->Arg(kHeld);
