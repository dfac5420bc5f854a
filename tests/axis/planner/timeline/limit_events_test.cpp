#include "axis/planner/timeline/limit_events.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "axis/timeline_test_support.h"

using namespace timeline_test;

namespace {

constexpr double kTimeTolerance = 1e-9;
constexpr int kSamples = 20000;

// The limit conditions of a LimitBox in the original coordinates, whatever
// the sign of the jerk: kind 3 the velocity at or above its upper threshold,
// 2 at or below its lower one, 1 the acceleration at amax, 0 at amin. An
// acceleration bound counts where the jerk drives into it, and at the start
// only when it is already exceeded.
bool BoxLimit(const LimitBox& b, uint64_t kind, long double v, long double a, double j, bool atStart) {
    switch (kind) {
        case kLimitMaxVelocity: return v >= UpperThreshold(b, a);
        case kLimitMinVelocity: return v <= LowerThreshold(b, a);
        case kLimitMaxAcceleration: return j > 0 && !atStart ? a >= b.amax : a > b.amax;
        case kLimitBelowMinAcceleration: return j < 0 && !atStart ? a <= b.amin : a < b.amin;
    }
    return false;
}

struct Truth {
    bool found = false;
    double time = 0;
    int kind = -1;  // -1 when two limits are met together
};

// First crossing of any limit along the densely sampled phase; at the
// start, the first violated limit in the search's order.
template <class Limit>
Truth SampledFirstEvent(Limit limit, const Parabola& m, const uint64_t* order, int kinds, double horizon) {
    Truth truth;
    for (int i = 0; i < kinds; ++i) {
        if (limit(order[i], m.x0, m.v0, true)) {
            truth.found = true;
            truth.kind = static_cast<int>(order[i]);
            return truth;
        }
    }
    auto any = [&](long double t) {
        if (t == 0) return false;
        for (int i = 0; i < kinds; ++i) {
            if (limit(order[i], m.X(t), m.V(t), false)) return true;
        }
        return false;
    };
    std::optional<double> t = FirstCrossing(any, horizon, kSamples);
    if (!t) return truth;
    truth.found = true;
    truth.time = *t;
    const long double probe = *t + 1e-10L * (1 + *t);
    int hits = 0;
    for (int i = 0; i < kinds; ++i) {
        if (limit(order[i], m.X(probe), m.V(probe), false)) {
            truth.kind = static_cast<int>(order[i]);
            ++hits;
        }
    }
    if (hits != 1) truth.kind = -1;
    return truth;
}

void ExpectEventMatches(const LimitEvent& e, const Truth& truth, const Parabola& m) {
    if (!truth.found) {
        EXPECT_EQ(e.status, kEventNone);
        return;
    }
    if (truth.time == 0 && truth.kind >= 0) {
        EXPECT_EQ(e.status, kEventReached);
        EXPECT_EQ(e.candidate.nextRegime, static_cast<uint64_t>(truth.kind));
        return;
    }
    ASSERT_EQ(e.status, kEventAt);
    EXPECT_NEAR(e.candidate.duration, truth.time, kTimeTolerance * (1 + truth.time));
    if (truth.kind >= 0) {
        EXPECT_EQ(e.candidate.nextRegime, static_cast<uint64_t>(truth.kind));
    }
    const double scale = 1 + std::fabs(e.candidate.endVelocity);
    EXPECT_NEAR(e.candidate.endVelocity, static_cast<double>(m.X(truth.time)), 1e-8 * scale);
    EXPECT_NEAR(e.candidate.endAcceleration, static_cast<double>(m.V(truth.time)), 1e-8 * scale);
}

// Long enough for every event of the phase: a constant acceleration may
// take long to carry the velocity across the band.
double Horizon(const PhasePlanePoint& s, double j) {
    return j == 0 && s.rate != 0 ? 40.0 + 40.0 / std::fabs(s.rate) : 40.0;
}

// A state mostly inside the box with its margins, sometimes outside it.
PhasePlanePoint RandomState(std::mt19937_64& rng, const LimitBox& b) {
    const double a = rng() % 8 == 0 ? 0.0 : Uniform(rng, 1.3 * b.amin, 1.3 * b.amax);
    const double lo = static_cast<double>(LowerThreshold(b, a));
    const double hi = static_cast<double>(UpperThreshold(b, a));
    const double widen = rng() % 5 == 0 ? 2.0 : 0.0;
    return {Uniform(rng, std::min(lo, hi) - widen, std::max(lo, hi) + widen), a};
}

double RandomJerk(std::mt19937_64& rng, double jmin, double jmax) {
    const int shape = static_cast<int>(rng() % 6);
    if (shape == 0) return 0.0;
    return shape < 4 ? Uniform(rng, 0.05 * jmax, jmax) : Uniform(rng, jmin, 0.05 * jmin);
}

TEST(LimitEventSampling, FirstEventIsTheFirstCrossingOfAnyLimit) {
    std::mt19937_64 rng(0x11e7e);
    int at = 0, reached = 0, none = 0;
    for (int n = 0; n < 1500; ++n) {
        const LimitBox b = RandomBox(rng);
        const PhasePlanePoint s = RandomState(rng, b);
        const double j = RandomJerk(rng, b.jmin, b.jmax);
        const Parabola m{s.value, s.rate, j};
        static constexpr uint64_t kPositiveOrder[4] = {3, 2, 1, 0};
        static constexpr uint64_t kNegativeOrder[4] = {2, 3, 0, 1};
        auto limit = [&](uint64_t kind, long double v, long double a, bool atStart) {
            return BoxLimit(b, kind, v, a, j, atStart);
        };
        const Truth truth = SampledFirstEvent(limit, m, j < 0 ? kNegativeOrder : kPositiveOrder, 4, Horizon(s, j));
        const LimitEvent e = FindFirstLimitEvent(s, j, b);
        SCOPED_TRACE(::testing::Message() << "case " << n << " v=" << s.value << " a=" << s.rate << " j=" << j);
        ExpectEventMatches(e, truth, m);
        (e.status == kEventAt ? at : e.status == kEventReached ? reached : none) += 1;
    }
    EXPECT_GT(at, 500);
    EXPECT_GT(reached, 100);
    EXPECT_GT(none, 20);
}

TEST(LimitEventSampling, UpperBoxFirstEventIsTheFirstCrossingOfAnyLimit) {
    std::mt19937_64 rng(0xb0c5);
    int at = 0;
    for (int n = 0; n < 1500; ++n) {
        const LimitBox full = RandomBox(rng);
        const UpperLimitBox b{full.vmax, full.amin, full.amax, full.jmin, full.jmax};
        const PhasePlanePoint s = RandomState(rng, full);
        const double j = RandomJerk(rng, b.jmin, b.jmax);
        const Parabola m{s.value, s.rate, j};
        static constexpr uint64_t kPositiveOrder[3] = {2, 1, 0};
        static constexpr uint64_t kNegativeOrder[3] = {2, 0, 1};
        // The one velocity bound acts from above for either sign of the jerk.
        auto limit = [&](uint64_t kind, long double v, long double a, bool atStart) {
            if (kind == kUpperBoxVelocity) return v >= UpperThreshold(full, a);
            return BoxLimit(full, kind, v, a, j, atStart);
        };
        const Truth truth = SampledFirstEvent(limit, m, j < 0 ? kNegativeOrder : kPositiveOrder, 3, Horizon(s, j));
        const LimitEvent e = FindFirstUpperBoxEvent(s, j, b);
        SCOPED_TRACE(::testing::Message() << "case " << n << " v=" << s.value << " a=" << s.rate << " j=" << j);
        ExpectEventMatches(e, truth, m);
        at += e.status == kEventAt;
    }
    EXPECT_GT(at, 500);
}

const LimitBox kBox{-4.0, 10.0, -2.0, 3.0, -1.5, 2.0};

TEST(LimitEvent, VelocityAboveItsThresholdIsReachedBeforeAnythingElse) {
    // Above u(a) and above amax at once: the velocity wins.
    const LimitEvent e = FindFirstLimitEvent({9.9, 3.5}, 1.0, kBox);
    EXPECT_EQ(e.status, kEventReached);
    EXPECT_EQ(e.candidate.nextRegime, kLimitMaxVelocity);
    const LimitEvent u = FindFirstUpperBoxEvent({9.9, 3.5}, 1.0, {10.0, -2.0, 3.0, -1.5, 2.0});
    EXPECT_EQ(u.status, kEventReached);
    EXPECT_EQ(u.candidate.nextRegime, kUpperBoxVelocity);
}

TEST(LimitEvent, TieGoesToTheLaterCheckedEvent) {
    // From rest with j = 1 and jmin = -1 the velocity threshold of vmax = 10
    // is met at a = sqrt(10); with amax = sqrt(10) the acceleration event
    // comes at the same instant and, checked later, wins.
    const double w = std::sqrt(10.0);
    const LimitBox b{-10.0, 10.0, -5.0, w, -1.0, 1.0};
    const LimitEvent e = FindFirstLimitEvent({0.0, 0.0}, 1.0, b);
    ASSERT_EQ(e.status, kEventAt);
    EXPECT_EQ(e.candidate.duration, w);
    EXPECT_EQ(e.candidate.nextRegime, kLimitMaxAcceleration);
    // A slightly larger amax lets the velocity event come first.
    const LimitBox later{-10.0, 10.0, -5.0, w * (1 + 1e-9), -1.0, 1.0};
    EXPECT_EQ(FindFirstLimitEvent({0.0, 0.0}, 1.0, later).candidate.nextRegime, kLimitMaxVelocity);
}

TEST(LimitEvent, NegativeJerkIsTheMirror) {
    const LimitBox mirrored{-kBox.vmax, -kBox.vmin, -kBox.amax, -kBox.amin, -kBox.jmax, -kBox.jmin};
    static constexpr uint64_t kMirrorKind[4] = {1, 0, 3, 2};
    for (const PhasePlanePoint s : {PhasePlanePoint{0.0, 0.5}, PhasePlanePoint{-3.0, -1.0}, PhasePlanePoint{8, 2}}) {
        const LimitEvent neg = FindFirstLimitEvent(s, -1.2, kBox);
        const LimitEvent pos = FindFirstLimitEvent({-s.value, -s.rate}, 1.2, mirrored);
        EXPECT_EQ(neg.status, pos.status);
        EXPECT_EQ(neg.candidate.nextRegime, kMirrorKind[pos.candidate.nextRegime]);
        EXPECT_EQ(neg.candidate.duration, pos.candidate.duration);
        EXPECT_EQ(neg.candidate.endVelocity, -pos.candidate.endVelocity);
        EXPECT_EQ(neg.candidate.endAcceleration, -pos.candidate.endAcceleration);
    }
    // A lower-velocity event of the mirrored problem is an upper one here.
    const LimitEvent e = FindFirstLimitEvent({9.2, 1.0}, -0.5, kBox);
    ASSERT_EQ(e.status, kEventAt);
    EXPECT_EQ(e.candidate.nextRegime, kLimitMaxVelocity);
    EXPECT_GT(e.candidate.endVelocity, 9.2);
}

TEST(LimitEvent, AtRestInsideMeetsNothing) {
    EXPECT_EQ(FindFirstLimitEvent({1.0, 0.0}, 0.0, kBox).status, kEventNone);
    // Touching a velocity bound at rest is no event either.
    EXPECT_EQ(FindFirstLimitEvent({kBox.vmax, 0.0}, 0.0, kBox).status, kEventNone);
    EXPECT_EQ(FindFirstLimitEvent({kBox.vmin, 0.0}, 0.0, kBox).status, kEventNone);
    EXPECT_EQ(FindFirstUpperBoxEvent({1.0, 0.0}, 0.0, {10.0, -2.0, 3.0, -1.5, 2.0}).status, kEventNone);
    // Beyond a bound at rest it is reached.
    const LimitEvent e = FindFirstLimitEvent({kBox.vmin - 1, 0.0}, 0.0, kBox);
    EXPECT_EQ(e.status, kEventReached);
    EXPECT_EQ(e.candidate.nextRegime, kLimitMinVelocity);
}

TEST(LimitEvent, LimitsTouchedExactly) {
    // On amax with a positive jerk: the event is now, at time 0.
    LimitEvent e = FindFirstLimitEvent({0.0, kBox.amax}, 1.0, kBox);
    ASSERT_EQ(e.status, kEventAt);
    EXPECT_EQ(e.candidate.nextRegime, kLimitMaxAcceleration);
    EXPECT_EQ(e.candidate.duration, 0.0);
    // Leaving vmax with a negative jerk: the velocity bound is not met; the
    // acceleration falls to amin first.
    e = FindFirstLimitEvent({kBox.vmax, 0.0}, -1.0, kBox);
    ASSERT_EQ(e.status, kEventAt);
    EXPECT_EQ(e.candidate.nextRegime, kLimitBelowMinAcceleration);
    EXPECT_EQ(e.candidate.duration, 2.0);
    // Jerk at jmax from the lower threshold curve runs along it: no crossing.
    const double a = -1.0;
    const double v = static_cast<double>(LowerThreshold(kBox, a));
    e = FindFirstLimitEvent({v, a}, kBox.jmax, kBox);
    ASSERT_EQ(e.status, kEventAt);
    EXPECT_EQ(e.candidate.nextRegime, kLimitMaxAcceleration);
}

TEST(LimitEvent, ConstantAccelerationMeetsItsThreshold) {
    // a = 1, j = 0: u(1) = 10 - 1/3 is reached after 9 - 1/3 s from v = 1.
    const LimitEvent e = FindFirstLimitEvent({1.0, 1.0}, 0.0, kBox);
    ASSERT_EQ(e.status, kEventAt);
    EXPECT_EQ(e.candidate.nextRegime, kLimitMaxVelocity);
    EXPECT_DOUBLE_EQ(e.candidate.duration, 9.0 - 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(e.candidate.endVelocity, 10.0 - 1.0 / 3.0);
    // Above amax with j = 0 is reached at once.
    const LimitEvent r = FindFirstLimitEvent({1.0, 3.5}, 0.0, kBox);
    EXPECT_EQ(r.status, kEventReached);
    EXPECT_EQ(r.candidate.nextRegime, kLimitMaxAcceleration);
}

TEST(FinishLimitEvent, PastEventIsNowWithTheStatesValues) {
    const LimitEvent e = FinishLimitEvent({{kLimitMaxAcceleration, -1e-15, 7.0, 3.0}, kEventAt}, {6.5, 2.9}, kBox);
    EXPECT_EQ(e.candidate.duration, 0.0);
    EXPECT_EQ(e.candidate.endVelocity, 6.5);
    EXPECT_EQ(e.candidate.endAcceleration, 2.9);
}

TEST(FinishLimitEvent, ClampsIntoTheEventRangeAndTheBox) {
    // Kind 3 velocities lie in [max(vmin, vmax - amax^2 / (2 |jmin|)), vmax] = [7, 10].
    LimitEvent e = FinishLimitEvent({{kLimitMaxVelocity, 1.0, 6.0, 3.5}, kEventAt}, {0, 0}, kBox);
    EXPECT_EQ(e.candidate.endVelocity, 7.0);
    EXPECT_EQ(e.candidate.endAcceleration, 3.0);
    // Kind 2 velocities lie in [vmin, vmin + amin^2 / (2 jmax)] = [-4, -3].
    e = FinishLimitEvent({{kLimitMinVelocity, 1.0, -2.0, -2.5}, kEventAt}, {0, 0}, kBox);
    EXPECT_EQ(e.candidate.endVelocity, -3.0);
    EXPECT_EQ(e.candidate.endAcceleration, -2.0);
    e = FinishLimitEvent({{kLimitMaxAcceleration, 1.0, 12.0, 1.0}, kEventAt}, {0, 0}, kBox);
    EXPECT_EQ(e.candidate.endVelocity, 10.0);
}

TEST(MergeEarliestEvent, Table) {
    struct Case {
        uint32_t rStatus;
        double rTime;
        uint32_t cStatus;
        double cTime;
        bool takesC;
    };
    const Case cases[] = {
        {kEventReached, 0, kEventAt, 1, false}, {kEventReached, 0, kEventReached, 0, false},
        {kEventNone, 0, kEventAt, 2, true},     {kEventNone, 0, kEventNone, 0, true},
        {kEventAt, 1, kEventReached, 0, true},  {kEventAt, 1, kEventAt, 2, false},
        {kEventAt, 2, kEventAt, 1, true},       {kEventAt, 1, kEventAt, 1, true},
        {kEventAt, 1, kEventNone, 0, false},
    };
    for (const Case& c : cases) {
        LimitEvent R{{7, c.rTime, 1, 1}, c.rStatus};
        const LimitEvent C{{8, c.cTime, 2, 2}, c.cStatus};
        MergeEarliestEvent(R, C);
        EXPECT_EQ(R.candidate.nextRegime, c.takesC ? 8u : 7u) << c.rStatus << " " << c.cStatus;
    }
    LimitEvent R{{0, 0, 0, 0}, 5};
    EXPECT_EQ(planner_test::RaisedCode([&] { MergeEarliestEvent(R, LimitEvent{}); }), FatalErrorCode(2));
}

TEST(UpperBoxEvent, NegativeJerkIsTheMirroredLowerProblem) {
    const UpperLimitBox b{10.0, -2.0, 3.0, -1.5, 2.0};
    // Falling acceleration: amin is met (kind 0) with the values negated back.
    const LimitEvent e = FindFirstUpperBoxEvent({0.0, 0.0}, -1.0, b);
    ASSERT_EQ(e.status, kEventAt);
    EXPECT_EQ(e.candidate.nextRegime, kUpperBoxBelowMinAcceleration);
    EXPECT_EQ(e.candidate.duration, 2.0);
    EXPECT_EQ(e.candidate.endAcceleration, -2.0);
    EXPECT_EQ(e.candidate.endVelocity, -2.0);
    // A positive acceleration falling under a negative jerk still meets the
    // velocity threshold from below.
    const LimitEvent v = FindFirstUpperBoxEvent({9.0, 1.4}, -0.5, b);
    ASSERT_EQ(v.status, kEventAt);
    EXPECT_EQ(v.candidate.nextRegime, kUpperBoxVelocity);
    EXPECT_LE(v.candidate.endVelocity, b.vmax);
}

}  // namespace
