/*
 * Maps two joint turns to a tool orientation and back for four pairs of rotary axes, and supplies
 * the link frames and states. The joint jets are packed as the first two angles of a three-angle
 * sequence whose third angle is zero, so general Euler conversions do the work in both directions.
 * Forward then adds the pivot and tool offset, while Inverse drops the third angle and moves to
 * the other solution when the requested elbow asks for it. The kind picks the sequence, the axes
 * and the pivot height, which must agree with each other.
 */
#include "kinematics/serial12/two_rotary_axes.h"

#include "charts/kernels/euler_to_rotation.h"
#include "charts/kernels/rotation_to_euler.h"
#include "kinematics/kernels/frame_state_inverse.h"
#include "kinematics/serial12/two_axis_common.h"
#include "math/frames/angle_sequences.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"

#include <bit>
#include <cmath>

namespace {
namespace two_rotary_axes_detail {

constexpr double kPi = 3.14159265358979323846;

// Axis indices in joint order: 0 is x, 1 is y, 2 is z.
struct Axes {
    int first, second;
};
Axes AxesOf(TwoRotaryKind k) {
    switch (k) {
    case TwoRotaryKind::kCB: return {2, 1};
    case TwoRotaryKind::kCA: return {2, 0};
    case TwoRotaryKind::kBC: return {1, 2};
    default: return {0, 1};
    }
}

bool IsRaised(TwoRotaryKind k) { return k == TwoRotaryKind::kCB || k == TwoRotaryKind::kCA; }

Vec3 Unit(int axis) {
    Vec3 v = {0.0, 0.0, 0.0};
    (axis == 0 ? v.x : axis == 1 ? v.y : v.z) = 1.0;
    return v;
}

// Any index other than 0 or 1 is taken as z.
void RotationAbout(int axis, double angle, RotationMatrix& out) {
    if (axis == 0) RotationAboutX(out, angle);
    else if (axis == 1) RotationAboutY(out, angle);
    else RotationAboutZ(out, angle);
}

// A turn about the axis through c by the jet (twists in the parent).
void RevoluteFrameState(int axis, const Vec3& c, const CoordinateJet& q, FrameState& out) {
    IdentityFrameState(out);
    // The complete pose, position included, must be in place before the twists, because
    // TransformTwist uses it to carry them into the parent. The axis stays fixed in the parent, so
    // each order needs its own joint derivative and no cross terms.
    RotationAbout(axis, q.pos, out.pose.R);
    out.pose.t = c;
    const Vec3 e = Unit(axis);
    out.vel = TransformTwist(out.pose, Twist{{0, 0, 0}, q.vel * e});
    out.acc = TransformTwist(out.pose, Twist{{0, 0, 0}, q.acc * e});
    out.jerk = TransformTwist(out.pose, Twist{{0, 0, 0}, q.jerk * e});
}

Vec3 PivotOf(TwoRotaryKind k, const COffsetFrameModel& m) { return {0.0, 0.0, IsRaised(k) ? m.p23 : 0.0}; }

// The rotation of (q1, q2, 0) in the class's sequence up to `top`.
void SequenceRotation(TwoRotaryKind k, const double* jets, int top, RotationState& r) {
    // Twelve values in four triples, one per order: angles, rates, accelerations, jerks. The third
    // entry of each triple belongs to the unused angle and is zero.
    const double *a = jets, *w = jets + 3, *al = jets + 6, *z = jets + 9;
    switch (k) {
    case TwoRotaryKind::kCB:
        if (top == 1) ConvertEulerToRotationPos_CBA(a, w, al, z, r);
        else if (top == 2) ConvertEulerToRotationPosVel_CBA(a, w, al, z, r);
        else if (top == 3) ConvertEulerToRotationPosVelAcc_CBA(a, w, al, z, r);
        else ConvertEulerToRotationPosToJerk_CBA(a, w, al, z, r);
        break;
    case TwoRotaryKind::kCA:
        if (top == 1) {
            // C-A-B is A-B-C with the axes renamed in a cycle, so the position is built as A-B-C
            // and its axes are permuted afterwards.
            SinCos3 cache;
            RotationFromAnglesXYZ(Vec3{a[0], a[1], 0.0}, cache, r.R);
            PermuteRotationAxesCyclic(r.R, false);
        } else if (top == 2) {
            ConvertEulerToRotationPosVel_CAB(a, w, al, z, r);
        } else if (top == 3) {
            ConvertEulerToRotationPosVelAcc_CAB(a, w, al, z, r);
        } else {
            ConvertEulerToRotationPosToJerk_CAB(a, w, al, z, r);
        }
        break;
    case TwoRotaryKind::kBC:
        if (top == 1) ConvertEulerToRotationPos_BCA(a, w, al, z, r);
        else if (top == 2) ConvertEulerToRotationPosVel_BCA(a, w, al, z, r);
        else if (top == 3) ConvertEulerToRotationPosVelAcc_BCA(a, w, al, z, r);
        else ConvertEulerToRotationPosToJerk_BCA(a, w, al, z, r);
        break;
    default:
        if (top == 1) {
            // Fills the rotation alone; the angular terms keep the zeros the caller set.
            SinCos3 cache;
            RotationFromAnglesXYZ(Vec3{a[0], a[1], 0.0}, cache, r.R);
        } else if (top == 2) {
            ConvertEulerToRotationPosVel_ABC(a, w, al, z, r);
        } else {
            // These two helpers produce a whole frame state, of which just the rotation and the
            // angular parts are taken over.
            FrameState f{};
            if (top == 3) FrameStateFromAngleJetsAcc(f, jets);
            else FrameStateFromAngleJets(f, jets);
            r.R = f.pose.R, r.w = f.vel.w, r.alpha = f.acc.w, r.zeta = f.jerk.w;
        }
        break;
    }
}

// Reads the three angles back in the layout SequenceRotation uses. The default is A-B-C, which is
// not the B-C sequence; Inverse returns before this call for that kind.
void SequenceAngles(TwoRotaryKind k, const RotationState& r, int top, double* jets) {
    double *a = jets, *w = jets + 3, *al = jets + 6, *z = jets + 9;
    switch (k) {
    case TwoRotaryKind::kCB:
        if (top == 1) ConvertRotationToEulerPos_CBA(r, a);
        else if (top == 2) ConvertRotationToEulerPosVel_CBA(r, a, w);
        else if (top == 3) ConvertRotationToEulerPosVelAcc_CBA(r, a, w, al);
        else ConvertRotationToEulerPosToJerk_CBA(r, a, w, al, z);
        break;
    case TwoRotaryKind::kCA:
        if (top == 1) ConvertRotationToEulerPos_CAB(r, a);
        else if (top == 2) ConvertRotationToEulerPosVel_CAB(r, a, w);
        else if (top == 3) ConvertRotationToEulerPosVelAcc_CAB(r, a, w, al);
        else ConvertRotationToEulerPosToJerk_CAB(r, a, w, al, z);
        break;
    default:
        if (top == 1) ConvertRotationToEulerPos_ABC(r, a);
        else if (top == 2) ConvertRotationToEulerPosVel_ABC(r, a, w);
        else if (top == 3) ConvertRotationToEulerPosVelAcc_ABC(r, a, w, al);
        else ConvertRotationToEulerPosToJerk_ABC(r, a, w, al, z);
        break;
    }
}

}  // namespace two_rotary_axes_detail
}  // namespace

