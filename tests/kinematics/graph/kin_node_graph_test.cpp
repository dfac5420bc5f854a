/*
 * Builds small node trees in a graph and checks what connecting, removing and looking up nodes
 * does to parents, DOF ids, bodies and chains. Recording chains count the calls the graph makes on
 * them, and a stub factory marks which kind of element was asked for. Calls aimed at the chains of
 * one node go by the path each chain has built, so the tests build those paths first. Paths are
 * compared entry by entry, and once more against an independent ancestor walk over seeded random
 * forests.
 */
#include "kinematics/graph/kin_node_graph.h"

#include "geometry/3d/primitives_3d.h"
#include "kinematics/graph/graph_test_support.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <random>
#include <vector>

namespace {

using graph_test::GraphFixture;
using graph_test::RecordingChain;

// The nodes vector holds references to the cores, so they outlive their removal from the graph and
// their pose nodes can still be inspected. BuildTree puts id k at nodes[k - 1].
class NodeGraphTest : public GraphFixture {
protected:
    // world <- A(1) <- B(2) <- C(3), A <- D(4)
    void BuildTree() {
        for (uint32_t id = 1; id <= 4; ++id) nodes.push_back(AddNode(id));
        ASSERT_EQ(graph->ConnectNodes(1, 2), 0);
        ASSERT_EQ(graph->ConnectNodes(2, 3), 0);
        ASSERT_EQ(graph->ConnectNodes(1, 4), 0);
    }
    static std::vector<std::pair<uint32_t, uint8_t>> Entries(const RtSharedPtr<NodePath>& p) {
        std::vector<std::pair<uint32_t, uint8_t>> out;
        for (uint64_t i = 0; i < p->entries.Count(); ++i)
            out.push_back({p->entries[i].nodeId, p->entries[i].direction});
        return out;
    }
    uint32_t ParentOf(uint32_t id) { return static_cast<uint32_t>(graph->GetPoseNode(id)->GetParentNodeId()); }
    std::vector<RtSharedPtr<CTrafoCoreBase>> nodes;
};

TEST_F(NodeGraphTest, ConnectRefusesEqualAndUnknownIds) {
    BuildTree();
    EXPECT_EQ(graph->ConnectNodes(2, 2), kGraphRefused);
    EXPECT_EQ(graph->ConnectNodes(9, 2), kGraphRefused);
    EXPECT_EQ(graph->ConnectNodes(2, 9), kGraphRefused);
    EXPECT_EQ(ParentOf(2), 1u);
}

TEST_F(NodeGraphTest, ConnectToWorldMakesARoot) {
    BuildTree();
    // Parent 0 cuts node 2 off from node 1. Its own child 3 moves along with it, and node 1 keeps
    // only child 4.
    EXPECT_EQ(graph->ConnectNodes(0, 2), 0);
    EXPECT_FALSE(graph->GetPoseNode(2)->HasParentNode());
    EXPECT_EQ(ParentOf(3), 2u);
    EXPECT_EQ(graph->GetPoseNode(1)->GetChildNodeCount(), 1u);
}

TEST_F(NodeGraphTest, ConnectBelowOwnDescendantKeepsTreeAndRebuildsChains) {
    BuildTree();
    auto withChild = MakeShared<RecordingChain>(*graph, 3, 0);
    auto without = MakeShared<RecordingChain>(*graph, 4, 0);
    graph->AddChain(withChild);
    graph->AddChain(without);
    // The paths decide which chain is affected: one holds nodes 1, 2 and 3, the other 1 and 4.
    // Connecting a node below its own descendant reports success, leaves the parent links alone
    // and still rebuilds the chains that hold the node.
    withChild->BuildChainPath(3, 0);
    without->BuildChainPath(4, 0);
    EXPECT_EQ(graph->ConnectNodes(3, 1), 0);  // 1 is above 3
    EXPECT_FALSE(graph->GetPoseNode(1)->HasParentNode());
    EXPECT_EQ(ParentOf(3), 2u);
    EXPECT_EQ(graph->ConnectNodes(3, 2), 0);  // 2 is 3's parent
    EXPECT_EQ(ParentOf(2), 1u);
    EXPECT_EQ(withChild->builds, 3);  // its own build, then one per connect
    EXPECT_EQ(without->builds, 2);    // only the connect of 1, which it holds
}

TEST_F(NodeGraphTest, PathsOverTheTree) {
    BuildTree();
    // The path leads from the second argument to the first: up from 4, then down through 2 to 3.
    // Node 1, the common ancestor where it turns, is not listed.
    RtSharedPtr<NodePath> p = graph->FindNodePath(3, 4);  // from D to C
    ASSERT_TRUE(p);
    using E = std::vector<std::pair<uint32_t, uint8_t>>;
    EXPECT_EQ(Entries(p), (E{{4, kNodePathUp}, {2, kNodePathDown}, {3, kNodePathDown}}));
    EXPECT_EQ(p->upCount, 1u);
    EXPECT_EQ(p->downCount, 2u);
    EXPECT_EQ(p->cursor, kNodePathNotRegistered);
    EXPECT_EQ(p->entries[0].pose.Get(), graph->GetPoseNode(4).Get());

    RtSharedPtr<NodePath> same = graph->FindNodePath(3, 3);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->entries.Count(), 0u);
    EXPECT_EQ(same->upCount + same->downCount, 0u);

