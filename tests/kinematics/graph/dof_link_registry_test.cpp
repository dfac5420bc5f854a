/*
 * Exercises the registry that joins axis slots to the DOFs of kinematic nodes, either directly by
 * a ratio or through coupling models. A typical test adds a node whose DOF i is linked to slot i,
 * changes links, couplings or entries through the graph or the registry, and reads the outcome
 * back as linked slots, jets or a coupling record. Positions handed in count from zero, while slot
 * and DOF ids start at 1 and a slot id of 0 means none. Slots belong to the registry and outlive
 * the node, whose links and user counts go when it is removed.
 */
#include "kinematics/graph/dof_link_registry.h"

#include "kinematics/graph/axis_links.h"
#include "kinematics/graph/graph_test_support.h"
#include "runtime/util/no_value.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using graph_test::GraphFixture;

class RegistryTest : public GraphFixture {
protected:
    CDofLinkRegistry& reg() { return graph->registry(); }

    // A node of N DOFs whose DOF i drives slot i; returns the slots' ids.
    template <uint32_t N>
    std::vector<uint32_t> AddLinkedNode(uint32_t id) {
        // Ids count up across nodes: a first node of two DOFs gets slots 1 and 2, and the next
        // slot allocated is 3. Tests that compare with plain numbers depend on this.
        RtSharedPtr<CTrafoCoreBase> core = AddNode<N>(id);
        RtVector<RtSharedPtr<AxisLinkSlot>> slots;
        MakeAxisLinkSlots(reg(), N, slots);
        RtVector<RtSharedPtr<DofDescriptor>> dofs;
        for (uint32_t i = 0; i < N; ++i) dofs.PushBack(core->GetDofSide()->GetDofDescriptor(i));
        RtVector<RtSharedPtr<DofSlotLink>> links;
        ResolveAxisLinks(reg(), slots, dofs, links);
        std::vector<uint32_t> ids;
        for (uint64_t i = 0; i < slots.Count(); ++i) ids.push_back(slots[i]->id);
        // Held here so that a test can reach the core behind the node later on.
        cores.push_back(core);
        return ids;
    }
    // Keeps the registry's order, which is part of what the tests compare.
    std::vector<uint32_t> Linked(uint32_t node) {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < reg().GetLinkedSlotCount(node); ++i) out.push_back(reg().GetLinkedSlot(node, i)->id);
        return out;
    }
    // The third argument is a position among the node's linked slots, the last one a position
    // among its DOFs. Resolving the description fills in the matching ids.
    AcsToDofDescription Description(int32_t type, uint32_t node, uint32_t a, uint32_t dof) {
        return MakeAcsToDofDescription(type, node, a, dof);
    }
    std::vector<RtSharedPtr<CTrafoCoreBase>> cores;
};

TEST_F(RegistryTest, SetNodeDofJetsKeepsEachSlotInItsLimits) {
    AddLinkedNode<1>(1);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        CoordinateJet in, out;
    };
    // The slot's limits are 2000, 1000, 10000 and 1e5 in both directions. A position of 2500 is
    // stored as 2000, a value exactly on a limit stays, and NaN passes through unclamped.
    const Case cases[] = {
        {{2500, 1500, 20000, 2e5}, {2000, 1000, 10000, 1e5}},
        {{-2500, -1500, -20000, -2e5}, {-2000, -1000, -10000, -1e5}},
        {{-2000, 1000, 10000, 1e5}, {-2000, 1000, 10000, 1e5}},
        {{12.5, -3, 4, -5}, {12.5, -3, 4, -5}},
        {{nan, nan, nan, nan}, {nan, nan, nan, nan}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(graph->SetNodeDofJets(1, &c.in, 1), 0);
        const CoordinateJet got = graph->GetNodeDofJet(1, 0);
        const double g[4] = {got.pos, got.vel, got.acc, got.jerk};
        const double w[4] = {c.out.pos, c.out.vel, c.out.acc, c.out.jerk};
        for (int k = 0; k < 4; ++k) {
            // NaN compares unequal even to itself, so it needs a check of its own.
            if (std::isnan(w[k])) EXPECT_TRUE(std::isnan(g[k])) << k;
            else EXPECT_EQ(g[k], w[k]) << k << " from " << c.in.pos;
        }
    }
}

