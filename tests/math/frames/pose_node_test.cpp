/*
 * Tests a tree of pose nodes whose links are weak in both directions: a child refers to its
 * parent, and the parent lists its children. The tree owns nothing, so a node lives as long as the
 * NodeRefs held by the test, and the tests let parents and children die in different orders to see
 * both sides of a link cleaned up. Global poses are found by composing local poses from the root
 * downwards. The fixture compares the number of live memory blocks before and after each test. The
 * last test requires the shortcuts for root poses to match the general product bit for bit.
 */
#include "math/frames/pose_node.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "math/frames/frame_algebra.h"
#include "math/geometry_test_support.h"
#include "math/pose_tree_support.h"
#include "ortelia/ortelia.h"
#include "runtime/containers/rt_tree_map.h"

using namespace geotest;

namespace {

int64_t LiveBlocks() { return OrteliaGetMemStats().liveBlocks; }

// A node class that answers some queries itself, as the geometry bodies do.
class RenamedNode : public CPoseNode {
public:
    int32_t GetNodeId() const override { return 1000 + nodeId; }
    // The fixed position ignores localPose, so a child that reads the parent's fields instead of
    // calling this gets a different result.
    Frame3x4 GetNodeGlobalPose() const override { return {kIdentityRotation, {7, 7, 7}}; }
};

struct PoseTree : ::testing::Test {
    int64_t blocksBefore = 0;
    void SetUp() override { blocksBefore = LiveBlocks(); }
    // Runs after the locals of the test body are destroyed, so the NodeRefs declared there are
    // already released when the blocks are counted.
    void TearDown() override { EXPECT_EQ(LiveBlocks(), blocksBefore) << "a node or link leaked"; }
};

}  // namespace

TEST_F(PoseTree, NewNode) {
    NodeRef n = MakeSharedInPlace<CPoseNode>();
    EXPECT_EQ(n->GetNodeId(), 0);
    EXPECT_FALSE(n->HasParentNode());
    // The id 0 also stands for having no parent.
    EXPECT_EQ(n->GetParentNodeId(), 0);
    EXPECT_EQ(n->GetChildNodeCount(), 0u);
    EXPECT_EQ(n->CountDescendantNodes(), 0u);
    // A node without children has no list buffer; Unlinked relies on this.
    EXPECT_EQ(n->childLinks.Capacity(), 0u);
    const Frame3x4 g = n->GetNodeGlobalPose();
    EXPECT_EQ(MaxDiff(g, kIdentityFrame), 0.0);
}

// Unlinked against the two tests it stands for, through a node's states: new,
// a parent with a child and that child, a copy of the child, the parent's
// list emptied (its buffer kept), the child left again, and a child whose
// parent died.
TEST_F(PoseTree, UnlinkedIsNoParentLinkAndNoChildList) {
    const auto former = [](const CPoseNode& n) { return !n.parentLink.Block() && !n.childLinks.Data(); };
    NodeRef parent = MakeSharedInPlace<CPoseNode>(), child = MakeSharedInPlace<CPoseNode>();
    const auto check = [&](const char* state) {
        // The list holds copies of both references only while the loop runs, so it does not keep
        // the parent alive past a check. The null test is for the last check, where parent is
        // already empty.
        for (const NodeRef& n : {parent, child}) {
            if (n) {
                EXPECT_EQ(n->Unlinked(), former(*n)) << state;
            }
        }
    };
    check("new");
    EXPECT_TRUE(parent->Unlinked());
    ASSERT_TRUE(CPoseNode::AttachChild(parent, child));
    check("attached");
    EXPECT_FALSE(parent->Unlinked());
    EXPECT_FALSE(child->Unlinked());
    {
        const CPoseNode copy(*child);
        EXPECT_EQ(copy.Unlinked(), former(copy));
        // A copy takes over the parent link, so it counts as linked although the parent does not
        // list it.
        EXPECT_FALSE(copy.Unlinked());
    }
    parent->UnlinkChildren();
    check("children unlinked");
    // The list is empty but its buffer remains, and Unlinked looks at the buffer. A false result
    // therefore does not prove that there are children.
    EXPECT_FALSE(parent->Unlinked());
    EXPECT_TRUE(child->Unlinked());
    ASSERT_TRUE(CPoseNode::AttachChild(parent, child));
    child->UnlinkFromParent();
    check("left the parent");
    ASSERT_TRUE(CPoseNode::AttachChild(parent, child));
    // This drops the last reference, so the parent's destructor runs before the next check.
    parent = NodeRef();
    check("parent died");
    // The dying parent emptied its child's link.
    EXPECT_TRUE(child->Unlinked());
}

