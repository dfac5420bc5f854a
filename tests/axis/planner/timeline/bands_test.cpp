#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "axis/planner/timeline/bands.h"
#include "axis/planner_test_support.h"

using namespace planner_test;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kTiny = std::numeric_limits<double>::denorm_min();

// Integrates a constant-jerk motion in the (velocity, acceleration) plane in
// small steps until the acceleration reaches `until`; returns the velocity.
double RampVelocity(double v, double a, double j, double until) {
    const int n = 20000;
    const double dt = (until - a) / j / n;
    for (int k = 0; k < n; ++k) {
        double next = a + j * dt;
        v += (a + next) / 2 * dt;
        a = next;
    }
    return v;
}

void ExpectBand(const Band& b, double lo, double hi, const char* what) {
    EXPECT_DOUBLE_EQ(b.lo, lo) << what;
    EXPECT_DOUBLE_EQ(b.hi, hi) << what;
}

TEST(AccelerationBands, AtAVelocity) {
    const LimitRecord L{10.0, 2.0, 3.0, 5.0};
    ExpectBand(AccelerationBandAtVelocity(L, 10.0), -3.0, 2.0, "at V");
    EXPECT_TRUE(AccelerationBandAtVelocity(L, std::nextafter(10.0, 11.0)).IsEmpty());
    EXPECT_TRUE(AccelerationBandAtVelocity(L, -10.5).IsEmpty());
    ExpectBand(AccelerationBandAtVelocity(L, -4.0), -2.0, 3.0, "negative");
    ExpectBand(AccelerationBandAtVelocity(L, 0.0), -3.0, 3.0, "standstill");
    EXPECT_TRUE(AccelerationBandAtVelocity(L, std::nan("")).IsEmpty());
    const Band e = EmptyBand();
    EXPECT_EQ(e.lo, std::numeric_limits<double>::max());
    EXPECT_EQ(e.hi, -std::numeric_limits<double>::max());
}

TEST(AccelerationBands, AdmissibleBandEdges) {
    const LimitRecord L{10.0, 2.0, 3.0, 5.0};
    // At V nothing is left to accelerate with.
    Band b = AdmissibleAccelerationBand(L, 10.0);
    EXPECT_EQ(b.hi, 0.0);
    // At standstill (-A, A) although D > A, while sqrt(2 J V) >= A.
    ExpectBand(AdmissibleAccelerationBand(L, 0.0), -2.0, 2.0, "standstill");
    // A short velocity range limits both sides at standstill.
    const LimitRecord tight{0.1, 2.0, 3.0, 5.0};
    ExpectBand(AdmissibleAccelerationBand(tight, 0.0), -1.0, 1.0, "tight");
    // Mirror symmetry.
    for (double v : {0.5, 3.0, 9.9}) {
        Band p = AdmissibleAccelerationBand(L, v), n = AdmissibleAccelerationBand(L, -v);
        EXPECT_EQ(n.lo, -p.hi);
        EXPECT_EQ(n.hi, -p.lo);
    }
    EXPECT_TRUE(AdmissibleAccelerationBand(L, 11.0).IsEmpty());
    EXPECT_TRUE(AdmissibleAccelerationBand(L, -11.0).IsEmpty());
}

