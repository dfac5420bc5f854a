/*
 * Checks paths that are built on top of another path (windows, reversed, offset and translated
 * ones) by comparing them with the inner path they wrap, or with hand-computed values. An arc of
 * known length serves as inner path where lengths matter, and a path linear in its coordinates
 * lets a test run in other charts, such as the polar one. Small helpers turn a length into a
 * parameter and collect position and three derivatives in one struct, so a test can evaluate
 * wrapper and inner path at matching places. Derivatives are also checked against differences of
 * the wrapper's own lower orders, which needs no reference path. The last test stands apart and
 * checks that position set entries are refilled from a frame.
 */
#include "motion/paths/derived_paths.h"

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "charts/classes/chart_factory.h"
#include "motion/paths/analytic_paths.h"

namespace {
namespace derived_paths_test {

using test_paths::AnalyticPath;


// The arc has radius 2 and sweep 2.5, so its linear length is 2 * 2.5 = 5. A nonzero rise appends
// one axis after the chart coordinates and makes the path length sqrt(25 + rise^2), while the
// linear length stays 5.
RtSharedPtr<IPathGeometry> Arc(double rise = 0.0, McsChartType chart = 512) {
    return MakeShared<AnalyticPath>(test_paths::ArcXY(0.5, -0.25, 2.0, 0.3, 2.5), chart, rise);
}

// p(u) = p0 + u dp over any chart (its coordinates as given).
class LinearCoordinatePath final : public IPathGeometry {
public:
    // Both vectors must have the same size, one entry per chart coordinate: Evaluate loops over p0
    // and indexes dp with the same i.
    LinearCoordinatePath(McsChartType chart, std::vector<double> p0, std::vector<double> dp)
        : p0_(std::move(p0)), dp_(std::move(dp)) {
        descriptor_.chart = CreateMcsChart(chart);
    }
    // Second and third derivatives are zero in the chart's own coordinates. Curvature that shows
    // up in a wrapper, as with the translated polar path, therefore comes from the wrapper's
    // change of coordinates.
    void Evaluate(double u, double* p, double* d1, double* d2, double* d3) override {
        for (size_t i = 0; i < p0_.size(); ++i) {
            if (p) p[i] = p0_[i] + u * dp_[i];
            if (d1) d1[i] = dp_[i];
            if (d2) d2[i] = 0.0;
            if (d3) d3[i] = 0.0;
        }
    }
    // The length is nominal, not the geometric length of the curve. With both lengths 1 and all
    // the maps below being the identity, a length and the parameter u are the same number.
    double GetLinearLength() override { return 1.0; }
    double GetPathLength() override { return 1.0; }
    double LinearToPathLength(double x) override { return x; }
    double PathToLinearLength(double x) override { return x; }
    int GetLengthMetricKind() override { return 0; }
    bool IsValid() override { return true; }
    int GetPathKind() override { return 1; }
    // Unlike the analytic path, this accepts a length outside [0, 1] and hands it back as u.
    void ParameterAtLinearLength(HRESULT& r, double x, double& u) override { r = S_OK_, u = x; }
    void ParameterAtPathLength(HRESULT& r, double x, double& u) override { r = S_OK_, u = x; }
    void LinearLengthAtParameter(HRESULT& r, double u, double& x) override { r = S_OK_, x = u; }
    void PathLengthAtParameter(HRESULT& r, double u, double& x) override { r = S_OK_, x = u; }
    StateDescriptor GetStateDescriptor(double) override { return descriptor_; }
    bool HasUniformDescriptor() override { return true; }
    bool CanFillPositionSet() override { return false; }
    void FillPositionSet(HRESULT& r, double, PositionSet&) override { r = Hr(0x98118F48u); }

private:
    std::vector<double> p0_, dp_;
    StateDescriptor descriptor_;
};

// Holds up to 8 coordinates per order, and Evaluate gets no array size, so a path used here must
// not have more. Entries the path does not write stay 0.
struct Jets {
    double p[8] = {}, d1[8] = {}, d2[8] = {}, d3[8] = {};
};
Jets At(IPathGeometry& path, double u) {
    Jets j;
    path.Evaluate(u, j.p, j.d1, j.d2, j.d3);
    return j;
}

// Each derivative against the central difference of the order below it.
void ExpectDerivativesMatchDifferences(IPathGeometry& path, const char* name) {
    // The count comes from the path itself, so an additional axis is checked together with the
    // chart coordinates. A failed ASSERT leaves only this helper; the calling test goes on.
    const uint32_t n = GetDerivativeDimension(path);
    ASSERT_GT(n, 0u) << name;
    // The step balances two errors: truncation grows with h^2 (about 1e-10) and rounding with 1/h
    // (about 1e-16 / 1e-5 = 1e-11), both well below the 1e-6 tolerance. The sample points lie far
    // enough inside [0, 1] for u - h and u + h to stay in range.
    const double h = 1e-5;
    for (double u : {0.13, 0.41, 0.77}) {
        const Jets a = At(path, u - h), b = At(path, u + h), c = At(path, u);
        for (uint32_t i = 0; i < n; ++i) {
            const double diffs[3] = {(b.p[i] - a.p[i]) / (2 * h), (b.d1[i] - a.d1[i]) / (2 * h),
                                     (b.d2[i] - a.d2[i]) / (2 * h)};
            const double exact[3] = {c.d1[i], c.d2[i], c.d3[i]};
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(exact[k], diffs[k], 1e-6 * std::fmax(1.0, std::fabs(exact[k])))
                    << name << " u " << u << " coordinate " << i << " order " << k + 1;
        }
    }
}

double ParamAtLinear(IPathGeometry& p, double x) {
    HRESULT r = S_OK_;
    // Starts outside [0, 1], so a query that fails without writing u gives a value that cannot
    // pass for a real parameter. The EXPECT below records the failure but still returns.
    double u = -1;
    p.ParameterAtLinearLength(r, x, u);
    EXPECT_EQ(r, S_OK_);
    return u;
}
double ParamAtPath(IPathGeometry& p, double x) {
    HRESULT r = S_OK_;
    double u = -1;
    p.ParameterAtPathLength(r, x, u);
    EXPECT_EQ(r, S_OK_);
    return u;
}

TEST(PathWindowTest, WindowOfAnArcEqualsTheArcAtTheMappedLengths) {
    // The rising axis gives the arc a path metric of its own.
    RtSharedPtr<IPathGeometry> arc = Arc(1.5);
    const double L = arc->GetLinearLength(), P = arc->GetPathLength();
    // Here L = 5 and P = sqrt(25 + 2.25) = 5.2202. The gap matters: with equal lengths, a window
    // that mixed up the two measures would still pass.
    ASSERT_GT(P, L + 0.1);
    struct Case {
        int measure;
        double from, to;
    };
    for (const Case c : {Case{kWindowByLinearLength, 1.0, 4.0}, Case{kWindowByPathLength, 0.5, 5.0}}) {
        CPathWindow w(RtSharedPtr<IPathGeometry>(arc), c.measure, c.from, c.to);
        ASSERT_TRUE(w.IsValid());
        EXPECT_EQ(w.GetPathKind(), kPathKindWindow);
        const bool byPath = c.measure == kWindowByPathLength;
        const double span = c.to - c.from;
        EXPECT_NEAR(byPath ? w.GetPathLength() : w.GetLinearLength(), span, 1e-12);
        // The other length scales by the ratio of the whole arc. The linear window 1 to 4 spans 3
        // and has path length 3 * 5.2202 / 5 = 3.1321; the path window spans 4.5 and has linear
        // length 4.3102.
        EXPECT_NEAR(byPath ? w.GetLinearLength() : w.GetPathLength(), span * (byPath ? L / P : P / L), 1e-12);
        for (double f : {0.0, 0.2, 0.5, 0.9, 1.0}) {
            const double x = f * span;
            const double u = byPath ? ParamAtPath(w, x) : ParamAtLinear(w, x);
            // The same point on the arc lies at the window start plus x. For the linear case and f
            // = 0.2, x = 0.6 and the arc is asked for 1.6, so U = 0.32. Only positions are
            // compared, since derivatives by u scale with the stretch that u covers.
            const double U = byPath ? ParamAtPath(*arc, c.from + x) : ParamAtLinear(*arc, c.from + x);
            const Jets a = At(w, u), b = At(*arc, U);
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(a.p[i], b.p[i], 1e-12) << f;
            // Lengths map back through the window.
            EXPECT_NEAR(w.LinearToPathLength(byPath ? x * L / P : x), byPath ? x : x * P / L, 1e-12);
        }
    }
}

TEST(PathWindowTest, FullWindowIsThePathAndWindowsNeverNest) {
    RtSharedPtr<IPathGeometry> arc = Arc();
    const double L = arc->GetLinearLength();
    CPathWindow whole(RtSharedPtr<IPathGeometry>(arc), kWindowByLinearLength, 0.0, L);
    ASSERT_TRUE(whole.IsValid());
    for (double u : {0.0, 0.3, 1.0}) {
        const Jets a = At(whole, u), b = At(*arc, u);
        for (int i = 0; i < 2; ++i) {
            EXPECT_NEAR(a.p[i], b.p[i], 1e-14);
            EXPECT_NEAR(a.d1[i], b.d1[i], 1e-13);
            // The tolerance widens with the order because the values grow: the third derivative
            // reaches 5^3 / 2^2 = 31.25 on this arc.
            EXPECT_NEAR(a.d3[i], b.d3[i], 1e-12);
        }
    }
    RtSharedPtr<IPathGeometry> outer = MakeShared<CPathWindow>(RtSharedPtr<IPathGeometry>(arc), 0, 1.0, 4.0);
    // The inner bounds count from the start of the outer window: 1.0 + 0.5 = 1.5 up to 1.0 + 2.0 =
    // 3.0 on the arc. The new window must refer to the arc directly, with those bounds, and not to
    // the outer window.
    CPathWindow inner(RtSharedPtr<IPathGeometry>(outer), kWindowByLinearLength, 0.5, 2.0);
    ASSERT_TRUE(inner.IsValid());
    EXPECT_EQ(inner.InnerPath().Get(), arc.Get());
    EXPECT_NEAR(inner.LinearStart(), 1.5, 1e-14);
    EXPECT_NEAR(inner.GetLinearLength(), 1.5, 1e-14);
    const Jets a = At(inner, 0.0), b = At(*arc, ParamAtLinear(*arc, 1.5));
    EXPECT_NEAR(a.p[0], b.p[0], 1e-12);
}

TEST(PathWindowTest, BoundsOutsideThePathOrAnUnknownMeasureAreInvalid) {
    RtSharedPtr<IPathGeometry> arc = Arc();
    const double L = arc->GetLinearLength();
    struct Case {
        int measure;
        double from, to;
    };
    // In order: end before start, negative start, end just past the arc, a measure that is refused
    // although 0 to 1 fits the arc, and NaN. NaN makes every ordered comparison false, so a check
    // that only looks for bad bounds with < or > would let it through.
    for (const Case c : {Case{0, 2.0, 1.0}, Case{0, -0.1, 1.0}, Case{0, 0.0, L + 1e-9}, Case{1, 0.0, 1.0},
                         Case{2, 0.0, NAN}}) {
        CPathWindow w(RtSharedPtr<IPathGeometry>(arc), c.measure, c.from, c.to);
        EXPECT_FALSE(w.IsValid()) << c.measure << " " << c.from << " " << c.to;
    }
    CPathWindow none(RtSharedPtr<IPathGeometry>(), 0, 0.0, 0.0);
    EXPECT_FALSE(none.IsValid());
    EXPECT_EQ(none.GetLinearLength(), 0.0);
    // Without an inner path there is no ratio between the lengths, and the conversion answers -1
    // even for length 0.
    EXPECT_EQ(none.LinearToPathLength(0.0), -1.0);
}

TEST(DerivedPathTest, DerivativesEqualCentralDifferencesOfTheirOwnPositions) {
    RtSharedPtr<IPathGeometry> arc = Arc(0.7);
    RtSharedPtr<IPathGeometry> arc3 = Arc(0.0, 768);
    CPathWindow window(RtSharedPtr<IPathGeometry>(arc), kWindowByPathLength, 0.4, 3.9);
    // The braces are needed: with parentheses this line would declare a function with a parameter
    // named arc. The window above has further arguments that cannot be read as parameters, so it
    // does not need them.
    CReversedPath reversed{RtSharedPtr<IPathGeometry>(arc)};
    RtVector<double> offsets;
    offsets.Resize(3);
    offsets[0] = 1.0, offsets[1] = -2.0, offsets[2] = 0.5;
    COffsetPath offset(RtSharedPtr<IPathGeometry>(arc), offsets);
    const double d[3] = {0.3, -1.2, 2.0};
    CTranslatedPath translated(RtSharedPtr<IPathGeometry>(arc3), d);
    // A polar chart goes through the frame.
    RtSharedPtr<IPathGeometry> polar =
        MakeShared<LinearCoordinatePath>(kMcsChartRP, std::vector<double>{1.5, 0.2}, std::vector<double>{0.8, 1.1});
    CTranslatedPath translatedPolar(RtSharedPtr<IPathGeometry>(polar), d);
    // A turning frame (Y, Z and the angle about x): the twists must move
    // with the frame.
    const double dyz[3] = {0.0, -1.2, 2.0};
    // At u = 0.5 the inner path stands at y = 0.45, z = 0.1 and angle 0.75, so the moved one must
    // give -0.75, 2.1 and 0.75. The x part of the shift is 0 because this chart has no coordinate
    // for it.
    RtSharedPtr<IPathGeometry> turning = MakeShared<LinearCoordinatePath>(
        kMcsChartYZA, std::vector<double>{0.2, 0.3, 0.1}, std::vector<double>{0.5, -0.4, 1.3});
    CTranslatedPath translatedTurning(RtSharedPtr<IPathGeometry>(turning), dyz);
    const Jets moved = At(translatedTurning, 0.5), original = At(*turning, 0.5);
    EXPECT_NEAR(moved.p[0], original.p[0] - 1.2, 1e-12);
    EXPECT_NEAR(moved.p[1], original.p[1] + 2.0, 1e-12);
    EXPECT_NEAR(moved.p[2], original.p[2], 1e-12);
    ASSERT_TRUE(window.IsValid());
    ASSERT_TRUE(reversed.IsValid());
    ASSERT_TRUE(offset.IsValid());
    ExpectDerivativesMatchDifferences(window, "window");
    ExpectDerivativesMatchDifferences(reversed, "reversed");
    ExpectDerivativesMatchDifferences(offset, "offset");
    ExpectDerivativesMatchDifferences(translated, "translated");
    ExpectDerivativesMatchDifferences(translatedPolar, "translated polar");
    ExpectDerivativesMatchDifferences(translatedTurning, "translated turning frame");
}

TEST(DerivedPathTest, ReversedPathRunsBackwards) {
    RtSharedPtr<IPathGeometry> arc = Arc(0.9);
    CReversedPath reversed{RtSharedPtr<IPathGeometry>(arc)};
    EXPECT_EQ(reversed.GetPathKind(), kPathKindReversed);
    for (double u : {0.0, 0.25, 0.6}) {
        const Jets a = At(reversed, u), b = At(*arc, 1.0 - u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(a.p[i], b.p[i]);
            // By the chain rule for 1 - u, odd orders change sign and even orders keep it. The
            // third derivative is covered by the difference test.
            EXPECT_EQ(a.d1[i], -b.d1[i]);
            EXPECT_EQ(a.d2[i], b.d2[i]);
        }
    }
    // Lengths count from the reversed start: linear x lies at inner L - x.
    const double L = arc->GetLinearLength(), P = arc->GetPathLength();
    const double u = ParamAtLinear(reversed, 1.0);
    // With L = 5, length 1 from the reversed start is length 4 on the arc, at parameter 0.8, so
    // the reversed path must answer 0.2.
    EXPECT_NEAR(u, 1.0 - ParamAtLinear(*arc, L - 1.0), 1e-15);
    EXPECT_NEAR(reversed.LinearToPathLength(1.0), P / L, 1e-12);
    EXPECT_NEAR(reversed.PathToLinearLength(P / L), 1.0, 1e-12);
    CReversedPath none{RtSharedPtr<IPathGeometry>()};
    EXPECT_FALSE(none.IsValid());
    Jets untouched;
    // A marker value: Evaluate without an inner path must leave the output as it was, and must
    // also accept null for the orders not wanted.
    untouched.p[0] = 42;
    none.Evaluate(0.5, untouched.p, nullptr, nullptr, nullptr);
    EXPECT_EQ(untouched.p[0], 42);
}

TEST(DerivedPathTest, OffsetsAddUpAndMustMatchTheCoordinates) {
    RtSharedPtr<IPathGeometry> arc = Arc(0.5);  // x, y and one axis
    RtVector<double> first;
    first.Resize(3);
    first[0] = 1, first[1] = 2, first[2] = 3;
    RtSharedPtr<COffsetPath> once = MakeShared<COffsetPath>(RtSharedPtr<IPathGeometry>(arc), first);
    // The constructor takes the contents out of the caller's vector, so a list has to be filled
    // again before it can serve another path.
    EXPECT_TRUE(first.Empty());
    RtVector<double> second;
    second.Resize(3);
    second[0] = 0.5, second[1] = -4, second[2] = 10;
    COffsetPath twice(RtSharedPtr<IPathGeometry>(once), second);
    ASSERT_TRUE(twice.IsValid());
    EXPECT_EQ(twice.InnerPath().Get(), arc.Get());
    const Jets a = At(twice, 0.4), b = At(*arc, 0.4);
    // The offsets are merged into one list on the arc: 1 + 0.5, 2 - 4 and 3 + 10. Exact equality
    // relies on this, since adding two offsets one after the other could round differently.
    EXPECT_EQ(a.p[0], b.p[0] + 1.5);
    EXPECT_EQ(a.p[1], b.p[1] - 2.0);
    EXPECT_EQ(a.p[2], b.p[2] + 13.0);
    EXPECT_EQ(a.d1[0], b.d1[0]);
    EXPECT_FALSE(twice.CanFillPositionSet());
    HRESULT r = S_OK_;
    PositionSet set;
    twice.FillPositionSet(r, 0.5, set);
    EXPECT_EQ(r, kHrPathNotImplemented);
    RtVector<double> shortList;
    shortList.Resize(2);
    // Two offsets for three coordinates: the additional axis counts and needs an entry of its own.
    COffsetPath bad(RtSharedPtr<IPathGeometry>(arc), shortList);
    EXPECT_FALSE(bad.IsValid());
}

// Offsets and translations keep the lengths, so they keep the inner path's
// joints; a window or a reversed path answers none.
TEST(DerivedPathTest, JointsPassThroughWhatKeepsTheLengths) {
    // The right-angled corner with radius 1 cuts tan(45 degrees) = 1 off both lines. That leaves a
    // line of 3, an arc of 1.5708 and a line of 2, with joints at 3 and 4.5708.
    RtSharedPtr<IPathGeometry> polyline = MakeShared<test_paths::AnalyticPath>(
        test_paths::RoundedPolyline({{0, 0, 0}, {4, 0, 0}, {4, 3, 0}}, 1.0), McsChartType(768));
    ASSERT_EQ(polyline->GetJointCount(), 2u);  // line, arc, line
    const double offset[3] = {1, 2, 3};
    CTranslatedPath moved(RtSharedPtr<IPathGeometry>(polyline), offset);
    RtVector<double> shift;
    shift.Resize(3);
    shift[0] = 5;
    COffsetPath shifted(RtSharedPtr<IPathGeometry>(polyline), shift);
    for (IPathGeometry* p : {static_cast<IPathGeometry*>(&moved), static_cast<IPathGeometry*>(&shifted)}) {
        ASSERT_EQ(p->GetJointCount(), 2u);
        EXPECT_NEAR(p->GetJointPathLength(0), 3.0, 1e-12);
        EXPECT_EQ(p->GetJointPathLength(0), polyline->GetJointPathLength(0));
        EXPECT_EQ(p->GetJointPathLength(1), polyline->GetJointPathLength(1));
    }
    CReversedPath reversed{RtSharedPtr<IPathGeometry>(polyline)};
    // Both joints lie inside 0.5 to 5.0, so the count of 0 below is not due to the chosen bounds.
    CPathWindow window(RtSharedPtr<IPathGeometry>(polyline), kWindowByPathLength, 0.5, 5.0);
    EXPECT_EQ(reversed.GetJointCount(), 0u);
    EXPECT_EQ(window.GetJointCount(), 0u);
}

TEST(DerivedPathTest, TranslationMovesTheCartesianCoordinatesOfTheChart) {
    const double d[3] = {1.0, -2.0, 3.0};
    struct Case {
        McsChartType chart;
        std::vector<double> p0;
        std::vector<double> moved;
    };
    const std::vector<Case> cases = {
        {kMcsChartXYZC, {0.1, 0.2, 0.3, 0.4}, {1.1, -1.8, 3.3, 0.4}},
        {kMcsChartXY, {0.1, 0.2}, {1.1, -1.8}},
        {kMcsChartXYC, {0.1, 0.2, 0.4}, {1.1, -1.8, 0.4}},
        {kMcsChartXYZ, {0.1, 0.2, 0.3}, {1.1, -1.8, 3.3}},
    };
    for (const Case& c : cases) {
        // With a zero slope the path stands still at p0, so the expected values hold for any u.
        // Planar charts ignore the z part of the shift, and the angle stays as it is.
        RtSharedPtr<IPathGeometry> inner =
            MakeShared<LinearCoordinatePath>(c.chart, c.p0, std::vector<double>(c.p0.size(), 0.0));
        CTranslatedPath t(RtSharedPtr<IPathGeometry>(inner), d);
        Jets j = At(t, 0.5);
        for (size_t i = 0; i < c.moved.size(); ++i) EXPECT_NEAR(j.p[i], c.moved[i], 1e-15) << c.chart << " " << i;
    }
    // Through the frame: the polar point moves by d in the plane.
    RtSharedPtr<IPathGeometry> polar =
        MakeShared<LinearCoordinatePath>(kMcsChartRP, std::vector<double>{2.0, 0.5}, std::vector<double>{0.0, 0.0});
    CTranslatedPath t(RtSharedPtr<IPathGeometry>(polar), d);
    const Jets j = At(t, 0.5);
    // Radius and angle both change, so the result is compared in Cartesian form: x = 1.7552 + 1 =
    // 2.7552 and y = 0.9589 - 2 = -1.0411.
    EXPECT_NEAR(j.p[0] * std::cos(j.p[1]), 2.0 * std::cos(0.5) + 1.0, 1e-12);
    EXPECT_NEAR(j.p[0] * std::sin(j.p[1]), 2.0 * std::sin(0.5) - 2.0, 1e-12);
    EXPECT_EQ(TranslatedCoordinateCount(1536), 3);
    EXPECT_EQ(TranslatedCoordinateCount(1548), 0);
}

TEST(PositionSetFrameTest, EntriesFollowTheMovedFrame) {
    PositionSet set;
    set.entryCount = 2;
    set.entries[0].chart = CreateMcsChart(kMcsChartXYZ);
    set.entries[1].chart = CreateMcsChart(kMcsChartXY);
    // Only the pose is given a position; the entries' values must come from the update call, each
    // in its own chart. The XY entry takes x and y and leaves out z.
    set.pose.t = {1.0, 2.0, 3.0};
    ASSERT_EQ(UpdatePositionSetEntriesFromFrame(set, nullptr), S_OK_);
    EXPECT_EQ(set.entries[0].valueCount, 3u);
    EXPECT_NEAR(set.entries[0].values[2], 3.0, 1e-15);
    EXPECT_NEAR(set.entries[1].values[1], 2.0, 1e-15);
}

}  // namespace derived_paths_test
}  // namespace