TEST_F(RegistryTest, LinkedSlotsRunInDofOrderEachSlotOnce) {
    RtSharedPtr<CTrafoCoreBase> core = AddNode<2>(1);
    RtSharedPtr<AxisLinkSlot> s1 = reg().AllocateSlot(), s2 = reg().AllocateSlot(), s3 = reg().AllocateSlot();
    // DOF 1 -> s3 and s1, DOF 2 -> s1 and s2.
    ASSERT_TRUE(reg().GetOrCreateDofLink(s3->id, 1));
    ASSERT_TRUE(reg().GetOrCreateDofLink(s1->id, 1));
    ASSERT_TRUE(reg().GetOrCreateDofLink(s1->id, 2));
    ASSERT_TRUE(reg().GetOrCreateDofLink(s2->id, 2));
    // DOFs are walked in order, and the slots of one DOF by ascending id: DOF 1 gives s1 and s3
    // although s3 was linked first. DOF 2 then adds only s2, as s1 is already listed. The count of
    // 3 is therefore one of slots, on a node with two DOFs.
    EXPECT_EQ(Linked(1), (std::vector<uint32_t>{s1->id, s3->id, s2->id}));
    EXPECT_EQ(graph->GetNodeDofCount(1), 3u);
    s1->jet = {1, 0, 0, 0};
    s2->jet = {2, 0, 0, 0};
    s3->jet = {3, 0, 0, 0};
    CoordinateJet jets[3];
    graph->CopyNodeDofJets(1, jets);
    EXPECT_EQ(jets[0].pos, 1.0);
    EXPECT_EQ(jets[1].pos, 3.0);
    EXPECT_EQ(jets[2].pos, 2.0);
    EXPECT_EQ(graph->GetNodeDofPosition(1, 1), 3.0);
    // Index 3 is one past the last linked slot. A position read there is the no-value pattern,
    // compared by its bits, whereas a whole jet read there is zero.
    EXPECT_EQ(std::bit_cast<uint64_t>(graph->GetNodeDofPosition(1, 3)), kNoValueBits);
    const CoordinateJet beyond = graph->GetNodeDofJet(1, 3);
    EXPECT_EQ(beyond.pos, 0.0);
    // s1 is used by two links of the node.
    EXPECT_EQ(s1->users.Find(1)->value, 2u);
    // The user count is kept per node, so s1 drops from 2 to 1 and stays linked through DOF 2. s3
    // loses its only link, and its entry for the node disappears with it.
    reg().UnbindDof(1);
    EXPECT_EQ(s1->users.Find(1)->value, 1u);
    EXPECT_EQ(s3->users.Find(1), nullptr);
    EXPECT_EQ(Linked(1), (std::vector<uint32_t>{s1->id, s2->id}));
}

TEST_F(RegistryTest, DofLinksDoNotAliasPastSlot255) {
    AddNode<3>(1);
    // Slots 1 to 261 are needed to reach a clash: a key formed as DOF times 256 plus slot would be
    // 773 both for slot 5 with DOF 3 and for slot 261 with DOF 2. The two links must stay separate
    // objects.
    for (int i = 0; i < 261; ++i) reg().AllocateSlot();
    RtSharedPtr<DofSlotLink> a = reg().GetOrCreateDofLink(5, 3);
    RtSharedPtr<DofSlotLink> b = reg().GetOrCreateDofLink(261, 2);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.Get(), b.Get());
    EXPECT_EQ(b->slotId, 261u);
    EXPECT_EQ(b->dofId, 2u);
    EXPECT_EQ(reg().DofLinkCount(), 2u);
    // DOF 2 comes before DOF 3, so slot 261 is listed ahead of slot 5.
    EXPECT_EQ(Linked(1), (std::vector<uint32_t>{261, 5}));
    // Nothing links to a slot or DOF that is not there.
    EXPECT_FALSE(reg().GetOrCreateDofLink(999, 1));
    EXPECT_FALSE(reg().GetOrCreateDofLink(5, 99));
}

