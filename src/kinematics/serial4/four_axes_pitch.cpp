/*
 * Maps joint values to link frames and target frames back to joint values for two arms with a base
 * turn about z and pitches about parallel y axes, and builds the second arm from a chain's link
 * vectors. Inverse reads the context's mechanismFrameState, finds the base turn, reduces the rest
 * to a two-link planar problem and writes dofJets last. Within a class, JointLinkStates, Inverse
 * and SolutionConfiguration share one angle convention and one elbow numbering, so a change to one
 * must be carried into the others.
 */
#include "kinematics/serial4/four_axes_pitch.h"

#include "charts/base/chart_records.h"
#include "charts/kernels/frame_to_jets.h"
#include "charts/kernels/scalar_jets.h"
#include "kinematics/kernels/joint_frames.h"
#include "kinematics/kernels/serial_jets.h"
#include "kinematics/serial4/four_axis_jets.h"
#include "math/frames/coordinate_jet.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"

#include <bit>
#include <cmath>

namespace {
namespace four_axes_pitch_detail {

using namespace four_axis_jets;

// Any order other than 3, 2 or 1 gets positions only, so callers return on a negative order first.
// The first entry of xy runs along the links' zero direction: CBBbC passes reach then height, CBBB
// height then reach. The flag asks for a negative second angle.
HRESULT SolvePlanar(int top, double l1, double l2, bool negative, const CoordinateJet* xy, CoordinateJet* q) {
    if (top == 3) return SolveTwoLinkPlanarIkJerk(l1, l2, negative, xy, q);
    if (top == 2) return SolveTwoLinkPlanarIkAcc(l1, l2, negative, xy, q);
    if (top == 1) return SolveTwoLinkPlanarIkVel(l1, l2, negative, xy, q);
    return SolveTwoLinkPlanarIkPos(l1, l2, negative, xy, q);
}

HRESULT OffsetAngle(int top, double d, const CoordinateJet& x, const CoordinateJet& y, CoordinateJet& out) {
    if (top == 3) return OffsetAngleJetPosToJerk(d, x, y, out);
    if (top == 2) return OffsetAngleJetPosVelAcc(d, x, y, out);
    if (top == 1) return OffsetAngleJetPosVel(d, x, y, out);
    return OffsetAngleJetPos(d, x, y, out);
}

// Passing the address of pos relies on pos, vel, acc and jerk lying next to each other. All orders
// are computed whatever was requested; the callers limit them when they write.
CoordinateJet Atan2Jet(const CoordinateJet& y, const CoordinateJet& x) {
    CoordinateJet out = {};
    Atan2JetPosToJerk(&out.pos, &y.pos, &x.pos);
    return out;
}

// The pitch of the target in the plane turned by c: its B angle seen from
// the frame that turns with c (so the rates are relative to it), and the
// arm-plane coordinates u (along the turned x axis) and w (height).
void PitchInArmPlane(const FrameState& f, const CoordinateJet& c, CoordinateJet& psi, CoordinateJet& u,
                     CoordinateJet& w) {
    FrameState s, turn;
    IdentityFrameState(s);
    // The fixed turn by c and the moving turn by -c cancel in the pose, so s ends with the pose of
    // f. Only the rates change: the motion of c is taken out of them.
    RotationAboutZ(s.pose.R, c.pos);
    RotationStateAboutZFromValues(turn, -c.pos, -c.vel, -c.acc, -c.jerk);
    PostMultiplyFrameState(s, turn);
    PostMultiplyFrameState(s, f);
    StackedJets6 jets;
    // Near a vertical x axis the Tait-Bryan middle angle locks.
    const bool tilted = !(std::fabs(f.pose.R(2, 0)) < 0.5);
    // R(2,0) is the sine of the pitch up to sign. CBA locks at 90 degrees of pitch and CBC at 0
    // and 180, so changing over at 30 degrees keeps both well away from their locks.
    if (tilted) ConvertFrameToMcsJets_CBC(s, jets);
    else ConvertFrameToMcsJets_CBA(s, jets);
    psi = StackedJet(jets, 4);
    const double third = jets.v[5];
    // The other decomposition of the same pose turns the third angle by pi
    // and mirrors the pitch.
    if (std::fabs(third) > kHalfPi) {
        // In CBC the angles (c, B, 0) and (c + pi, -B, pi) give the same pose, so a change of sign
        // is enough.
        if (tilted) psi = Scaled(psi, -1.0);
        else {
            // In CBA the twin of B is pi - B: 10 degrees becomes -10, then 170, and -10 becomes
            // 10, then -170. Choosing pi by sign keeps the result within one half turn either way;
            // the rates only change sign.
            psi = Scaled(psi, -1.0);
            psi.pos += psi.pos <= 0.0 ? kPi : -kPi;
        }
    }
    const CoordinateJet x = StackedJet(jets, 0), y = StackedJet(jets, 1);
    // Plain numbers suffice here, because s is expressed in axes frozen at the present c. Jets of
    // sine and cosine would take out the rates of c a second time.
    const double cs = std::cos(c.pos), sn = std::sin(c.pos);
    u = Sum(Scaled(x, cs), y, sn);
    w = StackedJet(jets, 2);
}

}  // namespace four_axes_pitch_detail
}  // namespace

