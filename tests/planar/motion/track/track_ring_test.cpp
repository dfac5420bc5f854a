// Track rings: linked appends, lookups, the cached length and the targets
// resolved on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "planar/motion/track/fake_route_tracks.h"
#include "planar/motion/track/track_ring.h"

namespace {

TEST(TrackRing, AppendsOnlyLinkedTracksAndCachesItsLength) {
    auto a = MakeFakeTrack(1, 100.0), b = MakeFakeTrack(2, 50.0), c = MakeFakeTrack(3, 25.0);
    LinkChain({a, b});
    TrackRing ring(4);
    EXPECT_TRUE(ring.AppendLinkedTrack(a));
    EXPECT_FALSE(ring.AppendLinkedTrack(c)) << "does not continue the last";
    EXPECT_EQ(ring.Count(), 1u);
    EXPECT_TRUE(ring.AppendLinkedTrack(b));
    EXPECT_EQ(ring.Length(), 150.0);
    EXPECT_EQ(ring.FindById(2).Get(), b.Get());
    EXPECT_FALSE(ring.FindById(3));
    uint64_t index = 0;
    EXPECT_TRUE(ring.FindIndex(2, index));
    EXPECT_EQ(index, 1u);
    EXPECT_FALSE(ring.FindIndex(9, index));
    EXPECT_EQ(index, UINT64_MAX);
    b->length = 70.0;
    ring.MarkLengthDirty();
    EXPECT_EQ(ring.Length(), 170.0);
    TrackRing full(1);
    EXPECT_TRUE(full.PushBack(a));
    EXPECT_FALSE(full.PushBack(b));
}

struct RingCase {
    const char* name;
    bool loop;
    RoutePosition from, to;
    uint16_t direction;
    uint32_t turns;
    double extra;
    int32_t code;
    double position;
    int32_t trackId;
};

TEST(TrackRing, ResolvesTargets) {
    const RingCase cases[] = {
        {"same track, no condition", false, {50, 1}, {20, 1}, 0, 0, 0.0, 0, 20, 1},
        {"positive just behind: here", false, {50, 1}, {50 - 0.5e-6, 1}, 1, 0, 0.0, 0, 50, 1},
        {"positive behind", false, {50, 1}, {50 - 2e-6, 1}, 1, 0, 0.0, int32_t(0x98118183u), 0, 0},
        {"negative ahead", false, {50, 1}, {50 + 2e-6, 1}, 3, 0, 0.0, int32_t(0x98118183u), 0, 0},
        {"negative just ahead: unchanged", false, {50, 1}, {50 + 0.5e-6, 1}, 3, 0, 0.0, 0, 50 + 0.5e-6, 1},
        {"positive to a later track", false, {50, 1}, {10, 2}, 1, 0, 0.0, 0, 10, 2},
        {"positive to an earlier track", false, {10, 2}, {50, 1}, 1, 0, 0.0, int32_t(0x98118183u), 0, 0},
        {"negative to an earlier track", false, {10, 2}, {50, 1}, 3, 0, 0.0, 0, 50, 1},
        {"direction 4", false, {50, 1}, {10, 2}, 4, 0, 0.0, int32_t(0x98118148u), 0, 0},
        {"turns on open tracks", false, {50, 1}, {10, 2}, 1, 1, 0.0, int32_t(0x9811818Du), 0, 0},
        {"unknown track", false, {50, 1}, {10, 7}, 1, 0, 0.0, int32_t(0x98118148u), 0, 0},
        {"non-modulo extra", false, {50, 1}, {10, 2}, 0, 0, 0.5, int32_t(0x98118148u), 0, 0},
        {"loop positive wraps", true, {80, 5}, {20, 5}, 1, 0, 0.0, 0, 120, 5},
        {"loop negative with a turn", true, {80, 5}, {20, 5}, 3, 1, 0.0, 0, 20 - 100, 5},
        {"loop shortest", true, {80, 5}, {20, 5}, 2, 0, 0.0, 0, 120, 5},
        {"loop non-modulo with turns", true, {80, 5}, {20, 5}, 0, 1, 0.0, int32_t(0x9811818Du), 0, 0},
        {"loop direction 4", true, {80, 5}, {20, 5}, 4, 0, 0.0, int32_t(0x98118F73u), 0, 0},
    };
    for (const RingCase& c : cases) {
        SCOPED_TRACE(c.name);
        TrackRing ring;
        if (c.loop) {
            ring.AppendLinkedTrack(MakeFakeTrack(5, 100.0, true));
        } else {
            auto a = MakeFakeTrack(1, 100.0), b = MakeFakeTrack(2, 50.0);
            LinkChain({a, b});
            ring.AppendLinkedTrack(a);
            ring.AppendLinkedTrack(b);
        }
        const RingTarget r = ResolveRingTarget(ring, c.from, c.to, c.direction, c.turns, c.extra);
        EXPECT_EQ(r.code, c.code);
        if (c.code != 0) continue;
        EXPECT_NEAR(r.position, c.position, 1e-9);
        EXPECT_EQ(r.trackId, c.trackId);
    }
}

// Every start and step count against a model of logical positions -1 (before
// the first) .. count (past the last) clamped at both ends.
TEST(RingIterator, AdvanceWrapsTheSlotsAndStopsAtBothEnds) {
    for (uint64_t cap = 1; cap <= 5; ++cap)
        for (uint64_t head = 0; head < cap; ++head)
            for (uint64_t count = 0; count <= cap; ++count) {
                const auto slot = [&](int64_t p) {
                    if (p < 0) return cap + 1;
                    if (p >= int64_t(count)) return cap;
                    return (head + uint64_t(p)) % cap;
                };
                for (int64_t p = -1; p <= int64_t(count); ++p)
                    for (int64_t n = -8; n <= 8; ++n) {
                        RingIterator it{cap, head, count, slot(p)};
                        it.Advance(n);
                        const int64_t q = std::clamp<int64_t>(p + n, -1, int64_t(count));
                        EXPECT_EQ(it.index, slot(q)) << cap << " " << head << " " << count << " " << p << " " << n;
                        EXPECT_EQ(it.AtEnd(), q == int64_t(count));
                        EXPECT_EQ(it.BeforeFirst(), q == -1);
                    }
            }
    RingIterator huge{4, 3, 4, 3};
    huge.Advance(INT64_MIN);
    EXPECT_TRUE(huge.BeforeFirst());
    huge.Advance(INT64_MAX);
    EXPECT_TRUE(huge.AtEnd());
}

}  // namespace
