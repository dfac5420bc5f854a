// The attachments on test chains whose ends are the chain's three DOFs as a
// translation (optionally turned by a fixed rotation): pair angles and
// refusals, the hook rules, round trips, twists against finite differences
// up to jerk, the Jacobian against differences and the per-chain forces
// against the hook forces a Newton-Euler of the payload asks.
#include "kinematics/chain/chain_test_support.h"
#include "kinematics/frames/attachments.h"
#include "kinematics/graph/axis_links.h"
#include "math/motion_jets.h"
#include "runtime/services/memory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using geotest::H4;
using geotest::H4Jet;

constexpr double kPi = std::numbers::pi;
// Status these tests expect when a forward finds no valid payload pose, when a ninth hook is added
// and when a start is refused. The top bit is set, so the cast makes it negative and a check for
// code < 0 catches it.
constexpr int32_t kFault = static_cast<int32_t>(0x98118F80u);

// End = Trans(q0, q1, q2) * turn.
struct TranslationModel : trafo_test::XyzcModel {
    // Constant over the motion, so it turns the end frame without adding angular velocity,
    // acceleration or jerk.
    RotationMatrix turn = kIdentityFrame.R;
};

// The simplest chain end for these tests: with the identity turn, joint positions are the
// coordinates of the end point. A unit joint move is therefore a unit move of the hook, and joint
// forces can be compared with hook forces component by component.
struct TranslationClass {
    using Model = TranslationModel;
    static constexpr uint32_t kDofCount = 3;
    static constexpr int32_t kMissingInput = trafo_test::kMissing;
    static const uint16_t* DofCodes() {
        static const uint16_t codes[3] = {0x11, 0x21, 0x31};
        return codes;
    }
    static int32_t Forward(const Model& m, CalcContext& c) {
        const CoordinateJet* q = c.dofJets;
        FrameState& s = c.mechanismFrameState;
        // The reset clears the angular parts too. As nothing below writes them, the state stays a
        // pure translation and its linear parts are simply the derivatives of the origin.
        s = {kIdentityFrame, {}, {}, {}};
        s.pose.R = m.turn;
        s.pose.t = {q[0].pos, q[1].pos, q[2].pos};
        s.vel.v = {q[0].vel, q[1].vel, q[2].vel};
        s.acc.v = {q[0].acc, q[1].acc, q[2].acc};
        s.jerk.v = {q[0].jerk, q[1].jerk, q[2].jerk};
        return 0;
    }
    // The origin's motion; a turned target cannot be reached.
    static int32_t Inverse(const Model&, CalcContext& c) {
        // A twist's linear part need not be the velocity of the frame's origin once the target
        // turns, so the origin's derivatives are extracted first. They then map one to one onto
        // the three joints.
        const FrameState& s = c.mechanismFrameState;
        Vec3 v, a, j;
        OriginVelAccJerkOfFrameState(s, v, a, j);
        c.dofJets[0] = {s.pose.t.x, v.x, a.x, j.x};
        c.dofJets[1] = {s.pose.t.y, v.y, a.y, j.y};
        c.dofJets[2] = {s.pose.t.z, v.z, a.z, j.z};
        return 0;
    }
};

// A massless translation node in the chain's passes: its forces are the
// wrench's force along its axes.
class TranslationCore : public CTrafoCore<TranslationClass> {
public:
    // Composes the end as base times the local translation and turn. The motion of the base is
    // carried along by PostMultiplyFrameState, so the node may stand behind others in a chain.
    int32_t ChainLinkPass(CalcContext& context, const FrameState& base, FrameState& end) override {
        end = base;
        // Filled inside ContextWithJets while the argument of the next call is evaluated, so it
        // already holds the joint state when it is multiplied onto the base.
        FrameState local;
        (void)TranslationClass::Forward(model_, ContextWithJets(context, local));
        PostMultiplyFrameState(end, local);
        return 0;
    }
    // With no mass of its own the node passes the wrench on unchanged, moment included. The three
    // joint forces are the force part read off directly, which keeps the force tests free of any
    // other contribution.
    int32_t ChainWrenchPass(CalcContext&, const Twist& in, double* forces, Twist& base) override {
        base = in;
        forces[0] = in.v.x;
        forces[1] = in.v.y;
        forces[2] = in.v.z;
        return 0;
    }
    // Evaluates the node from the context's joint jets but writes into a scratch context, so the
    // frame state held by the caller's context is not overwritten in the middle of a pass. The
    // returned reference is to that scratch member and changes with the next call.
    CalcContext& ContextWithJets(CalcContext& context, FrameState& out) {
        scratch_.dofJets = context.dofJets;
        (void)TranslationClass::Forward(model_, scratch_);
        out = scratch_.mechanismFrameState;
        return scratch_;
    }
    // The turn is kept twice: in model_, which the chain passes read, and in the parameter block
    // of the core. Both must agree, or a chain evaluation and the core's own evaluation would give
    // different ends.
    int32_t SetTurn(const RotationMatrix& turn) {
        model_.turn = turn;
        {
            // The inner scope ends the edit before the core is stopped and started again. A
            // missing block gives -1, and a refused commit hands back its own code without a
            // restart.
            auto edit = parameters().BeginParameterEdit();
            if (edit.block() == nullptr) return -1;
            edit.block()->model.turn = turn;
            const int32_t code = edit.Commit();
            if (code < 0) return code;
        }
        // A restart follows each commit, so this method also serves as the first start of a new
        // node. AddTranslationNodes relies on that and calls it even for the identity turn.
        Stop();
        return Start();
    }

private:
    // Copy of the model for the chain passes and scratch evaluations; SetTurn keeps its turn equal
    // to the one in the parameter block.
    TranslationModel model_;
    CalcContext scratch_ = {};
};

template <class Class>
using AttachCore = CTrafoCore<Class>;

class AttachFixture : public chain_test::ChainFixture {
protected:
    // Clear of the ids 1 to 9 that the chain nodes take. Tests reuse this id for one attachment
    // after another, so the previous one has to be removed from the graph first.
    static constexpr uint32_t kAttachNode = 100;

    // Node 1 + i carries chain i; its end turned by `turn`.
    void AddTranslationNodes(uint32_t n, const RotationMatrix* turns = nullptr) {
        for (uint32_t i = 0; i < n; ++i) {
            RtSharedPtr<TranslationCore> core = MakeShared<TranslationCore>();
            // The core has to belong to the graph before SetTurn, which edits parameters and
            // starts it.
            core->AttachToGraph(graph, 1 + i);
            graph->AddKinematicNode(core, 1 + i);
            ASSERT_EQ(core->SetTurn(turns != nullptr ? turns[i] : kIdentityFrame.R), 0);
            nodes[i] = core;
        }
    }