    // The world is the turning point here and has no entry, so the root, node 1, does appear.
    RtSharedPtr<NodePath> fromWorld = graph->FindNodePath(3, 0);
    ASSERT_TRUE(fromWorld);
    EXPECT_EQ(Entries(fromWorld), (E{{1, kNodePathDown}, {2, kNodePathDown}, {3, kNodePathDown}}));

    // An unknown id gives an empty pointer, while the equal ids above give a path with no entries;
    // callers must tell the two apart.
    EXPECT_FALSE(graph->FindNodePath(3, 77));
    EXPECT_FALSE(graph->FindNodePath(77, 0));
}

TEST_F(NodeGraphTest, RepeatingAncestorsFailIsValidNode) {
    BuildTree();
    EXPECT_TRUE(graph->IsValidNode(3));
    EXPECT_TRUE(graph->IsValidNode(0));
    EXPECT_FALSE(graph->IsValidNode(42));
    // A loop 1 -> 2 -> 1 that no attach would make.
    graph->GetPoseNode(1)->parentLink = RtWeakPtr<CPoseNode>(graph->GetPoseNode(2));
    // From 3 the walk goes 2, 1, 2 and repeats, and from 4 it goes 1, 2, 1, so both ids are
    // invalid although node 4 is outside the loop.
    EXPECT_FALSE(graph->IsValidNode(3));
    EXPECT_FALSE(graph->FindNodePath(3, 0));
    EXPECT_TRUE(graph->IsValidNode(4) == false);
    graph->GetPoseNode(1)->parentLink = RtWeakPtr<CPoseNode>();
    EXPECT_TRUE(graph->IsValidNode(3));
}

TEST_F(NodeGraphTest, RefusedCompatibilityChangesNothing) {
    // Tags and masks are bits, and the child's mask is tested against the parent's tag: 1 & 2 is 0
    // and refused, 2 & 2 is nonzero and accepted.
    auto parentA = MakeShared<graph_test::TaggedCore>(1u, 0u);
    auto parentB = MakeShared<graph_test::TaggedCore>(2u, 0u);
    auto child = MakeShared<graph_test::TaggedCore>(4u, 2u);  // accepts tag 2 only
    graph->AddKinematicNode(parentA, 1);
    graph->AddKinematicNode(parentB, 2);
    graph->AddKinematicNode(child, 3);
    EXPECT_EQ(graph->ConnectNodes(1, 3), kGraphRefused);
    EXPECT_FALSE(graph->GetPoseNode(3)->HasParentNode());
    EXPECT_EQ(graph->ConnectNodes(2, 3), 0);
    EXPECT_EQ(ParentOf(3), 2u);
    // A node without descriptor counts as accepted.
    nodes.push_back(AddNode(5));
    EXPECT_EQ(graph->ConnectNodes(5, 3), 0);
}