TEST_F(PoseTree, GlobalPosesAlongAChain) {
    NodeRef root = MakeNode(1), a = MakeNode(2, {kIdentityRotation, {1, 0, 0}}),
            b = MakeNode(3, {kIdentityRotation, {0, 2, 0}});
    Link(root, a);
    Link(a, b);
    Frame3x4 g = b->GetNodeGlobalPose();
    EXPECT_EQ(MaxDiff(g.t, {1, 2, 0}), 0.0);
    EXPECT_EQ(b->GetParentNodeId(), 2);
    EXPECT_EQ(a->GetParentNodeId(), 1);

    RotationMatrix quarter;
    RotationAboutZ(quarter, std::numbers::pi / 2);
    a->SetLocalRotation(quarter);
    g = b->GetNodeGlobalPose();
    // The turn of a carries b's offset (0, 2, 0) to (-2, 0, 0), and adding a's own (1, 0, 0) gives
    // (-1, 0, 0). b follows without being told that a has changed.
    EXPECT_LT(MaxDiff(g.t, {-1, 0, 0}), 1e-15);
    EXPECT_LT(MaxDiff(g.R, quarter), 1e-16);

    // A deeper random chain against the product of its local poses.
    Rng rng(1100);
    NodeRef chain[6];
    H4 expected = Identity4();
    for (int k = 0; k < 6; ++k) {
        const Frame3x4 local = rng.Frame();
        chain[k] = MakeNode(10 + k, local);
        if (k > 0) Link(chain[k - 1], chain[k]);
        // The running product is extended on the right, so after step k it is the pose of node k
        // seen from the root.
        expected = expected * ToH4(local);
        EXPECT_LT(MaxDiff(ToH4(chain[k]->GetNodeGlobalPose()), expected), 1e-13) << k;
    }
    EXPECT_EQ(chain[0]->CountDescendantNodes(), 5u);
    // Nodes 3, 4 and 5 hang below chain[2]; the node itself is not counted.
    EXPECT_EQ(chain[2]->CountDescendantNodes(), 3u);
}

TEST_F(PoseTree, QueriesGoThroughTheInterface) {
    NodeRef parent = MakeSharedInPlace<RenamedNode>();
    parent->nodeId = 5;
    NodeRef child = MakeNode(6, {kIdentityRotation, {1, 0, 0}});
    Link(parent, child);
    // Both answers come from the parent's overrides: the id is 1000 + 5, and the position is (7,
    // 7, 7) + (1, 0, 0).
    EXPECT_EQ(child->GetParentNodeId(), 1005);
    EXPECT_EQ(MaxDiff(child->GetNodeGlobalPose().t, {8, 7, 7}), 0.0);
}

TEST_F(PoseTree, DyingChildLeavesItsParentsList) {
    NodeRef p = MakeNode(1), c1 = MakeNode(2), c2 = MakeNode(3), c3 = MakeNode(4), g = MakeNode(5);
    Link(p, c1);
    Link(p, c2);
    Link(p, c3);
    Link(c3, g);
    // Three direct children and the one below c3.
    EXPECT_EQ(p->CountDescendantNodes(), 4u);
    c2.Reset();
    EXPECT_EQ(p->GetChildNodeCount(), 2u);
    EXPECT_EQ(p->CountDescendantNodes(), 3u);    // 2 + c1's 0 + c3's 1
    // Erasing the middle entry closes the gap and keeps the order of the others.
    EXPECT_EQ(p->childLinks[0].Lock().Get(), c1.Get());
    EXPECT_EQ(p->childLinks[1].Lock().Get(), c3.Get());
}