TEST_F(RegistryTest, DirectRatiosFillTheMatrixAndItsInverse) {
    AddNode<2>(1);
    const uint32_t s1 = reg().AllocateSlot()->id, s2 = reg().AllocateSlot()->id;
    AcsToDofDescription d = Description(kAcsDofLinear, 1, 0, 0);
    // The node has no linked slot yet: index 0 names none.
    EXPECT_EQ(graph->AddDofLink(d), 0);
    // The call succeeds but creates nothing; a slot id of 0 in the description is the only sign of
    // it.
    EXPECT_EQ(d.slotA, 0u);
    EXPECT_EQ(reg().DofLinkCount(), 0u);
    ASSERT_TRUE(reg().GetOrCreateDofLink(s1, 1));
    ASSERT_TRUE(reg().GetOrCreateDofLink(s2, 2));
    d.ratio = 2.0;
    // The same description is resolved afresh: position 0 now names s1, and the ids are written
    // back into it.
    EXPECT_EQ(graph->AddDofLink(d), 0);
    EXPECT_EQ(d.slotA, s1);
    EXPECT_EQ(d.dofId, 1u);
    AcsToDofDescription e = Description(kAcsDofLinear, 1, 1, 1);
    e.ratio = 0.5;
    EXPECT_EQ(graph->AddDofLink(e), 0);
    AcsDofCoupling c;
    InitAcsDofCoupling(c);
    ASSERT_EQ(graph->BuildChainCoupling(1, c), 0);
    ASSERT_EQ(c.dofCount, 2u);
    ASSERT_EQ(c.linkedSlotCount, 2u);
    // With one slot per DOF the ratios lie on the diagonal, and the inverse holds their
    // reciprocals: 2 becomes 0.5 and 0.5 becomes 2.
    const double m[4] = {2, 0, 0, 0.5}, inv[4] = {0.5, 0, 0, 2};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(c.coefficientMatrix[k], m[k]) << k;
        EXPECT_DOUBLE_EQ(c.inverseMatrix[k], inv[k]) << k;
    }
    EXPECT_EQ(c.actuatorCount, 2u);
    EXPECT_EQ(c.directPairCount, 2u);
}

TEST_F(RegistryTest, DescriptionsAreResolvedAndChecked) {
    std::vector<uint32_t> slots = AddLinkedNode<2>(1);
    AcsToDofDescription d = Description(kAcsDofLinear, 1, 1, 1);
    // The second input is resolved like the first, as a position among the linked slots, so 0
    // gives the first slot.
    d.acsIndexB = 0;
    EXPECT_EQ(reg().ResolveAcsToDofDescription(d, graph->NodeInfo(1)), 0);
    EXPECT_EQ(d.slotA, slots[1]);
    EXPECT_EQ(d.slotB, slots[0]);
    EXPECT_EQ(d.dofId, 2u);
    EXPECT_EQ(d.unitFactor, 1.0);
    // A one-based index written 0 arrives as 0xFFFFFFFF: outside.
    d.acsIndexA = 0xFFFFFFFFu;
    EXPECT_EQ(reg().ResolveAcsToDofDescription(d, graph->NodeInfo(1)), 0);
    EXPECT_EQ(d.slotA, 0u);
    // The node has DOF positions 0 and 1. Unlike a slot position out of range, a DOF position out
    // of range is refused, and so is an unknown node below.
    d.dofIndex = 2;
    EXPECT_EQ(graph->AddDofLink(d), kRegistryRefused);
    AcsToDofDescription other = Description(kAcsDofLinear, 9, 0, 0);
    EXPECT_EQ(graph->AddDofLink(other), kRegistryRefused);
}