TEST(AccelerationBands, AdmissibleBandBoundsAreReachableByTheJerk) {
    std::mt19937_64 rng(79);
    std::uniform_real_distribution<double> u(0.5, 5.0);
    for (int i = 0; i < 300; ++i) {
        const LimitRecord L{4.0 * u(rng), u(rng), u(rng), u(rng)};
        const double v = L.velocity * (static_cast<double>(rng() % 1000) / 1000.0);
        Band b = AdmissibleAccelerationBand(L, v);
        ASSERT_FALSE(b.IsEmpty());
        // The upper bound, ramped to 0 with -J, never passes V; where it is the
        // jerk that limits it, it ends exactly at V.
        double vEnd = RampVelocity(v, b.hi, -L.jerk, 0.0);
        ASSERT_LE(vEnd, L.velocity + 1e-9);
        if (b.hi < std::min(L.acceleration, L.deceleration) - 1e-9) {
            ASSERT_NEAR(vEnd, L.velocity, 1e-9);
        }
        // The lower bound, ramped with +J back to -A, does so by standstill at
        // the latest; exactly at standstill where that is what binds it.
        if (v > 0) {
            double atA = RampVelocity(v, b.lo, L.jerk, -L.acceleration);
            ASSERT_GE(atA, -1e-9);
            const double J = L.jerk, A = L.acceleration;
            bool standstillBinds = A * A + 2 * J * v < std::min(L.deceleration * L.deceleration, 2 * J * (v + L.velocity)) - 1e-6;
            if (standstillBinds) {
                ASSERT_NEAR(atA, 0.0, 1e-9);
            }
        }
    }
}

TEST(VelocityBands, AtAnAccelerationAndInWindows) {
    const VelocityAccelerationDeceleration L{10.0, 2.0, 3.0};
    ExpectBand(VelocityBandAtAcceleration(L, 0.0), -10.0, 10.0, "0");
    // Between A and D: admissible only while braking.
    ExpectBand(VelocityBandAtAcceleration(L, 2.5), -10.0, 0.0, "above A");
    ExpectBand(VelocityBandAtAcceleration(L, -2.5), 0.0, 10.0, "below -A");
    EXPECT_TRUE(VelocityBandAtAcceleration(L, 3.5).IsEmpty());
    EXPECT_TRUE(VelocityBandAtAcceleration(L, std::nan("")).IsEmpty());

    const TwoWindowRecord w{-4.0, 6.0, -1.0, 2.0, -3.0, 1.0};
    ExpectBand(VelocityBandInWindows(w, 0.0), -4.0, 6.0, "both");
    ExpectBand(VelocityBandInWindows(w, 1.5), 0.0, 6.0, "window 1 only");
    ExpectBand(VelocityBandInWindows(w, -2.0), -4.0, 0.0, "window 2 only");
    EXPECT_TRUE(VelocityBandInWindows(w, 2.5).IsEmpty());
}

TEST(AdmissibilityTests, BoundsWidenedByTheBrakingMargin) {
    const BoundRecord upper{10.0, -2.0, 3.0};
    EXPECT_TRUE(IsBelowUpperBound(upper, {10.0, 0.0}));
    EXPECT_FALSE(IsBelowUpperBound(upper, {10.0 + 1e-12, 0.0}));
    EXPECT_TRUE(IsBelowUpperBound(upper, {9.0, 2.0}));  // 4 / 4 = 1 of margin
    EXPECT_FALSE(IsBelowUpperBound(upper, {9.0 + 1e-9, 2.0}));
    EXPECT_TRUE(IsBelowUpperBound(upper, {10.0, -5.0}));
    // A rate limit of 0 leaves no margin for any positive rate.
    const BoundRecord stuck{10.0, 0.0, 0.0};
    EXPECT_FALSE(IsBelowUpperBound(stuck, {-1e6, 1e-3}));
    EXPECT_TRUE(IsBelowUpperBound(stuck, {10.0, 0.0}));

    const BoundRecord lower{-10.0, -2.0, 3.0};
    EXPECT_TRUE(IsAboveLowerBound(lower, {-10.0 + 1.5, -3.0}));  // 9 / 6
    EXPECT_FALSE(IsAboveLowerBound(lower, {-10.0 + 1.4, -3.0}));
    EXPECT_FALSE(IsAboveLowerBound({-10.0, -2.0, 0.0}, {1e6, -1e-3}));

    const WindowRecord w{-10.0, 10.0, -2.0, 3.0};
    EXPECT_TRUE(IsInsideWindow(w, {0.0, 1.0}));
    EXPECT_FALSE(IsInsideWindow(w, {9.9, 1.0}));
    EXPECT_FALSE(IsInsideWindow(w, {-9.9, -1.0}));
}

