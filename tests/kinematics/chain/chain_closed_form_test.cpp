// A recognised run of three revolute z joints evaluated through the arm a
// builder makes for it: downwards, and upwards (the run reversed), against
// the closed form of the planar arm and by round trips through the inverse.
#include "kinematics/chain/chain_recognition.h"

#include "kinematics/chain/chain_test_support.h"
#include "kinematics/serial3/three_axes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using chain_test::ChainFixture;
using chain_test::MakeFrame;
using chain_test::OffsetModel;
using chain_test::StubModel;

// The stub's model plus one offset per joint. ArmForward applies each whole vector, but Inverse
// reads only x of links[1] and links[2], so their y must be zero for the two to agree. links[0]
// may be offset in both x and y.
struct ArmModel : StubModel {
    Vec3 links[3] = {};
};

// Appends, joint by joint, the fixed offset and then the joint's own state, so link i is turned by
// the joints before it and not by joint i. The last joint therefore turns the tool without moving
// its origin, which lets Inverse find the first two angles from the position alone.
FrameState ArmForward(const ArmModel& m, const CoordinateJet* q) {
    FrameState f = {kIdentityFrame, {}, {}, {}};
    for (int i = 0; i < 3; ++i) {
        PostMultiplyFrameState(f, FrameState{Frame3x4{kIdentityFrame.R, m.links[i]}, {}, {}, {}});
        FrameState joint;
        chain_test::StubClass<6>::JointState(q[i], joint);
        PostMultiplyFrameState(f, joint);
    }
    return f;
}

// Solves the 3 x 3 system on the planar components (vx, vy, wz).
bool SolvePlanar(const Twist* columns, const Twist& rhs, double* out) {
    // Cramer's rule: unknown k is the determinant with column k replaced by the right-hand side,
    // over det. The components vz, wx and wy are dropped because motion in the xy plane leaves
    // them zero. out needs room for three values and stays unwritten when the system is refused.
    double a[3][3], b[3] = {rhs.v.x, rhs.v.y, rhs.w.z};
    for (int i = 0; i < 3; ++i) {
        a[0][i] = columns[i].v.x;
        a[1][i] = columns[i].v.y;
        a[2][i] = columns[i].w.z;
    }
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    // For this arm the determinant has the magnitude a*b*|sin(q1)|, about 26700 for a = 200, b =
    // 150 and q1 = 1.1. It vanishes when the arm is stretched or folded, where a twist no longer
    // determines the joint rates. The limit is absolute, not scaled by the link lengths.
    if (std::fabs(det) < 1e-12) return false;
    for (int k = 0; k < 3; ++k) {
        double m[3][3];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) m[r][c] = c == k ? b[r] : a[r][c];
        out[k] = (m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                  m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0])) /
                 det;
    }
    return true;
}

// Counts calls of ArmClass::Inverse, failed ones included, so that a round trip can prove the
// closed form ran.
int g_armInverses = 0;