    // Builds an attachment whose hook i sits on node 1 + i, so those nodes must exist already. The
    // order is graph first, then hooks, then start, because the start validates the hooks it
    // finds. hookFrames is not read when n is 0 and may then be null.
    template <class Class>
    RtSharedPtr<AttachCore<Class>> MakeAttachment(const Frame3x4* hookFrames, uint32_t n, bool start = true) {
        RtSharedPtr<AttachCore<Class>> core = MakeShared<AttachCore<Class>>();
        core->AttachToGraph(graph, kAttachNode);
        graph->AddKinematicNode(core, kAttachNode);
        CAttachHookAccess<Class> hooks(*core);
        for (uint32_t i = 0; i < n; ++i) (void)hooks.AddHookFrame(1 + i, 0, hookFrames[i]);
        // Tests that expect a refusal pass false and check the code of Start themselves.
        if (start) {
            EXPECT_EQ(core->Start(), 0);
        }
        return core;
    }

public:
    // The forward at the given jets with the request's highest order.
    template <class Core>
    int32_t Forward(Core& core, CoordinateJet* jets, uint32_t order, FrameState& out, uint64_t solution = 0) {
        // order counts the derivatives including position: 1 asks for the pose only, 2 adds
        // velocity, and 4 goes up to jerk. For order 2 the flags become 1, 1, 0, 0.
        KinEvalRequest request = core.GetDefaultRequest();
        for (uint32_t k = 0; k < 4; ++k) request.orders[k] = k < order ? 1 : 0;
        // The solution number selects between the angle pairs that can explain the same hook
        // points; the tests use 0 and 1.
        TrafoForwardData data = {solution, 0};
        return core.GetDofFrameMapping()->ForwardWithContext(request, jets, &data, out);
    }
    // Gives the joint jets of all chains for a payload state, with the same meaning of order as in
    // Forward. No solution is passed, since a payload pose fixes its hook points uniquely.
    template <class Core>
    int32_t Inverse(Core& core, const FrameState& state, uint32_t order, CoordinateJet* jets) {
        KinEvalRequest request = core.GetDefaultRequest();
        for (uint32_t k = 0; k < 4; ++k) request.orders[k] = k < order ? 1 : 0;
        return core.GetDofFrameMapping()->InverseWithContext(request, state, nullptr, jets);
    }

protected:
    // Entry i is graph node 1 + i. The tests keep the nodes at hand to turn an end later or to
    // read the frame a node holds.
    RtSharedPtr<TranslationCore> nodes[9];
};

Frame3x4 At(const Vec3& t) {
    Frame3x4 f = kIdentityFrame;
    f.t = t;
    return f;
}

// Places the chain ends at rest. Jets are grouped by chain, three each, so end i starts at 3 * i
// and the caller provides at least 3 * n entries. This holds for ends whose joint positions are
// their coordinates, as with TranslationClass.
void SetEnds(CoordinateJet* jets, const Vec3* ends, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        jets[3 * i + 0] = {ends[i].x, 0, 0, 0};
        jets[3 * i + 1] = {ends[i].y, 0, 0, 0};
        jets[3 * i + 2] = {ends[i].z, 0, 0, 0};
    }
}

// Rotations are stored column by column: entry 3 * column + row. Thus m[1] is the y component of
// the x axis, not the x component of the y axis.
void ExpectColumn(const RotationMatrix& r, int column, const Vec3& v, double tol) {
    EXPECT_NEAR(r.m[3 * column + 0], v.x, tol) << "column " << column;
    EXPECT_NEAR(r.m[3 * column + 1], v.y, tol) << "column " << column;
    EXPECT_NEAR(r.m[3 * column + 2], v.z, tol) << "column " << column;
}

// The payload's rotation R(H0)-free: E0 = identity, so R = Rz(C) Ry(B).
void AnglesOf(const RotationMatrix& r, double& c, double& b) {
    // The first column of Rz(C) Ry(B) is (cos C cos B, sin C cos B, -sin B). C follows from its
    // first two entries, and B from the third against their length. That length is never negative,
    // so B comes out between -pi/2 and pi/2.
    c = std::atan2(r.m[1], r.m[0]);
    b = std::atan2(-r.m[2], std::hypot(r.m[0], r.m[1]));
}

// ---- pair angles and refusals ----

TEST_F(AttachFixture, TwoAngleClassTurnsHookOneOntoItsChainEnd) {
    AddTranslationNodes(2);
    // Hook 1 lies one unit along the payload's x axis, so the vector between the two chain ends
    // must be the payload's x axis itself, with length 1.
    const Frame3x4 hooks[2] = {At({0, 0, 0}), At({1, 0, 0})};
    auto core = MakeAttachment<KyAttach_XYZCB>(hooks, 2);
    EXPECT_EQ(core->DofCount(), 6u);
    struct Case {
        Vec3 end;
        int32_t code;
        double c, b;
    };
    // Read against (cos C cos B, sin C cos B, -sin B): the end (0, 0.8, 0.6) needs sin B = -0.6,
    // so B = -0.6435, and C = pi/2. At (0, 0, -1) the axis is vertical and C is undetermined; 0 is
    // expected. The end (0, 2, 0) is two units away instead of one and no rotation reaches it.
    const Case cases[] = {
        {{0, 1, 0}, 0, kPi / 2, 0.0},
        {{0, 0, -1}, 0, 0.0, kPi / 2},
        {{0, 0.8, 0.6}, 0, kPi / 2, -0.6435011087932844},
        {{0, 2, 0}, kFault, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.end.x << " " << c.end.y << " " << c.end.z);
        CoordinateJet jets[6];
        const Vec3 ends[2] = {{0, 0, 0}, c.end};
        SetEnds(jets, ends, 2);
        FrameState out;
        ASSERT_EQ(Forward(*core, jets, 1, out), c.code);
        // A refused forward promises no pose, so the angles are read only after success.
        if (c.code < 0) continue;
        double cc, bb;
        AnglesOf(out.pose.R, cc, bb);
        EXPECT_NEAR(cc, c.c, 1e-12);
        EXPECT_NEAR(bb, c.b, 1e-12);
    }
    CoordinateJet jets[6];
    const Vec3 ends[2] = {{0, 0, 0}, {0, 1, 0}};
    SetEnds(jets, ends, 2);
    FrameState out;
    ASSERT_EQ(Forward(*core, jets, 1, out), 0);
    // Checks whole axes as well as angles: a quarter turn about z takes x to y and y to -x and
    // leaves z. A transposed matrix would swap the signs of the first two columns.
    ExpectColumn(out.pose.R, 0, {0, 1, 0}, 1e-12);
    ExpectColumn(out.pose.R, 1, {-1, 0, 0}, 1e-12);
    ExpectColumn(out.pose.R, 2, {0, 0, 1}, 1e-12);
}

TEST_F(AttachFixture, OneAngleClassRefusesHeightDistanceAndTilt) {
    AddTranslationNodes(2);
    const Frame3x4 hooks[2] = {At({0, 0, 0}), At({1, 0, 0})};
    auto core = MakeAttachment<KyAttach_XYZC>(hooks, 2);
    struct Case {
        Vec3 end;
        int32_t code;
        double c;
    };
    // With only a turn about z, hook 1 must keep both its height and its distance. (0, 0.8, 0.6)
    // has the right length of 1 but is 0.6 too high, and (0, 1.001, 0) has the right height but is
    // 0.001 too far out.
    const Case cases[] = {
        {{0, 1, 0}, 0, kPi / 2},
        {{-1, 0, 0}, 0, -kPi},  // a computed pi wraps to -pi
        {{0, 0.8, 0.6}, kFault, 0},
        {{0, 1.001, 0}, kFault, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.end.x << " " << c.end.y << " " << c.end.z);
        CoordinateJet jets[6];
        const Vec3 ends[2] = {{0, 0, 0}, c.end};
        SetEnds(jets, ends, 2);
        FrameState out;
        ASSERT_EQ(Forward(*core, jets, 1, out), c.code);
        if (c.code == 0) {
            // Cosine and sine are compared instead of the angle, since pi and -pi describe the
            // same pose.
            EXPECT_NEAR(out.pose.R.m[0], std::cos(c.c), 1e-12);
            EXPECT_NEAR(out.pose.R.m[1], std::sin(c.c), 1e-12);
        }
    }
    // The pose cannot show which end of the range a half turn takes, so the angle function is
    // called directly here. The result is compared exactly.
    CoordinateJet probe[6];
    const Vec3 minus[2] = {{0, 0, 0}, {-1, 0, 0}};
    SetEnds(probe, minus, 2);
    CoordinateJet c;
    FrameState p = {At({-1, 0, 0}), {}, {}, {}};
    ASSERT_EQ(HookPairAngleC(At({1, 0, 0}), p, 1, c), 0);
    EXPECT_EQ(c.pos, -kPi);

    // Chain 1's end tilted by 0.001 rad about x.
    graph->RemoveAllChains();
    RotationMatrix tilt;
    RotationAboutX(tilt, 0.001);
    ASSERT_EQ(nodes[1]->SetTurn(tilt), 0);
    ASSERT_EQ(core->Revalidate(), 0);
    CoordinateJet jets[6];
    // The same end points as in the accepted first case, so the refusal can come only from the
    // tilted orientation of the chain's end.
    const Vec3 ends[2] = {{0, 0, 0}, {0, 1, 0}};
    SetEnds(jets, ends, 2);
    FrameState out;
    EXPECT_EQ(Forward(*core, jets, 1, out), kFault);
}

