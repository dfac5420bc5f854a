// RZCB, RZCBC, XYZcBC and XYZBC: the worked frames, the solution nearest the
// azimuth and the one at B = pi, the cached third angle, round trips of
// representable poses in every range and finite differences of both
// directions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "charts/classes/azimuth_euler_charts.h"
#include "charts/kernels/frame_to_jets.h"
#include "charts/classes/five_axis_checks.h"
#include "ortelia/ortelia.h"

namespace {
namespace azimuth_euler_test {

using chart_test::Elementary;
using chart_test::JetOrder;
using chart_test::kPi;
using chart_test::kRangeCount;
using chart_test::kRangeHigh;
using chart_test::kRangeLow;
using chart_test::kRangeName;
using chart_test::kUntouched;
using chart_test::NearRotation;
using chart_test::Product;
using chart_test::RequestOfRange;

constexpr double kTol = 1e-12;

// The writable counterpart of the JetOrder reads in these tests. Any k above 2 refers to the jerk.
double& AzimuthOrderRef(CoordinateJet& j, int k) { return k == 0 ? j.pos : (k == 1 ? j.vel : (k == 2 ? j.acc : j.jerk)); }

TEST(ChartRZCBC, TheSolutionNearTheAzimuthOnBothSidesOfTheAxis) {
    RtSharedPtr<CMcsChart> c = CreateMcsChart(kMcsChartRZCBC);
    ASSERT_TRUE(c.Get());
    EXPECT_EQ(c->GetDofCount(), 5u);
    // A C-B-C rotation has two descriptions, (c1, b, c3) and (c1 + pi, -b, c3 + pi). The frame is
    // fixed here and just the origin changes, so the two cases show that the azimuth alone decides
    // which description is returned.
    const RotationMatrix rot = Product(Elementary(2, kPi), Elementary(1, 0.5), Elementary(2, 0.2));
    McsChartRequest pos = MakeMcsChartRequest(kMcsModeZero, 0, kMcsOrdersPos);
    const struct {
        Vec3 origin;
        double c1, b, c3;
    } cases[] = {{{2, 0, 1}, 0.0, -0.5, 0.2 - kPi}, {{-2, 0, 1}, kPi, 0.5, 0.2}};
    for (const auto& k : cases) {
        const Frame3x4 frame = {rot, k.origin};
        double v[5];
        EXPECT_EQ(c->ConvertFromPose(&pos, &frame, nullptr, v), 0);
        // The coordinates are radius, height, C1, B and C3. The radius is 2 on both sides of the
        // axis, since the side is expressed by the angle and not by a negative radius.
        EXPECT_NEAR(v[0], 2.0, kTol);
        EXPECT_EQ(v[1], 1.0);
        EXPECT_NEAR(v[2], k.c1, kTol) << k.origin.x;
        EXPECT_NEAR(v[3], k.b, kTol) << k.origin.x;
        EXPECT_NEAR(v[4], k.c3, kTol) << k.origin.x;
        Frame3x4 back;
        EXPECT_EQ(c->ConvertToPose(&pos, v, nullptr, &back), 0);
        EXPECT_TRUE(NearRotation(back.R, rot, kTol));
        EXPECT_NEAR(back.t.x, k.origin.x, kTol);
    }
    // B = pi: only C1 - C3 is defined, and C1 becomes the azimuth 1.0.
    const Frame3x4 flip = {Product(Elementary(2, 0.4), Elementary(1, kPi), Elementary(2, 0.1)),
                           {2 * std::cos(1.0), 2 * std::sin(1.0), 0}};
    double v[5];
    EXPECT_EQ(c->ConvertFromPose(&pos, &flip, nullptr, v), 0);
    EXPECT_NEAR(v[2], 1.0, kTol);
    EXPECT_NEAR(std::fabs(v[3]), kPi, kTol);
    // The rotation fixes the difference 0.4 - 0.1 = 0.3. With C1 moved to the azimuth 1.0 the
    // third angle must become 0.7, or the rebuilt frame would be turned.
    EXPECT_NEAR(v[2] - v[4], 0.3, kTol);
    Frame3x4 back;
    EXPECT_EQ(c->ConvertToPose(&pos, v, nullptr, &back), 0);
    EXPECT_TRUE(NearRotation(back.R, flip.R, kTol));

    // Whole turns of entry 1 go to B; entries 2 and 3 are not read.
    McsConfiguration turns = MakeMcsConfiguration();
    turns.turns[1] = 1;
    // These fives are decoys: applied to C1 or C3 they would shift the angle by 10 pi. The one
    // turn of entry 1 takes B from 0.5 to 6.783.
    turns.turns[2] = turns.turns[3] = 5;
    const Frame3x4 plain = {Product(Elementary(2, 0.3), Elementary(1, 0.5), Elementary(2, 0.2)),
                            {2 * std::cos(0.3), 2 * std::sin(0.3), 0}};
    EXPECT_EQ(c->ConvertFromPose(&pos, &plain, &turns, v), 0);
    EXPECT_NEAR(v[2], 0.3, kTol);
    EXPECT_NEAR(v[3], 0.5 + 2 * kPi, kTol);

    // On the axis: R written, the rest untouched, nothing committed.
    const Frame3x4 axis = {rot, {0, 0, 5}};
    McsChartRequest commit = MakeMcsChartRequest(kMcsModeCommit, 0, kMcsOrdersPos);
    double w[5] = {9, 9, 9, 9, 9};
    // At x = y = 0 the azimuth has no direction, and without it neither solution can be preferred.
    // The conversion stops with an error even in commit mode, before the reference or the cache is
    // changed, so a caller must look at the result code before using the array.
    EXPECT_EQ(c->ConvertFromPose(&commit, &axis, nullptr, w), HRESULT(0x98118159u));
    EXPECT_EQ(w[0], 0.0);
    EXPECT_EQ(w[1], 9.0);
    EXPECT_EQ(w[3], 9.0);
    EXPECT_EQ(c->Reference()->valid, 0);
    EXPECT_EQ(c->JetCache()->sets[0][2].pos, 0.0);
}

TEST(ChartRZCB, TheThirdAngleFromTheCacheAndTheAngleOnlyForms) {
    RtSharedPtr<CMcsChart> c = CreateMcsChart(kMcsChartRZCB);
    ASSERT_TRUE(c.Get());
    EXPECT_EQ(c->GetDofCount(), 4u);
    McsChartRequest zero = MakeMcsChartRequest(kMcsModeZero, 0, kMcsOrdersPos);
    // A radius of 2 at azimuth pi/2 puts the origin at (0, 2, 1), and the same angle turns the
    // frame, because C serves both as the azimuth and as the first rotation.
    const double p[4] = {2, 1, kPi / 2, 0};
    Frame3x4 f;
    EXPECT_EQ(c->ConvertToPose(&zero, p, nullptr, &f), 0);
    EXPECT_NEAR(f.t.x, 0.0, kTol);
    EXPECT_NEAR(f.t.y, 2.0, kTol);
    EXPECT_EQ(f.t.z, 1.0);
    EXPECT_TRUE(NearRotation(f.R, Elementary(2, kPi / 2), kTol));

    // Committed in mode 2 with a third angle 0.3; mode 1 rebuilds it, mode 0 not.
    const Frame3x4 tilted = {Product(Elementary(2, kPi / 2), Elementary(1, 0.4), Elementary(2, 0.3)), {0, 2, 1}};
    McsChartRequest commit = MakeMcsChartRequest(kMcsModeCommit, 0, kMcsOrdersPos);
    double v[4];
    EXPECT_EQ(c->ConvertFromPose(&commit, &tilted, nullptr, v), 0);
    EXPECT_NEAR(v[2], kPi / 2, kTol);
    EXPECT_NEAR(v[3], 0.4, kTol);
    // The third angle has no coordinate in this chart. It goes to slot 5, the last of the six
    // decomposed values, from where cached requests take it back.
    EXPECT_NEAR(c->JetCache()->sets[0][5].pos, 0.3, kTol);
    McsChartRequest cached = MakeMcsChartRequest(kMcsModeCached, 0, kMcsOrdersPos);
    EXPECT_EQ(c->ConvertToPose(&cached, v, nullptr, &f), 0);
    EXPECT_TRUE(NearRotation(f.R, tilted.R, kTol));
    EXPECT_EQ(c->ConvertToPose(&zero, v, nullptr, &f), 0);
    EXPECT_TRUE(NearRotation(f.R, Product(Elementary(2, kPi / 2), Elementary(1, 0.4), Elementary(2, 0)), kTol));
    // Seen from -X the same frame takes the other solution and its third angle.
    const Frame3x4 behind = {tilted.R, {0, -2, 1}};
    // The commit has to replace the cached third angle as well. The new solution flips B to -0.4
    // and moves the third angle by half a turn, so rebuilding with the old 0.3 would not give the
    // input rotation.
    EXPECT_EQ(c->ConvertFromPose(&commit, &behind, nullptr, v), 0);
    EXPECT_NEAR(v[2], -kPi / 2, kTol);
    EXPECT_NEAR(v[3], -0.4, kTol);
    EXPECT_EQ(c->ConvertToPose(&cached, v, nullptr, &f), 0);
    EXPECT_TRUE(NearRotation(f.R, tilted.R, kTol));

    // At B = pi the cached third angle keeps C - c3, so mode 1 rebuilds the frame.
    const Frame3x4 flip = {Product(Elementary(2, 0.4), Elementary(1, kPi), Elementary(2, 0.1)),
                           {2 * std::cos(1.0), 2 * std::sin(1.0), 0}};
    EXPECT_EQ(c->ConvertFromPose(&commit, &flip, nullptr, v), 0);
    EXPECT_NEAR(v[2], 1.0, kTol);
    // The frame fixes C less the third angle at 0.3, and C was moved to 1.0, so the cache must
    // hold 0.7 for the rebuilt rotation to match.
    EXPECT_EQ(c->ConvertToPose(&cached, v, nullptr, &f), 0);
    EXPECT_TRUE(NearRotation(f.R, flip.R, kTol));

    // The planar heading is C, and C + pi when B is half a turn.
    for (const double b : {0.4, kPi}) {
        const double q[4] = {2, 1, 0.7, b};
        Pose2D pose;
        EXPECT_EQ(c->ConvertToPose2D(&zero, q, nullptr, &pose), 0);
        // The heading is the direction of the frame's X axis in the plane, which is C scaled by
        // cos(B). At B = pi the cosine is -1 and the axis points the opposite way; atan2 then
        // returns 0.7 - pi instead of 0.7 + pi.
        EXPECT_NEAR(std::atan2(pose.s, pose.c), b == kPi ? 0.7 - kPi : 0.7, 1e-12) << b;
        EXPECT_NEAR(pose.x, 2 * std::cos(0.7), kTol);
    }
    // The velocity alone gives the whole planar state, higher twists zero.
    const CoordinateJet jets[4] = {{2, 0.1, 0, 0}, {1, 0, 0, 0}, {0.7, 0.2, 0.5, 0.5}, {0.4, 0.3, 0.5, 0.5}};
    FrameState2D s2;
    // The fill leaves no field at zero by chance, so the zeros found below were written by the
    // call. The jets also carry 0.5 as acceleration and jerk of C, which a velocity request must
    // not pass on.
    std::memset(&s2, 0x7f, sizeof s2);
    McsChartRequest vel = RequestOfRange(chart_test::kVel);
    EXPECT_EQ(c->ConvertToFrameState2D(&vel, jets, nullptr, &s2), 0);
    EXPECT_NEAR(s2.x, 2 * std::cos(0.7), kTol);
    EXPECT_NEAR(s2.wz, 0.2, kTol);
    EXPECT_EQ(s2.ax, 0.0);
    EXPECT_EQ(s2.zetaz, 0.0);

    // A rotation gives no radius; the planar point sets Z to 0 and leaves B.
    RotationMatrix m = Elementary(2, 0.1);
    double w[4] = {9, 9, 9, 9};
    // A rotation alone gives no origin and so no azimuth. The result code is the one returned for
    // an origin on the axis, and the marker in the first slot shows that the radius is not written
    // either.
    EXPECT_EQ(c->ConvertFromRotation(&zero, &m, nullptr, w), HRESULT(0x98118159u));
    EXPECT_EQ(w[0], 9.0);
    const Vec2 point = {0, 3};
    EXPECT_EQ(c->ConvertFromPoint2D(&zero, &point, nullptr, w), 0);
    EXPECT_NEAR(w[0], 3.0, kTol);
    EXPECT_EQ(w[1], 0.0);
    EXPECT_NEAR(w[2], kPi / 2, kTol);
    EXPECT_EQ(w[3], 9.0);

    // C and B split by whole turns and put back; R and Z copied.
    const double in[4] = {2, 1, 7.0, -4.0};
    double reduced[4], again[4];
    McsConfiguration split = MakeMcsConfiguration();
    // The turns go to the entries numbered like the coordinates, 2 for C and 3 for B: 7.0 becomes
    // 0.717 with one turn, -4.0 becomes 2.283 with minus one. Reading a pose instead takes the
    // turns of B from entry 1.
    EXPECT_EQ(c->SplitTurnsFromPositions(in, reduced, &split), 0);
    EXPECT_EQ(split.turns[2], 1);
    EXPECT_EQ(split.turns[3], -1);
    EXPECT_EQ(c->ApplyTurnsToPositions(reduced, &split, again), 0);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(again[i], in[i], 1e-14) << i;
}

TEST(ChartRZCB, RotationStatesAreThoseOfItsFramesWithoutTheThirdAngle) {
    RtSharedPtr<CMcsChart> c = CreateMcsChart(kMcsChartRZCB);
    const CoordinateJet jets[4] = {{2, 0.1, 0.2, 0.3}, {1, 0.5, 0, 0}, {0.7, 0.2, -0.4, 0.5}, {0.9, -0.3, 0.6, 0.2}};
    // Mode zero drops the third angle from the frame state, so its rotation and angular twists can
    // be compared directly with the rotation state, which is built from C and B.
    McsChartRequest full = RequestOfRange(chart_test::kPosToJerk, kMcsModeZero);
    FrameState frame = {};
    ASSERT_EQ(c->ConvertToFrameState(&full, jets, nullptr, &frame), 0);
    RotationState all = kIdentityRotationState;
    ASSERT_EQ(c->ConvertToRotationJets(&full, jets, nullptr, &all), 0);
    EXPECT_TRUE(NearRotation(all.R, frame.pose.R, kTol));
    EXPECT_TRUE(chart_test::NearVec(all.w, frame.vel.w, kTol));
    EXPECT_TRUE(chart_test::NearVec(all.alpha, frame.acc.w, kTol));
    EXPECT_TRUE(chart_test::NearVec(all.zeta, frame.jerk.w, kTol));
    // Every range gives its own orders of the same state (the rotation given).
    for (int range = 0; range < kRangeCount; ++range) {
        McsChartRequest r = RequestOfRange(range, kMcsModeZero);
        // The lower orders are supplied as an input state would hold them: the rotation in each
        // case, and the angular velocity when the range starts above it. The rest gets 9s, so a
        // missing write shows up as a wrong value.
        RotationState part = {all.R, kRangeLow[range] > 1 ? all.w : Vec3{9, 9, 9}, {9, 9, 9}, {9, 9, 9}};
        ASSERT_EQ(c->ConvertToRotationJets(&r, jets, nullptr, &part), 0);
        const Vec3* got[3] = {&part.w, &part.alpha, &part.zeta};
        const Vec3* want[3] = {&all.w, &all.alpha, &all.zeta};
        // Order 0 is the rotation, which the arrays of pointers do not contain, so the loop starts
        // at 1 even when the range begins with the position.
        for (int k = kRangeLow[range] < 1 ? 1 : kRangeLow[range]; k <= kRangeHigh[range]; ++k)
            EXPECT_TRUE(chart_test::NearVec(*got[k - 1], *want[k - 1], 1e-12)) << kRangeName[range] << " " << k;
    }
}

TEST(ChartXYZcBC, DerivedFirstAngleAndBAtHalfATurn) {
    RtSharedPtr<CMcsChart> c = CreateMcsChart(kMcsChartXYZcBC);
    ASSERT_TRUE(c.Get());
    McsChartRequest pos = MakeMcsChartRequest(kMcsModeZero, 0, kMcsOrdersPos);
    // The five coordinates are X, Y, Z, B and the last C. The first angle is not among them; it is
    // the azimuth of the origin, pi/4 for the point (1, 1).
    const double p[5] = {1, 1, 0, 0.5, 0.3};
    Frame3x4 f;
    EXPECT_EQ(c->ConvertToPose(&pos, p, nullptr, &f), 0);
    EXPECT_TRUE(NearRotation(f.R, Product(Elementary(2, kPi / 4), Elementary(1, 0.5), Elementary(2, 0.3)), kTol));
    // On the negative X axis the derived angle becomes pi, so changing X and Y alone turns the
    // frame even though B and C are the same as before.
    const double q[5] = {-1, 0, 0, 0.5, 0.3};
    EXPECT_EQ(c->ConvertToPose(&pos, q, nullptr, &f), 0);
    EXPECT_TRUE(NearRotation(f.R, Product(Elementary(2, kPi), Elementary(1, 0.5), Elementary(2, 0.3)), kTol));
    // A null configuration reads as no turns.
    double v[5];
    EXPECT_EQ(c->ConvertFromPose(&pos, &f, nullptr, v), 0);
    EXPECT_NEAR(v[3], 0.5, kTol);
    EXPECT_NEAR(v[4], 0.3, kTol);

    // At B = pi the third angle's velocity and acceleration lose the first's.
    FrameState s = {{Product(Elementary(2, 0.4), Elementary(1, kPi), Elementary(2, 0.1)), {1, 2, 0}},
                    {{0.1, 0.2, 0.3}, {0.2, -0.1, 0.3}}, {{0, 0.1, 0}, {0.1, 0.2, -0.3}}, {{0, 0, 0}, {0.3, 0.1, 0.2}}};
    // The stacked array holds six values per order, so 9 and 11 are the velocities of the first
    // and third angles and 15 and 17 their accelerations. It serves as the reference taken before
    // the chart resolves the singular case.
    StackedJets6 raw;
    ConvertFrameToMcsJets_CBC(s, raw);
    CoordinateJet out[5];
    McsChartRequest all = RequestOfRange(chart_test::kPosToJerk, kMcsModeZero);
    EXPECT_EQ(c->ConvertFromFrameState(&all, &s, nullptr, out), 0);
    EXPECT_NEAR(std::fabs(out[3].pos), kPi, kTol);
    EXPECT_NEAR(out[4].vel, raw.v[11] - raw.v[9], 1e-12);
    EXPECT_NEAR(out[4].acc, raw.v[17] - raw.v[15], 1e-12);
    // The jerk passes through unchanged, the same pattern that ResolveAngleSingularityAtPi shows
    // for its last six values.
    EXPECT_EQ(out[4].jerk, raw.v[23]);
    Frame3x4 back;
    const double coords[5] = {out[0].pos, out[1].pos, out[2].pos, out[3].pos, out[4].pos};
    // The chart derives its first angle from the azimuth atan2(2, 1) = 1.107 and not from the 0.4
    // used to build the frame. The rotation can match only if the third angle was moved by the
    // same 0.707.
    EXPECT_EQ(c->ConvertToPose(&pos, coords, nullptr, &back), 0);
    EXPECT_TRUE(NearRotation(back.R, s.pose.R, 1e-12));
}

// An origin at azimuth pi: the chart's own frame comes back with its B, the
// turns of configuration entry 1 on top, and composes to the frame read.
TEST(ChartXYZcBC, OriginAtAzimuthPiKeepsTheFramesSolutionAndAddsTheTurns) {
    RtSharedPtr<CMcsChart> c = CreateMcsChart(kMcsChartXYZcBC);
    McsChartRequest pos = MakeMcsChartRequest(kMcsModeZero, 0, kMcsOrdersPos);
    for (double third : {0.3, 2.0, -2.4}) {
        // The origin (-1, 0) lies where atan2 changes from pi to -pi. Both describe the same
        // direction, and the solution with B = 0.5 must be kept in either case instead of its
        // mirror with -0.5.
        const Frame3x4 frame = {Product(Elementary(2, kPi), Elementary(1, 0.5), Elementary(2, third)), {-1, 0, 2}};
        McsConfiguration turns = MakeMcsConfiguration();
        turns.turns[1] = 1;
        double v[5];
        EXPECT_EQ(c->ConvertFromPose(&pos, &frame, &turns, v), 0);
        EXPECT_NEAR(v[3], 0.5 + 2 * kPi, kTol) << third;
        // C is compared modulo a whole turn, since either end of the azimuth range may leave it 2
        // pi away without changing the rotation.
        EXPECT_NEAR(std::remainder(v[4] - third, 2 * kPi), 0.0, kTol) << third;
        Frame3x4 back;
        EXPECT_EQ(c->ConvertToPose(&pos, v, nullptr, &back), 0);
        EXPECT_TRUE(NearRotation(back.R, frame.R, kTol)) << third;
    }
}

// A committing conversion from a frame keeps all six decomposed values in
// the cache, the angle that is no coordinate included, in both forms.
TEST(ChartXYZcBC, CommitKeepsTheSixDecomposedValues) {
    struct Case {
        McsChartType type;
        Frame3x4 frame;
        // The values stand in the order of decomposition, so the angle missing from the
        // coordinates differs by chart: the last one, 0.2, for XYZBC and the first one, 0.6, for
        // XYZcBC. That 0.6 is the angle of the frame itself, while the azimuth of its origin is
        // pi/4 = 0.785.
        double six[6];
        double coordinates[5];
    };
    const Case cases[] = {
        {kMcsChartXYZBC, {Product(Elementary(1, 0.4), Elementary(2, 0.7), Elementary(1, 0.2)), {1, 2, 3}},
         {1, 2, 3, 0.4, 0.7, 0.2}, {1, 2, 3, 0.4, 0.7}},
        {kMcsChartXYZcBC, {Product(Elementary(2, 0.6), Elementary(1, 0.5), Elementary(2, 0.3)), {1, 1, 0}},
         {1, 1, 0, 0.6, 0.5, 0.3}, {1, 1, 0, 0.5, 0.3}},
    };
    for (const Case& k : cases) {
        for (int form = 0; form < 2; ++form) {
            // A new chart for each form starts with its own cache, so the values checked for the
            // frame state cannot be left over from the pose conversion.
            RtSharedPtr<CMcsChart> c = CreateMcsChart(k.type);
            ASSERT_TRUE(c.Get() && c->JetCache());
            double v[5] = {};
            CoordinateJet jets[5] = {};
            if (form == 0) {
                McsChartRequest commit = MakeMcsChartRequest(kMcsModeCommit, 0, kMcsOrdersPos);
                EXPECT_EQ(c->ConvertFromPose(&commit, &k.frame, nullptr, v), 0);
            } else {
                const FrameState state = {k.frame, {}, {}, {}};
                McsChartRequest commit = RequestOfRange(chart_test::kPosVel, kMcsModeCommit);
                EXPECT_EQ(c->ConvertFromFrameState(&commit, &state, nullptr, jets), 0);
                for (int i = 0; i < 5; ++i) v[i] = jets[i].pos;
            }
            for (int i = 0; i < 5; ++i) EXPECT_NEAR(v[i], k.coordinates[i], kTol) << k.type << " " << i;
            for (int i = 0; i < 6; ++i)
                EXPECT_NEAR(c->JetCache()->sets[0][i].pos, k.six[i], kTol) << k.type << " form " << form << " " << i;
            EXPECT_EQ(c->Reference()->valid, 1);
            // The commit also marks the reference as valid and stores the coordinates in its
            // descriptors. These are numbered by coordinate and not by cache slot, so index 4 is
            // the last coordinate and not the fifth decomposed value.
            EXPECT_NEAR(c->Reference()->descriptors[4]->reference.pos, k.coordinates[4], kTol);
        }
    }
}

TEST(ChartXYZBC, HeadAnglesOfBThenC) {
    RtSharedPtr<CMcsChart> c = CreateMcsChart(kMcsChartXYZBC);
    ASSERT_TRUE(c.Get());
    // The sequence is B, C, B with the last angle zero. As this chart has no coordinate for that
    // angle, a mode zero rebuild can reproduce the frame only when it is zero.
    const Frame3x4 frame = {Product(Elementary(1, 0.4), Elementary(2, 0.7), Elementary(1, 0)), {1, 2, 3}};
    McsChartRequest pos = MakeMcsChartRequest(kMcsModeZero, 0, kMcsOrdersPos);
    double v[5];
    EXPECT_EQ(c->ConvertFromPose(&pos, &frame, nullptr, v), 0);
    const double want[5] = {1, 2, 3, 0.4, 0.7};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(v[i], want[i], kTol) << i;
    Frame3x4 back;
    EXPECT_EQ(c->ConvertToPose(&pos, v, nullptr, &back), 0);
    EXPECT_TRUE(NearRotation(back.R, frame.R, kTol));
    // The five-coordinate turn operations and the point copies.
    double out[5] = {7, 7, 7, 7, 7};
    McsConfiguration config = MakeMcsConfiguration();
    // The result 1 means that no split took place and the output was not written, so a caller must
    // not read the reduced array after it.
    EXPECT_EQ(c->SplitTurnsFromPositions(v, out, &config), 1);
    EXPECT_EQ(out[3], 7.0);
    const Vec3 point = {4, 5, 6};
    EXPECT_EQ(c->ConvertFromPoint(&pos, &point, nullptr, out), 0);
    EXPECT_EQ(out[2], 6.0);
    EXPECT_EQ(out[3], 7.0);
}

// ---- Seeded representable poses ------------------------------------------------------------

struct AzimuthCase {
    McsChartType type;
    McsChartType builder;    // the chart that builds the truth's frames
    // The number of coordinates of the tested chart, which can be smaller than that of its
    // builder. RZCB has four but is fed with frames built by RZCBC, whose first four coordinates
    // are the same, so a known third angle is present for the cache to recover.
    int count;
};
constexpr AzimuthCase kAzimuthCases[] = {{kMcsChartRZCB, kMcsChartRZCBC, 4},
                                         {kMcsChartRZCBC, kMcsChartRZCBC, 5},
                                         {kMcsChartXYZcBC, kMcsChartXYZcBC, 5},
                                         {kMcsChartXYZBC, kMcsChartXYZBC, 5}};

// Coordinates of the builder: azimuths all round, B away from 0 and +-pi,
// third angles over the whole turn.
void AzimuthCentre(geotest::Rng& rng, McsChartType builder, double* centre) {
    // The sign of B is drawn on its own, so both solutions occur. The limits keep the azimuth off
    // the jump at pi and B at least 0.3 away from 0 and pi, where the first and third angles can
    // no longer be separated.
    const double side = rng.Uniform(0, 1) < 0.5 ? -1.0 : 1.0;
    const double phi = rng.Uniform(-3.1, 3.1), b = side * rng.Uniform(0.3, kPi - 0.3), third = rng.Uniform(-3.0, 3.0);
    const double rho = rng.Uniform(0.5, 3.0), z = rng.Uniform(-2, 2);
    if (builder == kMcsChartRZCBC) {
        const double c[5] = {rho, z, phi, b, third};
        std::memcpy(centre, c, sizeof c);
    } else if (builder == kMcsChartXYZcBC) {
        const double c[5] = {rho * std::cos(phi), rho * std::sin(phi), z, b, third};
        std::memcpy(centre, c, sizeof c);
    } else {
        // In this chart C is the middle angle and thus the one that must avoid 0 and pi, so it
        // takes the restricted value, while the first angle B takes the wide range.
        const double c[5] = {rng.Uniform(-2, 2), rng.Uniform(-2, 2), z, third, b};
        std::memcpy(centre, c, sizeof c);
    }
}

class AzimuthEulerCharts : public ::testing::TestWithParam<int> {
protected:
    const AzimuthCase& Case() const { return kAzimuthCases[GetParam()]; }
};

TEST_P(AzimuthEulerCharts, RepresentablePosesComeBackInEveryRange) {
    RtSharedPtr<CMcsChart> chart = CreateMcsChart(Case().type), builder = CreateMcsChart(Case().builder);
    const int n = Case().count;
    geotest::Rng rng(211 + GetParam());
    for (int trial = 0; trial < 12; ++trial) {
        double centre[5];
        AzimuthCentre(rng, Case().builder, centre);
        CoordinateJet truth[5];
        // Five jets are drawn even for the four-coordinate chart, because the builder needs the
        // third angle with its derivatives.
        for (int i = 0; i < 5; ++i)
            truth[i] = {centre[i], rng.Uniform(-1, 1), rng.Uniform(-1, 1), rng.Uniform(-1, 1)};
        // Poses: committed in mode 2, rebuilt in mode 1.
        McsChartRequest zero = MakeMcsChartRequest(kMcsModeZero, 0, kMcsOrdersPos);
        Frame3x4 frame, back;
        ASSERT_EQ(builder->ConvertToPose(&zero, centre, nullptr, &frame), 0);
        McsChartRequest commit = MakeMcsChartRequest(kMcsModeCommit, 0, kMcsOrdersPos);
        McsChartRequest cached = MakeMcsChartRequest(kMcsModeCached, 0, kMcsOrdersPos);
        double p[5];
        // Committing comes first: the cached request that follows takes the third angle from this
        // call when the chart is RZCB.
        ASSERT_EQ(chart->ConvertFromPose(&commit, &frame, nullptr, p), 0);
        for (int i = 0; i < n; ++i) EXPECT_NEAR(p[i], centre[i], 1e-12) << trial << " " << i;
        ASSERT_EQ(chart->ConvertToPose(&cached, p, nullptr, &back), 0);
        EXPECT_TRUE(NearRotation(back.R, frame.R, 1e-12)) << trial;
        EXPECT_NEAR(back.t.x, frame.t.x, 1e-12);

        // Frame states: the same in mode 2 then mode 1 with every order.
        McsChartRequest full = RequestOfRange(chart_test::kPosToJerk, kMcsModeZero);
        FrameState built = {};
        ASSERT_EQ(builder->ConvertToFrameState(&full, truth, nullptr, &built), 0);
        McsChartRequest fullCommit = RequestOfRange(chart_test::kPosToJerk, kMcsModeCommit);
        CoordinateJet jets[5];
        // This second commit fills the cache with derivatives too. After the pose commit alone,
        // the velocity and higher orders of a third angle that is no coordinate would be missing
        // from the rebuilt state.
        ASSERT_EQ(chart->ConvertFromFrameState(&fullCommit, &built, nullptr, jets), 0);
        McsChartRequest fullCached = RequestOfRange(chart_test::kPosToJerk, kMcsModeCached);
        FrameState again = {};
        ASSERT_EQ(chart->ConvertToFrameState(&fullCached, jets, nullptr, &again), 0);
        EXPECT_TRUE(NearRotation(again.pose.R, built.pose.R, 1e-12));
        for (const auto& [a, b] : {std::pair{again.vel, built.vel}, {again.acc, built.acc}, {again.jerk, built.jerk}}) {
            EXPECT_TRUE(chart_test::NearVec(a.w, b.w, 1e-9)) << trial;
            EXPECT_TRUE(chart_test::NearVec(a.v, b.v, 1e-9)) << trial;
        }
        for (int range = 0; range < kRangeCount; ++range) {
            // Each range to a frame writes its own orders of the whole state.
            McsChartRequest r = RequestOfRange(range, kMcsModeCached);
            // The copy holds the complete state, so byte equality afterwards means that the orders
            // outside the range were kept and those inside were computed exactly as in the full
            // request.
            FrameState part = again;
            ASSERT_EQ(chart->ConvertToFrameState(&r, jets, nullptr, &part), 0);
            EXPECT_EQ(0, std::memcmp(&part, &again, sizeof part)) << kRangeName[range];
            // And back: the range's orders, lower ones as the caller left them.
            CoordinateJet out[5];
            for (int i = 0; i < 5; ++i)
                for (int k = 0; k < 4; ++k) AzimuthOrderRef(out[i], k) = k < kRangeLow[range] ? JetOrder(truth[i], k) : kUntouched;
            // Mode zero is enough for reading, as the frame determines the third angle itself; the
            // cache matters when a frame is built.
            McsChartRequest plain = RequestOfRange(range, kMcsModeZero);
            ASSERT_EQ(chart->ConvertFromFrameState(&plain, &built, nullptr, out), 0);
            for (int i = 0; i < 5; ++i)
                for (int k = kRangeLow[range]; k < 4; ++k) {
                    // The cylindrical azimuth is written whole, as its atan2 jet.
                    if (i == 2 && Case().builder == kMcsChartRZCBC && i < n) continue;
                    if (i >= n || k > kRangeHigh[range])
                        EXPECT_EQ(JetOrder(out[i], k), kUntouched) << kRangeName[range] << i << k;
                    else
                        EXPECT_TRUE(chart_test::Near(JetOrder(out[i], k), JetOrder(truth[i], k), 1e-9))
                            << kRangeName[range] << " trial " << trial << " coordinate " << i << " order " << k;
                }
        }
    }
}

TEST_P(AzimuthEulerCharts, JetsAreFiniteDifferencesOfThePositionForms) {
    RtSharedPtr<CMcsChart> chart = CreateMcsChart(Case().type);
    const int n = Case().count;
    geotest::Rng rng(307 + GetParam());
    for (int trial = 0; trial < 6; ++trial) {
        double centre[5];
        // RZCB borrows the centre of RZCBC. Passed under its own type it would reach the last
        // branch and receive X, Y, Z and two angles in place of radius, height and angles.
        AzimuthCentre(rng, Case().type == kMcsChartRZCB ? kMcsChartRZCBC : Case().type, centre);
        const five_axis_checks::CoordinateTrajectory q(rng, centre, n);
        // The forward check moves the coordinates along a smooth path around the centre and the
        // inverse check below moves a frame, so an error that cancels in a round trip can still
        // show against the differences.
        EXPECT_TRUE(five_axis_checks::ForwardMatchesDifferences(*chart, q, n, nullptr)) << trial;
        const five_axis_checks::FrameTrajectory frames(rng);
        EXPECT_TRUE(five_axis_checks::InverseMatchesDifferences(*chart, frames, n, nullptr)) << trial;
    }
}

// 0 RZCB, 1 RZCBC, 2 XYZcBC, 3 XYZBC.
INSTANTIATE_TEST_SUITE_P(AzimuthCharts, AzimuthEulerCharts, ::testing::Values(0, 1, 2, 3));

TEST(ChartRZCBC, ConversionsAllocateNothing) {
    RtSharedPtr<CMcsChart> charts[4];
    for (int i = 0; i < 4; ++i) charts[i] = CreateMcsChart(kAzimuthCases[i].type);
    // The origin lies off the Z axis. On the axis the cylindrical charts would stop with an error,
    // and the loop would not reach the rest of the conversion.
    const FrameState s = {{Product(Elementary(2, 0.3), Elementary(1, 0.6), Elementary(2, 0.1)), {1, 2, 3}},
                          {{0.1, 0.2, 0.3}, {0.3, -0.1, 0.2}}, {}, {}};
    CoordinateJet jets[5];
    // Taken once the four charts exist, so their creation is not counted and the difference covers
    // just the 800 conversions.
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (int n = 0; n < 100; ++n)
        for (RtSharedPtr<CMcsChart>& c : charts) {
            McsChartRequest r = MakeMcsChartRequest(kMcsModeCommit, kMcsWrapAlways, kMcsOrdersPosToJerk);
            FrameState out = s;
            c->ConvertFromFrameState(&r, &s, nullptr, jets);
            c->ConvertToFrameState(&r, jets, nullptr, &out);
        }
    EXPECT_EQ(OrteliaGetMemStats().allocations, before.allocations);
}

}  // namespace azimuth_euler_test
}  // namespace
