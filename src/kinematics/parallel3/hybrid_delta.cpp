/*
 * Solves the four-axis delta by splitting it into a translating platform, handled by the
 * KyP3D_3CdeltaY kernels, and a tool axis turning about z at a fixed offset. Forward computes the
 * platform state from the arm jets and multiplies the tool axis on; Inverse reads the fourth angle
 * from the pose, strips the axis off and solves the arms for the remaining centre. The link and
 * dynamics methods repeat the same split, and the passive joints are computed from the platform
 * centre, not from the Tcp.
 */
#include "kinematics/parallel3/hybrid_delta.h"

#include "kinematics/kernels/frame_state_inverse.h"
#include "kinematics/kernels/jet_orders.h"
#include "kinematics/kernels/joint_frames.h"
#include "kinematics/parallel3/translating_platform.h"
#include "math/frames/coordinate_jet.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"

#include <cmath>

namespace {
namespace hybrid_delta_detail {

// The forward carries the fourth axis to acceleration only, so the inverse
// and the link states do too: a round trip then gives back the arm jerks.
CoordinateJet WithoutJerk(const CoordinateJet& q) { return {q.pos, q.vel, q.acc, 0.0}; }

}  // namespace hybrid_delta_detail
}  // namespace

const uint16_t* KyH4D_3CC::DofCodes() {
    static const uint16_t codes[4] = {0x54, 0x54, 0x54, 0x64};
    return codes;
}

const uint16_t* KyH4D_3CC::InternalJointCodes() { return MakeDofCodeList11(); }

void KyH4D_3CC::ToolAxisState(const Model& m, const CoordinateJet& q3, FrameState& out) {
    const Vec3& o = m.turnedAxisOffset;
    MakeRevoluteZFrameState(o.x, o.y, o.z, hybrid_delta_detail::WithoutJerk(q3), out);
}

// atan2 gives an angle in [-pi, pi], so whole turns are lost: a pose made with q3 = 3 pi/2 reads
// back as -pi/2. The z components of the twists serve directly as rates because the axis stays
// parallel to z.
CoordinateJet KyH4D_3CC::FourthAxisOf(const FrameState& tcp) {
    const RotationMatrix& r = tcp.pose.R;
    return {std::atan2(r(1, 0), r(0, 0)), tcp.vel.w.z, tcp.acc.w.z, 0.0};
}

void KyH4D_3CC::PlatformCentre(const Model& m, const FrameState& tcp, const CoordinateJet& q3, FrameState& out) {
    FrameState axis;
    ToolAxisState(m, q3, axis);
    FrameState back;
    InvertFrameStateInto(back, axis);
    // Only the angle about z enters: a tilt about x or y would carry o'.
    out = tcp;
    Frame3x4 turn;
    MakeRotationZFrame(0.0, 0.0, 0.0, q3.pos, turn);
    out.pose.R = turn.R;
    // Right-multiplying by the inverse axis state cancels both turn and offset. With o' = (50, 0,
    // 0), a Tcp at (150, 20, -600) gives the centre (100, 20, -600), whatever q3 is.
    PostMultiplyFrameState(out, back);
}

// A failed closure returns before out is written. With hooks, out already holds the closure's
// state when the refinement is called, and dof is passed on as modifiable, so callers that must
// keep their jets pass a copy.
int32_t KyH4D_3CC::PlatformState(const Model& m, CoordinateJet* dof, int order, FrameState& out,
                                 CalcContext& context) {
    CoordinateJet xyz[3] = {};
    const int32_t code = KyP3D_3CdeltaY::ClosureOrder(m, dof, order, xyz);
    if (code < 0) return code;
    FrameStateFromXyzJets(xyz, out);
    // The hooks are common to the three arms.
    if (m.hookFlag[0] != 0) return KyP3D_3CdeltaY::SolveForwardIterative(m, dof, out, order, context);
    return 0;
}

