/*
 * Checks track elements by the poses they return: a straight line, the standard curve, and copies
 * of both shifted sideways. Poses are taken at u from 0 to 1 and follow the element's functions,
 * chart and placement. The curve is held against curve_law, with headings allowed more slack where
 * the published end samples are in reach. Offset copies are judged by their distance from the
 * original and by their length.
 */
#include "kinematics/tracks/track_elements.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "kinematics/tracks/curve_law.h"

namespace track_elements_test_detail {

double HeadingOf(const Pose2D& p) { return std::atan2(p.s, p.c); }

// remainder folds the difference into -pi to pi, so headings of pi and -pi count as equal.
double AngleGap(double a, double b) { return std::fabs(std::remainder(a - b, 2.0 * std::numbers::pi)); }

// Distance from q to the law curve near arc length s0 (golden-section
// search over +-2).
double DistanceToLaw(double qx, double qy, double s0) {
    const curve_law::LawCurve& law = curve_law::Law();
    auto dist = [&](double s) {
        const curve_law::Point p = law.At(s);
        return std::hypot(qx - p.x, qy - p.y);
    };
    double a = std::fmax(0.0, s0 - 2.0), b = std::fmin(500.0, s0 + 2.0);
    // Each round keeps 0.618 of the interval, and after 80 rounds only rounding is left of a width
    // of 4 at most. This needs a single minimum within 2 of s0, so s0 must already be close.
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    for (int k = 0; k < 80; ++k) {
        const double c = b - g * (b - a), d = a + g * (b - a);
        if (dist(c) < dist(d)) b = d;
        else a = c;
    }
    return dist(0.5 * (a + b));
}

}  // namespace track_elements_test_detail

TEST(TrackLineElement, LengthPoseAndOffset) {
    using namespace track_elements_test_detail;
    RtSharedPtr<CTrackElement> line = MakeTrackLine(0.0, 0.0, 120.0, 0.0);
    EXPECT_EQ(line->Kind(), TrackElementKind::kLine);
    EXPECT_EQ(line->Length(), 120.0);
    Pose2D p;
    const double u = 0.25;
    line->PoseAt(p, u);
    EXPECT_EQ(p.s, 0.0);
    EXPECT_EQ(p.c, 1.0);
    EXPECT_DOUBLE_EQ(p.x, 30.0);
    EXPECT_EQ(p.y, 0.0);
    // Placed: the pose follows the placement.
    line->SetPlacement({1.0, 0.0, 5.0, 7.0});
    line->PoseAt(p, u);
    // Pose fields are s, c, x, y: a quarter turn at (5, 7). The local point (30, 0) turns into (0,
    // 30) and lands on (5, 37).
    EXPECT_NEAR(p.x, 5.0, 1e-12);
    EXPECT_NEAR(p.y, 37.0, 1e-12);
    EXPECT_NEAR(HeadingOf(p), std::numbers::pi / 2, 1e-12);

    const double d = 15.0;
    const double left[2] = {0.0, 1.0};
    RtSharedPtr<CTrackElement> off;
    // The direction is given in the line's own frame. After the quarter turn its left, (0, 1),
    // points along -x, which takes x from 5 to -10.
    line->MakeOffset(off, d, left);
    ASSERT_TRUE(off);
    EXPECT_EQ(off->Length(), 120.0);
    const double start = 0.0, end = 1.0;
    off->PoseAt(p, start);
    EXPECT_NEAR(p.x, 5.0 - 15.0, 1e-12);
    EXPECT_NEAR(p.y, 7.0, 1e-12);
    off->PoseAt(p, end);
    EXPECT_NEAR(p.x, -10.0, 1e-12);
    EXPECT_NEAR(p.y, 127.0, 1e-12);
}

TEST(TrackLineElement, SkewLineKeepsHeadingZeroAndShiftsBothEnds) {
    RtSharedPtr<CTrackElement> line = MakeTrackLine(0.0, 0.0, 3.0, 4.0);
    EXPECT_DOUBLE_EQ(line->Length(), 5.0);
    Pose2D p;
    const double u = 1.0;
    line->PoseAt(p, u);
    // The line reaches (3, 4) through its coordinates alone; the heading stays 0 and does not
    // follow the slope.
    EXPECT_EQ(p.s, 0.0);
    EXPECT_EQ(p.c, 1.0);
    const double d = 2.0;
    const double dir[2] = {1.0, 0.0};
    RtSharedPtr<CTrackElement> off;
    line->MakeOffset(off, d, dir);
    off->PoseAt(p, u);
    EXPECT_DOUBLE_EQ(p.x, 5.0);
    EXPECT_DOUBLE_EQ(p.y, 4.0);
}

TEST(TrackElementFunctions, SetFunctionAndChartRules) {
    RtSharedPtr<CTrackElement> line = MakeTrackLine(0.0, 0.0, 10.0, 0.0);
    RtSharedPtr<CCurveFunction> f = MakeShared<CLinearFunction>(1.0, 2.0);
    line->SetFunction(2, f);  // past the count: ignored
    EXPECT_EQ(f.UseCount(), 1u);
    line->SetFunction(1, f);
    EXPECT_EQ(f.UseCount(), 2u);
    double out[2];
    const double u = 0.5;
    // Function 0 is still x, 0.5 * 10 = 5; the replaced function 1 gives 1 + 0.5 * (2 - 1) = 1.5.
    line->Evaluate(u, 0, out);
    EXPECT_EQ(out[0], 5.0);
    EXPECT_EQ(out[1], 1.5);
    line->SetChart(0xFFFF);
    EXPECT_EQ(line->Chart(), nullptr);
    // Filled with 9 to show that PoseAt writes an identity pose when there is no chart, instead of
    // leaving p as it was.
    Pose2D p{9, 9, 9, 9};
    line->PoseAt(p, u);
    EXPECT_EQ(p.s, 0.0);
    EXPECT_EQ(p.c, 1.0);
    EXPECT_EQ(p.x, 0.0);
    EXPECT_EQ(p.y, 0.0);
}

