/*
 * Converts joint motion to end motion and back for four three-axis machines, at the orders the
 * calculation context asks for, from position up to jerk. A forward reads the context's joint jets
 * and writes its mechanism frame state; an inverse takes that state through stacked chart jets
 * back to the joint jets. A second path builds the motion link by link from local joint states,
 * which a shared template hands out or chains from the base, while the lift with a passive joint
 * has its own link functions. The builders at the end fill a planar arm's model through parameter
 * edits.
 */
#include "kinematics/serial3/three_axes.h"

#include "charts/base/chart_records.h"
#include "charts/classes/low_dof_charts.h"
#include "charts/kernels/frame_to_jets.h"
#include "charts/kernels/joint_steps.h"
#include "kinematics/base/forward_state.h"
#include "kinematics/base/chart_conversion.h"
#include "kinematics/chain/chain_recognition.h"
#include "kinematics/kernels/jet_orders.h"
#include "kinematics/kernels/joint_frames.h"
#include "kinematics/kernels/serial_jets.h"
#include "math/frames/coordinate_jet.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"
#include "math/frames/frame_state_offsets.h"

#include <cmath>

namespace {
namespace three_axes_detail {

using namespace jet_orders;

constexpr double kDegToRad = 0.017453292519943295;

// A slide along a unit axis: pose T(q axis), linear rates along it.
void MakePrismaticAxisFrameState(const Vec3& axis, const CoordinateJet& q, FrameState& out) {
    // Only the translation and the linear rates are written below, so the rotation and the angular
    // rates have to come from this identity.
    IdentityFrameState(out);
    out.pose.t = q.pos * axis;
    out.vel.v = q.vel * axis;
    out.acc.v = q.acc * axis;
    out.jerk.v = q.jerk * axis;
}


// Runs one change of the planar arm's model as a complete parameter edit. A busy block returns
// before the edit runs, and a refused commit returns its code without applying the model. The
// handle is released on both outcomes of the commit, and before the core takes up the active
// model.
template <class Edit>
int32_t EditCcc(CTrafoCore<KyS3D_CCC>& core, Edit edit) {
    ParamEditHandle<CKinParamBlock<CCccModel>> handle = core.parameters().BeginParameterEdit();
    if (handle.block() == nullptr) return kParamEditBusy;
    edit(handle.block()->model);
    const int32_t code = handle.Commit();
    handle.Release();
    if (code < 0) return code;
    return core.ApplyActiveModel();
}

}  // namespace three_axes_detail
}  // namespace

// ---- shared link hooks ----

template <class Class>
void ThreeAxisLinks<Class>::LinkFrames(const Model& m, const CalcContext& c, Frame3x4* links) {
    if (links == nullptr) return;
    // Without joint jets in the context the links are given for joints at zero instead of failing.
    const CoordinateJet zero[3] = {};
    FrameState joints[3];
    Frame3x4 end;
    Class::JointLinkStates(m, c.dofJets != nullptr ? c.dofJets : zero, joints, end);
    // Slots 1 to 3 hold each link relative to the one before and slot 4 the end relative to link
    // 3, so the array needs five entries. Slot 0 is not written here.
    for (int k = 0; k < 3; ++k) links[k + 1] = joints[k].pose;
    links[4] = end;
}

template <class Class>
void ThreeAxisLinks<Class>::LinkStates(const Model& m, const CalcContext& c, FrameState* links) {
    if (links == nullptr) return;
    const CoordinateJet zero[3] = {};
    FrameState joints[3];
    Frame3x4 end;
    Class::JointLinkStates(m, c.dofJets != nullptr ? c.dofJets : zero, joints, end);
    FrameState s;
    FrameStateFromPose(m.LinkBaseFrame(), s);
    // Unlike LinkFrames, the states accumulate: link k + 1 is the base frame times joints 0 to k,
    // with their motion.
    for (int k = 0; k < 3; ++k) {
        PostMultiplyFrameState(s, joints[k]);
        links[k + 1] = s;
    }
    // The end is rigid with link 3, so it takes over that state, rates included, and only its pose
    // moves on by the fixed offset.
    links[4] = links[3];
    PostMultiplyFrame(links[4].pose, end);
}

