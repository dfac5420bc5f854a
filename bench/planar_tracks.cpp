// areas: planar
// The track side: building a track path when a track is enabled (5 m of line
// and arc, two neighbours at each end; six linked ones in a row, as one
// preparation cycle enables them), one clearance search from the start and
// one from the end, the scan, and the route search of every track move on a
// network of 20 points (reports the module allocations per iteration; must
// be 0).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "motion/states/state_conversion.h"
#include "ortelia/ortelia.h"
#include "planar/environment/tracks/track_network.h"
#include "planar/environment/tracks/track_path.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Pieces {length, signed curvature} from p with heading h, appended one by one.
void AppendCurve(CPathSequence& seq, Vec2 p, double h, std::initializer_list<std::pair<double, double>> pieces) {
    for (const auto& [length, k] : pieces) {
        CPathSequence one;
        HRESULT r = S_OK_;
        if (k == 0.0) {
            const Vec2 q{p.x + length * std::cos(h), p.y + length * std::sin(h)};
            CMotionState a, b;
            const double pa[2] = {p.x, p.y}, pb[2] = {q.x, q.y};
            MakePlanarPoseMotionState(a, pa, 0.0);
            MakePlanarPoseMotionState(b, pb, 0.0);
            one.AppendLine(r, a, b);
            p = q;
        } else {
            const double rad = 1.0 / k;
            const Vec2 c{p.x - rad * std::sin(h), p.y + rad * std::cos(h)};
            h += k * length;
            const Vec2 q{c.x + rad * std::sin(h), c.y - rad * std::cos(h)};
            one.AppendArc(r, p, q, 0.0, 0.0, c, k < 0);
            p = q;
        }
        if (one.SegmentCount() == 1) seq.AppendSegment(r, one.Segment(0));
    }
}

RtSharedPtr<TrackPath> Track(Vec2 p, double h, std::initializer_list<std::pair<double, double>> pieces) {
    RtSharedPtr<TrackPath> t = MakeSharedInPlace<TrackPath>();
    AppendCurve(*t->geometry, p, h, pieces);
    return t;
}

void BM_BuildTrackPath(benchmark::State& state) {
    const double R = 2000;
    RtSharedPtr<TrackPath> track = Track({0, 0}, 0.0, {{2500, 0.0}, {2500, 1.0 / R}});
    const double end = 2500 / R;
    const Vec2 e{2500 + R * std::sin(end), R - R * std::cos(end)};
    RtSharedPtr<TrackPath> s1 = Track({0, 0}, kPi / 2, {{1500, 0.0}});
    RtSharedPtr<TrackPath> s2 = Track({0, 0}, 0.0, {{300, 0.0}, {1200, -1.0 / 800}});
    RtSharedPtr<TrackPath> e1 = Track({e.x, e.y - 1500}, kPi / 2, {{1500, 0.0}});
    RtSharedPtr<TrackPath> e2 = Track({e.x - 1500, e.y}, 0.0, {{1500, 0.0}});
    for (auto _ : state) {
        TrackPathList starts, ends;
        starts.PushBack(track);
        starts.PushBack(s1);
        starts.PushBack(s2);
        ends.PushBack(e1);
        ends.PushBack(e2);
        ends.PushBack(track);
        benchmark::DoNotOptimize(track->BuildTrackPath(std::move(starts), std::move(ends), 1e-4));
    }
    state.counters["samples"] = double(track->samples.Count());
    state.counters["start_zone"] = track->startZoneLength;
}
BENCHMARK(BM_BuildTrackPath)->Unit(benchmark::kMicrosecond);

// Six such tracks linked end to start, as one preparation cycle enables
// them: at each junction a branch leaves and another track comes in.
void BM_BuildSixLinkedTracks(benchmark::State& state) {
    const double R = 2000;
    std::vector<RtSharedPtr<TrackPath>> tracks, branches, merges;
    Vec2 p{0, 0};
    double h = 0.0;
    for (int k = 0; k < 6; ++k) {
        tracks.push_back(Track(p, h, {{2500, 0.0}, {2500, 1.0 / R}}));
        branches.push_back(Track(p, h, {{300, 0.0}, {1200, -1.0 / 800}}));
        const Vec2 q{p.x + 2500 * std::cos(h), p.y + 2500 * std::sin(h)};
        const Vec2 c{q.x - R * std::sin(h), q.y + R * std::cos(h)};
        h += 2500 / R;
        p = {c.x + R * std::sin(h), c.y - R * std::cos(h)};
        // Along the normal into the track's end.
        merges.push_back(Track({p.x - 1500 * std::cos(h + kPi / 2), p.y - 1500 * std::sin(h + kPi / 2)}, h + kPi / 2,
                               {{1500, 0.0}}));
    }
    for (auto _ : state) {
        for (int k = 0; k < 6; ++k) {
            TrackPathList starts, ends;
            starts.PushBack(tracks[k]);
            starts.PushBack(branches[k]);
            ends.PushBack(merges[k]);
            ends.PushBack(tracks[k]);
            benchmark::DoNotOptimize(tracks[k]->BuildTrackPath(std::move(starts), std::move(ends), 1e-4));
        }
    }
}
BENCHMARK(BM_BuildSixLinkedTracks)->Unit(benchmark::kMicrosecond);