TEST_F(RegistryTest, CouplingsReplaceTheDofsLinks) {
    // The recording model counts its configurations and lets a test choose their result, so the
    // registry is checked without real coupling arithmetic.
    reg().SetModelMaker(&graph_test::MakeRecordingModel);
    std::vector<uint32_t> slots = AddLinkedNode<2>(1);
    AcsToDofDescription d = Description(kAcsDofSpiral, 1, 1, 0);
    uint32_t id = 0;
    ASSERT_EQ(graph->AddCoupling(d, &id), 0);
    EXPECT_EQ(id, kFirstCouplingId);
    RtSharedPtr<CAcsDofModel> model = reg().FindCoupling(id);
    ASSERT_TRUE(model);
    const uint32_t out = model->JointId();
    // Slots 1 and 2 are the node's own; the coupling allocates the third for its output.
    EXPECT_EQ(out, 3u);
    EXPECT_EQ(model->AcsId(0), slots[1]);
    EXPECT_EQ(graph_test::AsRecording(model)->configures, 1);
    // DOF 1 keeps one link, to the output; DOF 2 keeps its own.
    RtVector<uint32_t> one;
    const uint32_t dof1 = 1;
    reg().ResolveLinkedSlots(&dof1, 1, one);
    ASSERT_EQ(one.Count(), 1u);
    EXPECT_EQ(one[0], out);
    // DOF 1 has moved from slot 1 to the output. Slot 1 still exists but no longer belongs to the
    // node's list.
    EXPECT_EQ(Linked(1), (std::vector<uint32_t>{out, slots[1]}));

    AcsToDofDescription second = Description(kAcsDofCrank, 1, 1, 1);
    ASSERT_EQ(graph->AddCoupling(second, &id), 0);
    EXPECT_EQ(id, kFirstCouplingId + 1);

    // The model's own answer comes back from a configuration.
    graph_test::AsRecording(model)->configureResult = kRegistryRefused;
    EXPECT_EQ(reg().ConfigureCoupling(kFirstCouplingId, d), kRegistryRefused);
    // An unknown coupling id is not an error, neither here nor on removal.
    EXPECT_EQ(reg().ConfigureCoupling(999, d), 0);

    EXPECT_EQ(reg().RemoveCoupling(999), 0);
    const uint64_t slotCount = reg().SlotCount();
    EXPECT_EQ(reg().RemoveCoupling(kFirstCouplingId), 0);
    // The output slot goes with its coupling. DOF 1 is left without any link, because the link
    // that the coupling replaced is not restored.
    EXPECT_EQ(reg().SlotCount(), slotCount - 1);
    EXPECT_FALSE(reg().FindSlot(out));
    EXPECT_FALSE(reg().FindCoupling(kFirstCouplingId));
    reg().ResolveLinkedSlots(&dof1, 1, one);
    EXPECT_EQ(one.Count(), 0u);
}

TEST_F(RegistryTest, CouplingWithoutModelKeepsItsSlot) {
    std::vector<uint32_t> slots = AddLinkedNode<1>(1);
    AcsToDofDescription d = Description(kAcsDofSpiral, 1, 0, 0);
    // An arbitrary start value that shows the id is written only on success.
    uint32_t id = 77;
    d.kind = 0x30;
    EXPECT_EQ(graph->AddCoupling(d, &id), kRegistryRefused);
    EXPECT_EQ(id, 77u);
    // The output slot is allocated before the model is asked for and stays after the refusal,
    // which makes two slots for a node of one DOF. The coupling id is not used up, and DOF 1 keeps
    // its old link.
    EXPECT_EQ(reg().SlotCount(), 2u);
    EXPECT_EQ(reg().nextCouplingId(), kFirstCouplingId);
    EXPECT_EQ(Linked(1), std::vector<uint32_t>{slots[0]});
}

TEST_F(RegistryTest, RatioCouplingPutsItsSortedInputsIntoTheActuators) {
    std::vector<uint32_t> s = AddLinkedNode<3>(1);
    AcsToDofDescription d = Description(kAcsDofRatio, 1, 2, 0);
    // The inputs are given in descending order, position 2 and then 1, so that the sorting of the
    // actuators shows.
    d.acsIndexB = 1;
    uint32_t id = 0;
    ASSERT_EQ(graph->AddCoupling(d, &id), 0);
    const uint32_t out = reg().FindCoupling(id)->JointId();
    AcsDofCoupling c;
    InitAcsDofCoupling(c);
    ASSERT_EQ(graph->BuildChainCoupling(1, c), 0);
    ASSERT_EQ(c.linkedSlotCount, 3u);
    EXPECT_EQ(c.linkedSlotIds[0], out);
    EXPECT_EQ(c.linkedSlotIds[1], s[1]);
    EXPECT_EQ(c.linkedSlotIds[2], s[2]);
    // The output slot is computed by the model and so is no actuator; its two inputs are. Both
    // also serve DOFs 2 and 3 directly, yet each appears once, which leaves 2 actuators for 3
    // linked slots.
    ASSERT_EQ(c.actuatorCount, 2u);
    EXPECT_EQ(c.actuatorSlotIds[0], s[1]);
    EXPECT_EQ(c.actuatorSlotIds[1], s[2]);
    EXPECT_EQ(c.modelCount, 1u);
    // The record stores interface pointers, so the model is cast to that interface before the
    // comparison.
    EXPECT_EQ(c.couplingModels[0], static_cast<IAcsDofCouplingModel*>(reg().FindCoupling(id).Get()));
    // The coupling's own two slots are equal: no model.
    AcsToDofDescription same = Description(kAcsDofRatio, 1, 1, 1);
    same.acsIndexB = 1;
    EXPECT_EQ(graph->AddCoupling(same, &id), kRegistryRefused);
}