template <class Class>
int32_t ThreeAxisLinks<Class>::EvaluateLinkFrames(const Model& m, const CoordinateJet* jets, FrameState* local) {
    // Missing jets are an error here, where LinkFrames and LinkStates fall back to zero.
    if (jets == nullptr || local == nullptr) return Class::kMissingInput;
    FrameStateFromPose(m.LinkBaseFrame(), local[0]);
    Frame3x4 end;
    Class::JointLinkStates(m, jets, local + 1, end);
    // The tool is folded into the end before storing, so the product of local[0] to local[4], in
    // that order, runs from the base to the tool.
    PostMultiplyFrame(end, m.toolFrame);
    FrameStateFromPose(end, local[4]);
    return 0;
}

template <class Class>
int32_t ThreeAxisLinks<Class>::EvaluateForwardState(const Model& m, CalcContext& c) {
    return TwoAxisEvaluateForwardState<Class>(m, c);
}

// The member definitions live in this source file, so each class that derives its link hooks from
// the template needs a line here for other units to link. KyS3D_ZCCc is absent because it defines
// its own.
template struct ThreeAxisLinks<KyS3D_CCC>;
template struct ThreeAxisLinks<KyS3D_XYZ>;
template struct ThreeAxisLinks<KyS3D_XYC>;

// ---- KyS3D_CCC ----

const uint16_t* KyS3D_CCC::DofCodes() {
    static const uint16_t codes[3] = {0x64, 0x64, 0x64};
    return codes;
}

int32_t KyS3D_CCC::Forward(const Model& m, CalcContext& c) {
    namespace d = three_axes_detail;
    if (c.dofJets == nullptr) return kMissingInput;
    const int top = d::TopOrder(c.orderFlags);
    // A negative top order counts as success and leaves the frame state as it was.
    if (top < 0) return 0;
    FrameState s;
    IdentityFrameState(s);
    // With arms 2, 1 and 0.5, positive signs and joints at 90, -90 and 0 degrees, the position
    // goes to (0, 2), then (1, 2), then (1.5, 2). The last case below rotates the pose alone, so
    // the rates stay those of the identity.
    for (int i = 0; i < 3; ++i) {
        const CoordinateJet t = d::Scaled(c.dofJets[i], m.Sign(i));
        const double joint[4] = {t.pos, t.vel, t.acc, t.jerk};
        if (top == 3) ApplyRevoluteZJointPosToJerk(s, joint);
        else if (top == 2) ApplyRevoluteZJointPosVelAcc(s, joint);
        else if (top == 1) ApplyRevoluteZJointPosVel(s, joint);
        else PostRotateFrameAboutZ(s.pose, std::sin(t.pos), std::cos(t.pos));
        // An offset after the joint moves the pose only.
        s.pose.t = s.pose.t + m.armLength[i] * Column(s.pose.R, 0);
    }
    c.mechanismFrameState = s;
    return 0;
}

int32_t KyS3D_CCC::Inverse(const Model& m, CalcContext& c) {
    namespace d = three_axes_detail;
    if (c.dofJets == nullptr) return kMissingInput;
    const Vec3& p = c.mechanismFrameState.pose.t;
    const double reach = m.armLength[0] + m.armLength[1] + m.armLength[2];
    // Squares are compared, and a target exactly on the outer circle passes. Passing does not
    // promise a solution, as the required angle also fixes the third arm: with arms 2, 1 and 0.5,
    // the point (3.5, 0) passes, but at 90 degrees the third joint would have to be at (3.5,
    // -0.5), farther out than 3. The test precedes the order check, so an unreachable target is
    // reported even when no order is asked for.
    if (reach * reach < p.x * p.x + p.y * p.y) return kThreeAxisOutOfReach;
    const int top = d::TopOrder(c.orderFlags);
    if (top < 0) return 0;
    StackedJets6 s;
    ConvertFrameToMcsJets_CBA(c.mechanismFrameState, s);
    const CoordinateJet x = d::StackedJet(s, 0), y = d::StackedJet(s, 1), angle = d::StackedJet(s, 3);
    // SolutionConfiguration writes 1 for a negative wrapped second angle, so a configuration taken
    // from joint positions selects the same branch here. Any other value takes the other branch.
    const bool negative = ElbowOf(c.configRecord) == 1;
    const double l1 = m.armLength[0], l2 = m.armLength[1], l3 = m.armLength[2];
    CoordinateJet* q = c.dofJets;
    HRESULT r;
    if (top == 3) r = SolveScaraInversePosToJerk(l1, l2, l3, negative, x, y, angle, q[0], q[1], q[2]);
    else if (top == 2) r = SolveScaraInversePosVelAcc(l1, l2, l3, negative, x, y, angle, q[0], q[1], q[2]);
    else if (top == 1) r = SolveScaraInversePosVel(l1, l2, l3, negative, x, y, angle, q[0], q[1], q[2]);
    else r = SolveScaraInversePos(l1, l2, l3, negative, x, y, angle, q[0], q[1], q[2]);
    if (r < 0) return r;
    // The solver works in geometric angles t. Multiplying by the sign again undoes t = s q because
    // a sign of plus or minus one is its own inverse.
    for (int i = 0; i < 3; ++i) q[i] = d::Scaled(q[i], m.Sign(i));
    return 0;
}

