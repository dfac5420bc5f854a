// areas: planar
// The cycle of the track jobs (reserve ahead, guard the lanes, advance the
// route, pose) of a mover standing 5 mm before a junction with gap 20: three
// lanes registered (its track, the junction, the next track). Reports the
// module allocations per cycle (must be 0).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "ortelia/ortelia.h"
#include "planar/mocks/route_track_mocks.h"
#include "planar/motion/track/jobs/axis_command_track_job.h"
#include "planar/motion/track/jobs/idle_track_job.h"

namespace {

// Times one Cycle of an idle track job and of an axis command job that takes over from it, both in
// the same scene. NearAJunction links two tracks of length 100 through one shared queue, joins the
// mover at 95 on the first, appends the second and runs a cycle before anything is measured.
// RunCycles takes the scene's clock by reference, so time goes on from that cycle without a jump.
struct NearAJunction {
    NearAJunction() {
        first->end = MakeQueue(false, 0.0, -1);
        second->start = first->end;
        job->JoinTrackAt(now, first, 95.0, 20.0, RtSharedPtr<ITrackJobMover>(mover));
        RouteEntry e;
        e.track = second;
        job->AppendTrack(e, nullptr, 0);
        job->Cycle(now += 1000000);
    }
    uint64_t RegisteredLanes(TrackJob& j) {
        uint64_t n = 0;
        auto count = VisitLanes([&](TrackLane&, CaDomainBlock*) { ++n; });
        j.route->VisitRegisteredLanes(count);
        return n;
    }
    int64_t now = 1'000'000'000;
    RtSharedPtr<FakeTrack> first = MakeFakeTrack(1, 100.0), second = MakeFakeTrack(2, 100.0);
    RtSharedPtr<FakeMover> mover = MakeSharedInPlace<FakeMover>(3);
    RtSharedPtr<IdleTrackJob> job = MakeIdleTrackJob();
};

template <class Job>
void RunCycles(benchmark::State& state, Job& job, int64_t& now, uint64_t lanes) {
    for (int i = 0; i < 10; ++i) job.Cycle(now += 1000000);
    const int64_t before = int64_t(OrteliaGetMemStats().allocations);
    for (auto _ : state) {
        job.Cycle(now += 1000000);
        benchmark::DoNotOptimize(job.state.position);
    }
    const double n = double(state.iterations() ? state.iterations() : 1);
    state.counters["allocations_per_iteration"] =
        benchmark::Counter(double(int64_t(OrteliaGetMemStats().allocations) - before) / n);
    // The caller counted the lanes before the ten lead-in cycles; the number describes the scene
    // at that point and is not updated during the run.
    state.counters["lanes"] = double(lanes);
}

void BM_IdleJobCycle(benchmark::State& state) {
    NearAJunction w;
    RunCycles(state, *w.job, w.now, w.RegisteredLanes(*w.job));
}
BENCHMARK(BM_IdleJobCycle);

void BM_AxisCommandJobCycle(benchmark::State& state) {
    NearAJunction w;
    McLogger logger(nullptr, nullptr);
    AxisCommandTrackJob axis(logger, {200.0, 1000.0, 1000.0, 10000.0}, -1);
    TrackJobRequest request;
    // The request lists the scene's two tracks in the order of travel, so the axis job gets the
    // same route the idle job already has.
    for (const RtSharedPtr<FakeTrack>& t : {w.first, w.second}) {
        RouteEntry e;
        e.track = t;
        request.tracks.PushBack(static_cast<RouteEntry&&>(e));
    }
    request.V = 200.0;
    request.A = request.D = 1000.0;
    request.J = 10000.0;
    // SkipWithError does not leave the function: the steps below still run, but the measuring loop
    // then makes no iteration, and RunCycles divides by 1.
    if (!axis.Init(*w.job, request, nullptr)) state.SkipWithError("refused");
    axis.TakeOver(*w.job, 0);
    if (!AdoptRequestTracks(axis, CommandBox(200.0, 1000.0, 1000.0, 10000.0, false), 20.0, 1, request.tracks, {}))
        state.SkipWithError("not adopted");
    // Start comes last, after Init, TakeOver and the adoption of the tracks. From here on only
    // axis is cycled, so the lanes are counted on it and not on the idle job.
    axis.Start({});
    RunCycles(state, axis, w.now, w.RegisteredLanes(axis));
}
BENCHMARK(BM_AxisCommandJobCycle);

}  // namespace
