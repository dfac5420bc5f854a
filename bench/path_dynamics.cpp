// areas: coordinated
// The path trajectory's cycle (the time law evaluated at a time, the path at
// the reached length, derivatives by the chain rule) over a five-piece law
// with its objects in the group's pool, reporting the module allocations per
// call (must be 0); and planning a 3D polyline of ten rounded corners, and
// planar ones of 10, 100 and 1000, under a centripetal limit.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "coordinated/pathdynamics/path_dynamics_planner.h"
#include "coordinated/pathdynamics/path_test_support.h"
#include "motion/paths/analytic_paths.h"
#include "ortelia/ortelia.h"
#include "profiles/point_to_point/point_to_point.h"

namespace {

std::vector<Vec3> TenCorners() {
    std::vector<Vec3> points;
    for (int i = 0; i <= 11; ++i)
        points.push_back({10.0 * i, (i % 2) * 6.0, (i % 3) * 2.0});
    return points;
}

RtSharedPtr<IPathGeometry> Polyline() {
    return MakeShared<test_paths::AnalyticPath>(test_paths::RoundedPolyline(TenCorners(), 1.0), McsChartType(768));
}

// The speed along the path and, in the arcs, a centripetal limit.
PathLimitPair Limits() {
    return path_test::MakeLimits({0.0, 8.0, -4.0, 4.0, -40.0, 40.0}, {0.0, 5.0, -2.0, 2.0, -10.0, 10.0}, 3.0);
}

void BM_PathTrajectoryEvaluateAtTime(benchmark::State& state) {
    PathObjectPool pool;
    RtSharedPtr<IPathGeometry> path = Polyline();
    const double speeds[6] = {0.0, 3.0, 1.0, 4.0, 2.0, 0.0};
    RtSharedPtr<PathTimeLaw> law = MakePathTimeLaw(&pool, {0.0, 0.0, 0.0});
    for (int i = 0; i < 5; ++i) {
        RtSharedPtr<SevenPhaseLaw> piece = MakeSevenPhasePiece(&pool);
        PlanPointToPointMove(piece->profile.BeginWrite(), {speeds[i], 0.0, 20.0 * i},
                             {speeds[i + 1], 0.0, 20.0 * (i + 1)}, {0.0, 5.0, -2.0, 2.0, -10.0, 10.0});
        piece->profile.Commit();
        law->AppendWhole(piece);
    }
    RtSharedPtr<PathTrajectory> trajectory = MakePathTrajectory(&pool, path, law);
    const double duration = law->GetDuration();
    CMotionState s;
    trajectory->EvaluateAtTime(0.0, s, 2);
    const int64_t before = OrteliaGetMemStats().allocations;
    int64_t calls = 0;
    double t = 0.0;
    for (auto _ : state) {
        t += 1e-3;
        if (t > duration) t = 0.0;
        benchmark::DoNotOptimize(trajectory->EvaluateAtTime(t, s, 2));
        ++calls;
    }
    state.counters["allocs/call"] = double(OrteliaGetMemStats().allocations - before) / double(calls ? calls : 1);
}
BENCHMARK(BM_PathTrajectoryEvaluateAtTime);

// Plans `path` once to count what the plan holds, then in every iteration.
void PlanRepeatedly(benchmark::State& state, const RtSharedPtr<IPathGeometry>& path, uint32_t segments) {
    PathObjectPool pool;
    {
        PathDynamicsPlanner check(&pool);
        if (check.Plan(path, Limits(), segments) != S_OK_ || !check.IsPlanned()) {
            state.SkipWithError("the polyline was not planned");
            return;
        }
        state.counters["segments"] = double(check.SegmentCount());
        state.counters["spans"] = double(check.LimitTable().move.Count());
    }
    for (auto _ : state) {
        PathDynamicsPlanner planner(&pool);
        benchmark::DoNotOptimize(planner.Plan(path, Limits(), segments));
    }
}

void BM_PlanPolylineWithTenCorners(benchmark::State& state) { PlanRepeatedly(state, Polyline(), 4); }
BENCHMARK(BM_PlanPolylineWithTenCorners)->Unit(benchmark::kMillisecond);

// One planar path of lines joined by arcs of radius 1 (the argument: its
// corners), sampled at every joint and inside every piece.
void BM_PlanRoundedPolyline(benchmark::State& state) {
    PlanRepeatedly(state, path_test::RoundedZigzag(int(state.range(0)) + 1), 20);
}
BENCHMARK(BM_PlanRoundedPolyline)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
