#include "kinematics/composite/five_joint_arm.h"

#include "charts/base/chart_records.h"
#include "charts/classes/chart_factory.h"
#include "charts/classes/mcs_chart_classes.h"
#include "charts/kernels/frame_to_jets.h"
#include "charts/kernels/joint_steps.h"
#include "charts/kernels/scalar_jets.h"
#include "kinematics/kernels/frame_state_inverse.h"
#include "kinematics/kernels/joint_frames.h"
#include "kinematics/kernels/serial_jets.h"
#include "kinematics/serial12/two_axis_common.h"
#include "math/frames/coordinate_jet.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"
#include "math/frames/frame_state_offsets.h"

#include <cmath>

namespace {
namespace five_joint_arm_detail {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfPi = 1.5707963267948966;
// Below it the arm plane runs through the base axis.
constexpr double kLateralTolerance = 1e-12;
// A target z axis this close to vertical takes the Y-X-Z angles.
constexpr double kVerticalTolerance = 1e-12;
// A chart's first frame this close to z up or down keeps no rotation.
constexpr double kChartUprightTolerance = 1e-12;

int TopOrder(const uint8_t* flags) {
    for (int k = 3; k >= 0; --k)
        if (flags[k] != 0) return k;
    return -1;
}

double& At(CoordinateJet& j, int k) { return (&j.pos)[k]; }

CoordinateJet StackedJet(const StackedJets6& s, int i) { return {s.v[i], s.v[6 + i], s.v[12 + i], s.v[18 + i]}; }
CoordinateJet Sum(const CoordinateJet& a, const CoordinateJet& b, double s = 1.0) {
    return {a.pos + s * b.pos, a.vel + s * b.vel, a.acc + s * b.acc, a.jerk + s * b.jerk};
}
CoordinateJet Scaled(const CoordinateJet& j, double s) { return {s * j.pos, s * j.vel, s * j.acc, s * j.jerk}; }

// Into [0, 2 pi).
double WrapPositive(double w) {
    if (w < 0.0 || w >= kTwoPi) w -= std::floor(w / kTwoPi) * kTwoPi;
    return w;
}

int32_t TurnCount(double s) {
    const double t = std::floor((s + kPi) / kTwoPi);
    if (!(t > -2147483649.0 && t < 2147483648.0)) return 0;
    return static_cast<int32_t>(t);
}

// The signed jets j_i = s_i q_i.
void SignedJets(const CKyS5dCbbbcModel& m, const CoordinateJet* q, CoordinateJet* j) {
    for (uint32_t i = 0; i < kCbbbcJointCount; ++i) j[i] = Scaled(q[i], m.Sign(i));
}

// A turn about the state's own z resp. y axis up to the order.
void RevoluteZStep(int top, FrameState& s, const CoordinateJet& q) {
    if (top >= 3) ApplyRevoluteZJointPosToJerk(s, &q.pos);
    else if (top == 2) ApplyRevoluteZJointPosVelAcc(s, &q.pos);
    else if (top == 1) ApplyRevoluteZJointPosVel(s, &q.pos);
    else PostRotateFrameAboutZ(s.pose, std::sin(q.pos), std::cos(q.pos));
}
void RevoluteYStep(int top, FrameState& s, const CoordinateJet& q) {
    if (top >= 3) AppendRevoluteYToFrameStateJerk(s, q);
    else if (top == 2) AppendRevoluteYToFrameStateAcc(s, q);
    else if (top == 1) AppendRevoluteYToFrameStateVel(s, q);
    else PostRotateFrameAboutYByAngle(s.pose, q);
}

// The target's twists above the order cleared, so no stale rate reaches
// the orders asked for.
FrameState TruncatedTarget(const FrameState& in, int top) {
    FrameState s = in;
    if (top < 1) s.vel = Twist{};
    if (top < 2) s.acc = Twist{};
    if (top < 3) s.jerk = Twist{};
    return s;
}

// Position jets of a frame origin.
void OriginJets(const FrameState& s, CoordinateJet* p) {
    Vec3 v, a, j;
    OriginVelAccJerkOfFrameState(s, v, a, j);
    p[0] = {s.pose.t.x, v.x, a.x, j.x};
    p[1] = {s.pose.t.y, v.y, a.y, j.y};
    p[2] = {s.pose.t.z, v.z, a.z, j.z};
}

HRESULT OffsetAngle(int top, double d, const CoordinateJet& x, const CoordinateJet& y, CoordinateJet& e) {
    if (top >= 3) return OffsetAngleJetPosToJerk(d, x, y, e);
    if (top == 2) return OffsetAngleJetPosVelAcc(d, x, y, e);
    if (top == 1) return OffsetAngleJetPosVel(d, x, y, e);
    return OffsetAngleJetPos(d, x, y, e);
}

void Azimuth(int top, const CoordinateJet& y, const CoordinateJet& x, CoordinateJet& out) {
    out = {};
    if (top >= 3) Atan2JetPosToJerk(&out.pos, &y.pos, &x.pos);
    else if (top == 2) Atan2JetPosVelAcc(&out.pos, &y.pos, &x.pos);
    else if (top == 1) Atan2JetPosVel(&out.pos, &y.pos, &x.pos);
    else out.pos = std::atan2(y.pos, x.pos);
}

void AnglesYxz(int top, const FrameState& p, StackedJets6& s) {
    if (top >= 3) ConvertFrameToMcsJets_BAC(p, s);
    else if (top == 2) ConvertFrameToMcsJetsPosVelAcc_BAC(p, s);
    else if (top == 1) ConvertFrameToMcsJetsPosVel_BAC(p, s);
    else ConvertFramePoseToXyzAngles_BAC(p, s);
}

void AnglesZyz(int top, const FrameState& p, StackedJets6& s) {
    if (top >= 3) ConvertFrameToMcsJets_CBC(p, s);
    else if (top == 2) ConvertFrameToMcsJetsPosVelAcc_CBC(p, s);
    else if (top == 1) ConvertFrameToMcsJetsPosVel_CBC(p, s);
    else ConvertFrameToMcsJetsPos_CBC(p, s);
}

HRESULT TwoLink(int top, double l1, double l2, bool negative, const CoordinateJet* xy, CoordinateJet* q) {
    if (top >= 3) return SolveTwoLinkPlanarIkJerk(l1, l2, negative, xy, q);
    if (top == 2) return SolveTwoLinkPlanarIkAcc(l1, l2, negative, xy, q);
    if (top == 1) return SolveTwoLinkPlanarIkVel(l1, l2, negative, xy, q);
    return SolveTwoLinkPlanarIkPos(l1, l2, negative, xy, q);
}

// The automatic front branch: whether the target's z axis points away
// from the base axis on the side the lateral offset puts the arm plane.
bool AutomaticFront(double lateral, const RotationMatrix& r, double px, double py) {
    const double g = std::atan2(r(1, 2), r(0, 2));
    const double h = std::atan2(py, px);
    const double l = WrapPositive(WrapPositive(h - g + kPi) + kTwoPi) - kPi;
    return ((lateral > 0.0) != (l < 0.0)) != (std::fabs(l) > kHalfPi);
}

}  // namespace five_joint_arm_detail
}  // namespace

