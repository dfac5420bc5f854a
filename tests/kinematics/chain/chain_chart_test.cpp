// The chain's chart from its kinematic element: an arm whose chart depends
// on its frames (the five-joint arm's XYZcBcC chart about its base axis),
// mounted behind a fixed shift in the floor plane. The chain's chart is the
// arm's, made with the shift before it: of the chain's pose it gives the
// arm's own coordinates of the arm's pose, x and y shifted; a plain chart of
// the type measures the angles about the wrong axis.
#include "kinematics/chain/chain_test_support.h"
#include "kinematics/composite/composite_arm_support.h"
#include "kinematics/parallel3/triaglide.h"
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

// The determinant of the chain's chart rows against central differences of the chart coordinates of the chain's
// forward: a turn about a tilted axis, then a slide on a tilted link, in the Z and C chart (a length and an angle).
TEST_F(ChainChartTest, ChartDeterminantMatchesDifferencesOfTheChartForward) {
    AddStub<6>(1, 0, chain_test::OffsetModel(chain_test::MakeFrame(0, 0.3, {10.0, 0.0, 5.0})));
    AddStub<3>(2, 1, chain_test::OffsetModel(chain_test::MakeFrame(1, 0.6, {100.0, 20.0, 0.0})));
    RtSharedPtr<CKinChain> chain = CreateKinematicChain(graph, 2, 0);
    ASSERT_TRUE(chain);
    ASSERT_EQ(chain->GetDofSide()->GetCount(), 2u);
    ASSERT_EQ(chain->SetChainChartType(kMcsChartZC), 0);
    CMcsChart* chart = chain->GetChainChart();
    ASSERT_NE(chart, nullptr);
    ASSERT_EQ(chart->GetDofCount(), 2u);
    auto coordinates = [&](const double* q, double* out) {
        CalcContext* context = chain->GetDofSide()->AcquireContext(chain->GetDefaultRequest());
        ASSERT_NE(context, nullptr);
        for (uint32_t i = 0; i < 2; ++i) context->dofJets[i] = {q[i], 0.0, 0.0, 0.0};
        EXPECT_EQ(chain->GetDofSide()->Forward(*context), 0);
        const FrameState state = context->toolFrameState;
        chain->GetDofSide()->ReleaseContext(context);
        CoordinateJet c[kTrafoMaxCoordinates] = {};
        Coordinates(*chart, state, c);
        out[0] = c[0].pos;
        out[1] = c[1].pos;
    };
    const double points[][2] = {{0.4, 30.0}, {-1.1, -12.0}, {2.0, 5.0}};
    for (const auto& p : points) {
        SCOPED_TRACE(p[0]);
        const double h = 1e-6;
        double j[2][2];
        for (int i = 0; i < 2; ++i) {
            double plus[2] = {p[0], p[1]}, minus[2] = {p[0], p[1]}, a[2], b[2];
            plus[i] += h;
            minus[i] -= h;
            coordinates(plus, a);
            coordinates(minus, b);
            for (int r = 0; r < 2; ++r) j[r][i] = (a[r] - b[r]) / (2 * h);
        }
        const double differenced = j[0][0] * j[1][1] - j[0][1] * j[1][0];
        ASSERT_GT(std::fabs(differenced), 1e-3);
        const CoordinateJet jets[2] = {{p[0], 0.0, 0.0, 0.0}, {p[1], 0.0, 0.0, 0.0}};
        double determinant = 0.0;
        ASSERT_EQ(chain->GetJacobian()->GetDeterminantForJets(jets, &determinant), 0);
        EXPECT_NEAR(determinant, differenced, 1e-6 * std::fabs(differenced));
    }
}

