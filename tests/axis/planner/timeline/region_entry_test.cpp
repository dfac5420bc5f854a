#include "axis/planner/timeline/region_entry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "axis/timeline_test_support.h"

using namespace timeline_test;

namespace {

constexpr long double kTiny = std::numeric_limits<double>::denorm_min();
constexpr double kHorizon = 100.0;
constexpr int kSamples = 50000;
constexpr double kTimeTolerance = 1e-9;

// The admissible regions, straight from their definitions.
bool AboveLower(const BoundRecord& b, long double x, long double v) {
    if (v < 0) return x >= b.X + v * v / (2 * (b.rHi > 0 ? b.rHi : kTiny));
    return x >= b.X;
}
bool BelowUpper(const BoundRecord& b, long double x, long double v) {
    if (v > 0) return x <= b.X + v * v / (2 * (b.rLo < 0 ? b.rLo : -kTiny));
    return x <= b.X;
}

enum class Search { Lower, Upper, Window, RateWindow };

struct Problem {
    Search search;
    PhasePlanePoint state;
    double r;
    WindowRecord window;  // the rate window reads it as {w_lo, w_hi, r_lo, r_hi}

    BoundRecord LowerBound() const { return {window.xLo, window.rLo, window.rHi}; }
    BoundRecord UpperBound() const { return {window.xHi, window.rLo, window.rHi}; }

    bool Inside(long double x, long double v) const {
        switch (search) {
            case Search::Lower: return AboveLower(LowerBound(), x, v);
            case Search::Upper: return BelowUpper(UpperBound(), x, v);
            case Search::Window: return AboveLower(LowerBound(), x, v) && BelowUpper(UpperBound(), x, v);
            case Search::RateWindow: return v >= window.xLo && v <= window.xHi;
        }
        return false;
    }