RtSharedPtr<CMcsChart> KyS3D_CCC::CreateChart(const Model* m, const Frame3x4& before, const Frame3x4& after) {
    RtSharedPtr<CMcsChart> chart = CreateXycChart();
    // The update's result is dropped, so the chart is returned whatever the update reports.
    if (chart && m != nullptr) (void)UpdateStaticFramesPlanar(*m, before, after, *chart);
    return chart;
}

RtSharedPtr<CMcsChart> KyS3D_CCC::CreateWorkspaceChart(CTrafoCore<KyS3D_CCC>& core) {
    return core.CreateNodeChart(kIdentityFrame, kIdentityFrame);
}

int32_t KyS3D_CCC::SolutionConfiguration(const Model& m, const double* positions, McsConfiguration* config) {
    namespace d = three_axes_detail;
    if (positions == nullptr || config == nullptr) return 0;
    double t[3];
    for (int i = 0; i < 3; ++i) t[i] = m.Sign(i) * positions[i];
    // The branch depends on the angle within one turn: 4 rad wraps to about -2.28 and gives 1. A
    // wrapped angle of exactly zero gives 2.
    const double w = d::WrapAngle(t[1]);
    WriteElbowConfiguration(config, w < 0.0 ? 1 : 2);
    // The turns come from the unwrapped sum, since wrapping first would lose them: 200, 100 and 90
    // degrees add up to 390, more than one full turn. The base angle is held in degrees and must
    // be converted before it joins the sum.
    double sum = t[0] + t[1] + t[2];
    // Types 0 to 32 name the charts 1536 on, as the base frame reads them.
    if (ChartCoords6Type(m.baseCoords) == kChartTypeXyzTcCba) sum += m.baseCoords.values[5] * d::kDegToRad;
    return WriteTurnsConfiguration(config, sum);
}

void KyS3D_CCC::JointLinkStates(const Model& m, const CoordinateJet* jets, FrameState* joints, Frame3x4& end) {
    namespace d = three_axes_detail;
    // Each arm offset stands in front of the joint that follows it, while Forward puts it behind
    // the joint before; the product is the same. The third arm has no joint after it and becomes
    // the end offset.
    const double x[3] = {0.0, m.armLength[0], m.armLength[1]};
    for (int i = 0; i < 3; ++i) MakeRevoluteZFrameState(x[i], 0.0, 0.0, d::Scaled(jets[i], m.Sign(i)), joints[i]);
    end = kIdentityFrame;
    end.t.x = m.armLength[2];
}

// Since t = s q, the same sign that turns a joint value into an angle turns the torque about z
// into the joint's own torque. Joints count from 0, and an index past the last gives zero.
double KyS3D_CCC::JointForce(const Model& m, uint32_t joint, const Twist& wrench) {
    return joint < 3 ? m.Sign(static_cast<int>(joint)) * wrench.w.z : 0.0;
}

// ---- KyS3D_XYZ ----

const uint16_t* KyS3D_XYZ::DofCodes() {
    static const uint16_t codes[3] = {0x11, 0x21, 0x31};
    return codes;
}

