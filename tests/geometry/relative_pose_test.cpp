#include "geometry/relative_pose.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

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

// The inline front against the linked routine bit for bit on every ordered
// pair of the tree (roots, siblings, parent and child, across branches), and
// two roots' product in lanes against the library's PreMultiplyFrameInverse
// with drifted rotations on either side of the repair threshold.
TEST_F(RelativePoseTree, InlineFrontAsTheLinkedRoutineAndTheLibrarysProduct) {
    const auto same = [](const Frame3x4& x, const Frame3x4& y) {
        for (int i = 0; i < 9; ++i)
            if (std::bit_cast<uint64_t>(x.R.m[i]) != std::bit_cast<uint64_t>(y.R.m[i])) return false;
        const double u[] = {x.t.x, x.t.y, x.t.z}, v[] = {y.t.x, y.t.y, y.t.z};
        for (int i = 0; i < 3; ++i)
            if (std::bit_cast<uint64_t>(u[i]) != std::bit_cast<uint64_t>(v[i])) return false;
        return true;
    };
    const NodeRef nodes[] = {root, a, b, c, d, e};
    for (const NodeRef& n : nodes) {
        for (const NodeRef& r : nodes) {
            Frame3x4 got, want;
            RelativePose3D(*n, got, r.Get());
            RelativePose3DLinked(*n, want, r.Get());
            EXPECT_TRUE(same(got, want)) << n->nodeId << " in " << r->nodeId;
        }
    }
    for (int i = 0; i < 400; ++i) {
        const double s = 1.0 + (i % 2 ? 0.999e-9 : 1.001e-9) * (i % 4 < 2 ? 1.0 : -1.0);
        Frame3x4 x = rng.Frame(), y = rng.Frame();
        for (int k = 0; k < 3; ++k) x.R.m[3 * (i % 3) + k] *= s;
        const NodeRef p = MakeNode(10, x), q = MakeNode(11, y);
        Frame3x4 got, want = p->localPose;
        RelativePose3D(*p, got, q.Get());
        PreMultiplyFrameInverse(want, q->localPose);
        EXPECT_TRUE(same(got, want)) << i;
    }
}