double SupplementaryAngleSigned(double x) {
    // Zero takes the negative sign, so 0 maps to -pi, while 0.5 maps to 2.6416 and -0.5 to
    // -2.6416.
    const double s = x > 0.0 ? 1.0 : -1.0;
    // Clearing the sign bit gives the magnitude.
    const double magnitude = std::bit_cast<double>(std::bit_cast<uint64_t>(x) & 0x7FFFFFFFFFFFFFFFull);
    return s * std::fabs(two_rotary_axes_detail::kPi - magnitude);
}

void TwoRotaryJointFrameState(TwoRotaryKind kind, const COffsetFrameModel& m, const CoordinateJet* q, int top,
                              FrameState& out) {
    namespace d = two_rotary_axes_detail;
    // With no order requested the output keeps its previous contents, pose included.
    if (top == 0) return;
    // Orders that were not requested stay zero in the packed array.
    double jets[12] = {};
    for (int k = 0; k < top; ++k) {
        jets[3 * k] = JetOrder(q[0], k);
        jets[3 * k + 1] = JetOrder(q[1], k);
    }
    RotationState r{};
    d::SequenceRotation(kind, jets, top, r);
    // Rotations about axes through the pivot: linear parts -w x c.
    const Vec3 c = d::PivotOf(kind, m);
    out.pose.R = r.R;
    out.pose.t = c + Rotate(r.R, m.offsetVector);
    // The linear part is the velocity of the body point passing through the base origin, not that
    // of the tool point, so offsetVector does not appear. With the pivot at height 0.5 and a rate
    // of 2 about y it is (-1, 0, 0). The pivot is constant, so the higher orders take the same
    // form.
    if (top >= 2) out.vel = {Cross(c, r.w), r.w};
    if (top >= 3) out.acc = {Cross(c, r.alpha), r.alpha};
    if (top >= 4) out.jerk = {Cross(c, r.zeta), r.zeta};
}

