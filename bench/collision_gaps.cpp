// areas: collision
// The collision-avoidance value layers on the guard's cyclic path: each gap
// calculator on two four-phase stop predictions (planar modes with
// rectangle shapes on line paths), the prediction operations the guard and
// the caches run every cycle, and the space graph's conversions through its
// hub. Each reports the module allocations per call (must be 0).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "collision/gaps/gap_calculators.h"
#include "collision/prediction/stop_prediction.h"
#include "collision/spaces/space_graph.h"
#include "geometry/2d/primitives_2d.h"
#include "ortelia/ortelia.h"
#include "profiles/point_to_point/velocity_transition.h"

namespace {

// Both stop predictions start at this stamp, so a caller can address either one with the same ns
// and an offset in the second field, as BM_PredictionEvaluateAt does.
constexpr CaTimeStamp kRef{1'000'000'000, 0.0};

// A straight track whose coordinate goes into the pose unchanged. Only the fixed y separates two
// instances, so pathA at 0.0 and pathB at 0.5 run parallel.
class BenchLine final : public ICaTrackPath {
public:
    explicit BenchLine(double y) : y_(y) {}
    Pose2D PoseAt(const TaggedValue& at) const override { return {0.0, 1.0, at.value, y_}; }

private:
    double y_;
};

// Braking from (v, a, p), then continued: four phases.
CaStopPrediction FourPhase(double v, double a, double p) {
    ThreePhaseProfile plan;
    // The bounds of 1e3 lie far above the start velocities 2.0 and 1.5, so the ±4 and ±20 limits
    // are what shape the braking to zero.
    PlanVelocityTransitionIntoProfile({v, a, p}, {0.0, 0.0, 0.0}, {-1e3, 1e3, -4.0, 4.0, -20.0, 20.0}, plan);
    CaStopPrediction s = CaStopPrediction::FromPlan(plan, kRef, 7);
    // The plan supplies three phases and this continuation of 0.1 adds the fourth, so the
    // calculators walk a longer prediction than a bare stop.
    s.ExtendBy(0.1);
    return s;
}

// Prediction a starts at 10 with 2.0 and b at 2 with 1.5, so a leads by 8. Building a Scene
// creates shared paths and shapes, so every benchmark does it before reading the allocation
// counter.
struct Scene {
    CaStopPrediction a = FourPhase(2.0, 0.5, 10.0);
    CaStopPrediction b = FourPhase(1.5, -0.3, 2.0);
    RtSharedPtr<ICaTrackPath> pathA = MakeShared<BenchLine>(0.0);
    RtSharedPtr<ICaTrackPath> pathB = MakeShared<BenchLine>(0.5);
    RtSharedPtr<CGeometry2D> shapeA = MakeShared<CRectangle2D>(1.0, 0.5);
    RtSharedPtr<CGeometry2D> shapeB = MakeShared<CRectangle2D>(0.8, 0.4);
};

// Call this after the timed loop, with a counter value read just before it. The division spreads
// the difference over the iterations, so 5 allocations in 1000 calls show as 0.005. An iteration
// count of zero is replaced by 1 to keep the quotient finite.
void ReportAllocations(benchmark::State& state, int64_t before) {
    const double calls = static_cast<double>(state.iterations() ? state.iterations() : 1);
    state.counters["allocs/call"] = static_cast<double>(OrteliaGetMemStats().allocations - before) / calls;
}

// Every mode gets the same predictions and geometry references, so the registered rows differ only
// in the calculator that the mode number selects.
void BM_Gap(benchmark::State& state, int32_t mode) {
    Scene s;
    const CaGapCalculator c = GapCalculatorForMode(mode);
    const CaGeometryRef ga{s.pathA, s.shapeA, true}, gb{s.pathB, s.shapeB, true};
    const int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) benchmark::DoNotOptimize(c.ComputeGap(s.a, s.b, ga, gb));
    ReportAllocations(state, before);
}
BENCHMARK_CAPTURE(BM_Gap, Standard1D, 1);
BENCHMARK_CAPTURE(BM_Gap, Fast1D, 2);
BENCHMARK_CAPTURE(BM_Gap, Standard_2D_Geometries, 3);
BENCHMARK_CAPTURE(BM_Gap, Fast_2D_Geometries, 4);
BENCHMARK_CAPTURE(BM_Gap, Standard_2D_Centers, 5);

void BM_PredictionEvaluateAt(benchmark::State& state) {
    const Scene s;
    const int64_t before = OrteliaGetMemStats().allocations;
    double t = 0.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.a.EvaluateAt({kRef.ns, t}));
        // The time advances by 0.013 and returns to 0 once it has passed 1.5, so it ends each
        // sweep at 1.508 after 117 evaluations. The sweep makes the lookup meet different phases
        // instead of repeating one.
        t = t > 1.5 ? 0.0 : t + 0.013;
    }
    ReportAllocations(state, before);
}
BENCHMARK(BM_PredictionEvaluateAt);

