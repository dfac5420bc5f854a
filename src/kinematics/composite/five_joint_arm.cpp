/*
 * Computes the frame of a five-joint arm from its joint jets and the jets back from the frame, in
 * closed form up to jerk, and sets up the chart that goes with the arm. Forward and inverse
 * exchange the frame through the context's mechanismFrameState, in the arm's own base; base and
 * tool frames enter only through the link functions and the chart. Direction signs are applied on
 * the way into the forward and on the way out of the inverse, so the geometry between them sees
 * turned joints only. JointLinkStates has to describe the same chain as Forward, because the link
 * functions build on it.
 */
#include "kinematics/composite/five_joint_arm.h"

#include "kinematics/composite/composite_arm_steps.h"

#include "charts/base/chart_records.h"
#include "charts/classes/chart_factory.h"
#include "charts/classes/mcs_chart_classes.h"
#include "charts/kernels/frame_to_jets.h"
#include "charts/kernels/joint_steps.h"
#include "charts/kernels/scalar_jets.h"
#include "kinematics/base/forward_state.h"
#include "kinematics/kernels/frame_state_inverse.h"
#include "kinematics/kernels/jet_orders.h"
#include "kinematics/kernels/joint_frames.h"
#include "kinematics/kernels/serial_jets.h"
#include "math/frames/coordinate_jet.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"
#include "math/frames/frame_state_offsets.h"

#include <cmath>

namespace {
namespace five_joint_arm_detail {

// Below it the arm plane runs through the base axis.
constexpr double kLateralTolerance = 1e-12;
// A target z axis this close to vertical takes the Y-X-Z angles.
constexpr double kVerticalTolerance = 1e-12;
// A chart's first frame this close to z up or down keeps no rotation.
constexpr double kChartUprightTolerance = 1e-12;

using namespace composite_arm_steps;
using namespace jet_orders;

// Into [0, 2 pi).
double WrapPositive(double w) {
    // A value already in range comes back untouched. For -pi/2 the floor is -1, which adds one
    // turn and gives 3 pi/2.
    if (w < 0.0 || w >= kTwoPi) w -= std::floor(w / kTwoPi) * kTwoPi;
    return w;
}

// The signed jets j_i = s_i q_i.
void SignedJets(const CKyS5dCbbbcModel& m, const CoordinateJet* q, CoordinateJet* j) {
    // The sign scales the whole jet, rates included. As it is +1 or -1, the same scaling also
    // undoes itself, which is how InverseJets returns to the caller's joints.
    for (uint32_t i = 0; i < kCbbbcJointCount; ++i) j[i] = Scaled(q[i], m.Sign(i));
}

void AnglesYxz(int top, const FrameState& p, StackedJets6& s) {
    if (top >= 3) ConvertFrameToMcsJets_BAC(p, s);
    else if (top == 2) ConvertFrameToMcsJetsPosVelAcc_BAC(p, s);
    else if (top == 1) ConvertFrameToMcsJetsPosVel_BAC(p, s);
    else ConvertFramePoseToXyzAngles_BAC(p, s);
}

// The automatic front branch: whether the target's z axis points away
// from the base axis on the side the lateral offset puts the arm plane.
bool AutomaticFront(double lateral, const RotationMatrix& r, double px, double py) {
    // l is the angle from the azimuth of the z axis to that of the position, in [-pi, pi). The
    // half-pi test makes the answer the same for a z axis turned round: with lateral 0.1 and the
    // target at (1, 0.1), g = 0 gives l near 0.1 and g = pi gives l near -3.04, and both return
    // true.
    const double g = std::atan2(r(1, 2), r(0, 2));
    const double h = std::atan2(py, px);
    const double l = WrapPositive(WrapPositive(h - g + kPi) + kTwoPi) - kPi;
    return ((lateral > 0.0) != (l < 0.0)) != (std::fabs(l) > kHalfPi);
}

}  // namespace five_joint_arm_detail
}  // namespace

const uint16_t* KyS5D_CBBBC::DofCodes() {
    // One code per joint in chain order: 0x64 stands at the z turns, 0x54 at the y turns.
    // ArmJointForce indexes this table by joint to choose the wrench component, so the order must
    // follow the joints.
    static const uint16_t codes[kCbbbcJointCount] = {0x64, 0x54, 0x54, 0x54, 0x64};
    return codes;
}