// The record over a real ratio model maps the actuators through it.
TEST_F(RegistryTest, RecordMapsThroughTheFactorysModel) {
    AddLinkedNode<2>(1);
    AcsToDofDescription d = Description(kAcsDofRatio, 1, 0, 0);
    d.acsIndexB = 1;
    uint32_t id = 0;
    ASSERT_EQ(graph->AddCoupling(d, &id), 0);
    AcsDofCoupling c;
    InitAcsDofCoupling(c);
    ASSERT_EQ(graph->BuildChainCoupling(1, c), 0);
    // Slot 1 no longer drives DOF 1 directly but remains an actuator as an input of the coupling.
    // Slot 2 is both the other input and the slot of DOF 2.
    ASSERT_EQ(c.actuatorCount, 2u);
    const CoordinateJet acs[2] = {{3, 1, 0, 0}, {1, 0.5, 0, 0}};
    CoordinateJet dof[2] = {};
    KinEvalRequest request = KinematicDefaultRequest();
    ASSERT_EQ(MapAcsToDofJets(c, request, acs, dof), 0);
    // Position is 3 + 1 and velocity 1 + 0.5, each with a ratio of 1.
    EXPECT_EQ(dof[0].pos, 4.0);  // the sum of both inputs
    EXPECT_EQ(dof[0].vel, 1.5);
    EXPECT_EQ(dof[1].pos, 1.0);  // DOF 2 keeps its own slot
}

TEST_F(RegistryTest, EntriesBindToLinkedSlotsAndReachTheRecord) {
    AddLinkedNode<2>(1);
    RtSharedPtr<AxisLinkEntry> e = reg().GetOrCreateAxisLinkEntry(0x1234);
    e->J1 = 1;
    e->g = 3;
    EXPECT_EQ(reg().GetOrCreateAxisLinkEntry(0x1234).Get(), e.Get());
    // The node has linked slots 0 and 1 only. A bad position and an unknown entry key give the
    // same code.
    EXPECT_EQ(graph->BindNodeDofToLink(1, 2, 0x1234), kRegistryNoSlotOrEntry);
    EXPECT_EQ(graph->BindNodeDofToLink(1, 0, 0x9999), kRegistryNoSlotOrEntry);
    EXPECT_EQ(graph->BindNodeDofToLink(1, 1, 0x1234), 0);
    AcsDofCoupling c;
    InitAcsDofCoupling(c);
    ASSERT_EQ(graph->BuildChainCoupling(1, c), 0);
    // The record has one place per linked slot; only the slot that was bound is marked present.
    EXPECT_EQ(c.axisLinks[0].present, 0);
    EXPECT_EQ(c.axisLinks[1].present, 1);
    EXPECT_EQ(c.axisLinks[1].g, 3.0);
    EXPECT_EQ(graph->UnbindNodeDof(1, 5), kRegistryNoSlotOrEntry);
    // The test still holds the entry, so the slot's binding must be cleared by the removal itself
    // and not by the entry's end.
    reg().RemoveAxisLinkEntry(0x1234);
    EXPECT_FALSE(reg().GetLinkedSlot(1, 1)->boundEntry);
    EXPECT_FALSE(reg().FindAxisLinkEntry(0x1234));
}

