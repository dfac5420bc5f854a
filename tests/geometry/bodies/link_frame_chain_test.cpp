// The link frame chain: its frame tree and node ids, path lookup, and global
// poses against products of the local frames computed here.
#include <gtest/gtest.h>

#include <random>

#include "geometry/3d/shapes_3d_support.h"
#include "geometry/bodies/link_frame_chain.h"

namespace {
namespace link_chain_test_detail {

// G_parent * L by the matrix product written out.
Frame3x4 Compose(const Frame3x4& a, const Frame3x4& b) {
    // Rotation is a.R * b.R and translation is a.t + a.R * b.t, so the parent frame must be the
    // first argument.
    Frame3x4 c;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += a.R(i, k) * b.R(k, j);
            c.R(i, j) = s;
        }
    const double bt[3] = {b.t.x, b.t.y, b.t.z}, at[3] = {a.t.x, a.t.y, a.t.z};
    double t[3];
    // b.t is given in a's axes, so it is rotated before a.t is added. With a turned 90 degrees
    // about z and a.t = b.t = (1, 0, 0), the result is (1, 1, 0); a plain sum would give (2, 0,
    // 0).
    for (int i = 0; i < 3; ++i) t[i] = at[i] + a.R(i, 0) * bt[0] + a.R(i, 1) * bt[1] + a.R(i, 2) * bt[2];
    c.t = Vec3{t[0], t[1], t[2]};
    return c;
}

// The 1e-12 tolerance is absolute and applies to each entry. EXPECT rather than ASSERT lets one
// run report every entry that differs.
void ExpectFrameNear(const Frame3x4& a, const Frame3x4& b) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(a.R(i, j), b.R(i, j), 1e-12);
    EXPECT_NEAR(a.t.x, b.t.x, 1e-12);
    EXPECT_NEAR(a.t.y, b.t.y, 1e-12);
    EXPECT_NEAR(a.t.z, b.t.z, 1e-12);
}

// Each step is a child index, taken from frame 0 downwards; an empty list stands for frame 0
// itself.
RtVector<uint32_t> Path(std::initializer_list<uint32_t> steps) {
    RtVector<uint32_t> p;
    for (uint32_t s : steps) p.PushBack(s);
    return p;
}

}  // namespace link_chain_test_detail
}  // namespace

TEST(LinkFrameChain, InitBuildsASerialChainWithNodeIds) {
    namespace d = link_chain_test_detail;
    CLinkFrameChain chain;
    EXPECT_EQ(chain.FrameCount(), 1u);
    chain.Init(3);
    // Init(3) gives the base, three links and an end frame: 1 + 3 + 1 = 5.
    ASSERT_EQ(chain.FrameCount(), 5u);
    // Pairs of node id and frame index. Link i has id 16 * i, so link 3 has 48; the base has 1 and
    // the end frame 256.
    const std::pair<uint32_t, int32_t> ids[] = {{1, 0}, {16, 1}, {32, 2}, {48, 3}, {256, 4}};
    for (auto [id, index] : ids) {
        int32_t found = -1;
        EXPECT_TRUE(chain.FindFrameIndexOfNode(id, found)) << id;
        EXPECT_EQ(found, index) << id;
    }
    int32_t none = 0;
    // 64 would be the id of a fourth link, which this chain does not have.
    EXPECT_FALSE(chain.FindFrameIndexOfNode(64, none));
    // Id 16 already belongs to frame 1, so binding it to frame 3 is refused.
    EXPECT_FALSE(chain.SetNodeIndexIfAbsent(16, 3));
    // One line: each frame is the only child of the one before.
    uint32_t index = 99;
    EXPECT_TRUE(chain.FindFrameIndexByPath(d::Path({}), index));
    EXPECT_EQ(index, 0u);
    EXPECT_TRUE(chain.FindFrameIndexByPath(d::Path({0, 0, 0, 0}), index));
    EXPECT_EQ(index, 4u);
    // Four steps reach the last frame, index 4, which has no child for a fifth step.
    EXPECT_FALSE(chain.FindFrameIndexByPath(d::Path({0, 0, 0, 0, 0}), index));
    EXPECT_FALSE(chain.FindFrameIndexByPath(d::Path({1}), index));
    // Valid indices are 0 to 4; one past the end yields a null pointer.
    EXPECT_FALSE(chain.LinkFrame(5));
    EXPECT_FALSE(chain.MirrorFrame(5));
    // Sixteen links: 256 goes to link 16 first, the end frame has no id.
    CLinkFrameChain wide;
    // 16 * 16 = 256 collides with the end frame's id, and the end frame here has index 17.
    wide.Init(16);
    int32_t at = -1;
    EXPECT_TRUE(wide.FindFrameIndexOfNode(256, at));
    EXPECT_EQ(at, 16);
}