TEST_F(AttachFixture, OneAngleRateFollowsTheMovingEnd) {
    AddTranslationNodes(2);
    const Frame3x4 hooks[2] = {At({0, 0, 0}), At({1, 0, 0})};
    auto core = MakeAttachment<KyAttach_XYZC>(hooks, 2);
    CoordinateJet jets[6] = {};
    // Hook 1 is one unit from hook 0 on the x axis and moves along y at speed 1. The turning rate
    // is speed over radius, 1 / 1 = 1 about z.
    jets[3] = {1, 0, 0, 0};
    jets[4] = {0, 1, 0, 0};
    FrameState out;
    ASSERT_EQ(Forward(*core, jets, 2, out), 0);
    EXPECT_NEAR(out.vel.w.z, 1.0, 1e-12);
    EXPECT_NEAR(out.vel.w.x, 0.0, 1e-12);
    EXPECT_NEAR(out.vel.w.y, 0.0, 1e-12);
}

TEST_F(AttachFixture, ThreeHooksMustAgreeOnTheAngle) {
    AddTranslationNodes(3);
    const Frame3x4 hooks[3] = {At({0, 0, 0}), At({1, 0, 0}), At({2, 0, 0})};
    for (const bool withB : {true, false}) {
        SCOPED_TRACE(withB ? "XYZCB" : "XYZC");
        // Chains and the earlier attachment go before the next class is built under the same node
        // id.
        graph->RemoveAllChains();
        graph->RemoveNodeRecursive(kAttachNode);
        // Held through the common base so that one loop covers both classes. The casts further
        // down follow withB and must name the class that was created here.
        RtSharedPtr<CTrafoCoreBase> keep;
        if (withB) keep = MakeAttachment<KyAttach_XYZCB>(hooks, 3);
        else keep = MakeAttachment<KyAttach_XYZC>(hooks, 3);
        // The third hook is turned by delta against the second but keeps its distance of 2, so
        // only the disagreement in angle can cause a refusal. A delta of 1e-9, which moves the
        // hook by 2e-9, is already too much; 1e-13 passes as rounding.
        for (const auto& [delta, code] : {std::pair{1e-6, kFault}, std::pair{1e-9, kFault}, std::pair{1e-13, 0}}) {
            const double c = 0.3;
            const Vec3 ends[3] = {{0, 0, 0}, {std::cos(c), std::sin(c), 0}, {2 * std::cos(c + delta), 2 * std::sin(c + delta), 0}};
            CoordinateJet jets[9];
            SetEnds(jets, ends, 3);
            FrameState out;
            const int32_t got = withB ? Forward(static_cast<AttachCore<KyAttach_XYZCB>&>(*keep), jets, 1, out)
                                      : Forward(static_cast<AttachCore<KyAttach_XYZC>&>(*keep), jets, 1, out);
            EXPECT_EQ(got, code) << delta;
            if (got == 0) {
                EXPECT_NEAR(std::atan2(out.pose.R.m[1], out.pose.R.m[0]), c, 1e-12);
            }
        }
    }
}

TEST(AttachPoseClass, HalfTurnAboutXIsOneIdentityTwo) {
    Frame3x4 half = kIdentityFrame;
    // Turning by the double nearest to pi leaves entries of about 1e-16 where an exact half turn
    // has zeros, so the classification has to accept rounding.
    RotationAboutX(half.R, kPi);
    EXPECT_EQ(ClassifyAttachPose(half), 1u);
    EXPECT_EQ(ClassifyAttachPose(kIdentityFrame), 2u);
}

// ---- hook rules ----

TEST_F(AttachFixture, HookCountsAndLookups) {
    AddTranslationNodes(2);
    // One hook: no payload pose, no mass, the inverse still drives the chain.
    const Frame3x4 one[1] = {At({0.5, 0, 0})};
    auto core = MakeAttachment<KyAttach_XYZCB>(one, 1);
    // The last of the ten values is the mass. Even with a mass of 2 there is no dynamics model,
    // because a single hook does not determine the payload's motion.
    RigidBodyRecord body = {{1, 1, 1, 0, 0, 0, 0, 0, 0, 2.0}};
    ASSERT_EQ(core->SetRigidBody(body), 0);
    EXPECT_FALSE(core->HasDynamicsModel());
    CoordinateJet jets[3] = {};
    FrameState out;
    // One point fixes no orientation for a class with angles, so the forward refuses while the
    // inverse below still works.
    EXPECT_EQ(Forward(*core, jets, 1, out), kFault);
    // The payload is not turned, so the hook sits at (1, 2, 3) + (0.5, 0, 0) = (1.5, 2, 3), and
    // these are the joint positions.
    FrameState target = {At({1, 2, 3}), {}, {}, {}};
    ASSERT_EQ(Inverse(*core, target, 1, jets), 0);
    EXPECT_NEAR(jets[0].pos, 1.5, 1e-12);
    EXPECT_NEAR(jets[1].pos, 2.0, 1e-12);
    EXPECT_NEAR(jets[2].pos, 3.0, 1e-12);

    // No hook: the inverse writes nothing, no forward of any class.
    graph->RemoveNodeRecursive(kAttachNode);
    auto none = MakeAttachment<KyAttach_XYZ>(nullptr, 0);
    // The value 7 marks entries the inverse must leave alone: with no hooks it reports success and
    // writes no joint.
    CoordinateJet untouched[3] = {{7, 0, 0, 0}, {7, 0, 0, 0}, {7, 0, 0, 0}};
    EXPECT_EQ(Inverse(*none, target, 1, untouched), 0);
    EXPECT_EQ(untouched[0].pos, 7.0);
    EXPECT_EQ(Forward(*none, untouched, 1, out), kFault);
}

TEST_F(AttachFixture, NinthHookIsRefusedAndReattachingReplaces) {
    // Eight fixed ends (no joints): the contexts hold 16 jets at most.
    for (uint32_t i = 0; i < 9; ++i) {
        // Nine nodes are created although eight hooks are allowed, so the ninth hook is refused
        // for its number and not for want of a node.
        chain_test::StubModel m;
        m.fixed.pose.t = {static_cast<double>(i), 0, 0};
        AddStub<0>(1 + i, 0, m);
    }
    Frame3x4 frames[8];
    for (uint32_t i = 0; i < 8; ++i) frames[i] = At({static_cast<double>(i), 0, 0});
    auto core = MakeAttachment<KyAttach_XYZ>(frames, 8);
    CAttachHookAccess<KyAttach_XYZ> hooks(*core);
    EXPECT_EQ(hooks.AddHookFrame(9, 0, kIdentityFrame), kFault);
    EXPECT_EQ(hooks.GetHookCount(), 8u);
    // A hook cycling its registration keeps one entry with its last frame.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(hooks.AddHookFrame(4, 0, At({30.0 + k, 0, 0})), 0);
    EXPECT_EQ(hooks.GetHookCount(), 8u);
    EXPECT_EQ(hooks.GetHookFrame(3).t.x, 32.0);
    EXPECT_TRUE(hooks.GetHookChain(7));
    RtVector<uint32_t> ids;
    hooks.GetHookPathNodeIds(ids);
    // Only a lower bound is checked: eight distinct chain ends give at least eight ids, and a path
    // may hold further nodes.
    EXPECT_GE(ids.Count(), 8u);
}

