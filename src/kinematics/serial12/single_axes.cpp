/*
 * Computes the motion of one joint, linear, rotary or placed by Denavit-Hartenberg parameters, for
 * the hooks that the KySingleAxis classes forward to. The model's kind selects the pose formula,
 * while the twists come straight from the joint's rates. SingleAxisJointState gives the bare joint
 * for the link functions; WriteSingleAxisMechanismState serves the forward and obeys the order
 * flags. The rotary tool offset is kept apart in SingleAxisEndOffset, so link code must append it
 * after the joint.
 */
#include "kinematics/serial12/single_axes.h"

#include "kinematics/base/forward_state.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"
#include "math/frames/frame_state_offsets.h"

namespace {
namespace single_axes_detail {

// The result has length s, not 1: axis 1 with s = 2.5 gives (0, 2.5, 0). An axis other than 0 or 1
// means z.
Vec3 UnitAlong(int axis, double s) {
    Vec3 v = {0.0, 0.0, 0.0};
    (axis == 0 ? v.x : axis == 1 ? v.y : v.z) = s;
    return v;
}

void RotationAbout(int axis, double angle, RotationMatrix& out) {
    if (axis == 0) RotationAboutX(out, angle);
    else if (axis == 1) RotationAboutY(out, angle);
    else RotationAboutZ(out, angle);
}

// 0 none, else 1 + the highest flagged order.
int HighestOrder(const uint8_t* flags) {
    // Searching downward makes the highest flag decide, whatever is unset below it: flags {1, 0,
    // 1, 0} give 3.
    for (int n = 3; n >= 0; --n)
        if (flags[n] != 0) return n + 1;
    return 0;
}

int32_t Missing(const CSingleAxisModel& m) {
    return static_cast<int32_t>(SingleAxisConstantsOf(m.kind()).missingInput);
}

bool IsDh(SingleAxisKind k) { return k == SingleAxisKind::kZdh || k == SingleAxisKind::kCdh; }

void DhPose(const CSingleAxisModel& m, double q, Frame3x4& out) {
    const bool prismatic = m.kind() == SingleAxisKind::kZdh;
    // The joint coordinate adds to one parameter only, d for Zdh or theta for Cdh. With d = 100
    // and q = 5 a Zdh joint uses 105 and its theta unchanged.
    DenavitHartenbergFrame(out, m.DhD() + (prismatic ? q : 0.0), m.DhTheta() + (prismatic ? 0.0 : q), m.DhA(),
                           m.DhAlpha());
}

// The joint's twist for a rate along (linear, Zdh) or about (rotary, Cdh) its axis.
Twist JointTwist(const CSingleAxisModel& m, double rate) {
    const int axis = SingleAxisIndex(m.kind());
    const bool linear = IsLinearSingleAxis(m.kind()) || m.kind() == SingleAxisKind::kZdh;
    const Vec3 e = UnitAlong(axis, rate);
    const Vec3 zero = {0.0, 0.0, 0.0};
    return linear ? Twist{e, zero} : Twist{zero, e};
}

}  // namespace single_axes_detail
}  // namespace

void SingleAxisJointState(const CSingleAxisModel& m, const CoordinateJet& q, FrameState& out) {
    namespace d = single_axes_detail;
    // The branches below set only part of the pose for linear and rotary axes, so the rest must
    // start as identity.
    IdentityFrameState(out);
    const int axis = SingleAxisIndex(m.kind());
    if (d::IsDh(m.kind())) d::DhPose(m, q.pos, out.pose);
    else if (IsLinearSingleAxis(m.kind())) out.pose.t = d::UnitAlong(axis, q.pos);
    else d::RotationAbout(axis, q.pos, out.pose.R);
    out.vel = d::JointTwist(m, q.vel);
    out.acc = d::JointTwist(m, q.acc);
    out.jerk = d::JointTwist(m, q.jerk);
}

void WriteSingleAxisMechanismState(const CSingleAxisModel& m, const CoordinateJet& q, const uint8_t* flags,
                                   FrameState& out) {
    namespace d = single_axes_detail;
    const int top = d::HighestOrder(flags);
    // Leaves out exactly as the caller had it; this must come before the reset in the DH branch.
    if (top == 0) return;
    if (d::IsDh(m.kind())) {
        // A DH joint clears the whole state first, so unflagged orders end as identity or zero.
        // Flags {0, 0, 1, 0} give an identity pose, zero velocity and jerk, and the acceleration
        // of q.
        IdentityFrameState(out);
        if (flags[0] != 0) d::DhPose(m, q.pos, out.pose);
        if (flags[1] != 0) out.vel = d::JointTwist(m, q.vel);
        if (flags[2] != 0) out.acc = d::JointTwist(m, q.acc);
        if (flags[3] != 0) out.jerk = d::JointTwist(m, q.jerk);
        return;
    }
    const int axis = SingleAxisIndex(m.kind());
    // Here the pose is written for whichever flag is set, and the twists up to the highest one.
    // The same flags {0, 0, 1, 0} write pose, velocity and acceleration, and jerk keeps its former
    // value.
    out.pose = kIdentityFrame;
    if (IsLinearSingleAxis(m.kind())) {
        out.pose.t = d::UnitAlong(axis, q.pos);
    } else {
        d::RotationAbout(axis, q.pos, out.pose.R);
        // Needs the rotation from the line before. A C axis at 90 degrees carries an offset of
        // (50, 0, 0) to (0, 50, 0).
        out.pose.t = Rotate(out.pose.R, m.ToolOffset());
    }
    if (top >= 2) out.vel = d::JointTwist(m, q.vel);
    if (top >= 3) out.acc = d::JointTwist(m, q.acc);
    if (top >= 4) out.jerk = d::JointTwist(m, q.jerk);
}

