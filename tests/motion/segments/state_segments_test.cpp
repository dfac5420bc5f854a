/*
 * Builds pairs of motion states on small charts, hands them to the segment builders and compares
 * the finished segments at u = 0 and u = 1 with what the states ask for. The builders deliver into
 * a TestComposite, which keeps the descriptor and the segments that fit and counts descriptor
 * calls, so a test sees both the path and whether a refused build touched it. End derivatives are
 * compared after scaling by T = distance / speed, raised to the order of the derivative. Further
 * tests take the tangent scaling alone, the orientation segment alone, and the builders while
 * allocations fail.
 */
#include "motion/segments/state_segments.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "math/frames/frame_algebra.h"
#include "motion/motion_test_charts.h"
#include "motion/segments/segment_test_support.h"
#include "motion/states/state_conversion.h"

namespace {
namespace state_segments_test {

using segment_test::LiveBlocks;
using segment_test::TestComposite;

// A state of the chart with `axes` additional axes; the coordinates and their
// rates from the rows (each row holds chart coordinates, then the axes).
CMotionState MakeState(const RtSharedPtr<CMcsChart>& chart, uint32_t axes, const std::vector<double>& p,
                       const std::vector<double>& v, const std::vector<double>& a, const std::vector<double>& j) {
    // Setting the descriptor sizes the four vectors, so it has to come before the values are
    // written. The loops run over the vectors' counts, not the rows' sizes: a row must hold at
    // least 3 values for XYZ without axes, or 4 + axes for XYZC.
    CMotionState s;
    StateDescriptor d;
    d.chart = chart;
    d.additionalAxisCount = axes;
    SetStateDescriptor(s, d);
    for (uint64_t i = 0; i < s.position.Count(); ++i) s.position[i] = p[i];
    for (uint64_t i = 0; i < s.velocity.Count(); ++i) s.velocity[i] = v[i], s.acceleration[i] = a[i], s.jerk[i] = j[i];
    // Brings the frame in line with the coordinates up to jerk, because the Cartesian tests read
    // pose and rates from the frame. A failure here is recorded but does not stop the test, and
    // the state is still returned.
    EXPECT_EQ(UpdateFrameStateFromCoordinates(s, 3), S_OK_);
    return s;
}

double Norm3(const double* x) { return std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]); }

// Two XYZ states with the numbers the expected scaling is made of: the distance between the
// positions and the speed at either end.
struct XYZPair {
    CMotionState start, end;
    double distance, speed0, speed1;
};

XYZPair MakeXYZPair() {
    const RtSharedPtr<CMcsChart> chart = motion_test::MakerXYZ::Make();
    XYZPair s = {MakeState(chart, 0, {1, 2, 3}, {0.5, -1, 2}, {0.1, 0.2, -0.3}, {1, -2, 3}),
                 MakeState(chart, 0, {4, -2, 3.5}, {-1, 0.25, 0.5}, {0.4, 0, 0.2}, {-1, 0.5, 2}), 0, 0, 0};
    // The positions differ by (3, -4, 0.5), so the distance is sqrt(25.25), about 5.025. The
    // speeds are sqrt(5.25), about 2.291, and sqrt(1.3125), about 1.146. Both must stay nonzero,
    // since the tests divide by them.
    s.distance = std::sqrt(9 + 16 + 0.25);
    s.speed0 = std::sqrt(0.25 + 1 + 4);
    s.speed1 = std::sqrt(1 + 0.0625 + 0.25);
    return s;
}