void KyS5D_CBBBC::JointLinkStates(const Model& m, const CoordinateJet* q, FrameState* joints, FrameState& end) {
    namespace d = five_joint_arm_detail;
    CoordinateJet j[kCbbbcJointCount];
    d::SignedJets(m, q, j);
    // Each link holds the fixed offset that precedes its joint and then the turn. An arm length
    // therefore appears in the link after it, and the wrist length in the last joint, which leaves
    // nothing for the end but identity.
    MakeRevoluteZFrameState(0.0, 0.0, 0.0, j[0], joints[0]);
    MakeRevoluteYFrameState(m.shoulderOffset, m.lateralOffset, 0.0, j[1], joints[1]);
    MakeRevoluteYFrameState(0.0, 0.0, m.innerArmLength, j[2], joints[2]);
    MakeRevoluteYFrameState(0.0, 0.0, m.outerArmLength, j[3], joints[3]);
    MakeRevoluteZFrameState(0.0, 0.0, m.wristLength, j[4], joints[4]);
    IdentityFrameState(end);
}

int32_t KyS5D_CBBBC::Forward(const Model& m, CalcContext& c) {
    namespace d = five_joint_arm_detail;
    if (c.dofJets == nullptr) return kMissingInput;
    const int top = d::TopOrder(c.orderFlags);
    // No order asked for counts as success, and the stored frame is left alone.
    if (top < 0) return 0;
    CoordinateJet j[kCbbbcJointCount];
    d::SignedJets(m, c.dofJets, j);
    // The joint steps turn the carried state in place; a fixed offset along
    // the state's own axes leaves its spatial twists as they are.
    FrameState s;
    // The state starts at identity rather than at the base frame, so the result is relative to the
    // arm's own base. The steps below must keep this order, since each one acts on the axes left
    // by the one before.
    IdentityFrameState(s);
    d::RevoluteZStep(top, s, j[0]);
    TranslateFrameAlongOwnAxes(s.pose, m.shoulderOffset, m.lateralOffset, 0.0);
    const double lengths[3] = {m.innerArmLength, m.outerArmLength, m.wristLength};
    for (int k = 0; k < 3; ++k) {
        d::RevoluteYStep(top, s, j[k + 1]);
        TranslateFrameAlongOwnAxes(s.pose, 0.0, 0.0, lengths[k]);
    }
    d::RevoluteZStep(top, s, j[4]);
    c.mechanismFrameState = s;
    return 0;
}

int32_t KyS5D_CBBBC::InverseJets(const Model& m, const FrameState& in, const McsConfiguration* config, int top,
                                 CoordinateJet* out) {
    namespace d = five_joint_arm_detail;
    const FrameState target = d::TruncatedTarget(in, top);
    const RotationMatrix& R = target.pose.R;
    const double y = m.lateralOffset;
    CoordinateJet p[3];
    d::OriginJets(target, p);
    CoordinateJet e = {};
    // Without a lateral offset e stays zero and the azimuth alone gives joint 0. Otherwise e is
    // the angle by which the offset moves the target's azimuth off the arm plane.
    if (std::fabs(y) > d::kLateralTolerance) {
        const HRESULT r = d::OffsetAngle(top, y, p[0], p[1], e);
        if (r < 0) return r;
    }
    const int32_t frontSelector = config != nullptr ? config->half[1] : 0;
    // The automatic choice needs a lateral offset to decide by. Without one, selector 0 or a
    // missing record means back.
    const bool front = std::fabs(y) > d::kLateralTolerance && frontSelector == 0
                           ? d::AutomaticFront(y, R, p[0].pos, p[1].pos)
                           : frontSelector == 1;
    CoordinateJet q[kCbbbcJointCount] = {};
    d::Azimuth(top, p[1], p[0], q[0]);
    // For lateral 0.1 and the target at (1, 0.1) both the azimuth and e are about 0.0997: front
    // gives q0 = 0, back gives about 0.199 + pi. The half turn is constant, so it touches the
    // position only.
    if (front) {
        q[0] = d::Sum(q[0], e, -1.0);
    } else {
        q[0] = d::Sum(q[0], e);
        q[0].pos += d::kPi;
    }
    q[0].pos = WrapAngleToPi(q[0].pos);

    // The target seen from the frame turned by joint 0; the turn carries
    // joint 0's rates, so the arm plane's coordinates get their own rates.
    FrameState turned;
    RotationStateAboutZFromValues(turned, q[0].pos, q[0].vel, q[0].acc, q[0].jerk);
    FrameState plane = InvertFrameState(turned);
    PostMultiplyFrameState(plane, target);

    StackedJets6 angles;
    CoordinateJet pitch, roll;
    // With z vertical the first and last Z-Y-Z angles turn about the same line and cannot be told
    // apart. The test can use the untouched target because a turn about z does not change R(2, 2).
    if (std::fabs(std::fabs(R(2, 2)) - 1.0) < d::kVerticalTolerance) {
        d::AnglesYxz(top, plane, angles);
        pitch = d::StackedJet(angles, 3);
        roll = d::StackedJet(angles, 5);
    } else {
        d::AnglesZyz(top, plane, angles);
        pitch = d::StackedJet(angles, 4);
        roll = d::StackedJet(angles, 5);
        // The z axis out of the arm plane to the far side: the same axis
        // with the pitch mirrored and the roll half a turn on.
        if (std::fabs(angles.v[3]) > d::kHalfPi) {
            pitch = d::Scaled(pitch, -1.0);
            // The half turn goes towards zero to keep the roll within a turn's range: pitch 0.5
            // with roll 2.0 becomes -0.5 with about -1.14. The roll's rates need no change.
            roll.pos += roll.pos >= 0.0 ? -d::kPi : d::kPi;
        }
    }

    CoordinateJet w[3], sn, cs;
    d::OriginJets(plane, w);
    SinCosOfCoordinateJet(sn, cs, pitch);
    // Steps back from the flange along its z axis by the wrist length to the last pitch joint.
    // Height comes first and the horizontal coordinate second, because the pitch angles count from
    // the vertical.
    CoordinateJet wrist[2] = {d::Sum(w[2], cs, -m.wristLength), d::Sum(w[0], sn, -m.wristLength)};
    // The two-link solver expects its origin at the shoulder joint; a constant shift leaves the
    // rates alone.
    wrist[1].pos -= m.shoulderOffset;
    const bool otherElbow = config != nullptr && config->half[0] == 1;
    CoordinateJet arm[2] = {};
    const HRESULT r = d::TwoLink(top, m.innerArmLength, m.outerArmLength, otherElbow, wrist, arm);
    // out has not been written yet, so a failure here or above leaves the caller's jets as they
    // were.
    if (r < 0) return r;
    q[1] = arm[0];
    q[2] = arm[1];
    // The three pitch axes are parallel, so their angles add up to the flange's pitch: pitch 1.5
    // with q1 = 0.4 and q2 = 0.6 leaves 0.5. This must use the solver's joints, before wrapping
    // and signs.
    q[3] = d::Sum(d::Sum(pitch, q[1], -1.0), q[2], -1.0);
    q[4] = roll;
    for (uint32_t i = 0; i < kCbbbcJointCount; ++i) {
        q[i].pos = WrapAngleToPi(q[i].pos);
        q[i] = d::Scaled(q[i], m.Sign(i));
        // Orders above top are not copied, so they keep what the caller had in out.
        for (int k = 0; k <= top; ++k) d::At(out[i], k) = d::At(q[i], k);
    }
    return r;
}