void BM_FindTrackClearanceLength(benchmark::State& state) {
    RtSharedPtr<TrackPath> a = Track({0, 0}, 0.0, {{3000, 0.0}});
    RtSharedPtr<TrackPath> b = Track({0, 0}, 0.0, {{500, 0.0}, {1500, 1.0 / 1200}, {1000, 0.0}});
    const RtSharedPtr<IPathGeometry> pa(a->geometry), pb(b->geometry);
    for (auto _ : state) benchmark::DoNotOptimize(FindTrackClearanceLength(pa, pb, 220.7, 1.0, false, 0.0));
}
BENCHMARK(BM_FindTrackClearanceLength)->Unit(benchmark::kMicrosecond);

// The end zone of BM_BuildTrackPath's track against the one coming in along
// the normal: the search on the reversed paths, most of that build's zones.
void BM_FindTrackClearanceLengthFromEnd(benchmark::State& state) {
    const double R = 2000;
    RtSharedPtr<TrackPath> track = Track({0, 0}, 0.0, {{2500, 0.0}, {2500, 1.0 / R}});
    const double end = 2500 / R;
    const Vec2 e{2500 + R * std::sin(end), R - R * std::cos(end)};
    RtSharedPtr<TrackPath> in = Track({e.x, e.y - 1500}, kPi / 2, {{1500, 0.0}});
    const RtSharedPtr<IPathGeometry> pa(track->geometry), pb(in->geometry);
    const double D = track->HalfDiagonal() + in->HalfDiagonal() + track->endMargin;
    for (auto _ : state)
        benchmark::DoNotOptimize(FindTrackClearanceLength(pa, pb, D, track->endTolerance, true, 0.0));
}
BENCHMARK(BM_FindTrackClearanceLengthFromEnd)->Unit(benchmark::kMicrosecond);

void BM_ScanTrackClearanceLength(benchmark::State& state) {
    RtSharedPtr<TrackPath> a = Track({0, 0}, 0.0, {{3000, 0.0}});
    RtSharedPtr<TrackPath> b = Track({0, 0}, 0.0, {{500, 0.0}, {1500, 1.0 / 1200}, {1000, 0.0}});
    for (auto _ : state) benchmark::DoNotOptimize(ScanTrackClearanceLength(*a->geometry, *b->geometry, 220.7, 1.0, 0.0));
}
BENCHMARK(BM_ScanTrackClearanceLength)->Unit(benchmark::kMicrosecond);

class BenchTrack final : public ITrackCore {
public:
    explicit BenchTrack(double c) : cost(c) {}
    double RoutingCost() override { return cost; }
    int32_t DisableTrack() override { return 0; }
    void RequestEnable(const RtSharedPtr<PlanarCommandStatus>&) override {}
    void RequestDisable(const RtSharedPtr<PlanarCommandStatus>&) override {}
    void RequestReset(const RtSharedPtr<PlanarCommandStatus>&) override {}
    void JoinGroup(const RtSharedPtr<PlanarCommandStatus>&, const RtSharedPtr<ITrackGroup>&) override {}
    void LeaveGroup(const RtSharedPtr<PlanarCommandStatus>&) override {}
    double cost;
};

void BM_RouteBetweenTracks(benchmark::State& state) {
    // A ring of 20 points with chords; the route runs half way round.
    constexpr uint32_t V = 20;
    std::vector<RtSharedPtr<IJunctionToken>> points;
    for (uint32_t i = 0; i < V; ++i) points.push_back(MakeJunctionToken());
    RtSharedPtr<TrackNetwork> network = TrackNetwork::Make();
    std::vector<RtSharedPtr<ITrackCore>> tracks;
    std::mt19937 rng(20);
    auto add = [&](uint32_t a, uint32_t b, double cost) {
        RtSharedPtr<BenchTrack> t = MakeSharedInPlace<BenchTrack>(cost);
        RtSharedPtr<ITrackCore> core(t);
        t->owner = RtWeakPtr<ITrackCore>(core);
        t->startToken = points[a];
        t->endToken = points[b];
        network->AddTrack(core);
        tracks.push_back(core);
    };
    for (uint32_t i = 0; i < V; ++i) add(i, (i + 1) % V, 1000.0);
    for (uint32_t i = 0; i < V; ++i) add(i, uint32_t(rng() % V), 1500.0 + double(rng() % 1000));
    const RtWeakPtr<ITrackCore> from(tracks[0]), to(tracks[V / 2]);
    TrackRouteList route;
    const int64_t before = int64_t(OrteliaGetMemStats().allocations);
    for (auto _ : state) benchmark::DoNotOptimize(network->RouteBetweenTracks(from, to, route, false));
    state.counters["allocations_per_iter"] = benchmark::Counter(
        double(OrteliaGetMemStats().allocations - before) / double(state.iterations() ? state.iterations() : 1));
    state.counters["route_tracks"] = double(route.Count());
}
BENCHMARK(BM_RouteBetweenTracks);

}  // namespace
