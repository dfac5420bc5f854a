// Composition along the path: downward elements multiply in path order,
// upward ones inverted in reverse order; every order to jerk against the
// analytic product of matrix jets.
#include "kinematics/chain/chain_test_support.h"
#include "geometry/3d/primitives_3d.h"
#include "math/motion_jets.h"

#include <gtest/gtest.h>

namespace {

using chain_test::ChainFixture;
using chain_test::StubModel;
using geotest::H4;
using geotest::H4Jet;

H4Jet JetInverse(const H4Jet& t) {
    H4Jet s;
    s.d[0] = geotest::RigidInverse(t.d[0]);
    s.d[1] = -1.0 * (s.d[0] * t.d[1] * s.d[0]);
    s.d[2] = -1.0 * (s.d[0] * (t.d[2] * s.d[0] + 2.0 * (t.d[1] * s.d[1])));
    s.d[3] = -1.0 * (s.d[0] * (t.d[3] * s.d[0] + 3.0 * (t.d[2] * s.d[1]) + 3.0 * (t.d[1] * s.d[2])));
    return s;
}

// Sets the pose alone; the higher orders stay as a default H4Jet has them, which must be zero for
// the frame to be constant.
H4Jet ConstantJet(const Frame3x4& f) {
    H4Jet j;
    j.d[0] = geotest::ToH4(f);
    return j;
}

// One plus the length of all six components taken together: v = (3, 0, 0) and w = (0, 4, 0) give
// 6. The 1 keeps the tolerance from shrinking to nothing when the expected twist is zero.
double Scale(const Twist& t) { return 1.0 + std::sqrt(Dot(t.v, t.v) + Dot(t.w, t.w)); }

void ExpectTwistNear(const Twist& a, const Twist& b, double rel, const char* what) {
    // Scaled by the expected twist only, with one bound for all six components, so a small
    // component beside a large one is checked less tightly relative to its own size.
    const double s = rel * Scale(b);
    EXPECT_NEAR(a.v.x, b.v.x, s) << what;
    EXPECT_NEAR(a.v.y, b.v.y, s) << what;
    EXPECT_NEAR(a.v.z, b.v.z, s) << what;
    EXPECT_NEAR(a.w.x, b.w.x, s) << what;
    EXPECT_NEAR(a.w.y, b.w.y, s) << what;
    EXPECT_NEAR(a.w.z, b.w.z, s) << what;
}

void ExpectStateNear(const FrameState& a, const FrameState& b, double rel) {
    // Rotation entries lie within 1 and take rel as it is, while the translation bound grows with
    // the expected distance. A rel of 0.0 makes the bounds zero and demands exact equality.
    const double s = rel * (1.0 + std::sqrt(Dot(b.pose.t, b.pose.t)));
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(a.pose.R.m[i], b.pose.R.m[i], rel) << "R " << i;
    EXPECT_NEAR(a.pose.t.x, b.pose.t.x, s);
    EXPECT_NEAR(a.pose.t.y, b.pose.t.y, s);
    EXPECT_NEAR(a.pose.t.z, b.pose.t.z, s);
    ExpectTwistNear(a.vel, b.vel, rel, "velocity");
    ExpectTwistNear(a.acc, b.acc, rel, "acceleration");
    ExpectTwistNear(a.jerk, b.jerk, rel, "jerk");
}

// The chain's forward for the given DOF jets.
FrameState ChainForward(CKinChain& chain, const CoordinateJet* jets, uint32_t n) {
    // jets may be null when n is 0. The function returns a value, so it cannot use ASSERT; with no
    // context it returns an all-zero state, which is not the identity and so fails the comparisons
    // that follow.
    CalcContext* context = chain.GetDofSide()->AcquireContext(chain.GetDefaultRequest());
    EXPECT_NE(context, nullptr);
    FrameState out{};
    if (context == nullptr) return out;
    for (uint32_t i = 0; i < n; ++i) context->dofJets[i] = jets[i];
    EXPECT_EQ(chain.GetDofSide()->Forward(*context), 0);
    // Copied out while the context is still held.
    out = context->toolFrameState;
    chain.GetDofSide()->ReleaseContext(context);
    return out;
}

class ChainComposeTest : public ChainFixture {
protected:
    // world <- A <- B <- C, each a fixed moving frame.
    void BuildFixedTree() {
        // The fixed seed gives the same tree on every run.
        geotest::Rng rng(11);
        for (int i = 0; i < 3; ++i) {
            // The index pairs are (0, 1), (1, 2) and (2, 0), so the three frames do not share one
            // and a wrong order of multiplication shows.
            motion[i] = geotest::Motion::Random(rng, i % 3, (i + 1) % 3);
            jet[i] = motion[i].At(0.3);
            StubModel m;
            // The nodes have no DOF, yet their states carry velocity, acceleration and jerk, so
            // composition is tested at each order without any joint input.
            m.fixed = geotest::StateOf(jet[i]);
            AddStub<0>(static_cast<uint32_t>(i + 1), static_cast<uint32_t>(i), m);
        }
    }
    geotest::Motion motion[3];
    H4Jet jet[3];
};

// The truth in each case is inv(W_to) * W_from. From 3 to 1 the common jet[0] cancels and jet[1] *
// jet[2] is left. From 1 to 3 the same product is inverted, which swaps its factors: inv(jet[2]) *
// inv(jet[1]).
TEST_F(ChainComposeTest, FixedFramesComposeByPathDirection) {
    BuildFixedTree();
    struct Case {
        uint32_t from, to;
        H4Jet truth;
        uint32_t elements, up;
    };
    const Case cases[] = {
        {3, 0, jet[0] * jet[1] * jet[2], 3, 0},
        {3, 1, jet[1] * jet[2], 2, 0},
        {1, 3, JetInverse(jet[2]) * JetInverse(jet[1]), 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
        RtSharedPtr<CKinChain> chain = CreateKinematicChain(graph, c.from, c.to);
        ASSERT_TRUE(chain);
        EXPECT_EQ(chain->ElementCount(), c.elements);
        // Upward elements come first in the path, so the reversed flag must be set on exactly the
        // first c.up elements.
        EXPECT_EQ(chain->UpCount(), c.up);
        for (uint32_t i = 0; i < chain->ElementCount(); ++i)
            EXPECT_EQ(chain->GetElementAt(i)->reversed, i < c.up ? 1 : 0);
        ExpectStateNear(ChainForward(*chain, nullptr, 0), geotest::StateOf(c.truth), 1e-12);
        // The held state is the same product of the nodes' held states.
        FrameState held;
        ASSERT_EQ(chain->GetFrameStore()->GetHeldFrameState(held), 0);
        ExpectStateNear(held, geotest::StateOf(c.truth), 1e-12);
    }
}

// A chain from a node to itself is valid and registered: it has no elements, its context is just
// the aligned header, and its forward is the identity. A failed creation, by contrast, must not
// change the number of registered chains.
TEST_F(ChainComposeTest, SelfChainIsEmptyAndInvalidIdRegistersNothing) {
    BuildFixedTree();
    RtSharedPtr<CKinChain> self = CreateKinematicChain(graph, 2, 2);
    ASSERT_TRUE(self);
    EXPECT_EQ(self->ElementCount(), 0u);
    EXPECT_EQ(self->JointDofCount(), 0u);
    EXPECT_EQ(self->ContextSize(), AlignChainContextSize(sizeof(ChainContextHeader)));
    EXPECT_EQ(graph->FindChainById(self->chainId()).Get(), static_cast<IKinGraphChain*>(self.Get()));
    const FrameState t = ChainForward(*self, nullptr, 0);
    // Nothing is multiplied on an empty path, so the result has to be exact, not merely close.
    ExpectStateNear(t, FrameState{kIdentityFrame, {}, {}, {}}, 0.0);

    const uint64_t before = graph->ChainCount();
    EXPECT_FALSE(CreateKinematicChain(graph, 3, 99));
    EXPECT_FALSE(CreateKinematicChain(RtSharedPtr<CKinNodeGraph>(), 3, 0));
    EXPECT_EQ(graph->ChainCount(), before);

    // A path that cannot be built changes nothing.
    EXPECT_EQ(self->BuildChainPath(99, 0), kTrafoNotAttached);
    // The failed call leaves the earlier path from node 2 in force instead of a half-built one.
    EXPECT_EQ(self->GetFromNode(), 2u);
    EXPECT_EQ(self->ElementCount(), 0u);
}

TEST_F(ChainComposeTest, DetachLeavesTheGraph) {
    BuildFixedTree();
    RtSharedPtr<CKinChain> chain = CreateKinematicChain(graph, 3, 0);
    ASSERT_TRUE(chain);
    // Saved first, because detaching resets the chain's own id to 0 and the lookup afterwards
    // needs the old one.
    const uint32_t id = chain->chainId();
    EXPECT_TRUE(graph->FindChainById(id));
    chain->DetachChain();
    EXPECT_FALSE(graph->FindChainById(id));
    EXPECT_EQ(chain->ElementCount(), 0u);
    EXPECT_EQ(chain->chainId(), 0u);
}

// Up and down parts, prismatic and revolute joints and a body on the path:
// T = inv(W_to) W_from with W the analytic world jets.
TEST_F(ChainComposeTest, MixedPathMatchesAnalyticJetsToJerk) {
    using chain_test::MakeFrame;
    using chain_test::OffsetModel;
    // world <- A(rz) <- B(px) <- body <- C(ry);  A <- D(rx) <- E(pz)
    const Frame3x4 offA = MakeFrame(0, 0.3, {10, 20, 5});
    const Frame3x4 offB = MakeFrame(1, -0.4, {30, 0, 2});
    const Frame3x4 bodyPose = MakeFrame(2, 0.7, {5, -6, 7});
    const Frame3x4 offC = MakeFrame(2, 0.2, {0, 12, -3});
    const Frame3x4 offD = MakeFrame(1, 0.5, {-8, 4, 15});
    const Frame3x4 offE = MakeFrame(0, -0.6, {3, 3, 3});
    AddStub<6>(1, 0, OffsetModel(offA));
    AddStub<1>(2, 1, OffsetModel(offB));
    RtSharedPtr<CBox3D> box = MakeShared<CBox3D>(2.0, 2.0, 2.0);
    box->SetLocalPose(bodyPose);
    // The body sits between nodes 2 and 3. It adds an element to the path but no DOF, so positions
    // in the path and in the DOF list diverge from here on.
    ASSERT_EQ(graph->AddBodyNode(box, 7), 0);
    ASSERT_EQ(graph->ConnectNodes(2, 7), 0);
    AddStub<5>(3, 7, OffsetModel(offC));
    AddStub<4>(4, 1, OffsetModel(offD));
    AddStub<3>(5, 4, OffsetModel(offE));

    geotest::Rng rng(5);
    geotest::Poly4 poly[5];
    // Random cubic-style inputs, one per joint; poly[k] drives node k + 1, which is the index that
    // rot, trans and jetOf take.
    for (geotest::Poly4& p : poly)
        for (double& c : p.c) c = rng.Uniform(-1.0, 1.0);
    double q[5][4];
    // Fills position, velocity, acceleration and jerk in that order, as jetOf hands them on.
    for (int i = 0; i < 5; ++i) poly[i].At(0.4, q[i]);
    auto rot = [&](int axis, int k) { return geotest::RotJet(axis, q[k]); };
    // Only the chosen axis receives the joint's jet; the other two get a zero jet.
    auto trans = [&](int axis, int k) {
        double zero[4] = {0, 0, 0, 0};
        return geotest::TransJet(axis == 0 ? q[k] : zero, axis == 1 ? q[k] : zero, axis == 2 ? q[k] : zero);
    };
    // The part up to node 1 is shared by both branches. In the chains between C and E it cancels,
    // so joint 0 appears in neither of their jet lists and takes effect only in the chain to the
    // world.
    const H4Jet a = ConstantJet(offA) * rot(2, 0);
    const H4Jet wC = a * ConstantJet(offB) * trans(0, 1) * ConstantJet(bodyPose) * ConstantJet(offC) * rot(1, 2);
    const H4Jet wE = a * ConstantJet(offD) * rot(0, 3) * ConstantJet(offE) * trans(2, 4);
    auto jetOf = [&](int k) { return CoordinateJet{q[k][0], q[k][1], q[k][2], q[k][3]}; };

    {
        // C to E: up [E, D], down [B, body, C]; DOFs in path order E, D, B, C.
        RtSharedPtr<CKinChain> chain = CreateKinematicChain(graph, 3, 5);
        ASSERT_TRUE(chain);
        ASSERT_EQ(chain->ElementCount(), 5u);
        EXPECT_EQ(chain->UpCount(), 2u);
        EXPECT_EQ(chain->JointDofCount(), 4u);
        // Indices are node ids less one: nodes 5, 4, 2, 3. The upward part is listed from the
        // target node towards the common parent, the downward part from there to the source.
        const CoordinateJet jets[4] = {jetOf(4), jetOf(3), jetOf(1), jetOf(2)};
        ExpectStateNear(ChainForward(*chain, jets, 4), geotest::StateOf(JetInverse(wE) * wC), 1e-12);
    }
    {
        // E to C, the other way round.
        RtSharedPtr<CKinChain> chain = CreateKinematicChain(graph, 5, 3);
        ASSERT_TRUE(chain);
        // Node 3, the body and node 2 are now the upward part, so the count is 3 although only two
        // of them have a joint.
        EXPECT_EQ(chain->UpCount(), 3u);
        const CoordinateJet jets[4] = {jetOf(2), jetOf(1), jetOf(3), jetOf(4)};
        ExpectStateNear(ChainForward(*chain, jets, 4), geotest::StateOf(JetInverse(wC) * wE), 1e-12);
    }
    {
        // C to the world: the node's world jet.
        RtSharedPtr<CKinChain> chain = CreateKinematicChain(graph, 3, 0);
        ASSERT_TRUE(chain);
        EXPECT_EQ(chain->UpCount(), 0u);
        // The body between nodes 2 and 3 takes no slot, so three jets suffice for four elements.
        const CoordinateJet jets[3] = {jetOf(0), jetOf(1), jetOf(2)};
        ExpectStateNear(ChainForward(*chain, jets, 3), geotest::StateOf(wC), 1e-12);
    }
}

TEST_F(ChainComposeTest, DofCodesAndOffsetsFollowThePath) {
    using chain_test::OffsetModel;
    AddStub<6>(1, 0, OffsetModel(kIdentityFrame));
    AddStub<0>(2, 1, StubModel{});
    AddStub<2>(3, 2, OffsetModel(kIdentityFrame));
    RtSharedPtr<CKinChain> chain = CreateKinematicChain(graph, 3, 0);
    ASSERT_TRUE(chain);
    RtVector<uint16_t> codes;
    chain->GetDofCodes(codes, false);
    ASSERT_EQ(codes.Count(), 2u);
    EXPECT_EQ(codes[0], 0x64);
    EXPECT_EQ(codes[1], 0x21);
    // Offsets count DOFs, not elements: node 3 is the third element, but node 2 before it has
    // none, so its DOF comes second.
    EXPECT_EQ(chain->GetElementAt(2)->activeDofOffset, 1u);
    // A passive element drops out of the joints and lists its passive codes.
    chain->GetElementAt(0)->active = 0;
    // Counts are refreshed after the active flag has changed and before they are read again.
    chain->RecountChain();
    EXPECT_EQ(chain->JointDofCount(), 1u);
    EXPECT_EQ(chain->PassiveDofCount(), 1u);
    chain->GetDofCodes(codes, true);
    ASSERT_EQ(codes.Count(), 2u);
    // The passive code keeps the high hex digit and takes 6 as the low one: 0x64 becomes 0x66 and
    // 0x31 becomes 0x36. The last check shows a code outside this pattern, 0x72, which yields 1.
    EXPECT_EQ(codes[0], 0x66);
    EXPECT_EQ(PassiveDofCode(0x31), 0x36);
    EXPECT_EQ(PassiveDofCode(0x72), 1);
}

}  // namespace

namespace {

// The context holds 16 DOF jets: a longer chain is refused, never overrun.
TEST_F(ChainComposeTest, MoreThanSixteenJointsAreRefused) {
    for (uint32_t i = 1; i <= 17; ++i) AddStub<1>(i, i - 1, chain_test::OffsetModel(kIdentityFrame));
    RtSharedPtr<CKinChain> chain = CreateKinematicChain(graph, 17, 0);
    ASSERT_TRUE(chain);
    // Creating the chain succeeds and the true count is reported; the refusal comes when Forward
    // or Inverse is called.
    EXPECT_EQ(chain->JointDofCount(), 17u);
    CalcContext* context = chain->GetDofSide()->AcquireContext(chain->GetDefaultRequest());
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(chain->GetDofSide()->Forward(*context), kChainTooManyDofs);
    EXPECT_EQ(chain->GetDofSide()->Inverse(*context), kChainTooManyDofs);
    chain->GetDofSide()->ReleaseContext(context);
    RtVector<CoordinateJet> jets;
    chain->GetDofSide()->GetJets(jets);
    // The list of jets is cut to the context's capacity, so it is one shorter than the joint
    // count.
    EXPECT_EQ(jets.Count(), 16u);
}

}  // namespace

namespace {

// Behaves like the stub without DOFs and differs only in its class id, so the test can show that
// folding depends on that id and not on having no joints.
class StaticFrameCore final : public chain_test::StubCore<0> {
public:
    const Guid* GetClassId() const override { return &kId; }
    static constexpr Guid kId = GuidFrom("0501007E-0000-0000-F000-000000000064");
};

TEST_F(ChainComposeTest, OnlyStaticFramesAndBodiesFold) {
    StubModel m;
    m.fixed.pose = chain_test::MakeFrame(1, 0.3, {1, 2, 3});
    RtSharedPtr<StaticFrameCore> fixedCore = MakeShared<StaticFrameCore>();
    // AddStub creates plain stubs, so this core is attached, added and configured by hand.
    fixedCore->AttachToGraph(graph, 1);
    graph->AddKinematicNode(fixedCore, 1);
    ASSERT_EQ(fixedCore->Configure(m), 0);
    AddStub<0>(2, 1, m);
    RtSharedPtr<CKinChain> chain = CreateKinematicChain(graph, 2, 0);
    ASSERT_TRUE(chain);
    FrameState frame = {kIdentityFrame, {}, {}, {}};
    // The refusal is tried first on the same frame. Had it multiplied its pose in anyway, the
    // frame would hold two factors and the comparison with the single pose below would fail.
    EXPECT_FALSE(chain->GetElementAt(1)->FoldStaticFrame(frame));
    EXPECT_EQ(chain->GetElementAt(1)->fixed, 0);
    ASSERT_TRUE(chain->GetElementAt(0)->FoldStaticFrame(frame));
    // A successful fold marks the element as fixed as well as multiplying its pose into the frame.
    EXPECT_EQ(chain->GetElementAt(0)->fixed, 1);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(frame.pose.R.m[i], m.fixed.pose.R.m[i], 1e-15);
    EXPECT_NEAR(frame.pose.t.z, 3.0, 1e-15);
}

}  // namespace

namespace {

// Building a path evaluates its elements (the recognition): no context is
// left claimed, so no pool outlives the chain.
TEST_F(ChainComposeTest, BuildingAPathLeavesNoPoolBehind) {
    for (uint32_t i = 1; i <= 3; ++i) AddStub<6>(i, i - 1, chain_test::OffsetModel(kIdentityFrame));
    // The baseline is read after the nodes are set up, so whatever they hold themselves does not
    // count against the chain.
    const int32_t pools = LiveCalcContextPools();
    {
        RtSharedPtr<CKinChain> chain = CreateKinematicChain(graph, 3, 0);
        ASSERT_TRUE(chain);
        // Builds the same path a second time, so a context left claimed by a rebuild would show as
        // well.
        ASSERT_EQ(chain->BuildChainPath(3, 0), 0);
        const KinEvalRequest request = KinematicDefaultRequest();
        CalcContext* contexts[kCalcContextSlots];
        // All contexts are held at the same time before the first is released, so the loop cannot
        // succeed by getting one slot back again and again.
        for (CalcContext*& c : contexts) {
            c = chain->GetDofSide()->AcquireContext(request);
            EXPECT_NE(c, nullptr);
        }
        for (CalcContext* c : contexts) chain->GetDofSide()->ReleaseContext(c);
        chain->DetachChain();
    }
    EXPECT_EQ(LiveCalcContextPools(), pools);
}

}  // namespace

namespace {

// A passive node stands where its axes are when every DOF has a link, else
// where it was last held; either way the chain does not solve for it.
TEST_F(ChainComposeTest, PassiveNodeFollowsItsAxesOrItsHeldState) {
    using chain_test::MakeFrame;
    using chain_test::OffsetModel;
    RtSharedPtr<chain_test::StubCore<6>> driven = AddStub<6>(1, 0, OffsetModel(MakeFrame(0, 0.0, {0, 0, 80})));
    AddStub<2>(2, 1, OffsetModel(MakeFrame(1, 0.3, {120, 0, 0})));
    RtSharedPtr<CKinChain> chain = CreateKinematicChain(graph, 2, 0);
    ASSERT_TRUE(chain);
    // The flag belongs to this chain's element, not to the node, so the second chain over the same
    // nodes still treats node 1 as active and can serve as the reference.
    chain->GetElementAt(0)->active = 0;
    chain->RecountChain();
    ASSERT_EQ(chain->JointDofCount(), 1u);
    const CoordinateJet slide = {25.0, 1.5, 0.0, 0.0};
    // Reference: both nodes active, node 1 at the axis jet.
    RtSharedPtr<CKinChain> both = CreateKinematicChain(graph, 2, 0);
    ASSERT_TRUE(both);
    const CoordinateJet axis = {0.7, -0.4, 0.0, 0.0};
    const CoordinateJet jets[2] = {axis, slide};
    const FrameState want = ChainForward(*both, jets, 2);
    driven->axisLinked = true;
    driven->axisJet = axis;
    // Only the slide is passed in: the passive element takes no slot, so node 2's joint moves to
    // index 0. Node 1 must take its 0.7 and its rate of -0.4 from the axis jet instead.
    ExpectStateNear(ChainForward(*chain, &slide, 1), want, 1e-12);
    // Without links: the held state of node 1 (its last commit, at 0).
    driven->axisLinked = false;
    ASSERT_TRUE(driven->GetFrameStore()->HasHeldFrameState());
    // Node 1 is expected at position 0 and at rest, so the axis jet, still stored in the stub,
    // must no longer have any effect once the link is off.
    const CoordinateJet rest[2] = {{0.0, 0.0, 0.0, 0.0}, slide};
    ExpectStateNear(ChainForward(*chain, &slide, 1), ChainForward(*both, rest, 2), 1e-12);
}

}  // namespace