int32_t KyS5D_CBBBC::Inverse(const Model& m, CalcContext& c) {
    namespace d = five_joint_arm_detail;
    if (c.dofJets == nullptr) return kMissingInput;
    const int top = d::TopOrder(c.orderFlags);
    if (top < 0) return 0;
    CoordinateJet q[kCbbbcJointCount];
    // Starts from the caller's jets, so the copy back after success returns the orders that were
    // not asked for unchanged.
    CopyCoordinateJets(q, c.dofJets, kCbbbcJointCount);
    const int32_t code = InverseJets(m, c.mechanismFrameState, c.configRecord, top, q);
    if (code < 0) return code;
    CopyCoordinateJets(c.dofJets, q, kCbbbcJointCount);
    return code;
}

int32_t KyS5D_CBBBC::SolutionConfiguration(const Model& m, const double* q, McsConfiguration* config) {
    namespace d = five_joint_arm_detail;
    if (q == nullptr || config == nullptr) return 0;
    // The selectors are read by the inverse, which solves for the turned
    // joints: they describe those.
    double j[kCbbbcJointCount];
    for (uint32_t i = 0; i < kCbbbcJointCount; ++i) j[i] = m.Sign(i) * q[i];
    // Matches the inverse, where half[0] == 1 asks for the negative elbow. A stretched arm, with
    // the angle exactly zero, counts as 2.
    config->half[0] = WrapAngleToPi(j[2]) < 0.0 ? 1 : 2;
    // The flange's signed distance from the base axis within the arm plane, wrist length included.
    // With the joints at zero it equals the shoulder offset, so 0.2 gives front and 0 gives 2.
    const double reach = ((std::sin(j[1]) * m.innerArmLength + m.shoulderOffset) +
                          std::sin(j[1] + j[2]) * m.outerArmLength) +
                         std::sin(j[1] + j[2] + j[3]) * m.wristLength;
    config->half[1] = reach > 0.0 ? 1 : 2;
    config->kind = kMcsConfigurationKind;
    config->turns[0] = 0;
    config->turns[1] = d::TurnCount(j[1] + j[2] + j[3]);
    config->turns[2] = 0;
    return 0;
}

// ---- links and dynamics ----

void KyS5D_CBBBC::LinkFrames(const Model& m, const CalcContext& c, Frame3x4* links) {
    composite_arm_steps::ArmLinkFrames<KyS5D_CBBBC>(m, c, links);
}