TEST(TrackStandardCurveElement, LengthAndPosesAgainstTheLaw) {
    using namespace track_elements_test_detail;
    RtSharedPtr<CTrackElement> curve = MakeStandardCurve();
    const auto& sc = static_cast<const CTrackStandardCurve&>(*curve);
    EXPECT_NEAR(curve->Length(), 500.0, 1e-4);
    EXPECT_EQ(sc.ArcLength()[0], 0.0);
    Pose2D p;
    const double zero = 0.0, one = 1.0, half = 0.5;
    curve->PoseAt(p, zero);
    EXPECT_EQ(p.s, 0.0);
    EXPECT_EQ(p.c, 1.0);
    curve->PoseAt(p, one);
    EXPECT_EQ(p.c, -1.0);
    // The mirror image of the first sample, not the table's own last entry of -133.366654.
    EXPECT_EQ(p.y, -133.366734);
    curve->PoseAt(p, half);
    EXPECT_NEAR(HeadingOf(p), -std::numbers::pi / 2, 1e-3);
    const curve_law::LawCurve& law = curve_law::Law();
    double worstPos = 0.0, worstAngle = 0.0;
    for (int k = 0; k <= 1000; ++k) {
        // Without the shift each u would fall on a sample, 5k; the shift of 0.185 sample makes
        // PoseAt work between samples. At k = 1000 it would leave the range.
        const double u = k / 1000.0 + (k < 1000 ? 0.37e-4 : 0.0);
        curve->PoseAt(p, u);
        const curve_law::Point q = law.At(500.0 * u);
        worstPos = std::fmax(worstPos, std::hypot(p.x - q.x, p.y - q.y));
        worstAngle = std::fmax(worstAngle, AngleGap(HeadingOf(p), curve_law::Heading(500.0 * u)));
    }
    EXPECT_LT(worstPos, 1e-4);
    EXPECT_LT(worstAngle, 1e-3);
    // On the arc the points keep the radius about the centre.
    for (double u : {0.2, 0.35, 0.5, 0.65, 0.8}) {
        curve->PoseAt(p, u);
        EXPECT_NEAR(std::hypot(p.x - curve_law::kCentreX, p.y), curve_law::kRadius, 2e-3) << u;
    }
    // Headings run from 0 down to -pi without a jump.
    const CCurveFunction* heading = curve->Function(2);
    ASSERT_NE(heading, nullptr);
    double prev = heading->Evaluate(zero, 0);
    for (int k = 1; k <= 5000; ++k) {
        const double u = k / 5000.0;
        const double h = heading->Evaluate(u, 0);
        ASSERT_LE(h, prev + 1e-4) << k;
        // One sample turns by at most 0.1 * pi / 416, about 7.6e-4, so 1e-3 catches a jump between
        // neighbours.
        ASSERT_LT(prev - h, 1e-3) << k;
        // The published end samples sit 1e-5 off the law; stencils that
        // reach them see it.
        const double tolerance = k > 40 && k < 4960 ? 1e-6 : 1e-4;
        ASSERT_LT(AngleGap(h, curve_law::Heading(500.0 * u)), tolerance) << k;
        prev = h;
    }
}

TEST(TrackStandardCurveElement, OffsetCopyKeepsItsDistance) {
    using namespace track_elements_test_detail;
    RtSharedPtr<CTrackElement> curve = MakeStandardCurve();
    const double left[2] = {0.0, 1.0};
    for (double d : {0.0, 25.0, 60.0}) {
        RtSharedPtr<CTrackElement> off;
        curve->MakeOffset(off, d, left);
        ASSERT_TRUE(off);
        EXPECT_EQ(off->Kind(), TrackElementKind::kSampled);
        Pose2D p;
        for (int k = 0; k <= 5000; k += 125) {
            const double u = k / 5000.0;
            off->PoseAt(p, u);
            ASSERT_NEAR(DistanceToLaw(p.x, p.y, 500.0 * u), d, 2e-4) << d << " " << k;
            // Outside the clockwise turn: farther from the arc's centre.
            if (k >= 875 && k <= 4125) {
                // Samples 875 to 4125 are 87.5 to 412.5 along the curve, inside the arc, which
                // runs from 84 to 416.
                ASSERT_NEAR(std::hypot(p.x - curve_law::kCentreX, p.y), curve_law::kRadius + d, 3e-3);
            }
        }
        // The sideways copy of a curve measures 500 + d pi.
        EXPECT_NEAR(off->Length(), 500.0 + d * std::numbers::pi, 2e-3) << d;
        RtSharedPtr<CTrackElement> again;
        // A sampled element makes no further offset and leaves the handle empty, so offsets have
        // to be taken from the original curve.
        off->MakeOffset(again, d, left);
        EXPECT_FALSE(again);
    }
}