TEST_F(PoseTree, ExpiredEntriesCountOnceAndAnOlderOneIsErasedFirst) {
    NodeRef p = MakeNode(1), c1 = MakeNode(2), c2 = MakeNode(3);
    Link(p, c1);
    Link(p, c2);
    // c1 loses its parent link without leaving the list, then dies: its
    // entry stays behind expired.
    c1->parentLink.Reset();
    c1.Reset();
    EXPECT_EQ(p->GetChildNodeCount(), 2u);
    // The expired entry still counts as one descendant, but nothing below it can be reached.
    EXPECT_EQ(p->CountDescendantNodes(), 2u);
    NodeRef g = MakeNode(4);
    Link(c2, g);
    EXPECT_EQ(p->CountDescendantNodes(), 3u);
    // c2 dies: the first expired entry (c1's) is the one erased, c2's stays.
    g.Reset();
    // While c2 dies its own entry has expired too, so a search for a live pointer cannot find it.
    // An expired entry is erased in its place, which keeps the number of entries right.
    c2.Reset();
    ASSERT_EQ(p->GetChildNodeCount(), 1u);
    EXPECT_TRUE(p->childLinks[0].Expired());
    EXPECT_EQ(p->CountDescendantNodes(), 1u);
}

TEST_F(PoseTree, ParentDyingFirstTurnsChildrenIntoRoots) {
    NodeRef p = MakeNode(1, {kIdentityRotation, {5, 0, 0}}), c = MakeNode(2, {kIdentityRotation, {0, 1, 0}});
    Link(p, c);
    // A weak reference does not keep the node alive, so the reset below still destroys it.
    RtWeakPtr<CPoseNode> watch(p);
    p.Reset();
    EXPECT_FALSE(c->HasParentNode());
    EXPECT_EQ(c->GetParentNodeId(), 0);
    // The child is now a root, so its local position is the global one; with the parent it was (5,
    // 1, 0).
    EXPECT_EQ(MaxDiff(c->GetNodeGlobalPose().t, {0, 1, 0}), 0.0);
    // The parent's destructor emptied the child's link.
    EXPECT_EQ(c->parentLink.Block(), nullptr);
}

TEST_F(PoseTree, UnlinkFromParent) {
    NodeRef p = MakeNode(1), a = MakeNode(2), b = MakeNode(3);
    Link(p, a);
    Link(p, b);
    a->UnlinkFromParent();
    EXPECT_FALSE(a->HasParentNode());
    EXPECT_EQ(a->parentLink.Block(), nullptr);
    ASSERT_EQ(p->GetChildNodeCount(), 1u);
    EXPECT_EQ(p->childLinks[0].Lock().Get(), b.Get());
    a->UnlinkFromParent();    // nothing left to do
    EXPECT_EQ(p->GetChildNodeCount(), 1u);

    // A parent that is gone: only the own link is emptied.
    NodeRef q = MakeNode(4), c = MakeNode(5);
    Link(q, c);
    // This entry is one-sided: b's own parent link still points to p.
    c->childLinks.PushBack(RtWeakPtr<CPoseNode>(b));    // untouched by the unlink
    // With its list emptied, the dying q no longer finds c and cannot clear its link. c is left
    // with a link to a dead parent, which is the case wanted here.
    q->childLinks.Truncate(0);
    q.Reset();
    c->UnlinkFromParent();
    EXPECT_EQ(c->parentLink.Block(), nullptr);
    EXPECT_EQ(c->GetChildNodeCount(), 1u);
    // A dying node empties the parent links of the children it lists. b belongs to p, so the
    // borrowed entry has to go before c is destroyed.
    c->childLinks.Truncate(0);
}