TEST_F(NodeGraphTest, RemovingANodeRemovesItsSubtreeAndDofs) {
    BuildTree();
    // Each node brought one DOF, in id order, so DOF id and node id agree here. An owner of 0
    // means that the DOF no longer belongs to a node.
    EXPECT_EQ(graph->registry().GetDofOwner(2), 2u);
    graph->RemoveNodeRecursive(2);
    EXPECT_EQ(graph->GetNodeKind(2), 0u);
    EXPECT_EQ(graph->GetNodeKind(3), 0u);
    EXPECT_FALSE(graph->GetPoseNode(3));
    EXPECT_EQ(graph->GetNodeKind(4), kKinNodeKindKinematic);
    EXPECT_EQ(graph->registry().GetDofOwner(2), 0u);
    EXPECT_EQ(graph->registry().GetDofOwner(3), 0u);
    EXPECT_EQ(graph->registry().GetDofOwner(4), 4u);
    EXPECT_EQ(graph->GetPoseNode(1)->GetChildNodeCount(), 1u);
    EXPECT_FALSE(nodes[2]->GetPoseNode()->HasParentNode());
    graph->RemoveNodeRecursive(2);  // no longer a node: nothing happens
}

TEST_F(NodeGraphTest, DofIdsAreConsecutivePerNode) {
    auto a = AddNode<3>(7);
    auto b = AddNode<2>(8);
    // DOF ids count from 1 in the order of adding, whatever the node ids: node 7 takes 1 to 3,
    // node 8 takes 4 and 5.
    EXPECT_EQ(a->GetDofSide()->GetDofDescriptor(0)->globalDofId, 1u);
    EXPECT_EQ(a->GetDofSide()->GetDofDescriptor(2)->globalDofId, 3u);
    EXPECT_EQ(b->GetDofSide()->GetDofDescriptor(0)->globalDofId, 4u);
    RtVector<uint32_t> dofs;
    graph->registry().GetNodeDofs(8, dofs);
    ASSERT_EQ(dofs.Count(), 2u);
    EXPECT_EQ(dofs[0], 4u);
    EXPECT_EQ(dofs[1], 5u);
}

TEST_F(NodeGraphTest, BodyNodesAndTheComposite) {
    auto box = MakeShared<CBox3D>(2.0, 2.0, 2.0);
    box->UpdateBounds();
    EXPECT_EQ(graph->AddBodyNode({}, 5), kGraphRefused);
    EXPECT_EQ(graph->AddBodyNode(box, 5), 0);
    EXPECT_EQ(graph->GetNodeKind(5), kKinNodeKindBody);
    EXPECT_EQ(graph->GetBodyNode(5).Get(), box.Get());
    EXPECT_FALSE(graph->GetKinematicNode(5));
    const uint32_t child = graph->GetBodyIndex(5);
    EXPECT_NE(child, 0u);
    // The same body under a second id keeps its child.
    EXPECT_EQ(graph->AddBodyNode(box, 0), 0);
    // Id 0 asked the graph to choose an id, and it chose 16. Both ids share one child of the
    // composite.
    EXPECT_EQ(graph->GetBodyIndex(16), child);
    EXPECT_EQ(graph->Bodies().ChildCount(), 1u);

    auto unbounded = MakeShared<CBox3D>();
    // A body with this bounding radius becomes a node but not a child of the composite, which is
    // what the index 0 stands for.
    unbounded->boundingRadius = DBL_MAX;
    EXPECT_EQ(graph->AddBodyNode(unbounded, 6), 0);
    EXPECT_EQ(graph->GetBodyIndex(6), 0u);
    EXPECT_EQ(graph->Bodies().ChildCount(), 1u);

    graph->RemoveNodeRecursive(5);
    EXPECT_EQ(graph->Bodies().ChildCount(), 0u);
    EXPECT_EQ(graph->GetNodeKind(5), 0u);
}

