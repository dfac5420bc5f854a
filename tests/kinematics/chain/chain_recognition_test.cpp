// Recognition of a run of joints: the geometry a builder is handed.
#include "kinematics/chain/chain_recognition.h"

#include "kinematics/chain/chain_test_support.h"
#include "kinematics/serial3/three_axes.h"
#include "math/geometry_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using chain_test::ChainFixture;
using chain_test::MakeFrame;
using chain_test::OffsetModel;

// Runs of three z joints are put together from stub nodes, and what recognition makes of them is
// observed in two ways. One fixture puts a recorder in slot 0 of the builder table, so a test sees
// the geometry handed over while no arm is built. The other leaves the installed builder in place
// and compares the closed form with a plain product of joint matrices, forward and back. The table
// and this list outlive a single test, so the recording fixture clears the list and installs its
// builder before a chain is created, and puts the slot back afterwards.
std::vector<ArmBuildInput> g_recorded;

// The empty result tells the chain that no arm was made, so a test can read the input and still
// get a chain, one without a closed form.
RtSharedPtr<CTrafoCoreBase> RecordingBuilder(const ArmBuildInput& input) {
    g_recorded.push_back(input);
    return {};
}

class ChainRecognitionTest : public ChainFixture {
protected:
    void SetUp() override {
        ChainFixture::SetUp();
        g_recorded.clear();
        SetArmBuilder(0, &RecordingBuilder);
    }
    void TearDown() override {
        // Slot 0 gets its builder back here even after a test has emptied the whole table.
        SetArmBuilder(0, &BuildCccArm);
        ChainFixture::TearDown();
    }
    RtSharedPtr<CKinChain> ThreeRevoluteZ(const Vec3* links) {
        // Node i + 1 hangs from node i, and parent 0 leaves the first one unconnected. No offset
        // turns, so the three axes stay parallel to z and the links differ by translation alone.
        for (uint32_t i = 0; i < 3; ++i) AddStub<6>(i + 1, i, OffsetModel(MakeFrame(2, 0.0, links[i])));
        return CreateKinematicChain(graph, 3, 0);
    }
};

TEST_F(ChainRecognitionTest, PlanarRevoluteRunReachesTheCccBuilder) {
    const Vec3 links[3] = {{100, 0, 50}, {200, 0, -30}, {0, 0, 20}};
    RtSharedPtr<CKinChain> chain = ThreeRevoluteZ(links);
    ASSERT_TRUE(chain);
    ASSERT_FALSE(g_recorded.empty());
    const ArmBuildInput& in = g_recorded.back();
    EXPECT_EQ(in.pattern, 0u);
    ASSERT_EQ(in.jointCount, 3u);
    for (int j = 0; j < 3; ++j) {
        EXPECT_NEAR(in.links[j].x, links[j].x, 1e-12);
        EXPECT_NEAR(in.links[j].y, links[j].y, 1e-12);
        EXPECT_NEAR(in.links[j].z, links[j].z, 1e-12);
        // No offset turns an axis over, so each joint counts in the positive sense.
        EXPECT_EQ(in.directions[j], 1);
    }
    // The builder built nothing: the chain solves numerically.
    EXPECT_FALSE(chain->HasClosedFormElement());
    EXPECT_FALSE(chain->HasKinematicElement());
}

TEST_F(ChainRecognitionTest, OutOfPlaneLinkIsNotRecognised) {
    // The 1e-6 in y on the second link is the one step out of the x-z plane, and it must already
    // keep the run from the builder.
    const Vec3 links[3] = {{100, 0, 50}, {200, 1e-6, -30}, {50, 0, 20}};
    RtSharedPtr<CKinChain> chain = ThreeRevoluteZ(links);
    ASSERT_TRUE(chain);
    EXPECT_TRUE(g_recorded.empty());
}

