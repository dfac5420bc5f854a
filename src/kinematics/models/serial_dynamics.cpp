/*
 * Carries motion outward through a tree of link frames and wrenches back inward, the two halves of
 * a recursive Newton-Euler pass, along with the small lookups and matrix steps it needs. The
 * passes meet in the calculation context: TreeLinkStates fills the global link states from the
 * local ones and TreeLinkWrenches reads both, so the states have to be current first. Gravity
 * enters only as an acceleration of the base state.
 */
#include "kinematics/models/serial_dynamics.h"

#include "math/frames/exp_map.h"
#include "math/linalg/dense_solvers.h"

// Code 0x72 has a factor here but no component in JointForceComponent, so in SerialDynamics such a
// joint gets a nonzero force only from the class's own JointForce.
double DofForceFactor(uint16_t code) {
    switch (code) {
    case 0x11:
    case 0x21:
    case 0x31:
    case 0x72:
        return 0.001;
    case 0x44:
    case 0x54:
    case 0x64:
        return 1e-6;
    default:
        return 1.0;
    }
}

double JointForceComponent(uint16_t code, const Twist& wrench) {
    switch (code) {
    case 0x11: return wrench.v.x;
    case 0x21: return wrench.v.y;
    case 0x31: return wrench.v.z;
    case 0x44: return wrench.w.x;
    case 0x54: return wrench.w.y;
    case 0x64: return wrench.w.z;
    default: return 0.0;
    }
}

// The velocity terms remain at zero acceleration: a mass of 2 centred at the origin with v.v = (3,
// 0, 0) and v.w = (0, 0, 1) needs the force (0, 6, 0).
Twist BodyInertialWrench(const SpatialInertia& body, const Twist& v, const Twist& a) {
    const Twist ia = MultiplySpatialInertiaTwist(body, a);
    const Twist iv = MultiplySpatialInertiaTwist(body, v);
    // v x* (f, tau) = (w x f, w x tau + v x f).
    return {ia.v + Cross(v.w, iv.v), ia.w + Cross(v.w, iv.w) + Cross(v.v, iv.v)};
}

void TransposeSquareInPlace(double* matrix, uint32_t n) {
    // Stopping at j < i swaps each off-diagonal pair once; running over the full square would swap
    // it back.
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < i; ++j) {
            const double t = matrix[i * n + j];
            matrix[i * n + j] = matrix[j * n + i];
            matrix[j * n + i] = t;
        }
}

bool InvertSquareMatrix(double* a, double* b, uint32_t n) {
    DenseMatrix av{a, n, n};
    DenseMatrix bv{b, n, n};
    return InvertMatrixN(av, bv, kSerialDynamicsPivotTolerance) == 0;
}

FrameState DynamicsBaseState(const CalcContext& ctx) {
    FrameState base;
    IdentityFrameState(base);
    // Gravity (0, 0, -10) becomes a base acceleration of +10 along z, so a resting mass of 2 shows
    // a supporting force of 20. A null request means no gravity.
    if (ctx.request != nullptr && ctx.request->flags[1] != 0)
        base.acc.v = {-ctx.gravityVector[0], -ctx.gravityVector[1], -ctx.gravityVector[2]};
    return base;
}

void TreeLinkStates(const CKinModelBase& model, const uint8_t* parent, uint32_t links, const FrameState& base,
                    CalcContext& ctx) {
    for (uint32_t k = 0; k < links; ++k) {
        // Reads a state written earlier in this loop, so parent[k] < k must hold for every k above
        // 0.
        FrameState s = k == 0 ? base : ctx.globalLinkStates[parent[k]];
        PostMultiplyFrameStateAcc(s, ctx.localLinkStates[k]);
        ctx.globalLinkStates[k] = s;
    }
    // A copy, because TreeLinkWrenches needs the last link's global state without the parent's
    // motion.
    FrameState tool = ctx.globalLinkStates[links - 1];
    if (model.hasParent()) {
        FrameState p;
        model.GetParentFrameState(p);
        PostMultiplyFrameStateAcc(tool, p);
    }
    ctx.toolFrameState = tool;
}

Twist ComputeParentPointMotion(const CKinModelBase& model, const FrameState& s) {
    if (!model.hasParent()) return {};
    RigidBodyRecord record;
    model.parentNode->GetNodeLinkBody(0, record);
    const SpatialInertia body = std::bit_cast<SpatialInertia>(record);
    return BodyInertialWrench(body, InverseTransformTwist(s.pose, s.vel), InverseTransformTwist(s.pose, s.acc));
}

void TreeLinkWrenches(const CKinModelBase& model, const uint8_t* parent, uint32_t links, const Twist& external,
                      Twist* wrenches, CalcContext& ctx) {
    // Children follow their parents, so a backward walk has every child's
    // wrench added before its parent's is used.
    for (uint32_t i = 0; i < links; ++i) wrenches[i] = {};
    for (uint32_t i = links; i-- > 0;) {
        const FrameState& g = ctx.globalLinkStates[i];
        const Twist v = InverseTransformTwist(g.pose, g.vel);
        const Twist a = InverseTransformTwist(g.pose, g.acc);
        const SpatialInertia body = std::bit_cast<SpatialInertia>(model.GetLinkBody(i));
        const Twist own = BodyInertialWrench(body, v, a);
        Twist f = {wrenches[i].v + own.v, wrenches[i].w + own.w};
        if (i + 1 == links) {
            // A moving parent rides on the tool link: its base body moves
            // with it, and the wrench acts at the parent's current frame.
            Twist at = external;
            if (model.hasParent()) {
                const Twist carried = ComputeParentPointMotion(model, g);
                FrameState p;
                model.GetParentFrameState(p);
                at = TransformWrench(p.pose, external);
                at = {at.v + carried.v, at.w + carried.w};
            }
            f = {f.v + at.v, f.w + at.w};
        }
        // Until here the slot held only the children's sum; now it is the complete wrench that
        // joint forces are projected from.
        wrenches[i] = f;
        if (i == 0) {
            const Twist r = TransformWrench(ctx.localLinkStates[0].pose, f);
            const double w6[6] = {r.v.x, r.v.y, r.v.z, r.w.x, r.w.y, r.w.z};
            for (int c = 0; c < 6; ++c) ctx.baseReactionWrench[c] = w6[c];
        } else {
            const Twist up = TransformWrench(ctx.localLinkStates[i].pose, f);
            Twist& p = wrenches[parent[i]];
            p = {p.v + up.v, p.w + up.w};
        }
    }
}
