/*
 * Moves a payload's motion and load between the payload and the hook chains that carry it. Forward
 * runs the chains over consecutive slices of one joint-jet array, checks that their end frames fit
 * one rigid payload, and only then writes the payload state to context.mechanismFrameState.
 * Inverse reads that same field and fills the slices chain by chain, while the dynamics read it
 * too and so need a payload state in place first. The per-hook frames and pair angles sit in the
 * larger AttachContext around the base context. Hook order fixes the slice offsets throughout, and
 * the first negative code ends a run, leaving the results of earlier chains written.
 */
#include "kinematics/frames/attachments.h"

#include "charts/kernels/joint_steps.h"
#include "charts/kernels/scalar_jets.h"
#include "kinematics/kernels/frame_state_inverse.h"
#include "kinematics/kernels/jet_orders.h"
#include "kinematics/kernels/joint_frames.h"
#include "kinematics/models/serial_dynamics.h"
#include "math/frames/coordinate_jet.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"
#include "math/nearly_equal.h"

#include <cmath>
#include <numbers>

namespace {
namespace attachments_detail {

constexpr double kPi = std::numbers::pi;
constexpr double kAngleTolerance = 1e-12;
constexpr double kPoseRelTolerance = 1e-9;
constexpr double kPoseAbsTolerance = 1e-12;

// Valid only for a context allocated with kContextSize, where the CalcContext is the first member
// of an AttachContext. The contexts acquired from a hook chain's own side belong to that chain and
// must not be passed here.
AttachContext& Area(CalcContext& context) { return reinterpret_cast<AttachContext&>(context); }

// 0 (none asked), 1 position ... 4 jerk: the highest order the request asks.
uint32_t OrderOf(const CalcContext& context) {
    if (context.request == nullptr) return 0;
    // The search runs downward, so gaps below the highest order do not matter: orders {1, 0, 1, 0}
    // give 3, and velocity is then computed as well.
    for (uint32_t k = 4; k > 0; --k)
        if (context.request->orders[k - 1] != 0) return k;
    return 0;
}

// The twists above the order are zero.
void TruncateToOrder(FrameState& state, uint32_t order) {
    if (order < 4) state.jerk = {};
    if (order < 3) state.acc = {};
    if (order < 2) state.vel = {};
}

// Into [-pi, pi); the derivatives stay.
using jet_orders::WrapAngle;

// atan2 of two jets, the derivatives of the orders asked (0 above them).
CoordinateJet Atan2Jet(const CoordinateJet& y, const CoordinateJet& x, uint32_t order) {
    // The position is set here for every order, since order 0 or 1 calls none of the jet kernels
    // below. The kernels take the address of pos and work on the jet from there, so they rely on
    // pos, vel, acc and jerk lying in that sequence.
    CoordinateJet out = {std::atan2(y.pos, x.pos), 0.0, 0.0, 0.0};
    if (order == 2) Atan2JetPosVel(&out.pos, &y.pos, &x.pos);
    else if (order == 3) Atan2JetPosVelAcc(&out.pos, &y.pos, &x.pos);
    else if (order >= 4) Atan2JetPosToJerk(&out.pos, &y.pos, &x.pos);
    if (order < 4) out.jerk = 0.0;
    if (order < 3) out.acc = 0.0;
    if (order < 2) out.vel = 0.0;
    return out;
}

// The jets of p's origin (x, y, z) up to the order.
void OriginJets(const FrameState& p, uint32_t order, CoordinateJet* xyz) {
    Vec3 v = {0, 0, 0}, a = {0, 0, 0}, j = {0, 0, 0};
    // p's twists are spatial, so the velocity of its origin is not simply the linear part of the
    // twist; the kernel does that conversion. At order 1 it is skipped and the derivatives stay
    // zero.
    if (order >= 2) OriginVelAccJerkOfFrameState(p, v, a, j);
    if (order < 4) j = {0, 0, 0};
    if (order < 3) a = {0, 0, 0};
    xyz[0] = {p.pose.t.x, v.x, a.x, j.x};
    xyz[1] = {p.pose.t.y, v.y, a.y, j.y};
    xyz[2] = {p.pose.t.z, v.z, a.z, j.z};
}

// state := state Rz(c) with the joint's rates, up to the order.
void TurnAboutZ(FrameState& state, const CoordinateJet& c, uint32_t order) {
    // The kernels are chosen by order, so twists above the order are not updated. The caller
    // truncates the state first, which keeps them at zero instead of at values from before the
    // turn.
    if (order <= 1) PostRotateFrameAboutZ(state.pose, std::sin(c.pos), std::cos(c.pos));
    else if (order == 2) ApplyRevoluteZJointPosVel(state, &c.pos);
    else if (order == 3) ApplyRevoluteZJointPosVelAcc(state, &c.pos);
    else ApplyRevoluteZJointPosToJerk(state, &c.pos);
}

void TurnAboutY(FrameState& state, const CoordinateJet& b, uint32_t order) {
    if (order <= 1) PostRotateFrameAboutYByAngle(state.pose, b);
    else if (order == 2) AppendRevoluteYToFrameStateVel(state, b);
    else if (order == 3) AppendRevoluteYToFrameStateAcc(state, b);
    else AppendRevoluteYToFrameStateJerk(state, b);
}

// The chain's own settings with the orders the attachment is asked for.
KinEvalRequest ChainRequest(const CKinChain& chain, const CalcContext& context) {
    KinEvalRequest request = chain.GetDefaultRequest();
    // Without a request the chain's default orders would stand, but AttachForward and
    // AttachInverse have already returned in that case, because the order is then 0.
    if (context.request != nullptr)
        for (int k = 0; k < 4; ++k) request.orders[k] = context.request->orders[k];
    request.jointTorque = 0;
    // The attachment moves no axes: a chain's store leaves its axis slots.
    request.writeBack = 0;
    return request;
}

// A chain evaluated for the attachment: its check of the jets, then its
// node frames and result record take the evaluation, so a reader of the
// chain sees the state the attachment computed.
int32_t StoreHookChain(ITrafoDofSide& side, CalcContext& own, const CoordinateJet* q) {
    // The check comes before the store, so jets that the chain's model rejects never replace the
    // chain's stored result.
    const int32_t code = side.CheckModelWithJets(q);
    if (code < 0) return code;
    return side.StoreResultFromContext(own);
}

// Every hook chain's forward from its slice of the jets into its end frame.
int32_t EvaluateHookChains(const CAttachModel& m, CalcContext& context) {
    AttachContext& area = Area(context);
    CoordinateJet* q = context.dofJets;
    // q advances by each chain's DOF count, so hooks with 3 and 2 DOFs read jets 0 to 2 and 3 to
    // 4. The end frame goes to the slot of the same hook index.
    for (uint32_t i = 0; i < m.hookCount; ++i) {
        CKinChain& chain = *m.hooks[i].chain;
        ITrafoDofSide& side = *chain.GetDofSide();
        const KinEvalRequest request = ChainRequest(chain, context);
        CalcContext* own = side.AcquireContext(request);
        if (own == nullptr) return kTrafoNoFreeContext;
        int32_t code = RunForwardToFrameState(side, q, nullptr, area.endFrames[i], own);
        if (code >= 0) code = StoreHookChain(side, *own, q);
        // Released before the code is tested, so a failed evaluation or store still gives the
        // context back.
        side.ReleaseContext(own);
        if (code < 0) return code;
        q += m.hooks[i].dofCount;
    }
    return 0;
}

// Chain i's target from the payload's state into its slice of the jets.
int32_t SolveHookChains(const CAttachModel& m, CalcContext& context, uint32_t order) {
    AttachContext& area = Area(context);
    CoordinateJet* q = context.dofJets;
    const bool fullPose = m.kind() == AttachKind::kXyz;
    for (uint32_t i = 0; i < m.hookCount; ++i) {
        FrameState& target = area.endFrames[i];
        // Works on a copy, since the steps below change the target and the next hook must start
        // from the unchanged payload state.
        target = context.mechanismFrameState;
        if (!fullPose) TruncateToOrder(target, order);
        // Only the pose is multiplied: the twists are spatial, and a frame fixed to the payload
        // shares the payload's spatial twist. This has to precede the reduction to translation,
        // which needs the hook point's position to find that point's velocity.
        PostMultiplyFrame(target.pose, m.hooks[i].hookFrame);
        // The chain gets its hook point; its end's orientation is its own.
        if (!fullPose) ReduceToTranslationalMotion(target);
        CKinChain& chain = *m.hooks[i].chain;
        ITrafoDofSide& side = *chain.GetDofSide();
        const KinEvalRequest request = ChainRequest(chain, context);
        CalcContext* own = side.AcquireContext(request);
        if (own == nullptr) return kTrafoNoFreeContext;
        own->torqueFlag = 0;
        int32_t code = RunInverseFromFrameState(side, target, nullptr, q, nullptr, own);
        if (code >= 0) code = side.StoreResultFromContext(*own);
        side.ReleaseContext(own);
        if (code < 0) return code;
        q += m.hooks[i].dofCount;
    }
    return 0;
}

// E_i relative to E_0 with the twists of that relative motion.
FrameState RelativeEndFrame(const FrameState& e0, const FrameState& ei) {
    // Gives E_0^-1 E_i. Both states move, so the inverse is taken of the whole state and not of
    // the pose alone; otherwise the motion of E_0 would be missing from the pair angle's rates.
    FrameState p = InvertFrameState(e0);
    PostMultiplyFrameState(p, ei);
    return p;
}

Frame3x4 RelativeHookFrame(const CAttachModel& m, uint32_t i) {
    // H_0^-1 H_i, constant because both hooks are fixed to the payload. It is the counterpart of
    // the relative end frame: the pair angles are the turn that brings this frame's origin onto
    // that one's.
    Frame3x4 h = m.hooks[i].hookFrame;
    PreMultiplyFrameInverse(h, m.hooks[0].hookFrame);
    return h;
}

bool AnglesAgree(double a, double b) { return IsNearlyEqual(a, b, kAngleTolerance, kAngleTolerance); }

int32_t ForwardWithAngles(const CAttachModel& m, CalcContext& context, uint32_t order) {
    AttachContext& area = Area(context);
    const bool withB = m.kind() == AttachKind::kXyzcb;
    // A turn angle is measured between two hook points, so a single hook cannot determine it.
    if (m.hookCount < 2) return kAttachHookFault;
    int32_t code = EvaluateHookChains(m, context);
    if (code < 0) return code;
    // The low 32 bits of forwardData->a select the solution, and the value 1 means the second one.
    // Without B, or without forward data, the first is used.
    const bool second = withB && context.forwardData != nullptr &&
                        static_cast<uint32_t>(context.forwardData->a & 0xFFFFFFFFu) == 1;
    for (uint32_t i = 1; i < m.hookCount; ++i) {
        const Frame3x4 h = RelativeHookFrame(m, i);
        const FrameState p = RelativeEndFrame(area.endFrames[0], area.endFrames[i]);
        code = withB ? HookPairAnglesCB(h, p, order, second, area.pairC[i - 1], area.pairB[i - 1])
                     : HookPairAngleC(h, p, order, area.pairC[i - 1]);
        if (code < 0) return code;
    }
    // Pair 0 is the reference and the others must repeat its angles. With two hooks there is one
    // pair and the loop does not run; with four, pairs 1 and 2 are compared.
    for (uint32_t k = 1; k + 1 < m.hookCount; ++k) {
        if (!AnglesAgree(area.pairC[k].pos, area.pairC[0].pos)) return kAttachHookFault;
        if (withB && !AnglesAgree(area.pairB[k].pos, area.pairB[0].pos)) return kAttachHookFault;
    }
    // The payload hangs on hook 0: its end frame is turned by C, then by B about the turned y
    // axis, and the hook frame is taken off last. The angles' rates enter with the turns, whereas
    // removing the fixed hook frame changes only the pose.
    FrameState inner = area.endFrames[0];
    TruncateToOrder(inner, order);
    TurnAboutZ(inner, area.pairC[0], order);
    if (withB) TurnAboutY(inner, area.pairB[0], order);
    PostMultiplyFrameInverse(inner.pose, m.hooks[0].hookFrame);
    context.mechanismFrameState = inner;
    return 0;
}

// The pose is compared with a relative and an absolute tolerance. The twists get an absolute
// tolerance of zero, so their comparison scales with their size.
bool StatesAgree(const FrameState& a, const FrameState& b) {
    if (!IsNearlyEqualFrame(a.pose, b.pose, kPoseRelTolerance, kPoseAbsTolerance)) return false;
    const Twist* ta[3] = {&a.vel, &a.acc, &a.jerk};
    const Twist* tb[3] = {&b.vel, &b.acc, &b.jerk};
    for (int k = 0; k < 3; ++k)
        if (!IsNearlyEqualVec6(&ta[k]->v.x, &tb[k]->v.x, kPoseRelTolerance, 0.0)) return false;
    return true;
}

// Every hook carries the payload rigidly: all give one pose and one motion.
int32_t ForwardRigid(const CAttachModel& m, CalcContext& context, uint32_t order) {
    AttachContext& area = Area(context);
    // No hook gives no payload pose (not the context's stale end frame).
    if (m.hookCount == 0) return kAttachHookFault;
    int32_t code = EvaluateHookChains(m, context);
    if (code < 0) return code;
    // Turns each stored end frame into that hook's own proposal for the payload pose, in place.
    // After this the area no longer holds the chain ends. The twists need no change, being spatial
    // twists of one rigid body.
    for (uint32_t b = 0; b < m.hookCount; ++b) PostMultiplyFrameInverse(area.endFrames[b].pose, m.hooks[b].hookFrame);
    // With one hook there is nothing to compare and its proposal is taken as it is. On
    // disagreement the function returns before mechanismFrameState is written.
    for (uint32_t i = 1; i < m.hookCount; ++i)
        if (!StatesAgree(area.endFrames[i], area.endFrames[0])) return kAttachHookFault;
    FrameState inner = area.endFrames[0];
    TruncateToOrder(inner, order);
    context.mechanismFrameState = inner;
    return 0;
}

}  // namespace attachments_detail
}  // namespace

