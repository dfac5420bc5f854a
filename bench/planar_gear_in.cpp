// areas: planar
// The sync job's cycle of a geared-in mover on tracks (target update, stop
// path, coupling plan, guard advance, route): behind a master axis waving
// to and fro on a long track, and behind a master mover (both planners'
// cycles, the master's first). Reports the module allocations per cycle
// (must be 0).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "ortelia/ortelia.h"
#include "planar/mocks/route_track_mocks.h"
#include "planar/motion/track/jobs/track_sync_job.h"
#include "planar/motion/track/sync/gear_in_on_track.h"
#include "runtime/module/mc_logger.h"

namespace {

// Measures the planner cycle of a slave mover coupled to a master, once to a computed axis and
// once to a second mover. Both cases activate the movers on fake tracks, build a gear-in command,
// plan it and hand a step to a shared routine that runs the coupling in before it measures. The
// step advances the time itself, so warm-up and measurement form one unbroken motion. The job type
// is reported at the end to show which job was active.
constexpr int64_t kCycle = 1'000'000;

class WavingAxis final : public IMasterAxis {
public:
    RtSharedPtr<CouplingNode> Node() const override { return node; }
    int32_t SetpointAt(int64_t t, MotionState1D& out) override {
        const double s = static_cast<double>(t) / 1e9;
        // The order is velocity, acceleration, position: the last is 600 + 100 sin(s), the others
        // its first and second derivatives. At t = 1e9, s is 1 and the position about 684.15. The
        // result depends on t alone, so repeated queries for one time agree.
        out = {100.0 * std::cos(s), -100.0 * std::sin(s), 600.0 + 100.0 * std::sin(s)};
        return 0;
    }
    RtSharedPtr<CouplingNode> node = CreateCouplingNode(RtSharedPtr<ListenerRegistry>());
};

class NullLogger final : public McLogger {
public:
    NullLogger() : McLogger(nullptr, nullptr) {}
    void Log(uint32_t, const char*, ...) override {}
};

GearInOnTrackCommand Command(const RtSharedPtr<IRouteTrack>& track, double slaveSync) {
    GearInOnTrackCommand g;
    g.limits = {400.0, 2000.0, 2000.0, 20000.0};
    g.syncTolDist = 0.5;
    // The path holds one track, and the sync position below refers to that same track.
    g.slaveSyncPath.PushBack(track);
    g.slaveSyncTrack = track;
    g.slaveSyncPosition = slaveSync;
    return g;
}

template <class Step>
void Measure(benchmark::State& state, Step step) {
    // 3000 cycles of 1000000 cover 3e9 time units, so the wave's s goes from 1 to 4 before
    // counting starts.
    for (int i = 0; i < 3000; ++i) step();
    const int64_t before = int64_t(OrteliaGetMemStats().allocations);
    for (auto _ : state) step();
    const double n = double(state.iterations() ? state.iterations() : 1);
    state.counters["allocations_per_iteration"] =
        benchmark::Counter(double(int64_t(OrteliaGetMemStats().allocations) - before) / n);
}

void BM_SyncJobCycleAxisMaster(benchmark::State& state) {
    // The planner is built on this logger, so the logger is declared first and outlives it.
    NullLogger logger;
    auto track = MakeFakeTrack(1, 5000.0);
    auto planner = MakeTrackMotionPlanner(logger);
    planner->SetMoverId(1);
    int64_t now = 1'000'000'000;
    planner->ActivateOnTrack(track, 400.0, now, 1, 0.0);
    GearInOnTrackCommand g = Command(track, 1000.0);
    g.masterAxis = MakeSharedInPlace<WavingAxis>();
    // The start time of 1e9 gives s = 1, so this is where the axis is at that moment. Change the
    // start time and this value has to follow.
    g.masterSynPos = 600.0 + 100.0 * std::sin(1.0);
    g.allowedSlaveSyncDir = 3;
    planner->PlanGearInWithMasterAxis(g);
    Measure(state, [&] { planner->TrackPlannerCycle(now += kCycle); });
    state.counters["job_type"] = planner->ActiveJobType();
}
BENCHMARK(BM_SyncJobCycleAxisMaster);

void BM_SyncJobCycleMasterMover(benchmark::State& state) {
    NullLogger logger;
    auto a = MakeFakeTrack(1, 5000.0), b = MakeFakeTrack(2, 5000.0);
    auto master = MakeTrackMotionPlanner(logger), slave = MakeTrackMotionPlanner(logger);
    master->SetMoverId(1);
    slave->SetMoverId(2);
    int64_t now = 1'000'000'000;
    master->ActivateOnTrack(a, 600.0, now, 1, 0.0);
    slave->ActivateOnTrack(b, 400.0, now, 1, 0.0);
    GearInOnTrackCommand g = Command(b, 500.0);
    g.masterMover = master;
    g.masterTrack = a;
    // Equals the position at which the master was activated. The master gets no move command here,
    // so it is already at its sync position while the slave has to go from 400 to 500.
    g.masterSynPos = 600.0;
    slave->PlanGearInWithMasterMover(g);
    Measure(state, [&] {
        // The time is advanced once for both planners, so master and slave work on the same
        // instant.
        now += kCycle;
        master->TrackPlannerCycle(now);
        slave->TrackPlannerCycle(now);
    });
    state.counters["job_type"] = slave->ActiveJobType();
}
BENCHMARK(BM_SyncJobCycleMasterMover);

}  // namespace