// The planar arm: elbow up (q1 > 0); rates and accelerations from its own
// forward's columns and bias.
struct ArmClass {
    using Model = ArmModel;
    static constexpr uint32_t kDofCount = 3;
    static constexpr int32_t kMissingInput = trafo_test::kMissing;
    static const uint16_t* DofCodes() {
        // One code per DOF in joint order, the same code the compose tests expect from a
        // StubClass<6> joint.
        static const uint16_t codes[3] = {0x64, 0x64, 0x64};
        return codes;
    }
    static int32_t Forward(const Model& m, CalcContext& context) {
        // ArmForward carries whole jets through the product, so all orders are computed whatever
        // the request asked for.
        context.mechanismFrameState = ArmForward(m, context.dofJets);
        return 0;
    }
    // Works in three stages: angles from the geometry, rates from a linear solve, accelerations
    // from a second solve with the same columns. The context's joint jets are written only at the
    // very end, so an error return leaves them as they were. Jerk comes back as zero.
    static int32_t Inverse(const Model& m, CalcContext& context) {
        ++g_armInverses;
        const FrameState& x = context.mechanismFrameState;
        const double a = m.links[1].x, b = m.links[2].x;
        const double px = x.pose.t.x - m.links[0].x, py = x.pose.t.y - m.links[0].y;
        // Law of cosines for the middle joint, seen from the first joint; a and b must be
        // non-zero. For the test angles the squared distance is about 89716, so c1 = (89716 -
        // 40000 - 22500) / 60000 = 0.4536, the cosine of 1.1.
        const double c1 = (px * px + py * py - a * a - b * b) / (2.0 * a * b);
        // Above 1 the target is out of reach, below -1 it is too close to the first joint, and
        // acos would yield NaN. There is no tolerance at the limits.
        if (c1 < -1.0 || c1 > 1.0) return static_cast<int32_t>(0x98118159u);
        CoordinateJet q[3] = {};
        // Branch 1 selects the other elbow.
        const bool down = context.configRecord != nullptr && context.configRecord->branch == 1;
        // Both signs put the tool origin in the same place, here 1.1 or -1.1. Without a
        // configuration record the positive angle is taken.
        q[1].pos = down ? -std::acos(c1) : std::acos(c1);
        // Direction to the target less the angle by which the bent second link shifts it: about
        // 0.8626 - 0.4626 = 0.4. This uses the sign of q[1], so it has to follow the elbow choice;
        // for the other elbow the result is about 1.3252.
        q[0].pos = std::atan2(py, px) - std::atan2(b * std::sin(q[1].pos), a + b * std::cos(q[1].pos));
        // The tool's heading is the sum of the three angles, so the last is what remains: 0.7 -
        // 0.4 - 1.1 = -0.8. The difference is not wrapped back into a single turn.
        q[2].pos = std::atan2(x.pose.R(1, 0), x.pose.R(0, 0)) - q[0].pos - q[1].pos;
        Twist columns[3];
        for (int i = 0; i < 3; ++i) {
            CoordinateJet unit[3] = {{q[0].pos, 0, 0, 0}, {q[1].pos, 0, 0, 0}, {q[2].pos, 0, 0, 0}};
            // At a fixed pose the twist is linear in the joint rates, so a unit rate on one joint
            // alone yields that joint's column.
            unit[i].vel = 1.0;
            columns[i] = ArmForward(m, unit).vel;
        }
        double rates[3], accs[3];
        if (!SolvePlanar(columns, x.vel, rates)) return static_cast<int32_t>(0x98118F87u);
        for (int i = 0; i < 3; ++i) q[i].vel = rates[i];
        // q has its rates by now but its accelerations are still zero, so this is the part of the
        // acceleration caused by the rates alone. The rest of the target is linear in the joint
        // accelerations. Filling q[i].acc any earlier would count them twice.
        const Twist bias = ArmForward(m, q).acc;
        const Twist rest = {x.acc.v - bias.v, x.acc.w - bias.w};
        if (!SolvePlanar(columns, rest, accs)) return static_cast<int32_t>(0x98118F87u);
        for (int i = 0; i < 3; ++i) {
            q[i].acc = accs[i];
            context.dofJets[i] = q[i];
        }
        return 0;
    }
};

class ArmCore final : public CTrafoCore<ArmClass> {
public:
    // The one alternative is the elbow that Inverse picks for branch 1.
    uint32_t GetAlternativeSolutionCount() override { return 1; }
    int32_t Configure(const Vec3* links) {
        {
            // The inner block ends the edit's lifetime before the core is restarted. Without a
            // block to write the result is -1; a negative commit code is passed on, and in both
            // cases Stop and Start are skipped.
            auto edit = parameters().BeginParameterEdit();
            if (edit.block() == nullptr) return -1;
            for (int i = 0; i < 3; ++i) edit.block()->model.links[i] = links[i];
            const int32_t code = edit.Commit();
            if (code < 0) return code;
        }
        Stop();
        return Start();
    }
};

// The arm built last, kept so that a test can inspect a core the chain had made for itself.
RtSharedPtr<ArmCore> g_arm;

