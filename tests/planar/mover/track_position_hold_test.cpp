// The track position hold over a stop-point guard: what it refuses, that it
// reserves once per position, keeps the old reservation when a new one is
// refused, and that a seeded run of sets, releases and drops never leaves
// more than one stop point per hold, nor any once the holds are gone.
#include "planar/mover/track_position_hold.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

#include "planar/motion/track/fake_route_tracks.h"

namespace {
namespace track_position_hold_test {

constexpr LimitBox kBox{-100, 100, -1000, 1000, -10000, 10000};

// A guard standing at `at` on one track.
struct Guarded {
    Guarded(double length, bool loop, double at) : track(MakeFakeTrack(1, length, loop)) {
        RouteEntry e;
        e.track = track;
        EXPECT_TRUE(route->AppendRouteEntry(std::move(e)));
        guard = MakeSharedInPlace<StopPointGuard>(route, TrackPathState{0.0, 0.0, at, 1, 1000}, kBox);
    }
    const RtVector<double>& Points() const { return route->Front().stopPoints; }
    RtSharedPtr<FakeTrack> track;
    RtSharedPtr<TrackRoute> route = MakeTrackRoute();
    RtSharedPtr<StopPointGuard> guard;
};

TEST(TrackPositionHold, RefusesWhatItCannotHoldOnAnOpenTrack) {
    Guarded g(1000.0, false, 0.0);
    const RtSharedPtr<IRouteTrack> t(g.track);
    const struct {
        bool owner, track;
        double x;
        bool accepted;
    } cases[] = {
        {false, true, 10.0, false},
        {true, false, 10.0, false},
        {true, true, -0.1, false},
        {true, true, std::nan(""), false},
        {true, true, 1000.0 * 1.000000000001 + 1e-9, false},
        {true, true, 1000.0 * 1.000000000001 + 1e-10, true},
    };
    for (const auto& c : cases) {
        TrackPositionHold hold;
        EXPECT_EQ(hold.Set(c.owner ? g.guard : RtSharedPtr<StopPointGuard>(), c.track ? t : RtSharedPtr<IRouteTrack>(),
                           c.x),
                  c.accepted)
            << c.x;
        EXPECT_EQ(hold.Held(), c.accepted);
        EXPECT_EQ(g.Points().Count(), c.accepted ? 1u : 0u);
    }
    EXPECT_EQ(g.Points().Count(), 0u) << "dropped holds took their points";
}

TEST(TrackPositionHold, ReservesOnceAndKeepsTheOldWhenTheNewIsRefused) {
    Guarded g(1000.0, false, 10.0);
    const RtSharedPtr<IRouteTrack> t(g.track);
    TrackPositionHold hold;
    ASSERT_TRUE(hold.Set(g.guard, t, 500.0));
    ASSERT_TRUE(hold.Set(g.guard, t, 500.0));
    EXPECT_EQ(g.Points().Count(), 1u) << "the same reservation is not taken twice";
    EXPECT_FALSE(hold.Set(g.guard, t, 5.0)) << "behind the guard";
    ASSERT_EQ(g.Points().Count(), 1u);
    EXPECT_EQ(g.Points()[0], 500.0);
    EXPECT_EQ(hold.Position(), 500.0);
    ASSERT_TRUE(hold.Set(g.guard, t, 700.0));
    ASSERT_EQ(g.Points().Count(), 1u);
    EXPECT_EQ(g.Points()[0], 700.0);
    EXPECT_TRUE(hold.Release());
    EXPECT_EQ(g.Points().Count(), 0u);
    EXPECT_TRUE(hold.Release()) << "nothing held";
}

TEST(TrackPositionHold, ANegativePositionOnAClosedTrackIsReleased) {
    // The guard stands on an open track before the loop: -5 on the loop is
    // 45 ahead of it.
    const RtSharedPtr<FakeTrack> before = MakeFakeTrack(2, 100.0);
    const RtSharedPtr<FakeTrack> loop = MakeFakeTrack(1, 1000.0, true);
    LinkChain({before, loop});
    const RtSharedPtr<TrackRoute> route = MakeTrackRoute();
    for (const auto& t : {before, loop}) {
        RouteEntry e;
        e.track = t;
        ASSERT_TRUE(route->AppendRouteEntry(std::move(e)));
    }
    const auto guard = MakeSharedInPlace<StopPointGuard>(route, TrackPathState{0.0, 0.0, 50.0, 2, 1000}, kBox);
    const RtVector<double>& points = route->At(1).stopPoints;
    {
        TrackPositionHold hold;
        ASSERT_TRUE(hold.Set(guard, RtSharedPtr<IRouteTrack>(loop), -5.0));
        EXPECT_TRUE(hold.Held());
        EXPECT_EQ(points.Count(), 1u);
    }
    EXPECT_EQ(points.Count(), 0u) << "the hold at -5 went with the hold";
}

TEST(TrackPositionHold, SeededSetsReleasesAndDropsKeepOnePointPerHold) {
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        std::mt19937 random(seed);
        const bool loop = seed % 2 == 0;
        Guarded g(1000.0, loop, loop ? 0.0 : 20.0);
        const RtSharedPtr<IRouteTrack> t(g.track);
        std::unique_ptr<TrackPositionHold> holds[3];
        for (auto& h : holds) h = std::make_unique<TrackPositionHold>();
        std::uniform_real_distribution<double> position(-60.0, 1100.0);
        for (int step = 0; step < 300; ++step) {
            TrackPositionHold& h = *holds[random() % 3];
            switch (random() % 4) {
                case 0:
                case 1: {
                    const double before = h.Position();
                    const bool was = h.Held();
                    if (!h.Set(g.guard, t, std::round(position(random)))) {
                        EXPECT_EQ(h.Held(), was);
                        EXPECT_EQ(h.Position(), before);
                    }
                    break;
                }
                case 2: h.Release(); break;
                default: holds[random() % 3] = std::make_unique<TrackPositionHold>(); break;
            }
            uint64_t held = 0;
            for (const auto& x : holds) {
                if (!x->Held()) continue;
                ++held;
                const auto& p = g.Points();
                EXPECT_NE(std::find(p.begin(), p.end(), x->Position()), p.end()) << "seed " << seed;
            }
            ASSERT_EQ(g.Points().Count(), held) << "seed " << seed << " step " << step;
        }
        for (auto& h : holds) h.reset();
        EXPECT_EQ(g.Points().Count(), 0u) << "seed " << seed;
    }
}

}  // namespace track_position_hold_test
}  // namespace