// The graph holds a hook chain only while an attachment does: re-attaching
// keeps one chain per hook, and an attachment taken away leaves none behind
// to be rebuilt on its nodes' later commits.
TEST_F(AttachFixture, HookChainsLeaveTheGraphWithTheirAttachment) {
    AddTranslationNodes(2);
    // Counts are taken relative to this value, so chains the fixture itself may have made do not
    // matter.
    const uint64_t before = graph->ChainCount();
    {
        const Frame3x4 frames[2] = {At({0, 0, 0}), At({1, 0, 0})};
        auto core = MakeAttachment<KyAttach_XYZ>(frames, 2);
        EXPECT_EQ(graph->ChainCount(), before + 2);
        {
            CAttachHookAccess<KyAttach_XYZ> hooks(*core);
            // Node 2 is hook index 1. Each repeat replaces its frame, and the chain total must not
            // grow with it.
            for (int k = 0; k < 3; ++k) EXPECT_EQ(hooks.AddHookFrame(2, 0, At({2.0 + k, 0, 0})), 0);
            EXPECT_EQ(graph->ChainCount(), before + 2);
        }
        // Removes the graph's hold on the attachment while the local pointer still keeps it alive.
        // The count is checked after the block, when both are gone.
        graph->RemoveNodeRecursive(kAttachNode);
    }
    EXPECT_EQ(graph->ChainCount(), before);
    // The chains' nodes commit on: nothing of the attachment is left to rebuild.
    EXPECT_EQ(nodes[0]->SetTurn(kIdentityFrame.R), 0);
    EXPECT_EQ(graph->ChainCount(), before);
}

TEST_F(AttachFixture, LookupsBeyondTheCountAndNoConfiguration) {
    AddTranslationNodes(3);
    // The third hook lies off the x axis but still in the x-z plane of hook 0, which the two-angle
    // class accepts.
    const Frame3x4 frames[3] = {At({0, 0, 0}), At({1, 0, 0}), At({0, 0, 1})};
    auto core = MakeAttachment<KyAttach_XYZCB>(frames, 3);
    CAttachHookAccess<KyAttach_XYZCB> hooks(*core);
    // Beyond the three hooks the lookup yields the identity frame, compared with zero tolerance,
    // and no chain.
    const Frame3x4 f = hooks.GetHookFrame(5);
    EXPECT_TRUE(IsNearlyEqualFrame(f, kIdentityFrame, 0.0, 0.0));
    EXPECT_FALSE(hooks.GetHookChain(5));

    // A core in no configuration: every validation refuses, no DOFs.
    RtSharedPtr<AttachCore<KyAttach_XYZC>> lone = MakeShared<AttachCore<KyAttach_XYZC>>();
    CAttachHookAccess<KyAttach_XYZC> loneHooks(*lone);
    (void)loneHooks.AddHookFrame(1, 0, kIdentityFrame);
    // This core was never attached to a graph. The hook added above is not kept either, as the
    // count of 0 shows.
    EXPECT_EQ(lone->Start(), kFault);
    EXPECT_EQ(lone->DofCount(), 0u);
    EXPECT_EQ(loneHooks.GetHookCount(), 0u);
}

TEST_F(AttachFixture, TwoAngleClassRefusesHooksOffThePlane) {
    AddTranslationNodes(2);
    // The two-angle class needs its hooks in the x-z plane of hook 0, where y is 0. An offset of
    // 1e-6 along y is enough to fail the start, and the failed core reports no DOFs.
    const Frame3x4 frames[2] = {At({0, 0, 0}), At({1, 1e-6, 0})};
    RtSharedPtr<AttachCore<KyAttach_XYZCB>> core = MakeAttachment<KyAttach_XYZCB>(frames, 2, false);
    EXPECT_EQ(core->Start(), kFault);
    EXPECT_EQ(core->DofCount(), 0u);
}

TEST_F(AttachFixture, ClassValuesByIdOfEachClass) {
    AddTranslationNodes(2);
    const Frame3x4 frames[2] = {At({0, 0, 0}), At({1, 0, 0})};
    auto xyzc = MakeAttachment<KyAttach_XYZC>(frames, 2);
    const double value = 4.5;
    // The parameter ids are specific to a class: this one is accepted by XYZC and refused by XYZ
    // below, while the next id is refused here and accepted by XYZCB.
    ASSERT_EQ(xyzc->SetCoreParameter(0x05010020, sizeof value, &value), 0);
    double read = 0.0;
    ASSERT_EQ(xyzc->GetCoreParameter(0x05010020, sizeof read, &read), 0);
    // Exact comparison is right here, since the value is only stored and read back.
    EXPECT_EQ(read, value);
    EXPECT_EQ(xyzc->SetCoreParameter(0x05010021, sizeof value, &value), static_cast<int32_t>(0x98110703u));
    // The common chart type is there for the shell's default.
    uint32_t chart = 0;
    ASSERT_EQ(xyzc->GetCoreParameter(0x0501007F, sizeof chart, &chart), 0);
    graph->RemoveNodeRecursive(kAttachNode);
    auto xyz = MakeAttachment<KyAttach_XYZ>(frames, 2);
    EXPECT_EQ(xyz->SetCoreParameter(0x05010020, sizeof value, &value), static_cast<int32_t>(0x98110703u));
    EXPECT_EQ(xyz->GetMcsChartType(), 1024u);
    graph->RemoveNodeRecursive(kAttachNode);
    auto xyzcb = MakeAttachment<KyAttach_XYZCB>(frames, 2);
    ASSERT_EQ(xyzcb->SetCoreParameter(0x05010021, sizeof value, &value), 0);
    EXPECT_EQ(xyzcb->GetMcsChartType(), 1281u);
}

TEST_F(AttachFixture, ActuatorsAreTheChainsOwn) {
    AddTranslationNodes(2);
    // Every node's three DOFs linked to three slots of the registry.
    RtVector<RtSharedPtr<DofSlotLink>> kept;
    // Each node's three DOFs are linked to freshly made registry slots. The links are collected in
    // kept so that they outlive this loop and hold until the test ends.
    for (uint32_t i = 0; i < 2; ++i) {
        RtVector<RtSharedPtr<AxisLinkSlot>> slots;
        MakeAxisLinkSlots(graph->registry(), 3, slots);
        RtVector<RtSharedPtr<DofDescriptor>> dofs;
        for (uint32_t k = 0; k < 3; ++k) dofs.PushBack(nodes[i]->GetDofSide()->GetDofDescriptor(k));
        RtVector<RtSharedPtr<DofSlotLink>> links;
        ResolveAxisLinks(graph->registry(), slots, dofs, links);
        for (uint64_t k = 0; k < links.Count(); ++k) kept.PushBack(links[k]);
    }
    const Frame3x4 frames[2] = {At({0, 0, 0}), At({1, 0, 0})};
    auto core = MakeAttachment<KyAttach_XYZC>(frames, 2);
    // Two chains with three axes each; the attachment adds no actuators of its own.
    EXPECT_EQ(core->GetAcsSide()->GetCount(), 6u);
    // Hook 1 stands at hook 0 plus (cos 0.4, sin 0.4, 0), one unit away at equal height. The
    // positions therefore describe a valid payload turned by 0.4, which the forward at the end
    // confirms through sin 0.4.
    CoordinateJet acs[6] = {{0.1, 0, 0, 0}, {0.2, 0, 0, 0}, {0.3, 0, 0, 0},
                            {0.1 + std::cos(0.4), 0, 0, 0}, {0.2 + std::sin(0.4), 0, 0, 0}, {0.3, 0, 0, 0}};
    KinEvalRequest request = core->GetDefaultRequest();
    CoordinateJet dof[6] = {};
    ASSERT_EQ(core->GetCoupling()->AcsToDof(request, nullptr, acs, nullptr, dof, nullptr), 0);
    // Each DOF equals its axis value in both directions without rounding, as these links neither
    // scale nor couple.
    for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(dof[k].pos, acs[k].pos) << k;
    CoordinateJet back[6] = {};
    ASSERT_EQ(core->GetCoupling()->DofToAcs(request, nullptr, dof, nullptr, back, nullptr), 0);
    for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(back[k].pos, acs[k].pos) << k;
    FrameState out;
    ASSERT_EQ(Forward(*core, dof, 1, out), 0);
    EXPECT_NEAR(out.pose.R.m[1], std::sin(0.4), 1e-12);
}