RtSharedPtr<CTrafoCoreBase> BuildPlanarArm(const ArmBuildInput& input) {
    RtSharedPtr<ArmCore> arm = MakeShared<ArmCore>();
    // A failed configuration returns an empty pointer and leaves g_arm unchanged.
    if (arm->Configure(input.links) < 0) return {};
    g_arm = arm;
    return arm;
}

class ChainClosedFormTest : public ChainFixture {
protected:
    void SetUp() override {
        ChainFixture::SetUp();
        g_armInverses = 0;
        // Has to be in place before a test creates a chain, since the builder is called while the
        // path is being built.
        SetArmBuilder(0, &BuildPlanarArm);
    }
    void TearDown() override {
        // The builder slot outlives the fixture, so it is restored here, also after the test that
        // clears it. The global g_arm is released before the base fixture goes down.
        SetArmBuilder(0, &BuildCccArm);  // the module's own builder
        g_arm = RtSharedPtr<ArmCore>();
        ChainFixture::TearDown();
    }
    void AddArmNodes() {
        // Node i + 1 hangs on node i, with 0 as the world, and all offsets are unrotated, so the
        // three z axes are parallel as the recognition needs.
        for (uint32_t i = 0; i < 3; ++i) AddStub<6>(i + 1, i, OffsetModel(MakeFrame(2, 0.0, kLinks[i])));
    }
    // The arm's pose at node positions (q1, q2, q3), in closed form.
    static Frame3x4 ArmPose(const double* q) {
        // Written out independently of ArmForward. For q = (0.4, 1.1, -0.8) the heading is 0.7, x
        // = 100 + 184.21 + 10.61 = 294.82, y = 77.88 + 149.62 = 227.51 and z = 50 - 30 + 20 = 40.
        // The y parts of kLinks are zero and so left out.
        Frame3x4 f = kIdentityFrame;
        RotationAboutZ(f.R, q[0] + q[1] + q[2]);
        const double c0 = std::cos(q[0]), s0 = std::sin(q[0]);
        const double c01 = std::cos(q[0] + q[1]), s01 = std::sin(q[0] + q[1]);
        f.t = {kLinks[0].x + kLinks[1].x * c0 + kLinks[2].x * c01, kLinks[1].x * s0 + kLinks[2].x * s01,
               kLinks[0].z + kLinks[1].z + kLinks[2].z};
        return f;
    }
    static void ExpectPose(const Frame3x4& got, const Frame3x4& want) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(got.R(r, c), want.R(r, c), 1e-12) << r << c;
        // Looser than the rotation, because the lengths run to hundreds while matrix entries stay
        // within 1.
        EXPECT_NEAR(got.t.x, want.t.x, 1e-9);
        EXPECT_NEAR(got.t.y, want.t.y, 1e-9);
        EXPECT_NEAR(got.t.z, want.t.z, 1e-9);
    }
    // Forward at `jets`, then the inverse of that frame state from a start
    // 0.3 rad off: the jets come back through the arm, not numerically.
    void ExpectRoundTrip(CKinChain& chain, const CoordinateJet* jets) {
        KinEvalRequest request = KinematicDefaultRequest();
        request.mode = 0;
        request.orders[0] = request.orders[1] = request.orders[2] = 1;
        request.orders[3] = 0;
        CalcContext* context = chain.GetDofSide()->AcquireContext(request);
        ASSERT_NE(context, nullptr);
        for (int i = 0; i < 3; ++i) context->dofJets[i] = jets[i];
        ASSERT_EQ(chain.ChainForwardCompute(*context), 0);
        // The tool frame state from the forward stays in the context as the target. The joints are
        // moved off and their rates cleared, so an inverse that wrote nothing could not pass.
        for (int i = 0; i < 3; ++i) context->dofJets[i] = {jets[i].pos + 0.3, 0.0, 0.0, 0.0};
        const int before = g_armInverses;
        ASSERT_EQ(chain.ChainInverseCompute(*context), 0);
        EXPECT_EQ(g_armInverses, before + 1);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(context->dofJets[i].pos, jets[i].pos, 1e-9) << i;
            EXPECT_NEAR(context->dofJets[i].vel, jets[i].vel, 1e-9) << i;
            EXPECT_NEAR(context->dofJets[i].acc, jets[i].acc, 1e-8) << i;
        }
        chain.GetDofSide()->ReleaseContext(context);
    }
    Frame3x4 ForwardPose(CKinChain& chain, const CoordinateJet* jets) {
        KinEvalRequest request = KinematicDefaultRequest();
        request.mode = 0;
        CalcContext* context = chain.GetDofSide()->AcquireContext(request);
        // ASSERT macros need a void function; this one returns a pose, hence EXPECT and an
        // explicit way out.
        EXPECT_NE(context, nullptr);
        if (context == nullptr) return kIdentityFrame;
        for (int i = 0; i < 3; ++i) context->dofJets[i] = jets[i];
        EXPECT_EQ(chain.ChainForwardCompute(*context), 0);
        // Copied before the context is given back.
        const Frame3x4 pose = context->toolFrameState.pose;
        chain.GetDofSide()->ReleaseContext(context);
        return pose;
    }

    static constexpr Vec3 kLinks[3] = {{100, 0, 50}, {200, 0, -30}, {150, 0, 20}};
    // The middle angle is positive, which matches the arm's default elbow, and it stays the middle
    // one when the run is reversed.
    const CoordinateJet kJets[3] = {{0.4, 0.7, -1.1, 0}, {1.1, -0.5, 0.6, 0}, {-0.8, 0.9, 0.3, 0}};
};