int32_t HookPairAnglesCB(const Frame3x4& h, const FrameState& p, uint32_t order, bool second, CoordinateJet& c,
                         CoordinateJet& b) {
    namespace d = attachments_detail;
    const Vec3& ht = h.t;
    const Vec3& pt = p.pose.t;
    // Turning about z and y keeps a point's distance from the origin, so unequal distances mean
    // that no pair of angles can join the two points.
    if (!IsNearlyEqual(Dot(ht, ht), Dot(pt, pt), 1e-12, 1e-12)) return kAttachHookFault;
    CoordinateJet xyz[3];
    d::OriginJets(p, order, xyz);
    c = d::Atan2Jet(xyz[1], xyz[0], order);
    // The angle of h is constant, so subtracting it shifts only the position and the derivatives
    // of the atan2 are already those of C. Wrapping is needed because a difference of two atan2
    // values can leave [-pi, pi).
    c.pos = d::WrapAngle(c.pos - std::atan2(ht.y, ht.x));
    CoordinateJet s, k, u, t;
    SinCosOfCoordinateJet(s, k, c);
    MultiplyCoordinateJets(u, k, xyz[0]);
    MultiplyCoordinateJets(t, s, xyz[1]);
    // u = cos(C) x + sin(C) y is the point's x coordinate after C is undone, with derivatives by
    // the product rule. For h = (1, 0, 0) and p = (0, 0.6, -0.8), C is pi/2, u is 0.6 and B =
    // atan2(0.8, 0.6), about 0.927.
    u = {u.pos + t.pos, u.vel + t.vel, u.acc + t.acc, u.jerk + t.jerk};
    const CoordinateJet minusZ = {-xyz[2].pos, -xyz[2].vel, -xyz[2].acc, -xyz[2].jerk};
    b = d::Atan2Jet(minusZ, u, order);
    b.pos = d::WrapAngle(b.pos - std::atan2(-ht.z, ht.x));
    // Both solutions reach the same point: in the example above, C = 3 pi/2 and B = 2.214 also
    // lead to (0, 0.6, -0.8). C's rates stay because pi is constant, while B's change sign. The
    // results are not wrapped again, so C lies in [0, 2 pi) and B in (0, 2 pi].
    if (second) {
        c.pos += d::kPi;
        b = {d::kPi - b.pos, -b.vel, -b.acc, -b.jerk};
    }
    return 0;
}