int32_t TwoRotaryLinkFrames(TwoRotaryKind kind, const COffsetFrameModel& m, const CoordinateJet* jets,
                            FrameState* local, int32_t missing) {
    namespace d = two_rotary_axes_detail;
    // The caller passes its own class code, which lets the shared function report a missing
    // argument for the right class.
    if (jets == nullptr || local == nullptr) return missing;
    const d::Axes axes = d::AxesOf(kind);
    // Each state is relative to the one before it; nothing is accumulated here.
    FrameStateFromPose(m.baseFrame, local[0]);
    d::RevoluteFrameState(axes.first, d::PivotOf(kind, m), jets[0], local[1]);
    d::RevoluteFrameState(axes.second, Vec3{0.0, 0.0, 0.0}, jets[1], local[2]);
    // Offset first, then tool: both are fixed to the second link and form one constant end frame.
    Frame3x4 end = m.offsetFrame;
    PostMultiplyFrame(end, m.toolFrame);
    FrameStateFromPose(end, local[3]);
    return 0;
}

int32_t TwoRotaryConfiguration(const double* positions, McsConfiguration* config) {
    if (positions == nullptr) return 0;
    // Joint 1 at exactly 0 reports 2, even where Inverse reached it under a request for 1.
    return WriteElbowConfiguration(config, positions[0] > 0.0 ? 1 : 2);
}

template <TwoRotaryKind K>
int32_t KyTwoRotary<K>::Forward(const Model& m, CalcContext& context) {
    // The requested order passes straight through; order 0 makes the call return without writing.
    TwoRotaryJointFrameState(K, m, context.dofJets, TwoAxisHighestOrder(context.orderFlags),
                             context.mechanismFrameState);
    return 0;
}