// ---- KyS4D_CBBbC ----

const uint16_t* KyS4D_CBBbC::DofCodes() {
    // One code per DOF in the order of q; the passive b has a list of its own.
    static const uint16_t codes[4] = {0x64, 0x54, 0x54, 0x64};
    return codes;
}

const uint16_t* KyS4D_CBBbC::InternalJointCodes() {
    static const uint16_t codes[1] = {0x54};
    return codes;
}

void KyS4D_CBBbC::JointLinkStates(const Model& m, const CoordinateJet* q, FrameState* joints, FrameState& end) {
    namespace d = four_axes_pitch_detail;
    MakeRevoluteZFrameState(0.0, 0.0, 0.0, q[0], joints[0]);
    // Both arm links run along x, so zero angles mean a horizontal arm, and a positive turn about
    // y lowers it.
    MakeRevoluteYFrameState(m.offset[0], m.offset[1], m.offset[2], q[1], joints[1]);
    MakeRevoluteYFrameState(m.armLength[0], 0.0, 0.0, q[2], joints[2]);
    // The passive b keeps the flange level; the flange turn follows on it.
    MakeRevoluteYFrameState(m.armLength[1], 0.0, 0.0, d::Scaled(d::Sum(q[1], q[2]), -1.0), joints[3]);
    MakeRevoluteZFrameState(0.0, 0.0, 0.0, q[3], joints[4]);
    IdentityFrameState(end);
}

int32_t KyS4D_CBBbC::Forward(const Model& m, CalcContext& c) {
    if (c.dofJets == nullptr) return kMissingInput;
    FrameState s;
    if (Links::ComposeForward(m, c, s)) c.mechanismFrameState = s;
    // The passive angle is reported even when no frame was composed.
    c.auxOutputs[0] = -(c.dofJets[1].pos + c.dofJets[2].pos);
    return 0;
}

