/*
 * Tests a table that maps a linear value to a nonlinear one through points on a negative side, a
 * zero point and a positive side. It is filled by loading a whole list or by single inserts, and
 * read back through Collect or by evaluation. Both ways of filling must keep the two values rising
 * and leave the table alone when they refuse. A side without points ends at (-1, -1) or (1, 1),
 * which explains many of the expected counts. The last test runs a reader against a writer.
 */
#include "axis/valve/valve_curve_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace {

struct TableHolder {
    ValveCurveTable* t = MakeValveCurveTable();
    // The destructor frees a raw pointer, so a holder must not be copied: both copies would free
    // the same table.
    ~TableHolder() { FreeValveCurveTable(t); }
};

// Copies the points into a standard vector in rising order. The result includes the zero point
// and, for an empty side, its end point, so it can be longer than the list that was loaded.
std::vector<ValveCurvePair> Collect(ValveCurveTable& t) {
    RtVector<ValveCurvePair> out;
    CollectValveCurvePoints(t, out);
    std::vector<ValveCurvePair> v;
    for (uint64_t i = 0; i < out.Count(); ++i) v.push_back(out[i]);
    return v;
}

// A strictly increasing list on [-1, 1] from a seed: n points a side, with
// or without the zero point.
std::vector<ValveCurvePair> SeededCurve(uint32_t seed, int negatives, int positives, bool zero) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> step(0.01, 1.0);
    std::vector<ValveCurvePair> v;
    // The nonlinear value starts at -3 and gains less than 1 over the whole negative side, so it
    // stays below -2 and under the 0.25 of the zero point. The linear value likewise stays below
    // -0.1. The positive side restarts at (0.5, 0.05), above the zero point.
    double lin = -1.0, nl = -3.0;
    for (int i = 0; i < negatives; ++i) {
        v.push_back({nl, lin});
        lin += 0.9 / negatives;
        nl += step(rng) / negatives;
    }
    if (zero) v.push_back({0.25, 0.0});
    lin = 0.05;
    nl = 0.5;
    for (int i = 0; i < positives; ++i) {
        v.push_back({nl, lin});
        lin += 0.95 / positives;
        nl += step(rng) / positives;
    }
    return v;
}

TEST(ValveCurveLoad, SeededListsComeBackAndEvaluateMonotonicallyThroughEachPoint) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        TableHolder h;
        // Seeds 3 and 6 leave the negative side empty and seed 4 the positive one. The longest
        // side is seed 6 with 318 points, within the 500 that a side can hold.
        const int neg = seed % 3 == 0 ? 0 : int(seed * 37);
        const int pos = seed % 4 == 0 ? 0 : int(seed * 53);
        const auto list = SeededCurve(seed, neg, pos, true);
        ASSERT_TRUE(LoadValveCurvePoints(*h.t, list.data(), uint32_t(list.size())).ok);
        auto back = Collect(*h.t);
        std::vector<ValveCurvePair> expected = list;
        if (neg == 0) expected.insert(expected.begin(), {-1.0, -1.0});
        if (pos == 0) expected.push_back({1.0, 1.0});
        ASSERT_EQ(back.size(), expected.size());
        EXPECT_EQ(CountValveCurvePoints(*h.t), expected.size());
        for (size_t i = 0; i < back.size(); ++i) {
            EXPECT_EQ(back[i].nonlinear, expected[i].nonlinear);
            EXPECT_EQ(back[i].linear, expected[i].linear);
        }
        for (const auto& p : list) EXPECT_NEAR(EvaluateValveCurve(*h.t, p.linear), p.nonlinear, 1e-12);
        double previous = -INFINITY;
        // The inputs run from -2 to 2, twice the range of the points, so the extension beyond the
        // outer points must not fall either.
        for (int i = -2000; i <= 2000; ++i) {
            const double v = EvaluateValveCurve(*h.t, i / 1000.0);
            ASSERT_GE(v, previous) << i;
            previous = v;
        }
    }
}

