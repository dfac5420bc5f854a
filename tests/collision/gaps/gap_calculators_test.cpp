/*
 * Checks five gap calculators, and the handle that picks one by option number, against gaps worked
 * out by hand and by brute force. Two predictions give positions along the paths; weak references
 * to a path and a shape turn these into places in the plane. The planar calculators answer a fixed
 * sentinel when something they need is absent or expired. Later tests watch shape poses, reference
 * counts and allocations, since a measurement must leave no trace on the members, and then run
 * seeded braking pairs.
 */
#include "collision/gaps/gap_calculators.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>

#include "collision/collision_test_support.h"
#include "geometry/2d/primitives_2d.h"
#include "ortelia/ortelia.h"

namespace {

using namespace collision_test;

// The bits of -DBL_MAX, the lowest finite double. It is an ordinary number that std::isnan does
// not catch, and it compares below any usual required gap, so an unmeasurable pair looks too
// close, not free.
constexpr uint64_t kUnmeasurableBits = 0xFFEFFFFFFFFFFFFFull;

// A member's place in the plane: its path and shape, owned here and handed
// out weakly.
struct Member {
    // The owning pointers. Resetting one expires the refs handed out before, so a Member has to
    // stay alive while its refs are being measured.
    RtSharedPtr<ICaTrackPath> path;
    RtSharedPtr<CGeometry2D> shape;
    CaGeometryRef Ref() const { return {path, shape, true}; }
};

// Position p on this path lies at (p, y), so members with different y stay apart even at equal
// positions.
Member OnLine(RtSharedPtr<CGeometry2D> shape, double y = 0.0) {
    return {MakeShared<LinePath>(0.0, y, 0.0), static_cast<RtSharedPtr<CGeometry2D>&&>(shape)};
}
RtSharedPtr<CGeometry2D> Circle(double r) { return MakeShared<CCircle2D>(r); }
RtSharedPtr<CGeometry2D> Rectangle(double w, double h) { return MakeShared<CRectangle2D>(w, h); }

CaGapResult Gap(const ICaGapCalculator& c, const ICaPrediction& a, const ICaPrediction& b, const Member& ma,
                const Member& mb) {
    return c.ComputeGap(a, b, ma.Ref(), mb.Ref());
}

const gap_calculators::Standard1D kStandard1D;
const gap_calculators::Fast1D kFast1D;
const gap_calculators::Standard_2D_Centers kCenters;
const gap_calculators::Standard_2D_Geometries kGeometries;
const gap_calculators::Fast_2D_Geometries kFast2D;
const ICaGapCalculator* const kTwoDimensional[] = {&kCenters, &kGeometries, &kFast2D};
const ICaGapCalculator* const kAll[] = {&kStandard1D, &kCenters, &kGeometries, &kFast2D, &kFast1D};

TEST(GapModeTest, OptionsChooseTheirCalculators) {
    struct Case {
        int32_t option;
        const char* name;
        uint32_t kind;
    };
    // Options and kinds are numbered separately: option 3 yields kind 2, option 5 yields kind 1.
    // Option 0 and the unknown options 6 and -1 fall back to kind 0, the same calculator as option
    // 1.
    const Case cases[] = {{0, "Invalid", 0},
                          {1, "Standard1D", 0},
                          {2, "Fast1D", 4},
                          {3, "Standard_2D_Geometries", 2},
                          {4, "Fast_2D_Geometries", 3},
                          {5, "Standard_2D_Centers", 1},
                          {6, "<Unknown Gap Mode>", 0},
                          {-1, "<Unknown Gap Mode>", 0}};
    for (const Case& c : cases) {
        EXPECT_STREQ(GapModeName(c.option), c.name);
        EXPECT_EQ(GapCalculatorForMode(c.option).GetKind(), c.kind) << c.option;
    }
    EXPECT_EQ(CaGapCalculator().GetKind(), kGapKindStandard1D);
    CaGapCalculator c;
    c = GapCalculatorForMode(2);
    EXPECT_EQ(c.GetKind(), kGapKindFast1D);
    const CaGapCalculator copy = c;
    EXPECT_EQ(copy.GetKind(), kGapKindFast1D);
    // The held calculator measures: Fast1D's time-resolved 7, Standard1D's 5.
    const CaStopPrediction a = Ramp(10, 12, 0.5, 7), b = Ramp(2, 5, 0.5, 7);
    // At equal times the difference runs from 10 - 2 = 8 down to 12 - 5 = 7. Standard1D ignores
    // the timing and takes 10 - 5.
    EXPECT_NEAR(copy.ComputeGap(a, b, {}, {}).gap, 7.0, 1e-12);
    EXPECT_EQ(GapCalculatorForMode(0).ComputeGap(a, b, {}, {}).gap, 5.0);
}

TEST(GapCalculatorTest, Standard1DComparesTheReachRanges) {
    // B runs downwards, yet its range is still [2, 5]. The gap is the first range's minimum less
    // the second's maximum: 10 - 5 = 5, and swapped 2 - 12 = -10, so the argument order matters.
    // The space id comes from the first prediction, and differing spaces do not stop this
    // calculator.
    const CaStopPrediction a = Ramp(10, 12, 0.5, 7), b = Ramp(5, 2, 0.5, 8);
    const CaGapResult ab = kStandard1D.ComputeGap(a, b, {}, {});
    EXPECT_EQ(ab.gap, 5.0);
    EXPECT_EQ(ab.spaceId, 7);
    const CaGapResult ba = kStandard1D.ComputeGap(b, a, {}, {});
    EXPECT_EQ(ba.gap, -10.0);
    EXPECT_EQ(ba.spaceId, 8);
    // An invalid prediction's range is unknown: a NaN gap, never a free one.
    EXPECT_TRUE(std::isnan(kStandard1D.ComputeGap(a, CaStopPrediction(), {}, {}).gap));
}

// Unlike Standard1D, this calculator does not subtract positions of different spaces. The NaN is
// compared by its bits because NaN equals nothing, itself included.
TEST(GapCalculatorTest, Fast1DAcrossSpacesIsNotANumber) {
    const CaGapResult r = kFast1D.ComputeGap(Ramp(10, 12, 0.5, 7), Ramp(2, 5, 0.5, 8), {}, {});
    EXPECT_EQ(Bits(r.gap), kNoValueBits);
    EXPECT_EQ(r.spaceId, -1);
    const CaGapResult same = kFast1D.ComputeGap(Ramp(10, 12, 0.5, 7), Ramp(2, 5, 0.5, 7), {}, {});
    EXPECT_NEAR(same.gap, 7.0, 1e-12);
    EXPECT_EQ(same.spaceId, 7);
}

TEST(GapCalculatorTest, PlanarModesWithoutGeometryAreUnmeasurable) {
    const CaStopPrediction a = Ramp(10, 12, 0.5, 7), b = Ramp(2, 5, 0.5, 7);
    const Member m = OnLine(Circle(1.0));
    for (const ICaGapCalculator* c : kTwoDimensional) {
        for (const auto& [ga, gb] : {std::pair{CaGeometryRef{}, m.Ref()}, std::pair{m.Ref(), CaGeometryRef{}}}) {
            const CaGapResult r = c->ComputeGap(a, b, ga, gb);
            EXPECT_EQ(Bits(r.gap), kUnmeasurableBits) << c->GetKind();
            EXPECT_EQ(r.spaceId, -1) << c->GetKind();
        }
    }
    EXPECT_EQ(Bits(kCaGapUnmeasurable.gap), kUnmeasurableBits);
    EXPECT_EQ(kCaGapUnmeasurable.gap, -1.7976931348623157e308);
}

TEST(GapCalculatorTest, CentresNeedOnlyLivePaths) {
    // A over [10, 12] on y = 0, B over [2, 5] on y = 4: nearest 10 vs 5.
    const CaStopPrediction a = Ramp(10, 12, 0.5, 7), b = Ramp(2, 5, 0.5, 7);
    Member ma = OnLine(Circle(1.0)), mb = OnLine(Rectangle(1, 1), 4.0);
    // Taken while the shapes still live, so that the resets below leave expired refs, a different
    // case from refs that were empty from the start.
    CaGeometryRef ga = ma.Ref(), gb = mb.Ref();
    ma.shape.Reset();
    mb.shape.Reset();
    const CaGapResult r = kCenters.ComputeGap(a, b, ga, gb);
    EXPECT_NEAR(r.gap, std::hypot(5.0, 4.0), 1e-12);
    EXPECT_EQ(r.spaceId, 7);
    // The shape modes need the shapes.
    EXPECT_EQ(Bits(kGeometries.ComputeGap(a, b, ga, gb).gap), kUnmeasurableBits);
    EXPECT_EQ(Bits(kFast2D.ComputeGap(a, b, ga, gb).gap), kUnmeasurableBits);
    mb.path.Reset();
    const CaGapResult expired = kCenters.ComputeGap(a, b, ga, gb);
    EXPECT_EQ(Bits(expired.gap), kUnmeasurableBits);
    EXPECT_EQ(expired.spaceId, -1);
}

TEST(GapCalculatorTest, CirclesAtTheirNearestEndsLessBothRadii) {
    const CaStopPrediction a = Ramp(10, 12, 0.5, 7), b = Ramp(2, 5, 0.5, 7);
    const CaGapResult r = Gap(kGeometries, a, b, OnLine(Circle(1.0)), OnLine(Circle(1.0)));
    EXPECT_NEAR(r.gap, 3.0, 1e-12);
    EXPECT_EQ(r.spaceId, 7);
}

// At contact the rule changes from edge distance to centre distance less both half diagonals: 2 -
// 2 * 1.118 = -0.236, not 0. The gap jumps there, and a touching pair already counts as
// overlapping.
TEST(GapCalculatorTest, TouchingRectanglesMeasureCentresLessHalfDiagonals) {
    // 2 x 1 rectangles on one line; A's nearest end 2 ahead of B's: the
    // placements touch edge to edge.
    const CaStopPrediction a = Ramp(6, 8, 0.5, 7), b = Ramp(4, 1, 0.5, 7);
    const CaGapResult r = Gap(kGeometries, a, b, OnLine(Rectangle(2, 1)), OnLine(Rectangle(2, 1)));
    EXPECT_NEAR(r.gap, 2.0 - 2.0 * std::hypot(1.0, 0.5), 1e-12);
    // Apart by 0.5 more: the plain distance.
    const CaStopPrediction c = Ramp(6.5, 8, 0.5, 7);
    EXPECT_NEAR(Gap(kGeometries, c, b, OnLine(Rectangle(2, 1)), OnLine(Rectangle(2, 1))).gap, 0.5, 1e-12);
}

TEST(GapCalculatorTest, RectangleAndCircleEitherWay) {
    // A 2 x 1 rectangle on y = 0 over [6, 8]; a circle of radius 0.25 on
    // y = 3 over [1, 4]. Nearest: the rectangle at x = 6 (corner (5, 0.5))
    // and the circle's centre at (4, 3): sqrt(1 + 6.25) - 0.25.
    const CaStopPrediction rect = Ramp(6, 8, 0.5, 7), circle = Ramp(1, 4, 0.5, 7);
    const Member mr = OnLine(Rectangle(2, 1)), mc = OnLine(Circle(0.25), 3.0);
    const double expected = std::sqrt(1.0 + 6.25) - 0.25;
    EXPECT_NEAR(Gap(kGeometries, rect, circle, mr, mc).gap, expected, 1e-12);
    // The planar gap is a distance, so swapping the members keeps its sign, unlike the difference
    // Standard1D takes.
    const CaGapResult other = Gap(kGeometries, circle, rect, mc, mr);
    EXPECT_NEAR(other.gap, expected, 1e-12);
    EXPECT_EQ(other.spaceId, 7);
    // Centre over the rectangle's edge: the point's distance straight down.
    const CaStopPrediction above = Ramp(6.5, 7, 0.5, 7);
    // The rectangle at x = 6 covers [5, 7], so the centre at 6.5 lies above its top edge and not
    // past a corner: 3 - 0.5 = 2.5, less the radius.
    EXPECT_NEAR(Gap(kGeometries, rect, above, mr, mc).gap, 2.5 - 0.25, 1e-12);
}

TEST(GapCalculatorTest, OtherShapesAreUnmeasurable) {
    const CaStopPrediction a = Ramp(10, 12, 0.5, 7), b = Ramp(2, 5, 0.5, 7);
    const Member disc = OnLine(MakeShared<CDisc2D>(1.0)), circle = OnLine(Circle(1.0));
    for (const ICaGapCalculator* c : {static_cast<const ICaGapCalculator*>(&kGeometries), static_cast<const ICaGapCalculator*>(&kFast2D)}) {
        EXPECT_EQ(Bits(Gap(*c, a, b, disc, circle).gap), kUnmeasurableBits) << c->GetKind();
        EXPECT_EQ(Bits(Gap(*c, a, b, circle, disc).gap), kUnmeasurableBits) << c->GetKind();
    }
}

TEST(GapCalculatorTest, ReachBehindThePathStart) {
    const Member ma = OnLine(Circle(0.5)), mb = OnLine(Circle(0.25), 1.0);
    // Both ranges overlap behind 0: their overlap, negated, less both radii.
    const CaGapResult behind = Gap(kGeometries, Ramp(-4, -1, 0.5, 7), Ramp(-3, -2, 0.5, 7), ma, mb);
    // A covers [-4, -1] and B [-3, -2], an overlap of length 1; less the radii 0.5 + 0.25 this
    // gives -1.75. The offset of 1 between the two paths does not enter.
    EXPECT_NEAR(behind.gap, -1.0 - 0.75, 1e-12);
    // Only A reaches behind: A's minimum on B's path against B's maximum.
    const CaGapResult reach = Gap(kGeometries, Ramp(-1, 3, 0.5, 7), Ramp(5, 6, 0.5, 7), ma, mb);
    // 6 - (-1) = 7 along one path; measured across the two it would be sqrt(50), about 7.07.
    EXPECT_NEAR(reach.gap, 7.0 - 0.75, 1e-12);
}

TEST(GapCalculatorTest, FastPlanarSamplesOnceWhenTheSpanIsEmpty) {
    const Member ma = OnLine(Circle(1.0)), mb = OnLine(Circle(1.0));
    auto& pathA = static_cast<LinePath&>(*ma.path);
    auto& pathB = static_cast<LinePath&>(*mb.path);
    const CaGapResult r = Gap(kFast2D, Standing(10, 7), Standing(4, 7), ma, mb);
    // One pose for each member: with an empty span, further samples would only repeat the same
    // instant.
    EXPECT_EQ(pathA.calls + pathB.calls, 2);
    EXPECT_NEAR(r.gap, 4.0, 1e-12);
    EXPECT_EQ(r.spaceId, 7);
}

TEST(GapCalculatorTest, FastPlanarTakesElevenSamplesTheLastAtTheEnd) {
    // A span whose tenfold sum of tenths lands past the end.
    double span = 0.1;
    CaTimeStamp t{0, 0.7};
    // Widens the span by 1e-5 a step until ten added tenths end above offset + span through
    // rounding. A sampler that steps by addition and stops past the end would lose its last sample
    // there, which is the case wanted here.
    for (int k = 0; k < 10000; ++k, span += 1e-5) {
        double sum = t.offset;
        for (int s = 0; s < 10; ++s) sum += span / 10.0;
        if (sum > t.offset + span) break;
    }
    double sum = t.offset;
    for (int s = 0; s < 10; ++s) sum += span / 10.0;
    ASSERT_GT(sum, t.offset + span);

    const Member ma = OnLine(Circle(0.5)), mb = OnLine(Circle(0.5), 2.0);
    auto& pathA = static_cast<LinePath&>(*ma.path);
    auto& pathB = static_cast<LinePath&>(*mb.path);
    const CaStopPrediction a = Standing(0.0, 7, t), b = Ramp(0.0, 3.0, span, 7, t);
    const CaGapResult r = Gap(kFast2D, a, b, ma, mb);
    EXPECT_EQ(pathA.calls + pathB.calls, 22);
    // The eleventh sample, at tEnd itself (the tenth lies at 2.7).
    EXPECT_NEAR(pathB.last.value, 3.0, 1e-12);
    // The nearest sample: B above A at the start.
    EXPECT_NEAR(r.gap, 1.0, 1e-12);
}

TEST(GapCalculatorTest, FastPlanarLeavesTheMembersShapesWhereTheyWere) {
    const Member ma = OnLine(Rectangle(1, 1)), mb = OnLine(Circle(0.5), 3.0);
    // No placement on the path y = 0 gives this pose, so a shape moved and not put back would show
    // below.
    ma.shape->SetLocalPose({0.0, 1.0, -7.0, 2.0});
    const CaGapResult r = Gap(kFast2D, Ramp(0, 2, 1.0, 7), Ramp(4, 2, 1.0, 7), ma, mb);
    EXPECT_TRUE(std::isfinite(r.gap));
    EXPECT_EQ(ma.shape->GetLocalPose().x, -7.0);
    EXPECT_EQ(ma.shape->GetLocalPose().y, 2.0);
    EXPECT_EQ(mb.shape->GetLocalPose().x, 0.0);
}

// A path that answers NaN: an unmeasured sample.
class LostPath final : public ICaTrackPath {
public:
    Pose2D PoseAt(const TaggedValue&) const override { return {0.0, 1.0, std::nan(""), 0.0}; }
};

TEST(GapCalculatorTest, FastPlanarWithNoMeasuredSampleIsNotFree) {
    const Member lost{MakeShared<LostPath>(), Circle(1.0)};
    const CaGapResult r = Gap(kFast2D, Ramp(0, 2, 1.0, 7), Ramp(4, 2, 1.0, 7), lost, lost);
    // std::fmin drops a NaN operand, so a running minimum begun at infinity would stay infinite
    // and read as plenty of room. With no sample measured, the result has to be NaN instead.
    EXPECT_TRUE(std::isnan(r.gap));
}

TEST(GapCalculatorTest, EveryPathReleasesTheGeometryItWasHanded) {
    const CaStopPrediction a = Ramp(10, 12, 0.5, 7), b = Ramp(2, 5, 0.5, 7);
    struct Setup {
        const char* name;
        Member a, b;
        bool expireShape;
    };
    Setup setups[] = {{"circles", OnLine(Circle(1)), OnLine(Circle(1)), false},
                      {"rectangles", OnLine(Rectangle(1, 1)), OnLine(Rectangle(1, 2)), false},
                      {"unsupported", OnLine(MakeShared<CDisc2D>(1.0)), OnLine(Circle(1)), false},
                      {"expired shape", OnLine(Circle(1)), OnLine(Circle(1)), true}};
    for (Setup& s : setups) {
        CaGeometryRef ga = s.a.Ref(), gb = s.b.Ref();
        if (s.expireShape) s.b.shape.Reset();
        // Some entries add two counts together; a reference kept on either side still raises the
        // sum.
        const auto counts = [&] {
            return std::array<uint32_t, 4>{ga.path.Block()->uses.load(), ga.path.Block()->weaks.load(),
                                           ga.shape.Block()->uses.load() + gb.shape.Block()->uses.load(),
                                           gb.shape.Block()->weaks.load() + gb.path.Block()->weaks.load()};
        };
        const auto before = counts();
        // In the second call the planar calculators find B's geometry missing. Whatever they
        // already hold of A's must be released on that early way out as well.
        for (const ICaGapCalculator* c : kAll) {
            (void)c->ComputeGap(a, b, ga, gb);
            (void)c->ComputeGap(a, b, ga, CaGeometryRef{});
            EXPECT_EQ(counts(), before) << s.name << " " << c->GetKind();
        }
    }
}

TEST(GapCalculatorTest, CalculatorsAllocateNothing) {
    std::mt19937 rng(9);
    const CaStopPrediction a = RandomBraking(rng, 6.0, 7), b = RandomBraking(rng, 1.0, 7);
    const Member ma = OnLine(Rectangle(1, 0.5)), mb = OnLine(Circle(0.5), 1.0);
    // Read after the members are made, because MakeShared allocates. No warming-up call follows,
    // so the first measurement counts too.
    const int64_t before = OrteliaGetMemStats().allocations;
    for (const ICaGapCalculator* c : kAll) {
        (void)Gap(*c, a, b, ma, mb);
        (void)Gap(*c, b, a, mb, ma);
        (void)Gap(*c, a, b, ma, ma);
    }
    EXPECT_EQ(OrteliaGetMemStats().allocations, before);
}

// Seeded braking pairs on a line and a circle path against brute force.
class SeededPairs : public ::testing::Test {
protected:
    // The reach range of a prediction by dense sampling.
    static std::pair<double, double> SampledRange(const ICaPrediction& p) {
        const double end = StampDifference(p.GetEndTime(), p.GetReferenceTime());
        double lo = INFINITY, hi = -INFINITY;
        // Samples lie within the true range, so near a turning point the result can be slightly
        // too narrow but not too wide. The comparisons therefore need a tolerance.
        for (int k = 0; k <= 20000; ++k) {
            const double x = p.EvaluateAt(StampPlusSeconds(p.GetReferenceTime(), end * k / 20000.0)).state.state.position;
            lo = std::fmin(lo, x);
            hi = std::fmax(hi, x);
        }
        return {lo, hi};
    }
    // Each test gets a fresh fixture and starts from this seed. Within a test the draws follow on,
    // so case n depends on the cases before it.
    std::mt19937 rng{77};
};

TEST_F(SeededPairs, RangeModesEqualTheBruteForceOverTheEndPoints) {
    const Member line = OnLine(Circle(0.5)), circle{MakeShared<CirclePath>(1.0, 2.0, 4.0), Circle(0.5)};
    for (int n = 0; n < 40; ++n) {
        SCOPED_TRACE(n);
        const CaStopPrediction a = RandomBraking(rng, 5.0, 7), b = RandomBraking(rng, 0.0, 7);
        const auto [minA, maxA] = SampledRange(a);
        const auto [minB, maxB] = SampledRange(b);
        // minA - maxB is the smallest of the four, because no other pair has a lower A or a higher
        // B.
        const double brute1 = std::fmin(std::fmin(minA - maxB, minA - minB), std::fmin(maxA - maxB, maxA - minB));
        EXPECT_NEAR(kStandard1D.ComputeGap(a, b, {}, {}).gap, brute1, 1e-6);

        // The same four end pairs, placed on the paths. Points between the ends are left out, so
        // on the circle path this need not be the true nearest distance.
        double brute2 = INFINITY;
        for (double pa : {minA, maxA}) {
            for (double pb : {minB, maxB}) {
                const Pose2D x = line.path->PoseAt({pa, 7}), y = circle.path->PoseAt({pb, 7});
                brute2 = std::fmin(brute2, std::hypot(x.x - y.x, x.y - y.y));
            }
        }
        EXPECT_NEAR(Gap(kCenters, a, b, line, circle).gap, brute2, 1e-5);
    }
}

TEST_F(SeededPairs, Fast1DIsTheMinimumOfADenseSampling) {
    for (int n = 0; n < 40; ++n) {
        SCOPED_TRACE(n);
        const CaStopPrediction a = RandomBraking(rng, 5.0, 7), b = RandomBraking(rng, 0.0, 7);
        // Runs to the later of the two ends, so the shorter prediction is also evaluated past its
        // own end.
        const double span = std::fmax(StampDifference(a.GetEndTime(), kT0), StampDifference(b.GetEndTime(), kT0));
        constexpr int kSamples = 4000;
        double sampled = INFINITY, fastest = 0.0;
        for (int k = 0; k <= kSamples; ++k) {
            const CaTimeStamp t = StampPlusSeconds(kT0, span * k / kSamples);
            const CaEvaluation x = a.EvaluateAt(t), y = b.EvaluateAt(t);
            sampled = std::fmin(sampled, x.state.state.position - y.state.state.position);
            // The largest relative speed seen. Over one step of span / 4000 it bounds how far the
            // true minimum can lie below the sampled one.
            fastest = std::fmax(fastest, std::fabs(x.state.state.velocity - y.state.state.velocity));
        }
        const double fast = kFast1D.ComputeGap(a, b, {}, {}).gap;
        EXPECT_LE(fast, sampled + 1e-9);
        // Between two samples the difference moves at most this far.
        EXPECT_GE(fast, sampled - fastest * span / kSamples - 1e-9);
    }
}

}  // namespace
