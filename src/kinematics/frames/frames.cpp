/*
 * Carries a chain through a frame node without DOFs. The link pass runs outward and multiplies the
 * base state by the node's local frame; the wrench pass runs back and adds inertial loads to the
 * wrench at the base. Both share one slot of the context, ownGlobalLinkStates[1], so the wrench
 * pass and the chain energy need a link pass on the same context first. They take the model's mass
 * from FrameEndBody, which refers it to the frame's end.
 */
#include "kinematics/frames/frames.h"

#include "kinematics/base/trafo_core_dynamics.h"
#include "kinematics/frames/ruk_circular.h"
#include "kinematics/models/serial_dynamics.h"
#include "math/frames/exp_map.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"
#include "math/frames/frame_state_offsets.h"

namespace {
namespace frames_detail {

// Where the link pass keeps the end for the wrench pass: the link-state
// area the chain's carving leaves alone.
FrameState& KeptEnd(CalcContext& context) { return context.ownGlobalLinkStates[1]; }

}  // namespace frames_detail
}  // namespace

int32_t FrameChainLinkPass(const CKinModelBase& model, int32_t innerCode, CalcContext& context,
                           const FrameState& base, FrameState& end) {
    FrameState local;
    IdentityFrameState(local);
    // A negative code means the class's step failed; local then stays the identity and the kept
    // end equals base.
    if (innerCode >= 0) RemoveBaseAndToolOffsets(model.OffsetSettings(), context.mechanismFrameState, local);
    end = base;
    PostMultiplyFrameStateAcc(end, local);
    frames_detail::KeptEnd(context) = end;
    // A moving parent carries the output on, as the node's own forward does;
    // the bodies stay with the frame's end before it.
    if (model.hasParent()) {
        FrameState parent;
        model.GetParentFrameState(parent);
        PostMultiplyFrameStateAcc(end, parent);
    }
    return innerCode;
}

SpatialInertia FrameEndBody(const CFrameModel& model) {
    // B T is the end's pose at rest, so the inner motion plays no part here and the body stays
    // constant in the end's axes.
    Frame3x4 rest = model.baseFrame;
    PostMultiplyFrame(rest, model.toolFrame);
    SpatialInertia body = model.massTotal();
    TransformSpatialInertia(body, rest);
    return body;
}

int32_t FrameChainParentWrench(const CKinModelBase& model, CalcContext& context, Twist& base) {
    if (!model.hasParent()) return 0;
    const FrameState& state = frames_detail::KeptEnd(context);
    const Twist carried = TransformWrench(state.pose, ComputeParentPointMotion(model, state));
    base.v = base.v + carried.v;
    base.w = base.w + carried.w;
    return 0;
}

int32_t FrameChainWrenchPass(const CFrameModel& model, CalcContext& context, const Twist& end, Twist& base) {
    base = end;
    FrameChainParentWrench(model, context, base);
    // Tested after the parent's share is in, so a node without mass data of its own still passes
    // that share on.
    if (!model.HasDynamicsParameters()) return 0;
    const FrameState& state = frames_detail::KeptEnd(context);
    SpatialInertia body = FrameEndBody(model);
    Frame3x4 world = state.pose;
    // The pose leads from the end to the world; its inverse is the world seen from the end, which
    // is the target frame the transform takes.
    InvertFrame(world);
    TransformSpatialInertia(body, world);
    // The world-fixed form: d/dt (M v) = M a + v x* (M v), M moving with the end.
    const Twist inertial = BodyInertialWrench(body, state.vel, state.acc);
    base.v = base.v + inertial.v;
    base.w = base.w + inertial.w;
    return 0;
}

void FrameLinkEnergy(const CFrameModel& model, const FrameState* links, const Vec3& gravity, bool withPotential,
                     double& kinetic, double& potential) {
    AddBodyEnergy(FrameEndBody(model), links[1], gravity, withPotential, kinetic, potential);
}

void FrameChainLinkEnergy(const CFrameModel& model, const CalcContext& context, double& kinetic, double& potential) {
    if (!model.HasDynamicsParameters()) return;
    const Vec3 g = {context.gravityVector[0], context.gravityVector[1], context.gravityVector[2]};
    // Without a request there is no gravity flag to read, so only the kinetic part is asked for.
    const bool withPotential = context.request != nullptr && context.request->flags[1] != 0;
    AddBodyEnergy(FrameEndBody(model), context.ownGlobalLinkStates[1], g, withPotential, kinetic, potential);
}

RtSharedPtr<CTrafoCoreBase> CreateFrameCore(uint32_t classId) {
    switch (classId) {
    case kClassIdT0DOffset: return MakeShared<CTrafoCore<KyT0D_Offset>>();
    case kClassIdT0DDisplacement: return MakeShared<CTrafoCore<KyT0D_Displacement>>();
    case kClassIdT1DLinear: return MakeShared<CTrafoCore<KyT1D_Linear>>();
    case kClassIdT2DDynamic: return MakeShared<CTrafoCore<KyT2D_Dynamic>>();
    case kClassIdFrameStatic: return MakeShared<CTrafoCore<KyFrame_Static>>();
    case kClassIdFrameTracking: return MakeShared<CTrafoCore<KyFrame_Tracking>>();
    case kClassIdRukCircular: return KyS1D_RukCircular::CreateCore();
    default: return {};
    }
}
