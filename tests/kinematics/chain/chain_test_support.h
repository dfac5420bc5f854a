// Stub nodes for the chain tests: a fixed moving frame (no DOF) and one-joint
// nodes (prismatic or revolute about x, y or z after a fixed offset), each
// optionally carrying one rigid body for the chain dynamics; and a graph
// fixture that builds them by id.
#pragma once

#include "kinematics/base/trafo_core.h"
#include "kinematics/base/trafo_test_support.h"
#include "kinematics/chain/kin_chain.h"
#include "kinematics/graph/kin_node_graph.h"
#include "kinematics/kernels/frame_state_inverse.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"

#include <gtest/gtest.h>

#include <cmath>

namespace chain_test {

// Configure writes one set of values to two places: the node's parameter block, which the kernel's
// Forward and Inverse read, and the core's own copy, which the dynamics passes read. The link pass
// runs from the base outwards and leaves the joint pose and the end state in the context; the
// wrench and energy passes work from those, so it has to run first on the same context. The
// fixture owns the graph and adds, connects and configures the nodes, parents before children.
struct StubModel : trafo_test::XyzcModel {
    Frame3x4 offset = kIdentityFrame;  // before the joint
    FrameState fixed = {kIdentityFrame, {}, {}, {}};  // the frame of a DOF-free node
    // Body on the node's end frame: mass, centre of mass, principal inertia.
    double mass = 0.0;
    Vec3 com = {0, 0, 0};
    // Taken about the centre of mass and along the end frame's axes, so the passes turn vectors
    // into that frame before applying it.
    Vec3 inertia = {0, 0, 0};
};

inline Vec3 UnitAxis(int axis) {
    return {axis == 0 ? 1.0 : 0.0, axis == 1 ? 1.0 : 0.0, axis == 2 ? 1.0 : 0.0};
}

inline RotationMatrix AxisRotation(int axis, double angle) {
    RotationMatrix r;
    if (axis == 0) RotationAboutX(r, angle);
    else if (axis == 1) RotationAboutY(r, angle);
    else RotationAboutZ(r, angle);
    return r;
}

// Kind 0: fixed frame; 1..3 prismatic x, y, z; 4..6 revolute x, y, z.
template <int Kind>
struct StubClass {
    using Model = StubModel;
    static constexpr uint32_t kDofCount = Kind == 0 ? 0 : 1;
    static constexpr int32_t kMissingInput = trafo_test::kMissing;
    // The pointer starts at this kind's own entry, so index 0 is the code of its single DOF.
    static const uint16_t* DofCodes() {
        static const uint16_t codes[7] = {0, 0x11, 0x21, 0x31, 0x44, 0x54, 0x64};
        return codes + Kind;
    }
    // The joint alone, without the offset. Its axis is constant and passes through the origin, so
    // every derivative lies along the axis and a revolute joint has no linear part.
    static void JointState(const CoordinateJet& q, FrameState& out) {
        out = {kIdentityFrame, {}, {}, {}};
        if constexpr (Kind >= 1 && Kind <= 3) {
            const Vec3 a = UnitAxis(Kind - 1);
            out.pose.t = q.pos * a;
            out.vel.v = q.vel * a;
            out.acc.v = q.acc * a;
            out.jerk.v = q.jerk * a;
        } else if constexpr (Kind >= 4) {
            const Vec3 a = UnitAxis(Kind - 4);
            out.pose.R = AxisRotation(Kind - 4, q.pos);
            out.vel.w = q.vel * a;
            out.acc.w = q.acc * a;
            out.jerk.w = q.jerk * a;
        }
    }
    static bool HasDynamicsModel(const Model& m) { return m.mass > 0.0; }
    static int32_t Forward(const Model& m, CalcContext& context) {
        if constexpr (Kind == 0) {
            context.mechanismFrameState = m.fixed;
        } else {
            FrameState joint;
            JointState(context.dofJets[0], joint);
            FrameState f = {m.offset, {}, {}, {}};
            // The joint moves in the axes of the offset. With an offset at (100, 0, 0) turned 90
            // degrees about z, a kind 1 joint at 5 puts the frame at (100, 5, 0).
            PostMultiplyFrameState(f, joint);
            context.mechanismFrameState = f;
        }
        return 0;
    }
    // Only the prismatic kinds solve alone (for the single-element chains).
    static int32_t Inverse(const Model& m, CalcContext& context) {
        if constexpr (Kind >= 1 && Kind <= 3) {
            FrameState local = context.mechanismFrameState;
            FrameState off = {m.offset, {}, {}, {}};
            // Taking the offset off from the left leaves the joint's own motion: offset x 100 and
            // target x 105 give q = 5 for kind 1.
            PreMultiplyFrameState(local, InvertFrameState(off));
            const int k = Kind - 1;
            const double c[4][3] = {{local.pose.t.x, local.pose.t.y, local.pose.t.z},
                                    {local.vel.v.x, local.vel.v.y, local.vel.v.z},
                                    {local.acc.v.x, local.acc.v.y, local.acc.v.z},
                                    {local.jerk.v.x, local.jerk.v.y, local.jerk.v.z}};
            // Rows are position and its three derivatives, columns x, y, z. Only the column of the
            // axis is read, so a target beside the line is projected onto it.
            context.dofJets[0] = {c[0][k], c[1][k], c[2][k], c[3][k]};
            return 0;
        }
        (void)m;
        (void)context;
        return static_cast<int32_t>(0x98118F86u);
    }
};

// A stub node with the chain's dynamics passes over its one body.
template <int Kind>
class StubCore : public CTrafoCore<StubClass<Kind>> {
public:
    using Base = CTrafoCore<StubClass<Kind>>;