TEST_F(ChainClosedFormTest, DownwardRunEvaluatesThroughTheArm) {
    AddArmNodes();
    RtSharedPtr<CKinChain> chain = CreateKinematicChain(graph, 3, 0);
    ASSERT_TRUE(chain);
    ASSERT_TRUE(chain->HasClosedFormElement());
    EXPECT_TRUE(chain->HasKinematicElement());
    EXPECT_EQ(chain->KinematicElementIndex(), 0u);
    // The arm joined the graph as a kinematic node of its own.
    ASSERT_TRUE(g_arm);
    EXPECT_TRUE(graph->IsValidNode(g_arm->nodeId()));
    const double q[3] = {kJets[0].pos, kJets[1].pos, kJets[2].pos};
    ExpectPose(ForwardPose(*chain, kJets), ArmPose(q));
    ExpectRoundTrip(*chain, kJets);
}

TEST_F(ChainClosedFormTest, UpwardRunIsPresentedToTheArmReversed) {
    AddArmNodes();
    // From the world up to node 3: every element reversed, [3, 2, 1].
    RtSharedPtr<CKinChain> chain = CreateKinematicChain(graph, 0, 3);
    ASSERT_TRUE(chain);
    ASSERT_EQ(chain->UpCount(), 3u);
    ASSERT_TRUE(chain->HasClosedFormElement());
    // Index 2 of [3, 2, 1] is node 1, the same node that index 0 names in the downward run: the
    // element nearest the world.
    EXPECT_EQ(chain->KinematicElementIndex(), 2u);
    // Chain DOF i belongs to node 3 - i; the pose is the arm's inverted.
    const double q[3] = {kJets[2].pos, kJets[1].pos, kJets[0].pos};
    Frame3x4 want = ArmPose(q);
    InvertFrame(want);
    ExpectPose(ForwardPose(*chain, kJets), want);
    ExpectRoundTrip(*chain, kJets);
}