TEST_F(PoseTree, RemoveChildLinkMatchesOnlyLiveChildren) {
    NodeRef p = MakeNode(1), a = MakeNode(2), b = MakeNode(3), stranger = MakeNode(4);
    Link(p, a);
    Link(p, b);
    // A node that is not in the list changes nothing; removing a listed child also empties that
    // child's parent link, as b shows below.
    p->RemoveChildLink(stranger.Get());
    EXPECT_EQ(p->GetChildNodeCount(), 2u);
    EXPECT_TRUE(a->HasParentNode());
    p->RemoveChildLink(b.Get());
    EXPECT_EQ(p->GetChildNodeCount(), 1u);
    EXPECT_FALSE(b->HasParentNode());
    EXPECT_TRUE(a->HasParentNode());
}

TEST_F(PoseTree, ResetPoseOfAMiddleNode) {
    NodeRef root = MakeNode(1), mid = MakeNode(2, {kIdentityRotation, {1, 0, 0}}),
            leaf1 = MakeNode(3, {kIdentityRotation, {0, 1, 0}}), leaf2 = MakeNode(4, {kIdentityRotation, {0, 0, 1}});
    Link(root, mid);
    Link(mid, leaf1);
    Link(mid, leaf2);
    const uint64_t capacity = mid->childLinks.Capacity();
    // Resetting cuts the node out of the tree in both directions and sets its local pose to
    // identity. The leaves are not handed to root: they become roots and keep their local poses.
    mid->ResetPose();
    EXPECT_EQ(MaxDiff(mid->localPose, kIdentityFrame), 0.0);
    EXPECT_EQ(root->GetChildNodeCount(), 0u);
    EXPECT_FALSE(mid->HasParentNode());
    EXPECT_EQ(mid->GetChildNodeCount(), 0u);
    EXPECT_EQ(mid->childLinks.Capacity(), capacity);    // buffer kept
    for (const NodeRef& leaf : {leaf1, leaf2}) {
        EXPECT_EQ(leaf->GetParentNodeId(), 0);
        EXPECT_EQ(MaxDiff(leaf->GetNodeGlobalPose(), leaf->localPose), 0.0);
    }
}

TEST_F(PoseTree, CopiesTakeNewWeakReferencesAndStayOutOfTheParentsList) {
    NodeRef p = MakeNode(1), n = MakeNode(2, {kIdentityRotation, {3, 2, 1}}), c1 = MakeNode(3), c2 = MakeNode(4);
    Link(p, n);
    Link(n, c1);
    Link(n, c2);
    // Makes the capacity differ from the count, so the two ways of copying can be told apart:
    // construction takes over the capacity of 8, while assignment into a smaller buffer allocates
    // just 2.
    n->childLinks.Reserve(8);
    const uint32_t parentWeaks = p.Block()->weaks.load();
    {
        CPoseNode copy(*n);
        EXPECT_EQ(copy.nodeId, 2);
        EXPECT_EQ(copy.childLinks.Capacity(), 8u);
        EXPECT_EQ(copy.childLinks.Count(), 2u);
        EXPECT_EQ(copy.childLinks[1].Lock().Get(), c2.Get());
        EXPECT_EQ(p.Block()->weaks.load(), parentWeaks + 1);
        EXPECT_EQ(c1.Block()->weaks.load(), 3u);    // the extra 1, n's entry and the copy's
        EXPECT_EQ(copy.GetParentNodeId(), 1);
        EXPECT_EQ(MaxDiff(copy.GetNodeGlobalPose().t, {3, 2, 1}), 0.0);
        // The copy knows its parent, but the parent still lists only n.
        EXPECT_EQ(p->GetChildNodeCount(), 1u);

        CPoseNode other;
        other.childLinks.PushBack(RtWeakPtr<CPoseNode>(c1));
        other = copy;
        EXPECT_EQ(other.childLinks.Count(), 2u);
        EXPECT_EQ(other.childLinks.Capacity(), 2u);    // exact size when too small
        EXPECT_EQ(other.GetParentNodeId(), 1);
        const CPoseNode& same = other;
        // Assigning a node to itself must not empty the list before it is read; both entries have
        // to survive.
        other = same;    // self-assignment
        EXPECT_EQ(other.childLinks.Count(), 2u);
        // Destroying copies does not touch the live nodes' links.
        copy.childLinks.Truncate(0);
        other.childLinks.Truncate(0);
    }
    EXPECT_EQ(p.Block()->weaks.load(), parentWeaks);
    EXPECT_EQ(p->GetChildNodeCount(), 1u);
    EXPECT_TRUE(c1->HasParentNode());
}