TEST(ValveCurveLoad, RefusalsLeaveTheTableAsItWas) {
    TableHolder h;
    const ValveCurvePair three[] = {{-2, -1}, {0, 0}, {3, 1}};
    ASSERT_TRUE(LoadValveCurvePoints(*h.t, three, 3).ok);
    struct Row {
        std::vector<ValveCurvePair> list;
        int32_t error;
    };
    std::vector<ValveCurvePair> tooMany;
    // All 501 points are positive, one more than a side can hold.
    for (int i = 0; i < 501; ++i) tooMany.push_back({1.0 + i, 0.001 + i * 1e-3});
    // Error 0 goes with the nonlinear value, 1 with the linear value and 2 with too many points.
    // In the first row the nonlinear 0 repeats, in the second the linear 0 does.
    const Row rows[] = {
        {{{0, 0}, {0, 1}}, 0},
        {{{0, 0}, {1, 0}}, 1},
        {{{NAN, 0}}, 0},
        {{{0, INFINITY}}, 1},
        {tooMany, 2},
        // Without a zero point the kept (0, 0) lies between them.
        {{{5, -1}, {6, 1}}, 0},
        {{{-5, -1}, {-4, -0.5}, {-3, 1}}, 0},
        // A side left empty ends in (-+1, -+1) with end value 1: a zero
        // point beyond it would make the curve fall there.
        {{{-2, 0}}, 0},
        {{{-2, 0}, {3, 1}}, 0},
        {{{-3, -1}, {1.5, 0}}, 0},
    };
    for (const Row& row : rows) {
        const ValveCurveResult r = LoadValveCurvePoints(*h.t, row.list.data(), uint32_t(row.list.size()));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, row.error);
        // The three points of the first load must survive each refusal.
        auto back = Collect(*h.t);
        ASSERT_EQ(back.size(), 3u);
        EXPECT_EQ(back[0].nonlinear, -2.0);
        EXPECT_EQ(back[2].nonlinear, 3.0);
    }
    tooMany.pop_back();
    EXPECT_TRUE(LoadValveCurvePoints(*h.t, tooMany.data(), uint32_t(tooMany.size())).ok);
    // The 500 points are joined by the kept zero point and the end point of the empty negative
    // side.
    EXPECT_EQ(CountValveCurvePoints(*h.t), 502u);
    // The list has no zero point, yet (0, 0) appears between its two points as the second entry.
    const ValveCurvePair keepsZero[] = {{-1, -1}, {2, 1}};
    EXPECT_TRUE(LoadValveCurvePoints(*h.t, keepsZero, 2).ok);
    EXPECT_EQ(Collect(*h.t)[1].nonlinear, 0.0);
}

TEST(ValveCurveEvaluate, EmptyTableAndExtensionBeyondTheLastPoint) {
    TableHolder h;
    // Without any points the curve is the identity, running through (-1, -1), (0, 0) and (1, 1).
    EXPECT_DOUBLE_EQ(EvaluateValveCurve(*h.t, 0.5), 0.5);
    EXPECT_DOUBLE_EQ(EvaluateValveCurve(*h.t, -0.25), -0.25);
    const ValveCurvePair list[] = {{0, 0}, {1, 0.5}, {3, 0.75}};
    ASSERT_TRUE(LoadValveCurvePoints(*h.t, list, 3).ok);
    // Beyond the last point its segment goes on: the slope is (3 - 1) / (0.75 - 0.5) = 8, so 1.0
    // gives 3 + 8 * 0.25 = 5. Inside the segment 0.6 gives 1 + 8 * 0.1 = 1.8.
    EXPECT_DOUBLE_EQ(EvaluateValveCurve(*h.t, 1.0), 5.0);
    EXPECT_DOUBLE_EQ(EvaluateValveCurve(*h.t, 0.6), 1.8);
    EXPECT_DOUBLE_EQ(EvaluateValveCurve(*h.t, 0.0), 0.0);
    EXPECT_EQ(GetValveCurveBoundary(*h.t, kValveCurvePositive).linear, 0.75);
    // An empty side reports 0 as its boundary, although Collect lists an end point at -1 for it.
    EXPECT_EQ(GetValveCurveBoundary(*h.t, kValveCurveNegative).linear, 0.0);
}

TEST(ValveCurveEvaluate, ASegmentWithoutWidthGivesItsOuterValue) {
    TableHolder h;
    const ValveCurvePair list[] = {{0.5, 2e-12}, {1, 0.5}};
    ASSERT_TRUE(LoadValveCurvePoints(*h.t, list, 2).ok);  // zero kept at (0, 0)
    // An insert puts the zero point onto the first point's linear value.
    ASSERT_TRUE(InsertValveCurvePoint(*h.t, {0.2, 2e-12}).ok);
    // The zero point and the first positive point now share the linear value 2e-12. Interpolating
    // over that width of 0 would divide by zero, so the outer point's 0.5 is expected instead.
    const double v = EvaluateValveCurve(*h.t, 1.5e-12);
    EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(v, 0.5);
}