TEST(BrakingWindow, ClampAndMargin) {
    const BrakingLimits L{1.0, 3.0, 2.0};
    EXPECT_EQ(ClampToBrakingWindow(L, {-1.0, 5.0}).rate, 3.0);
    EXPECT_EQ(ClampToBrakingWindow(L, {-1.0, -5.0}).rate, -1.0);
    EXPECT_EQ(ClampToBrakingWindow(L, {1.0, 5.0}).rate, 1.0);
    EXPECT_EQ(ClampToBrakingWindow(L, {1.0, -5.0}).rate, -3.0);
    EXPECT_EQ(ClampToBrakingWindow(L, {0.0, 5.0}).rate, 3.0);
    EXPECT_EQ(ClampToBrakingWindow(L, {0.0, 0.5}).rate, 0.5);
    EXPECT_EQ(ClampToBrakingWindow(L, {-1.0, 0.5}).value, -1.0);
    Band m = BrakingMargin(L);
    EXPECT_DOUBLE_EQ(m.lo, 2.0);  // (9 - 1) / 4
    EXPECT_EQ(m.hi, kInf);
    EXPECT_EQ(m.lo, -StandstillReductionVelocity(L).value);
    EXPECT_EQ(BrakingMargin({3.0, 1.0, 2.0}).lo, 0.0);
}

TEST(EventVelocityRanges, ClampRangesOfLimitEvents) {
    const LimitBox box{-10.0, 10.0, -2.0, 4.0, -8.0, 1.0};
    ExpectBand(UpperEventVelocityRange(box), 9.0, 10.0, "upper");    // 16 / 16
    ExpectBand(LowerEventVelocityRange(box), -10.0, -8.0, "lower");  // 4 / 2
    ExpectBand(UpperBoxEventVelocityRange({10.0, -2.0, 4.0, -8.0, 1.0}), 9.0, 10.0, "upper box");
    // The ramp from amax at the range's low end with jmin ends at vmax.
    EXPECT_NEAR(RampVelocity(UpperEventVelocityRange(box).lo, box.amax, box.jmin, 0.0), box.vmax, 1e-12);
    EXPECT_NEAR(RampVelocity(LowerEventVelocityRange(box).hi, box.amin, box.jmax, 0.0), box.vmin, 1e-12);
    // A narrow box: the upper range never starts below vmin.
    const LimitBox narrow{9.5, 10.0, -2.0, 4.0, -8.0, 1.0};
    ExpectBand(UpperEventVelocityRange(narrow), 9.5, 10.0, "narrow");
    // Bounds of the wrong sign leave the range at the bound itself.
    const LimitBox closed{-10.0, 10.0, 0.5, -0.5, -8.0, 1.0};
    ExpectBand(UpperEventVelocityRange(closed), 10.0, 10.0, "no amax");
    ExpectBand(LowerEventVelocityRange(closed), -10.0, -10.0, "no amin");
    ExpectBand(UpperBoxEventVelocityRange({10.0, 0.5, -0.5, -8.0, 1.0}), 10.0, 10.0, "no amax box");
}

// True when the point lies on the motion's parabola: reached at the time
// the rates agree.
bool OnParabola(const PhasePlaneState& m, const TargetPoint& p, double tol) {
    double t = (p.rate - m.rate) / m.secondRate;
    double x = m.value + m.rate * t + m.secondRate * t * t / 2;
    return std::fabs(x - p.value) <= tol * (1 + std::fabs(x));
}