int32_t KyS4D_CBBbC::Inverse(const Model& m, CalcContext& c) {
    namespace d = four_axes_pitch_detail;
    if (c.dofJets == nullptr) return kMissingInput;
    const FrameState& f = c.mechanismFrameState;
    if (!d::UprightWithoutTilt(f)) return kFourAxisWorkspaceViolation;
    const int top = d::TopOrder(c.orderFlags);
    // A negative order leaves dofJets and the passive angle untouched and still counts as success.
    if (top < 0) return 0;
    StackedJets6 s;
    ConvertFrameToMcsJets_CBA(f, s);
    const CoordinateJet x = d::StackedJet(s, 0), y = d::StackedJet(s, 1), z = d::StackedJet(s, 2),
                        heading = d::StackedJet(s, 3);
    // Without a record both flags are false, which selects the same branch as halves of 2.
    const bool towards = c.configRecord != nullptr && c.configRecord->half[1] == 1;
    const bool elbowUp = c.configRecord != nullptr && c.configRecord->half[0] == 1;
    const double d0 = m.offset[0], d1 = m.offset[1], d2 = m.offset[2];
    CoordinateJet q[4] = {d::Atan2Jet(y, x), {}, {}, {}};
    if (!towards) q[0].pos += d::kPi;
    CoordinateJet delta = {};
    HRESULT r = d::OffsetAngle(top, d1, x, y, delta);
    if (r < 0) return r;
    // The arm plane passes the C axis at distance d1, so the direction to the target needs a
    // correction. With d1 = 1 and a target at (1.732, 1), the direction is 30 degrees, the
    // correction 30, and the base turn 0. Facing away, the correction changes sign.
    q[0] = d::Sum(q[0], delta, towards ? -1.0 : 1.0);
    q[0].pos = d::WrapAngle(q[0].pos);
    CoordinateJet sn, cs;
    SinCosOfCoordinateJet(sn, cs, q[0]);
    // Subtracts the shoulder, which circles with q0. Using the jets of sine and cosine carries its
    // motion into the rates too.
    const CoordinateJet dx = d::Sum(x, d::Sum(d::Scaled(cs, d0), sn, -d1), -1.0);
    const CoordinateJet dy = d::Sum(y, d::Sum(d::Scaled(sn, d0), cs, d1), -1.0);
    CoordinateJet planar[2] = {};
    // The length has no sign, so the side must be restored from the pose afterwards.
    Hypot2JetPosToJerk(&planar[0].pos, &dx.pos, &dy.pos);
    // The wrist behind the shoulder: a negative reach in the arm plane.
    if (cs.pos * x.pos + sn.pos * y.pos - d0 < 0.0) planar[0] = d::Scaled(planar[0], -1.0);
    planar[1] = z;
    planar[1].pos -= d2;
    CoordinateJet theta[2] = {};
    r = d::SolvePlanar(top, m.armLength[0], m.armLength[1], elbowUp, planar, theta);
    if (r < 0) return r;
    // The planar angles count upwards from x, the joints downwards. With both arms 1 long, reach
    // 1, height 1 and half[0] = 1, theta is (90, -90) degrees, so q1 = -90, q2 = 90 and b = 0.
    q[1] = d::Scaled(theta[0], -1.0);
    q[2] = d::Scaled(theta[1], -1.0);
    // The pitches cancel out, so the heading is simply q0 + q3.
    q[3] = d::Sum(heading, q[0], -1.0);
    q[3].pos = d::WrapAngle(q[3].pos);
    // Every failure return lies above this write.
    d::WriteOrders(q, c.dofJets, 4, top);
    c.auxOutputs[0] = -(q[1].pos + q[2].pos);
    return 0;
}

int32_t KyS4D_CBBbC::SolutionConfiguration(const Model& m, const double* q, McsConfiguration* config) {
    namespace d = four_axes_pitch_detail;
    if (q == nullptr || config == nullptr) return 0;
    config->half[0] = d::WrapAngle(q[2]) > 0.0 ? 1 : 2;
    // The signed reach from the C axis in the arm plane. With d0 = 0, both arms 1 long, q1 = 120
    // degrees and q2 = 0 it is -2, which gives half 2; so does exactly zero.
    const double reach = m.armLength[0] * std::cos(q[1]) + m.armLength[1] * std::cos(q[1] + q[2]) + m.offset[0];
    config->half[1] = reach > 0.0 ? 1 : 2;
    return 0;
}

void KyS4D_CBBbC::LinkEnergy(const Model& m, const FrameState* links, const Vec3& gravity, bool withPotential,
                             double& kinetic, double& potential) {
    // Base, five joint links and end: the record index must follow the frame index.
    for (uint32_t i = 0; i < 7; ++i)
        AddBodyEnergy(std::bit_cast<SpatialInertia>(m.linkBody[i]), links[i], gravity, withPotential, kinetic,
                      potential);
}

// ---- KyS4D_CBBB ----

const uint16_t* KyS4D_CBBB::DofCodes() {
    static const uint16_t codes[4] = {0x64, 0x54, 0x54, 0x54};
    return codes;
}

void KyS4D_CBBB::JointLinkStates(const Model& m, const CoordinateJet* q, FrameState* joints, FrameState& end) {
    namespace d = four_axes_pitch_detail;
    MakeRevoluteZFrameState(0.0, 0.0, 0.0, d::Scaled(q[0], m.Sign(0)), joints[0]);
    MakeRevoluteYFrameState(m.shoulderOffset, m.lateralOffset, 0.0, d::Scaled(q[1], m.Sign(1)), joints[1]);
    // Here the links run along z, so zero angles mean an upright arm and pitch counts from z
    // towards x.
    MakeRevoluteYFrameState(0.0, 0.0, m.armLength[0], d::Scaled(q[2], m.Sign(2)), joints[2]);
    MakeRevoluteYFrameState(0.0, 0.0, m.armLength[1], d::Scaled(q[3], m.Sign(3)), joints[3]);
    IdentityFrameState(end);
    end.pose.t.z = m.handLength;
}