TEST(QuinticBuilder, JoinsTheStatesWithTangentsAsLongAsTheirDistance) {
    XYZPair s = MakeXYZPair();
    TestComposite composite;
    HRESULT r = 1;
    // Factors of 1 and caps of -1: a negative cap leaves the tangent uncut, so the full scaling
    // shows at both ends.
    ASSERT_EQ(BuildQuinticSegment(r, composite, s.start, s.end, 1, 1, -1, -1), S_OK_);
    ASSERT_EQ(composite.segments.size(), 1u);
    EXPECT_TRUE(IsSameStateDescriptor(composite.descriptor, s.start.descriptor));
    EXPECT_TRUE(composite.IsReady());
    // T turns a rate per time into a rate per u: speed times T is the distance, so both end
    // tangents are about 5.025 long. Here T0 is about 2.193 and T1 about 4.386. Second derivatives
    // take the square, about 4.81 at the start and 19.2 at the end.
    const double T0 = s.distance / s.speed0, T1 = s.distance / s.speed1;
    std::vector<double> p, v, a, j;
    composite.Evaluate(0, p, v, a, j);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(p[i], s.start.position[i], 1e-12);
        EXPECT_NEAR(v[i], s.start.velocity[i] * T0, 1e-12);
        EXPECT_NEAR(a[i], s.start.acceleration[i] * T0 * T0, 1e-12);
    }
    composite.Evaluate(1, p, v, a, j);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(p[i], s.end.position[i], 1e-12);
        EXPECT_NEAR(v[i], s.end.velocity[i] * T1, 1e-12);
        EXPECT_NEAR(a[i], s.end.acceleration[i] * T1 * T1, 1e-11);
    }
    // The states themselves are left alone.
    EXPECT_EQ(s.start.velocity[0], 0.5);
}

TEST(SepticBuilder, ScalesJerksByTheCubeAndCapsAtSevenThirds) {
    XYZPair s = MakeXYZPair();
    TestComposite composite;
    HRESULT r = 1;
    // A NaN cap has to act like a negative one. If it cut the tangent or spread into it, the jerk
    // at the start would not be the state's jerk times T0 cubed, about 10.5.
    ASSERT_EQ(BuildSepticSegment(r, composite, s.start, s.end, 1, 1, std::nan(""), -1), S_OK_);
    const double T0 = s.distance / s.speed0;
    std::vector<double> p, v, a, j;
    composite.Evaluate(0, p, v, a, j);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(j[i], s.start.jerk[i] * T0 * T0 * T0, 1e-10);
    // Tangents of length D under caps D / 5: cut to the multiple of the cap.
    const double L = s.distance / 5;
    struct {
        bool septic;
        double multiple;
    } cases[] = {{false, 2.5}, {true, 7.0 / 3}};
    for (const auto& c : cases) {
        // Each case needs a new composite: one that already holds a three-dimensional segment
        // refuses the next, as 3 + 3 exceeds the three positions of the XYZ descriptor.
        TestComposite capped;
        if (c.septic) BuildSepticSegment(r, capped, s.start, s.end, 1, 1, L, L);
        else BuildQuinticSegment(r, capped, s.start, s.end, 1, 1, L, L);
        ASSERT_EQ(r, S_OK_);
        capped.Evaluate(0, p, v, a, j);
        EXPECT_NEAR(Norm3(v.data()), c.multiple * L, 1e-12);
        capped.Evaluate(1, p, v, a, j);
        EXPECT_NEAR(Norm3(v.data()), c.multiple * L, 1e-12);
    }
    // A zero cap stops the moving start.
    TestComposite stopped;
    // The cap of 0 belongs to the start alone; the end keeps -1 and stays uncut. The start's speed
    // is nonzero, so a zero tangent can come from nothing but the cap.
    BuildQuinticSegment(r, stopped, s.start, s.end, 1, 1, 0, -1);
    stopped.Evaluate(0, p, v, a, j);
    EXPECT_EQ(Norm3(v.data()), 0.0);
}