TEST(TargetPoints, PassingPoints) {
    const PhasePlaneState m{0.0, 1.0, -1.0};  // turns at 0.5
    TargetPointList up = PassingPointUpper(m, 0.3), low = PassingPointLower(m, 0.3);
    ASSERT_EQ(up.count, 1u);
    ASSERT_EQ(low.count, 1u);
    EXPECT_EQ(up.points[0].kind, 1u);
    EXPECT_EQ(low.points[0].kind, 0u);
    EXPECT_EQ(up.points[0].value, 0.3);
    EXPECT_LT(up.points[0].rate, 0.0);  // the first (smaller) rate
    EXPECT_TRUE(OnParabola(m, up.points[0], 1e-14));
    EXPECT_EQ(PassingPointUpper(m, 0.6).count, 0u);
}

TEST(TargetPoints, PeakMeetingPointLiesOnBothParabolas) {
    std::mt19937_64 rng(83);
    std::uniform_real_distribution<double> u(-3.0, 3.0), pos(0.2, 4.0);
    for (int i = 0; i < 500; ++i) {
        const double c = pos(rng);
        const PhasePlaneState m{u(rng), u(rng), c};
        const double X = m.value + pos(rng);  // a bound ahead
        TargetPointList p = PeakMeetingPoint(m, X, c, 6);
        ASSERT_EQ(p.count, 1u);
        EXPECT_EQ(p.points[0].kind, 6u);
        EXPECT_TRUE(OnParabola(m, p.points[0], 1e-12));
        // ... and on the braking parabola that ends at (X, 0) under -c.
        EXPECT_TRUE(OnParabola({X, 0.0, -c}, p.points[0], 1e-12));
        EXPECT_GE(p.points[0].rate, 0.0);
    }
    EXPECT_EQ(RaisedCode([] { PeakMeetingPoint({10.0, 0.0, 1.0}, 0.0, 1.0, 2); }), kRaiseEmptyValue);
}

TEST(TargetPoints, BoundParabolaIntersections) {
    std::mt19937_64 rng(89);
    std::uniform_real_distribution<double> u(-3.0, 3.0), pos(0.2, 4.0);
    int upperHits = 0, lowerHits = 0;
    for (int i = 0; i < 1000; ++i) {
        const PhasePlaneState m{u(rng), u(rng), pos(rng)};
        const double jmin = -pos(rng), jmax = pos(rng) + m.secondRate, X = u(rng);
        TargetPointList up = UpperBoundParabolaIntersection(m, X, jmin);
        if (up.count) {
            ++upperHits;
            EXPECT_EQ(up.points[0].kind, 3u);
            EXPECT_TRUE(OnParabola(m, up.points[0], 1e-10));
            EXPECT_TRUE(OnParabola({X, 0.0, jmin}, up.points[0], 1e-10));
            PhasePlanePointList all = IntersectAccelerationParabolas(m, {X, 0.0, jmin});
            EXPECT_EQ(up.points[0].rate, all.points[all.count - 1].rate);
        }
        TargetPointList low = LowerBoundParabolaIntersection(m, X, jmax);
        if (low.count) {
            ++lowerHits;
            EXPECT_EQ(low.points[0].kind, 2u);
            EXPECT_TRUE(OnParabola(m, low.points[0], 1e-9));
            EXPECT_TRUE(OnParabola({X, 0.0, jmax}, low.points[0], 1e-9));
            EXPECT_NE(low.points[0].rate, 0.0);
        }
    }
    EXPECT_GT(upperHits, 300);
    EXPECT_GT(lowerHits, 100);
    // A motion curving harder than jmax gives no lower point.
    EXPECT_EQ(LowerBoundParabolaIntersection({0.0, -3.0, 5.0}, -10.0, 2.0).count, 0u);
    // A jerk limit of the wrong sign is taken as the tiny one of the right sign.
    EXPECT_EQ(UpperBoundParabolaIntersection({0.0, 1.0, 1.0}, 5.0, 0.0).count,
              UpperBoundParabolaIntersection({0.0, 1.0, 1.0}, 5.0, -kTiny).count);
}