TEST_F(ChainRecognitionTest, EmptyTableBuildsNothing) {
    // Slot 0 holds the recorder at this point, because SetUp has already run.
    const ArmBuilder installed[kArmPatternCount] = {GetArmBuilder(0), GetArmBuilder(1), GetArmBuilder(2),
                                                    GetArmBuilder(3)};
    for (uint32_t p = 0; p < kArmPatternCount; ++p) SetArmBuilder(p, nullptr);
    const Vec3 links[3] = {{100, 0, 50}, {200, 0, -30}, {0, 0, 20}};
    RtSharedPtr<CKinChain> chain = ThreeRevoluteZ(links);
    ASSERT_TRUE(chain);
    EXPECT_TRUE(g_recorded.empty());
    for (uint32_t p = 0; p < kArmPatternCount; ++p) EXPECT_EQ(GetArmBuilder(p), nullptr);
    // Starts at 1 because TearDown refills slot 0.
    for (uint32_t p = 1; p < kArmPatternCount; ++p) SetArmBuilder(p, installed[p]);
}

// The installed builder: a run of three z joints becomes the closed-form
// element, which must reproduce the run it replaced.
struct CccRun {
    const char* name;
    Frame3x4 offsets[3];  // before each joint
    Frame3x4 tool;        // a fixed node after the last joint
};

class ChainCccBuilderTest : public ChainFixture {
protected:
    // Nodes 1 to 3 are the joints and node 4 the fixed tool, so the chain ends one node beyond the
    // last joint and the closed form has to carry that tool too.
    RtSharedPtr<CKinChain> Build(const CccRun& run) {
        for (uint32_t i = 0; i < 3; ++i) AddStub<6>(i + 1, i, OffsetModel(run.offsets[i]));
        chain_test::StubModel tool;
        tool.fixed.pose = run.tool;
        AddStub<0>(4, 3, tool);
        return CreateKinematicChain(graph, 4, 0);
    }
    // The reference is offset, turn about z, offset, turn, offset, turn, tool, multiplied from the
    // left. For the plain run with all joints at 0 the origin lands at x = 100 + 200 + 150 + 40 =
    // 490, y = 5, z = 50 - 30 + 20 + 10 = 50.
    static geotest::H4 Product(const CccRun& run, const double* q) {
        geotest::H4 h = geotest::Identity4();
        for (int i = 0; i < 3; ++i) h = h * geotest::ToH4(run.offsets[i]) * geotest::Rot(2, q[i]);
        return h * geotest::ToH4(run.tool);
    }
    static FrameState Forward(CKinChain& chain, const double* q) {
        CalcContext* context = chain.GetDofSide()->AcquireContext(chain.GetDefaultRequest());
        FrameState out{};
        EXPECT_NE(context, nullptr);
        // EXPECT_NE only records the failure and goes on, so the null context needs its own way
        // out. An ASSERT cannot be used in a function that returns a value.
        if (context == nullptr) return out;
        for (uint32_t i = 0; i < 3; ++i) context->dofJets[i] = {q[i], 0.0, 0.0, 0.0};
        EXPECT_EQ(chain.GetDofSide()->Forward(*context), 0);
        out = context->toolFrameState;
        chain.GetDofSide()->ReleaseContext(context);
        return out;
    }
    static int32_t Inverse(CKinChain& chain, const FrameState& target, double* q) {
        CalcContext* context = chain.GetDofSide()->AcquireContext(chain.GetDefaultRequest());
        EXPECT_NE(context, nullptr);
        if (context == nullptr) return -1;
        // The joints go in as 0, so the solution cannot lean on the angles that produced the
        // target.
        for (uint32_t i = 0; i < 3; ++i) context->dofJets[i] = {0.0, 0.0, 0.0, 0.0};
        context->toolFrameState = target;
        const int32_t code = chain.GetDofSide()->Inverse(*context);
        // The joints are copied out whatever the code says; q means something only when the result
        // is 0.
        for (uint32_t i = 0; i < 3; ++i) q[i] = context->dofJets[i].pos;
        chain.GetDofSide()->ReleaseContext(context);
        return code;
    }
};