TEST_F(PoseTree, CopyConstructionRaisesWhenTheListBufferCannotBeHad) {
    NodeRef n = MakeNode(1), c = MakeNode(2);
    Link(n, c);
    // Armed immediately before the copy and disarmed right after it, so that the failure hits the
    // copy's list buffer. The copy itself is a local object and needs no block of its own.
    OrteliaInjectAllocFailure(0, 1);
    uint32_t code = 0;
    try {
        CPoseNode copy(*n);
    } catch (const KyRaised& r) {
        code = r.code;
    }
    OrteliaInjectAllocFailure(0, 0);
    EXPECT_EQ(code, kRaiseAllocationFailed);
    // The two are the extra one and n's entry; the failed copy must have given back whatever it
    // took.
    EXPECT_EQ(c.Block()->weaks.load(), 2u);    // no reference left behind
}

TEST_F(PoseTree, ClearBodySet) {
    using First = RtTreeMap<uint32_t, uint32_t>;
    using Second = RtTreeMap<uint32_t, RtTreeMap<uint32_t, double>>;
    WorkspaceBodySetFields<First, Second> set{0, First::CreateMap(), {}};
    EXPECT_TRUE(ClearBodySet(set));
    EXPECT_EQ(set.bodyCount, 0u);
    for (uint32_t k = 0; k < 20; ++k) {
        // 7 and 20 have no common factor, so k * 7 % 20 visits each key from 0 to 19 once, but out
        // of order: 0, 7, 14, 1, 8 and so on.
        set.firstMap->FindOrInsert(k * 7 % 20) = k;
        // Each outer entry holds a map of its own, so clearing has to release the inner maps too;
        // the fixture's block count would show a leak.
        set.secondMap.FindOrInsert(k).FindOrInsert(k) = 1.0;
    }
    set.bodyCount = 20;
    EXPECT_TRUE(ClearBodySet(set));
    EXPECT_EQ(set.bodyCount, 0u);
    EXPECT_TRUE(set.firstMap->Empty());
    EXPECT_TRUE(set.secondMap.Empty());
    // Clearing empties the first map but does not free the map object, which stays with the
    // caller.
    First::DestroyMap(set.firstMap);
    // The first map may be null; the count must still be reset.
    WorkspaceBodySetFields<First, Second> noFirst{3, nullptr, {}};
    EXPECT_TRUE(ClearBodySet(noFirst));
    EXPECT_EQ(noFirst.bodyCount, 0u);
}

