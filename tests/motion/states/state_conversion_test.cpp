/*
 * Checks the conversions of a motion state between charts against references obtained by other
 * routes. The sources are mostly states whose frame follows a random or polynomial motion, and the
 * expected values come from that frame, from finite differences of the motion or from numbers
 * worked out by hand. ChartDescriptor and SpatialSource build the inputs that several tests share.
 * The later tests drive a chart double, whose preset answers and recorded options show how seeds
 * and error codes pass through a conversion, and then count the chart references held by copied
 * position sets.
 */
#include "motion/states/state_conversion.h"

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "charts/classes/chart_factory.h"
#include "math/frames/frame_state.h"
#include "math/motion_jets.h"
#include "motion/motion_test_charts.h"

namespace {
namespace state_conversion_test {

using geotest::H4;
using geotest::H4Jet;
using geotest::MaxDiff;
using geotest::Rng;

StateDescriptor ChartDescriptor(RtSharedPtr<CMcsChart> chart, uint32_t axes) {
    StateDescriptor d;
    d.chart = chart;
    d.additionalAxisCount = axes;
    return d;
}

// A state of the XYZA test chart (kind 3) whose frame is the moving frame at
// time t, with axis values behind the chart's four.
CMotionState SpatialSource(const geotest::Motion& m, double t, uint32_t axes) {
    CMotionState s;
    // The descriptor goes in before any value, since it decides where the chart part ends and the
    // axis values begin.
    SetStateDescriptor(s, ChartDescriptor(motion_test::MakerXYZA::Make(), axes));
    // The chart's own four coordinates are not filled here, so a conversion that read them instead
    // of the frame would miss the expected values.
    s.frame = geotest::StateOf(m.At(t));
    for (uint32_t k = 0; k < axes; ++k) {
        // The bases 10, 20 and 30 keep the three orders apart: with two axes, position ends in 10,
        // 11 and velocity in 20, 21, so a swapped order or a shifted index shows up in a
        // comparison.
        s.position.Data()[4 + k] = 10.0 + k;
        s.velocity.Data()[4 + k] = 20.0 + k;
        s.acceleration.Data()[4 + k] = 30.0 + k;
    }
    return s;
}

TEST(StateConversion, GenericPoseAndBackGivesTheFrame) {
    Rng rng(21);
    for (int trial = 0; trial < 20; ++trial) {
        // The last two arguments run through the pairs (0, 1), (1, 2) and (2, 0) as the trials go
        // on.
        const geotest::Motion m = geotest::Motion::Random(rng, trial % 3, (trial + 1) % 3);
        const CMotionState source = SpatialSource(m, rng.Uniform(-1, 1), 2);
        CMotionState pose;
        ConvertMotionStateToGenericPose(pose, source, 0);
        EXPECT_EQ(pose.descriptor.additionalAxisCount, 0u);
        // A pose takes 12 position values but 6 velocity values, and the two axes follow: 12 + 2 =
        // 14 and 6 + 2 = 8. The second axis is therefore at index 13 in position and at index 7 in
        // acceleration. ASSERT ends the test before an indexed read could leave a shorter vector.
        ASSERT_EQ(pose.position.Count(), 14u);
        ASSERT_EQ(pose.velocity.Count(), 8u);
        EXPECT_EQ(MaxDiff(pose.frame.pose, kIdentityFrame), 0.0);   // left for the caller
        EXPECT_EQ(pose.position.Data()[13], 11.0);
        EXPECT_EQ(pose.velocity.Data()[6], 20.0);
        EXPECT_EQ(pose.acceleration.Data()[7], 31.0);
        EXPECT_EQ(pose.jerk.Data()[0], 0.0);
        // The frame was still the identity, so agreement after this call shows that the converted
        // coordinates alone carry the pose, its velocity and its acceleration.
        ASSERT_EQ(UpdateFrameStateFromCoordinates(pose, 2), S_OK_);
        EXPECT_LT(MaxDiff(pose.frame.pose, source.frame.pose), 1e-12);
        EXPECT_LT(MaxDiff(pose.frame.vel, source.frame.vel), 1e-12);
        EXPECT_LT(MaxDiff(pose.frame.acc, source.frame.acc), 1e-12);

        // Converting a generic pose (of its own count 0) again is a plain copy.
        CMotionState bare, again;
        ConvertMotionStateToGenericPose(bare, SpatialSource(m, 0.5, 0), 0);
        // This value is planted in the frame and has no counterpart in the coordinates, so finding
        // it in the result tells a copy from a conversion, which would leave the frame for the
        // caller.
        bare.frame.vel.w = {1, 2, 3};
        ConvertMotionStateToGenericPose(again, bare, 0);
        EXPECT_EQ(again.descriptor.chart.Get(), bare.descriptor.chart.Get());
        EXPECT_EQ(again.frame.vel.w.y, 2.0);
    }
}

TEST(StateConversion, PointValuesAreTheOriginsMotion) {
    Rng rng(22);
    for (int trial = 0; trial < 10; ++trial) {
        const geotest::Motion m = geotest::Motion::Random(rng, 1, 0);
        const double t = rng.Uniform(-1, 1);
        // The reference differentiates the pose matrix numerically with a step of 1e-3. Column 3
        // of each result is the origin's position, velocity or acceleration.
        const H4Jet fd = geotest::FiniteDifferenceJet([&](double u) { return m.At(u).d[0]; }, t, 1e-3);
        const CMotionState source = SpatialSource(m, t, 2);
        CMotionState xy, xyz;
        ConvertMotionStateToXY(xy, source, 0);
        ConvertMotionStateToXYZ(xyz, source, 0);
        // Two or three chart coordinates plus the two axes give 4 and 5 values.
        ASSERT_EQ(xy.position.Count(), 4u);
        ASSERT_EQ(xyz.position.Count(), 5u);
        EXPECT_EQ(xyz.descriptor.chart->GetChartType(), 768u);
        for (int i = 0; i < 3; ++i) {
            // The tolerance widens with the order of the derivative, because dividing by higher
            // powers of the step magnifies rounding error in the finite differences.
            EXPECT_NEAR(xyz.position.Data()[i], fd.d[0](i, 3), 1e-14) << i;
            EXPECT_NEAR(xyz.velocity.Data()[i], fd.d[1](i, 3), 1e-8) << i;
            EXPECT_NEAR(xyz.acceleration.Data()[i], fd.d[2](i, 3), 1e-6) << i;
            if (i < 2) {
                EXPECT_EQ(xy.velocity.Data()[i], xyz.velocity.Data()[i]);
                EXPECT_EQ(xy.acceleration.Data()[i], xyz.acceleration.Data()[i]);
            }
        }
        // The axes follow the chart part; jerk is never converted.
        EXPECT_EQ(xyz.position.Data()[3], 10.0);
        EXPECT_EQ(xyz.position.Data()[4], 11.0);
        // Index 3 is the second axis behind the two XY coordinates, hence 20 + 1.
        EXPECT_EQ(xy.velocity.Data()[3], 21.0);
        EXPECT_EQ(xyz.jerk.Data()[0], 0.0);

        CMotionState still;
        // With 1 as the last argument positions are converted as before, but velocity and
        // acceleration stay zero throughout, including the axis part where the source holds 20, 21
        // and 30, 31.
        ConvertMotionStateToXYZ(still, source, 1);
        EXPECT_EQ(still.position.Data()[2], xyz.position.Data()[2]);
        EXPECT_EQ(still.position.Data()[4], 11.0);
        for (uint64_t i = 0; i < still.velocity.Count(); ++i) {
            EXPECT_EQ(still.velocity.Data()[i], 0.0);
            EXPECT_EQ(still.acceleration.Data()[i], 0.0);
        }
    }
}

TEST(StateConversion, PlanarPoseValuesAreOriginAndHeading) {
    Rng rng(23);
    const RtSharedPtr<CMcsChart> xyzc = motion_test::MakerXYZC::Make();
    for (int trial = 0; trial < 10; ++trial) {
        geotest::Poly4 p[3];
        for (geotest::Poly4& poly : p)
            for (double& c : poly.c) c = rng.Uniform(-1, 1);
        // The reference motion: a translation in the plane at fixed height 0.5, times a rotation
        // about z by q. It is built from the same polynomials as the chart coordinates below, so
        // both describe one movement.
        auto at = [&](double u) {
            double x[4], y[4], q[4], z[4] = {0.5, 0, 0, 0};
            p[0].At(u, x), p[1].At(u, y), p[2].At(u, q);
            return geotest::TransJet(x, y, z) * geotest::RotJet(2, q);
        };
        const double t = rng.Uniform(-1, 1);
        CMotionState source;
        SetStateDescriptor(source, ChartDescriptor(xyzc, 0));
        double x[4], y[4], q[4];
        p[0].At(t, x), p[1].At(t, y), p[2].At(t, q);
        // Rows are value, first and second derivative; columns are x, y, z and the heading. The
        // constant height leaves zeros in the z column of the derivative rows.
        const double coords[4][4] = {{x[0], y[0], 0.5, q[0]}, {x[1], y[1], 0, q[1]}, {x[2], y[2], 0, q[2]}, {}};
        for (int i = 0; i < 4; ++i) {
            source.position.Data()[i] = coords[0][i];
            source.velocity.Data()[i] = coords[1][i];
            source.acceleration.Data()[i] = coords[2][i];
        }
        ASSERT_EQ(UpdateFrameStateFromCoordinates(source, 2), S_OK_);
        CMotionState xyc;
        ConvertMotionStateToXYC(xyc, source, 0);
        ASSERT_EQ(xyc.position.Count(), 3u);
        EXPECT_EQ(xyc.descriptor.chart->GetChartType(), 770u);

        const H4Jet fd = geotest::FiniteDifferenceJet([&](double u) { return at(u).d[0]; }, t, 1e-3);
        // The heading's rates by finite differences of an unwrapped angle.
        auto heading = [&](double u) {
            H4 h;
            const H4 T = at(u).d[0];
            // atan2 jumps by a full turn at pi, which would ruin a difference quotient. Measuring
            // the angle from q[0] removes the jump: with q[0] = 3.14 and atan2 giving -3.14, the
            // difference -6.28 becomes about 0.0032, and the heading continues at 3.1432.
            h(0, 0) = q[0] + std::remainder(std::atan2(T(1, 0), T(0, 0)) - q[0], 2 * M_PI);
            return h;
        };
        const H4Jet fh = geotest::FiniteDifferenceJet(heading, t, 1e-3);
        // The heading is compared up to whole turns, because the conversion returns it within one
        // turn while q[0] is not wrapped.
        EXPECT_NEAR(std::remainder(xyc.position.Data()[2] - q[0], 2 * M_PI), 0.0, 1e-12);
        // The small slack lets a result of exactly -pi pass, which atan2 returns for a negative
        // zero sine and a negative cosine.
        EXPECT_GT(xyc.position.Data()[2], -M_PI - 1e-15);
        EXPECT_LE(xyc.position.Data()[2], M_PI);
        for (int i = 0; i < 2; ++i) {
            EXPECT_NEAR(xyc.position.Data()[i], fd.d[0](i, 3), 1e-14);
            EXPECT_NEAR(xyc.velocity.Data()[i], fd.d[1](i, 3), 1e-8);
            EXPECT_NEAR(xyc.acceleration.Data()[i], fd.d[2](i, 3), 1e-6);
        }
        EXPECT_NEAR(xyc.velocity.Data()[2], fh.d[1](0, 0), 1e-8);
        EXPECT_NEAR(xyc.acceleration.Data()[2], fh.d[2](0, 0), 1e-6);
    }
}

TEST(StateConversion, SpecialSources) {
    // A pure rotation about z at rate w seen at (1, 0).
    const double w = 0.75;
    CMotionState spin;
    SetStateDescriptor(spin, ChartDescriptor(motion_test::MakerXYZC::Make(), 0));
    spin.position.Data()[0] = 1.0;
    // At radius 1 the speed along y equals the turning rate, 0.75. The velocity of the origin and
    // of the heading must both come back as that number.
    spin.velocity.Data()[1] = w;
    spin.velocity.Data()[3] = w;
    ASSERT_EQ(UpdateFrameStateFromCoordinates(spin, 2), S_OK_);
    CMotionState xyc;
    ConvertMotionStateToXYC(xyc, spin, 0);
    EXPECT_NEAR(xyc.velocity.Data()[0], 0.0, 1e-15);
    EXPECT_NEAR(xyc.velocity.Data()[1], w, 1e-15);
    EXPECT_NEAR(xyc.velocity.Data()[2], w, 1e-15);
    EXPECT_NEAR(xyc.acceleration.Data()[0], 0.0, 1e-15);   // the coordinates do not accelerate

    // XYC to XYC is a copy, frame included.
    CMotionState planar;
    SetStateDescriptor(planar, ChartDescriptor(motion_test::MakerXYC::Make(), 1));
    planar.position.Data()[2] = 0.3;
    planar.position.Data()[3] = 4.0;
    // The frame is given values that contradict the coordinates, such as an origin of (7, 8, 9)
    // against zero x and y. A frame recomputed from the coordinates would fail the byte
    // comparison.
    planar.frame.vel.w = {1, 2, 3};
    planar.frame.pose.t = {7, 8, 9};
    CMotionState copy;
    ConvertMotionStateToXYC(copy, planar, 0);
    EXPECT_EQ(copy.descriptor.chart.Get(), planar.descriptor.chart.Get());
    EXPECT_EQ(std::memcmp(&copy.frame, &planar.frame, sizeof(FrameState)), 0);
    EXPECT_EQ(copy.position.Data()[3], 4.0);

    // A source without chart holds no axis values to copy: they stay 0.0.
    CMotionState bare;
    SetStateDescriptor(bare, ChartDescriptor(nullptr, 2));
    bare.frame.pose.t = {1, 2, 3};
    CMotionState xy;
    ConvertMotionStateToXY(xy, bare, 0);
    ASSERT_EQ(xy.position.Count(), 4u);
    // The point itself still comes from the frame, which needs no chart.
    EXPECT_EQ(xy.position.Data()[1], 2.0);
    EXPECT_EQ(xy.position.Data()[3], 0.0);

    // The planar pose state.
    CMotionState pose;
    const double point[2] = {1.5, -2.0};
    MakePlanarPoseMotionState(pose, point, 0.4);
    EXPECT_EQ(pose.descriptor.chart->GetChartType(), 770u);
    EXPECT_EQ(pose.descriptor.additionalAxisCount, 0u);
    ASSERT_EQ(pose.position.Count(), 3u);
    EXPECT_EQ(pose.position.Data()[0], 1.5);
    EXPECT_EQ(pose.position.Data()[2], 0.4);
    EXPECT_EQ(pose.velocity.Data()[2], 0.0);
}

TEST(StateConversion, CoordinatesBetweenDescriptorsAndSeeds) {
    RtSharedPtr<motion_test::ClosedFormChart> from = motion_test::MakeClosedFormChart(motion_test::kShapeXYZC);
    RtSharedPtr<motion_test::ClosedFormChart> to = motion_test::MakeClosedFormChart(motion_test::kShapeXYZ);
    const StateDescriptor source = ChartDescriptor(from, 1);
    StateDescriptor target = ChartDescriptor(to, 1);
    target.options[0] = 3;   // the branch word of the record the chart reads
    // Four XYZC coordinates and one axis. The XYZ target has no place for the angle 0.5, so the
    // axis value 9 moves from index 4 to index 3.
    const double coords[5] = {1, 2, 3, 0.5, 9};
    double out[4] = {};
    // Starting from a failure code proves that the call writes S_OK itself and does not give up
    // because of an earlier failure.
    HRESULT result = Hr(0x80004005u);
    ConvertCoordinatesBetweenDescriptors(source, result, coords, target, out, nullptr);
    EXPECT_EQ(result, S_OK_);
    EXPECT_EQ(out[2], 3.0);
    EXPECT_EQ(out[3], 9.0);
    EXPECT_EQ(to->lastOptions.branch, 3);
    EXPECT_EQ(to->configurationQueries, 0);

    // A seed entry of the target chart: its values give the record.
    PositionSet seed;
    seed.entryCount = 1;
    seed.entries[0].chart = to;
    // The value 42 comes back as turns[0] after one configuration query, while the branch 3 still
    // comes from the target's options: the seed adds to the record without replacing that word.
    seed.entries[0].values[0] = 42.0;
    ConvertCoordinatesBetweenDescriptors(source, result, coords, target, out, &seed);
    EXPECT_EQ(result, S_OK_);
    EXPECT_EQ(to->configurationQueries, 1);
    EXPECT_EQ(to->lastOptions.turns[0], 42);
    EXPECT_EQ(to->lastOptions.branch, 3);

    // Seed answers above 1 and chart answers of 2 and more end it.
    to->configurationAnswer = 2;
    // A marker in the axis slot shows that a conversion that ends early leaves this output
    // unwritten.
    out[3] = -1.0;
    ConvertCoordinatesBetweenDescriptors(source, result, coords, target, out, &seed);
    // The chart's answer appears in the low digits of the code: 2 gives 0x98110002, and 3 and 5
    // below follow the same pattern.
    EXPECT_EQ(result, Hr(0x98110002u));
    EXPECT_EQ(out[3], -1.0);
    to->configurationAnswer = 0;
    from->answer = 3;
    ConvertCoordinatesBetweenDescriptors(source, result, coords, target, out, &seed);
    EXPECT_EQ(result, Hr(0x98110003u));
    EXPECT_EQ(out[3], -1.0);
    // An answer of 1 from the source chart still counts as success, so the axis value is written
    // again.
    from->answer = 1;
    ConvertCoordinatesBetweenDescriptors(source, result, coords, target, out, &seed);
    EXPECT_EQ(result, S_OK_);
    EXPECT_EQ(out[3], 9.0);

    ConvertCoordinatesBetweenDescriptors(ChartDescriptor(nullptr, 0), result, coords, target, out, nullptr);
    EXPECT_EQ(result, Hr(0x98118F48u));
    FrameState frame;
    IdentityFrameState(frame);
    ComputeCoordinatesFromFrameState(nullptr, result, frame, out, nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(result, Hr(0x98118F48u));
    to->configurationAnswer = 5;
    ComputeCoordinatesFromFrameState(to.Get(), result, frame, out, nullptr, nullptr, nullptr, &seed, 0);
    EXPECT_EQ(result, Hr(0x98110005u));
}

TEST(StateConversion, PositionSetCopiesHoldTheirCharts) {
    const RtSharedPtr<CMcsChart> chart = motion_test::MakerXY::Make();
    PositionSet set;
    set.pose.t = {1, 2, 3};
    set.entryCount = 2;
    set.entries[0].chart = chart;
    set.entries[0].values[1] = 5.0;
    set.entries[0].valueCount = 2;
    set.entries[0].context.options[15] = 9;
    set.entries[1].chart = chart;
    set.additionalCount = 3;
    set.additionalValues[2] = 6.0;
    {
        PositionSet copy(set);
        // One reference is held by the local variable, two by the set's entries and two by the
        // copy's.
        EXPECT_EQ(chart.UseCount(), 5u);
        EXPECT_EQ(copy.entries[0].values[1], 5.0);
        EXPECT_EQ(copy.entries[0].context.options[15], 9);
        EXPECT_EQ(copy.additionalValues[2], 6.0);
        EXPECT_EQ(copy.pose.t.z, 3.0);
        // This releases one of the copy's two references, taking the count from 5 to 4; the next
        // call finds nothing more to release.
        DestroyPositionSetEntries(copy.entries, 1, 2);
        EXPECT_EQ(chart.UseCount(), 4u);
        DestroyPositionSetEntries(copy.entries, 2, 1);
        EXPECT_EQ(chart.UseCount(), 4u);
    }
    // The copy's destructor gave back its one remaining reference and did not release the
    // destroyed entry a second time.
    EXPECT_EQ(chart.UseCount(), 3u);
    // Counts beyond the record's room are cut to it.
    set.entryCount = 1000;
    set.additionalCount = 1u << 30;
    PositionSet cut(set);
    EXPECT_EQ(cut.entryCount, 3u);
    EXPECT_EQ(cut.additionalCount, 8u);
    // Entries 0 and 1 hold the same chart, and the lookup returns the first.
    EXPECT_EQ(FindPositionSetEntry(cut, chart.Get()), &cut.entries[0]);
    // Entry 2 never got a chart but now lies within the count of 3, and a null lookup must still
    // not match it.
    EXPECT_EQ(FindPositionSetEntry(cut, nullptr), nullptr);
}

}  // namespace state_conversion_test
}  // namespace