TEST_F(ChainCccBuilderTest, RecognisedRunMatchesTheJointProduct) {
    const CccRun runs[] = {
        {"plain",
         {MakeFrame(2, 0.0, {100, 0, 50}), MakeFrame(2, 0.0, {200, 0, -30}), MakeFrame(2, 0.0, {150, 0, 20})},
         MakeFrame(0, 0.3, {40, 5, 10})},
        // Turned over after the first joint: the later axes point down.
        {"flipped",
         {MakeFrame(2, 0.0, {100, 0, 50}), MakeFrame(0, M_PI, {200, 0, -30}), MakeFrame(2, 0.0, {150, 0, 20})},
         MakeFrame(1, -0.2, {25, 0, 0})},
    };
    // Full stretch and fold (second joint 0 or pi) are outside the solution.
    const double qs[][3] = {{0.0, 0.5, 0.0}, {0.4, -1.1, 2.0}, {-2.5, 0.7, -0.3}, {1.9, 2.6, 3.0}};
    for (const CccRun& run : runs) {
        SCOPED_TRACE(run.name);
        RtSharedPtr<CKinChain> chain = Build(run);
        ASSERT_TRUE(chain);
        ASSERT_TRUE(chain->HasClosedFormElement());
        for (const auto& q : qs) {
            const FrameState f = Forward(*chain, q);
            EXPECT_LT(geotest::MaxDiff(geotest::ToH4(f.pose), Product(run, q)), 1e-9);
            double back[3] = {};
            ASSERT_EQ(Inverse(*chain, f, back), 0);
            // Poses are compared, not joint values: the elbow can bend either way to the same tool
            // pose, so the inverse may rightly return other angles than q.
            EXPECT_LT(geotest::MaxDiff(geotest::ToH4(Forward(*chain, back).pose), Product(run, q)), 1e-9);
        }
        // The next run uses ids 1 to 4 again, so the graph has to be empty before it is built.
        graph->RemoveAllChains();
        graph->RemoveAllNodes();
    }
}

// A node of the run takes a new link length: its commit rebuilds the chain,
// whose closed form, forward, inverse and held pose follow the new geometry.
TEST_F(ChainCccBuilderTest, NodeCommitRebuildsTheClosedForm) {
    CccRun run = {"plain",
                  {MakeFrame(2, 0.0, {100, 0, 50}), MakeFrame(2, 0.0, {200, 0, -30}), MakeFrame(2, 0.0, {150, 0, 20})},
                  MakeFrame(0, 0.3, {40, 5, 10})};
    RtSharedPtr<CKinChain> chain = Build(run);
    ASSERT_TRUE(chain);
    ASSERT_TRUE(chain->HasClosedFormElement());
    // The id is kept as a plain number, so the graph can still be asked about the arm after the
    // rebuild.
    const uint32_t oldArm = chain->ClosedFormNodeId();
    ASSERT_TRUE(graph->IsValidNode(oldArm));
    // The cast holds because Build adds a StubCore<6> under id 2.
    auto* second = static_cast<chain_test::StubCore<6>*>(graph->GetKinematicNode(2).Get());
    ASSERT_NE(second, nullptr);
    // The reference run changes along with the node, so Product describes the new geometry in the
    // checks below.
    run.offsets[1] = MakeFrame(2, 0.0, {320, 0, -30});
    ASSERT_EQ(second->Configure(OffsetModel(run.offsets[1])), 0);
    ASSERT_TRUE(chain->HasClosedFormElement());
    EXPECT_NE(chain->ClosedFormNodeId(), oldArm);
    // The arm of the old lengths left the graph with its closed form.
    EXPECT_FALSE(graph->IsValidNode(oldArm));
    const double qs[][3] = {{0.4, -1.1, 2.0}, {-2.5, 0.7, -0.3}};
    for (const auto& q : qs) {
        const FrameState f = Forward(*chain, q);
        EXPECT_LT(geotest::MaxDiff(geotest::ToH4(f.pose), Product(run, q)), 1e-9);
        double back[3] = {};
        ASSERT_EQ(Inverse(*chain, f, back), 0);
        EXPECT_LT(geotest::MaxDiff(geotest::ToH4(Forward(*chain, back).pose), Product(run, q)), 1e-9);
    }
    // The held pose: the nodes' own held frames (all joints at 0) composed.
    Frame3x4 held = kIdentityFrame;
    ASSERT_EQ(chain->GetFrameStore()->GetCurrentPose(held), 0);
    const double zero[3] = {0.0, 0.0, 0.0};
    // With the new link the origin stands at x = 100 + 320 + 150 + 40 = 610; the old length would
    // leave it at 490.
    EXPECT_LT(geotest::MaxDiff(geotest::ToH4(held), Product(run, zero)), 1e-9);
}

}  // namespace