// A chain over a machine with two forward solutions, evaluated in a context that holds one of them: the
// determinant the forward asks for is the one of that solution's chart rows (central differences of the chain's
// forward in the same context's branch), whichever branch the records elsewhere hold.
TEST_F(ChainChartTest, DeterminantOfAForwardFollowsTheContextsBranch) {
    RtSharedPtr<CTrafoCore<KyP3D_3Ztriaglide>> core = MakeShared<CTrafoCore<KyP3D_3Ztriaglide>>();
    core->AttachToGraph(graph, 1);
    graph->AddKinematicNode(core, 1);
    const double kDeg = 0.017453292519943295, heights[3] = {10.0, -20.0, 35.0}, arm = 400.0, plate = 60.0;
    for (int i = 0; i < 3; ++i) {
        const double p[3] = {250.0 * std::cos(i * 120 * kDeg), 250.0 * std::sin(i * 120 * kDeg), heights[i]};
        for (int k = 0; k < 3; ++k) ASSERT_EQ(core->SetCoreParameter(0x05010020 + 3 * i + k, 8, &p[k]), 0);
    }
    ASSERT_EQ(core->SetCoreParameter(0x05010029, 8, &arm), 0);
    ASSERT_EQ(core->SetCoreParameter(0x0501002A, 8, &plate), 0);
    ASSERT_EQ(core->Start(), 0);
    RtSharedPtr<CKinChain> chain = CreateKinematicChain(graph, 1, 0);
    ASSERT_TRUE(chain);
    ASSERT_EQ(chain->SetChainChartType(kMcsChartXYZ), 0);
    CMcsChart* chart = chain->GetChainChart();
    ASSERT_NE(chart, nullptr);
    ASSERT_EQ(chart->GetDofCount(), 3u);
    const double q[3] = {0.0, 300.0, 100.0};
    auto forward = [&](const double* at, int32_t branch, KinEvalRequest request, FrameState& out) {
        CalcContext* context = chain->GetDofSide()->AcquireContext(request);
        EXPECT_NE(context, nullptr);
        if (context == nullptr) return;
        McsConfiguration words = MakeMcsConfiguration();
        words.branch = branch;
        context->configRecord = &words;
        for (uint32_t i = 0; i < 3; ++i) context->dofJets[i] = {at[i], 0.0, 0.0, 0.0};
        EXPECT_EQ(chain->GetDofSide()->Forward(*context), 0);
        EXPECT_EQ(chain->GetDofSide()->StepWithDynamics(*context, kTrafoDirectionForward), 0);
        out = context->toolFrameState;
        out.vel.v = {context->jacobianDeterminant, static_cast<double>(context->jacobianValid), 0.0};
        EXPECT_EQ(words.branch, branch);
        chain->GetDofSide()->ReleaseContext(context);
    };
    auto differenced = [&](int32_t branch) {
        const double h = 1e-5;
        double j[9];
        for (int i = 0; i < 3; ++i) {
            double plus[3] = {q[0], q[1], q[2]}, minus[3] = {q[0], q[1], q[2]};
            plus[i] += h;
            minus[i] -= h;
            FrameState a, b;
            forward(plus, branch, chain->GetDefaultRequest(), a);
            forward(minus, branch, chain->GetDefaultRequest(), b);
            a.vel = b.vel = {};
            CoordinateJet ca[kTrafoMaxCoordinates] = {}, cb[kTrafoMaxCoordinates] = {};
            Coordinates(*chart, a, ca);
            Coordinates(*chart, b, cb);
            for (int r = 0; r < 3; ++r) j[3 * r + i] = (ca[r].pos - cb[r].pos) / (2 * h);
        }
        return j[0] * (j[4] * j[8] - j[5] * j[7]) - j[1] * (j[3] * j[8] - j[5] * j[6]) +
               j[2] * (j[3] * j[7] - j[4] * j[6]);
    };
    const double upper = differenced(1), lower = differenced(2);
    ASSERT_GT(std::fabs(upper - lower), 0.1 * std::fabs(lower)) << upper << " " << lower;
    for (int32_t branch : {1, 2}) {
        SCOPED_TRACE(branch);
        KinEvalRequest request = chain->GetDefaultRequest();
        request.mode = 1;
        request.jacobianFlags[0] = 1;
        FrameState out;
        forward(q, branch, request, out);
        EXPECT_EQ(out.vel.v.y, 1.0);
        const double expected = branch == 1 ? upper : lower;
        EXPECT_NEAR(out.vel.v.x, expected, 1e-6 * std::fabs(expected));
    }
}

}  // namespace
