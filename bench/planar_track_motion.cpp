// areas: planar
// The track motion planner: 100 movers on a ring of 20 tracks (junctions
// between them), all in MoveOnTrack jobs once round the ring, cycled
// together; PlanMoveOnTrack over a route of 10 tracks and, apart, the
// velocity-section build it holds the planner's state lock for. Reports the
// module allocations per cycle, the cycle times' median, 99th and 99.9th
// percentiles and the worst cycle, and the worst of the cycles in which
// movers passed into their next track against the worst of the others (the
// fleet starts together, so 20 movers pass in the same cycle).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "ortelia/ortelia.h"
#include "planar/mocks/route_track_mocks.h"
#include "planar/motion/track/speed_limited_profile.h"
#include "planar/motion/track/track_motion_planner.h"

namespace {

constexpr DynamicsLimits kDyn{400.0, 2000.0, 2000.0, 20000.0};

struct Ring {
    Ring(int tracks, double length) {
        for (int i = 0; i < tracks; ++i) all.push_back(MakeFakeTrack(i + 1, length, false, i * length));
        for (int i = 0; i < tracks; ++i) {
            const LaneQueue j = MakeQueue(false, 0.0, -1);
            all[static_cast<size_t>(i)]->end = j;
            all[static_cast<size_t>((i + 1) % tracks)]->start = j;
        }
        for (auto& t : all) {
            net.tracks.PushBack(t);
            t->network = &net;
            // The stand-in's attached list, room for the fleet: its growth is
            // not the cycle's.
            t->attachedMovers.Reserve(128);
        }
    }
    FakeNetwork net;
    std::vector<RtSharedPtr<FakeTrack>> all;
};

struct Fleet {
    explicit Fleet(int movers) : ring(20, 500.0) {
        for (int m = 0; m < movers; ++m) {
            planners.push_back(MakeTrackMotionPlanner(logger));
            TrackMotionPlanner& p = *planners.back();
            p.SetMoverId(m + 1);
            // Five movers a track, 100 apart, the first ahead.
            const auto& track = ring.all[static_cast<size_t>(19 - m / 5)];
            p.ActivateOnTrack(track, 450.0 - 100.0 * (m % 5), now, 1, 0.0);
            MoveOnTrackCommand cmd;
            cmd.status = CommandRef(RtSharedPtr<PlanarCommandStatus>(MakeSharedInPlace<PlainPlanarStatus>()), 0);
            cmd.gap = 20.0;
            cmd.limits = kDyn;
            cmd.targetTrack = track;
            cmd.targetPosition = 10.0;
            cmd.direction = kDirectionPositive;
            p.PlanMoveOnTrack(cmd);
        }
    }
    void Cycle() {
        now += 1'000'000;
        for (auto& p : planners) p->TrackPlannerCycle(now);
    }
    McLogger logger{nullptr, nullptr};
    Ring ring;
    std::vector<RtSharedPtr<TrackMotionPlanner>> planners;
    int64_t now = 1'000'000'000;
};

void BM_HundredMoversMoveOnTrack(benchmark::State& state) {
    Fleet f(100);
    for (int i = 0; i < 20; ++i) f.Cycle();
    // Every cycle's time and its track passes, to tell the cycles that do
    // more work from the ones the machine interrupted.
    std::vector<double> times;
    std::vector<int> passes;
    times.reserve(size_t(state.max_iterations));
    passes.reserve(size_t(state.max_iterations));
    std::vector<int32_t> tracks(f.planners.size());
    const int64_t before = int64_t(OrteliaGetMemStats().allocations);
    for (auto _ : state) {
        for (size_t m = 0; m < f.planners.size(); ++m) tracks[m] = f.planners[m]->Summary().trackId;
        const auto t0 = std::chrono::steady_clock::now();
        f.Cycle();
        times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        int passed = 0;
        for (size_t m = 0; m < f.planners.size(); ++m) passed += f.planners[m]->Summary().trackId != tracks[m];
        passes.push_back(passed);
    }
    const int64_t allocated = int64_t(OrteliaGetMemStats().allocations) - before;
    int moving = 0;
    for (auto& p : f.planners) moving += p->ActiveJobType() == kJobTypeMove;
    const double n = double(state.iterations() ? state.iterations() : 1);
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    auto quantile = [&](double q) { return sorted.empty() ? 0.0 : sorted[size_t(q * double(sorted.size() - 1))]; };
    const size_t worstAt = size_t(std::max_element(times.begin(), times.end()) - times.begin());
    // The cycles with track passes against the others.
    double withPasses = 0.0, without = 0.0;
    int nWith = 0, nWithout = 0;
    for (size_t i = 0; i < times.size(); ++i) {
        if (passes[i] > 0) withPasses = std::max(withPasses, times[i]), ++nWith;
        else without = std::max(without, times[i]), ++nWithout;
    }
    state.counters["allocations_per_cycle"] = benchmark::Counter(double(allocated) / n);
    state.counters["worst_cycle_us"] = sorted.empty() ? 0.0 : sorted.back();
    state.counters["worst_at"] = double(worstAt);
    state.counters["worst_passes"] = times.empty() ? 0.0 : double(passes[worstAt]);
    state.counters["worst_with_passes_us"] = withPasses;
    state.counters["worst_without_passes_us"] = without;
    state.counters["p50_us"] = quantile(0.5);
    state.counters["p99_us"] = quantile(0.99);
    state.counters["p999_us"] = quantile(0.999);
    state.counters["movers_moving"] = moving;
    state.counters["per_mover"] = benchmark::Counter(n * 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HundredMoversMoveOnTrack)->Iterations(10000)->Unit(benchmark::kMicrosecond);

struct Chain {
    Chain() {
        for (int i = 0; i < 11; ++i) all.push_back(MakeFakeTrack(i + 1, 300.0, false, i * 300.0));
        for (int i = 0; i + 1 < 11; ++i) {
            all[static_cast<size_t>(i)]->end = MakeQueue(false, 0.0, -1);
            all[static_cast<size_t>(i + 1)]->start = all[static_cast<size_t>(i)]->end;
        }
        for (auto& t : all) {
            for (int k = 0; k < 3; ++k) t->curves.PushBack({k * 100.0, (k + 1) * 100.0, k == 1 ? 50.0 : 1e300});
            t->limits.PushBack({150.0, 120.0, 180.0});
            net.tracks.PushBack(t);
            t->network = &net;
        }
    }
    FakeNetwork net;
    std::vector<RtSharedPtr<FakeTrack>> all;
};

void BM_PlanMoveOnTrackTenTracks(benchmark::State& state) {
    Chain c;
    McLogger logger(nullptr, nullptr);
    RtSharedPtr<TrackMotionPlanner> p = MakeTrackMotionPlanner(logger);
    p->SetMoverId(1);
    p->ActivateOnTrack(c.all[0], 10.0, 1'000'000, 1, 0.0);
    const RtSharedPtr<PlanarCommandStatus> status = MakeSharedInPlace<PlainPlanarStatus>();
    for (auto _ : state) {
        MoveOnTrackCommand cmd;
        cmd.status = CommandRef(status, 0);
        cmd.limits = kDyn;
        cmd.targetTrack = c.all[10];
        cmd.targetPosition = 200.0;
        cmd.dynMode = kDynamicsModeCurveLimited;
        p->PlanMoveOnTrack(cmd);
        if (!p->Pending()) state.SkipWithError("refused");
        state.PauseTiming();
        p->DiscardPendingRequest(0);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PlanMoveOnTrackTenTracks)->Unit(benchmark::kMicrosecond);

// What PlanMoveOnTrack holds the state lock for.
void BM_StateLockHoldSectionsTenTracks(benchmark::State& state) {
    Chain c;
    std::vector<RtSharedPtr<IRouteTrack>> route(c.all.begin(), c.all.end());
    VelocitySections out;
    for (auto _ : state) {
        const SectionRequest r{route.data(), route.size(), kDyn.V, kDynamicsModeCurveLimited, 1000.0, 10.0, 3200.0,
                               true};
        BuildVelocitySections(r, out);
        benchmark::DoNotOptimize(out.Count());
    }
    state.counters["sections"] = double(out.Count());
}
BENCHMARK(BM_StateLockHoldSectionsTenTracks)->Unit(benchmark::kMicrosecond);

// A move over four speed-limit sections: the start (the sections'
// envelopes are made) and, apart, the updates of the whole run at 1 ms
// (each section's plan ends at its envelope's state). Reports the updates
// per move.
VelocitySections FourSections() {
    VelocitySections s;
    const double bounds[5] = {0.0, 300.0, 400.0, 900.0, 960.0}, limits[4] = {400.0, 150.0, 300.0, 250.0};
    for (int i = 0; i < 4; ++i) s.PushBack({bounds[i], bounds[i + 1], limits[i], 0.0});
    return s;
}
constexpr LimitBox kFourSectionBox{-400.0, 400.0, -1000.0, 1000.0, -10000.0, 10000.0};

void BM_SpeedLimitedProfileStartFourSections(benchmark::State& state) {
    for (auto _ : state) {
        VelocitySections s = FourSections();
        SpeedLimitedProfile p;
        benchmark::DoNotOptimize(p.Start({0.0, 0.0, 0.0}, 0, kFourSectionBox, s, true));
    }
}
BENCHMARK(BM_SpeedLimitedProfileStartFourSections)->Unit(benchmark::kMicrosecond);

void BM_SpeedLimitedProfileRunFourSections(benchmark::State& state) {
    int64_t updates = 0, moves = 0;
    for (auto _ : state) {
        state.PauseTiming();
        VelocitySections s = FourSections();
        SpeedLimitedProfile p;
        p.Start({0.0, 0.0, 0.0}, 0, kFourSectionBox, s, true);
        state.ResumeTiming();
        MotionState1D at{0.0, 0.0, 0.0};
        int64_t now = 0;
        for (int k = 0; k < 10000 && !(at.position > 960.0 - 1e-9 && at.velocity == 0.0); ++k, ++updates) {
            MotionState1D next{};
            p.Update(now + 1'000'000, at, now, 960.0, next);
            now += 1'000'000;
            at = next;
        }
        ++moves;
    }
    state.counters["updates per move"] = double(updates) / double(moves ? moves : 1);
}
BENCHMARK(BM_SpeedLimitedProfileRunFourSections)->Unit(benchmark::kMillisecond);

}  // namespace