int32_t HookPairAngleC(const Frame3x4& h, const FrameState& p, uint32_t order, CoordinateJet& c) {
    namespace d = attachments_detail;
    const Vec3& ht = h.t;
    const Vec3& pt = p.pose.t;
    // Equal heights together with equal distances mean equal radii about z, which a turn about z
    // alone requires.
    if (!IsNearlyEqual(ht.z, pt.z, 1e-12, 1e-12)) return kAttachHookFault;
    if (!IsNearlyEqual(Dot(ht, ht), Dot(pt, pt), 1e-12, 1e-12)) return kAttachHookFault;
    RotationMatrix r = p.pose.R;
    PostMultiplyRotationTransposed(r, h.R);
    // r is the rotation left between the chain end and the hook frame, and m[8] is the cosine
    // between their z axes. Near 1 the axes coincide. The negated comparison also rejects a NaN.
    if (!(std::fabs(r.m[8] - 1.0) <= 1e-12)) return kAttachHookFault;
    CoordinateJet xyz[3];
    d::OriginJets(p, order, xyz);
    c = d::Atan2Jet(xyz[1], xyz[0], order);
    c.pos = d::WrapAngle(c.pos - std::atan2(ht.y, ht.x));
    return 0;
}

// A horizontal z axis, with m[8] exactly 0, counts as 2.
uint32_t ClassifyAttachPose(const Frame3x4& pose) { return pose.R.m[8] < 0.0 ? 1u : 2u; }

