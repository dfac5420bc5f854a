/*
 * Checks how a ChartFrameOffset carries chart coordinates through a fixed frame: linear
 * coordinates are rotated and shifted as a point, while a rotary one just has an offset added. An
 * offset is created from a chart handle, which it empties, and a frame; MapCoordinates then writes
 * the mapped values and a status. The tests go from one worked case to the statuses, then to
 * random frames on five chart types compared with a direct frame product, and last to moving the
 * origin of an existing offset.
 */
#include "motion/states/chart_frame_offset.h"

#include <cmath>

#include <gtest/gtest.h>

#include "charts/classes/chart_factory.h"
#include "math/frames/frame_algebra.h"
#include "math/geometry_test_support.h"
#include "motion/motion_test_charts.h"

namespace {
namespace chart_frame_offset_test {

using geotest::Rng;

// A pure turn about z with zero translation, so mapped points move by the rotation alone.
Frame3x4 RotationZ(double angle) {
    Frame3x4 f = kIdentityFrame;
    RotationAboutZ(f.R, angle);
    return f;
}

TEST(ChartFrameOffset, RotaryCoordinateIsOffsetPlusInput) {
    RtSharedPtr<CMcsChart> chart = motion_test::MakerXYC::Make();
    // The raw pointer is saved first because Create empties the handle; it is then the way to tell
    // that the offset holds the same chart.
    const CMcsChart* raw = chart.Get();
    const RtSharedPtr<ChartFrameOffset> offset = ChartFrameOffset::Create(chart, RotationZ(0.5));
    EXPECT_EQ(chart.Get(), nullptr);   // taken over
    EXPECT_EQ(offset->Chart(), raw);
    EXPECT_NEAR(offset->CoordinateOffsets()[2], 0.5, 1e-15);
    EXPECT_EQ(offset->CoordinateOffsets()[0], 0.0);

    const double in[3] = {1.0, 0.0, 7.0};
    double out[3] = {};
    // Starts as a failure, so that S_OK_ afterwards must have been written by the call.
    HRESULT status = Hr(0x80004005u);
    offset->MapCoordinates(status, in, out, 3);
    EXPECT_EQ(status, S_OK_);
    // 0.5 + 7.0 lies beyond a full turn; wrapping would give about 1.217. The point (1, 0) turned
    // by 0.5 lands on (cos 0.5, sin 0.5).
    EXPECT_EQ(out[2], 7.5);   // not the wrapped angle the inverse conversion returns
    EXPECT_NEAR(out[0], std::cos(0.5), 1e-15);
    EXPECT_NEAR(out[1], std::sin(0.5), 1e-15);

    // Too few values leave the output alone.
    double untouched[3] = {9, 9, 9};
    // Two values for a chart of three coordinates. The 9s show that the size is checked before
    // anything is written.
    offset->MapCoordinates(status, in, untouched, 2);
    EXPECT_EQ(status, kHrWrongSize);
    EXPECT_EQ(untouched[0], 9.0);
}

TEST(ChartFrameOffset, StatusesOfChartsAndAnswers) {
    // Identity on XY returns the input.
    RtSharedPtr<motion_test::ClosedFormChart> xy = motion_test::MakeClosedFormChart(motion_test::kShapeXY);
    // A second handle to the same chart: Create empties this one, while `xy` stays usable for
    // changing the chart's answer later.
    RtSharedPtr<CMcsChart> handle = xy;
    const RtSharedPtr<ChartFrameOffset> identity = ChartFrameOffset::Create(handle, kIdentityFrame);
    const double in[6] = {1.25, -3.5, 0, 0, 0, 0};
    double out[6] = {};
    HRESULT status = Hr(0x80004005u);
    // Six values are more than the two coordinates of XY, and that is accepted; too few is what
    // counts as a wrong size.
    identity->MapCoordinates(status, in, out, 6);
    EXPECT_EQ(status, S_OK_);
    EXPECT_EQ(out[0], 1.25);
    EXPECT_EQ(out[1], -3.5);
    // Each row holds the chart's answer and the status expected from it. 1 and the failure code
    // pass unchanged, while 2 is turned into a failure code of its own.
    const HRESULT answers[][2] = {{1, 1}, {2, Hr(0x98110002u)}, {Hr(0x98118148u), Hr(0x98118148u)}};
    for (const auto& a : answers) {
        xy->answer = a[0];
        identity->MapCoordinates(status, in, out, 2);
        EXPECT_EQ(status, a[1]);
    }

    // A type the offset does not map.
    RtSharedPtr<CMcsChart> six = CreateMcsChart(1536);
    ASSERT_TRUE(six);
    const RtSharedPtr<ChartFrameOffset> unsupported = ChartFrameOffset::Create(six, RotationZ(0.1));
    unsupported->MapCoordinates(status, in, out, 6);
    EXPECT_EQ(status, Hr(0x98118F73u));
    // The size is checked before the type: with five values the unsupported chart reports the
    // wrong size, not its type.
    unsupported->MapCoordinates(status, in, out, 5);
    EXPECT_EQ(status, kHrWrongSize);

    // Without chart.
    RtSharedPtr<CMcsChart> none;
    // Creating an offset from an empty handle works; the lack of a chart is reported when
    // coordinates are mapped.
    const RtSharedPtr<ChartFrameOffset> empty = ChartFrameOffset::Create(none, kIdentityFrame);
    empty->MapCoordinates(status, in, out, 6);
    EXPECT_EQ(status, Hr(0x98118F48u));
}

template <class Maker>
class ChartFrameOffsetTyped : public ::testing::Test {};
using OffsetMakers = ::testing::Types<motion_test::MakerXY, motion_test::MakerXYZ, motion_test::MakerXYC,
                                      motion_test::MakerXYZC, motion_test::MakerXYZA>;
TYPED_TEST_SUITE(ChartFrameOffsetTyped, OffsetMakers);

// The linear coordinates are those of O times the input's pose; the rotary
// one is the offset of the zero coordinates plus the input.
TYPED_TEST(ChartFrameOffsetTyped, MapsThroughTheOffsetFrame) {
    // The fixed seed makes a failing trial repeat with the same frames and inputs.
    Rng rng(31);
    const motion_test::ChartShape& shape = TypeParam::Shape();
    for (int trial = 0; trial < 10; ++trial) {
        // Offsets that keep the chart's rotation axis (the chart cannot hold others).
        Frame3x4 o = kIdentityFrame;
        if (shape.axis == 2) RotationAboutZ(o.R, rng.Uniform(-3, 3));
        if (shape.axis == 0) RotationAboutX(o.R, rng.Uniform(-3, 3));
        // The translation has a z part even for charts without z; their z is then not compared.
        o.t = rng.Vector(2.0);
        // Made anew in every trial, because Create takes the handle over.
        RtSharedPtr<CMcsChart> chart = TypeParam::Make();
        const RtSharedPtr<ChartFrameOffset> offset = ChartFrameOffset::Create(chart, o);
        // Four places are enough for the largest of these charts, x, y, z and an angle;
        // shape.count says how many of them are used.
        double in[4], out[4] = {};
        for (double& v : in) v = rng.Uniform(-5, 5);
        HRESULT status = Hr(0x80004005u);
        offset->MapCoordinates(status, in, out, shape.count);
        ASSERT_EQ(status, S_OK_);
        // Starts from the offset and multiplies the pose on the right, which gives O times P. The
        // other order would turn the offset's translation by the input's angle.
        Frame3x4 moved = o;
        PostMultiplyFrame(moved, motion_test::PoseOfCoordinates(shape, in));
        EXPECT_NEAR(out[0], moved.t.x, 1e-12);
        EXPECT_NEAR(out[1], moved.t.y, 1e-12);
        if (shape.hasZ) {
            EXPECT_NEAR(out[2], moved.t.z, 1e-12);
        }
        if (shape.axis >= 0) {
            const uint32_t k = motion_test::AngleIndexOf(shape);
            // Compared exactly, since the mapping is this one addition. The offset itself may
            // differ from the frame's angle by whole turns, so its check takes the remainder by 2
            // pi.
            EXPECT_EQ(out[k], offset->CoordinateOffsets()[k] + in[k]);
            EXPECT_NEAR(std::remainder(offset->CoordinateOffsets()[k] - motion_test::AngleOfRotation(shape, o.R), 2 * M_PI), 0.0, 1e-12);
        }
    }
}

// A shifted origin maps every input by the shift more, and gives the
// coordinate offsets of the frame made with the shifted origin.
TEST(ChartFrameOffset, AShiftedOriginMovesEveryMappedPoint) {
    Frame3x4 frame = RotationZ(0.5);
    frame.t = {1.0, -2.0, 0.0};
    RtSharedPtr<CMcsChart> chart = motion_test::MakerXYC::Make();
    const RtSharedPtr<ChartFrameOffset> shifted = ChartFrameOffset::Create(chart, frame);
    // The first Create emptied the handle, so each of the three offsets needs a new chart.
    chart = motion_test::MakerXYC::Make();
    const RtSharedPtr<ChartFrameOffset> fixed = ChartFrameOffset::Create(chart, frame);
    const double d[3] = {0.25, 3.0, 0.0};
    shifted->ShiftOrigin(d);
    Frame3x4 moved = frame;
    // The frame's origin (1, -2, 0) plus the shift (0.25, 3, 0). The shift is added in the outer
    // frame and is not turned by the 0.5.
    moved.t = {1.25, 1.0, 0.0};
    chart = motion_test::MakerXYC::Make();
    const RtSharedPtr<ChartFrameOffset> made = ChartFrameOffset::Create(chart, moved);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(shifted->CoordinateOffsets()[i], made->CoordinateOffsets()[i], 1e-15) << i;
    const double in[3] = {2.0, -1.0, 0.3};
    double a[3] = {}, b[3] = {};
    HRESULT status = S_OK_;
    shifted->MapCoordinates(status, in, a, 3);
    fixed->MapCoordinates(status, in, b, 3);
    ASSERT_EQ(status, S_OK_);
    // Both offsets turn the input in the same way, so the results differ by exactly the shift:
    // 0.25 in x and 3 in y. The angle is 0.5 + 0.3 in both.
    EXPECT_NEAR(a[0], b[0] + d[0], 1e-14);
    EXPECT_NEAR(a[1], b[1] + d[1], 1e-14);
    EXPECT_NEAR(a[2], b[2], 1e-15);
}

}  // namespace chart_frame_offset_test
}  // namespace