int32_t KyS3D_XYZ::Forward(const Model& m, CalcContext& c) {
    namespace d = three_axes_detail;
    if (c.dofJets == nullptr) return kMissingInput;
    const int top = d::TopOrder(c.orderFlags);
    if (top < 0) return 0;
    CoordinateJet x[3] = {};
    // The axes are constant, so each order is the same weighted sum of that order's joint values.
    // Orders above top keep the zeros set above.
    for (int k = 0; k <= top; ++k) {
        Vec3 sum = {0.0, 0.0, 0.0};
        for (int a = 0; a < 3; ++a) sum = sum + d::At(c.dofJets[a], k) * m.unitAxis[a];
        d::At(x[0], k) = sum.x;
        d::At(x[1], k) = sum.y;
        d::At(x[2], k) = sum.z;
    }
    return ChartJetsToFrameState(kMcsXyzLayout, top + 1, x, c.mechanismFrameState);
}

int32_t KyS3D_XYZ::Inverse(const Model& m, CalcContext& c) {
    namespace d = three_axes_detail;
    if (c.dofJets == nullptr) return kMissingInput;
    const int top = d::TopOrder(c.orderFlags);
    if (top < 0) return 0;
    StackedJets6 s;
    ConvertFrameToMcsJets_CBA(c.mechanismFrameState, s);
    // Row a of the axis matrix's inverse, times the axis's length: the
    // inverse of the unit-axis forward, for axes of any length.
    for (int a = 0; a < 3; ++a)
        for (int k = 0; k <= top; ++k) {
            // For an axis (2, 0, 0) with the others along y and z, the inverse row is (0.5, 0, 0).
            // A target x of 3 gives 2 * 1.5 = 3, the distance along the unit axis, where the row
            // alone would count multiples of the axis vector.
            const double* p = s.Block(k);
            const double* w = m.axisMatrixInverse[a];
            d::At(c.dofJets[a], k) = m.axisLength[a] * (w[0] * p[0] + w[1] * p[1] + w[2] * p[2]);
        }
    return 0;
}

void KyS3D_XYZ::JointLinkStates(const Model& m, const CoordinateJet* jets, FrameState* joints, Frame3x4& end) {
    for (int i = 0; i < 3; ++i) three_axes_detail::MakePrismaticAxisFrameState(m.unitAxis[i], jets[i], joints[i]);
    // A fixed shift of a carriage without rotation leaves its twist.
    joints[0].pose.t = joints[0].pose.t + m.baseOffset;
    end = kIdentityFrame;
}

// Projects the force on the joint's axis. The axes need not be perpendicular, so one force can
// load several joints.
double KyS3D_XYZ::JointForce(const Model& m, uint32_t joint, const Twist& wrench) {
    return joint < 3 ? Dot(wrench.v, m.unitAxis[joint]) : 0.0;
}

// ---- KyS3D_XYC ----

const uint16_t* KyS3D_XYC::DofCodes() {
    static const uint16_t codes[3] = {0x11, 0x21, 0x64};
    return codes;
}

int32_t KyS3D_XYC::Forward(const Model& m, CalcContext& c) {
    namespace d = three_axes_detail;
    if (c.dofJets == nullptr) return kMissingInput;
    const int top = d::TopOrder(c.orderFlags);
    if (top < 0) return 0;
    const CoordinateJet* q = c.dofJets;
    CoordinateJet sn, cs;
    // The sine and cosine jets already contain the chain rule, order 1 of the cosine being -sin C
    // times the rate of C. That lets the loop below treat each order as a plain sum.
    SinCosOfCoordinateJet(sn, cs, q[2]);
    CoordinateJet x[3] = {};
    for (int k = 0; k <= top; ++k) {
        // With X = 10, Y = 5, an arm of 2 and C at 90 degrees, the end is at (10, 7).
        d::At(x[0], k) = d::At(q[0], k) + m.armLength * d::At(cs, k);
        d::At(x[1], k) = d::At(q[1], k) + m.armLength * d::At(sn, k);
        d::At(x[2], k) = d::At(q[2], k);
    }
    return ChartJetsToFrameState(kMcsXycLayout, top + 1, x, c.mechanismFrameState);
}

