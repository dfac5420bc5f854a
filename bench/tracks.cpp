// areas: kinematics
// What a linear-mover track runs every cycle: curve table lookups, poses
// along the standard curve, and the track-line <-> mover-line conversions
// on a line, in a transition and on the arc. ns per call; none allocates.
#include <benchmark/benchmark.h>

#include "kinematics/tracks/curve_functions.h"
#include "kinematics/tracks/mover_blueprint.h"
#include "kinematics/tracks/ruk_track.h"
#include "kinematics/tracks/track_elements.h"

namespace {

// Track-line positions (origin 0, straight 300): a line, the entry
// transition and the arc of the first curve.
constexpr double kOnLine = 150.0;
constexpr double kInTransition = 300.0 + 40.0;
constexpr double kOnArc = 300.0 + 250.0;

struct TrackRig {
    RtSharedPtr<RukTrack> track = CreateRukTrack();
    RtSharedPtr<RukMoverBlueprint> mover = CreateMoverBlueprint();
    TrackRig() {
        track->BuildStandard(300.0);
        mover->offsetVector[1] = 25.0;
        mover->BuildModuleTable(track->Elements(), track->ElementCount());
    }
};

TrackRig& Rig() {
    static TrackRig rig;
    return rig;
}

void BM_CurveTableEvaluate(benchmark::State& state) {
    CStandardCurveY y;
    double u = 0.123456;
    for (auto _ : state) {
        benchmark::DoNotOptimize(y.Evaluate(u, static_cast<int32_t>(state.range(0))));
        u = u > 0.99 ? 0.01 : u + 0.000731;
    }
}
BENCHMARK(BM_CurveTableEvaluate)->Arg(0)->Arg(1)->Arg(2);

void BM_StandardCurvePoseAt(benchmark::State& state) {
    RtSharedPtr<CTrackElement> curve = MakeStandardCurve();
    const double u = static_cast<double>(state.range(0)) / 500.0;
    Pose2D p;
    for (auto _ : state) {
        curve->PoseAt(p, u);
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_StandardCurvePoseAt)->Arg(40)->Arg(250);

void BM_LinePoseAt(benchmark::State& state) {
    RtSharedPtr<CTrackElement> line = MakeTrackLine(0.0, 0.0, 300.0, 0.0);
    const double u = 0.37;
    Pose2D p;
    for (auto _ : state) {
        line->PoseAt(p, u);
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_LinePoseAt);

void TrackToMoverAt(benchmark::State& state, double x) {
    TrackRig& rig = Rig();
    NcPositionRecord out{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(rig.mover->TrackToMover({1, x, 300.0, 50.0}, out));
        benchmark::DoNotOptimize(out);
    }
}
void MoverToTrackAt(benchmark::State& state, double x) {
    TrackRig& rig = Rig();
    NcPositionRecord in{};
    rig.mover->TrackToMover({1, x, 300.0, 50.0}, in);
    NcPositionRecord out{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(rig.mover->MoverToTrack(in, out));
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK_CAPTURE(TrackToMoverAt, line, kOnLine);
BENCHMARK_CAPTURE(TrackToMoverAt, transition, kInTransition);
BENCHMARK_CAPTURE(TrackToMoverAt, arc, kOnArc);
BENCHMARK_CAPTURE(MoverToTrackAt, line, kOnLine);
BENCHMARK_CAPTURE(MoverToTrackAt, transition, kInTransition);
BENCHMARK_CAPTURE(MoverToTrackAt, arc, kOnArc);

}  // namespace
