/*
 * Checks CMotionState from its storage up to its frame: how the descriptor sizes the vectors, how
 * values survive copies and moves, and how frame and coordinates are derived from each other.
 * SetStateDescriptor sizes position, velocity, acceleration and jerk; a test writes values into
 * them, and UpdateFrameStateFromCoordinates turns these into the frame the metrics read. So the
 * descriptor comes first, then the values, then the update. Random polynomial motions with known
 * derivatives serve as truth for five chart types, and the XY chart's direct way is compared with
 * its adapter byte by byte.
 */
#include "motion/states/motion_state.h"

#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "charts/classes/chart_factory.h"
#include "charts/generic/generic_chart.h"
#include "math/motion_jets.h"
#include "motion/motion_test_charts.h"
#include "motion/states/state_conversion.h"
#include "ortelia/ortelia.h"

namespace {
namespace motion_state_test {

using geotest::H4Jet;
using geotest::MaxDiff;
using geotest::Poly4;
using geotest::Rng;

// The chart may be null; the descriptor then still carries the axis count.
StateDescriptor DescriptorOf(RtSharedPtr<CMcsChart> chart, uint32_t axes) {
    StateDescriptor d;
    d.chart = chart;
    d.additionalAxisCount = axes;
    return d;
}

// Writes a rising row, so that a lost or shifted value shows: 20 values from 1.0 run from 1 to 20,
// and value i is start + i.
void Fill(AxisValueVector& v, uint64_t n, double start) {
    ResizeAxisValueVector(v, n);
    for (uint64_t i = 0; i < n; ++i) v.Data()[i] = start + double(i);
}

// ---- Descriptors and sizes -------------------------------------------------------------

TEST(MotionStateDescriptor, SizesFollowTheChartAndTheAxes) {
    CMotionState s;
    EXPECT_EQ(s.position.Count(), 0u);
    // Room for twelve values is there before anything is stored.
    EXPECT_EQ(s.position.Capacity(), 12u);
    EXPECT_EQ(MaxDiff(s.frame.pose, kIdentityFrame), 0.0);

    // Axes without chart: nothing to hold.
    SetStateDescriptor(s, DescriptorOf(nullptr, 3));
    EXPECT_EQ(s.descriptor.additionalAxisCount, 3u);
    for (const AxisValueVector* v : {&s.position, &s.velocity, &s.acceleration, &s.jerk}) EXPECT_EQ(v->Count(), 0u);

    // XYZ to XY keeps the first two values; back adds 0.0.
    SetStateDescriptor(s, DescriptorOf(motion_test::MakerXYZ::Make(), 0));
    for (int i = 0; i < 3; ++i) s.position.Data()[i] = s.velocity.Data()[i] = 1.0 + i;
    SetStateDescriptor(s, DescriptorOf(motion_test::MakerXY::Make(), 0));
    ASSERT_EQ(s.position.Count(), 2u);
    EXPECT_EQ(s.position.Data()[1], 2.0);
    EXPECT_EQ(s.jerk.Count(), 2u);
    // The third place held 3.0 before the chart shrank to XY. Growing again must write 0.0 there
    // instead of bringing the old value back from the buffer.
    SetStateDescriptor(s, DescriptorOf(motion_test::MakerXYZ::Make(), 0));
    ASSERT_EQ(s.position.Count(), 3u);
    EXPECT_EQ(s.position.Data()[0], 1.0);
    EXPECT_EQ(s.position.Data()[2], 0.0);
    EXPECT_EQ(s.velocity.Data()[2], 0.0);

    // A generic pose chart of 12 positions and 6 rates with two axes.
    const StateDescriptor pose = MakeGenericPoseDescriptor(0);
    StateDescriptor withAxes = pose;
    withAxes.additionalAxisCount = 2;
    SetStateDescriptor(s, withAxes);
    // 12 + 2 positions exceed the twelve inline places, so the positions move to a heap buffer of
    // exactly 14. The rates need 6 + 2 and still fit inline.
    EXPECT_EQ(s.position.Count(), 14u);
    EXPECT_EQ(s.velocity.Count(), 8u);
    EXPECT_EQ(s.acceleration.Count(), 8u);
    EXPECT_EQ(s.position.Capacity(), 14u);
    EXPECT_FALSE(s.position.IsInline());
}

TEST(MotionStateDescriptor, TheSameDescriptorAgainKeepsValuesAndFrame) {
    CMotionState s;
    SetStateDescriptor(s, MakeGenericPoseDescriptor(1));
    Fill(s.position, s.position.Count(), 1.0);
    s.frame.pose.t = {4, 5, 6};
    s.frame.vel.w = {1, 2, 3};
    // Another chart object of the same layout counts as the same descriptor.
    StateDescriptor other = MakeGenericPoseDescriptor(1);
    ASSERT_NE(other.chart.Get(), s.descriptor.chart.Get());
    SetStateDescriptor(s, other);
    // The state keeps the chart it had: an equal descriptor changes nothing, not even which chart
    // object is held.
    EXPECT_NE(s.descriptor.chart.Get(), other.chart.Get());
    EXPECT_EQ(s.position.Count(), 13u);
    EXPECT_EQ(s.position.Data()[12], 13.0);
    EXPECT_EQ(s.frame.pose.t.y, 5.0);
    EXPECT_EQ(s.frame.vel.w.z, 3.0);
    // The very same descriptor keeps everything too.
    SetStateDescriptor(s, s.descriptor);
    EXPECT_EQ(s.position.Data()[0], 1.0);
}

TEST(MotionStateDescriptor, SameDescriptorRules) {
    const RtSharedPtr<CMcsChart> xy = motion_test::MakerXY::Make();
    const RtSharedPtr<CMcsChart> xy2 = CreateMcsChart(512);
    const RtSharedPtr<CMcsChart> xyz = CreateMcsChart(768);
    StateDescriptor optionsDiffer = DescriptorOf(xy, 0);
    optionsDiffer.options[0] = 7;
    const StateDescriptor poseA = MakeGenericPoseDescriptor(1), poseB = MakeGenericPoseDescriptor(2);
    StateDescriptor poseC = MakeGenericPoseDescriptor(0);
    // Adds by hand the one vector coordinate that MakeGenericPoseDescriptor(1) includes. The two
    // charts then have the same codes but are separate objects, so a comparison by pointer would
    // fail the last case.
    AddVectorCoordinates(static_cast<CMcsGenericChart*>(poseC.chart.Get())->Spatial(), 1);
    struct Case {
        StateDescriptor a, b;
        bool same;
    };
    const Case cases[] = {
        {DescriptorOf(nullptr, 0), DescriptorOf(nullptr, 0), true},
        {DescriptorOf(nullptr, 1), DescriptorOf(nullptr, 0), false},
        {DescriptorOf(xy, 0), DescriptorOf(nullptr, 0), false},
        {DescriptorOf(xy, 0), DescriptorOf(xy2, 0), true},   // same type, not generic
        {DescriptorOf(xy, 0), DescriptorOf(xy, 1), false},
        {DescriptorOf(xy, 0), DescriptorOf(xyz, 0), false},
        {DescriptorOf(xy, 0), optionsDiffer, true},          // options are not compared
        {poseA, poseB, false},                               // 13 against 14 codes
        {poseA, poseC, true},                                // same codes, other objects
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Both directions are checked, since the comparison must not depend on which descriptor
        // comes first. A null chart on either side is part of the cases.
        EXPECT_EQ(IsSameStateDescriptor(cases[i].a, cases[i].b), cases[i].same) << i;
        EXPECT_EQ(IsSameStateDescriptor(cases[i].b, cases[i].a), cases[i].same) << i;
    }
}

TEST(MotionStateDescriptor, KindsOfTheSystemsCharts) {
    EXPECT_EQ(GetStateDescriptorKind(MakeStateDescriptor(512, 0)), 0);
    EXPECT_EQ(GetStateDescriptorKind(MakeStateDescriptor(768, 2)), 1);
    EXPECT_EQ(GetStateDescriptorKind(MakeStateDescriptor(770, 0)), 2);
    EXPECT_EQ(GetStateDescriptorKind(MakeStateDescriptor(1024, 0)), 3);
    EXPECT_EQ(GetStateDescriptorKind(MakeGenericPoseDescriptor(0)), 3);
    // Type 2 yields a descriptor with a null chart instead of an error, and its kind is 3, the
    // same as for the type 1024 and generic pose charts. Kind 3 therefore does not tell that a
    // chart is present.
    EXPECT_EQ(GetStateDescriptorKind(MakeStateDescriptor(2, 0)), 3);   // no chart class
    EXPECT_EQ(MakeStateDescriptor(2, 4).chart.Get(), nullptr);
    EXPECT_EQ(MakeStateDescriptor(770, 4).chart->GetChartType(), 770u);
}

// ---- Values ----------------------------------------------------------------------------

TEST(MotionStateValues, HeapBuffersMoveAndSwap) {
    CMotionState heap, inlineState;
    // 20 values are more than the twelve inline places, so this vector is on the heap, while the
    // three of the other state are inline.
    Fill(heap.position, 20, 1.0);
    Fill(inlineState.position, 3, 100.0);
    const double* buffer = heap.position.Data();
    inlineState = std::move(heap);
    // The same address proves that the buffer was handed over and not copied. The source goes back
    // to its empty inline storage and can be used again.
    EXPECT_EQ(inlineState.position.Data(), buffer);
    EXPECT_EQ(inlineState.position.Count(), 20u);
    EXPECT_EQ(heap.position.Count(), 0u);
    EXPECT_EQ(heap.position.Capacity(), 12u);
    EXPECT_TRUE(heap.position.IsInline());

    CMotionState a, b;
    Fill(a.velocity, 13, 0.0);
    Fill(b.velocity, 30, 50.0);
    const double* pa = a.velocity.Data();
    const double* pb = b.velocity.Data();
    // With heap buffers on both sides the two are swapped, counts included: b now holds a's 13
    // values. The last of the 30 is 50 + 29 = 79.
    a = std::move(b);
    EXPECT_EQ(a.velocity.Data(), pb);
    EXPECT_EQ(b.velocity.Data(), pa);
    EXPECT_EQ(a.velocity.Count(), 30u);
    EXPECT_EQ(b.velocity.Count(), 13u);
    EXPECT_EQ(a.velocity.Data()[29], 79.0);

    // An inline source is copied; the target keeps its own heap buffer.
    CMotionState small;
    // Four values are inline, and an inline buffer belongs to its object, so its address cannot be
    // handed over. The values 7 to 10 are copied into the 16 places that `a` already has.
    Fill(small.jerk, 4, 7.0);
    Fill(a.jerk, 16, 0.0);
    const double* own = a.jerk.Data();
    a = std::move(small);
    EXPECT_EQ(a.jerk.Data(), own);
    EXPECT_EQ(a.jerk.Count(), 4u);
    EXPECT_EQ(a.jerk.Data()[3], 10.0);

    // Move construction hands a heap buffer over (a's jerk: 4 values in 16 places).
    CMotionState c(std::move(a));
    EXPECT_EQ(c.jerk.Data(), own);
    EXPECT_EQ(c.jerk.Capacity(), 16u);
    EXPECT_TRUE(a.jerk.IsInline());
    EXPECT_EQ(a.jerk.Count(), 0u);

    // Copies are exact and independent; up to twelve values inline.
    Fill(c.position, 30, 50.0);
    CMotionState d(c);
    EXPECT_NE(d.position.Data(), c.position.Data());
    // A copy is sized by the number of values, not by the source's capacity: 30 values get exactly
    // 30 places, and the four jerks go inline although c keeps them in a buffer of 16.
    EXPECT_EQ(d.position.Capacity(), 30u);
    EXPECT_EQ(d.position.Data()[29], 79.0);
    EXPECT_TRUE(d.jerk.IsInline());
    EXPECT_EQ(d.jerk.Data()[3], 10.0);
}

TEST(MotionStateValues, TwelveValuesStayInline) {
    CMotionState source;
    SetStateDescriptor(source, MakeGenericPoseDescriptor(0));
    Fill(source.position, 12, 1.0);
    source.frame.pose.t = {1, 2, 3};
    // Taken after the source is set up, so the comparison below covers nothing but the copies and
    // moves. All four vectors hold at most twelve values, so none of them needs the heap.
    const int64_t before = OrteliaGetMemStats().allocations;
    {
        CMotionState copy(source);
        CMotionState moved(std::move(copy));
        CMotionState assigned;
        assigned = moved;
        assigned = std::move(moved);
        EXPECT_EQ(assigned.position.Data()[11], 12.0);
        EXPECT_EQ(assigned.frame.pose.t.z, 3.0);
        EXPECT_EQ(assigned.descriptor.chart.Get(), source.descriptor.chart.Get());
        // A move takes the chart reference along. If it were left behind or counted twice, the use
        // count after this scope would not be back at 1.
        EXPECT_EQ(moved.descriptor.chart.Get(), nullptr);
    }
    EXPECT_EQ(OrteliaGetMemStats().allocations, before);
    EXPECT_EQ(source.descriptor.chart.UseCount(), 1u);
}

// ---- Frame and metrics ------------------------------------------------------------------

TEST(MotionStateFrame, WithoutChartTheFrameStaysAsItWas) {
    CMotionState s;
    s.frame.pose.t = {1, 2, 3};
    EXPECT_EQ(UpdateFrameStateFromCoordinates(s, 3), Hr(0x98118F48u));
    EXPECT_EQ(s.frame.pose.t.y, 2.0);
    // The planar frame without a chart is the identity, cosine 1 and x 0; it is not taken from the
    // pose, whose x is 1.
    const FrameState2D planar = GetFrameState2D(s, 2);
    EXPECT_EQ(planar.c, 1.0);
    EXPECT_EQ(planar.x, 0.0);

    // A chart put in place without the resize finds too few values to read.
    s.descriptor.chart = motion_test::MakerXYC::Make();
    EXPECT_EQ(UpdateFrameStateFromCoordinates(s, 3), kHrWrongSize);
    EXPECT_EQ(s.frame.pose.t.z, 3.0);
    EXPECT_EQ(GetFrameState2D(s, 2).c, 1.0);
    ResizeAxisValueVector(s.position, 3);
    // The positions now suffice, but the rate vectors are still empty. Even order 0, which asks
    // for the pose alone, is refused.
    EXPECT_EQ(UpdateFrameStateFromCoordinates(s, 0), kHrWrongSize);
}

TEST(MotionStateFrame, ChartAnswersBecomeResults) {
    // Kept as its own type, so that the test can set the chart's answer and read back what it was
    // last asked.
    RtSharedPtr<motion_test::ClosedFormChart> chart = motion_test::MakeClosedFormChart(motion_test::kShapeXY);
    CMotionState s;
    SetStateDescriptor(s, DescriptorOf(chart, 0));
    // Pairs of the chart's answer and the expected result: 0, 1 and failure codes pass through,
    // while 2 becomes a failure code.
    const HRESULT answers[][2] = {{0, 0}, {1, 1}, {2, Hr(0x98110002u)}, {Hr(0x98118148u), Hr(0x98118148u)}};
    for (const auto& a : answers) {
        chart->answer = a[0];
        EXPECT_EQ(UpdateFrameStateFromCoordinates(s, 1), a[1]);
    }
    // The options reach the chart as the head of a whole zeroed record, with
    // the order flags up to the order asked for.
    chart->answer = 0;
    const int32_t words[4] = {1, 5, 7, -2};
    std::memcpy(s.descriptor.options, words, sizeof(words));
    // Indexed by the order: order 0 asks for positions alone, order 3 for everything up to jerk.
    const uint32_t orders[4] = {kMcsOrdersPos, kMcsOrdersPosVel, kMcsOrdersPosVelAcc, kMcsOrdersPosToJerk};
    for (int order = 0; order <= 3; ++order) {
        // A mark near the end of the record. It must read 0 after the call, which shows that the
        // chart got the whole record and not just the four words of the options.
        chart->lastOptions.half[7] = 99;
        ASSERT_EQ(UpdateFrameStateFromCoordinates(s, order), S_OK_);
        EXPECT_EQ(chart->lastOrders, orders[order]);
        EXPECT_EQ(chart->lastOptions.branch, 1);
        EXPECT_EQ(chart->lastOptions.kind, 5);
        EXPECT_EQ(chart->lastOptions.turns[0], 7);
        EXPECT_EQ(chart->lastOptions.turns[1], -2);
        EXPECT_EQ(chart->lastOptions.turns[2], 0);
        EXPECT_EQ(chart->lastOptions.half[7], 0);
    }
}

// Truth: T(t) = Trans(x, y, z) R_axis(q) from polynomials.
struct ChartTrajectory {
    Poly4 c[4];
    static ChartTrajectory Random(Rng& rng) {
        ChartTrajectory t;
        for (Poly4& p : t.c)
            for (double& k : p.c) k = rng.Uniform(-1, 1);
        return t;
    }
    // Coordinates in chart order and the truth of the frame.
    void At(const motion_test::ChartShape& shape, double time, CMotionState& s, H4Jet& truth) const {
        // v[i][k] is the k-th derivative of coordinate i, with k = 0 the value itself.
        double v[4][4] = {};
        for (int i = 0; i < 4; ++i) c[i].At(time, v[i]);
        double zero[4] = {0, 0, 0, 0};
        const double* x = v[0];
        const double* y = v[1];
        const double* z = shape.hasZ ? v[2] : zero;
        const double* q = shape.axis >= 0 ? v[3] : zero;
        // A chart without a rotation axis gets a turn by zero about z, which is the identity; its
        // missing angle thus drops out of the truth.
        truth = geotest::TransJet(x, y, z) * geotest::RotJet(shape.axis >= 0 ? shape.axis : 2, q);
        // The third place is z when the chart has one, otherwise the angle: XYC reads x, y, q and
        // XYZC reads x, y, z, q. XY stops after two and never reaches it.
        const double* coords[4] = {x, y, shape.hasZ ? z : q, q};
        for (uint32_t i = 0; i < shape.count; ++i) {
            // Writes through the raw data, so the state must already have been sized for this
            // chart. Additional axes behind the chart's coordinates are left alone.
            s.position.Data()[i] = coords[i][0];
            s.velocity.Data()[i] = coords[i][1];
            s.acceleration.Data()[i] = coords[i][2];
            s.jerk.Data()[i] = coords[i][3];
        }
    }
};

template <class Maker>
class MotionStateChartTest : public ::testing::Test {};
using ChartMakers = ::testing::Types<motion_test::MakerXY, motion_test::MakerXYZ, motion_test::MakerXYC,
                                     motion_test::MakerXYZC, motion_test::MakerXYZA>;
TYPED_TEST_SUITE(MotionStateChartTest, ChartMakers);

TYPED_TEST(MotionStateChartTest, FrameFromCoordinatesAgreesWithTheMovingFrame) {
    Rng rng(11);
    CMotionState s;
    // One additional axis, which must have no influence on the frame but must count in metric 2.
    SetStateDescriptor(s, DescriptorOf(TypeParam::Make(), 1));
    ASSERT_EQ(s.position.Count(), TypeParam::Shape().count + 1);
    for (int trial = 0; trial < 20; ++trial) {
        const ChartTrajectory traj = ChartTrajectory::Random(rng);
        H4Jet truthJet;
        traj.At(TypeParam::Shape(), rng.Uniform(-1, 1), s, truthJet);
        const FrameState truth = geotest::StateOf(truthJet);
        ASSERT_EQ(UpdateFrameStateFromCoordinates(s, 3), S_OK_);
        EXPECT_LT(MaxDiff(s.frame.pose, truth.pose), 1e-12);
        EXPECT_LT(MaxDiff(s.frame.vel, truth.vel), 1e-12);
        EXPECT_LT(MaxDiff(s.frame.acc, truth.acc), 1e-12);
        EXPECT_LT(MaxDiff(s.frame.jerk, truth.jerk), 1e-12);

        // Metrics against the truth's origin motion and body twists T^-1 T'.
        const geotest::H4 inverse = geotest::RigidInverse(truthJet.d[0]);
        // The inverse pose times the pose's derivative gives the velocity as seen from the moving
        // frame. The metrics 1 and 2 are built on this body twist.
        const Twist body1 = geotest::Vee(inverse * truthJet.d[1]);
        const Vec3 origin1 = {truthJet.d[1](0, 3), truthJet.d[1](1, 3), truthJet.d[1](2, 3)};
        const Vec3 origin2 = {truthJet.d[2](0, 3), truthJet.d[2](1, 3), truthJet.d[2](2, 3)};
        // The axis lies in the last place, behind the chart's coordinates. It is set after the
        // frame update, which is fine because the metrics read the axis from the vectors.
        const double axisRate = s.velocity.Data()[s.velocity.Count() - 1] = rng.Uniform(-1, 1);
        const double axisAcc = s.acceleration.Data()[s.acceleration.Count() - 1] = rng.Uniform(-1, 1);
        // Angular speed is weighted by 2: a body twist with v = (1, 0, 0) and w = (0, 0, 0.5) has
        // the squared norm 1 + 2 * 0.25 = 1.5. Metric 0 takes the origin's motion alone, metric 2
        // adds the squared axis rates.
        const double bodyNorm = Dot(body1.v, body1.v) + 2 * Dot(body1.w, body1.w);
        EXPECT_NEAR(SquaredSpeedNorm(s, 0), Dot(origin1, origin1), 1e-12);
        EXPECT_NEAR(SquaredSpeedNorm(s, 1), bodyNorm, 1e-12);
        EXPECT_NEAR(SquaredSpeedNorm(s, 2), bodyNorm + axisRate * axisRate, 1e-12);
        // An unknown metric gives 0 and no error; the inner product does the same for metric 3
        // below.
        EXPECT_EQ(SquaredSpeedNorm(s, 5), 0.0);
        EXPECT_NEAR(DerivativeInnerProduct(s, 0, 1, 2), Dot(origin1, origin2), 1e-12);
        EXPECT_NEAR(DerivativeInnerProduct(s, 0, 1, 1), SquaredSpeedNorm(s, 0), 1e-12);
        // The second-order twist comes from the state itself, so the next check shows that the two
        // functions agree with each other. The first-order twist is compared with the truth
        // further down.
        const Twist body2 = BodyTwistOfMotionState(s, 2);
        EXPECT_NEAR(DerivativeInnerProduct(s, 2, 1, 2),
                    Dot(body1.v, body2.v) + 2 * Dot(body1.w, body2.w) + axisRate * axisAcc, 1e-12);
        EXPECT_LT(MaxDiff(BodyTwistOfMotionState(s, 1), body1), 1e-12);
        EXPECT_EQ(DerivativeInnerProduct(s, 3, 1, 1), 0.0);
    }
}

TYPED_TEST(MotionStateChartTest, CoordinatesFromTheFrameRoundTrip) {
    Rng rng(12);
    const RtSharedPtr<CMcsChart> chart = TypeParam::Make();
    CMotionState s;
    SetStateDescriptor(s, DescriptorOf(chart, 0));
    // Goes from coordinates to the frame and back; all orders must return to where they began.
    for (int trial = 0; trial < 10; ++trial) {
        H4Jet truth;
        ChartTrajectory::Random(rng).At(TypeParam::Shape(), 0.3, s, truth);
        ASSERT_EQ(UpdateFrameStateFromCoordinates(s, 3), S_OK_);
        double p[4] = {}, v[4] = {}, a[4] = {}, j[4] = {};
        HRESULT result = Hr(0x80004005u);
        ComputeCoordinatesFromFrameState(chart.Get(), result, s.frame, p, v, a, j, nullptr, 3);
        EXPECT_EQ(result, S_OK_);
        for (uint32_t i = 0; i < TypeParam::Shape().count; ++i) {
            EXPECT_NEAR(p[i], s.position.Data()[i], 1e-12) << i;
            EXPECT_NEAR(v[i], s.velocity.Data()[i], 1e-12) << i;
            EXPECT_NEAR(a[i], s.acceleration.Data()[i], 1e-12) << i;
            EXPECT_NEAR(j[i], s.jerk.Data()[i], 1e-12) << i;
        }
        // Order 1 writes no acceleration.
        double a1[4] = {9, 9, 9, 9};
        ComputeCoordinatesFromFrameState(chart.Get(), result, s.frame, p, v, a1, j, nullptr, 1);
        // The 9 must survive: the order decides what is written, even though a buffer for the
        // acceleration is passed.
        EXPECT_EQ(a1[0], 9.0);
    }
}

// The XY chart's frame state is taken straight from the coordinates, past the
// chart's frame adapter: every order, and signed zeros, as the adapter gives.
TEST(MotionStateFrame, TheXYChartsDirectFrameIsTheAdaptersToTheBit) {
    const RtSharedPtr<CMcsChart> chart = motion_test::MakerXY::Make();
    // The layout tells whether a chart has the direct way. XY has it and XYC does not, so this
    // test would be empty if XY lost it.
    ASSERT_NE(chart->DirectFrameLayout(), nullptr);
    EXPECT_EQ(motion_test::MakerXYC::Make()->DirectFrameLayout(), nullptr);
    CMotionState s;
    SetStateDescriptor(s, DescriptorOf(chart, 0));
    // A row holds two values each for position, velocity, acceleration and jerk. The rows cover
    // both zeros and very large and very small numbers.
    const double values[][8] = {{0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
                                {-0.0, -0.0, -0.0, -0.0, -0.0, -0.0, -0.0, -0.0},
                                {1.5, -2.25, 0.5, -0.0, 3.0, 0.0, -7.0, 1e-300},
                                {-8.0, 6.0, 0.0, 2.0, -1e9, 4e-17, 0.25, -0.125},
                                {1e300, -3.0, -1e-310, 0.75, 5.0, -5.0, 0.0, 9.0}};
    for (const auto& v : values) {
        // Goes one past the valid orders 0 to 3 on both sides, so that the two ways must also
        // agree on what an unusual order does.
        for (int order = -1; order <= 4; ++order) {
            for (int i = 0; i < 2; ++i) {
                s.position.Data()[i] = v[i];
                s.velocity.Data()[i] = v[2 + i];
                s.acceleration.Data()[i] = v[4 + i];
                s.jerk.Data()[i] = v[6 + i];
            }
            FrameState through;
            std::memset(&through, 0x5A, sizeof(through));
            // Both frames must start with the same pattern, so this copy comes before the adapter
            // writes to `through`. A field that one way writes and the other leaves alone then
            // shows as a difference.
            s.frame = through;
            const McsChartRequest request = MotionStateChartRequest(order);
            const McsConfiguration options = ConfigurationOfOptions(s.descriptor.options);
            const McsSplitJets split = {s.position.Data(), s.velocity.Data(), s.acceleration.Data(), s.jerk.Data()};
            const HRESULT adapter = chart->FrameAdapter()->ToTargetSplit(&request, &split, &options, &through);
            EXPECT_EQ(UpdateFrameStateFromCoordinates(s, order), ChartAnswerAsResult(adapter));
            // Compares bytes because == takes -0.0 and 0.0 for equal and would miss a lost sign.
            EXPECT_EQ(std::memcmp(&s.frame, &through, sizeof(FrameState)), 0) << "order " << order << " x " << v[0];
        }
    }
}

TEST(MotionStateFrame, ReparametrizingIsTheChainRule) {
    // x(t) = t^3 on the XY chart at t = 2 (x' = 12, x'' = 12, x''' = 6) with
    // t = s^2 at s = sqrt 2: a = 2 s, b = 2, c = 0.
    CMotionState s;
    SetStateDescriptor(s, DescriptorOf(motion_test::MakerXY::Make(), 0));
    // Coordinates and frame are set by hand to the same motion, because the function has to change
    // both, each by the same rule.
    s.velocity.Data()[0] = 12, s.acceleration.Data()[0] = 12, s.jerk.Data()[0] = 6;
    s.frame.vel.v.x = 12, s.frame.acc.v.x = 12, s.frame.jerk.v.x = 6;
    const double r = std::sqrt(2.0);
    // The velocity becomes x' a. The acceleration is x'' a^2 + x' b = 12 * 8 + 12 * 2 = 120. The
    // jerk is x''' a^3 + 3 x'' a b + x' c, about 135.8 + 203.6 + 0 = 339.4, which is 120 times
    // sqrt 2 cubed.
    ReparametrizeMotionState(s, 2 * r, 2.0, 0.0, 3);
    // x(s) = s^6: 6 s^5, 30 s^4, 120 s^3.
    EXPECT_NEAR(s.velocity.Data()[0], 6 * std::pow(r, 5), 1e-12);
    EXPECT_NEAR(s.acceleration.Data()[0], 30 * 4.0, 1e-12);
    EXPECT_NEAR(s.jerk.Data()[0], 120 * std::pow(r, 3), 1e-12);
    EXPECT_NEAR(s.frame.jerk.v.x, 120 * std::pow(r, 3), 1e-12);
    // Order 1 leaves acceleration and jerk alone.
    ReparametrizeMotionState(s, 0.5, 3.0, 3.0, 1);
    // Had order 1 touched it, the new factors 0.5 and 3.0 would have changed the 120.
    EXPECT_NEAR(s.acceleration.Data()[0], 120.0, 1e-12);
}

TEST(MotionStateFrame, NearlyEqualStates) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    CMotionState a, b;
    SetStateDescriptor(a, DescriptorOf(motion_test::MakerXY::Make(), 0));
    b = a;
    // With both tolerances 0 the states must agree exactly; a copy does.
    EXPECT_TRUE(IsNearlyEqualMotionState(a, b, 2, 0, 0));
    a.position.Data()[0] = b.position.Data()[0] = inf;
    // Equal infinities pass even without tolerance. Their difference is NaN, so a test of the
    // difference alone would refuse them.
    EXPECT_TRUE(IsNearlyEqualMotionState(a, b, 2, 0, 0));
    b.position.Data()[0] = -inf;
    // Opposite infinities stay unequal with both tolerances at 1; a bound that scaled with the
    // values would be infinite here and let them pass.
    EXPECT_FALSE(IsNearlyEqualMotionState(a, b, 2, 1, 1));
    a.position.Data()[0] = b.position.Data()[0] = nan;
    // NaN equals nothing, not even another NaN in the same place.
    EXPECT_FALSE(IsNearlyEqualMotionState(a, b, 2, 1, 1));
    a.position.Data()[0] = b.position.Data()[0] = 0;
    a.velocity.Data()[1] = 1.0, b.velocity.Data()[1] = 1.0 + 1e-9;
    // The velocities differ by 1e-9, which is beyond 1e-10 but within 2e-9. Order 0 compares
    // positions alone and does not see the difference.
    EXPECT_FALSE(IsNearlyEqualMotionState(a, b, 1, 0, 1e-10));
    EXPECT_TRUE(IsNearlyEqualMotionState(a, b, 0, 0, 1e-10));
    EXPECT_TRUE(IsNearlyEqualMotionState(a, b, 1, 2e-9, 0));
    a.acceleration.Data()[0] = 5;
    // Order 2 brings in the accelerations, 5 against 0, far beyond the tolerance that sufficed for
    // the velocity.
    EXPECT_FALSE(IsNearlyEqualMotionState(a, b, 2, 2e-9, 0));
    // b holding fewer values than a compares is unequal, not read past.
    CMotionState shorter;
    EXPECT_FALSE(IsNearlyEqualMotionState(a, shorter, 0, 1, 1));
    // The comparison runs over the values of the first state, so it is not symmetric: an empty
    // first state has nothing to compare and counts as equal, while the reverse does not.
    EXPECT_TRUE(IsNearlyEqualMotionState(shorter, a, 2, 0, 0));
}

}  // namespace motion_state_test
}  // namespace