TEST_F(RegistryTest, ClearRegistryRestartsEveryId) {
    reg().SetModelMaker(&graph_test::MakeRecordingModel);
    AddLinkedNode<2>(1);
    AcsToDofDescription d = Description(kAcsDofDrum, 1, 0, 0);
    uint32_t id = 0;
    ASSERT_EQ(graph->AddCoupling(d, &id), 0);
    // The node is still in the graph, so its count of 0 below comes from the cleared registry
    // alone.
    reg().ClearRegistry();
    EXPECT_EQ(reg().nextSlotId(), 1u);
    EXPECT_EQ(reg().nextDofId(), 1u);
    EXPECT_EQ(reg().nextCouplingId(), kFirstCouplingId);
    EXPECT_EQ(graph->GetNodeDofCount(1), 0u);
    EXPECT_EQ(reg().SlotCount(), 0u);
}

TEST_F(RegistryTest, LinkRecordsOfTheCoreBecomeDirectLinks) {
    AddLinkedNode<2>(1);
    auto* core = static_cast<graph_test::NDofCore<2>*>(cores[0].Get());
    EXPECT_EQ(core->BindDofLink(0, 1, 4.0), 0);  // slot index 0 to DOF index 1
    // Slot position 0 is slot id 1 and DOF position 1 is DOF id 2. This pair was not linked
    // before, since the helper joined only 1 to 1 and 2 to 2.
    RtSharedPtr<DofSlotLink> link = reg().FindDofLink(1, 2);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->ratio, 4.0);
    // The slot position is valid here; it is the entry 0x55 that does not exist.
    EXPECT_EQ(core->BindDof(0, 0x55), kRegistryNoSlotOrEntry);
}

TEST_F(RegistryTest, RemovingANodeUnlinksItsDofs) {
    std::vector<uint32_t> s = AddLinkedNode<2>(1);
    // Taken before the removal so that the slot's user list can be inspected afterwards.
    RtSharedPtr<AxisLinkSlot> slot = reg().FindSlot(s[0]);
    graph->RemoveNodeRecursive(1);
    EXPECT_EQ(reg().DofLinkCount(), 0u);
    EXPECT_EQ(slot->users.Count(), 0u);
    EXPECT_EQ(graph->GetNodeDofCount(1), 0u);
    // Slots stay with the registry until it is cleared.
    EXPECT_TRUE(reg().FindSlot(s[0]));
}

TEST_F(RegistryTest, UnregisteringANodesDofsKeepsItsDofsAndSlots) {
    std::vector<uint32_t> s = AddLinkedNode<2>(1);
    // A second node shows that unregistering one node leaves the links of another alone.
    std::vector<uint32_t> other = AddLinkedNode<1>(2);
    graph->UnregisterNodeDofs(1);
    EXPECT_EQ(graph->GetNodeDofCount(1), 0u);
    EXPECT_EQ(graph->GetNodeDofCount(2), 1u);
    // The count of 0 means that the links are gone, while DOF 2 still belongs to node 1.
    EXPECT_EQ(reg().GetDofOwner(2), 1u);
    EXPECT_TRUE(reg().FindSlot(s[1]));
    graph->UnregisterNodeDofs(77);  // not a node: nothing
    EXPECT_EQ(graph->GetNodeDofCount(2), 1u);
}

TEST_F(RegistryTest, CyclicReadersAndWriterAllocateNothing) {
    AddLinkedNode<6>(1);
    CoordinateJet jets[6] = {};
    // The largest position is 50, well inside the limits, so clamping does not alter the sum
    // checked at the end.
    for (int i = 0; i < 6; ++i) jets[i] = {i * 10.0, 1.0, 2.0, 3.0};
    // Read after the node is set up, since building it may allocate. From here to the second
    // reading nothing in the loop may, which also rules out containers or messages inside it.
    const int64_t before = graph_test::Allocations();
    double sum = 0.0;
    for (int k = 0; k < 100; ++k) {
        (void)graph->SetNodeDofJets(1, jets, 6);
        graph->CopyNodeDofJets(1, jets);
        sum += graph->GetNodeDofJet(1, 3).pos + graph->GetNodeDofPosition(1, 5) + graph->GetNodeDofCount(1);
    }
    EXPECT_EQ(graph_test::Allocations(), before);
    // Each round adds 30 from position 3, 50 from position 5 and the count of 6, so 100 rounds
    // give 8600. These whole numbers are exact in a double, which permits a plain comparison.
    EXPECT_EQ(sum, 100 * (30.0 + 50.0 + 6.0));
}

}  // namespace