TEST(TargetPoints, RegionEntryPoint) {
    // The turning point lies below X: the motion passes X, the last point.
    const PhasePlaneState m{0.0, -2.0, 1.0};  // turns at -2
    TargetPointList p = RegionEntryPoint(m, BoundRecord{3.0, -1.0, 0.5});
    ASSERT_EQ(p.count, 1u);
    EXPECT_EQ(p.points[0].value, 3.0);
    EXPECT_GT(p.points[0].rate, 0.0);
    EXPECT_TRUE(OnParabola(m, p.points[0], 1e-14));
    EXPECT_EQ(p.points[0].kind, 0u);
    // Turning above X with a softer rate limit: where the motion meets the
    // parabola through (X, 0).
    p = RegionEntryPoint(m, -3.0, 0.5);
    ASSERT_EQ(p.count, 1u);
    EXPECT_TRUE(OnParabola(m, p.points[0], 1e-12));
    EXPECT_TRUE(OnParabola({-3.0, 0.0, 0.5}, p.points[0], 1e-12));
    // Turning above X with a rate limit at least as hard: none.
    EXPECT_EQ(RegionEntryPoint(m, -3.0, 1.0).count, 0u);
}

TEST(BrakingCurve, PiecesOfTheUpperSide) {
    const BrakingLimits L{1.0, 3.0, 2.0};  // x0 = -(9 - 1) / 4 = -2
    EXPECT_DOUBLE_EQ(StandstillReductionVelocity(L).value, -2.0);
    EXPECT_EQ(StandstillReductionVelocity({3.0, 1.0, 2.0}).value, 0.0);
    struct Case {
        double v, bound;
        uint32_t piece;
    };
    const Case cases[] = {
        {0.5, 1.0, 5}, {0.0, 1.0, 1}, {-1.0, std::sqrt(1.0 + 4.0), 1}, {-2.0, 3.0, 1}, {-2.5, 3.0, 3},
    };
    for (const Case& c : cases) {
        BrakingCurveBound b = BrakingLimitCurve(c.v, L);
        EXPECT_DOUBLE_EQ(b.bound, c.bound) << c.v;
        EXPECT_EQ(b.piece, c.piece) << c.v;
        BrakingCurveBound lower = LowerBrakingLimitCurve(-c.v, L);
        EXPECT_DOUBLE_EQ(lower.bound, -c.bound) << c.v;
        EXPECT_EQ(lower.piece, c.piece == 1 ? 0u : (c.piece == 3 ? 4u : 2u)) << c.v;
    }
    // B <= A: A from standstill on, B before.
    const BrakingLimits flat{3.0, 1.0, 2.0};
    EXPECT_EQ(BrakingLimitCurve(0.0, flat).piece, 5u);
    EXPECT_EQ(BrakingLimitCurve(-0.1, flat).bound, 1.0);
}

TEST(BrakingCurve, ReductionPieceEndsAtTheEndAccelerationAtStandstill) {
    const BrakingLimits L{0.5, 4.0, 3.0};
    const double x0 = StandstillReductionVelocity(L).value;
    for (int i = 1; i < 20; ++i) {
        double v = x0 * i / 20;
        BrakingCurveBound b = BrakingLimitCurve(v, L);
        ASSERT_EQ(b.piece, 1u);
        // From (v, bound) the jerk -J brings the acceleration to A exactly as
        // the velocity reaches 0.
        EXPECT_NEAR(RampVelocity(v, b.bound, -L.jerk, L.endAcceleration), 0.0, 1e-10) << v;
    }
}