Frame3x4 SingleAxisEndOffset(const CSingleAxisModel& m) {
    Frame3x4 f = kIdentityFrame;
    if (IsRotarySingleAxis(m.kind())) f.t = m.ToolOffset();
    return f;
}

int32_t SingleAxisForward(const CSingleAxisModel& m, CalcContext& context) {
    if (context.dofJets == nullptr) return single_axes_detail::Missing(m);
    WriteSingleAxisMechanismState(m, context.dofJets[0], context.orderFlags, context.mechanismFrameState);
    return 0;
}

// The frame has turned the machine frame state into the mechanism's already.
int32_t SingleAxisInverse(const CSingleAxisModel& m, CalcContext& context) {
    if (context.dofJets == nullptr) return single_axes_detail::Missing(m);
    // A request without orders succeeds with nothing to solve; otherwise the caller gets the code
    // that tells it there is no closed form. The jets are not changed in either case.
    return single_axes_detail::HighestOrder(context.orderFlags) != 0 ? kSingleAxisNoInverse : 0;
}

void SingleAxisLinkFrames(const CSingleAxisModel& m, const CalcContext& context, Frame3x4* links) {
    if (links == nullptr) return;
    FrameState joint;
    // Null jets are taken as a joint at rest at zero, so the links are still filled.
    const CoordinateJet q = context.dofJets != nullptr ? context.dofJets[0] : CoordinateJet{0.0, 0.0, 0.0, 0.0};
    SingleAxisJointState(m, q, joint);
    links[1] = joint.pose;
    links[2] = SingleAxisEndOffset(m);
}

void SingleAxisLinkStates(const CSingleAxisModel& m, const CalcContext& context, FrameState* links) {
    if (links == nullptr) return;
    FrameState joint;
    const CoordinateJet q = context.dofJets != nullptr ? context.dofJets[0] : CoordinateJet{0.0, 0.0, 0.0, 0.0};
    SingleAxisJointState(m, q, joint);
    // These states accumulate from the base frame, whereas SingleAxisLinkFrames gives each link
    // relative to the one before.
    FrameStateFromPose(m.baseFrame, links[1]);
    PostMultiplyFrameState(links[1], joint);
    links[2] = links[1];
    PostMultiplyFrame(links[2].pose, SingleAxisEndOffset(m));
}

int32_t SingleAxisEvaluateLinkFrames(const CSingleAxisModel& m, const CoordinateJet* jets, FrameState* local) {
    if (jets == nullptr || local == nullptr) return single_axes_detail::Missing(m);
    FrameStateFromPose(m.baseFrame, local[0]);
    SingleAxisJointState(m, jets[0], local[1]);
    Frame3x4 end = SingleAxisEndOffset(m);
    // The offset comes first and the tool frame is then applied in the offset's axes; swapping
    // them would turn the offset by the tool's rotation.
    PostMultiplyFrame(end, m.toolFrame);
    FrameStateFromPose(end, local[2]);
    return 0;
}

int32_t SingleAxisEvaluateForwardState(const CSingleAxisModel& m, CalcContext& context) {
    const int32_t code = SingleAxisForward(m, context);
    // On failure the tool frame state is left alone, since the mechanism state it derives from was
    // not renewed.
    if (code < 0) return code;
    ToolFrameStateFromMechanism(m, context);
    return 0;
}

// The ids here must agree with classId in kSingleAxisConstants. They do not follow the order of
// the kinds: 0x0501008F is Cdh and 0x05010090 is Zdh. An unknown id yields an empty pointer, which
// the caller has to test for.
RtSharedPtr<CTrafoCoreBase> CreateSingleAxisCore(uint32_t classId) {
    switch (classId) {
    case 0x0501008C: return KyS1D_X::CreateCore();
    case 0x0501008D: return KyS1D_Y::CreateCore();
    case 0x0501008E: return KyS1D_Z::CreateCore();
    case 0x0501008A: return KyS1D_A::CreateCore();
    case 0x0501008B: return KyS1D_B::CreateCore();
    case 0x05010087: return KyS1D_C::CreateCore();
    case 0x05010090: return KyS1D_Zdh::CreateCore();
    case 0x0501008F: return KyS1D_Cdh::CreateCore();
    default: return {};
    }
}
