// The chain's chart from its kinematic element: an arm whose chart depends
// on its frames (the five-joint arm's XYZcBcC chart about its base axis),
// mounted behind a fixed shift in the floor plane. The chain's chart is the
// arm's, made with the shift before it: of the chain's pose it gives the
// arm's own coordinates of the arm's pose, x and y shifted; a plain chart of
// the type measures the angles about the wrong axis.
#include "kinematics/chain/chain_test_support.h"
#include "kinematics/composite/composite_arm_support.h"
#include "math/geometry_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
namespace chain_chart_test_detail {

using chain_test::ChainFixture;

const composite_test::ArmGeometry kArm = {30, 25, 400, 300, 100, 200, {1, 1, 1, 1, 1}};

class ChainChartTest : public ChainFixture {
protected:
    // Node 1: a fixed offset (a shift in the floor plane) on the world;
    // node 2: the arm on it. The chain runs from the arm to the world.
    RtSharedPtr<CKinChain> Build(const Vec3& shift) {
        chain_test::StubModel offset;
        offset.fixed.pose.t = shift;
        AddStub<0>(1, 0, offset);
        arm = KyS5D_CBBBC::CreateCore();
        arm->AttachToGraph(graph, 2);
        graph->AddKinematicNode(arm, 2);
        EXPECT_EQ(graph->ConnectNodes(1, 2), 0);
        composite_test::EditModel(*arm, [&](CKyS5dCbbbcModel& m) { composite_test::SetGeometry(m, kArm); });
        EXPECT_EQ(arm->Start(), 0);
        return CreateKinematicChain(graph, 2, 0);
    }
    static FrameState ChainForward(CKinChain& chain, const CoordinateJet* q) {
        CalcContext* context = chain.GetDofSide()->AcquireContext(chain.GetDefaultRequest());
        FrameState out{};
        EXPECT_NE(context, nullptr);
        if (context == nullptr) return out;
        for (uint32_t i = 0; i < 5; ++i) context->dofJets[i] = q[i];
        EXPECT_EQ(chain.GetDofSide()->Forward(*context), 0);
        out = context->toolFrameState;
        chain.GetDofSide()->ReleaseContext(context);
        return out;
    }
    static void Coordinates(CMcsChart& chart, const FrameState& state, CoordinateJet* out) {
        McsChartRequest request = MakeMcsChartRequest(kMcsModeZero, kMcsWrapNone, kMcsOrdersPosVelAcc);
        McsConfiguration status = MakeMcsConfiguration();
        ASSERT_EQ(chart.ConvertFromFrameState(&request, &state, &status, out), 0);
    }
    void TearDown() override {
        arm = RtSharedPtr<composite_test::ArmCore>();
        ChainFixture::TearDown();
    }
    RtSharedPtr<composite_test::ArmCore> arm;
};

}  // namespace chain_chart_test_detail

namespace cct = chain_chart_test_detail;
using cct::ChainChartTest;

TEST_F(ChainChartTest, KinematicElementMakesTheChartWithItsFrames) {
    const Vec3 shift = {120.0, -45.0, 0.0};
    RtSharedPtr<CKinChain> chain = Build(shift);
    ASSERT_TRUE(chain);
    ASSERT_TRUE(chain->HasKinematicElement());
    // The arm's own chart: its identity frames, on a standalone arm.
    RtSharedPtr<composite_test::ArmCore> alone = composite_test::StartedArm(cct::kArm);
    RtSharedPtr<CMcsChart> own = CreateCbbbcChart(*alone, kIdentityFrame, kIdentityFrame);
    RtSharedPtr<CMcsChart> plain = KyS5D_CBBBC::CreateChart(nullptr, kIdentityFrame, kIdentityFrame);
    ASSERT_TRUE(own);
    // The chain's type by code, and type 3 (the element's, whatever it is).
    for (uint32_t type : {1294u, 3u}) {
        SCOPED_TRACE(type);
        ASSERT_EQ(chain->SetChainChartType(type), 0);
        CMcsChart* chart = chain->GetChainChart();
        ASSERT_NE(chart, nullptr);
        EXPECT_EQ(chart->GetChartType(), 1294u);
        const CoordinateJet q[5] = {{0.4, 0.2, 0, 0}, {0.3, -0.1, 0, 0}, {1.1, 0.3, 0, 0}, {-0.2, 0.1, 0, 0},
                                    {0.5, -0.4, 0, 0}};
        const FrameState mounted = ChainForward(*chain, q);
        const FrameState local = composite_test::Forward(*alone, q, {1, 1, 0, 0});
        EXPECT_LT(geotest::MaxDiff(mounted.pose.t, local.pose.t + shift), 1e-9);
        CoordinateJet got[kTrafoMaxCoordinates] = {}, want[kTrafoMaxCoordinates] = {},
                      bare[kTrafoMaxCoordinates] = {};
        Coordinates(*chart, mounted, got);
        Coordinates(*own, local, want);
        double apart = 0.0;
        // x and y move with the mount; the angles about the arm's base axis
        // and the rest do not.
        const double moved[2] = {shift.x, shift.y};
        for (uint32_t i = 0; i < own->GetDofCount(); ++i) {
            EXPECT_NEAR(got[i].pos, want[i].pos + (i < 2 ? moved[i] : 0.0), 1e-9) << i;
            EXPECT_NEAR(got[i].vel, want[i].vel, 1e-9) << i;
        }
        Coordinates(*plain, mounted, bare);
        for (uint32_t i = 2; i < own->GetDofCount(); ++i) apart = std::fmax(apart, std::fabs(bare[i].pos - want[i].pos));
        EXPECT_GT(apart, 1e-3);
    }
}

// Without a kinematic element type 3 names no chart.
TEST_F(ChainChartTest, ElementTypeWithoutKinematicElementHasNoChart) {
    chain_test::StubModel offset;
    AddStub<0>(1, 0, offset);
    RtSharedPtr<CKinChain> chain = CreateKinematicChain(graph, 1, 0);
    ASSERT_TRUE(chain);
    EXPECT_EQ(chain->SetChainChartType(3), kChainNoChart);
    EXPECT_EQ(chain->GetChainChart(), nullptr);
}

}  // namespace