const uint16_t* KyS5D_CBBBC::DofCodes() {
    static const uint16_t codes[kCbbbcJointCount] = {0x64, 0x54, 0x54, 0x54, 0x64};
    return codes;
}

void KyS5D_CBBBC::JointLinkStates(const Model& m, const CoordinateJet* q, FrameState* joints, FrameState& end) {
    namespace d = five_joint_arm_detail;
    CoordinateJet j[kCbbbcJointCount];
    d::SignedJets(m, q, j);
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
    if (top < 0) return 0;
    CoordinateJet j[kCbbbcJointCount];
    d::SignedJets(m, c.dofJets, j);
    // The joint steps turn the carried state in place; a fixed offset along
    // the state's own axes leaves its spatial twists as they are.
    FrameState s;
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
    if (std::fabs(y) > d::kLateralTolerance) {
        const HRESULT r = d::OffsetAngle(top, y, p[0], p[1], e);
        if (r < 0) return r;
    }
    const int32_t frontSelector = config != nullptr ? config->half[1] : 0;
    const bool front = std::fabs(y) > d::kLateralTolerance && frontSelector == 0
                           ? d::AutomaticFront(y, R, p[0].pos, p[1].pos)
                           : frontSelector == 1;
    CoordinateJet q[kCbbbcJointCount] = {};
    d::Azimuth(top, p[1], p[0], q[0]);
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
            roll.pos += roll.pos >= 0.0 ? -d::kPi : d::kPi;
        }
    }

    CoordinateJet w[3], sn, cs;
    d::OriginJets(plane, w);
    SinCosOfCoordinateJet(sn, cs, pitch);
    CoordinateJet wrist[2] = {d::Sum(w[2], cs, -m.wristLength), d::Sum(w[0], sn, -m.wristLength)};
    wrist[1].pos -= m.shoulderOffset;
    const bool otherElbow = config != nullptr && config->half[0] == 1;
    CoordinateJet arm[2] = {};
    const HRESULT r = d::TwoLink(top, m.innerArmLength, m.outerArmLength, otherElbow, wrist, arm);
    if (r < 0) return r;
    q[1] = arm[0];
    q[2] = arm[1];
    q[3] = d::Sum(d::Sum(pitch, q[1], -1.0), q[2], -1.0);
    q[4] = roll;
    for (uint32_t i = 0; i < kCbbbcJointCount; ++i) {
        q[i].pos = WrapAngleToPi(q[i].pos);
        q[i] = d::Scaled(q[i], m.Sign(i));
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
    config->half[0] = WrapAngleToPi(j[2]) < 0.0 ? 1 : 2;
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
    if (links == nullptr) return;
    const CoordinateJet zero[kCbbbcJointCount] = {};
    FrameState joints[kCbbbcJointCount], end;
    JointLinkStates(m, c.dofJets != nullptr ? c.dofJets : zero, joints, end);
    for (uint32_t k = 0; k < kCbbbcJointCount; ++k) links[k + 1] = joints[k].pose;
    links[kCbbbcJointCount + 1] = end.pose;
}

