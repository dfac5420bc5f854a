/*
 * Checks the three steps of a sweep over box extents: sorting endpoints by value, collecting the
 * intervals that meet a query along one axis, and finding the box pairs that overlap in both.
 * Random input is held to a plain property or a brute-force test, and a small hand-made list
 * covers the touching and spanning cases.
 */
#include "geometry/2d/axis_sweep_2d.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

TEST(AxisSweep2D, SortsAscending) {
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> u(-100, 100);
    for (int n : {0, 1, 2, 15, 16, 17, 200, 1000}) {
        RtVector<AxisEndpoint> list;
        // Every seventh value is 5.0, so longer lists hold duplicates and the order check has to
        // allow equal neighbours.
        for (int i = 0; i < n; ++i) list.PushBack({static_cast<uint32_t>(i), i % 7 == 0 ? 5.0 : u(rng)});
        SortAxisEndpoints(list);
        for (uint64_t i = 1; i < list.Count(); ++i) EXPECT_LE(list[i - 1].value, list[i].value) << n;
        // A permutation: every id once.
        std::vector<int> seen(static_cast<size_t>(n), 0);
        for (const AxisEndpoint& e : list) ++seen[e.id];
        for (int s : seen) EXPECT_EQ(s, 1);
    }
}

TEST(AxisSweep2D, PairsAreTheOverlappingBoxes) {
    std::mt19937_64 rng(4);
    std::uniform_real_distribution<double> pos(-10, 10), size(0.1, 4);
    for (int round = 0; round < 50; ++round) {
        std::vector<IdBox2D> a;
        for (uint32_t id = 1; id <= 40; ++id) {
            const double x = pos(rng), y = pos(rng);
            // The braces evaluate left to right, so the width is drawn before the height.
            a.push_back({id, Box2D{x, y, x + size(rng), y + size(rng)}});
        }
        const double x = pos(rng), y = pos(rng);
        const IdBox2D q{100, Box2D{x, y, x + 3 * size(rng), y + 3 * size(rng)}};
        RtVector<IdPair> pairs;
        FindOverlappingPairs(a.data(), a.size(), &q, 1, pairs);
        // Ids run from 1 to 40 and index this directly; entry 0 stays unused.
        std::vector<int> found(41, 0);
        for (const IdPair& p : pairs) {
            EXPECT_EQ(p.second, 100u);
            found[p.first] = 1;
        }
        for (const IdBox2D& r : a) {
            // The comparisons are inclusive, so boxes that only touch count as overlapping.
            const bool overlap = r.box.minX <= q.box.maxX && q.box.minX <= r.box.maxX && r.box.minY <= q.box.maxY &&
                                 q.box.minY <= r.box.maxY;
            EXPECT_EQ(found[r.id] == 1, overlap) << r.id;
        }
    }
}

TEST(AxisSweep2D, TouchingAndSpanningIntervals) {
    RtVector<AxisEndpoint> list;
    // 1 spans the query, 2 ends where it begins, 3 begins where it ends, 4
    // lies inside, 5 lies apart.
    const double ends[5][2] = {{-10, 10}, {-3, 0}, {2, 4}, {0.5, 1}, {5, 6}};
    for (uint32_t id = 1; id <= 5; ++id) {
        list.PushBack({id, ends[id - 1][0]});
        list.PushBack({id, ends[id - 1][1]});
    }
    SortAxisEndpoints(list);
    RtVector<IdPair> out;
    // Query 9 covers [0, 2]. Interval 1, from -10 to 10, has no endpoint inside it, so looking
    // only at endpoints within the query would miss it. Intervals 2 and 3 share just the values 0
    // and 2 with it and still count.
    OverlapAlongAxis(list, 9, 0, 2, out);
    std::vector<int> found(10, 0);
    for (const IdPair& p : out) found[p.first] = 1;
    EXPECT_EQ(found[1], 1);
    EXPECT_EQ(found[2], 1);
    EXPECT_EQ(found[3], 1);
    EXPECT_EQ(found[4], 1);
    EXPECT_EQ(found[5], 0);
}

}  // namespace