// The other elbow: the same pose and velocity from other joint values.
TEST_F(ChainClosedFormTest, AlternativeSolutionIsTheOtherElbow) {
    AddArmNodes();
    RtSharedPtr<CKinChain> chain = CreateKinematicChain(graph, 3, 0);
    ASSERT_TRUE(chain);
    ASSERT_EQ(chain->AlternativeSolutionCount(), 1u);
    KinEvalRequest request = KinematicDefaultRequest();
    request.mode = 0;
    request.orders[0] = request.orders[1] = 1;
    request.orders[2] = request.orders[3] = 0;
    CalcContext* context = chain->GetDofSide()->AcquireContext(request);
    ASSERT_NE(context, nullptr);
    for (int i = 0; i < 3; ++i) context->dofJets[i] = {kJets[i].pos, kJets[i].vel, 0.0, 0.0};
    McsConfiguration other = MakeMcsConfiguration();
    other.branch = 1;
    CoordinateJet out[3] = {};
    ASSERT_EQ(chain->ChainAlternativeSolution(&other, out, *context), 0);
    // Taken by value, since the context is released next and a fresh one is acquired below.
    const FrameState want = context->toolFrameState;
    chain->GetDofSide()->ReleaseContext(context);
    // The joints go from (0.4, 1.1, -0.8) to about (1.3252, -1.1, 0.4748); both add up to a
    // heading of 0.7.
    EXPECT_NEAR(out[1].pos, -kJets[1].pos, 1e-9);
    const double q[3] = {out[0].pos, out[1].pos, out[2].pos};
    ExpectPose(ArmPose(q), want.pose);
    context = chain->GetDofSide()->AcquireContext(request);
    ASSERT_NE(context, nullptr);
    for (int i = 0; i < 3; ++i) context->dofJets[i] = out[i];
    ASSERT_EQ(chain->ChainForwardCompute(*context), 0);
    EXPECT_NEAR(context->toolFrameState.vel.v.x, want.vel.v.x, 1e-9);
    EXPECT_NEAR(context->toolFrameState.vel.v.y, want.vel.v.y, 1e-9);
    EXPECT_NEAR(context->toolFrameState.vel.w.z, want.vel.w.z, 1e-9);
    chain->GetDofSide()->ReleaseContext(context);
    // The DOF side's branch flip gives the same joints.
    CoordinateJet start[3], flipped[3] = {};
    for (int i = 0; i < 3; ++i) start[i] = {kJets[i].pos, kJets[i].vel, 0.0, 0.0};
    ASSERT_EQ(chain->GetDofSide()->FlipSolutionBranch(start, &other, flipped), 0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(flipped[i].pos, out[i].pos, 1e-12) << i;
}

// Without a builder the path has no kinematic element that reports one.
TEST_F(ChainClosedFormTest, NoAlternativeLeavesTheOutputAlone) {
    // Cleared before the chain is created, so the run finds no builder for its arm.
    SetArmBuilder(0, nullptr);
    AddArmNodes();
    RtSharedPtr<CKinChain> chain = CreateKinematicChain(graph, 3, 0);
    ASSERT_TRUE(chain);
    EXPECT_EQ(chain->AlternativeSolutionCount(), 0u);
    CalcContext* context = chain->GetDofSide()->AcquireContext(KinematicDefaultRequest());
    ASSERT_NE(context, nullptr);
    // The sevens are markers: the call reports success with 0 and must still leave them standing.
    CoordinateJet out[3] = {{7, 7, 7, 7}, {7, 7, 7, 7}, {7, 7, 7, 7}};
    McsConfiguration other = MakeMcsConfiguration();
    EXPECT_EQ(chain->ChainAlternativeSolution(&other, out, *context), 0);
    for (const CoordinateJet& j : out) EXPECT_EQ(j.pos, 7.0);
    chain->GetDofSide()->ReleaseContext(context);
}

TEST_F(ChainClosedFormTest, TheArmTakesTheFromNodesMovingParent) {
    AddArmNodes();
    RtSharedPtr<chain_test::StubCore<1>> mover = AddStub<1>(9, 0, OffsetModel(kIdentityFrame));
    RtSharedPtr<CTrafoCoreBase> from = graph->GetKinematicNode(3);
    ASSERT_TRUE(from);
    // Set before the chain exists, because the arm is built during its creation and is expected to
    // have the parent by then.
    ASSERT_EQ(from->SetMovingParentId(9), 0);
    ASSERT_EQ(from->GetMovingParentId(), 9u);
    RtSharedPtr<CKinChain> chain = CreateKinematicChain(graph, 3, 0);
    ASSERT_TRUE(chain);
    ASSERT_TRUE(chain->HasClosedFormElement());
    ASSERT_TRUE(g_arm);
    EXPECT_EQ(g_arm->GetMovingParentId(), 9u);
}

}  // namespace