template <TwoRotaryKind K>
int32_t KyTwoRotary<K>::Inverse(const Model&, CalcContext& context) {
    const int top = TwoAxisHighestOrder(context.orderFlags);
    // Tested before the kind, so a request without any order succeeds even where no inverse
    // exists.
    if (top == 0) return 0;
    if constexpr (K == TwoRotaryKind::kBC) {
        return kTwoRotaryNoInverse;
    } else {
        const FrameState& f = context.mechanismFrameState;
        // Just the orientation and angular terms are taken; the position and linear motion of the
        // target have no influence.
        const RotationState r = {f.pose.R, f.vel.w, f.acc.w, f.jerk.w};
        double angles[12] = {};
        two_rotary_axes_detail::SequenceAngles(K, r, top, angles);
        CoordinateJet* q = context.dofJets;
        for (int k = 0; k < top; ++k) {
            JetOrder(q[0], k) = angles[3 * k];
            JetOrder(q[1], k) = angles[3 * k + 1];
        }
        const bool first = ElbowOf(context.configRecord) == 1;
        // Zero satisfies both ranges and is never shifted.
        const bool shift = first ? q[0].pos < 0.0 : q[0].pos > 0.0;
        if (!shift) return 0;
        // The second solution, here for elbow 1: angles (-1, 0.5) become (2.1416, 2.6416). Both
        // pairs point the third sequence axis the same way.
        q[0].pos += first ? two_rotary_axes_detail::kPi : -two_rotary_axes_detail::kPi;
        q[1].pos = SupplementaryAngleSigned(q[1].pos);
        // The new angle is plus or minus pi less the old one, so its derivatives change sign,
        // while joint 1 was shifted by a constant and keeps its own. Position was replaced above,
        // so the loop starts at 1.
        for (int k = 1; k < top; ++k) JetOrder(q[1], k) = -JetOrder(q[1], k);
        return 0;
    }
}

template <TwoRotaryKind K>
void KyTwoRotary<K>::LinkFrames(const Model& m, const CalcContext& context, Frame3x4* links) {
    namespace d = two_rotary_axes_detail;
    if (links == nullptr) return;
    const d::Axes axes = d::AxesOf(K);
    // Missing jets mean the zero position here, whereas LinkStates leaves its output alone.
    const double q1 = context.dofJets != nullptr ? context.dofJets[0].pos : 0.0;
    const double q2 = context.dofJets != nullptr ? context.dofJets[1].pos : 0.0;
    links[1] = kIdentityFrame;
    d::RotationAbout(axes.first, q1, links[1].R);
    links[1].t = d::PivotOf(K, m);
    links[2] = kIdentityFrame;
    d::RotationAbout(axes.second, q2, links[2].R);
    // The offset without the tool frame, unlike the last state of TwoRotaryLinkFrames, which
    // includes both.
    links[3] = m.offsetFrame;
}

template <TwoRotaryKind K>
void KyTwoRotary<K>::LinkStates(const Model& m, const CalcContext& context, FrameState* links) {
    namespace d = two_rotary_axes_detail;
    if (links == nullptr || context.dofJets == nullptr) return;
    const d::Axes axes = d::AxesOf(K);
    FrameState joint;
    FrameStateFromPose(m.baseFrame, links[1]);
    d::RevoluteFrameState(axes.first, d::PivotOf(K, m), context.dofJets[0], joint);
    PostMultiplyFrameState(links[1], joint);
    // Link 2 continues from the finished link 1, so joint 1's motion is carried into it before
    // joint 2 is added.
    links[2] = links[1];
    d::RevoluteFrameState(axes.second, Vec3{0.0, 0.0, 0.0}, context.dofJets[1], joint);
    PostMultiplyFrameState(links[2], joint);
    links[3] = links[2];
    // The offset is rigid, so it moves the pose alone and the twists remain those of link 2.
    PostMultiplyFrame(links[3].pose, m.offsetFrame);
}

template <TwoRotaryKind K>
int32_t KyTwoRotary<K>::EvaluateForwardState(const Model& m, CalcContext& context) {
    // Checked before the shared helper runs, so that the code returned is the one of this class.
    if (context.dofJets == nullptr) return kMissingInput;
    return TwoAxisEvaluateForwardState<KyTwoRotary>(m, context);
}

// The member bodies are defined in this source file, so each kind must be instantiated here for
// other units to link against it; a new kind needs its own line.
template struct KyTwoRotary<TwoRotaryKind::kCB>;
template struct KyTwoRotary<TwoRotaryKind::kCA>;
template struct KyTwoRotary<TwoRotaryKind::kBC>;
template struct KyTwoRotary<TwoRotaryKind::kAB>;