TEST(ValveCurveInsert, InsertsKeepTheOrderOrAreRefused) {
    TableHolder h;
    const ValveCurvePair list[] = {{-2, -1}, {0, 0}, {2, 1}};
    ASSERT_TRUE(LoadValveCurvePoints(*h.t, list, 3).ok);
    ValveCurveInsertResult r = InsertValveCurvePoint(*h.t, {1, 0.5});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.side, kValveCurvePositive);
    EXPECT_EQ(r.index, 0u);
    // Indices count outward from zero on both sides: -0.5 lies nearer to zero than the stored -1
    // and so takes index 0.
    r = InsertValveCurvePoint(*h.t, {-1, -0.5});
    EXPECT_EQ(r.side, kValveCurveNegative);
    EXPECT_EQ(r.index, 0u);
    // Too close to a neighbour or on the wrong side of one.
    EXPECT_FALSE(InsertValveCurvePoint(*h.t, {2.5, 0.75}).ok);
    EXPECT_FALSE(InsertValveCurvePoint(*h.t, {1 + 1e-7, 0.75}).ok);
    EXPECT_FALSE(InsertValveCurvePoint(*h.t, {-0.5, -0.75}).ok);
    // A linear value this close to 0 addresses the zero point, and 3 would put that above the 1
    // stored at 0.5.
    EXPECT_FALSE(InsertValveCurvePoint(*h.t, {3, 1e-7}).ok);
    EXPECT_FALSE(InsertValveCurvePoint(*h.t, {NAN, 0.3}).ok);
    EXPECT_FALSE(InsertValveCurvePoint(*h.t, {7, INFINITY}).ok);
    // The same linear value within 1e-6 replaces the entry.
    const uint32_t before = CountValveCurvePoints(*h.t);
    r = InsertValveCurvePoint(*h.t, {1.2, 0.5 * (1 + 1e-7)});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(CountValveCurvePoints(*h.t), before);
    // Entry 3 follows the two negative points and the zero point.
    EXPECT_EQ(Collect(*h.t)[3].nonlinear, 1.2);
    r = InsertValveCurvePoint(*h.t, {0.1, 5e-7});
    EXPECT_EQ(r.side, kValveCurveZeroPoint);
    // A zero point with a small negative linear value is held to the same
    // rising test as any other.
    EXPECT_TRUE(InsertValveCurvePoint(*h.t, {0.2, -5e-7}).ok);
    // -1.5 lies below the -1 stored at linear -0.5, so the zero point would break the rise.
    EXPECT_FALSE(InsertValveCurvePoint(*h.t, {-1.5, -5e-7}).ok);
    TableHolder oneSided;
    ASSERT_TRUE(InsertValveCurvePoint(*oneSided.t, {-1, -0.5}).ok);
    EXPECT_FALSE(InsertValveCurvePoint(*oneSided.t, {-2, -5e-7}).ok);
    // Beside an empty side the zero point stays below its end point (1, 1),
    // or the curve would fall there.
    EXPECT_FALSE(InsertValveCurvePoint(*oneSided.t, {2, 0}).ok);
    EXPECT_FALSE(InsertValveCurvePoint(*oneSided.t, {1, 0}).ok);
    EXPECT_TRUE(InsertValveCurvePoint(*oneSided.t, {0.5, 0}).ok);
    TableHolder empty;
    // Even with nothing stored, the end point (-1, -1) bounds the zero point from below.
    EXPECT_FALSE(InsertValveCurvePoint(*empty.t, {-1.5, 1e-7}).ok);
    EXPECT_TRUE(InsertValveCurvePoint(*empty.t, {-0.5, 0}).ok);
    const std::vector<ValveCurvePair> back = Collect(*empty.t);
    // A curve built by inserts must also be accepted as a list, end points included.
    EXPECT_TRUE(LoadValveCurvePoints(*empty.t, back.data(), uint32_t(back.size())).ok);
    auto all = Collect(*h.t);
    for (size_t i = 1; i < all.size(); ++i) {
        EXPECT_GT(all[i].nonlinear, all[i - 1].nonlinear);
        EXPECT_GT(all[i].linear, all[i - 1].linear);
    }
}

TEST(ValveCurveInsert, AFullSideRefusesWithCode2AndIdsRemoveTheirPoint) {
    TableHolder h;
    std::vector<ValveCurvePair> full;
    for (int i = 0; i < 500; ++i) full.push_back({1.0 + i, 0.001 + i * 1e-3});
    ASSERT_TRUE(LoadValveCurvePoints(*h.t, full.data(), 500).ok);
    // The point itself would fit, as it lies above the last one at (500, 0.5); only the lack of
    // room refuses it. The side field then carries the code 2 instead of a side.
    ValveCurveInsertResult r = InsertValveCurvePoint(*h.t, {1000.0, 0.9});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.side, 2);
    EXPECT_TRUE(InsertValveCurvePoint(*h.t, {1.5, 0.001}).ok);  // a replacement fits
    EXPECT_EQ(CountValveCurvePoints(*h.t), 502u);

    TableHolder g;
    const ValveCurveInsertByIdResult a = InsertValveCurvePointById(*g.t, {0.5, 0.5});
    const ValveCurveInsertByIdResult b = InsertValveCurvePointById(*g.t, {-0.5, -0.5});
    ASSERT_TRUE(a.ok && b.ok);
    EXPECT_NE(a.id, b.id);
    EXPECT_FALSE(RemoveValveCurvePointById(*g.t, 999));
    EXPECT_FALSE(RemoveValveCurvePointById(*g.t, 0));
    // Two inserted points and the zero point; the failed removals took nothing away.
    EXPECT_EQ(CountValveCurvePoints(*g.t), 3u);
    EXPECT_TRUE(RemoveValveCurvePointById(*g.t, a.id));
    // With its only point gone, the positive side shows its end point (1, 1) again.
    EXPECT_EQ(Collect(*g.t).back().linear, 1.0);
    // One point is left on this side, so index 1 is already outside.
    EXPECT_FALSE(RemoveValveCurvePoint(*g.t, kValveCurveNegative, 1));
    EXPECT_TRUE(RemoveValveCurvePoint(*g.t, kValveCurveNegative, 0));
    EXPECT_EQ(Collect(*g.t).front().linear, -1.0);
}