    RegionEntry Run() const {
        switch (search) {
            case Search::Lower: return FindLowerBoundEntry(state, r, LowerBound());
            case Search::Upper: return FindUpperBoundEntry(state, r, UpperBound());
            case Search::Window: return FindWindowEntry(state, r, window);
            case Search::RateWindow:
                return FindRateWindowEntry(state, r, {window.xLo, window.xHi, window.rLo, window.rHi});
        }
        return {};
    }
};

Problem RandomProblem(std::mt19937_64& rng, Search search) {
    Problem p;
    p.search = search;
    p.state = {Uniform(rng, -10, 10), Uniform(rng, -10, 10)};
    const int shape = static_cast<int>(rng() % 8);
    p.r = shape == 0 ? 0.0 : (shape < 5 ? 1 : -1) * Uniform(rng, 0.5, 20);
    const double lo = Uniform(rng, -10, 10);
    p.window = {lo, lo + Uniform(rng, 0.2, 10), -Uniform(rng, 0.5, 20), Uniform(rng, 0.5, 20)};
    return p;
}

// Entry searches against the first crossing of their region along a densely
// sampled motion.
class RegionEntrySampling : public ::testing::TestWithParam<Search> {};

TEST_P(RegionEntrySampling, EntryIsTheFirstCrossingOfTheRegion) {
    std::mt19937_64 rng(0x5eed0000u + static_cast<unsigned>(GetParam()));
    int entered = 0, inside = 0, never = 0;
    for (int n = 0; n < 400; ++n) {
        const Problem p = RandomProblem(rng, GetParam());
        const Parabola m{p.state.value, p.state.rate, p.r};
        auto in = [&](long double t) { return p.Inside(m.X(t), m.V(t)); };
        const std::optional<double> truth = FirstCrossing(in, kHorizon, kSamples);
        const RegionEntry e = p.Run();
        SCOPED_TRACE(::testing::Message() << "case " << n << " x0=" << p.state.value << " v0=" << p.state.rate
                                          << " r=" << p.r);
        if (!truth) {
            EXPECT_EQ(e.status, kEntryNever);
            ++never;
        } else if (*truth == 0) {
            EXPECT_EQ(e.status, kEntryInside);
            ++inside;
        } else {
            ASSERT_EQ(e.status, kEntryFound);
            EXPECT_NEAR(e.time, *truth, kTimeTolerance);
            const double scale = 1 + std::fabs(e.value) + std::fabs(e.rate);
            EXPECT_NEAR(e.value, static_cast<double>(m.X(e.time)), 1e-9 * scale);
            EXPECT_NEAR(e.rate, static_cast<double>(m.V(e.time)), 1e-9 * scale);
            ++entered;
        }
    }
    // The random cases reach every outcome that the search can give.
    EXPECT_GT(entered, 40);
    EXPECT_GT(inside, 20);
    if (GetParam() != Search::Lower) {
        EXPECT_GT(never, 10);
    }
}

INSTANTIATE_TEST_SUITE_P(AllSearches, RegionEntrySampling,
                         ::testing::Values(Search::Lower, Search::Upper, Search::Window, Search::RateWindow));

TEST(RegionEntry, AtRestOnTheBoundIsInsideAndJustBelowNever) {
    const BoundRecord b{2.0, -1.0, 1.0};
    EXPECT_EQ(FindLowerBoundEntry({2.0, 0.0}, 0.0, b).status, kEntryInside);
    EXPECT_EQ(FindLowerBoundEntry({std::nextafter(2.0, 0.0), 0.0}, 0.0, b).status, kEntryNever);
    EXPECT_EQ(FindUpperBoundEntry({2.0, 0.0}, 0.0, b).status, kEntryInside);
    EXPECT_EQ(FindUpperBoundEntry({std::nextafter(2.0, 3.0), 0.0}, 0.0, b).status, kEntryNever);
    EXPECT_EQ(FindWindowEntry({2.0, 0.0}, 0.0, {2.0, 2.0, -1.0, 1.0}).status, kEntryInside);
}

TEST(RegionEntry, RisingMotionFromBelowReachesTheBoundPoint) {
    // x0 = -3, x0' = 1, r = 2 toward X = 5: x(t) = 5 at t = -1/2 + sqrt(1/4 + 8).
    const RegionEntry e = FindLowerBoundEntry({-3.0, 1.0}, 2.0, {5.0, -1.0, 1.0});
    ASSERT_EQ(e.status, kEntryFound);
    const double t = (-1.0 + std::sqrt(1.0 + 32.0)) / 2.0;
    EXPECT_NEAR(e.time, t, 1e-15 * 4);
    EXPECT_EQ(e.value, 5.0);
    EXPECT_NEAR(e.rate, 1.0 + 2.0 * t, 1e-14);
    EXPECT_EQ(e.side, kEntrySideLower);
}

TEST(RegionEntry, FallingMotionIsTheMirrorOfTheRisingOne) {
    // r < 0 against a lower bound is the upper-bound search of the mirrored
    // state; value and rate come back negated, the time unchanged.
    const BoundRecord b{-5.0, -1.5, 0.75};
    const BoundRecord mirrored{5.0, -0.75, 1.5};
    for (const PhasePlanePoint s : {PhasePlanePoint{3.0, -1.0}, PhasePlanePoint{-9.0, 4.0}, PhasePlanePoint{-8, -1}}) {
        const RegionEntry direct = FindLowerBoundEntry(s, -2.0, b);
        const RegionEntry viaMirror = FindUpperBoundEntry({-s.value, -s.rate}, 2.0, mirrored);
        EXPECT_EQ(direct.status, viaMirror.status);
        EXPECT_EQ(direct.time, viaMirror.time);
        EXPECT_EQ(direct.value, -viaMirror.value);
        EXPECT_EQ(direct.rate, -viaMirror.rate);
        EXPECT_EQ(direct.side, kEntrySideLower);
    }
}

TEST(RegionEntry, WindowEnteredBelowThenPassedAboveReturnsTheUpperEntry) {
    // A motion narrower than the lower boundary curve (r = 4 > r_hi = 1)
    // enters the lower region through the curve at x = 1.2 > x_hi, and the
    // window only where it then falls through x_hi = 1, with rate -sqrt(0.8).
    const WindowRecord w{0.0, 1.0, -1.0, 1.0};
    const RegionEntry e = FindWindowEntry({0.9 + 9.0 / 8.0, -3.0}, 4.0, w);
    ASSERT_EQ(e.status, kEntryFound);
    EXPECT_EQ(e.side, kEntrySideUpper);
    EXPECT_EQ(e.value, 1.0);
    EXPECT_NEAR(e.rate, -std::sqrt(0.8), 1e-15);
    EXPECT_NEAR(e.time, (3.0 - std::sqrt(0.8)) / 4.0, 1e-15);
    // Mirrored, the same entry is on the lower side.
    const RegionEntry m = FindWindowEntry({-(0.9 + 9.0 / 8.0), 3.0}, -4.0, {-1.0, 0.0, -1.0, 1.0});
    ASSERT_EQ(m.status, kEntryFound);
    EXPECT_EQ(m.side, kEntrySideLower);
    EXPECT_EQ(m.time, e.time);
    EXPECT_EQ(m.value, -e.value);
}

TEST(RegionEntry, OneSidedWindowSearchesNameTheirSide) {
    const WindowRecord w{-1.0, 1.0, -2.0, 2.0};
    const RegionEntry first = FindFirstBoundEntry({-4.0, 0.0}, 1.0, w);
    ASSERT_EQ(first.status, kEntryFound);
    EXPECT_EQ(first.side, kEntrySideLower);
    EXPECT_EQ(first.value, -1.0);
    const RegionEntry second = FindSecondBoundEntry({4.0, 0.0}, -1.0, w);
    ASSERT_EQ(second.status, kEntryFound);
    EXPECT_EQ(second.side, kEntrySideUpper);
    EXPECT_EQ(second.value, 1.0);
    EXPECT_NEAR(second.time, std::sqrt(6.0), 1e-14);
}

TEST(RegionEntry, ConstantRateMotionCrossesLinearly) {
    const BoundRecord b{4.0, -1.0, 1.0};
    RegionEntry e = FindLowerBoundEntry({1.0, 0.5}, 0.0, b);
    ASSERT_EQ(e.status, kEntryFound);
    EXPECT_EQ(e.time, 6.0);
    EXPECT_EQ(e.rate, 0.5);
    // Moving away from the bound never enters.
    EXPECT_EQ(FindLowerBoundEntry({1.0, -0.5}, 0.0, b).status, kEntryNever);
    e = FindUpperBoundEntry({7.0, -0.5}, 0.0, b);
    ASSERT_EQ(e.status, kEntryFound);
    EXPECT_EQ(e.time, 6.0);
    // A constant rate inside the rate window is inside; outside it, never.
    EXPECT_EQ(FindRateWindowEntry({0.0, 0.5}, 0.0, {0.0, 1.0, -1.0, 1.0}).status, kEntryInside);
    EXPECT_EQ(FindRateWindowEntry({0.0, 1.5}, 0.0, {0.0, 1.0, -1.0, 1.0}).status, kEntryNever);
}

TEST(RegionEntry, RateWindowEntryIsWhereTheRateReachesTheWindow) {
    // Rate -3 rising with r = 2 reaches w_lo = -1 after 1 s.
    const RegionEntry e = FindRateWindowEntry({5.0, -3.0}, 2.0, {-1.0, 1.0, -2.0, 2.0});
    ASSERT_EQ(e.status, kEntryFound);
    EXPECT_EQ(e.time, 1.0);
    EXPECT_EQ(e.rate, -1.0);
    EXPECT_EQ(e.value, 5.0 - 3.0 + 1.0);
    // A rate above the window keeps rising: never.
    EXPECT_EQ(FindRateWindowEntry({5.0, 3.0}, 2.0, {-1.0, 1.0, -2.0, 2.0}).status, kEntryNever);
    // Falling from above, mirrored: the entry is at w_hi on the upper side.
    const RegionEntry m = FindRateWindowEntry({5.0, 3.0}, -2.0, {-1.0, 1.0, -2.0, 2.0});
    ASSERT_EQ(m.status, kEntryFound);
    EXPECT_EQ(m.time, 1.0);
    EXPECT_EQ(m.rate, 1.0);
    EXPECT_EQ(m.side, kEntrySideUpper);
}

TEST(RefineTime, PointOnTheParabolaGivesItsTime) {
    struct Case {
        PhasePlaneState s;
        double t;
    };
    for (const Case& c : {Case{{1.0, -2.0, 3.0}, 1.7}, Case{{-1e3, 40.0, -0.5}, 12.25}, Case{{0.0, 0.0, 1e-3}, 300.0}}) {
        const Parabola m{c.s.value, c.s.rate, c.s.secondRate};
        const TargetPoint p{static_cast<double>(m.X(c.t)), static_cast<double>(m.V(c.t)), 0};
        for (RefineMember member : {RefineMember::OneSided, RefineMember::RateWindow, RefineMember::LimitEvent}) {
            EXPECT_NEAR(RefineTimeToPoint(p, c.s, member), c.t, 1e-13 * c.t);
        }
    }
}

TEST(RefineTime, StateOnThePointIsTimeZero) {
    EXPECT_EQ(RefineTimeToPoint({2.0, 3.0, 0}, {2.0, 3.0, 1.0}, RefineMember::Window), 0.0);
}

TEST(RefineTime, NewtonStepsImproveOnTheRateTime) {
    // A point whose rate is slightly off the parabola: t0 = (x' - x0') / r
    // misses its value, Newton on the value corrects it; with no iteration
    // (rate window member, a near point) t0 comes back unchanged.
    const PhasePlaneState s{0.0, 1.0, 2.0};
    const TargetPoint p{2.0, 3.0 + 1e-6, 0};  // x = 2 is reached at t = 1 with rate 3
    const double t0 = (p.rate - s.rate) / s.secondRate;
    EXPECT_EQ(RefineTimeToPoint(p, s, RefineMember::RateWindow), t0);
    const double refined = RefineTimeToPoint(p, s, RefineMember::OneSided);
    EXPECT_LT(std::fabs(refined - 1.0), std::fabs(t0 - 1.0) * 1e-3);
}

TEST(RefineTimeDeathTest, KindOutsideTheMemberTraps) {
    EXPECT_DEATH(RefineTimeToPoint({1.0, 1.0, 1}, {0.0, 0.0, 1.0}, RefineMember::OneSided), "");
    EXPECT_DEATH(RefineTimeToPoint({1.0, 1.0, 4}, {0.0, 0.0, 1.0}, RefineMember::LimitEvent), "");
}

}  // namespace