// Nearer hooks take more: distances 1 and 3 give S = 4 and shares 0.75 and 0.25. Distances 1, 1
// and 2 give 0.375, 0.375 and 0.25. A single hook is handled first, since n - 1 would be zero.
double HookForceWeight(double distance, double distanceSum, uint32_t hookCount) {
    if (hookCount <= 1) return 1.0;
    if (!(distanceSum > 0.0)) return 1.0 / static_cast<double>(hookCount);
    return ((distanceSum - distance) / distanceSum) / static_cast<double>(hookCount - 1);
}

int32_t AttachForward(const CAttachModel& model, CalcContext& context) {
    namespace d = attachments_detail;
    if (context.dofJets == nullptr) return kAttachHookFault;
    // With no order asked the call succeeds and leaves the payload state as it was. The null check
    // comes before this, so missing jets fail even then.
    const uint32_t order = d::OrderOf(context);
    if (order == 0) return 0;
    if (model.kind() == AttachKind::kXyz) return d::ForwardRigid(model, context, order);
    return d::ForwardWithAngles(model, context, order);
}

int32_t AttachInverse(const CAttachModel& model, CalcContext& context) {
    namespace d = attachments_detail;
    if (context.dofJets == nullptr) return kAttachHookFault;
    const uint32_t order = d::OrderOf(context);
    if (order == 0) return 0;
    return d::SolveHookChains(model, context, order);
}