    // Writes the model and starts the node (its frame is then held).
    int32_t Configure(const StubModel& values) {
        {
            // The inner block ends the edit before the node is stopped and started.
            auto edit = this->parameters().BeginParameterEdit();
            if (edit.block() == nullptr) return -1;
            StubModel& m = edit.block()->model;
            m.offset = values.offset;
            m.fixed = values.fixed;
            m.mass = values.mass;
            m.com = values.com;
            m.inertia = values.inertia;
            // Copied before the commit, so the passes already see the new values when the commit
            // rebuilds a chain over this node.
            model_ = values;
            const int32_t code = edit.Commit();
            if (code < 0) return code;
        }
        this->Stop();
        return this->Start();
    }

    int32_t ChainLinkPass(CalcContext& context, const FrameState& base, FrameState& end) override {
        if (failPasses) return static_cast<int32_t>(0x98118F00u);
        FrameState joint = base;
        PostMultiplyFrameState(joint, FrameState{model_.offset, {}, {}, {}});
        // Stored before the joint moves: the wrench pass needs the place and direction of the
        // axis, not the end frame.
        context.ownLinkPoses[0] = joint.pose;
        FrameState local;
        StubClass<Kind>::JointState(context.dofJets[0], local);
        end = joint;
        PostMultiplyFrameState(end, local);
        context.ownGlobalLinkStates[0] = end;
        return 0;
    }
    // Runs from the chain's end to its base: `in` is the wrench from beyond this node and `base`
    // adds the body's own. Here v is the force and w the moment about the world origin, so
    // wrenches of different nodes add without a shift.
    int32_t ChainWrenchPass(CalcContext& context, const Twist& in, double* forces, Twist& base) override {
        if (failPasses) return static_cast<int32_t>(0x98118F00u);
        const FrameState& s = context.ownGlobalLinkStates[0];
        const RotationMatrix& r = s.pose.R;
        const Vec3 c = s.pose.t + Rotate(r, model_.com);
        // The states give the velocity of the point at the world origin, so the body's own follows
        // from its position. Turning at 2 about z with c = (3, 0, 0) gives vc = (0, 6, 0) and, at
        // constant speed, ac = (-12, 0, 0).
        const Vec3 vc = s.vel.v + Cross(s.vel.w, c);
        const Vec3 ac = s.acc.v + Cross(s.acc.w, c) + Cross(s.vel.w, vc);
        // Gravity is not read in this pass; it can enter f only through the acceleration the
        // states carry.
        const Vec3 f = model_.mass * ac;
        // Ic in world coordinates applied to a vector: R diag(I) R^T x.
        auto inertia = [&](const Vec3& x) {
            const Vec3 local = RotateTransposed(r, x);
            return Rotate(r, Vec3{model_.inertia.x * local.x, model_.inertia.y * local.y, model_.inertia.z * local.z});
        };
        const Vec3 nc = inertia(s.acc.w) + Cross(s.vel.w, inertia(s.vel.w));
        base.v = in.v + f;
        base.w = in.w + nc + Cross(c, f);
        if constexpr (Kind >= 1) {
            const Frame3x4& joint = context.ownLinkPoses[0];
            // The remainder maps kinds 1 to 3 and 4 to 6 alike onto x, y, z: kind 6 gives 5 % 3 =
            // 2.
            const Vec3 a = Rotate(joint.R, UnitAxis((Kind - 1) % 3));
            // A revolute joint needs the moment about its own axis, so the part due to its
            // distance from the origin is taken off. A force of 10 in y at x = 3 has moment 30
            // about the origin and 30 - 10 = 20 about a z axis at x = 1.
            if constexpr (Kind <= 3) forces[0] = Dot(a, base.v);
            else forces[0] = Dot(a, base.w - Cross(joint.t, base.v));
        } else {
            (void)forces;
        }
        return 0;
    }