int32_t KyS3D_XYC::Inverse(const Model& m, CalcContext& c) {
    namespace d = three_axes_detail;
    if (c.dofJets == nullptr) return kMissingInput;
    const int top = d::TopOrder(c.orderFlags);
    if (top < 0) return 0;
    StackedJets6 s;
    ConvertFrameToMcsJets_CBA(c.mechanismFrameState, s);
    const CoordinateJet x = d::StackedJet(s, 0), y = d::StackedJet(s, 1), angle = d::StackedJet(s, 3);
    CoordinateJet sn, cs;
    SinCosOfCoordinateJet(sn, cs, angle);
    CoordinateJet* q = c.dofJets;
    for (int k = 0; k <= top; ++k) {
        // The target's angle fixes the arm's direction, so taking the arm off leaves one table
        // position and no branch to choose: (10, 7) at 90 degrees with an arm of 2 gives back X =
        // 10 and Y = 5.
        d::At(q[0], k) = d::At(x, k) - m.armLength * d::At(cs, k);
        d::At(q[1], k) = d::At(y, k) - m.armLength * d::At(sn, k);
        d::At(q[2], k) = d::At(angle, k);
    }
    return 0;
}

void KyS3D_XYC::JointLinkStates(const Model& m, const CoordinateJet* jets, FrameState* joints, Frame3x4& end) {
    MakePrismaticXFrameState(m.baseOffset.x, m.baseOffset.y, m.baseOffset.z, jets[0], joints[0]);
    MakePrismaticYFrameState(0.0, 0.0, 0.0, jets[1], joints[1]);
    MakeRevoluteZFrameState(0.0, 0.0, 0.0, jets[2], joints[2]);
    end = kIdentityFrame;
    // The radial arm turns with C, so it belongs behind the rotation and not in a carriage.
    end.t.x = m.armLength;
}

// ---- KyS3D_ZCCc ----

namespace {
namespace three_axes_detail {

// A rotation by a has the trace 1 + 2 cos a, which falls short of 3 by about a squared for small
// a. This tolerance therefore admits a tilt or turn of about 1e-6 rad.
constexpr double kZcccTraceTolerance = 1e-12;
// Compared with a sum of squares, not with a rate: an angular velocity of 1e-4 alone already
// reaches the limit and is refused.
constexpr double kZcccAngularRateLimit = 1e-8;

// The passive joint's jet: -(C1 + C2) at every order.
CoordinateJet PassiveJoint(const CoordinateJet& c1, const CoordinateJet& c2) {
    // With C1 at 30 and C2 at 45 degrees the passive joint stands at -75, so the three rotations
    // add up to zero.
    return {-(c1.pos + c2.pos), -(c1.vel + c2.vel), -(c1.acc + c2.acc), -(c1.jerk + c2.jerk)};
}

// Each arm length stands in front of the joint at that arm's far end: the inner one before C2, the
// outer one before the passive joint. The passive jet is derived from q at each call, so callers
// supply three jets and room for four states.
void ZcccJointStates(const CZcccModel& m, const CoordinateJet* q, FrameState* joints) {
    MakePrismaticZFrameState(0.0, 0.0, 0.0, q[0], joints[0]);
    MakeRevoluteZFrameState(0.0, 0.0, 0.0, q[1], joints[1]);
    MakeRevoluteZFrameState(m.InnerArmLength(), 0.0, 0.0, q[2], joints[2]);
    MakeRevoluteZFrameState(m.OuterArmLength(), 0.0, 0.0, PassiveJoint(q[1], q[2]), joints[3]);
}

}  // namespace three_axes_detail
}  // namespace

const uint16_t* KyS3D_ZCCc::DofCodes() {
    static const uint16_t codes[3] = {0x31, 0x64, 0x64};
    return codes;
}
const uint16_t* KyS3D_ZCCc::InternalJointCodes() {
    static const uint16_t codes[1] = {0x64};
    return codes;
}