// A reader of a hook chain sees the attachment's evaluation: the chain's
// held frame state and its nodes' frames after the forward and the inverse;
// the chains' axis slots stay where the axes are.
TEST_F(AttachFixture, HookChainsHoldTheAttachmentsEvaluation) {
    AddTranslationNodes(2);
    RtVector<RtSharedPtr<DofSlotLink>> kept;
    for (uint32_t i = 0; i < 2; ++i) {
        RtVector<RtSharedPtr<AxisLinkSlot>> slots;
        MakeAxisLinkSlots(graph->registry(), 3, slots);
        RtVector<RtSharedPtr<DofDescriptor>> dofs;
        for (uint32_t k = 0; k < 3; ++k) dofs.PushBack(nodes[i]->GetDofSide()->GetDofDescriptor(k));
        RtVector<RtSharedPtr<DofSlotLink>> links;
        ResolveAxisLinks(graph->registry(), slots, dofs, links);
        for (uint64_t k = 0; k < links.Count(); ++k) kept.PushBack(links[k]);
    }
    const Frame3x4 frames[2] = {At({0, 0, 0}), At({1, 0, 0})};
    auto core = MakeAttachment<KyAttach_XYZCB>(frames, 2);
    CAttachHookAccess<KyAttach_XYZCB> hooks(*core);
    ASSERT_EQ(hooks.GetHookCount(), 2u);
    // Compares the evaluation in three places: the chain's held state, its evaluation record, and
    // the frame store of its end node. The axis slots must still read 0, because evaluating a
    // target is not a move of the axes. The assertions leave only this lambda when they fail, not
    // the test.
    auto expectHeld = [&](const Vec3* ends) {
        for (uint32_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            RtSharedPtr<CKinChain> chain = hooks.GetHookChain(i);
            ASSERT_TRUE(chain);
            FrameState held;
            ASSERT_EQ(chain->GetFrameStore()->GetHeldFrameState(held), 0);
            EXPECT_LT(geotest::MaxDiff(held.pose.t, ends[i]), 1e-9);
            EXPECT_LT(geotest::MaxDiff(chain->GetEvaluationRecord().frameState.pose.t, ends[i]), 1e-9);
            Frame3x4 node = kIdentityFrame;
            ASSERT_EQ(nodes[i]->GetFrameStore()->GetCurrentPose(node), 0);
            EXPECT_LT(geotest::MaxDiff(node.t, ends[i]), 1e-9);
            for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(chain->GetAcsSide()->GetJet(k).pos, 0.0) << k;
        }
    };
    // Hook 1 is one unit from hook 0 along y, so the forward finds a quarter turn about z.
    const Vec3 ends[2] = {{0.2, 0.3, 0.1}, {0.2, 1.3, 0.1}};
    CoordinateJet jets[6];
    SetEnds(jets, ends, 2);
    FrameState out;
    ASSERT_EQ(Forward(*core, jets, 1, out), 0);
    expectHeld(ends);
    // The payload at (1, 2, 3) turned a quarter about z: hook 1 at (1, 3, 3).
    Frame3x4 target = At({1, 2, 3});
    RotationAboutZ(target.R, kPi / 2);
    CoordinateJet solved[6] = {};
    ASSERT_EQ(Inverse(*core, FrameState{target, {}, {}, {}}, 1, solved), 0);
    const Vec3 hookPoints[2] = {{1, 2, 3}, {1, 3, 3}};
    expectHeld(hookPoints);
}

TEST(AttachForceSplit, SharesSumToOneWithoutZeroDivisions) {
    // The expected weights follow (1 - d / sum) / (n - 1), with d the hook's distance and sum that
    // of all hooks: 1 - 1/4 = 0.75 and 1 - 3/4 = 0.25. The nearer hook carries more.
    EXPECT_DOUBLE_EQ(HookForceWeight(1.0, 4.0, 2), 0.75);
    EXPECT_DOUBLE_EQ(HookForceWeight(3.0, 4.0, 2), 0.25);
    // With all hooks at the payload origin the sum is 0 and no ratio exists, so the load is shared
    // equally.
    EXPECT_DOUBLE_EQ(HookForceWeight(0.0, 0.0, 3), 1.0 / 3.0);
    // Three hooks at distances 0, 1 and 1: the first takes (1 - 0) / 2 = 0.5 and the others (1 -
    // 0.5) / 2 = 0.25 each, 1 in total.
    EXPECT_DOUBLE_EQ(HookForceWeight(0.0, 2.0, 3) + 2 * HookForceWeight(1.0, 2.0, 3), 1.0);
}

// ---- independent truth ----

// A payload pose with R = Rz(c) Ry(b) (reachable by every class when b = c = 0
// for XYZ); hooks in the x-z plane of hook 0. The angles read back only while
// every hook keeps a positive x along the turned axes (|b| below pi/4 here).
Frame3x4 PayloadPose(const Vec3& t, double c, double b) {
    Frame3x4 f = kIdentityFrame;
    RotationMatrix rz, ry;
    RotationAboutZ(rz, c);
    RotationAboutY(ry, b);
    // The order matters: Ry is applied in the already turned axes, which matches the way AnglesOf
    // takes the rotation apart.
    f.R = rz;
    PostMultiplyRotation(f.R, ry);
    f.t = t;
    return f;
}

// Payload pose to chain joints and back. The jets are sized for the 16 a context can hold, and the
// inverse must succeed before the forward reads them. The solution number affects only the way
// back.
template <class Class>
void RoundTrip(AttachFixture& fx, AttachCore<Class>& core, const Frame3x4& pose, uint64_t solution) {
    FrameState target = {pose, {}, {}, {}};
    CoordinateJet jets[16] = {};
    ASSERT_EQ(fx.Inverse(core, target, 1, jets), 0);
    FrameState back;
    ASSERT_EQ(fx.Forward(core, jets, 1, back, solution), 0);
    EXPECT_LT(geotest::MaxDiff(geotest::ToH4(back.pose), geotest::ToH4(pose)), 1e-9);
}

class AttachTruth : public AttachFixture {};

