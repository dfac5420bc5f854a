// The registry faces of a class core: collecting its axis-link slots (and
// linking them to its DOFs), the moving parent's node id with the linked id
// it leads to, and the status indices of the stored configuration.
#include "kinematics/base/trafo_test_support.h"

#include <gtest/gtest.h>

TEST(TrafoCoreLinksCollect, SlotsPerDofAndResolveOnlyWhenAsked) {
    trafo_test::XyzcCore core;
    RtVector<RtSharedPtr<IKinAxisLinkSlot>> slots;
    // Detached: nothing to collect, but the holders are sized.
    core.CollectLinks(slots, true);
    EXPECT_EQ(slots.Count(), 0u);
    // Sized holders are still empty, and an empty holder counts as not linked.
    EXPECT_FALSE(core.AreAllDofsLinked());

    auto graph = MakeShared<trafo_test::FakeNodeGraph>();
    graph->Add(30, kKinNodeKindKinematic, 4);
    core.AttachToGraph(graph, 30);
    (void)core.AssignDofIndices(10);
    core.CollectLinks(slots, false);
    ASSERT_EQ(slots.Count(), 4u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(slots[i]->GetSlotId(), 100u + i);
    EXPECT_EQ(graph->resolves, 0);

    core.CollectLinks(slots, true);
    ASSERT_EQ(slots.Count(), 4u);
    // The list is refilled, not appended to: the count is still 4, but the ids go on from 104
    // because the graph handed out new slots after 100 to 103.
    EXPECT_EQ(slots[0]->GetSlotId(), 104u);
    // One resolve call covers all four slots and DOFs. The first DOF id is 10 because
    // AssignDofIndices(10) ran before the collecting.
    EXPECT_EQ(graph->resolves, 1);
    EXPECT_EQ(graph->resolvedSlots, 4u);
    EXPECT_EQ(graph->resolvedDofs, 4u);
    EXPECT_EQ(graph->firstResolvedDofId, 10u);

    // Collecting again keeps the holders already set.
    EXPECT_EQ(core.LinkDofToAxisNumber(2, 7, 0), 0);
    core.CollectLinks(slots, false);
    ASSERT_TRUE(core.GetDofLink(2));
    // DOF 2 is left out on purpose: its link from before the last collecting must still count for
    // all four to be linked.
    for (uint32_t i : {0u, 1u, 3u}) EXPECT_EQ(core.LinkDofToAxisNumber(i, i + 1, 0), 0);
    EXPECT_TRUE(core.AreAllDofsLinked());
    core.DetachFromGraph();
}

TEST(TrafoCoreLinksParent, ParentIdIsWrittenAndLinksOnlyAKinematicNode) {
    auto graph = MakeShared<trafo_test::FakeNodeGraph>();
    auto parent = MakeShared<trafo_test::XyzcCore>();
    // Node 21 carries a core, node 22 is a body without one. Both ids can be stored as parent, but
    // just the first leads to a linked id.
    graph->Add(21, kKinNodeKindKinematic, 0)->core = parent;
    graph->Add(22, kKinNodeKindBody, 0);
    trafo_test::XyzcCore core;
    core.AttachToGraph(graph, 30);
    ASSERT_EQ(core.Start(), 0);
    EXPECT_EQ(core.GetLinkedParentId(), 0);
    {
        auto other = core.parameters().BeginParameterEdit();
        ASSERT_NE(other.block(), nullptr);
        // The open edit holds the claim, so the parent id is refused and the stored one stays 0.
        EXPECT_EQ(core.SetParentNodeId(21), kParamEditBusy);
    }
    // Starting from -1 shows that the 0 below was really written by the read.
    int32_t stored = -1;
    ASSERT_EQ(core.GetCoreParameter(kPidParentNode, sizeof stored, &stored), 0);
    EXPECT_EQ(stored, 0);

    ASSERT_EQ(core.SetParentNodeId(21), 0);
    ASSERT_EQ(core.GetCoreParameter(kPidParentNode, sizeof stored, &stored), 0);
    EXPECT_EQ(stored, 21);
    EXPECT_EQ(core.GetLinkedParentId(), 21);
    EXPECT_EQ(core.GetMovingParentId(), 21u);

    ASSERT_EQ(core.SetParentNodeId(22), 0);
    // Moving from 21 to 22 drops the old link; the linked id falls back to 0 and does not stay at
    // 21.
    EXPECT_EQ(core.GetLinkedParentId(), 0);
    core.DetachFromGraph();
}

TEST(TrafoCoreLinksStatus, IndicesCopyTheStoredTurnsAndHalvesOnly) {
    trafo_test::XyzcCore core;
    // This is a reference into the core's evaluation record, so the loop below changes the stored
    // configuration directly, without a parameter edit or a Start.
    McsConfiguration& stored = core.GetEvaluationRecord().config;
    for (int i = 0; i < 8; ++i) {
        // Turns run from -3 to 4 and halves alternate 1 and 2, so a shifted index or mixed-up
        // arrays would be noticed.
        stored.turns[i] = i - 3;
        stored.half[i] = 1 + i % 2;
    }
    stored.branch = 2;
    McsConfiguration out = {};
    // The markers 77 and 88 differ from the stored branch 2, so copying the whole configuration
    // would overwrite them and fail the test.
    out.branch = 77;
    out.kind = 88;
    core.GetStatusIndices(out);
    EXPECT_EQ(out.branch, 77);
    EXPECT_EQ(out.kind, 88);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(out.turns[i], i - 3);
        EXPECT_EQ(out.half[i], 1 + i % 2);
    }
}