TEST(ValveCurveInsert, RandomInsertsKeepBothValuesRisingOrChangeNothing) {
    TableHolder h;
    // The fixed seed repeats the same sequence of inserts in every run.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    int accepted = 0;
    for (int i = 0; i < 1500; ++i) {
        const double linear = u(rng);
        // Mostly near the identity, sometimes far off it.
        const double nonlinear = i % 5 == 0 ? u(rng) : linear * 2.0 + 0.01 * u(rng);
        const auto before = Collect(*h.t);
        const ValveCurveInsertResult r = InsertValveCurvePoint(*h.t, {nonlinear, linear});
        const auto after = Collect(*h.t);
        // A refusal must leave the number of points and their linear values as they were.
        if (!r.ok) {
            ASSERT_EQ(after.size(), before.size());
            for (size_t k = 0; k < after.size(); ++k) ASSERT_EQ(after[k].linear, before[k].linear);
            continue;
        }
        ++accepted;
        // Stored points only: the end points of an empty side lie at -+1.
        std::vector<ValveCurvePair> stored;
        for (const auto& p : after)
            if (std::fabs(p.linear) != 1.0) stored.push_back(p);
        for (size_t k = 1; k < stored.size(); ++k) {
            ASSERT_GT(stored[k].linear, stored[k - 1].linear) << i;
            // The bound sits just under 1e-6 to leave room for rounding in the subtraction.
            ASSERT_GE(stored[k].nonlinear - stored[k - 1].nonlinear, 9.99999e-7) << i;
        }
    }
    // A table that refused every insert would pass the checks above, so a minimum of accepted
    // points is required.
    EXPECT_GT(accepted, 50);
}

// Every point written has nonlinear = 3 x linear, so a torn point shows.
TEST(ValveCurveThreads, AReaderNeverSeesATornPoint) {
    TableHolder h;
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        RtVector<ValveCurvePair> out;
        while (!stop.load()) {
            CollectValveCurvePoints(*h.t, out);
            for (uint64_t i = 0; i < out.Count(); ++i) {
                const ValveCurvePair p = out[i];
                // End points lie on nonlinear = linear and would fail the test for 3 x linear. The
                // reader can meet them before the first load.
                if (std::fabs(p.linear) == 1.0 && std::fabs(p.nonlinear) == 1.0) continue;  // end points
                // The exact comparison works because the writer computes its values with the same
                // product.
                if (p.nonlinear != 3.0 * p.linear) bad.fetch_add(1);
            }
            const double v = EvaluateValveCurve(*h.t, 0.3);
            // A loaded curve gives 0.9 at 0.3, and the still empty table gives 0.3.
            if (std::fabs(v - 0.9) > 1e-9 && std::fabs(v - 0.3) > 1e-9) bad.fetch_add(1);
        }
    });
    for (int round = 0; round < 300; ++round) {
        std::vector<ValveCurvePair> list;
        // The scale runs from 1.00 to 1.06, which moves the outermost point between 0.8 and 0.848.
        // Halves taken from two rounds would therefore not match, while every whole point stays on
        // the same line.
        const double s = 1.0 + (round % 7) * 0.01;
        for (int i = -20; i <= 20; ++i) {
            const double linear = i * s / 25.0;
            list.push_back({3.0 * linear, linear});
        }
        ASSERT_TRUE(LoadValveCurvePoints(*h.t, list.data(), uint32_t(list.size())).ok);
        // 0.0101 falls between zero and the first positive point at 0.04 or slightly more, so it
        // takes the place next to zero while the reader is running. The insert after it rewrites
        // the zero point.
        InsertValveCurvePoint(*h.t, {3.0 * 0.0101, 0.0101});
        InsertValveCurvePoint(*h.t, {0.0, 0.0});
    }
    stop.store(true);
    // The reader has to end before the holder frees the table.
    reader.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