    // Kinetic energy of the body and its potential in the context's gravity.
    int32_t ChainLinkEnergy(CalcContext& context, double& kinetic, double& potential) override {
        if (failPasses) return static_cast<int32_t>(0x98118F00u);
        const FrameState& s = context.ownGlobalLinkStates[0];
        const RotationMatrix& r = s.pose.R;
        const Vec3 c = s.pose.t + Rotate(r, model_.com);
        const Vec3 vc = s.vel.v + Cross(s.vel.w, c);
        const Vec3 wl = RotateTransposed(r, s.vel.w);
        // Both energies are added to what the caller passes in, so a sum over the nodes has to
        // start from 0.
        kinetic += 0.5 * model_.mass * Dot(vc, vc) +
                   0.5 * (model_.inertia.x * wl.x * wl.x + model_.inertia.y * wl.y * wl.y +
                          model_.inertia.z * wl.z * wl.z);
        const Vec3 g = {context.gravityVector[0], context.gravityVector[1], context.gravityVector[2]};
        // Zero lies at the world origin: mass 3 at z = 2 under gravity (0, 0, -10) adds 60.
        potential -= model_.mass * Dot(g, c);
        return 0;
    }
    // With `axisLinked`, DOF 0's axis stands at `axisJet`.
    int32_t ReadAxisJets(CoordinateJet* jets) override {
        if (!axisLinked) return Base::ReadAxisJets(jets);
        jets[0] = axisJet;
        return 0;
    }

    // Makes the three dynamics passes return a negative code before they write anything, for tests
    // of how a chain passes on a failure.
    bool failPasses = false;
    bool axisLinked = false;
    CoordinateJet axisJet = {0.0, 0.0, 0.0, 0.0};

private:
    StubModel model_;
};

class ChainFixture : public ::testing::Test {
protected:
    RtSharedPtr<CKinNodeGraph> graph = CreateKinNodeGraph();

    void SetUp() override { graph->SetChainFactory(&ChainFactory()); }

    template <int Kind>
    RtSharedPtr<StubCore<Kind>> AddStub(uint32_t id, uint32_t parent, const StubModel& model) {
        RtSharedPtr<StubCore<Kind>> core = MakeShared<StubCore<Kind>>();
        core->AttachToGraph(graph, id);
        graph->AddKinematicNode(core, id);
        // Parent 0 means no parent; any other must already be in the graph.
        if (parent != 0) {
            EXPECT_EQ(graph->ConnectNodes(parent, id), 0);
        }
        // Comes last, so the node starts when it already has its id and its parent.
        EXPECT_EQ(core->Configure(model), 0);
        return core;
    }

    // Chains hold paths of cores, cores hold the graph.
    void TearDown() override {
        graph->RemoveAllChains();
        graph->RemoveAllNodes();
    }
};

inline StubModel OffsetModel(const Frame3x4& offset) {
    StubModel m;
    m.offset = offset;
    return m;
}

// The translation is not turned by the angle: 90 degrees about z with t = (100, 0, 0) keeps the
// origin at (100, 0, 0), while the new x axis points along y.
inline Frame3x4 MakeFrame(int axis, double angle, const Vec3& t) {
    Frame3x4 f = kIdentityFrame;
    f.R = AxisRotation(axis, angle);
    f.t = t;
    return f;
}

}  // namespace chain_test