int32_t KyH4D_3CC::Forward(const Model& m, CalcContext& context) {
    const int top = TwoAxisHighestOrder(context.orderFlags);
    if (top == 0) return 0;
    FrameState& out = context.mechanismFrameState;
    // top counts orders while the kernels take the highest derivative index: top = 3 asks for
    // order 2, the acceleration.
    const int32_t code = PlatformState(m, context.dofJets, top - 1, out, context);
    if (code < 0) return code;
    double theta[3];
    GatherJetPositions(context.dofJets, theta, 3);
    // This must come before the tool axis is multiplied on, while out.pose.t is still the platform
    // centre; afterwards it is the Tcp.
    KyP3D_3CdeltaY::ComputePassiveJoints(m, theta, out.pose.t, context.auxOutputs);
    FrameState axis;
    ToolAxisState(m, context.dofJets[3], axis);
    PostMultiplyFrameState(out, axis);
    return 0;
}

int32_t KyH4D_3CC::Inverse(const Model& m, CalcContext& context) {
    const int top = TwoAxisHighestOrder(context.orderFlags);
    if (top == 0) return 0;
    const FrameState& s = context.mechanismFrameState;
    const CoordinateJet q3 = FourthAxisOf(s);
    // Only requested orders are written. The fourth axis is stored before the arms are solved, so
    // it has changed even when they fail.
    CoordinateJet& out = context.dofJets[3];
    out.pos = q3.pos;
    if (top >= 2) out.vel = q3.vel;
    if (top >= 3) out.acc = q3.acc;
    if (top >= 4) out.jerk = 0.0;
    FrameState centre;
    PlatformCentre(m, s, q3, centre);
    const int32_t code = KyP3D_3CdeltaY::SolveInverseOrder(m, centre, top - 1, context.dofJets);
    if (code < 0) return code;
    double theta[3];
    GatherJetPositions(context.dofJets, theta, 3);
    KyP3D_3CdeltaY::ComputePassiveJoints(m, theta, centre.pose.t, context.auxOutputs);
    return 0;
}

void KyH4D_3CC::LinkFrames(const Model& m, const CalcContext& context, Frame3x4* links) {
    if (links == nullptr || context.dofJets == nullptr) return;
    double theta[3], passive[kDeltaPassiveCount];
    GatherJetPositions(context.dofJets, theta, 3);
    // With the platform unturned, the Tcp is the centre plus o', so a plain subtraction gives the
    // centre without building the inverse axis state.
    const Vec3 p = context.mechanismFrameState.pose.t - m.turnedAxisOffset;
    KyP3D_3CdeltaY::ComputePassiveJoints(m, theta, p, passive);
    KyP3D_3CdeltaY::ComputeLinkFrames(m, theta, passive, links);
    const Vec3 axis = m.baseOffset + m.turnedAxisOffset;
    MakeRotationZFrame(axis.x, axis.y, axis.z, context.dofJets[3].pos, links[15]);
    links[16] = kIdentityFrame;
}

int32_t KyH4D_3CC::ComputeLinkJets(const Model& m, const CoordinateJet* dof, const FrameState& platform,
                                   FrameState* local, CalcContext& context) {
    if (dof == nullptr || local == nullptr) return kMissingInput;
    CoordinateJet passive[kDeltaPassiveCount] = {};
    // The passive positions are loaded from the context and stored back after the kernel, so the
    // context carries them from one evaluation to the next.
    for (uint32_t i = 0; i < kDeltaPassiveCount; ++i) passive[i].pos = context.auxOutputs[i];
    KyP3D_3CdeltaY::ComputePassiveJointJets(m, dof, platform, passive);
    for (uint32_t i = 0; i < kDeltaPassiveCount; ++i) context.auxOutputs[i] = passive[i].pos;
    Frame3x4 base = kIdentityFrame;
    m.GetBaseFrame(base);
    FrameStateFromPose(base, local[0]);
    KyP3D_3CdeltaY::ComputeLinkFrameStates(m, dof, passive, local);
    const Vec3 axis = m.baseOffset + m.turnedAxisOffset;
    MakeRevoluteZFrameState(axis.x, axis.y, axis.z, hybrid_delta_detail::WithoutJerk(dof[3]), local[15]);
    FrameStateFromPose(m.toolFrame, local[16]);
    return 0;
}