// All refused calls share one composite, and its descriptor count and segment list are looked at
// once at the end. A builder that set the descriptor before checking its input would be caught
// there.
TEST(CoordinateBuilders, RefuseNegativeFactorsAndForeignDescriptorsLeavingTheCompositeAlone) {
    XYZPair s = MakeXYZPair();
    CMotionState planar = MakeState(motion_test::MakerXY::Make(), 0, {0, 0}, {1, 0}, {0, 0}, {0, 0});
    // The same chart object as the start, with one additional axis: a descriptor that differs in
    // the axis count alone must be refused too.
    CMotionState moreAxes = MakeState(s.start.descriptor.chart, 1, {1, 2, 3, 4}, {0, 0, 0, 0}, {0, 0, 0, 0},
                                      {0, 0, 0, 0});
    TestComposite composite;
    HRESULT r = 1;
    EXPECT_EQ(BuildQuinticSegment(r, composite, s.start, s.end, 1, -0.5, -1, -1), kHrSegmentDoesNotFit);
    EXPECT_EQ(BuildQuinticSegment(r, composite, s.start, s.end, -1, 1, -1, -1), kHrSegmentDoesNotFit);
    EXPECT_EQ(BuildSepticSegment(r, composite, s.start, s.end, 1, -0.5, -1, -1), kHrSegmentDoesNotFit);
    EXPECT_EQ(BuildQuinticSegment(r, composite, s.start, planar, 1, 1, -1, -1), kHrSegmentDoesNotFit);
    EXPECT_EQ(BuildSepticSegment(r, composite, s.start, moreAxes, 1, 1, -1, -1), kHrSegmentDoesNotFit);
    EXPECT_EQ(BuildCartesianQuinticSegments(r, composite, s.start, moreAxes, 1, 1, -1, -1), kHrSegmentDoesNotFit);
    EXPECT_EQ(BuildCartesianQuinticSegments(r, composite, s.start, s.end, -1, 1, -1, -1), kHrSegmentDoesNotFit);
    // A state whose vectors are shorter than its velocity count.
    CMotionState cut = s.end;
    // Leaves three velocities beside a single acceleration. A builder that trusted the velocity
    // count would read past the end of the acceleration vector.
    ResizeAxisValueVector(cut.acceleration, 1);
    EXPECT_EQ(BuildQuinticSegment(r, composite, s.start, cut, 1, 1, -1, -1), kHrSegmentDoesNotFit);
    EXPECT_EQ(composite.descriptorCalls, 0);
    EXPECT_TRUE(composite.segments.empty());
}

TEST(TangentScaling, StatesAtOnePlaceUseTheCoordinateDistanceAndMetricTwo) {
    const RtSharedPtr<CMcsChart> chart = motion_test::MakerXYZC::Make();
    // Same origin, turned by 0.6 about z, axis moved by 0.8: distance 1.
    CMotionState a = MakeState(chart, 1, {1, 1, 1, 0, 0}, {0, 0, 0, 0.5, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0});
    CMotionState b = MakeState(chart, 1, {1, 1, 1, 0.6, 0.8}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0});
    // T0 and T1 go in as factors and come back scaled. The origins coincide, so the distance is
    // taken over the coordinates: sqrt(0.36 + 0.64) = 1. Metric 2 counts the turn rate twice, so
    // the start's speed is sqrt(2 * 0.25), about 0.707, and T0 becomes 2 / 0.707, about 2.83.
    double T0 = 2, T1 = 3;
    ScaleTangentsToDistance(a, b, T0, T1);
    EXPECT_NEAR(T0, 2 * 1.0 / std::sqrt(SquaredSpeedNorm(a, 2)), 1e-12);
    // With no speed there is nothing to divide by, so the factor comes back unchanged.
    EXPECT_EQ(T1, 3.0);  // at rest
}

// XYZC states with two additional axes: x y z C, then the axes.
struct PosePair {
    CMotionState start, end;
};

// `axes` may be at most 2: the other rows are resized to 4 + axes, but the jerk row `zero` keeps
// its six values and MakeState reads 4 + axes of them.
PosePair MakePosePair(uint32_t axes) {
    const RtSharedPtr<CMcsChart> chart = motion_test::MakerXYZC::Make();
    std::vector<double> p0 = {0, 0, 1, 0.2, 5, -5}, v0 = {1, 2, 0, 0.5, 1, -1}, a0 = {0.5, 0, 0, 0.1, 0, 2},
                        p1 = {3, 4, 1, 1.0, 6, -4}, v1 = {0, 1, 1, -0.3, 2, 0}, a1 = {0, 0, 1, 0, 1, 1},
                        zero(6, 0.0);
    p0.resize(4 + axes), v0.resize(4 + axes), a0.resize(4 + axes);
    p1.resize(4 + axes), v1.resize(4 + axes), a1.resize(4 + axes);
    return {MakeState(chart, axes, p0, v0, a0, zero), MakeState(chart, axes, p1, v1, a1, zero)};
}

