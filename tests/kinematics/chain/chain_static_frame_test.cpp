// A chain through a static frame whose element has been folded: the frame's
// commit frees the element before the chains rebuild, so the chain's held
// frame state takes the static frame's new geometry (a fixed element is
// skipped when the held state is composed).
#include "kinematics/chain/chain_test_support.h"
#include "kinematics/frames/frames.h"
#include "kinematics/objects/trafo_object_core.h"

#include <gtest/gtest.h>

namespace {

using chain_test::ChainFixture;

class ChainStaticFrameTest : public ChainFixture {
protected:
    using StaticCore = CTrafoObjectCore<KyFrame_Static>;
    static int32_t SetBaseX(StaticCore& core, double x) {
        return core.SetCoreParameter(kPidBaseCoord1, sizeof x, &x);
    }
};

TEST_F(ChainStaticFrameTest, CommitFreesTheFoldedElementSoTheHeldStateFollows) {
    // As the object layer makes it: the core answers the class's id.
    RtSharedPtr<StaticCore> frame = MakeShared<StaticCore>(ClassIdFrom(kClassIdFrameStatic));
    frame->AttachToGraph(graph, 1);
    graph->AddKinematicNode(frame, 1);
    const int32_t direct = 1;  // B is the chart's frame itself
    ASSERT_EQ(frame->SetCoreParameter(kPidBaseFrameMode, sizeof direct, &direct), 0);
    ASSERT_EQ(SetBaseX(*frame, 10.0), 0);
    ASSERT_EQ(frame->Start(), 0);
    chain_test::StubModel tool;
    tool.fixed.pose.t = {0, 0, 40};
    AddStub<0>(2, 1, tool);
    RtSharedPtr<CKinChain> chain = CreateKinematicChain(graph, 2, 0);
    ASSERT_TRUE(chain);
    ASSERT_EQ(chain->ElementCount(), 2u);
    chain->RecomputeHeldFrameState();
    FrameState held;
    ASSERT_EQ(chain->GetFrameStore()->GetHeldFrameState(held), 0);
    EXPECT_NEAR(held.pose.t.x, 10.0, 1e-12);
    EXPECT_NEAR(held.pose.t.z, 40.0, 1e-12);

    FrameState folded = {kIdentityFrame, {}, {}, {}};
    ASSERT_TRUE(chain->GetElementAt(0)->FoldStaticFrame(folded));
    ASSERT_EQ(chain->GetElementAt(0)->fixed, 1);
    EXPECT_NEAR(folded.pose.t.x, 10.0, 1e-12);

    // The new base: B (x 25) then the stub's (0, 0, 40), composed by hand.
    ASSERT_EQ(SetBaseX(*frame, 25.0), 0);
    EXPECT_EQ(chain->GetElementAt(0)->fixed, 0);
    ASSERT_EQ(chain->GetFrameStore()->GetHeldFrameState(held), 0);
    EXPECT_NEAR(held.pose.t.x, 25.0, 1e-12);
    EXPECT_NEAR(held.pose.t.y, 0.0, 1e-12);
    EXPECT_NEAR(held.pose.t.z, 40.0, 1e-12);
}

}  // namespace