TEST_F(NodeGraphTest, ChainsAreVisitedByMembership) {
    BuildTree();
    auto onC = MakeShared<RecordingChain>(*graph, 3, 0);
    auto onD = MakeShared<RecordingChain>(*graph, 4, 0);
    EXPECT_EQ(graph->AddChain(onC), kFirstChainId);
    EXPECT_EQ(graph->AddChain(onD), kFirstChainId + 1);
    onC->BuildChainPath(3, 0);
    onD->BuildChainPath(4, 0);
    // The path of onC holds 1, 2 and 3, that of onD 1 and 4. Refreshing for 2 therefore reaches
    // onC alone and recomputing for 4 reaches onD alone, while rebuilding for 3 lays out onC but
    // recomputes both.
    graph->RefreshChainsWithNode(2);
    graph->RecomputeChainsWithNode(4);
    graph->RebuildChainsWithNode(3);
    graph->NotifyChainsNodeChanged(1);
    EXPECT_EQ(onC->refreshes, 1);
    EXPECT_EQ(onD->refreshes, 0);
    EXPECT_EQ(onD->adopts, 1);
    EXPECT_EQ(onC->adopts, 0);
    EXPECT_EQ(onC->recomputes, 1);  // every chain recomputes on a rebuild
    EXPECT_EQ(onD->recomputes, 2);
    EXPECT_EQ(onC->finalizes + onC->layouts + onC->charts, 3);
    EXPECT_EQ(onD->finalizes, 0);
    EXPECT_EQ(onD->unfixed, std::vector<uint32_t>{1});
    graph->RemoveAllChains();
    EXPECT_EQ(graph->ChainCount(), 0u);
    EXPECT_EQ(onC->detaches + onD->detaches, 2);
    EXPECT_EQ(graph->AddChain(onC), kFirstChainId);
    graph->RemoveAllChains();
}

// Random forests: every path is the brute-force walk to the common ancestor.
TEST_F(NodeGraphTest, SeededForestsMatchAnAncestorWalk) {
    // The standard fixes the sequence of mt19937 but not the results of the library's
    // distributions. With a set seed and plain % the forests are the same on every platform.
    std::mt19937 rng(20261217);
    for (int round = 0; round < 12; ++round) {
        graph->RemoveAllNodes();
        nodes.clear();
        const uint32_t n = 2 + rng() % 14;
        std::vector<uint32_t> parent(n + 1, 0);
        for (uint32_t id = 1; id <= n; ++id) nodes.push_back(AddNode(id));
        for (uint32_t id = 2; id <= n; ++id) {
            parent[id] = rng() % 3 == 0 ? 0 : 1 + rng() % (id - 1);  // parents have smaller ids
            ASSERT_EQ(graph->ConnectNodes(parent[id], id), 0);
        }
        auto ancestors = [&](uint32_t id) {
            std::vector<uint32_t> up;  // id, its parent, ... root
            for (uint32_t k = id; k != 0; k = parent[k]) up.push_back(k);
            return up;
        };
        for (uint32_t p = 0; p <= n; ++p)
            for (uint32_t q = 0; q <= n; ++q) {
                // Both lists run from the node up to its root. In the four-node tree with p 3 and
                // q 4 they would be {3, 2, 1} and {4, 1}; dropping the shared 1 leaves 4 to go up
                // and then, read backwards, 2 and 3 to go down.
                std::vector<uint32_t> P = ancestors(p), Q = ancestors(q);
                std::vector<std::pair<uint32_t, uint8_t>> expect;
                // Strip the common top.
                while (!P.empty() && !Q.empty() && P.back() == Q.back()) {
                    P.pop_back();
                    Q.pop_back();
                }
                for (uint32_t k : Q) expect.push_back({k, kNodePathUp});
                for (auto it = P.rbegin(); it != P.rend(); ++it) expect.push_back({*it, kNodePathDown});
                RtSharedPtr<NodePath> path = graph->FindNodePath(p, q);
                ASSERT_TRUE(path);
                ASSERT_EQ(Entries(path), expect) << "p " << p << " q " << q << " round " << round;
                EXPECT_EQ(path->upCount, Q.size());
                EXPECT_EQ(path->downCount, P.size());
            }
    }
}