int32_t KyS4D_CBBB::Forward(const Model& m, CalcContext& c) {
    if (c.dofJets == nullptr) return kMissingInput;
    FrameState s;
    if (Links::ComposeForward(m, c, s)) c.mechanismFrameState = s;
    return 0;
}

int32_t KyS4D_CBBB::Inverse(const Model& m, CalcContext& c) {
    namespace d = four_axes_pitch_detail;
    if (c.dofJets == nullptr) return kMissingInput;
    const int top = d::TopOrder(c.orderFlags);
    if (top < 0) return 0;
    const FrameState& f = c.mechanismFrameState;
    Vec3 v, a, j;
    OriginVelAccJerkOfFrameState(f, v, a, j);
    const Vec3 p = f.pose.t;
    const CoordinateJet x = {p.x, v.x, a.x, j.x}, y = {p.y, v.y, a.y, j.y};
    CoordinateJet phi = {};
    HRESULT r = d::OffsetAngle(top, m.lateralOffset, x, y, phi);
    if (r < 0) return r;
    // The side the target's y axis faces: in front of the C axis or behind.
    const bool front = f.pose.R(1, 1) * p.x - f.pose.R(0, 1) * p.y > 0.0;
    CoordinateJet q[4] = {d::Atan2Jet(y, x), {}, {}, {}};
    if (front) q[0] = d::Sum(q[0], phi, -1.0);
    else {
        // Behind the C axis the arm plane points away from the target, hence the half turn and the
        // opposite sign of the correction.
        q[0] = d::Sum(q[0], phi);
        q[0].pos += d::kPi;
    }
    q[0].pos = d::WrapAngle(q[0].pos);
    CoordinateJet psi, u, w;
    // Needs q[0] as the chain angle, before its direction sign is applied.
    d::PitchInArmPlane(f, q[0], psi, u, w);
    CoordinateJet sn, cs;
    SinCosOfCoordinateJet(sn, cs, psi);
    const double l3 = m.handLength;
    // Steps back from the flange by the hand along the pitch. At a pitch of 90 degrees and a hand
    // of 0.2, the wrist has the same height and 0.2 less reach. Height comes first because the
    // angles count from z.
    CoordinateJet wrist[2] = {d::Sum(w, cs, -l3), d::Sum(u, sn, -l3)};
    wrist[1].pos -= m.shoulderOffset;
    const bool elbowDown = c.configRecord != nullptr && c.configRecord->half[0] == 1;
    r = d::SolvePlanar(top, m.armLength[0], m.armLength[1], elbowDown, wrist, q + 1);
    if (r < 0) return r;
    q[3] = d::Sum(psi, d::Sum(q[1], q[2]), -1.0);
    // Signs come last, since the pitch and q[3] are worked out from unsigned chain angles. A
    // reversed axis at 30 degrees is stored as -30.
    for (int i = 0; i < 4; ++i) {
        q[i].pos = d::WrapAngle(q[i].pos);
        q[i] = d::Scaled(q[i], m.Sign(i));
    }
    d::WriteOrders(q, c.dofJets, 4, top);
    return 0;
}

int32_t KyS4D_CBBB::SolutionConfiguration(const Model& m, const double* q, McsConfiguration* config) {
    namespace d = four_axes_pitch_detail;
    if (q == nullptr || config == nullptr) return 0;
    config->kind = kMcsConfigurationKind;
    // Must number the elbow as Inverse reads it, on the chain angle and not the raw DOF.
    config->half[0] = d::WrapAngle(m.Sign(2) * q[2]) < 0.0 ? 1 : 2;
    // The five-joint arm's layout: no turn count, the pitch's turns after it.
    config->turns[0] = 0;
    config->turns[1] = d::TurnCount(m.Sign(1) * q[1] + m.Sign(2) * q[2] + m.Sign(3) * q[3]);
    config->turns[2] = 0;
    return 0;
}

double KyS4D_CBBB::JointForce(const Model& m, uint32_t joint, const Twist& wrench) {
    return m.Sign(joint) * JointForceComponent(DofCodes()[joint], wrench);
}

