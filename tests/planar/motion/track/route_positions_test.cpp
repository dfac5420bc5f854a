// Positions along a route and the stop-point guard, against cumulative
// lengths and the closed forms of a jerk-limited stop.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "planar/motion/track/fake_route_tracks.h"
#include "planar/motion/track/stop_point_guard.h"

namespace {

// Checks distance and location queries along a route of tracks, then a guard that takes stop
// points on that route and ends a step at the first one it would pass. Route links its fake tracks
// and appends them in order, so expected values follow from summed track lengths. The guard works
// on the same route object: accepted points show up in the stop list of the route's entry, and
// Advance carries the guard's own state forward from step to step. Points therefore have to be
// added before the step that should respect them.
struct Route {
    explicit Route(std::vector<RtSharedPtr<FakeTrack>> chain) : tracks(std::move(chain)) {
        LinkChain(tracks);
        for (const auto& t : tracks) {
            RouteEntry e;
            e.track = t;
            EXPECT_TRUE(route->AppendRouteEntry(std::move(e)));
        }
    }
    std::vector<RtSharedPtr<FakeTrack>> tracks;
    // This initializer runs before the constructor body, so the route already exists when the loop
    // appends to it.
    RtSharedPtr<TrackRoute> route = MakeTrackRoute();
};

// Along this route the tracks start at 0, 10 and 14, and the route ends at 34.
Route ThreeTracks() { return Route({MakeFakeTrack(1, 10.0), MakeFakeTrack(2, 4.0), MakeFakeTrack(3, 20.0)}); }

TEST(RoutePositions, DistancesAndLocationsOnThreeTracks) {
    Route r = ThreeTracks();
    double d = 0.0;
    // The rest of track 1 (10 - 5), all of track 2 (4) and 2 on track 3 add up to 11; swapping the
    // two positions flips the sign.
    ASSERT_TRUE(RouteDistance(*r.route, {5.0, 1}, {2.0, 3}, d));
    EXPECT_DOUBLE_EQ(d, 11.0);
    ASSERT_TRUE(RouteDistance(*r.route, {2.0, 3}, {5.0, 1}, d));
    EXPECT_DOUBLE_EQ(d, -11.0);
    ASSERT_TRUE(RouteDistance(*r.route, {1.0, 2}, {3.5, 2}, d));
    EXPECT_DOUBLE_EQ(d, 2.5);
    // Equal track ids alone do not give a distance: the track must also be on the route.
    EXPECT_FALSE(RouteDistance(*r.route, {1.0, 9}, {3.5, 9}, d));
    EXPECT_FALSE(RouteDistance(*r.route, {11.0, 1}, {2.0, 3}, d)) << "A lies beyond its track";
    EXPECT_FALSE(RouteDistance(*r.route, {1.0, 1}, {2.0, 9}, d)) << "B's track is not on the route";

    struct Case {
        RoutePosition in;
        // Allows a result outside the route, expressed on the track at that end: 40 from track 1
        // is 6 past the end at 34, so 26 on track 3, and -12 from track 2 is -2 on track 1.
        bool beyond;
        bool ok;
        RoutePosition out;
    };
    // A position exactly on a joint stays on the track it was given on: 10 on track 1 does not
    // become 0 on track 2, nor the reverse.
    const Case cases[] = {
        {{12.0, 1}, false, true, {2.0, 2}},   {{20.0, 1}, false, true, {6.0, 3}},
        {{-1.0, 2}, false, true, {9.0, 1}},   {{0.0, 2}, false, true, {0.0, 2}},
        {{0.0, 7}, false, false, {0.0, 7}},   {{40.0, 1}, false, false, {}},
        {{40.0, 1}, true, true, {26.0, 3}},   {{-12.0, 2}, false, false, {}},
        {{-12.0, 2}, true, true, {-2.0, 1}},  {{10.0, 1}, false, true, {10.0, 1}},
    };
    for (const Case& c : cases) {
        RoutePosition out{};
        const RouteEntry* where = nullptr;
        ASSERT_EQ(LocateRoutePosition(*r.route, c.in, out, &where, c.beyond), c.ok) << c.in.position;
        // For refused positions the output is not compared, so the out values in those rows carry
        // no expectation.
        if (!c.ok) continue;
        EXPECT_DOUBLE_EQ(out.position, c.out.position) << c.in.position;
        EXPECT_EQ(out.trackId, c.out.trackId) << c.in.position;
        ASSERT_NE(where, nullptr);
        EXPECT_EQ(where->track->Id(), c.out.trackId);
    }
    EXPECT_TRUE(RouteHasTrack(*r.route, 2));
    EXPECT_FALSE(RouteHasTrack(*r.route, 4));
}

TEST(RoutePositions, AClosedTrackWrapsPositions) {
    auto loop = MakeFakeTrack(5, 10.0, true);
    Route r({loop});
    // Whole lengths of 10 are added or taken off until the position lies on the track: -3 + 10 = 7
    // and 23 - 20 = 3. This works with beyond set to false, since a closed track has no end to
    // pass.
    for (const auto& [in, out] : {std::pair{-3.0, 7.0}, {23.0, 3.0}, {-10.0, 0.0}, {4.0, 4.0}}) {
        RoutePosition p{};
        ASSERT_TRUE(LocateRoutePosition(*r.route, {in, 5}, p, nullptr, false));
        EXPECT_NEAR(p.position, out, 1e-12) << in;
        EXPECT_EQ(p.trackId, 5);
    }
}

// Routes that pass their tracks more than once: the first occurrence of a
// track counts forward, the last one backward.
TEST(RoutePositions, SeededRoutesWithLoopsMatchCumulativeLengths) {
    std::mt19937 rng(128);
    std::uniform_real_distribution<double> len(0.5, 30.0), unit(0.0, 1.0);
    for (int round = 0; round < 200; ++round) {
        const int distinct = 2 + static_cast<int>(rng() % 3);
        std::vector<RtSharedPtr<FakeTrack>> own;
        for (int i = 0; i < distinct; ++i) own.push_back(MakeFakeTrack(i + 1, len(rng)));
        // A cycle of the distinct tracks, run 1 to 3 times.
        LinkChain(own);
        // The end of the last track and the start of the first become one token, so a further lap
        // can follow on from the last track.
        own.back()->end = own.front()->start ? own.front()->start : MakeQueue(false, 0.0, -1);
        own.front()->start = own.back()->end;
        const int laps = 1 + static_cast<int>(rng() % 3);
        auto route = MakeTrackRoute();
        // Holds one value more than ids: cum[i] is where occurrence i starts, and cum.back() is
        // the length of the whole route.
        std::vector<double> cum{0.0};
        std::vector<int32_t> ids;
        for (int lap = 0; lap < laps; ++lap) {
            for (const auto& t : own) {
                RouteEntry e;
                e.track = t;
                ASSERT_TRUE(route->AppendRouteEntry(std::move(e)));
                cum.push_back(cum.back() + t->length);
                ids.push_back(t->id);
            }
        }
        auto first = [&](int32_t id) { return size_t(std::find(ids.begin(), ids.end(), id) - ids.begin()); };
        // The reverse iterator is turned back into a forward index: for ids 1 2 1 2, id 1 is found
        // one step from the back, so 4 - 1 - 1 = 2.
        auto last = [&](int32_t id) { return size_t(ids.rend() - std::find(ids.rbegin(), ids.rend(), id) - 1); };
        for (int k = 0; k < 20; ++k) {
            const auto& ta = own[rng() % own.size()];
            const auto& tb = own[rng() % own.size()];
            const RoutePosition a{unit(rng) * ta->length, ta->id}, b{unit(rng) * tb->length, tb->id};
            double d = 0.0;
            ASSERT_TRUE(RouteDistance(*route, a, b, d));
            // On one track the laps do not count, only the difference of the two positions.
            // Otherwise both are measured from the first occurrence of their tracks, so the result
            // can be negative although a later lap reaches b after a.
            const double truth = ta->id == tb->id ? b.position - a.position
                                                  : (cum[first(b.trackId)] + b.position) -
                                                        (cum[first(a.trackId)] + a.position);
            EXPECT_NEAR(d, truth, 1e-9);

            // Forward from the first occurrence of a's track.
            const double s = (unit(rng) - 0.3) * cum.back();
            if (s == 0.0) continue;
            RoutePosition out{};
            const bool ok = LocateRoutePosition(*route, {s, a.trackId}, out, nullptr, false);
            const double g = s > 0.0 ? cum[first(a.trackId)] + s : cum[last(a.trackId)] + s;
            const bool inside = s > 0.0 ? g <= cum.back() + 1e-9 : g >= -1e-9;
            // Within 1e-9 of either route end, rounding could decide between found and refused, so
            // these draws are skipped.
            if (std::fabs(g - cum.back()) < 1e-9 || std::fabs(g) < 1e-9) continue;
            ASSERT_EQ(ok, inside) << "s " << s;
            if (!ok) continue;
            // Finds the occurrence that contains g; a value exactly on a joint stays with the
            // earlier track.
            size_t j = 0;
            while (j + 1 < ids.size() && cum[j + 1] < g) ++j;
            // A tiny forward step can round to the joint itself, which would pick the track before
            // the start; the search may not fall behind the starting occurrence.
            if (s > 0.0) j = std::max(j, first(a.trackId));
            EXPECT_NEAR(out.position, g - cum[j], 1e-9);
            EXPECT_EQ(out.trackId, ids[j]);
        }
    }
}

// Lower and upper bounds for velocity, then acceleration, then jerk.
constexpr LimitBox kGuardBox{-1000.0, 1000.0, -1000.0, 1000.0, -10000.0, 10000.0};

TEST(StopPointGuard, AcceptsPointsUpToTheTrackEndAndRefusesPointsBehind) {
    Route r({MakeFakeTrack(1, 1000.0)});
    // The state lists velocity, acceleration, position, track id and time: standing at 10 on track
    // 1.
    StopPointGuard guard(r.route, {0.0, 0.0, 10.0, 1, 1000}, kGuardBox);
    const IRouteTrack& t = *r.tracks[0];
    // The track end has a small tolerance: at length 1000, about 1.1e-9 beyond it is accepted and
    // about 2e-9 is refused.
    EXPECT_TRUE(guard.AddStopPoint(t, 1000.0 * 1.000000000001 + 1e-10));
    EXPECT_FALSE(guard.AddStopPoint(t, 1000.0 * 1.000000000001 + 1e-9));
    EXPECT_FALSE(guard.AddStopPoint(t, 5.0)) << "behind the guard";
    auto other = MakeFakeTrack(2, 10.0);
    EXPECT_FALSE(guard.AddStopPoint(*other, 5.0)) << "not on the route";
    EXPECT_TRUE(guard.AddStopPoint(t, 500.0));
    EXPECT_TRUE(guard.AddStopPoint(t, 20.0));
    EXPECT_TRUE(guard.AddStopPoint(t, 500.0));
    // A reference to the live list, so the removal below shows up in it. The list is kept in
    // ascending order whatever the order of adding, and a repeated point is stored twice.
    const RtVector<double>& points = r.route->Front().stopPoints;
    ASSERT_EQ(points.Count(), 4u);
    EXPECT_EQ(points[0], 20.0);
    EXPECT_EQ(points[1], 500.0);
    EXPECT_EQ(points[2], 500.0);
    // Removes one of the two equal points, so the count falls from 4 to 3 and not to 2.
    EXPECT_TRUE(guard.RemoveStopPoint(t, 500.0));
    EXPECT_EQ(points.Count(), 3u);
    EXPECT_TRUE(guard.RemoveStopPoint(*other, 5.0)) << "a track off the route has nothing to remove";
    EXPECT_FALSE(guard.RemoveStopPoint(t, 2000.0));
    const auto first = guard.FindFirstStopPoint();
    ASSERT_TRUE(first.found);
    EXPECT_EQ(first.x, 20.0);
}

TEST(StopPointGuard, TooLateAndUnmeasurableMeanBrake) {
    Route r({MakeFakeTrack(1, 1000.0)});
    // At 100 mm/s with 1000 mm/s^2 and 10000 mm/s^3 the stop needs 10 mm.
    StopPointGuard guard(r.route, {100.0, 0.0, 10.0, 1, 1000}, {-100, 100, -1000, 1000, -10000, 10000});
    const IRouteTrack& t = *r.tracks[0];
    // Starting at 10, the mover can stand at 20 at the earliest, so 19 comes too late and 20.5
    // still fits.
    EXPECT_FALSE(guard.AddStopPoint(t, 19.0));
    EXPECT_TRUE(guard.AddStopPoint(t, 20.5));
    EXPECT_TRUE(guard.WouldPassStopPoint({100.0, 0.0, 10.0, 1, 0}, t, 19.999));
    EXPECT_FALSE(guard.WouldPassStopPoint({100.0, 0.0, 10.0, 1, 0}, t, 20.0 + 1e-9));
    EXPECT_TRUE(guard.WouldPassStopPoint({100.0, 0.0, 10.0, 9, 0}, t, 500.0)) << "a state off the route";
}

TEST(StopPointGuard, AdvanceBrakesToTheFirstStopPoint) {
    Route r({MakeFakeTrack(1, 10.0), MakeFakeTrack(2, 10.0)});
    StopPointGuard guard(r.route, {1.0, 0.0, 8.0, 1, 1'000'000'000}, kGuardBox);
    ASSERT_TRUE(guard.AddStopPoint(*r.tracks[1], 3.0));
    // Carries the same time as the guard's state. A step without elapsed time is refused and
    // leaves the guard where it was.
    TrackPathState same{1.0, 0.0, 8.001, 1, 1'000'000'000};
    EXPECT_EQ(guard.Advance(same), kErrGuardRefused);
    EXPECT_EQ(guard.state.position, 8.0);
    // A short step that cannot reach the point passes unchanged.
    TrackPathState shortStep{1.0, 0.0, 8.001, 1, 1'001'000'000};
    ASSERT_EQ(guard.Advance(shortStep), 0);
    EXPECT_EQ(shortStep.position, 8.001);
    // A long step beyond it ends at the point, standing.
    TrackPathState longStep{1.0, 0.0, 4.0, 2, 11'000'000'000};
    ASSERT_EQ(guard.Advance(longStep), 0);
    EXPECT_EQ(longStep.velocity, 0.0);
    EXPECT_EQ(longStep.acceleration, 0.0);
    EXPECT_EQ(longStep.position, 3.0);
    EXPECT_EQ(longStep.trackId, 2);
    // The guard takes over the full time of the step, although the mover came to rest earlier
    // within it.
    EXPECT_EQ(guard.state.time, 11'000'000'000);
}

}  // namespace