int32_t KyS3D_ZCCc::Forward(const Model& m, CalcContext& c) {
    namespace d = three_axes_detail;
    if (c.dofJets == nullptr) return kMissingInput;
    const int top = d::TopOrder(c.orderFlags);
    if (top < 0) return 0;
    const CoordinateJet* q = c.dofJets;
    CoordinateJet x[3] = {};
    const double l1 = m.InnerArmLength(), l2 = m.OuterArmLength();
    HRESULT r;
    if (top == 3) r = TwoLinkPlanarFkJerk(l1, l2, q[1], q[2], x[0], x[1]);
    else if (top == 2) r = TwoLinkPlanarFkAcc(l1, l2, q[1], q[2], x[0], x[1]);
    else if (top == 1) r = TwoLinkPlanarFkVel(l1, l2, q[1], q[2], x[0], x[1]);
    else r = TwoLinkPlanarFkPos(l1, l2, q[1], q[2], x[0], x[1]);
    if (r < 0) return r;
    c.auxOutputs[0] = -(q[1].pos + q[2].pos);
    // The slide does not depend on the arm, so its jet passes through at all orders. No angle goes
    // into the chart, because the passive joint cancels the arm's rotation.
    x[2] = q[0];
    return ChartJetsToFrameState(kMcsXyzLayout, top + 1, x, c.mechanismFrameState);
}

int32_t KyS3D_ZCCc::Inverse(const Model& m, CalcContext& c) {
    namespace d = three_axes_detail;
    if (c.dofJets == nullptr) return kMissingInput;
    const FrameState& f = c.mechanismFrameState;
    const double l1 = m.InnerArmLength(), l2 = m.OuterArmLength();
    const double reach = l1 + l2;
    const RotationMatrix& R = f.pose.R;
    const double trace = R(0, 0) + R(1, 1) + R(2, 2);
    // Angular velocity and acceleration are tested together, because this arm cannot turn its end
    // at all.
    const double rates = Dot(f.vel.w, f.vel.w) + Dot(f.acc.w, f.acc.w);
    // Written so that a NaN fails each test.
    if (!(reach * reach >= f.pose.t.x * f.pose.t.x + f.pose.t.y * f.pose.t.y) ||
        !(std::fabs(trace - 3.0) <= d::kZcccTraceTolerance) || !(rates < d::kZcccAngularRateLimit))
        return kThreeAxisOutOfReach;
    const int top = d::TopOrder(c.orderFlags);
    if (top < 0) return 0;
    StackedJets6 s;
    ConvertFrameToMcsJets_CBA(f, s);
    const CoordinateJet xy[2] = {d::StackedJet(s, 0), d::StackedJet(s, 1)};
    const bool negative = ElbowOf(c.configRecord) == 1;
    CoordinateJet* q = c.dofJets;
    HRESULT r;
    if (top == 3) r = SolveTwoLinkPlanarIkJerk(l1, l2, negative, xy, q + 1);
    else if (top == 2) r = SolveTwoLinkPlanarIkAcc(l1, l2, negative, xy, q + 1);
    else if (top == 1) r = SolveTwoLinkPlanarIkVel(l1, l2, negative, xy, q + 1);
    else r = SolveTwoLinkPlanarIkPos(l1, l2, negative, xy, q + 1);
    if (r < 0) return r;
    // Z is written after the solver has succeeded, so a failed solve leaves q[0] as it was.
    q[0] = d::StackedJet(s, 2);
    c.auxOutputs[0] = -(q[1].pos + q[2].pos);
    return 0;
}

int32_t KyS3D_ZCCc::SolutionConfiguration(const Model&, const double* positions, McsConfiguration* config) {
    namespace d = three_axes_detail;
    if (positions == nullptr || config == nullptr) return 0;
    // The turns count C1 + C2, the outer arm's direction, since the end itself keeps its
    // orientation. Exactly zero for the wrapped C2 gives 2, and Inverse reads 1 as the negative
    // elbow.
    WriteElbowConfiguration(config, d::WrapAngle(positions[2]) < 0.0 ? 1 : 2);
    return WriteTurnsConfiguration(config, positions[1] + positions[2]);
}

void KyS3D_ZCCc::LinkFrames(const Model& m, const CalcContext& c, Frame3x4* links) {
    if (links == nullptr) return;
    const CoordinateJet zero[3] = {};
    FrameState joints[4];
    three_axes_detail::ZcccJointStates(m, c.dofJets != nullptr ? c.dofJets : zero, joints);
    for (int k = 0; k < 4; ++k) links[k + 1] = joints[k].pose;
    // The tool end sits on the passive joint; the core adds the tool frame.
    links[5] = kIdentityFrame;
}