RtSharedPtr<CMcsChart> KyS4D_CBBB::CreateChart(const Model* m, const Frame3x4& a, const Frame3x4& b) {
    RtSharedPtr<CMcsChart> chart = CreateMcsChart(kMcsChartType);
    // The cast relies on kMcsChartType producing a framed parameter chart. Without a model the
    // chart is returned unconfigured.
    if (chart && m != nullptr) ConfigureXyzcbChart(*m, a, b, static_cast<CMcsFramedParameterChart&>(*chart));
    return chart;
}

RtSharedPtr<CMcsChart> NewCbbbChart(CTrafoCore<KyS4D_CBBB>& core, const Frame3x4& a, const Frame3x4& b) {
    return core.CreateNodeChart(a, b);
}

// ---- the chain's builder ----

RtSharedPtr<CTrafoCore<KyS4D_CBBB>> BuildCbbbCore(const double* p, const uint8_t* directions, double* offsetY,
                                                  double* offsetZ) {
    // Shifts along y are unchanged by turns about y, so those of all links and the tool add up to
    // one lateral offset.
    const double d = p[1] + p[4] + p[7] + p[10] + *offsetY;
    const double hand = p[11] + *offsetZ;
    *offsetY = 0.0;
    *offsetZ = 0.0;
    RtSharedPtr<CTrafoCore<KyS4D_CBBB>> core = MakeShared<CTrafoCore<KyS4D_CBBB>>();
    CTrafoCore<KyS4D_CBBB>& c = *core;
    // Each value is an edit of its own: a refused one leaves the next.
    auto edit = [&](auto write) {
        auto handle = c.parameters().BeginParameterEdit();
        if (handle.block() == nullptr) return;
        write(handle.block()->model);
        const int32_t code = handle.Commit();
        handle.Release();
        // Only an accepted edit is applied to the core, after its handle is released.
        if (code >= 0) (void)c.ApplyActiveModel();
    };
    // A shift along z is unchanged by the C turn, so the height of B1 can move in front of it.
    edit([&](CS4dCbbbModel& m) { m.baseOffset = {0.0, 0.0, p[2]}; });
    edit([&](CS4dCbbbModel& m) { m.shoulderOffset = p[0]; });
    edit([&](CS4dCbbbModel& m) { m.lateralOffset = d; });
    edit([&](CS4dCbbbModel& m) { m.armLength[0] = p[5]; });
    edit([&](CS4dCbbbModel& m) { m.armLength[1] = p[8]; });
    edit([&](CS4dCbbbModel& m) { m.handLength = hand; });
    edit([&](CS4dCbbbModel& m) {
        for (int i = 0; i < 4; ++i) m.axisDirection[i] = directions[i] != 0 ? 1 : 0;
    });
    return core;
}

RtSharedPtr<CTrafoCoreBase> BuildCbbbArm(const ArmBuildInput& input) {
    if (input.jointCount != 4) return {};
    // The run's links lead up to each joint, the arm's follow it: the first
    // goes to the base, the others shift one joint down.
    Frame3x4 base = input.base;
    PostMultiplyFrame(base, Frame3x4{kIdentityFrame.R, input.links[0]});
    double p[12] = {};
    for (int k = 0; k < 3; ++k) {
        // Fills p[0] to p[8] from links[1] to links[3]; links[2].z, for example, becomes p[5], the
        // first arm length. The last three entries stay zero, so the hand length comes from the
        // tool's z alone.
        p[3 * k] = input.links[k + 1].x;
        p[3 * k + 1] = input.links[k + 1].y;
        p[3 * k + 2] = input.links[k + 1].z;
    }
    Frame3x4 tool = input.tool;
    RtSharedPtr<CTrafoCore<KyS4D_CBBB>> core = BuildCbbbCore(p, input.directions, &tool.t.y, &tool.t.z);
    if (core->SetBaseFrame(base) < 0) return {};
    auto handle = core->parameters().BeginParameterEdit();
    if (handle.block() == nullptr) return {};
    // Must follow BuildCbbbCore, which has zeroed the tool's y and z; storing the tool earlier
    // would count them twice.
    FrameToChartCoords6(handle.block()->model.toolCoords, tool);
    const int32_t code = handle.Commit();
    handle.Release();
    // Start comes after the base and tool are set; a failure at either step drops the core.
    if (code < 0 || core->Start() < 0) return {};
    return core;
}