TEST(LinkFrameChain, AppendFramesAddsBranchesFromTheBase) {
    CLinkFrameChain chain;
    // The return value is the index of the first frame added, and 0 when nothing is added. The
    // base is counted already, so the calls give 1, 4, 7 and 10, and the total is 1 + 3 + 3 + 3 +
    // 6 = 16.
    EXPECT_EQ(chain.AppendFrames(0), 0u);
    EXPECT_EQ(chain.AppendFrames(3), 1u);
    EXPECT_EQ(chain.AppendFrames(3), 4u);
    EXPECT_EQ(chain.AppendFrames(3), 7u);
    EXPECT_EQ(chain.AppendFrames(6), 10u);
    ASSERT_EQ(chain.FrameCount(), 16u);
    EXPECT_EQ(chain.LinkFrame(0)->GetChildNodeCount(), 4u);
    EXPECT_EQ(chain.MirrorFrame(0)->GetChildNodeCount(), 4u);
    // Branch b starts at frame 1 + 3b and runs on as a line.
    const uint32_t firsts[] = {1, 4, 7, 10}, lengths[] = {3, 3, 3, 6};
    for (uint32_t b = 0; b < 4; ++b) {
        RtVector<uint32_t> path;
        path.PushBack(b);
        for (uint32_t k = 0; k < lengths[b]; ++k) {
            uint32_t index = 0;
            ASSERT_TRUE(chain.FindFrameIndexByPath(path, index));
            EXPECT_EQ(index, firsts[b] + k);
            // The path grows after each check, so it ends one step below the branch's last frame.
            // For b = 1, {1}, {1, 0} and {1, 0, 0} give 4, 5 and 6, and {1, 0, 0, 0} must fail.
            path.PushBack(0);
        }
        uint32_t index = 0;
        EXPECT_FALSE(chain.FindFrameIndexByPath(path, index));
    }
    EXPECT_TRUE(chain.LinkFrame(15)->HasParentNode());
    // Comparing pointers shows that it is the very same node, in the link tree and in the mirror
    // tree alike.
    EXPECT_EQ(CPoseNode::GetChild(*chain.LinkFrame(12), 0).Get(), chain.LinkFrame(13).Get());
    EXPECT_EQ(CPoseNode::GetChild(*chain.MirrorFrame(12), 0).Get(), chain.MirrorFrame(13).Get());
}

