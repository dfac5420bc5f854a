#include "geometry/2d/pose_node_2d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "geometry/2d/shapes_2d_support.h"

namespace {

using namespace geo2dtest;
using Node2DRef = RtSharedPtr<CPoseNode2D>;

// Independent reference: a pose as an angle and a translation, composed by
// rotation matrices written out here.
struct RefPose2D {
    double a, x, y;
};
RefPose2D RefPose2DOf(const Pose2D& p) { return {std::atan2(p.s, p.c), p.x, p.y}; }
RefPose2D ComposeRef2D(const RefPose2D& p, const RefPose2D& l) {
    return {p.a + l.a, p.x + std::cos(p.a) * l.x - std::sin(p.a) * l.y, p.y + std::sin(p.a) * l.x + std::cos(p.a) * l.y};
}
RefPose2D InverseRef2D(const RefPose2D& p) {
    return {-p.a, -(std::cos(p.a) * p.x + std::sin(p.a) * p.y), std::sin(p.a) * p.x - std::cos(p.a) * p.y};
}
double PoseDiff2D(const Pose2D& p, const RefPose2D& r) {
    return std::fmax(std::fmax(std::fabs(p.s - std::sin(r.a)), std::fabs(p.c - std::cos(r.a))),
                     std::fmax(std::fabs(p.x - r.x), std::fabs(p.y - r.y)));
}

struct PoseTree2D : ::testing::Test {
    std::mt19937_64 rng{4711};
    // root - a - {b, c}, root - d; e a separate root.
    Node2DRef root, a, b, c, d, e;
    RefPose2D global[6];
    Pose2D RandomPose() {
        std::uniform_real_distribution<double> ang(-M_PI, M_PI), pos(-4, 4);
        return PoseOfAngle(ang(rng), pos(rng), pos(rng));
    }
    void SetUp() override {
        root = MakeNode2D(1, RandomPose());
        a = MakeNode2D(2, RandomPose());
        b = MakeNode2D(3, RandomPose());
        c = MakeNode2D(4, RandomPose());
        d = MakeNode2D(5, RandomPose());
        e = MakeNode2D(6, RandomPose());
        Link2D(root, a);
        Link2D(a, b);
        Link2D(a, c);
        Link2D(root, d);
        global[0] = RefPose2DOf(root->localPose);
        global[1] = ComposeRef2D(global[0], RefPose2DOf(a->localPose));
        global[2] = ComposeRef2D(global[1], RefPose2DOf(b->localPose));
        global[3] = ComposeRef2D(global[1], RefPose2DOf(c->localPose));
        global[4] = ComposeRef2D(global[0], RefPose2DOf(d->localPose));
        global[5] = RefPose2DOf(e->localPose);
    }
};

TEST_F(PoseTree2D, RelativePosesAgreeWithTheGlobalOnes) {
    const Node2DRef nodes[] = {root, a, b, c, d, e};
    for (int i = 0; i < 6; ++i) {
        EXPECT_LT(PoseDiff2D(nodes[i]->GetGlobalPose(), global[i]), 1e-13);
        EXPECT_LT(PoseDiff2D(RelativePose2D(*nodes[i], nullptr), global[i]), 1e-13);
        for (int j = 0; j < 6; ++j) {
            EXPECT_LT(PoseDiff2D(RelativePose2D(*nodes[i], nodes[j].Get()), ComposeRef2D(InverseRef2D(global[j]), global[i])), 1e-12)
                << i << " in " << j;
        }
    }
}

TEST_F(PoseTree2D, ShortcutsUseTheLocalPoses) {
    const Pose2D same = RelativePose2D(*b, b.Get());
    EXPECT_NEAR(same.s, 0.0, 1e-15);
    EXPECT_NEAR(same.c, 1.0, 1e-15);
    EXPECT_NEAR(std::hypot(same.x, same.y), 0.0, 1e-15);
    // A child in its parent: the stored pose, not renormalised.
    b->localPose = {0.6 * 1.001, 0.8, 1.0, 2.0};
    const Pose2D child = RelativePose2D(*b, a.Get());
    EXPECT_EQ(child.s, b->localPose.s);
    EXPECT_EQ(child.y, 2.0);
    // A parent in its child: the inverse of the child's stored pose.
    const Pose2D parent = RelativePose2D(*a, b.Get());
    const Pose2D inv = InversePose2D(b->localPose);
    EXPECT_EQ(parent.s, inv.s);
    EXPECT_EQ(parent.x, inv.x);
    // Two roots: their local poses are their global poses.
    EXPECT_LT(PoseDiff2D(RelativePose2D(*e, root.Get()), ComposeRef2D(InverseRef2D(global[0]), global[5])), 1e-13);
}

TEST_F(PoseTree2D, CountsAndExpiredChildren) {
    EXPECT_EQ(root->GetChildNodeCount(), 2u);
    EXPECT_EQ(root->CountDescendantNodes(), 4u);
    EXPECT_EQ(b->GetParentNodeId(), 2u);
    EXPECT_TRUE(b->HasParentNode());
    // An entry whose owner went counts but is not entered; the dying node
    // drops the first expired entry of its parent.
    Node2DRef f = MakeNode2D(7, kIdentityPose2D);
    Link2D(c, f);
    EXPECT_EQ(root->CountDescendantNodes(), 5u);
    c->childLinks.PushBack(RtWeakPtr<CPoseNode2D>(MakeNode2D(8, kIdentityPose2D)));    // expired at once
    EXPECT_EQ(c->GetChildNodeCount(), 2u);
    EXPECT_EQ(root->CountDescendantNodes(), 6u);
    c.Reset();    // c dies: a loses its first expired entry, f its parent
    EXPECT_EQ(a->GetChildNodeCount(), 1u);
    EXPECT_FALSE(f->HasParentNode());
    EXPECT_EQ(f->GetParentNodeId(), 0u);
    EXPECT_LT(PoseDiff2D(f->GetGlobalPose(), RefPose2DOf(kIdentityPose2D)), 1e-15);
}

TEST_F(PoseTree2D, DetachingAndResetting) {
    // Listed twice: only the first entry goes.
    a->childLinks.PushBack(RtWeakPtr<CPoseNode2D>(b));
    EXPECT_EQ(a->GetChildNodeCount(), 3u);
    b->DetachFromParent();
    EXPECT_EQ(a->GetChildNodeCount(), 2u);
    EXPECT_FALSE(b->HasParentNode());
    // Not listed: only the own link is cleared.
    e->parentLink = RtWeakPtr<CPoseNode2D>(a);
    e->DetachFromParent();
    EXPECT_EQ(a->GetChildNodeCount(), 2u);
    EXPECT_FALSE(e->HasParentNode());
    // Reset: identity, out of the parent, children let go.
    a->ResetNode();
    EXPECT_EQ(root->GetChildNodeCount(), 1u);
    EXPECT_EQ(a->GetChildNodeCount(), 0u);
    EXPECT_FALSE(c->HasParentNode());
    EXPECT_EQ(a->localPose.c, 1.0);
}

TEST_F(PoseTree2D, CopiesKeepTheSourceLinks) {
    CPoseNode2D copy(*a);
    EXPECT_EQ(copy.GetNodeId(), 2u);
    EXPECT_EQ(copy.GetParentNodeId(), 1u);
    EXPECT_EQ(root->GetChildNodeCount(), 2u);    // the copy is not listed
    EXPECT_EQ(b->GetParentNodeId(), 2u);
    EXPECT_EQ(copy.GetChildNodeCount(), 2u);
    CPoseNode2D assigned;
    assigned = *d;
    EXPECT_EQ(assigned.GetParentNodeId(), 1u);
    assigned = *b;
    EXPECT_EQ(assigned.GetParentNodeId(), 2u);
}

TEST_F(PoseTree2D, GlobalSettersGoThroughTheParent) {
    b->SetGlobalPosition({1.5, -2.5});
    Pose2D g = b->GetGlobalPose();
    EXPECT_NEAR(g.x, 1.5, 1e-12);
    EXPECT_NEAR(g.y, -2.5, 1e-12);
    EXPECT_NEAR(std::atan2(g.s, g.c), global[2].a - 2 * M_PI * std::round(global[2].a / (2 * M_PI)), 1e-12);
    c->SetGlobalXY(0.25, 0.5);
    g = c->GetGlobalPose();
    EXPECT_NEAR(g.x, 0.25, 1e-12);
    EXPECT_NEAR(g.y, 0.5, 1e-12);
    const Pose2D target = PoseOfAngle(0.7, -1.0, 3.0);
    d->SetGlobalPose(target);
    EXPECT_LT(PoseDiff2D(d->GetGlobalPose(), RefPose2DOf(target)), 1e-12);
    e->SetGlobalPose(target);    // a root stores it as its local pose
    EXPECT_EQ(e->localPose.x, -1.0);
}

}  // namespace