TEST(CartesianBuilder, AppendsOriginOrientationAndAxesMeetingBothStates) {
    for (uint32_t axes : {2u, 0u}) {
        PosePair s = MakePosePair(axes);
        TestComposite composite;
        HRESULT r = 1;
        ASSERT_EQ(BuildCartesianQuinticSegments(r, composite, s.start, s.end, 1, 1, -1, -1), S_OK_);
        // Without additional axes no third segment is added, not even one of dimension 0.
        ASSERT_EQ(composite.segments.size(), axes ? 3u : 2u);
        EXPECT_EQ(composite.segments[0]->GetPositionDimension(), 3u);
        EXPECT_EQ(composite.segments[1]->GetPositionDimension(), 9u);
        EXPECT_EQ(composite.segments[1]->GetDerivativeDimension(), 3u);
        if (axes) {
            EXPECT_EQ(composite.segments[2]->GetPositionDimension(), 2u);
        }
        EXPECT_TRUE(composite.IsReady());
        // The composite's descriptor counts no additional axes; they are part of its chart's own
        // coordinates. With two axes that makes 12 + 2 positions, while the states themselves have
        // 4 + 2.
        EXPECT_EQ(composite.descriptor.additionalAxisCount, 0u);
        EXPECT_EQ(PositionSizeOfDescriptor(composite.descriptor), 12 + axes);

        std::vector<double> p, v, a, j;
        for (int end = 0; end < 2; ++end) {
            const CMotionState& state = end ? s.end : s.start;
            // In p the origin takes places 0 to 2, the rotation matrix 3 to 11 and the axes 12 on.
            // The orientation has three derivatives for its nine positions, so in v, a and j the
            // axes start at 6, not 12.
            composite.Evaluate(end, p, v, a, j);
            const double t[3] = {state.frame.pose.t.x, state.frame.pose.t.y, state.frame.pose.t.z};
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], t[i], 1e-12);
            for (int i = 0; i < 9; ++i) EXPECT_NEAR(p[3 + i], state.frame.pose.R.m[i], 1e-12);
            for (uint32_t i = 0; i < axes; ++i) EXPECT_NEAR(p[12 + i], state.position[4 + i], 1e-12);
            for (int i = 0; i < 3; ++i) EXPECT_EQ(j[3 + i], 0.0);
        }
        // Origin velocity at the start: the start's, times distance over speed.
        const Vec3 d = s.end.frame.pose.t - s.start.frame.pose.t;
        const Vec3 vo = OriginDerivativeOfMotionState(s.start, 1);
        // The origin moves by (3, 4, 0), a distance of 5, at a starting speed of sqrt(1 + 4), so
        // T0 = sqrt(5), about 2.236. This one factor scales origin, orientation and axes alike;
        // separate factors would break the timing between them. The turn rate becomes about 1.118.
        const double T0 = std::sqrt(Dot(d, d)) / std::sqrt(Dot(vo, vo));
        composite.Evaluate(0, p, v, a, j);
        EXPECT_NEAR(v[0], vo.x * T0, 1e-12);
        EXPECT_NEAR(v[1], vo.y * T0, 1e-12);
        EXPECT_NEAR(v[2], vo.z * T0, 1e-12);
        EXPECT_NEAR(v[5], 0.5 * T0, 1e-12);  // the turn rate about z
        for (uint32_t i = 0; i < axes; ++i) EXPECT_NEAR(v[6 + i], s.start.velocity[4 + i] * T0, 1e-12);
    }
}