void KyS5D_CBBBC::LinkStates(const Model& m, const CalcContext& c, FrameState* links) {
    if (links == nullptr) return;
    const CoordinateJet zero[kCbbbcJointCount] = {};
    FrameState joints[kCbbbcJointCount], end;
    JointLinkStates(m, c.dofJets != nullptr ? c.dofJets : zero, joints, end);
    FrameState s;
    FrameStateFromPose(m.baseFrame, s);
    for (uint32_t k = 0; k < kCbbbcJointCount; ++k) {
        PostMultiplyFrameState(s, joints[k]);
        links[k + 1] = s;
    }
    PostMultiplyFrameState(s, end);
    links[kCbbbcJointCount + 1] = s;
}

int32_t KyS5D_CBBBC::EvaluateLinkFrames(const Model& m, const CoordinateJet* jets, FrameState* local) {
    if (jets == nullptr || local == nullptr) return kMissingInput;
    FrameStateFromPose(m.baseFrame, local[0]);
    JointLinkStates(m, jets, local + 1, local[kCbbbcJointCount + 1]);
    PostMultiplyFrame(local[kCbbbcJointCount + 1].pose, m.toolFrame);
    return 0;
}

int32_t KyS5D_CBBBC::EvaluateForwardState(const Model& m, CalcContext& c) {
    return TwoAxisEvaluateForwardState<KyS5D_CBBBC>(m, c);
}

double KyS5D_CBBBC::JointForce(const Model& m, uint32_t joint, const Twist& wrench) {
    return m.Sign(joint) * JointForceComponent(DofCodes()[joint], wrench);
}

int32_t KyS5D_CBBBC::DynamicsTerms(const Model& m, CalcContext& c, double* forces) {
    return Dynamics::InverseDynamics(m, c.dofJets, forces != nullptr ? forces : c.dofForces, Twist{}, c);
}

int32_t KyS5D_CBBBC::ForwardDynamicsTerms(const Model& m, CalcContext& c, const double* forces,
                                          CoordinateJet* jets) {
    return Dynamics::ForwardDynamics(m, forces, jets, Twist{}, c);
}

// ---- chart and core ----

void KyS5D_CBBBC::ConfigureChart(const Model& m, const Frame3x4& first, const Frame3x4& second, CMcsChart& chart) {
    namespace d = five_joint_arm_detail;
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
    if (z >= 1.0 - d::kChartUprightTolerance && z <= 1.0 + d::kChartUprightTolerance) r1 = kIdentityFrame.R;
    framed.left = {Frame3x4{r1, {0.0, 0.0, 0.0}}, 1};
    f2.t.z = 0.0;
    framed.right = {f2, 1};
    framed.parameters[0] = -m.lateralOffset;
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
    ActiveModelGuard<CKinParamBlock<CKyS5dCbbbcModel>> guard(core.parameters());
    return KyS5D_CBBBC::CreateChart(guard.result() < 0 ? nullptr : &guard->model, first, second);
}