int32_t AttachPayloadDynamics(const CAttachModel& model, CalcContext& context, double* forces) {
    namespace d = attachments_detail;
    const FrameState& payload = context.mechanismFrameState;
    const RotationMatrix& r = payload.pose.R;
    const uint32_t n = model.hookCount;
    double sum = 0.0;
    // The sum must be complete before the loop below, because each share depends on the distances
    // of all hooks.
    for (uint32_t i = 0; i < n; ++i) sum += std::sqrt(Dot(model.hooks[i].hookFrame.t, model.hooks[i].hookFrame.t));
    // The payload's wrench in its own axes, gravity as an acceleration of the base.
    const Twist vb = InverseTransformTwist(payload.pose, payload.vel);
    Twist as = payload.acc;
    // Subtracting gravity from the linear acceleration makes a resting payload still yield the
    // force that holds it up. The twists then go into the payload's axes, where its inertia is
    // constant.
    as.v = as.v - Vec3{context.gravityVector[0], context.gravityVector[1], context.gravityVector[2]};
    const Twist ab = InverseTransformTwist(payload.pose, as);
    const Twist wb = BodyInertialWrench(model.payloadBody(), vb, ab);
    // Back to base axes by rotation only, so the moment still refers to the payload origin, from
    // which the hook arms ri are measured.
    const Vec3 f = Rotate(r, wb.v);
    const Vec3 moment = Rotate(r, wb.w);
    CoordinateJet* q = context.dofJets;
    double* t = forces != nullptr ? forces : context.dofForces;
    for (uint32_t i = 0; i < n; ++i) {
        const HookEntry& hook = model.hooks[i];
        const Vec3 ri = Rotate(r, hook.hookFrame.t);
        const double di = std::sqrt(Dot(hook.hookFrame.t, hook.hookFrame.t));
        const double w = HookForceWeight(di, sum, n);
        // A hook at the payload origin takes its share of the force only.
        Vec3 fi = w * f;
        // Adds a force perpendicular to the arm that carries the hook's part of the moment. With
        // moment (0, 0, 2) and hooks at (1, 0, 0) and (-1, 0, 0), w is 0.5 and the forces are (0,
        // 1, 0) and (0, -1, 0), each giving 1 about z. The test also keeps di * di from being a
        // zero divisor.
        if (di > 0.0) fi = fi + (w / (di * di)) * Cross(moment, ri);
        // The chain takes the load at its end in base axes, about the base origin.
        const Vec3 at = payload.pose.t + ri;
        const Twist wrench = {fi, Cross(at, fi)};
        CKinChain& chain = *hook.chain;
        KinEvalRequest request = chain.GetDefaultRequest();
        // Only this flag is taken over from the attachment's request; the chain's defaults supply
        // the rest.
        if (context.request != nullptr) request.flags[1] = context.request->flags[1];
        CalcContext* own = chain.GetDofSide()->AcquireContext(request);
        if (own == nullptr) return kTrafoNoFreeContext;
        const int32_t code = chain.ChainInverseDynamics(q, &wrench, t, *own);
        chain.GetDofSide()->ReleaseContext(own);
        if (code < 0) return code;
        q += hook.dofCount;
        t += hook.dofCount;
    }
    return 0;
}

