// A run of four single-axis nodes, C then three B about parallel axes,
// becomes the arm with three pitch joints: the arm the chain builds moves
// its end as the nodes do one after the other (poses and rates), also with a
// reversed axis, and its inverse returns joints that reach the same end.
#include "kinematics/chain/chain_recognition.h"

#include "kinematics/chain/chain_test_support.h"
#include "kinematics/serial4/four_axes_pitch.h"
#include "math/geometry_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using chain_test::ChainFixture;
using chain_test::MakeFrame;
using chain_test::OffsetModel;

struct CbbbRun {
    const char* name;
    Frame3x4 offsets[4];  // before each joint
    Frame3x4 tool;        // a fixed node after the last joint
};

class ChainCbbbBuilderTest : public ChainFixture {
protected:
    void TearDown() override {
        SetArmBuilder(1, &BuildCbbbArm);
        ChainFixture::TearDown();
    }
    RtSharedPtr<CKinChain> Build(const CbbbRun& run) {
        AddStub<6>(1, 0, OffsetModel(run.offsets[0]));
        for (uint32_t i = 1; i < 4; ++i) AddStub<5>(i + 1, i, OffsetModel(run.offsets[i]));
        chain_test::StubModel tool;
        tool.fixed.pose = run.tool;
        AddStub<0>(5, 4, tool);
        return CreateKinematicChain(graph, 5, 0);
    }
    void Clear() {
        graph->RemoveAllChains();
        graph->RemoveAllNodes();
    }
    static FrameState Forward(CKinChain& chain, const CoordinateJet* q) {
        CalcContext* context = chain.GetDofSide()->AcquireContext(chain.GetDefaultRequest());
        FrameState out{};
        EXPECT_NE(context, nullptr);
        if (context == nullptr) return out;
        for (uint32_t i = 0; i < 4; ++i) context->dofJets[i] = q[i];
        EXPECT_EQ(chain.GetDofSide()->Forward(*context), 0);
        out = context->toolFrameState;
        chain.GetDofSide()->ReleaseContext(context);
        return out;
    }
    static int32_t Inverse(CKinChain& chain, const FrameState& target, CoordinateJet* q) {
        CalcContext* context = chain.GetDofSide()->AcquireContext(chain.GetDefaultRequest());
        EXPECT_NE(context, nullptr);
        if (context == nullptr) return -1;
        for (uint32_t i = 0; i < 4; ++i) context->dofJets[i] = {};
        context->toolFrameState = target;
        const int32_t code = chain.GetDofSide()->Inverse(*context);
        for (uint32_t i = 0; i < 4; ++i) q[i] = context->dofJets[i];
        chain.GetDofSide()->ReleaseContext(context);
        return code;
    }
};