TEST(LinkFrameChain, GlobalPosesAreProductsOfTheLocalFrames) {
    namespace d = link_chain_test_detail;
    using namespace geo3dtest;
    // A fixed seed keeps the random frames the same on each run.
    std::mt19937_64 rng(5101);
    CLinkFrameChain chain;
    chain.AppendFrames(2);
    chain.AppendFrames(3);
    ASSERT_EQ(chain.FrameCount(), 6u);
    // Two branches leave the base: 1-2 and 3-4-5. Each parent has a lower index than its child, so
    // one forward pass can build the global poses. Entry 0 is unused, as the loops start at 1.
    const uint32_t parent[6] = {0, 0, 1, 0, 3, 4};
    Frame3x4 local[6];
    for (Frame3x4& f : local) f = RandomFrame(rng, 2.0);
    EXPECT_TRUE(chain.SetLocalPoses(local));
    Frame3x4 global[6];
    global[0] = local[0];
    for (int i = 1; i < 6; ++i) global[i] = d::Compose(global[parent[i]], local[i]);
    for (uint32_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        d::ExpectFrameNear(chain.LinkFrame(i)->GetNodeGlobalPose(), global[i]);
        // The mirror frames are never posed.
        d::ExpectFrameNear(chain.MirrorFrame(i)->GetNodeGlobalPose(), kIdentityFrame);
    }
    // A body below frame 5 follows the chain.
    const RtSharedPtr<CSphere3D> ball = MakeSharedSphere3D(0.5);
    const Frame3x4 onLink = RandomFrame(rng, 1.0);
    ball->SetLocalPose(onLink);
    const RtSharedPtr<CPoseNode> node(ball, static_cast<CPoseNode*>(ball.Get()));
    ASSERT_TRUE(CPoseNode::AttachChild(chain.LinkFrame(5), node));
    // New poses are set after global poses have been read and the ball attached, so a result left
    // over from the first set would show up here.
    for (Frame3x4& f : local) f = RandomFrame(rng, 2.0);
    chain.SetLocalPoses(local);
    global[0] = local[0];
    for (int i = 1; i < 6; ++i) global[i] = d::Compose(global[parent[i]], local[i]);
    d::ExpectFrameNear(ball->GetGlobalPose(), d::Compose(global[5], onLink));
}

TEST(LinkFrameChain, AttachChildRefusesCyclesAndMovesTheChild) {
    const RtSharedPtr<CPoseNode> a = NewFrameNode(), b = NewFrameNode(), c = NewFrameNode();
    EXPECT_FALSE(CPoseNode::AttachChild(a, RtSharedPtr<CPoseNode>()));
    EXPECT_FALSE(CPoseNode::AttachChild(RtSharedPtr<CPoseNode>(), a));
    EXPECT_FALSE(CPoseNode::AttachChild(a, a));
    ASSERT_TRUE(CPoseNode::AttachChild(a, b));
    ASSERT_TRUE(CPoseNode::AttachChild(b, c));
    EXPECT_FALSE(CPoseNode::AttachChild(c, a));    // a is c's ancestor
    EXPECT_FALSE(CPoseNode::AttachChild(b, b));
    // Moving c under a leaves b's list.
    ASSERT_TRUE(CPoseNode::AttachChild(a, c));
    // A node has one parent at a time: attaching c to a also takes it out of b's list.
    EXPECT_EQ(b->GetChildNodeCount(), 0u);
    EXPECT_EQ(a->GetChildNodeCount(), 2u);
    // Children keep the order of attachment, b at 0 and c at 1; an index past the end gives a null
    // pointer.
    EXPECT_EQ(CPoseNode::GetChild(*a, 1).Get(), c.Get());
    EXPECT_FALSE(CPoseNode::GetChild(*a, 2));
    // A child that died leaves an expired entry: no node.
    {
        // The parent's list does not keep a child alive, so this node dies at the closing brace
        // although c still lists it.
        const RtSharedPtr<CPoseNode> gone = NewFrameNode();
        CPoseNode::AttachChild(c, gone);
    }
    EXPECT_EQ(c->GetChildNodeCount(), 0u);    // the dying node leaves the list
    EXPECT_FALSE(CPoseNode::GetChild(*c, 0));
}

TEST(LinkFrameChain, DestroyingTheChainFreesItsBodies) {
    // Declared outside the block so that the ball outlives the chain and can still be asked for
    // its parent afterwards.
    const RtSharedPtr<CSphere3D> ball = MakeSharedSphere3D(0.5);
    {
        const RtSharedPtr<CLinkFrameChain> chain = CreateLinkFrameChain();
        chain->Init(1);
        CPoseNode::AttachChild(chain->LinkFrame(1), RtSharedPtr<CPoseNode>(ball, static_cast<CPoseNode*>(ball.Get())));
        EXPECT_TRUE(ball->HasParentNode());
    }
    EXPECT_FALSE(ball->HasParentNode());
}