namespace {
namespace attachments_detail {

template <class T>
T* Advance(T* p, uint32_t n) {
    // A null array must stay null: adding an offset to it would hide from the coupling that the
    // array is absent.
    return p != nullptr ? p + n : nullptr;
}

// Runs step(chain, first actuator, first DOF) for every hook in order.
template <class Step>
int32_t ForEachChainSlice(const CAttachModel& model, Step step) {
    // Actuators and DOFs are counted separately because a chain may have different numbers of
    // each. After a hook with 3 actuators and 2 DOFs, the next starts at actuator 3 and DOF 2.
    uint32_t acs = 0;
    uint32_t dof = 0;
    for (uint32_t i = 0; i < model.hookCount; ++i) {
        const HookEntry& hook = model.hooks[i];
        const int32_t code = step(*hook.chain, acs, dof);
        if (code < 0) return code;
        acs += hook.acsCount;
        dof += hook.dofCount;
    }
    return 0;
}

}  // namespace attachments_detail
}  // namespace

int32_t AttachAcsToDof(const CAttachModel& model, const KinEvalRequest& request, const McsConfiguration* config,
                       const CoordinateJet* acsJets, const double* acsForces, CoordinateJet* dofJets,
                       double* dofForces) {
    namespace d = attachments_detail;
    // The step receives the actuator offset first and the DOF offset second, so the inputs here
    // move by a and the outputs by q.
    return d::ForEachChainSlice(model, [&](CKinChain& chain, uint32_t a, uint32_t q) {
        return chain.GetCoupling()->AcsToDof(request, config, d::Advance(acsJets, a), d::Advance(acsForces, a),
                                             d::Advance(dofJets, q), d::Advance(dofForces, q));
    });
}

int32_t AttachDofToAcs(const CAttachModel& model, const KinEvalRequest& request, const McsConfiguration* config,
                       const CoordinateJet* dofJets, const double* dofForces, CoordinateJet* acsJets,
                       double* acsForces) {
    namespace d = attachments_detail;
    // Same argument order as above with the roles exchanged: the inputs move by q and the outputs
    // by a.
    return d::ForEachChainSlice(model, [&](CKinChain& chain, uint32_t a, uint32_t q) {
        return chain.GetCoupling()->DofToAcs(request, config, d::Advance(dofJets, q), d::Advance(dofForces, q),
                                             d::Advance(acsJets, a), d::Advance(acsForces, a));
    });
}

RtSharedPtr<CTrafoCoreBase> CreateAttachCore(uint32_t classId) {
    switch (classId) {
    case kClassIdAttachXyzcb: return MakeShared<CTrafoCore<KyAttach_XYZCB>>();
    case kClassIdAttachXyzc: return MakeShared<CTrafoCore<KyAttach_XYZC>>();
    case kClassIdAttachXyz: return MakeShared<CTrafoCore<KyAttach_XYZ>>();
    // kClassIdRoboticHook is declared beside these three ids but has no core here, so it also gets
    // the empty handle.
    default: return {};
    }
}

// Each line pairs with an extern template declaration in the header. Without its partner here, a
// unit that uses that core would fail to link, so a new attachment class needs both.
template class CTrafoCoreDynamics<KyAttach_XYZCB>;
template class CTrafoCore<KyAttach_XYZCB>;
template class CTrafoCoreDynamics<KyAttach_XYZC>;
template class CTrafoCore<KyAttach_XYZC>;
template class CTrafoCoreDynamics<KyAttach_XYZ>;
template class CTrafoCore<KyAttach_XYZ>;