TEST(BrakingCurve, AboveTheCurveTests) {
    const BrakingLimits L{1.0, 3.0, 2.0};
    // Inside the reduction piece: violated exactly above sqrt(A^2 - 2 J v).
    const double v = -1.0, edge = std::sqrt(5.0);
    EXPECT_FALSE(IsAboveBrakingCurve(v, edge - 1e-9, L).has_value());
    std::optional<BrakingCurveBound> r = IsAboveBrakingCurve(v, edge + 1e-9, L);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->bound, 0.0);
    EXPECT_EQ(r->piece, 1u);
    // Before the reduction piece the braking bound governs.
    EXPECT_FALSE(IsAboveBrakingCurve(-3.0, 3.0, L).has_value());
    r = IsAboveBrakingCurve(-3.0, 3.1, L);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->bound, 3.0);
    EXPECT_EQ(r->piece, 3u);
    // Forward motion: the end acceleration.
    r = IsAboveBrakingCurve(1.0, 1.5, L);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->piece, 5u);
    // The lower-side twin is the mirror image.
    r = IsBelowLowerBrakingCurve(3.0, -3.1, L);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->bound, -3.0);
    EXPECT_EQ(r->piece, 4u);
    EXPECT_FALSE(IsBelowLowerBrakingCurve(1.0, -edge + 1e-9, L).has_value());
}

// The inline boolean test takes the curve's plain pieces in place: it must
// answer what the full test answers, for every ordering of the bounds, on
// and around each piece's edge (standstill, the reduction's start, the
// reduction parabola itself), and for signed zeros, infinities and NaNs.
TEST(BrakingCurve, InlineTestAnswersWhatTheFullTestAnswers) {
    std::mt19937_64 rng(0xB4A7E);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const double specials[] = {0.0, -0.0, kTiny, -kTiny, kInf, -kInf, std::nan("")};
    int differing = 0;
    int above = 0;
    for (int i = 0; i < 200000; ++i) {
        const double A = std::exp2(4 * unit(rng));
        const int order = i % 4;
        const double B = order == 0   ? A
                         : order == 1 ? A * (1 + std::fabs(unit(rng)))
                         : order == 2 ? A * (0.5 + unit(rng) / 4)
                                      : A * 2;
        const double J = std::exp2(4 * unit(rng));
        const BrakingLimits L{A, B, J};
        const double x0 = B > A ? (B * B - A * A) / (-2 * J) : 0.0;
        double v = 0.0;
        double a = 0.0;
        switch (i % 8) {
            case 0: v = x0; break;                                          // the reduction's start
            case 1: v = std::nextafter(x0, order % 2 ? -kInf : kInf); break;  // just beside it
            case 2: v = specials[(i / 8) % 7]; break;
            default: v = 2 * std::fabs(x0 + 1) * unit(rng); break;
        }
        switch ((i / 3) % 6) {
            case 0: a = A; break;
            case 1: a = B; break;
            case 2: a = std::sqrt(std::fmax(A * A - 2 * J * v, 0.0)); break;  // on the reduction parabola
            case 3: a = specials[(i / 5) % 7]; break;
            default: a = 2 * std::fmax(A, B) * unit(rng); break;
        }
        if (i % 5 == 4) a = std::nextafter(a, i % 2 ? kInf : -kInf);
        for (int side = 0; side < 2; ++side) {
            const double sv = side ? -v : v;
            const double sa = side ? -a : a;
            const bool want = IsAboveBrakingCurve(sv, sa, L).has_value();
            above += want ? 1 : 0;
            if (AboveBrakingCurve(sv, sa, L) != want) {
                ++differing;
                ADD_FAILURE() << "v " << sv << " a " << sa << " A " << A << " B " << B << " J " << J;
            }
            EXPECT_EQ(IsBelowLowerBrakingCurve(-sv, -sa, L).has_value(), want);
        }
        if (differing > 5) break;
    }
    // both answers occur often
    EXPECT_GT(above, 40000);
    EXPECT_LT(above, 360000);
}