TEST(OrientationSegment, TurnsBetweenTheFramesAtItsAngularVelocity) {
    // `b` starts as a copy of `a`, so both ends share the angular acceleration (0, 0.1, 0); just
    // the rotation and the angular velocity are replaced.
    FrameState a = {kIdentityFrame, {{0, 0, 0}, {0.3, 0, 0.5}}, {{0, 0, 0}, {0, 0.1, 0}}, {}}, b = a;
    RotationAboutX(b.pose.R, 0.8);
    b.vel.w = {0.2, -0.1, 0};
    OrientationSegment s(BuildOrientationHermite(a, b));
    EXPECT_EQ(s.GetPositionDimension(), 9u);
    EXPECT_EQ(s.GetDerivativeDimension(), 3u);
    EXPECT_TRUE(s.IsValid());
    EXPECT_FALSE(s.IsLinear());
    // j is preset to 1, so the zeros expected below prove that the segment writes them.
    double R[9], w[3], al[3], j[3] = {1, 1, 1};
    for (int end = 0; end < 2; ++end) {
        // A null output is skipped, and the other outputs are still filled. The end rates come
        // back as given, with no scaling by a distance.
        s.Evaluate(end, R, w, nullptr, j);
        const FrameState& f = end ? b : a;
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(R[i], f.pose.R.m[i], 1e-12);
        EXPECT_NEAR(w[0], f.vel.w.x, 1e-12);
        EXPECT_NEAR(w[1], f.vel.w.y, 1e-12);
        EXPECT_NEAR(w[2], f.vel.w.z, 1e-12);
        for (double x : j) EXPECT_EQ(x, 0.0);
    }
    // The rate is the spatial angular velocity: [w]x = R' R^T; the
    // acceleration asked for alone is the one given with the rate.
    const double u = 0.4, h = 1e-5;
    double lo[9], hi[9], alone[3];
    s.Evaluate(u - h, lo, nullptr, nullptr, nullptr);
    s.Evaluate(u + h, hi, nullptr, nullptr, nullptr);
    s.Evaluate(u, R, w, al, nullptr);
    s.Evaluate(u, nullptr, nullptr, alone, nullptr);
    RotationMatrix d, Rt;
    // Despite its name Rt is a plain copy of R; the transposition happens in `product`, which
    // reads it as (col, k).
    for (int i = 0; i < 9; ++i) d.m[i] = (hi[i] - lo[i]) / (2 * h), Rt.m[i] = R[i];
    auto product = [&](int row, int col) {
        double sum = 0;
        for (int k = 0; k < 3; ++k) sum += d(row, k) * Rt(col, k);
        return sum;
    };
    // In the cross-product matrix of w, entry (2, 1) is w.x, (0, 2) is w.y and (1, 0) is w.z.
    EXPECT_NEAR(product(2, 1), w[0], 1e-8);
    EXPECT_NEAR(product(0, 2), w[1], 1e-8);
    EXPECT_NEAR(product(1, 0), w[2], 1e-8);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(alone[i], al[i]);
}

TEST(StateBuilders, AllocationFailureRaisesAndLeaksNothing) {
    PosePair s = MakePosePair(2);
    XYZPair x = MakeXYZPair();
    // Taken after the states are built, so that their own blocks count as already there.
    const int64_t before = LiveBlocks();
    for (int builder = 0; builder < 3; ++builder) {
        bool finished = false;
        // Moves the failing allocation one further on each round, until a builder gets through
        // without meeting it. The limit of 64 ends the loop if that never happens, and the check
        // on `finished` then fails.
        for (int64_t skip = 0; skip < 64 && !finished; ++skip) {
            {
                // Lives in an inner scope so that it releases its segments and descriptor before
                // the live blocks are compared.
                TestComposite composite;
                OrteliaInjectAllocFailure(skip, 1);
                try {
                    HRESULT r;
                    if (builder == 0) BuildCartesianQuinticSegments(r, composite, s.start, s.end, 1, 1, -1, -1);
                    if (builder == 1) BuildQuinticSegment(r, composite, x.start, x.end, 1, 1, -1, -1);
                    if (builder == 2) BuildSepticSegment(r, composite, x.start, x.end, 1, 1, -1, -1);
                    finished = true;
                } catch (const KyRaised& raised) {
                    EXPECT_EQ(raised.code, 0xE8910102u) << builder << " " << skip;
                }
                // Switched off on both ways out of the try block, so that a failure still pending
                // cannot hit later code.
                OrteliaInjectAllocFailure(0, 0);
            }
            EXPECT_EQ(LiveBlocks(), before) << builder << " " << skip;
        }
        EXPECT_TRUE(finished) << builder;
    }
}

}  // namespace state_segments_test
}  // namespace