TEST_F(ChainCbbbBuilderTest, RecognisedRunMovesAsTheNodesDo) {
    const CbbbRun runs[] = {
        {"offsets on every link",
         {MakeFrame(2, 0.0, {10, 20, 30}), MakeFrame(2, 0.0, {40, 15, 200}), MakeFrame(2, 0.0, {0, -5, 400}),
          MakeFrame(2, 0.0, {0, 3, 350})},
         MakeFrame(1, 0.3, {25, 4, 80})},
        // Turned half a turn about z before the second pitch joint: the
        // later axes point along -y.
        {"reversed axes",
         {MakeFrame(2, 0.0, {5, 0, 50}), MakeFrame(2, 0.0, {0, 0, 120}), MakeFrame(2, 3.141592653589793, {0, 8, 300}),
          MakeFrame(2, 0.0, {0, 0, 250})},
         MakeFrame(2, -0.4, {10, 0, 60})},
    };
    const CoordinateJet qs[][4] = {
        {{0.3, 0.1, 0.2, 0.3}, {0.2, -0.4, 0.5, 0.1}, {0.9, 0.3, -0.2, 0.0}, {-0.4, 0.2, 0.1, -0.3}},
        {{-2.0, 0.5, 0.0, 0.0}, {-0.8, 0.0, 0.7, 0.0}, {-0.5, 0.1, 0.0, 0.2}, {0.1, 0.0, 0.0, 0.0}},
        {{2.5, 0.0, 0.0, 0.0}, {1.1, 0.0, 0.0, 0.0}, {1.6, 0.0, 0.0, 0.0}, {-1.9, 0.0, 0.0, 0.0}},
    };
    for (const CbbbRun& run : runs) {
        SCOPED_TRACE(run.name);
        // The nodes one after the other: the chain without the builder.
        SetArmBuilder(1, nullptr);
        RtSharedPtr<CKinChain> plain = Build(run);
        ASSERT_TRUE(plain);
        ASSERT_FALSE(plain->HasClosedFormElement());
        FrameState truth[3];
        for (int k = 0; k < 3; ++k) truth[k] = Forward(*plain, qs[k]);
        Clear();

        SetArmBuilder(1, &BuildCbbbArm);
        RtSharedPtr<CKinChain> chain = Build(run);
        ASSERT_TRUE(chain);
        ASSERT_TRUE(chain->HasClosedFormElement());
        for (int k = 0; k < 3; ++k) {
            const FrameState f = Forward(*chain, qs[k]);
            EXPECT_LT(trafo_test::MaxPoseDiff(f.pose, truth[k].pose), 1e-9) << k;
            EXPECT_LT(geotest::MaxDiff(f.vel.v, truth[k].vel.v), 1e-9) << k;
            EXPECT_LT(geotest::MaxDiff(f.vel.w, truth[k].vel.w), 1e-9) << k;
            CoordinateJet back[4] = {};
            ASSERT_EQ(Inverse(*chain, truth[k], back), 0) << k;
            for (CoordinateJet& j : back) j.vel = j.acc = j.jerk = 0.0;
            CoordinateJet at[4];
            for (int i = 0; i < 4; ++i) at[i] = {qs[k][i].pos, 0.0, 0.0, 0.0};
            EXPECT_LT(trafo_test::MaxPoseDiff(Forward(*chain, back).pose, Forward(*chain, at).pose), 1e-9) << k;
        }
        Clear();
    }
}

// The builder's arithmetic: the lateral offsets sum up, the tool's y and z
// go into the arm and are cleared.
TEST(CbbbCoreBuilder, LinkVectorsBecomeTheArmsFields) {
    const double p[12] = {40, 15, 200, 0, -5, 400, 0, 3, 350, 0, 2, 7};
    const uint8_t directions[4] = {1, 0, 1, 7};
    double y = 4, z = 80;
    RtSharedPtr<CTrafoCore<KyS4D_CBBB>> core = BuildCbbbCore(p, directions, &y, &z);
    ASSERT_TRUE(core);
    EXPECT_EQ(y, 0.0);
    EXPECT_EQ(z, 0.0);
    ASSERT_EQ(core->Start(), 0);
    ActiveModelGuard<CKinParamBlock<CS4dCbbbModel>> guard(core->parameters());
    ASSERT_GE(guard.result(), 0);
    const CS4dCbbbModel& m = guard->model;
    EXPECT_EQ(m.baseOffset.z, 200.0);
    EXPECT_EQ(m.baseOffset.x, 0.0);
    EXPECT_EQ(m.shoulderOffset, 40.0);
    EXPECT_EQ(m.lateralOffset, 15.0 - 5.0 + 3.0 + 2.0 + 4.0);
    EXPECT_EQ(m.armLength[0], 400.0);
    EXPECT_EQ(m.armLength[1], 350.0);
    EXPECT_EQ(m.handLength, 87.0);
    const uint8_t expected[4] = {1, 0, 1, 1};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m.axisDirection[i], expected[i]) << i;
}

}  // namespace