namespace {
namespace root_pose_test_detail {

// The library's general composition frame * other (ComposeFrames, which
// PostMultiplyFrame is): the shortcuts for a root and its parts must give
// its bits; unrepaired, its product of rotations alone.
Frame3x4 GeneralProduct(const Frame3x4& frame, const Frame3x4& other, bool repair = true) {
    Frame3x4 out;
    if (repair) {
        ComposeFrames(frame, other, out);
    } else {
        out.t = frame.t + Rotate(frame.R, other.t);
        MultiplyRotations(frame.R, other.R, out.R);
    }
    return out;
}

// Comparing bytes tells 0.0 from -0.0 and lets identical NaNs match, and the == operator does
// neither.
bool SameBits(const Frame3x4& a, const Frame3x4& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool SameBits(const Vec3& a, const Vec3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Local poses whose bits the shortcuts must keep: zeros of both signs in
// every place, one NaN or infinity in one entry, a drifted rotation (which
// the product repairs) and random ones.
std::vector<Frame3x4> LocalPoses() {
    std::vector<Frame3x4> poses;
    Rng rng(1107);
    for (int k = 0; k < 40; ++k) poses.push_back(rng.Frame());
    // Each of the 12 low bits flips the sign of one entry; 7, for example, flips the first three.
    // Steps of 7 take 586 of the 4096 patterns, including 0 and, since 4095 = 7 * 585, the one
    // with every sign flipped.
    for (int signs = 0; signs < 4096; signs += 7) {
        Frame3x4 f{RotationMatrix{{0, 1, 0, -1, 0, 0, 0, 0, 1}}, {0, 2.5, 0}};
        double* e[12] = {&f.R.m[0], &f.R.m[1], &f.R.m[2], &f.R.m[3], &f.R.m[4], &f.R.m[5],
                         &f.R.m[6], &f.R.m[7], &f.R.m[8], &f.t.x,    &f.t.y,    &f.t.z};
        for (int i = 0; i < 12; ++i) {
            if (signs >> i & 1) *e[i] = -*e[i];
        }
        poses.push_back(f);
    }
    const double specials[] = {std::numeric_limits<double>::quiet_NaN(), INFINITY, -INFINITY, 1e308, -0.0};
    for (double s : specials) {
        for (int i = 0; i < 12; ++i) {
            Frame3x4 f = rng.Frame();
            (i < 9 ? f.R.m[i] : (i == 9 ? f.t.x : i == 10 ? f.t.y : f.t.z)) = s;
            poses.push_back(f);
        }
    }
    Frame3x4 drifted = rng.Frame();
    // Scaling by 1.01 makes the squared length of each column about 1.0201, so the matrix is no
    // longer orthonormal.
    for (double& m : drifted.R.m) m *= 1.01;
    poses.push_back(drifted);
    return poses;
}

}  // namespace root_pose_test_detail
}  // namespace

TEST_F(PoseTree, RootPosesAndTheirPartsKeepTheGeneralProductsBits) {
    namespace d = root_pose_test_detail;
    for (const Frame3x4& local : d::LocalPoses()) {
        const Frame3x4 general = d::GeneralProduct(kIdentityFrame, local);
        const NodeRef node = MakeNode(1, local);
        EXPECT_TRUE(d::SameBits(node->GetNodeGlobalPose(), general));
        // The product is not a plain copy of the translation: 0.0 + -0.0 is +0.0, and 0 times
        // infinity is NaN, so the shortcut has to reproduce such changes too.
        EXPECT_TRUE(d::SameBits(IdentityTimesTranslation(local.t), general.t));
        // The column shortcut is compared only for rotations that the general product leaves
        // unrepaired.
        if (!IdentityTimesNeedsNoRepair(local.R)) continue;
        // Taken as unrepaired: so it must be, with a finite rotation.
        EXPECT_TRUE(d::SameBits(d::GeneralProduct(kIdentityFrame, local, false), general));
        for (double m : local.R.m) EXPECT_TRUE(std::isfinite(m));
        for (int j = 0; j < 3; ++j) EXPECT_TRUE(d::SameBits(IdentityTimesColumn(local.R, j), Column(general.R, j))) << j;
    }
    // Below a parent the chain's product, the general way.
    Rng rng(1108);
    for (int k = 0; k < 50; ++k) {
        const Frame3x4 top = rng.Frame(), below = rng.Frame();
        NodeRef a = MakeNode(1, top), b = MakeNode(2, below);
        Link(a, b);
        // The product starts from the identity and goes from the top down. Grouping it differently
        // could change the last bits, and the comparison allows no difference.
        EXPECT_TRUE(d::SameBits(b->GetNodeGlobalPose(), d::GeneralProduct(d::GeneralProduct(kIdentityFrame, top), below)));
    }
}