void KyH4D_3CC::LinkStates(const Model& m, const CalcContext& context, FrameState* links) {
    if (links == nullptr || context.dofJets == nullptr) return;
    FrameState centre;
    PlatformCentre(m, context.mechanismFrameState, context.dofJets[3], centre);
    CoordinateJet passive[kDeltaPassiveCount] = {};
    KyP3D_3CdeltaY::ComputePassiveJointJets(m, context.dofJets, centre, passive);
    FrameState local[kHybridDeltaLinkCount];
    KyP3D_3CdeltaY::ComputeLinkFrameStates(m, context.dofJets, passive, local);
    const Vec3 axis = m.baseOffset + m.turnedAxisOffset;
    MakeRevoluteZFrameState(axis.x, axis.y, axis.z, hybrid_delta_detail::WithoutJerk(context.dofJets[3]), local[15]);
    IdentityFrameState(local[16]);
    Frame3x4 base = kIdentityFrame;
    m.GetBaseFrame(base);
    FrameStateFromPose(base, links[0]);
    // The groups of 3, 3, 3 and 7 cover links 1 to 16 behind the base in links[0]; the last one
    // spans 10 to 16 and so ends with the tool axis and the tool.
    ComposeTrafoLinkTree(kLinkFrameGroups.data(), static_cast<uint32_t>(kLinkFrameGroups.size()), local, links);
}

int32_t KyH4D_3CC::EvaluateLinkFrames(const Model& m, const CoordinateJet* dof, FrameState* local,
                                      CalcContext& context) {
    if (dof == nullptr || local == nullptr) return kMissingInput;
    // The refinement works on the jets it is given, so on a copy.
    CoordinateJet jets[4];
    CopyCoordinateJets(jets, dof, 4);
    FrameState platform;
    // Order 2 is fixed here, independent of the context's order flags, so the link states get
    // accelerations.
    const int32_t code = PlatformState(m, jets, 2, platform, context);
    if (code < 0) return code;
    return ComputeLinkJets(m, jets, platform, local, context);
}

int32_t KyH4D_3CC::PassiveJointRates(const Model& m, const CoordinateJet* dof, double* rates, CalcContext& context) {
    // Three jets are enough, as the fourth axis does not move the platform centre. The copy keeps
    // the caller's jets unchanged, and order 1 suffices for rates. The caller's array needs room
    // for kDeltaPassiveCount values.
    CoordinateJet arms[3];
    CopyCoordinateJets(arms, dof, 3);
    FrameState platform;
    const int32_t code = PlatformState(m, arms, 1, platform, context);
    if (code < 0) return code;
    CoordinateJet passive[kDeltaPassiveCount] = {};
    KyP3D_3CdeltaY::ComputePassiveJointJets(m, arms, platform, passive);
    for (uint32_t k = 0; k < kDeltaPassiveCount; ++k) rates[k] = passive[k].vel;
    return 0;
}

int32_t KyH4D_3CC::DynamicsTerms(const Model& m, CalcContext& c, double* forces) {
    // Without a caller's array the forces go to the context's own dofForces.
    return Dynamics::InverseDynamics(m, c.dofJets, forces != nullptr ? forces : c.dofForces, Twist{}, c);
}

int32_t KyH4D_3CC::ForwardDynamicsTerms(const Model& m, CalcContext& c, const double* forces, CoordinateJet* jets) {
    return Dynamics::ForwardDynamics(m, forces, jets, Twist{}, c);
}