void KyS3D_ZCCc::LinkStates(const Model& m, const CalcContext& c, FrameState* links) {
    if (links == nullptr) return;
    const CoordinateJet zero[3] = {};
    FrameState joints[4];
    three_axes_detail::ZcccJointStates(m, c.dofJets != nullptr ? c.dofJets : zero, joints);
    FrameState s;
    FrameStateFromPose(m.baseFrame, s);
    for (int k = 0; k < 4; ++k) {
        PostMultiplyFrameState(s, joints[k]);
        links[k + 1] = s;
    }
    // The end has no offset from the passive joint, so frame 5 repeats frame 4, and the array
    // needs six entries.
    links[5] = s;
}

// ---- builders ----

RtSharedPtr<CTrafoCore<KyS3D_CCC>> CreateS3dCccCoreFromLinks(const Vec3* links, const uint8_t* directions,
                                                             Frame3x4& tool) {
    namespace d = three_axes_detail;
    // The tool's x translation moves into the third arm length and is cleared here so that it
    // counts once. Translations commute, so this holds for any tool rotation.
    const double e = tool.t.x;
    tool.t.x = 0.0;
    RtSharedPtr<CTrafoCore<KyS3D_CCC>> core = MakeShared<CTrafoCore<KyS3D_CCC>>();
    if (!core || links == nullptr) return core;
    // Each value is an edit of its own: a refused one leaves the next.
    CTrafoCore<KyS3D_CCC>& c = *core;
    // Heights are unaffected by rotation about z and by shifts along x, so all three can be summed
    // into the base offset.
    const double z = links[0].z + links[1].z + links[2].z;
    (void)d::EditCcc(c, [&](CCccModel& m) { m.baseOffset = {0.0, 0.0, z}; });
    (void)d::EditCcc(c, [&](CCccModel& m) { m.armLength[0] = links[0].x; });
    (void)d::EditCcc(c, [&](CCccModel& m) { m.armLength[1] = links[1].x; });
    (void)d::EditCcc(c, [&](CCccModel& m) { m.armLength[2] = links[2].x + e; });
    // Without directions the joint flags keep the values the new model came with; any nonzero
    // direction becomes 1.
    if (directions != nullptr)
        (void)d::EditCcc(c, [&](CCccModel& m) {
            for (int i = 0; i < 3; ++i) m.jointFlag[i] = directions[i] != 0 ? 1 : 0;
        });
    return core;
}

RtSharedPtr<CTrafoCoreBase> BuildCccArm(const ArmBuildInput& input) {
    namespace d = three_axes_detail;
    if (input.jointCount != 3) return {};
    // The run's links lead up to each joint, the model's arms follow it: the
    // first link goes to the base, the rest shift one joint down.
    Frame3x4 base = input.base;
    // With links A, B and C leading up to the three joints, A extends the base, B and C become the
    // first two arms, and the third link is zero. The third arm length is then just the tool's x
    // translation.
    PostMultiplyFrame(base, Frame3x4{kIdentityFrame.R, input.links[0]});
    const Vec3 links[3] = {input.links[1], input.links[2], {0.0, 0.0, 0.0}};
    Frame3x4 tool = input.tool;
    RtSharedPtr<CTrafoCore<KyS3D_CCC>> core = CreateS3dCccCoreFromLinks(links, input.directions, tool);
    if (!core) return {};
    if (core->SetBaseFrame(base) < 0) return {};
    // The tool is written after the call above has taken its x translation out; writing input.tool
    // instead would count that length twice.
    if (d::EditCcc(*core, [&](CCccModel& m) { FrameToChartCoords6(m.toolCoords, tool); }) < 0) return {};
    // Starting comes last, once base, arms and tool are set. A failure here or in the two steps
    // before drops the core and returns an empty pointer.
    if (core->Start() < 0) return {};
    return core;
}

// The core is only constructed here, with neither parameters set nor Start called, unlike
// BuildCccArm. Two ids lead to the same planar arm class.
RtSharedPtr<CTrafoCoreBase> CreateThreeAxisCore(uint32_t classId) {
    switch (classId) {
    case kCccClassId:
    case kCccScaraClassId: return KyS3D_CCC::CreateCore();
    case kXyzClassId: return KyS3D_XYZ::CreateCore();
    case kXycClassId: return KyS3D_XYC::CreateCore();
    case kZcccClassId: return KyS3D_ZCCc::CreateCore();
    default: return {};
    }
}