void KyS5D_CBBBC::LinkStates(const Model& m, const CalcContext& c, FrameState* links) {
    composite_arm_steps::ArmLinkStates<KyS5D_CBBBC>(m, c, links);
}

int32_t KyS5D_CBBBC::EvaluateLinkFrames(const Model& m, const CoordinateJet* jets, FrameState* local) {
    return composite_arm_steps::ArmEvaluateLinkFrames<KyS5D_CBBBC>(m, jets, local);
}

int32_t KyS5D_CBBBC::EvaluateForwardState(const Model& m, CalcContext& c) {
    return TwoAxisEvaluateForwardState<KyS5D_CBBBC>(m, c);
}

double KyS5D_CBBBC::JointForce(const Model& m, uint32_t joint, const Twist& wrench) {
    return composite_arm_steps::ArmJointForce<KyS5D_CBBBC>(m, joint, wrench);
}

int32_t KyS5D_CBBBC::DynamicsTerms(const Model& m, CalcContext& c, double* forces) {
    return composite_arm_steps::ArmDynamicsTerms<KyS5D_CBBBC>(m, c, forces);
}

int32_t KyS5D_CBBBC::ForwardDynamicsTerms(const Model& m, CalcContext& c, const double* forces, CoordinateJet* jets) {
    return composite_arm_steps::ArmForwardDynamicsTerms<KyS5D_CBBBC>(m, c, forces, jets);
}

// ---- chart and core ----

void KyS5D_CBBBC::ConfigureChart(const Model& m, const Frame3x4& first, const Frame3x4& second, CMcsChart& chart) {
    namespace d = five_joint_arm_detail;
    // The type is tested first because the static_cast below does no check of its own.
    if (chart.GetChartType() != kCbbbcChartType) return;
    auto& framed = static_cast<CMcsFramedParameterChart&>(chart);
    Frame3x4 base;
    m.GetBaseFrame(base);
    Frame3x4 f1 = first;
    PostMultiplyFrame(f1, base);
    Frame3x4 f2 = m.toolFrame;
    PostMultiplyFrame(f2, second);
    const Vec3 pivot = f1.t + Rotate(f1.R, m.baseOffset);
    if (m.hasParent()) {
        FrameState parent;
        m.GetParentFrameState(parent);
        PostMultiplyFrame(f2, parent.pose);
    }
    RotationMatrix r1 = f1.R;
    const double z = std::fabs(r1(2, 2));
    // This replaces r1 before the parameters are formed, as they must be measured along the same
    // axes that framed.left receives.
    if (z >= 1.0 - d::kChartUprightTolerance && z <= 1.0 + d::kChartUprightTolerance) r1 = kIdentityFrame.R;
    framed.left = {Frame3x4{r1, {0.0, 0.0, 0.0}}, 1};
    f2.t.z = 0.0;
    framed.right = {f2, 1};
    framed.parameters[0] = -m.lateralOffset;
    // The left frame carries no translation; the pivot's place goes in here as its coordinates
    // along r1's x and y axes. With r1 identity and the pivot at (0.5, 0.2, 1) they are 0.5 and
    // 0.2.
    framed.parameters[1] = Dot(Column(r1, 0), pivot);
    framed.parameters[2] = Dot(Column(r1, 1), pivot);
}

RtSharedPtr<CMcsChart> KyS5D_CBBBC::CreateChart(const Model* m, const Frame3x4& first, const Frame3x4& second) {
    RtSharedPtr<CMcsChart> chart = CreateMcsChart5D(kCbbbcChartType);
    if (chart && m != nullptr) ConfigureChart(*m, first, second, *chart);
    return chart;
}

RtSharedPtr<CTrafoCore<KyS5D_CBBBC>> KyS5D_CBBBC::CreateCore() { return MakeShared<CTrafoCore<KyS5D_CBBBC>>(); }

RtSharedPtr<CMcsChart> CreateCbbbcChart(CTrafoCore<KyS5D_CBBBC>& core, const Frame3x4& first,
                                        const Frame3x4& second) {
    // The guard must outlive the call below, which reads the model through a pointer into it. The
    // chart keeps values, not that pointer.
    ActiveModelGuard<CKinParamBlock<CKyS5dCbbbcModel>> guard(core.parameters());
    return KyS5D_CBBBC::CreateChart(guard.result() < 0 ? nullptr : &guard->model, first, second);
}

RtSharedPtr<CMcsChart> KyS5D_CBBBC::CreateWorkspaceChart(CTrafoCore<KyS5D_CBBBC>& core) {
    return CreateCbbbcChart(core, kIdentityFrame, kIdentityFrame);
}

// These definitions back the extern template declarations in the header; without them, code using
// the core would not link.
template class CTrafoCoreDynamics<KyS5D_CBBBC>;
template class CTrafoCore<KyS5D_CBBBC>;