TEST_F(AttachTruth, PayloadPosesRoundTripForAllClasses) {
    AddTranslationNodes(3);
    // No hook sits at the payload origin, so the offset of hook 0 has to be taken out correctly
    // too. All y values are 0, as the two-angle class requires.
    const Frame3x4 frames[3] = {At({-1, 0, 0.5}), At({2, 0, 0}), At({0.5, 0, -1})};
    geotest::Rng rng(7);
    {
        auto core = MakeAttachment<KyAttach_XYZCB>(frames, 3);
        for (int k = 0; k < 8; ++k) {
            // From hook 0 to hook 2 the offset is (1.5, 0, -1.5). Tilted by b its x is 1.5 (cos b
            // - sin b), which reaches zero at pi/4. At the limit b = 0.6 it is still about 0.39,
            // so the first solution returns the angles put in.
            RoundTrip(*this, *core, PayloadPose(rng.Vector(2), rng.Uniform(-3, 3), rng.Uniform(-0.6, 0.6)), 0);
        }
        // The second solution reads the same pose with C + pi and pi - B.
        const Frame3x4 pose = PayloadPose({1, 2, 3}, 0.4, 0.3);
        FrameState target = {pose, {}, {}, {}};
        CoordinateJet jets[16] = {};
        ASSERT_EQ(Inverse(*core, target, 1, jets), 0);
        // Both solutions are read from the same joints. Their z axes differ in the sign of the z
        // component: cos 0.3 = 0.955 for the first and cos(pi - 0.3) = -0.955 for the second.
        FrameState first, second;
        ASSERT_EQ(Forward(*core, jets, 1, first, 0), 0);
        ASSERT_EQ(Forward(*core, jets, 1, second, 1), 0);
        // Rz(c + pi) Ry(pi - b) = Rz(c) Ry(b) Rx(pi)... turned about the payload's own x.
        EXPECT_NEAR(second.pose.R.m[8], -first.pose.R.m[8], 1e-9);
    }
    graph->RemoveNodeRecursive(kAttachNode);
    {
        auto core = MakeAttachment<KyAttach_XYZC>(frames, 3);
        // Poses are limited to those the class can reach: a turn about z here, none at all for XYZ
        // below. Any tilt would be refused by the forward.
        for (int k = 0; k < 8; ++k) RoundTrip(*this, *core, PayloadPose(rng.Vector(2), rng.Uniform(-3, 3), 0.0), 0);
    }
    graph->RemoveNodeRecursive(kAttachNode);
    {
        auto core = MakeAttachment<KyAttach_XYZ>(frames, 3);
        for (int k = 0; k < 8; ++k) RoundTrip(*this, *core, PayloadPose(rng.Vector(2), 0.0, 0.0), 0);
    }
}

// Chain jets from quartic polynomials of time.
struct JetMotion {
    // One polynomial per joint, enough for three chains; At must not be asked for more than nine
    // jets.
    geotest::Poly4 p[9];
    void At(double t, CoordinateJet* jets, uint32_t n) const {
        for (uint32_t i = 0; i < n; ++i) {
            // The polynomial yields its value and first three derivatives together, which are the
            // position, velocity, acceleration and jerk of one joint.
            double d[4];
            p[i].At(t, d);
            jets[i] = {d[0], d[1], d[2], d[3]};
        }
    }
};

// Jets that keep hook 1 on its circle about hook 0 (distance 2 in the x-z
// plane turned by C(t), tilted by B(t)), hook 0 moving freely.
JetMotion ConsistentMotion(geotest::Rng& rng, bool withB) {
    // Draws all nine polynomials, but the callers read only the first three, for hook 0. They
    // place hook 1 themselves from the angle polynomials, which is what keeps the distance between
    // the hooks constant.
    JetMotion m;
    for (auto& poly : m.p)
        for (double& c : poly.c) c = rng.Uniform(-0.3, 0.3);
    (void)withB;
    return m;
}

// The payload pose at time t, from positions alone. The finite differences built on it therefore
// check the analytic twists without using them. Hook 0 must be at the payload origin, because h1
// is turned about hook 0 directly.
template <class Class>
H4 PayloadAt(AttachTruth& fx, AttachCore<Class>& core, const Frame3x4& h1, double t, const JetMotion& base,
             const geotest::Poly4& c, const geotest::Poly4& b, uint64_t solution) {
    double cv[4], bv[4];
    c.At(t, cv);
    b.At(t, bv);
    CoordinateJet jets[6];
    base.At(t, jets, 3);
    // Hook 1 at E0 + Rz(C) Ry(B) h.
    const Frame3x4 r = PayloadPose({0, 0, 0}, cv[0], bv[0]);
    Vec3 p = h1.t;
    TransformPoint(r, p);
    jets[3] = {jets[0].pos + p.x, 0, 0, 0};
    jets[4] = {jets[1].pos + p.y, 0, 0, 0};
    jets[5] = {jets[2].pos + p.z, 0, 0, 0};
    FrameState out;
    // An EXPECT instead of an ASSERT, since a function that returns a value cannot leave through
    // an ASSERT.
    EXPECT_EQ(fx.Forward(core, jets, 1, out, solution), 0);
    return geotest::ToH4(out.pose);
}

TEST_F(AttachTruth, TwistsMatchFiniteDifferencesUpToJerk) {
    AddTranslationNodes(2);
    // Hook 1 has both an x and a z offset, so a tilt changes its height and its reach at the same
    // time. Its distance is the square root of 5.
    const Frame3x4 frames[2] = {At({0, 0, 0}), At({2, 0, 1})};
    geotest::Rng rng(3);
    for (const bool withB : {true, false}) {
        for (const uint64_t solution : {uint64_t{0}, uint64_t{1}}) {
            // Only the two-angle class is tried with a second solution.
            if (!withB && solution == 1) continue;
            SCOPED_TRACE(testing::Message() << (withB ? "XYZCB" : "XYZC") << " solution " << solution);
            graph->RemoveNodeRecursive(kAttachNode);
            RtSharedPtr<CTrafoCoreBase> keep;
            if (withB) keep = MakeAttachment<KyAttach_XYZCB>(frames, 2);
            else keep = MakeAttachment<KyAttach_XYZC>(frames, 2);
            JetMotion base = ConsistentMotion(rng, withB);
            geotest::Poly4 c, b;
            for (double& v : c.c) v = rng.Uniform(-0.5, 0.5);
            // Without the second angle the tilt polynomial has to vanish, or hook 1 would leave
            // its height and the one-angle class would refuse the pose.
            for (double& v : b.c) v = withB ? rng.Uniform(-0.4, 0.4) : 0.0;
            const double t0 = 0.2;
            auto payload = [&](double t) {
                return withB ? PayloadAt(*this, static_cast<AttachCore<KyAttach_XYZCB>&>(*keep), frames[1], t, base,
                                         c, b, solution)
                             : PayloadAt(*this, static_cast<AttachCore<KyAttach_XYZC>&>(*keep), frames[1], t, base,
                                         c, b, solution);
            };
            // The reference state: derivatives up to jerk of the evaluated pose, taken with a step
            // of 1e-3.
            const FrameState truth = geotest::StateOf(geotest::FiniteDifferenceJet(payload, t0, 1e-3));
            // The same motion as jets: hook 1's point jets by the chain rule
            // through finite differences of its position.
            CoordinateJet jets[6];
            // Hook 0 gets its derivatives exactly from the polynomials; only those of hook 1 come
            // from differences.
            base.At(t0, jets, 3);
            auto hookPoint = [&](double t) {
                double cv[4], bv[4];
                c.At(t, cv);
                b.At(t, bv);
                CoordinateJet j0[3];
                base.At(t, j0, 3);
                Vec3 p = frames[1].t;
                TransformPoint(PayloadPose({0, 0, 0}, cv[0], bv[0]), p);
                // Only the translation column carries data. The identity rotation lets the pose
                // difference helper serve for a single point.
                H4 h = geotest::Identity4();
                h(0, 3) = j0[0].pos + p.x;
                h(1, 3) = j0[1].pos + p.y;
                h(2, 3) = j0[2].pos + p.z;
                return h;
            };
            const H4Jet point = geotest::FiniteDifferenceJet(hookPoint, t0, 1e-3);
            for (int k = 0; k < 3; ++k)
                jets[3 + k] = {point.d[0](k, 3), point.d[1](k, 3), point.d[2](k, 3), point.d[3](k, 3)};
            FrameState out;
            const int32_t code = withB ? Forward(static_cast<AttachCore<KyAttach_XYZCB>&>(*keep), jets, 4, out, solution)
                                       : Forward(static_cast<AttachCore<KyAttach_XYZC>&>(*keep), jets, 4, out, solution);
            ASSERT_EQ(code, 0);
            const Twist* got[3] = {&out.vel, &out.acc, &out.jerk};
            const Twist* want[3] = {&truth.vel, &truth.acc, &truth.jerk};
            // Each further derivative divides rounding by another factor of the step. A third
            // difference with step 1e-3 turns 1e-16 into about 1e-7 before any constants, so the
            // tolerance widens by 100 per order.
            const double tol[3] = {1e-7, 1e-5, 1e-3};
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(got[k]->v.x, want[k]->v.x, tol[k]) << k;
                EXPECT_NEAR(got[k]->v.y, want[k]->v.y, tol[k]) << k;
                EXPECT_NEAR(got[k]->v.z, want[k]->v.z, tol[k]) << k;
                EXPECT_NEAR(got[k]->w.x, want[k]->w.x, tol[k]) << k;
                EXPECT_NEAR(got[k]->w.y, want[k]->w.y, tol[k]) << k;
                EXPECT_NEAR(got[k]->w.z, want[k]->w.z, tol[k]) << k;
            }
        }
    }
}

