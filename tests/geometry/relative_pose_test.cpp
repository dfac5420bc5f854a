#include "geometry/relative_pose.h"

#include <gtest/gtest.h>

#include "math/frames/frame_algebra.h"
#include "math/geometry_test_support.h"
#include "math/pose_tree_support.h"

using namespace geotest;

namespace {

// B^-1 A by homogeneous matrices.
H4 Relative(const Frame3x4& a, const Frame3x4& b) {
    Frame3x4 bi = b;
    InvertFrame(bi);
    return ToH4(bi) * ToH4(a);
}

struct RelativePoseTree : ::testing::Test {
    Rng rng{1200};
    // root - a - {b, c}, root - d; e a separate root.
    NodeRef root, a, b, c, d, e;
    void SetUp() override {
        root = MakeNode(1, rng.Frame());
        a = MakeNode(2, rng.Frame());
        b = MakeNode(3, rng.Frame());
        c = MakeNode(4, rng.Frame());
        d = MakeNode(5, rng.Frame());
        e = MakeNode(6, rng.Frame());
        Link(root, a);
        Link(a, b);
        Link(a, c);
        Link(root, d);
    }
};

}  // namespace

TEST_F(RelativePoseTree, EveryPairAgreesWithTheGlobalPoses) {
    const NodeRef nodes[] = {root, a, b, c, d, e};
    for (const NodeRef& n : nodes) {
        Frame3x4 out;
        RelativePose3D(*n, out, nullptr);
        EXPECT_LT(MaxDiff(out, n->GetNodeGlobalPose()), 1e-14);
        for (const NodeRef& r : nodes) {
            RelativePose3D(*n, out, r.Get());
            EXPECT_LT(MaxDiff(ToH4(out), Relative(n->GetNodeGlobalPose(), r->GetNodeGlobalPose())), 1e-13)
                << n->nodeId << " in " << r->nodeId;
        }
    }
}

TEST_F(RelativePoseTree, ShortcutsUseTheLocalPoses) {
    Frame3x4 out;
    RelativePose3D(*b, out, b.Get());    // same parent: identity
    EXPECT_LT(MaxDiff(out, kIdentityFrame), 1e-15);
    RelativePose3D(*b, out, a.Get());    // child in its parent: the local pose, exactly
    EXPECT_EQ(MaxDiff(out, b->localPose), 0.0);
    RelativePose3D(*a, out, b.Get());    // parent in its child: the inverse local pose
    Frame3x4 inv = b->localPose;
    InvertFrame(inv);
    EXPECT_EQ(MaxDiff(out, inv), 0.0);
    RelativePose3D(*root, out, e.Get());    // two roots
    EXPECT_LT(MaxDiff(ToH4(out), Relative(root->localPose, e->localPose)), 1e-14);
}

TEST_F(RelativePoseTree, ADeadParentCountsAsNone) {
    // Cut a and root apart by letting root die: a becomes a root.
    root.Reset();
    d.Reset();
    Frame3x4 out;
    RelativePose3D(*b, out, nullptr);
    EXPECT_LT(MaxDiff(ToH4(out), ToH4(a->localPose) * ToH4(b->localPose)), 1e-14);
    RelativePose3D(*a, out, e.Get());
    EXPECT_LT(MaxDiff(ToH4(out), Relative(a->localPose, e->localPose)), 1e-14);
}
