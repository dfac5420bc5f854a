/*
 * Exercises a chart that is assembled from coordinate blocks at run time, from its DOF codes and
 * adapter flags to the conversion into frame states. The blocks stand in a planar and a spatial
 * list, and ConvertBlocksToTarget takes one of these lists to fill a 2D or 3D frame state plus the
 * values of additional axes. With a position block and a rotation, position arrays hold twelve
 * values plus the axes, because the rotation is stored as a matrix, while derivative arrays hold
 * six plus the axes.
 */
#include "charts/generic/generic_chart.h"

#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "math/motion_jets.h"
#include "ortelia/ortelia.h"
#include "runtime/services/fatal.h"

namespace {
namespace generic_chart_test {

std::vector<uint16_t> CodesOf(const CMcsChart& chart) {
    RtVector<uint16_t> codes;
    chart.GetDofCodes(&codes);
    return std::vector<uint16_t>(codes.Data(), codes.Data() + codes.Count());
}

// The layout of a motion state with n additional axes.
RtSharedPtr<CMcsGenericChart> MotionStateLayout(int32_t n) {
    // AddScalarCoordinate brings the three codes 17, 33 and 49, and AddRotationCoordinate nine
    // codes 274. Both take the chart, while the axes have to be added to each list separately,
    // otherwise the planar and spatial counts would differ.
    RtSharedPtr<CMcsGenericChart> chart = MakeCoordinateLayout();
    AddScalarCoordinate(*chart);
    AddRotationCoordinate(*chart);
    AddVectorCoordinates(chart->Planar(), n);
    AddVectorCoordinates(chart->Spatial(), n);
    return chart;
}

TEST(GenericChart, FlagsCodesAndCountsAsBlocksAreAdded) {
    RtSharedPtr<CMcsGenericChart> chart = MakeCoordinateLayout();
    EXPECT_EQ(chart->GetChartType(), kMcsChartGeneric);
    EXPECT_EQ(chart->GetDofCount(), 0u);
    EXPECT_TRUE(CodesOf(*chart).empty());
    EXPECT_EQ(chart->GetDofCode(0), 0u);
    // With no block there is nothing left undetermined, so the flags start true. The position
    // block then exceeds what a 2D target fixes, and the rotation exceeds what a point fixes.
    EXPECT_TRUE(chart->Point2DAdapter()->DeterminesAllCoordinates());
    EXPECT_TRUE(chart->PointAdapter()->DeterminesAllCoordinates());
    EXPECT_TRUE(chart->Frame2DAdapter()->DeterminesAllCoordinates());
    AddScalarCoordinate(*chart);
    EXPECT_FALSE(chart->Point2DAdapter()->DeterminesAllCoordinates());
    EXPECT_TRUE(chart->PointAdapter()->DeterminesAllCoordinates());
    EXPECT_FALSE(chart->Frame2DAdapter()->DeterminesAllCoordinates());
    AddRotationCoordinate(*chart);
    EXPECT_FALSE(chart->PointAdapter()->DeterminesAllCoordinates());

    // For n = 3 the layout has 3 + 9 + 3 = 15 values but only 3 + 3 + 3 = 9 dimensions, since the
    // nine matrix entries have three rates.
    for (int32_t n : {0, 1, 3}) {
        RtSharedPtr<CMcsGenericChart> layout = MotionStateLayout(n);
        std::vector<uint16_t> want = {17, 33, 49};
        for (int i = 0; i < 9; ++i) want.push_back(274);
        for (int i = 0; i < n; ++i) want.push_back(2);
        EXPECT_EQ(CodesOf(*layout), want) << n;
        EXPECT_EQ(layout->GetDofCount(), uint32_t(12 + n));
        for (uint32_t i = 0; i < want.size(); ++i) EXPECT_EQ(layout->GetDofCode(i), want[i]) << i;
        EXPECT_EQ(layout->GetDofCode(uint32_t(want.size())), 0u);
        for (const CoordinateComponentList* list : {&layout->Planar(), &layout->Spatial()}) {
            EXPECT_EQ(list->Dims(), 6 + n);
            EXPECT_EQ(list->Values(), 12 + n);
            EXPECT_EQ(list->Extra(), n);
        }
        EXPECT_EQ(layout->Planar().Count(), n ? 4 : 3);
    }

    RtSharedPtr<CMcsGenericChart> pair = MakeCoordinateLayout();
    AddXYCoordinates(*pair);
    EXPECT_TRUE(pair->Frame2DAdapter()->DeterminesAllCoordinates());
    AddScalarCoordinate(*pair);
    EXPECT_EQ(CodesOf(*pair), (std::vector<uint16_t>{17, 33, 17, 33, 49}));

    RtSharedPtr<CMcsGenericChart> rotationFirst = MakeCoordinateLayout();
    AddRotationCoordinate(*rotationFirst);
    AddScalarCoordinate(*rotationFirst);
    const std::vector<uint16_t> codes = CodesOf(*rotationFirst);
    ASSERT_EQ(codes.size(), 12u);
    // Behind a rotation the position codes are expected with the lowest bit clear: 16 and 48 in
    // place of 17 and 49.
    EXPECT_EQ(codes[9], 16);
    EXPECT_EQ(codes[11], 48);
}

// Truth for the spatial list [XYZ, rotation]: T = Trans(p) R with the
// rotation's spatial rates, R' = W R, R'' = (A + W^2) R,
// R''' = (Z + W^3 + 2 A W + W A) R (W, A, Z the cross matrices).
geotest::H4 Cross4(const double* v) {
    geotest::H4 h;
    h(0, 1) = -v[2], h(0, 2) = v[1], h(1, 0) = v[2], h(1, 2) = -v[0], h(2, 0) = -v[1], h(2, 1) = v[0];
    return h;
}

TEST(GenericChart, MotionStateLayoutConvertsToItsFrameStateAndAxisValues) {
    RtSharedPtr<CMcsGenericChart> layout = MotionStateLayout(2);
    geotest::Rng rng(3111);
    for (int n = 0; n < 10; ++n) {
        const geotest::H4 rot = rng.RotationH();
        double pos[14], vel[8], acc[8], jerk[8];
        for (int i = 0; i < 3; ++i) pos[i] = rng.Uniform(-2, 2);
        // The matrix goes in column by column: entry (i, j) lands at 3 + 3 j + i, so the axis
        // values start at index 12.
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) pos[3 + 3 * j + i] = rot(i, j);
        pos[12] = 0.5, pos[13] = -0.25;
        for (double* d : {vel, acc, jerk})
            for (int i = 0; i < 8; ++i) d[i] = rng.Uniform(-1, 1);
        double xp[2], xv[2], xa[2], xj[2];
        const McsSplitJets in = {pos, vel, acc, jerk};
        const McsSplitJets extra = {xp, xv, xa, xj};
        McsChartRequest request = MakeMcsChartRequest(kMcsModeZero, kMcsWrapNone, kMcsOrdersPosToJerk);
        FrameState got;
        ConvertBlocksToTarget(layout->Spatial(), &request, &in, &got, &extra);

        const geotest::H4 W = Cross4(vel + 3), A = Cross4(acc + 3), Z = Cross4(jerk + 3);
        geotest::H4Jet r;
        r.d[0] = rot;
        r.d[1] = W * rot;
        r.d[2] = (A + W * W) * rot;
        // Differentiating A + W W gives Z + A W + W A, and the derivative of R adds A W + W W W.
        // Matrices do not commute, hence two terms A W but one W A.
        r.d[3] = (Z + W * W * W + 2.0 * (A * W) + W * A) * rot;
        // A derivative of a homogeneous matrix has 0 in this corner; anything else would mix the
        // translation into the derivatives of the product.
        for (int k = 1; k < 4; ++k) r.d[k](3, 3) = 0.0;
        const double px[4] = {pos[0], vel[0], acc[0], jerk[0]}, py[4] = {pos[1], vel[1], acc[1], jerk[1]},
                     pz[4] = {pos[2], vel[2], acc[2], jerk[2]};
        const FrameState want = geotest::StateOf(geotest::TransJet(px, py, pz) * r);
        EXPECT_LT(geotest::MaxDiff(got.pose, want.pose), 1e-12);
        EXPECT_LT(geotest::MaxDiff(got.vel, want.vel), 1e-12);
        EXPECT_LT(geotest::MaxDiff(got.acc, want.acc), 1e-12);
        EXPECT_LT(geotest::MaxDiff(got.jerk, want.jerk), 1e-12);
        // Axis values must match exactly: axis 1 sits at index 13 of the positions, but at index 7
        // of a derivative array.
        EXPECT_EQ(xp[1], -0.25);
        EXPECT_EQ(xv[0], vel[6]);
        EXPECT_EQ(xj[1], jerk[7]);

        // The planar view: the XY pair with its derivatives, heading 0.
        FrameState2D planar;
        ConvertBlocksToTarget(layout->Planar(), &request, &in, &planar, &extra);
        // The input rotation is random, so sine 0 and cosine 1 show that it has no influence on
        // the planar view.
        EXPECT_EQ(planar.s, 0.0);
        EXPECT_EQ(planar.c, 1.0);
        EXPECT_EQ(planar.x, pos[0]);
        EXPECT_EQ(planar.vy, vel[1]);
        EXPECT_EQ(planar.jx, jerk[0]);
        EXPECT_EQ(planar.wz, 0.0);

        // Through the frame adapter (no extra outputs).
        FrameState viaAdapter;
        // A return of 0 proves little, as the slots that convert nothing return it too; the
        // bitwise comparison shows that the adapter did the work.
        EXPECT_EQ(layout->FrameAdapter()->ToTargetSplit(&request, &in, nullptr, &viaAdapter), 0);
        EXPECT_EQ(std::memcmp(&viaAdapter, &got, sizeof(got)), 0);
    }
}

TEST(GenericChart, MissingInputsAndUnsupportedSlotsWriteNothing) {
    RtSharedPtr<CMcsGenericChart> layout = MotionStateLayout(1);
    FrameState marked;
    std::memset(&marked, 0x5A, sizeof(marked));
    FrameState out = marked;
    McsChartRequest position = MakeMcsChartRequest(kMcsModeZero, kMcsWrapNone, kMcsOrdersPos);
    const McsSplitJets nothing = {nullptr, nullptr, nullptr, nullptr};
    ConvertBlocksToTarget(layout->Spatial(), &position, &nothing, &out, nullptr);
    EXPECT_EQ(std::memcmp(&out, &marked, sizeof(out)), 0);
    double pos[13] = {};
    const McsSplitJets onlyPositions = {pos, nullptr, nullptr, nullptr};
    McsChartRequest velocity = MakeMcsChartRequest(kMcsModeZero, kMcsWrapNone, kMcsOrdersPosVel);
    // One missing array blocks the whole conversion: positions are there, but the request includes
    // velocities, so not even the pose may be written.
    ConvertBlocksToTarget(layout->Spatial(), &velocity, &onlyPositions, &out, nullptr);
    EXPECT_EQ(std::memcmp(&out, &marked, sizeof(out)), 0);

    // The conversion slots of the main interface and the other adapter slots.
    CoordinateJet jets[13] = {};
    McsChartRequest full = MakeMcsChartRequest(kMcsModeCommit, kMcsWrapOnce, kMcsOrdersPosToJerk);
    EXPECT_EQ(layout->ConvertToFrameState(&full, jets, nullptr, &out), 0);
    Frame3x4 pose = marked.pose;
    EXPECT_EQ(layout->ConvertFromPose(&full, &pose, nullptr, pos), 0);
    EXPECT_EQ(layout->ConvertToPose(&full, pos, nullptr, &pose), 0);
    EXPECT_EQ(std::memcmp(&pose, &marked.pose, sizeof(pose)), 0);
    EXPECT_EQ(layout->FrameAdapter()->ToTargetJets(&full, jets, nullptr, &out), 0);
    EXPECT_EQ(layout->PointAdapter()->FromTargetPositions(&full, &marked.pose.t, nullptr, pos), 0);
    EXPECT_EQ(std::memcmp(&out, &marked, sizeof(out)), 0);
    EXPECT_EQ(full.wrap, kMcsWrapOnce);
    uint32_t index = 7;
    // Code 17 does exist at index 0 of this layout, yet the lookup returns 0 and keeps the
    // caller's 7.
    EXPECT_EQ(layout->FindDofIndex(17, &index), 0);
    EXPECT_EQ(index, 7u);

    RtSharedPtr<CMcsGenericChart> same = MakeCoordinateLayout();
    AddVectorCoordinates(same->Spatial(), 0);
    EXPECT_EQ(same->Spatial().Count(), 0);
}

TEST(GenericChart, BlocksRebuildTheirLayoutInAnotherChart) {
    RtSharedPtr<CMcsGenericChart> layout = MotionStateLayout(2);
    RtSharedPtr<CMcsGenericChart> copy = MakeCoordinateLayout();
    // Only the spatial blocks are walked; they must add themselves to both lists of the target, or
    // its planar count would fall short of 14.
    for (int32_t i = 0; i < layout->Spatial().Count(); ++i) layout->Spatial().At(i)->AddToGenericChart(*copy);
    EXPECT_EQ(CodesOf(*copy), CodesOf(*layout));
    EXPECT_EQ(copy->Planar().Values(), layout->Planar().Values());
}

TEST(GenericChart, FailedAllocationsRaiseAndLeakNothingAndConversionsAllocateNothing) {
    const OrteliaMemStats start = OrteliaGetMemStats();
    int raised = 0;
    // Each pass moves the failure one allocation further, until skip exceeds what the build needs
    // and the layout is made; 60 merely caps the loop.
    for (int skip = 0; skip < 60; ++skip) {
        OrteliaInjectAllocFailure(skip, 1);
        bool made = false;
        try {
            RtSharedPtr<CMcsGenericChart> layout = MotionStateLayout(3);
            OrteliaInjectAllocFailure(0, 0);
            made = true;
        } catch (const KyRaised& r) {
            OrteliaInjectAllocFailure(0, 0);
            EXPECT_EQ(r.code, kRaiseAllocationFailed);
            ++raised;
        }
        // The layout, whole or partly built, has left its scope here, so the live count must be
        // back at its start.
        EXPECT_EQ(OrteliaGetMemStats().liveBlocks, start.liveBlocks) << "failure at " << skip;
        if (made) break;
    }
    EXPECT_GE(raised, 6);

    RtSharedPtr<CMcsGenericChart> layout = MotionStateLayout(3);
    double pos[15] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3}, d[9] = {};
    const McsSplitJets in = {pos, d, d, d};
    McsChartRequest request = MakeMcsChartRequest(kMcsModeZero, kMcsWrapNone, kMcsOrdersPosToJerk);
    FrameState out;
    // Taken after the layout is built, so that the loop alone is measured, including the
    // FrameAdapter call.
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (int n = 0; n < 1000; ++n) layout->FrameAdapter()->ToTargetSplit(&request, &in, nullptr, &out);
    EXPECT_EQ(OrteliaGetMemStats().allocations, before.allocations);
}

}  // namespace generic_chart_test
}  // namespace