TEST_F(AttachTruth, JacobianMatchesDifferencesOfTheForward) {
    AddTranslationNodes(2);
    const Frame3x4 frames[2] = {At({0, 0, 0}), At({1, 0, 0})};
    auto core = MakeAttachment<KyAttach_XYZC>(frames, 2);
    const Vec3 p0 = {0.3, -0.2, 0.5};
    const double c0 = 0.7;
    // The ends of a payload at p0 turned by c0, and a motion that keeps them
    // rigid: both move by u, hook 1 turns about hook 0 at rate w.
    auto ends = [&](double s, CoordinateJet* jets) {
        const Vec3 u = {0.4, -0.1, 0.3};
        const double w = 0.9;
        // The rates used later must belong to a rigid motion. Independent rates of the two ends
        // would change their distance, and the forward would refuse the shifted points.
        const Vec3 e0 = p0 + s * u;
        const Vec3 e1 = e0 + Vec3{std::cos(c0 + s * w), std::sin(c0 + s * w), 0.0};
        for (int k = 0; k < 3; ++k) {
            // Indexing from x relies on Vec3 holding x, y and z next to each other.
            jets[k] = {(&e0.x)[k], 0, 0, 0};
            jets[3 + k] = {(&e1.x)[k], 0, 0, 0};
        }
    };
    CoordinateJet at[6];
    ends(0.0, at);
    double positions[6];
    for (int k = 0; k < 6; ++k) positions[k] = at[k].pos;
    RtVector<double> jacobian;
    ASSERT_EQ(core->GetTwistJacobian(positions, jacobian), 0);
    // One leading entry is followed by six rows of six, stored row by row, so element (r, i) is at
    // 1 + r * 6 + i.
    ASSERT_EQ(jacobian.Count(), 1u + 36u);
    const double h = 1e-6;
    CoordinateJet plus[6], minus[6];
    ends(h, plus);
    ends(-h, minus);
    double rate[6];
    // Central differences of the six joint positions give the joint rates that go with the rigid
    // motion.
    for (int k = 0; k < 6; ++k) rate[k] = (plus[k].pos - minus[k].pos) / (2 * h);
    FrameState a, b;
    ASSERT_EQ(Forward(*core, plus, 1, a), 0);
    ASSERT_EQ(Forward(*core, minus, 1, b), 0);
    const H4 dt = (1.0 / (2 * h)) * (geotest::ToH4(a.pose) - geotest::ToH4(b.pose));
    FrameState mid;
    ASSERT_EQ(Forward(*core, at, 1, mid), 0);
    // The derivative of a pose times its inverse has the cross-product matrix of the angular
    // velocity in its upper left block: x at (2, 1), y at (0, 2) and z at (1, 0).
    const H4 w = dt * geotest::RigidInverse(geotest::ToH4(mid.pose));
    // Rows: the tool origin's velocity, then the angular velocity.
    const double want[6] = {dt(0, 3), dt(1, 3), dt(2, 3), w(2, 1), w(0, 2), w(1, 0)};
    for (uint32_t r = 0; r < 6; ++r) {
        double got = 0.0;
        for (uint32_t i = 0; i < 6; ++i) got += jacobian[1 + r * 6 + i] * rate[i];
        EXPECT_NEAR(got, want[r], 1e-7) << r;
    }
}

// The Jacobian follows the solution the core's own record selects (its second here): both row kinds times
// the hook rates of a rigid payload motion against central differences of the forward with that record.
TEST_F(AttachTruth, JacobianFollowsTheSolutionOfTheCoresRecord) {
    AddTranslationNodes(3);
    const Frame3x4 frames[3] = {At({-1, 0, 0.5}), At({2, 0, 0}), At({0.5, 0, -1})};
    auto core = MakeAttachment<KyAttach_XYZCB>(frames, 3);
    const uint32_t n = 9;
    // The chain ends of a payload moving along s.
    auto ends = [&](double s, CoordinateJet* jets) {
        // Position and both angles vary with s together, so the translational and the angular rows
        // are all exercised.
        FrameState target = {PayloadPose({1 + 0.4 * s, 2 - 0.1 * s, 3 + 0.3 * s}, 0.4 + 0.7 * s, 0.3 - 0.5 * s),
                             {}, {}, {}};
        ASSERT_EQ(Inverse(*core, target, 1, jets), 0);
        // Keeps the positions only, so that nothing but the difference of positions enters the
        // rates.
        for (uint32_t k = 0; k < n; ++k) jets[k] = {jets[k].pos, 0, 0, 0};
    };
    // Set before either Jacobian is requested, as they take the solution from this record. The
    // forwards used for the comparison pass solution 1 explicitly and so evaluate the same branch.
    core->GetEvaluationRecord().forwardData = {1, 0};
    CoordinateJet at[16] = {}, plus[16] = {}, minus[16] = {};
    const double h = 1e-6;
    ends(0.0, at);
    ends(h, plus);
    ends(-h, minus);
    double q[16] = {}, rate[16] = {};
    for (uint32_t k = 0; k < n; ++k) {
        q[k] = at[k].pos;
        rate[k] = (plus[k].pos - minus[k].pos) / (2 * h);
    }
    RtVector<double> twists, rows;
    ASSERT_EQ(core->GetTwistJacobian(q, twists), 0);
    ASSERT_EQ(core->GetChartJacobian(q, rows), 0);
    const uint32_t e = core->GetChartDofCount();
    ASSERT_EQ(twists.Count(), 1u + 6u * n);
    ASSERT_EQ(rows.Count(), 1u + e * n);
    FrameState a, b, mid;
    ASSERT_EQ(Forward(*core, plus, 1, a, 1), 0);
    ASSERT_EQ(Forward(*core, minus, 1, b, 1), 0);
    ASSERT_EQ(Forward(*core, at, 1, mid, 1), 0);
    const H4 dt = (1.0 / (2 * h)) * (geotest::ToH4(a.pose) - geotest::ToH4(b.pose));
    const H4 w = dt * geotest::RigidInverse(geotest::ToH4(mid.pose));
    const double want[6] = {dt(0, 3), dt(1, 3), dt(2, 3), w(2, 1), w(0, 2), w(1, 0)};
    for (uint32_t r = 0; r < 6; ++r) {
        double got = 0.0;
        for (uint32_t i = 0; i < n; ++i) got += twists[1 + r * n + i] * rate[i];
        EXPECT_NEAR(got, want[r], 1e-6) << r;
    }
    RtSharedPtr<CMcsChart> chart = CreateMcsChart(core->GetMcsChartType());
    ASSERT_TRUE(chart);
    double cp[16], cm[16];
    McsChartRequest request = MakeMcsChartRequest(kMcsModeZero, kMcsWrapNone, kMcsOrdersPos);
    const McsConfiguration config = MakeMcsConfiguration();
    ASSERT_EQ(chart->ConvertFromPose(&request, &a.pose, &config, cp), 0);
    // The request is handed over through a non-const pointer, so it is built afresh for the second
    // conversion.
    request = MakeMcsChartRequest(kMcsModeZero, kMcsWrapNone, kMcsOrdersPos);
    ASSERT_EQ(chart->ConvertFromPose(&request, &b.pose, &config, cm), 0);
    // Rows from 3 on are angles. If one crosses from pi to -pi between the two samples, the plain
    // difference would be off by a full turn, which 2 * h would magnify to about 3.1e6; the
    // remainder removes it.
    for (uint32_t r = 0; r < e; ++r) {
        // The angles modulo a full turn.
        const double d = (r >= 3 ? std::remainder(cp[r] - cm[r], 2.0 * M_PI) : cp[r] - cm[r]) / (2 * h);
        double got = 0.0;
        for (uint32_t i = 0; i < n; ++i) got += rows[1 + r * n + i] * rate[i];
        // The tolerance grows with the size of the derivative, because the error of a difference
        // quotient does too.
        EXPECT_NEAR(got, d, 1e-6 * (1.0 + std::fabs(d))) << r;
    }
}

