// The six-coordinate charts on worked cases: codes, conversions, the snap to
// the reference with the second solution, the nearer-solution choice, the
// principal range and turns, the rotation-order twins.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "charts/six_dof/six_dof_bodies.h"
#include "charts/six_dof/six_dof_cases.h"
#include "ortelia/ortelia.h"

namespace {
namespace six_dof_chart_test {

using chart_test::Elementary;
using chart_test::kPi;
using chart_test::Product;
using chart_test::RequestOfRange;

// Drives charts, created by type number, through worked angle triples and checks results, return
// codes and the state a chart keeps. A conversion in commit mode stores its coordinates as the
// chart's reference, and later snaps measure against it, so the order of calls within a test
// matters. Tests read that state back through Reference() and JetCache(). Each test creates its
// own charts, so nothing carries over from one test to the next. Later tests also call the
// sequence kernels directly and compare results bit for bit where a tolerance would hide a
// difference.
constexpr double kTol = 1e-12;

// In an angle code the high digit gives the letter (4, 5, 6 for A, B, C) and the low digit its
// place in the product. 0x43, 0x52, 0x61 therefore put A third, B second and C first: coordinates
// 3, 4, 5 are A, B, C, while the rotation composes as C, B, A.
TEST(SixDofChart, TaitBryanBaseChartCodesTwistsAndPose) {
    RtSharedPtr<CMcsChart> chart = CreateMcsChart(1541);
    ASSERT_TRUE(chart.Get());
    const uint16_t codes[6] = {0x11, 0x21, 0x31, 0x43, 0x52, 0x61};
    RtVector<uint16_t> list;
    chart->GetDofCodes(&list);
    ASSERT_EQ(list.Count(), 6u);
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(list[i], codes[i]);
    EXPECT_EQ(chart->GetDofCode(6), 0u);
    // Starting from 9 proves that the zeros are written too. Coordinate 4 is B, a turn about y,
    // and the three linear entries come before the three angular ones, so the 1 lands in slot 4.
    double twist[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(chart->GetDofUnitTwist(4, nullptr, twist), 0);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(twist[k], k == 4 ? 1.0 : 0.0);
    // One past the last coordinate, the code query above answers 0, while the twist query reports
    // an error.
    EXPECT_EQ(chart->GetDofUnitTwist(6, nullptr, twist), kHrMcsIndexWithoutMeaning);

    McsChartRequest r = MakeMcsChartRequest(kMcsModeCached, 0, kMcsOrdersPos);
    // The angles are listed as A, B, C but multiplied as Rz(0.1) Ry(0.2) Rx(0.3). The middle angle
    // 0.2 lies within a quarter turn of zero, so the extraction returns this same triple and not
    // its second solution.
    const double p[6] = {0, 0, 0, 0.3, 0.2, 0.1};
    Frame3x4 pose = {};
    EXPECT_EQ(chart->ConvertToPose(&r, p, nullptr, &pose), 0);
    EXPECT_TRUE(chart_test::NearRotation(pose.R, Product(Elementary(2, 0.1), Elementary(1, 0.2), Elementary(0, 0.3)),
                                         kTol));
    double back[6] = {};
    EXPECT_EQ(chart->ConvertFromPose(&r, &pose, nullptr, back), 0);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(back[i], p[i], kTol);
}

// The pose is built from (0.3, 0.5, 2.0), a triple the plain extraction does not return. It
// answers with the other solution of the same rotation, so one fixture exercises both solutions.
struct ProperFixture {
    RtSharedPtr<CMcsChart> chart = CreateMcsChart(1547);
    Frame3x4 pose = {Product(Elementary(2, 0.3), Elementary(1, 0.5), Elementary(2, 2.0)), {1, 2, 3}};
    // A commit-mode conversion is what sets the reference; the pose it yields is thrown away. The
    // wrap word is 0, so the angles are stored as given, whole turns included.
    void SetReference(double a, double b, double c) {
        McsChartRequest r = MakeMcsChartRequest(kMcsModeCommit, 0, kMcsOrdersPos);
        const double p[6] = {0, 0, 0, a, b, c};
        Frame3x4 unused;
        chart->ConvertToPose(&r, p, nullptr, &unused);
    }
};

TEST(SixDofChart, ProperEulerExtractionAndSnapToTheReference) {
    ProperFixture f;
    McsChartRequest r = MakeMcsChartRequest(kMcsModeCached, 0, kMcsOrdersPos);
    double v[6] = {};
    EXPECT_EQ(f.chart->ConvertFromPose(&r, &f.pose, nullptr, v), 0);
    // Rz(a) Ry(b) Rz(c) equals Rz(a - pi) Ry(-b) Rz(c - pi), because the two half turns about z
    // cancel across the negated middle angle. The extraction picks the solution with the negative
    // middle angle, here -0.5.
    const double expected[6] = {1, 2, 3, 0.3 - kPi, -0.5, 2.0 - kPi};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(v[i], expected[i], kTol);
    Frame3x4 again;
    EXPECT_EQ(f.chart->ConvertToPose(&r, v, nullptr, &again), 0);
    EXPECT_TRUE(chart_test::NearRotation(again.R, f.pose.R, kTol));

    // The second solution passes the snap; wrap word 1 is consumed.
    f.SetReference(0.3, 0.5, 2.0);
    // With the reference at 0.3, the extracted 0.3 - pi is half a turn off, and no whole number of
    // turns closes that gap. Its second solution (0.3, 0.5, 2.0) matches exactly and is returned.
    r.wrap = kMcsWrapOnce;
    EXPECT_EQ(f.chart->ConvertFromPose(&r, &f.pose, nullptr, v), 0);
    EXPECT_EQ(r.wrap, 0);
    EXPECT_NEAR(v[3], 0.3, kTol);
    EXPECT_NEAR(v[4], 0.5, kTol);
    EXPECT_NEAR(v[5], 2.0, kTol);
    EXPECT_EQ(f.chart->ConvertFromPose(&r, &f.pose, nullptr, v), 0);
    EXPECT_NEAR(v[3], 0.3 - kPi, kTol);    // no snap with the consumed word

    // A reference one turn further on shows that the snap also adds whole turns: the second
    // solution's 0.3 comes back as 0.3 + 2 pi. Unlike the single-use word, the permanent one is
    // still set afterwards.
    f.SetReference(0.3 + 2 * kPi, 0.5, 2.0);
    r.wrap = kMcsWrapAlways;
    EXPECT_EQ(f.chart->ConvertFromPose(&r, &f.pose, nullptr, v), 0);
    EXPECT_NEAR(v[3], 0.3 + 2 * kPi, 1e-11);
    EXPECT_EQ(r.wrap, kMcsWrapAlways);

    // Neither solution near: the error, the second solution in the output,
    // the reference as it was, cache set 0 unsnapped.
    f.SetReference(1.0, 0.5, 2.0);
    // Against a reference of 1.0 the second solution's 0.3 is 0.7 away and the principal 0.3 - pi
    // is further still, so both miss the 0.2 limit. A failed snap must also stop the commit, or
    // the next call would measure from a rejected pose.
    McsChartRequest commit = MakeMcsChartRequest(kMcsModeCommit, kMcsWrapAlways, kMcsOrdersPos);
    EXPECT_EQ(f.chart->ConvertFromPose(&commit, &f.pose, nullptr, v), kHrMcsNotNearReference);
    EXPECT_NEAR(v[3], 0.3, kTol);
    EXPECT_NEAR(v[4], 0.5, kTol);
    EXPECT_NEAR(v[5], 2.0, kTol);
    EXPECT_EQ(f.chart->Reference()->descriptors[3]->reference.pos, 1.0);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(f.chart->JetCache()->sets[0][i].pos, expected[i], kTol);
}

TEST(SixDofChart, SnapToleranceIsStrictAndInvalidReferenceChangesNothing) {
    ProperFixture f;
    // No commit has happened yet, so there is no valid reference. The snap then succeeds and
    // leaves the extra turn in place, which is why the comparison below is exact.
    double v[6] = {0, 0, 0, 0.3 + 2 * kPi, 0.5, 2.0};
    EXPECT_EQ(f.chart->WrapPositionsToReference(v), 0);
    EXPECT_EQ(v[3], 0.3 + 2 * kPi);
    f.SetReference(0.3, 0.5, 2.0);
    // After removing one turn the first angle is 0.49, which is 0.19 from the reference and just
    // inside the limit of 0.2. The value itself is kept; it is not replaced by the reference.
    double near[6] = {0, 0, 0, 0.3 + 0.19 + 2 * kPi, 0.5, 2.0};
    EXPECT_EQ(f.chart->WrapPositionsToReference(near), 0);
    EXPECT_NEAR(near[3], 0.49, kTol);
    double far[6] = {0, 0, 0, 0.5, 0.5, 2.0};
    far[3] = 0.3 + 0.2;
    // 0.2 is not below 0.2 after the reduction; the second solution is no nearer.
    double d = far[3] - 0.3;
    // The limit is strict, so the gap must not round to just below 0.2. Should the subtraction do
    // so, moving the angle up by one representable step puts it back on the failing side.
    if (d < 0.2) far[3] = std::nextafter(far[3], 1.0);
    EXPECT_EQ(f.chart->WrapPositionsToReference(far), kHrMcsNotNearReference);

    // On jets the switch negates the middle angle's derivatives only.
    CoordinateJet jets[6] = {{}, {}, {}, {0.3 - kPi, 1, 2, 3}, {-0.5, 4, 5, 6}, {2.0 - kPi, 7, 8, 9}};
    EXPECT_EQ(f.chart->WrapJetsToReference(jets), 0);
    EXPECT_NEAR(jets[3].pos, 0.3, kTol);
    EXPECT_NEAR(jets[4].pos, 0.5, kTol);
    EXPECT_EQ(jets[3].vel, 1.0);
    EXPECT_EQ(jets[4].vel, -4.0);
    EXPECT_EQ(jets[4].jerk, -6.0);
    EXPECT_EQ(jets[5].acc, 8.0);
}

// Selection takes its reference as an argument, so no commit is needed here, and it picks between
// the two solutions without the snap's limit. Linear coordinates pass through, as the 7 shows.
TEST(SixDofChart, NearerSolutionChoice) {
    RtSharedPtr<CMcsChart> cbc = CreateMcsChart(1547);
    const double ref[6] = {0, 0, 0, 0.3, 0.5, 2.0};
    double v[6] = {7, 8, 9, 0.3 - kPi, -0.5, 2.0 - kPi};
    EXPECT_EQ(cbc->SelectPositionsNearReference(ref, v), 0);
    EXPECT_NEAR(v[3], 0.3, kTol);
    EXPECT_NEAR(v[4], 0.5, kTol);
    EXPECT_NEAR(v[5], 2.0, kTol);
    EXPECT_EQ(v[0], 7.0);
    // A tie takes the second solution.
    const double tie[6] = {0, 0, 0, -kPi / 2, 0, -kPi / 2};
    // Both solutions are equally far from the reference: (0, 0, 0) misses each outer angle by
    // pi/2, and (-pi, 0, -pi) misses them by pi/2 on the other side. The half turn is taken
    // downwards, towards the reference, hence -pi and not pi.
    double z[6] = {0, 0, 0, 0, 0, 0};
    EXPECT_EQ(cbc->SelectPositionsNearReference(tie, z), 0);
    EXPECT_EQ(z[3], -kPi);
    EXPECT_EQ(z[4], 0.0);
    EXPECT_EQ(z[5], -kPi);
    EXPECT_EQ(cbc->SelectPositionsNearReference(nullptr, z), kHrMcsNullPointer);
    // A middle angle near a half turn: the second solution, measured next to
    // the reference, is the exact match.
    const double second[6] = {0, 0, 0, 0.3 - kPi, 3.0, -0.6 + kPi};
    // The outer angles move in opposite directions, 0.3 to 0.3 - pi and -0.6 to -0.6 + pi, so each
    // half turn is chosen per angle from the reference. A fixed direction would leave one of them
    // a whole turn off.
    double first[6] = {0, 0, 0, 0.3, -3.0, -0.6};
    EXPECT_EQ(cbc->SelectPositionsNearReference(second, first), 0);
    for (int i = 3; i < 6; ++i) EXPECT_NEAR(first[i], second[i], kTol) << i;

    // Tait-Bryan: the middle index of the XYZ_tc chart is 5 for ACB.
    RtSharedPtr<CMcsChart> acb = CreateMcsChart(1537);
    const double zero[6] = {};
    // With three different axes the second solution is (a + pi, pi - b, c + pi). C is the middle
    // angle, so pi - 0.1 becomes 0.1, while A and B each gain pi and also become 0.1. Treating
    // coordinate 4 as the middle would give other values.
    double t[6] = {0, 0, 0, 0.1 - kPi, 0.1 - kPi, kPi - 0.1};    // (A1, B3, C2)
    EXPECT_EQ(acb->SelectPositionsNearReference(zero, t), 0);
    for (int i = 3; i < 6; ++i) EXPECT_NEAR(t[i], 0.1, kTol);
}

TEST(SixDofChart, PrincipalRangeAndTurns) {
    RtSharedPtr<CMcsChart> chart = CreateMcsChart(1541);
    const double below = std::nextafter(kPi / 2, 0.0);
    // Angles reduce to the half-open range from -pi up to but not including pi. So pi becomes -pi
    // with one turn, -pi stays with none, and 7.0 becomes 7 - 2 pi with one turn.
    const double in[6] = {1, 2, 3, kPi, -kPi, 7.0};
    double out[6], back[6];
    McsConfiguration c = MakeMcsConfiguration();
    EXPECT_EQ(chart->SplitTurnsFromPositions(in, out, &c), 0);
    EXPECT_EQ(out[3], -kPi);
    EXPECT_EQ(c.turns[3], 1);
    EXPECT_EQ(c.half[3], 1);
    EXPECT_EQ(out[4], -kPi);
    EXPECT_EQ(c.turns[4], 0);
    EXPECT_EQ(c.half[4], 1);
    EXPECT_EQ(out[5], 0.7168146928204138);
    EXPECT_EQ(c.turns[5], 1);
    EXPECT_EQ(out[0], 1.0);
    // A linear coordinate is copied and gets flag 2, the same flag as an angle inside the
    // quarter-turn range.
    EXPECT_EQ(c.half[0], 2);
    // Adding the turns back restores the input: -pi plus one turn is pi again. The limit of 1e-15
    // leaves room for about one rounding step at 7.0.
    EXPECT_EQ(chart->ApplyTurnsToPositions(out, &c, back), 0);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(back[i], in[i], 1e-15);

    // The flag is 1 from a quarter turn outwards, the boundary included on both sides, and 2
    // inside it. The largest double below pi/2 is the closest value that must still give 2.
    const double flags[6] = {0, 0, 0, kPi / 2, below, -kPi / 2};
    EXPECT_EQ(chart->SplitTurnsFromPositions(flags, out, &c), 0);
    EXPECT_EQ(c.half[3], 1);
    EXPECT_EQ(c.half[4], 2);
    EXPECT_EQ(c.half[5], 1);
    EXPECT_EQ(chart->SplitTurnsFromPositions(nullptr, out, &c), 1);
    EXPECT_EQ(chart->ApplyTurnsToPositions(in, &c, nullptr), 1);
}

// Both charts compose C, B, A and differ in where the angles are stored: 1557 keeps them in
// product order, 1541 as A, B, C. Code using either should look up the index of C, here 3 against
// 5, and not assume it.
TEST(SixDofChart, RotationOrderTwins) {
    RtSharedPtr<CMcsChart> ordered = CreateMcsChart(1557);
    RtSharedPtr<CMcsChart> tc = CreateMcsChart(1541);
    const Frame3x4 pose = {Product(Elementary(2, 0.3), Elementary(1, 0.2), Elementary(0, 0.1)), {0, 0, 0}};
    McsChartRequest r = MakeMcsChartRequest(kMcsModeCached, 0, kMcsOrdersPos);
    double a[6], b[6];
    ordered->ConvertFromPose(&r, &pose, nullptr, a);
    tc->ConvertFromPose(&r, &pose, nullptr, b);
    EXPECT_NEAR(a[3], 0.3, kTol);
    EXPECT_NEAR(a[5], 0.1, kTol);
    EXPECT_NEAR(b[3], 0.1, kTol);
    EXPECT_NEAR(b[5], 0.3, kTol);
    uint32_t ia = 0, ib = 0;
    EXPECT_EQ(ordered->FindDofIndex(kMcsDofC1, &ia), 0);
    EXPECT_EQ(tc->FindDofIndex(kMcsDofC1, &ib), 0);
    EXPECT_EQ(ia, 3u);
    EXPECT_EQ(ib, 5u);
    // XYZBCA composes Ry(b) Rz(c) Rx(a) from coordinates 3, 4, 5.
    RtSharedPtr<CMcsChart> bca = CreateMcsChart(1554);
    const double p[6] = {0, 0, 0, 0.4, -0.3, 1.1};
    RotationMatrix m;
    EXPECT_EQ(bca->ConvertToRotation(&r, p, nullptr, &m), 0);
    EXPECT_TRUE(chart_test::NearRotation(m, Product(Elementary(1, 0.4), Elementary(2, -0.3), Elementary(0, 1.1)), kTol));
    // The snap of every rotation-order chart treats coordinate 4 as the middle angle.
    for (uint32_t type : {1553u, 1554u, 1555u, 1556u, 1557u, 1552u}) {
        RtSharedPtr<CMcsChart> c = CreateMcsChart(type);
        McsChartRequest commit = MakeMcsChartRequest(kMcsModeCommit, 0, kMcsOrdersPos);
        const double zero[6] = {};
        Frame3x4 unused;
        c->ConvertToPose(&commit, zero, nullptr, &unused);
        // From a zero reference, the second solution with coordinate 4 as the middle is (0.1, 0.1,
        // 0.1). Were coordinate 3 the middle, it would come out as pi - (0.1 - pi), which is -0.1
        // after a turn: within the limit, but caught by the sign.
        double v[6] = {0, 0, 0, 0.1 - kPi, kPi - 0.1, 0.1 - kPi};
        EXPECT_EQ(c->WrapPositionsToReference(v), 0) << type;
        for (int i = 3; i < 6; ++i) EXPECT_NEAR(v[i], 0.1, kTol) << type;
    }
}

TEST(SixDofChart, TypeOf1552IsTheOnlyDifferenceFrom1536) {
    RtSharedPtr<CMcsChart> a = CreateMcsChart(1552);
    RtSharedPtr<CMcsChart> b = CreateMcsChart(1536);
    EXPECT_EQ(a->GetChartType(), 1552u);
    EXPECT_EQ(b->GetChartType(), 1536u);
    // Index 6 is included so that the answer past the last coordinate is compared as well.
    for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(a->GetDofCode(i), b->GetDofCode(i));
    const FrameState in = {{Product(Elementary(0, 0.7), Elementary(1, 2.1), Elementary(2, -0.4)), {1, -2, 3}},
                           {{0.1, 0.2, 0.3}, {0.4, -0.5, 0.6}},
                           {{0.7, 0.8, -0.9}, {1.0, 1.1, -1.2}},
                           {{1.3, -1.4, 1.5}, {-1.6, 1.7, 1.8}}};
    // Each chart gets its own copy of the request, because a conversion may change the wrap word
    // and the first chart would otherwise alter the input of the second.
    McsChartRequest ra = MakeMcsChartRequest(kMcsModeCommit, kMcsWrapAlways, kMcsOrdersPosToJerk);
    McsChartRequest rb = ra;
    CoordinateJet ja[6], jb[6];
    EXPECT_EQ(a->ConvertFromFrameState(&ra, &in, nullptr, ja), b->ConvertFromFrameState(&rb, &in, nullptr, jb));
    EXPECT_EQ(0, std::memcmp(ja, jb, sizeof ja));
    FrameState fa = {}, fb = {};
    a->ConvertToFrameState(&ra, ja, nullptr, &fa);
    b->ConvertToFrameState(&rb, jb, nullptr, &fb);
    EXPECT_EQ(0, std::memcmp(&fa, &fb, sizeof fa));
    // The snap may succeed or fail here; what counts is that both charts return the same code and
    // leave the same bits, with the reference each has built up in the calls above.
    double sa[6] = {0, 0, 0, 3, 2, -3}, sb[6] = {0, 0, 0, 3, 2, -3};
    EXPECT_EQ(a->WrapPositionsToReference(sa), b->WrapPositionsToReference(sb));
    EXPECT_EQ(0, std::memcmp(sa, sb, sizeof sa));
    EXPECT_EQ(0, std::memcmp(a->JetCache(), b->JetCache(), sizeof(McsJetCache)));
}

TEST(SixDofChart, ShapeOfTheSharedConversions) {
    RtSharedPtr<CMcsChart> chart = CreateMcsChart(1541);
    // No flag: nothing written.
    McsChartRequest none = MakeMcsChartRequest(kMcsModeCommit, 0, 0);
    FrameState f = {};
    f.pose.t.x = 5;
    const CoordinateJet jets[6] = {{1, 0.1, 0, 0}, {2, 0.2, 0, 0}, {3, 0.3, 0, 0}, {0.1, 1, 0, 0}, {0.2, 0, 0, 0}, {0.3, 0, 0, 0}};
    EXPECT_EQ(chart->ConvertToFrameState(&none, jets, nullptr, &f), 0);
    EXPECT_EQ(f.pose.t.x, 5.0);
    EXPECT_EQ(chart->Reference()->valid, 0);
    // Position and acceleration flags convert as position to acceleration.
    McsChartRequest gap = MakeMcsChartRequest(kMcsModeCached, 0, 0x00010001);
    EXPECT_EQ(chart_test::RequestOfRange(chart_test::kPosVelAcc).orders[1], 1);
    EXPECT_EQ(McsOrderRangeOf(&gap), kMcsRangePosToAcc);

    // Velocity alone to a planar frame: heading (0, 1) at the origin.
    McsChartRequest vel = MakeMcsChartRequest(kMcsModeCached, 0, 0x00000100);
    FrameState2D planar;
    std::memset(&planar, 0x7F, sizeof planar);
    EXPECT_EQ(chart->ConvertToFrameState2D(&vel, jets, nullptr, &planar), 0);
    EXPECT_EQ(planar.s, 0.0);
    EXPECT_EQ(planar.c, 1.0);
    EXPECT_EQ(planar.x, 0.0);
    EXPECT_NEAR(planar.vx, 0.1, kTol);
    EXPECT_NEAR(planar.wz, 0.0, kTol);
    EXPECT_EQ(planar.ax, 0.0);

    // A planar rotation jet, velocity only: only the angle rates are written.
    const RotationState2D heading = {0.0, 1.0, 1.0, 0.0, 0.0};
    CoordinateJet out[6];
    for (CoordinateJet& j : out) j = {9, 9, 9, 9};
    EXPECT_EQ(chart->ConvertFromRotation2DJets(&vel, &heading, nullptr, out), 0);
    EXPECT_NEAR(out[5].vel, 1.0, kTol);    // C about z
    EXPECT_NEAR(out[3].vel, 0.0, kTol);
    EXPECT_EQ(out[5].pos, 9.0);
    EXPECT_EQ(out[0].vel, 9.0);

    // Planar frames give no coordinates.
    McsChartRequest pos = MakeMcsChartRequest(kMcsModeCached, 0, kMcsOrdersPos);
    // The call reports success although it writes nothing, so a caller cannot tell from the return
    // code that the values are still its own.
    const Pose2D p2 = {0, 1, 1, 1};
    double values[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(chart->ConvertFromPose2D(&pos, &p2, nullptr, values), 0);
    EXPECT_EQ(values[0], 9.0);

    // Reference angles in degrees.
    const double a = 90, b = 0, c = -90;
    chart->SetPresetAngles(&a, &b, &c);
    EXPECT_EQ(chart->Reference()->valid, 1);
    EXPECT_NEAR(chart->Reference()->descriptors[3]->reference.pos, kPi / 2, kTol);
    EXPECT_NEAR(chart->JetCache()->sets[1][5].pos, -kPi / 2, kTol);

    // The preset from a pose stays in sequence order (C, B, A).
    const Frame3x4 pose = {Product(Elementary(2, 0.3), Elementary(1, 0.2), Elementary(0, 0.1)), {4, 5, 6}};
    chart->SetPresetFromPose(&pose);
    EXPECT_NEAR(chart->JetCache()->sets[1][3].pos, 0.3, kTol);
    EXPECT_NEAR(chart->JetCache()->sets[1][5].pos, 0.1, kTol);
    EXPECT_EQ(chart->JetCache()->sets[1][2].pos, 6.0);
}

TEST(SixDofChart, ProperEulerFrameKernelsWithoutInput) {
    RtSharedPtr<CMcsChart> chart = CreateMcsChart(1546);
    McsChartRequest r = MakeMcsChartRequest(kMcsModeCommit, 0, kMcsOrdersPosToJerk);
    FrameState f;
    std::memset(&f, 0x7F, sizeof f);
    // A null jet array counts as all zeros: identity pose, zero twists. The request still commits,
    // so those zeros become a valid reference.
    EXPECT_EQ(JetsToFrameStatePosToJerk_CAC(chart.Get(), &r, nullptr, nullptr, &f), 0);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(f.pose.R.m[k], kIdentityFrame.R.m[k]);
    EXPECT_EQ(f.pose.t.x, 0.0);
    for (const Twist* t : {&f.vel, &f.acc, &f.jerk})
        for (double x : {t->v.x, t->v.y, t->v.z, t->w.x, t->w.y, t->w.z}) EXPECT_EQ(x, 0.0);
    EXPECT_EQ(chart->Reference()->valid, 1);
    EXPECT_EQ(chart->JetCache()->sets[0][4].pos, 0.0);

    // The velocity range keeps the pose and writes V only.
    FrameState g = {{Product(Elementary(2, 0.3), Elementary(0, 0.8), Elementary(2, 0.2)), {1, 2, 3}}, {}, {}, {}};
    g.acc.w = {7, 7, 7};
    const FrameState before = g;
    const CoordinateJet jets[6] = {{1, 0.5, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {0.3, 1, 0, 0}, {0.8, 0, 0, 0}, {0.2, 0, 0, 0}};
    McsChartRequest vel = MakeMcsChartRequest(kMcsModeCached, 0, 0x00000100);
    EXPECT_EQ(JetsToFrameStateVel_CAC(chart.Get(), &vel, jets, nullptr, &g), 0);
    EXPECT_EQ(0, std::memcmp(&g.pose, &before.pose, sizeof g.pose));
    EXPECT_EQ(0, std::memcmp(&g.acc, &before.acc, sizeof g.acc));
    EXPECT_NEAR(g.vel.w.z, 1.0, kTol);    // first angle about the base z axis
    // The linear part of the twist belongs to the body point passing through the base origin, not
    // to the frame's own origin. With w = (0, 0, 1) and t = (1, 2, 3) the cross product has x =
    // -2, so v.x is 0.5 + 2 = 2.5.
    EXPECT_NEAR(g.vel.v.x, 0.5 - Cross(g.vel.w, before.pose.t).x, kTol);

    // The extraction of the identity composes back to it.
    double six[6];
    FrameToPositionAndEuler_CAC(kIdentityFrame, six);
    FrameToPositionAndEuler_ABA(kIdentityFrame, six);
    for (double v : six) EXPECT_EQ(v, 0.0);
}

// The composed rotation against the sequence's own kernel, to the bit, for
// every sequence: angles at +0 (taken from a rotation worked out once),
// signed zeros and tiny or whole angles beside them, and a copy of a record
// that is none of the table's.
TEST(SixDofChart, ComposedRotationIsTheKernelsToTheBit) {
    const double angles[] = {0.0, -0.0, 1e-300, -4e-17, 0.3, -2.5, kPi, std::nan("")};
    // Where a sequence has no position-only kernel, the position and velocity kernel is run with
    // zero rates, and its rotation alone is used.
    auto kernel = [](const McsSixDofSequence& s, const double* a) {
        RotationState st = kIdentityRotationState;
        const double rest[3] = {0.0, 0.0, 0.0};
        if (s.toRotation[kMcsRangePos])
            s.toRotation[kMcsRangePos](a, nullptr, nullptr, nullptr, st);
        else
            s.toRotation[kMcsRangePosVel](a, rest, nullptr, nullptr, st);
        return st.R;
    };
    int sequences = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) {
                const McsSixDofSequence* found = FindMcsSixDofSequence(i, j, k);
                if (!found) continue;
                ++sequences;
                const McsSixDofSequence copy = *found;
                // The copy has the same content at another address, so a shortcut that recognises
                // table records by address must still give the right result for it.
                for (const McsSixDofSequence* s : {found, &copy})
                    for (double a0 : angles)
                        for (double a1 : angles)
                            for (double a2 : angles) {
                                const double a[3] = {a0, a1, a2};
                                RotationMatrix composed;
                                std::memset(&composed, 0x7F, sizeof composed);
                                ComposeSequenceRotation(*s, a, composed);
                                const RotationMatrix truth = kernel(*s, a);
                                // A byte comparison tells -0 from +0 and also works for NaN, which
                                // compares unequal to itself.
                                ASSERT_EQ(std::memcmp(&composed, &truth, sizeof truth), 0)
                                    << s->name << " at " << a0 << ", " << a1 << ", " << a2;
                            }
            }
    // Neighbouring axes must differ, which leaves 3 * 2 * 2 = 12 of the 27 triples.
    EXPECT_EQ(sequences, 12);
}

TEST(SixDofChart, ConversionsAndSnapsAllocateNothing) {
    RtSharedPtr<CMcsChart> tc = CreateMcsChart(1541);
    RtSharedPtr<CMcsChart> cbc = CreateMcsChart(1547);
    FrameState f = {{Product(Elementary(2, 0.3), Elementary(1, 0.5), Elementary(2, 2.0)), {1, 2, 3}},
                    {{0.1, 0.2, 0.3}, {0.3, -0.1, 0.2}}, {}, {}};
    CoordinateJet jets[6];
    double values[6];
    // The count is taken after the charts exist but before their first conversion, so a buffer
    // allocated lazily on first use would also fail the test.
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (int n = 0; n < 500; ++n) {
        for (CMcsChart* c : {tc.Get(), cbc.Get()}) {
            McsChartRequest r = MakeMcsChartRequest(kMcsModeCommit, kMcsWrapAlways, kMcsOrdersPosToJerk);
            c->ConvertFromFrameState(&r, &f, nullptr, jets);
            c->ConvertToFrameState(&r, jets, nullptr, &f);
            c->ConvertFromPose(&r, &f.pose, nullptr, values);
            c->WrapJetsToReference(jets);
            // The same array serves as reference and as output, so this call also runs the
            // selection with its arguments overlapping.
            c->SelectJetsNearReference(jets, jets);
            FrameState2D planar;
            c->ConvertToFrameState2D(&r, jets, nullptr, &planar);
        }
    }
    EXPECT_EQ(OrteliaGetMemStats().allocations, before.allocations);
}

}  // namespace six_dof_chart_test
}  // namespace