// A cached prediction reused one cycle later: copied, advanced, shifted.
void BM_PredictionAdvanceAndShift(benchmark::State& state) {
    const Scene s;
    const int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) {
        // A fresh copy is part of the measured work. It also keeps the iterations equal, because
        // shifting one object again and again would move it by another 0.002 each time.
        CaStopPrediction p = s.a;
        // 1'000'000 ns past kRef is one 1 ms cycle.
        p.AdvanceTo({kRef.ns + 1'000'000, 0.0});
        p.ShiftPositions(0.002);
        benchmark::DoNotOptimize(p);
    }
    ReportAllocations(state, before);
}
BENCHMARK(BM_PredictionAdvanceAndShift);

void BM_PredictionDifference(benchmark::State& state) {
    const Scene s;
    const int64_t before = OrteliaGetMemStats().allocations;
    for (auto _ : state) benchmark::DoNotOptimize(s.a.DifferenceTo(s.b));
    ReportAllocations(state, before);
}
BENCHMARK(BM_PredictionDifference);

// An axis's graph: its space 1 to the hub 10 and back through the offset
// provider stand-in, a track part 2 off the hub by an offset in range.
class BenchSpace final : public PositionSpace {
public:
    HRESULT ToAxisSpace(SpaceState&) override { return S_OK_; }
    HRESULT SetReference(const SpaceState&) override { return S_OK_; }
    // The provider halves on the way out of the axis space and doubles on the way back. An axis
    // position of 3.0 becomes 1.5 tagged 1, and ToAxisSpaceChecked returns it to 3.0 tagged 0.
    HRESULT FromAxisSpace(const SpaceState& s, SpaceState& out) override {
        out = {s.velocity * 0.5, s.acceleration * 0.5, s.position * 0.5, 1};
        return S_OK_;
    }
    HRESULT ToAxisSpaceChecked(const SpaceState& s, SpaceState& out) override {
        out = {s.velocity * 2.0, s.acceleration * 2.0, s.position * 2.0, 0};
        return S_OK_;
    }
    ValueResult ConvertValue(double value, double) override { return {S_OK_, value}; }
    ValueResult ConvertValueBack(double value, double) override { return {S_OK_, value}; }
    HRESULT ValidateState(const SpaceState&) override { return S_OK_; }
    bool IsKnownSpace(int32_t) override { return true; }
    HRESULT ConvertForTarget(SpaceState&, int32_t*) override { return S_OK_; }
    HRESULT ConvertForTargetSecond(SpaceState&, int32_t*) override { return S_OK_; }
    int32_t GetSpaceId() override { return 1; }
};

// Links have a direction, so space 1 needs two of them to reach hub 10 and be reached from it.
// Space 2 has only the link from the hub, so the graph is set up for conversions into 2.
CSpaceGraph BenchGraph() {
    const RtSharedPtr<PositionSpace> provider = MakeShared<BenchSpace>();
    CSpaceGraph g(10);
    g.AddLink(SpaceLink(space_links::ProviderForwardMapped(provider)), 1, 10);
    g.AddLink(SpaceLink(space_links::ProviderInverseMapped(provider)), 10, 1);
    // The range of ±1e9 is wide enough that the position BM_ConvertStateThroughHub raises by 1e-3
    // per iteration stays inside it.
    g.AddLink(SpaceLink(space_links::OffsetInRange(-3.0, -1e9, 1e9)), 10, 2);
    return g;
}

void BM_ConvertStateThroughHub(benchmark::State& state) {
    const CSpaceGraph g = BenchGraph();
    const int64_t before = OrteliaGetMemStats().allocations;
    double p = 0.0;
    for (auto _ : state) {
        // The target 2 has no direct link from 1, so each call takes two links: the provider to
        // 10, then the offset of -3.0.
        benchmark::DoNotOptimize(g.ConvertState({0.5, 0.1, p, 1}, 2));
        p += 1e-3;
    }
    ReportAllocations(state, before);
}
BENCHMARK(BM_ConvertStateThroughHub);

void BM_ConvertDisplacementThroughHub(benchmark::State& state) {
    const CSpaceGraph g = BenchGraph();
    const int64_t before = OrteliaGetMemStats().allocations;
    // The displacement 0.25 comes with the position 3.0 it applies at, both tagged with space 1.
    for (auto _ : state) benchmark::DoNotOptimize(g.ConvertDisplacement({0.25, 1}, {3.0, 1}, 2));
    ReportAllocations(state, before);
}
BENCHMARK(BM_ConvertDisplacementThroughHub);

}  // namespace