TEST_F(AttachTruth, ChainForcesCarryTheHookShares) {
    AddTranslationNodes(2);
    // Distances 1 and 3 from the payload origin: shares 3/4 and 1/4.
    const Frame3x4 frames[2] = {At({-1, 0, 0}), At({3, 0, 0})};
    auto core = MakeAttachment<KyAttach_XYZC>(frames, 2);
    const double mass = 2.0;
    // The centre of mass is at the payload origin and the mass is 2. As the payload does not turn
    // in this test, its inertia of 0.5 has no effect on the forces.
    RigidBodyRecord body = {{0.5, 0.5, 0.5, 0, 0, 0, 0, 0, 0, mass}};
    ASSERT_EQ(core->SetRigidBody(body), 0);
    ASSERT_TRUE(core->HasDynamicsModel());
    // The payload translating with acceleration a: both chain ends move alike.
    const Vec3 a = {100.0, -50.0, 20.0};
    CoordinateJet jets[6];
    // The ends stand exactly at their hook positions, so the payload is at the origin and not
    // turned.
    const double start[6] = {-1, 0, 0, 3, 0, 0};
    // i % 3 gives both chains the same acceleration, which keeps the payload from turning.
    for (uint32_t i = 0; i < 6; ++i) jets[i] = {start[i], 0.0, (&a.x)[i % 3], 0.0};
    double forces[6] = {};
    KinEvalRequest request = core->GetDefaultRequest();
    request.orders[0] = request.orders[1] = request.orders[2] = 1;
    ASSERT_EQ(core->InverseDynamicsFromDofs(request, jets, forces), 0);
    // Newton: the payload needs m (a - g), split 3/4 and 1/4.
    const Vec3 g = graph->GetGravityVector();
    const Vec3 need = mass * (a - g);
    // From the distances 1 and 3: 1 - 1/4 and 1 - 3/4. The moments of these shares about the
    // payload origin cancel, since -1 * 3/4 + 3 * 1/4 = 0, so a pure translation asks for no
    // further hook forces.
    const double share[2] = {0.75, 0.25};
    for (uint32_t i = 0; i < 2; ++i) {
        // Virtual work per chain: f . dp for a unit move of each joint.
        EXPECT_NEAR(forces[3 * i + 0], share[i] * need.x, 1e-9) << i;
        EXPECT_NEAR(forces[3 * i + 1], share[i] * need.y, 1e-9) << i;
        EXPECT_NEAR(forces[3 * i + 2], share[i] * need.z, 1e-9) << i;
    }
}

TEST_F(AttachTruth, TurningPayloadAddsTheMomentShares) {
    AddTranslationNodes(2);
    const Frame3x4 frames[2] = {At({-1, 0, 0}), At({3, 0, 0})};
    auto core = MakeAttachment<KyAttach_XYZC>(frames, 2);
    const double mass = 2.0, izz = 5.0;
    RigidBodyRecord body = {{1.0, 1.0, izz, 0, 0, 0, 0, 0, 0, mass}};
    ASSERT_EQ(core->SetRigidBody(body), 0);
    // The payload at p turned by c about z, moving at v, a and turning at w, alpha.
    const Vec3 p = {5, -2, 1}, v = {3, 1, -2}, a = {40, -10, 5};
    const double c = 0.6, w = 1.5, alpha = -4.0;
    // Angular velocity and acceleration are both along z, the one axis this class can turn about.
    const Vec3 wz = {0, 0, w}, az = {0, 0, alpha};
    CoordinateJet jets[6];
    Vec3 r[2];
    for (uint32_t i = 0; i < 2; ++i) {
        r[i] = frames[i].t;
        TransformPoint(PayloadPose({0, 0, 0}, c, 0.0), r[i]);
        const Vec3 at = p + r[i];
        // Rigid body motion of a hook point: the turning adds w x r to the velocity, and to the
        // acceleration alpha x r plus the centripetal w x (w x r). Leaving out the last part would
        // make the joints describe another motion.
        const Vec3 vi = v + Cross(wz, r[i]);
        const Vec3 ai = a + Cross(az, r[i]) + Cross(wz, Cross(wz, r[i]));
        for (int k = 0; k < 3; ++k) jets[3 * i + k] = {(&at.x)[k], (&vi.x)[k], (&ai.x)[k], 0.0};
    }
    double forces[6] = {};
    KinEvalRequest request = core->GetDefaultRequest();
    request.orders[0] = request.orders[1] = request.orders[2] = 1;
    ASSERT_EQ(core->InverseDynamicsFromDofs(request, jets, forces), 0);
    // Newton-Euler of the payload about its origin (the centre of mass).
    const Vec3 g = graph->GetGravityVector();
    const Vec3 force = mass * (a - g);
    // The spin is about a principal axis, so there is no gyroscopic part and the moment is 5 * -4
    // = -20 about z.
    const Vec3 moment = {0, 0, izz * alpha};
    const double d[2] = {1.0, 3.0};
    const double share[2] = {0.75, 0.25};
    for (uint32_t i = 0; i < 2; ++i) {
        // The moment is perpendicular to each r, so the second term has a moment of share * M
        // about the payload origin once divided by the squared distance. That gives -15 at the
        // hook at distance 1 and -5 at the one at distance 3, together the full -20.
        const Vec3 f = share[i] * force + (share[i] / (d[i] * d[i])) * Cross(moment, r[i]);
        // Per chain the joint forces do the work of its hook force: J = I here.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(forces[3 * i + k], (&f.x)[k], 1e-9) << i << " " << k;
    }
}

}  // namespace