TEST(BrakingCurve, SwitchCandidatesLieOnTheRisingParabola) {
    struct Case {
        BrakingLimits L;
        PhasePlanePoint state;
        std::vector<uint32_t> kinds;
    };
    const Case cases[] = {
        {{1.0, 3.0, 2.0}, {-0.1, 0.0}, {5}},     // reaches A still moving back... at v >= 0
        {{1.0, 3.0, 2.0}, {-10.0, 0.0}, {3}},    // reaches B well before x0
        {{1.0, 3.0, 2.0}, {-1.5, 0.0}, {1}},     // meets the reduction curve
        {{2.0, 2.0, 2.0}, {-0.1, 0.0}, {5}},     // A = B, at or past standstill
        {{2.0, 2.0, 2.0}, {-5.0, 0.0}, {3}},     // A = B, still moving back
        {{3.0, 1.0, 2.0}, {-5.0, 0.0}, {3}},     // A > B: B first, A never in time
        {{3.0, 1.0, 2.0}, {-0.1, -1.0}, {3, 5}}, // A > B: both
        {{3.0, 1.0, 2.0}, {1.0, 0.0}, {5}},      // A > B: B only after standstill
    };
    for (const Case& c : cases) {
        TargetPointList l = BrakingSwitchCandidates(c.state, c.L);
        ASSERT_EQ(l.count, c.kinds.size()) << c.state.value;
        for (uint32_t i = 0; i < l.count; ++i) {
            EXPECT_EQ(l.points[i].kind, c.kinds[i]) << c.state.value;
            // The candidate is where the jerk J from the state brings the
            // acceleration.
            EXPECT_NEAR(RampVelocity(c.state.value, c.state.rate, c.L.jerk, l.points[i].rate), l.points[i].value,
                        1e-12);
            if (l.points[i].kind == 1) {
                // ... and from there the falling curve ends at (0, A).
                EXPECT_NEAR(RampVelocity(l.points[i].value, l.points[i].rate, -c.L.jerk, c.L.endAcceleration), 0.0,
                            1e-12);
            }
        }
    }
    // The braking form of approach limits is the same computation.
    TargetPointList a = BrakingSwitchCandidates({-1.5, 0.0}, ApproachLimits{5.0, 1.0, 3.0, 2.0});
    TargetPointList b = BrakingSwitchCandidates({-1.5, 0.0}, BrakingLimits{1.0, 3.0, 2.0});
    ASSERT_EQ(a.count, b.count);
    EXPECT_EQ(a.points[0].value, b.points[0].value);
}

TEST(BrakingCurve, CaseToPiece) {
    EXPECT_EQ(BrakingPieceOfCase(0), 2u);
    EXPECT_EQ(BrakingPieceOfCase(1), 3u);
    EXPECT_EQ(BrakingPieceOfCase(2), 4u);
    EXPECT_EQ(BrakingPieceOfCase(3), 5u);
}

TEST(BrakingCurveDeathTest, CaseOutsideTheFourTraps) { EXPECT_DEATH(BrakingPieceOfCase(4), ""); }

TEST(Utilities, LastPhaseViewAndLimitTriple) {
    KnotBuffer7 b;
    b.Reset(KnotSample{MakeExtendedPosition(1.0), 2.0, 3.0});
    StateSegmentRef one = LastPhaseView(b.View().Range());
    EXPECT_EQ(one.start, one.end);
    EXPECT_EQ(one.start, &b.knots[0]);
    b.View().AppendPhase(1.0, 4.0, 7.0, PhaseTag::Free);
    StateSegmentRef two = LastPhaseView(b.View().Range());
    EXPECT_EQ(two.start, &b.knots[0]);
    EXPECT_EQ(two.end, &b.knots[1]);
    EXPECT_EQ(*two.jerk, 4.0);

    LimitTriple t = CopyLimitTriple({1.0, 2.0, 3.0, 4.0});
    EXPECT_EQ(t.acceleration, 2.0);
    EXPECT_EQ(t.deceleration, 3.0);
    EXPECT_EQ(t.jerk, 4.0);
}

}  // namespace