// The kind records which factory method made the element: 2 for a kinematic node, 1 for a body.
class MarkElement final : public IKinChainElement {
public:
    explicit MarkElement(int k) : kind(k) {}
    int kind;
};

class ElementFactory final : public IKinChainFactory {
public:
    RtSharedPtr<IKinChainElement> MakeTrafoElement(const RtSharedPtr<CTrafoCoreBase>&) override {
        return MakeShared<MarkElement>(2);
    }
    RtSharedPtr<IKinChainElement> MakeBodyElement(const RtSharedPtr<CPrimitive3D>&) override {
        return MakeShared<MarkElement>(1);
    }
    RtSharedPtr<IKinGraphChain> CreateKinematicChain(const RtSharedPtr<CKinNodeGraph>&, uint32_t, uint32_t) override {
        return {};
    }
    IKinChainMember* CreateChainWrapper(const RtSharedPtr<IKinGraphChain>&, IComponentBase*, IComponentBase*,
                                        IObjectServer*, uint32_t) override {
        return nullptr;
    }
};

TEST_F(NodeGraphTest, ChainElementsByNodeKind) {
    BuildTree();
    auto box = MakeShared<CBox3D>(1.0, 1.0, 1.0);
    box->UpdateBounds();
    ASSERT_EQ(graph->AddBodyNode(box, 8), 0);
    EXPECT_FALSE(graph->GetChainElement(1));  // no chain layer
    // The factory is a local and the graph is given its bare address, so it is taken back with
    // nullptr before the function ends; TearDown still uses the graph after that.
    ElementFactory factory;
    graph->SetChainFactory(&factory);
    auto kind = [&](uint32_t id) {
        RtSharedPtr<IKinChainElement> e = graph->GetChainElement(id);
        // Here 0 stands for no element, as for the world and for unknown ids. The cast holds
        // because ElementFactory makes no elements other than MarkElement objects.
        return e ? static_cast<MarkElement*>(e.Get())->kind : 0;
    };
    EXPECT_EQ(kind(1), 2);
    EXPECT_EQ(kind(8), 1);
    EXPECT_EQ(kind(0), 0);
    EXPECT_EQ(kind(99), 0);
    graph->SetChainFactory(nullptr);
}

TEST_F(NodeGraphTest, FindNodeIdOfObjectAndRootPath) {
    BuildTree();
    EXPECT_EQ(graph->FindNodeIdOfObject(nodes[2]->GetPoseNode()), 3u);
    CPoseNode loose;
    EXPECT_EQ(graph->FindNodeIdOfObject(&loose), kNodePathNotRegistered);
    RtVector<uint32_t> path;
    graph->GetRootPath(3, path);
    ASSERT_EQ(path.Count(), 3u);
    EXPECT_EQ(path[0], 1u);
    EXPECT_EQ(path[2], 3u);
    // The vector still holds the path of node 3, which runs from the root down to the node itself.
    // The empty result shows that old entries are cleared.
    graph->GetRootPath(0, path);
    EXPECT_EQ(path.Count(), 0u);
}

TEST_F(NodeGraphTest, RemoveAllNodesResetsAutoIds) {
    BuildTree();
    // Both TakeNodeId calls give the first automatic id, which for the second one depends on the
    // reset made by RemoveAllNodes.
    EXPECT_EQ(graph->TakeNodeId(), kFirstAutoNodeId);
    graph->RemoveAllNodes();
    EXPECT_EQ(graph->GetNodeKind(1), 0u);
    EXPECT_EQ(graph->TakeNodeId(), kFirstAutoNodeId);
    for (auto& n : nodes) EXPECT_FALSE(n->GetPoseNode()->HasParentNode());
}

}  // namespace
