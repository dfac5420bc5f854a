/*
 * Computes the flange's motion from the joint jets, and the joint jets from the flange, for four
 * serial arms, and supplies the link frames of further four-axis classes. JointLinkStates is the
 * central kinematic description: it gives each link relative to the one before, and Forward and
 * the link hooks multiply or copy its result. Inverse solves the same geometry by closed formulas,
 * so a change to one side must be matched on the other. Data passes through CalcContext:
 * orderFlags selects derivative orders, dofJets holds the joints and mechanismFrameState the
 * flange. The highest flagged order usually decides how much is computed.
 */
#include "kinematics/serial4/four_axes.h"

#include "kinematics/serial4/four_axes_linear.h"
#include "kinematics/serial4/four_axes_pitch.h"
#include "kinematics/serial4/four_axes_rotary.h"
#include "kinematics/serial4/four_axis_jets.h"

#include "charts/base/chart_records.h"
#include "charts/kernels/frame_to_jets.h"
#include "charts/kernels/scalar_jets.h"
#include "kinematics/base/forward_state.h"
#include "kinematics/kernels/joint_frames.h"
#include "kinematics/kernels/serial_jets.h"
#include "kinematics/models/two_link_arm.h"
#include "math/frames/coordinate_jet.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"
#include "math/frames/frame_state_offsets.h"

#include <cmath>
#include <cstring>

namespace {
namespace four_axes_detail {

using namespace four_axis_jets;

// Rounding can push the cosine of a fully stretched or folded arm just past 1, so the reach test
// gives way by this much: 1 + 5e-9 still passes, 1 + 2e-8 fails.
constexpr double kAcosSlack = 1e-8;

// state := state * other up to the order.
void ComposeToOrder(FrameState& state, const FrameState& other, int top) {
    // Each order of a product needs the lower orders of both factors: the acceleration of A * B
    // also takes their poses and velocities. One kernel chosen by the highest order therefore
    // covers everything below it.
    if (top >= 3) PostMultiplyFrameState(state, other);
    else if (top == 2) PostMultiplyFrameStateAcc(state, other);
    else if (top == 1) PostMultiplyFrameStateVel(state, other);
    else PostMultiplyFrame(state.pose, other.pose);
}

// A revolute joint about the parent's z axis through its origin, then a
// fixed offset: the offset changes the pose only.
void RevoluteZThen(const CoordinateJet& q, const Frame3x4& offset, FrameState& out) {
    MakeRevoluteZFrameState(0.0, 0.0, 0.0, q, out);
    PostMultiplyFrame(out.pose, offset);
}

// The y offset is fixed at zero because the arm offsets built here run along x or z. The turn
// about x tips the z axis that the next joint rotates about.
Frame3x4 OffsetFrame(double x, double z, double angleAboutX) {
    Frame3x4 f;
    MakeRotationXFrame(x, 0.0, z, angleAboutX, f);
    return f;
}

// An order whose flag is clear keeps the value already in `to`. Only KyS4D_XYZA publishes its
// state this way; the other Forward methods here assign the whole state.
void CopyFlaggedOrders(const FrameState& from, const uint8_t* flags, FrameState& to) {
    if (flags[0] != 0) to.pose = from.pose;
    if (flags[1] != 0) to.vel = from.vel;
    if (flags[2] != 0) to.acc = from.acc;
    if (flags[3] != 0) to.jerk = from.jerk;
}

}  // namespace four_axes_detail
}  // namespace

// ---- shared link hooks ----

template <class Class>
void FourAxisLinks<Class>::LinkFrames(const Model& m, const CalcContext& c, Frame3x4* links) {
    if (links == nullptr) return;
    constexpr uint32_t n = FourAxisJointLinks<Class>();
    // Without joint jets the links are computed with the four joints at zero instead of the call
    // failing.
    const CoordinateJet zero[4] = {};
    FrameState joints[n], end;
    Class::JointLinkStates(m, c.dofJets != nullptr ? c.dofJets : zero, joints, end);
    // The poses stay relative to the link before; nothing is multiplied up. Entry 0, the base, is
    // not written: four joint links fill entries 1 to 5, five fill 1 to 6.
    for (uint32_t k = 0; k < n; ++k) links[k + 1] = joints[k].pose;
    links[n + 1] = end.pose;
}

// Unlike LinkFrames, this multiplies the states up from the base frame, so each entry is the
// link's full pose and motion rather than a step from its neighbour. The running product has to
// take the joints in order. Entry 0 is not written and the tool frame is not applied.
template <class Class>
void FourAxisLinks<Class>::LinkStates(const Model& m, const CalcContext& c, FrameState* links) {
    if (links == nullptr) return;
    constexpr uint32_t n = FourAxisJointLinks<Class>();
    const CoordinateJet zero[4] = {};
    FrameState joints[n], end;
    Class::JointLinkStates(m, c.dofJets != nullptr ? c.dofJets : zero, joints, end);
    FrameState s;
    FrameStateFromPose(m.LinkBaseFrame(), s);
    for (uint32_t k = 0; k < n; ++k) {
        PostMultiplyFrameState(s, joints[k]);
        links[k + 1] = s;
    }
    PostMultiplyFrameState(s, end);
    links[n + 1] = s;
}

template <class Class>
int32_t FourAxisLinks<Class>::EvaluateLinkFrames(const Model& m, const CoordinateJet* jets, FrameState* local) {
    // `local` needs room for n + 2 states: the base at 0, the joint links at 1 to n and the end at
    // n + 1, so 6 for a class with four joint links. The entries stay relative to each other.
    if (jets == nullptr || local == nullptr) return Class::kMissingInput;
    constexpr uint32_t n = FourAxisJointLinks<Class>();
    FrameStateFromPose(m.LinkBaseFrame(), local[0]);
    Class::JointLinkStates(m, jets, local + 1, local[n + 1]);
    // The tool is fixed to the end link, so it is folded into that link's pose and takes no entry
    // of its own. LinkFrames and LinkStates leave it out.
    PostMultiplyFrame(local[n + 1].pose, m.toolFrame);
    return 0;
}

template <class Class>
int32_t FourAxisLinks<Class>::EvaluateForwardState(const Model& m, CalcContext& c) {
    return TwoAxisEvaluateForwardState<Class>(m, c);
}

template <class Class>
bool FourAxisLinks<Class>::ComposeForward(const Model& m, CalcContext& c, FrameState& out) {
    namespace d = four_axes_detail;
    const int top = d::TopOrder(c.orderFlags);
    // `out` is not written when no order is flagged, so callers must not read it after a false
    // return.
    if (top < 0) return false;
    FrameState joints[FourAxisJointLinks<Class>()], end;
    Class::JointLinkStates(m, c.dofJets, joints, end);
    // The product starts at the identity, not at the base frame as in LinkStates, so the result is
    // the arm end seen from the base, without base pose or tool.
    IdentityFrameState(out);
    for (const FrameState& j : joints) d::ComposeToOrder(out, j, top);
    d::ComposeToOrder(out, end, top);
    return true;
}

// The member definitions above are visible in this unit only, so a class that uses FourAxisLinks
// has to be listed here or its calls do not link. Each one must provide Model, kMissingInput and
// JointLinkStates.
template struct FourAxisLinks<KyS4D_ZCCC>;
template struct FourAxisLinks<KyS4D_ZCBbC>;
template struct FourAxisLinks<KyS4D_XCBbC>;
template struct FourAxisLinks<KyS4D_XYZA>;
template struct FourAxisLinks<KyS4D_CCZC>;
template struct FourAxisLinks<KyS4D_CZXC>;
template struct FourAxisLinks<KyS4D_XYZC>;
template struct FourAxisLinks<KyS4D_XZCX>;
template struct FourAxisLinks<KyS4D_XZCC>;
template struct FourAxisLinks<KyS4D_XCZC>;
template struct FourAxisLinks<KyS4D_CBBbC>;
template struct FourAxisLinks<KyS4D_CBBB>;

// ---- KyS4D_ZCCC ----

const uint16_t* KyS4D_ZCCC::DofCodes() {
    // One code per joint, in the order in which JointLinkStates reads q; reorder both together.
    // The table is static, so the returned pointer stays valid.
    static const uint16_t codes[4] = {0x31, 0x64, 0x64, 0x64};
    return codes;
}

void KyS4D_ZCCC::JointLinkStates(const Model& m, const CoordinateJet* q, FrameState* joints, FrameState& end) {
    MakePrismaticZFrameState(0.0, 0.0, 0.0, q[0], joints[0]);
    MakeRevoluteZFrameState(0.0, 0.0, 0.0, q[1], joints[1]);
    // Each arm length sits in front of the joint that follows it, so L1 is carried round by C1 and
    // L2 by C2. L3 has no joint behind it and goes into the end link. With the three angles at
    // zero the flange stands at x = L1 + L2 + L3.
    MakeRevoluteZFrameState(m.armLength[0], 0.0, 0.0, q[2], joints[2]);
    MakeRevoluteZFrameState(m.armLength[1], 0.0, 0.0, q[3], joints[3]);
    IdentityFrameState(end);
    end.pose.t.x = m.armLength[2];
}

int32_t KyS4D_ZCCC::Forward(const Model& m, CalcContext& c) {
    if (c.dofJets == nullptr) return kMissingInput;
    FrameState s;
    // The whole state is replaced, including orders above the highest flagged one. With no order
    // flagged the earlier state stays and the call still succeeds.
    if (Links::ComposeForward(m, c, s)) c.mechanismFrameState = s;
    return 0;
}

int32_t KyS4D_ZCCC::Inverse(const Model& m, CalcContext& c) {
    namespace d = four_axes_detail;
    if (c.dofJets == nullptr) return kMissingInput;
    // The check runs before the flags are read, so an unreachable target is reported even when no
    // order is requested.
    const int32_t check = CheckZcccWorkspace(m, c.mechanismFrameState, nullptr);
    if (check < 0) return check;
    const int top = d::TopOrder(c.orderFlags);
    if (top < 0) return 0;
    StackedJets6 s;
    ConvertFrameToMcsJets_CBA(c.mechanismFrameState, s);
    const CoordinateJet x = d::StackedJet(s, 0), y = d::StackedJet(s, 1), angle = d::StackedJet(s, 3);
    // Without a record the solution takes the branch that is not negative.
    const bool negative = c.configRecord != nullptr && c.configRecord->half[0] == 1;
    const double l1 = m.armLength[0], l2 = m.armLength[1], l3 = m.armLength[2];
    // Z needs no solving, because the slide is the only joint that changes the height. The solver
    // fills a local array, so dofJets stays untouched until its result code has been tested.
    CoordinateJet q[4] = {d::StackedJet(s, 2), {}, {}, {}};
    HRESULT r;
    if (top == 3) r = SolveScaraInversePosToJerk(l1, l2, l3, negative, x, y, angle, q[1], q[2], q[3]);
    else if (top == 2) r = SolveScaraInversePosVelAcc(l1, l2, l3, negative, x, y, angle, q[1], q[2], q[3]);
    else if (top == 1) r = SolveScaraInversePosVel(l1, l2, l3, negative, x, y, angle, q[1], q[2], q[3]);
    else r = SolveScaraInversePos(l1, l2, l3, negative, x, y, angle, q[1], q[2], q[3]);
    if (r < 0) return r;
    d::WriteOrders(q, c.dofJets, 4, top);
    return 0;
}

int32_t KyS4D_ZCCC::SolutionConfiguration(const Model&, const double* positions, McsConfiguration* config) {
    if (positions == nullptr || config == nullptr) return 0;
    return ComputeZcccConfiguration(positions, *config);
}

int32_t KyS4D_ZCCC::ConvertToConfiguration(const Model& m, const CoordinateJet* in,
                                           const McsConfiguration& requested, CoordinateJet* out) {
    if (in == nullptr || out == nullptr) return kMissingInput;
    const double positions[4] = {in[0].pos, in[1].pos, in[2].pos, in[3].pos};
    McsConfiguration own = MakeMcsConfiguration();
    ComputeZcccConfiguration(positions, own);
    // The copy comes first, so `out` holds the input's rates in each case, and the plain input
    // when the branch already fits or the flip fails.
    CopyCoordinateJets(out, in, 4);
    if (requested.half[0] == own.half[0]) return 0;
    return FlipArmKeepingHeading(m.armLength[0], m.armLength[1], in, 1, 3, out);
}

// Keeps the sum of the three angles, and with it the flange's heading, whole turns included. With
// equal links and angles 10, 40 and 20 degrees the sum is 70; the other elbow has 50 and -40, so
// the heading joint becomes 70 - 50 + 40 = 60. `in` is read again after `out` has changed, so the
// two must be different arrays.
int32_t FlipArmKeepingHeading(double l1, double l2, const CoordinateJet* in, uint32_t first, uint32_t heading,
                              CoordinateJet* out) {
    double a = in[first].pos, b = in[first + 1].pos;
    const int32_t code = FlipTwoLinkArm(l1, l2, a, b);
    if (code < 0) return code;
    out[first].pos = a;
    out[first + 1].pos = b;
    out[heading].pos = (in[first].pos + in[first + 1].pos + in[heading].pos) - a - b;
    return 0;
}

int32_t ConvertZcccToConfiguration(CTrafoCore<KyS4D_ZCCC>& core, const CoordinateJet* in,
                                   const McsConfiguration& requested, CoordinateJet* out) {
    return core.GetDofSide()->FlipSolutionBranch(in, &requested, out);
}

// ---- KyS4D_ZCBbC ----

const uint16_t* KyS4D_ZCBbC::DofCodes() {
    static const uint16_t codes[4] = {0x31, 0x64, 0x54, 0x64};
    return codes;
}

const uint16_t* KyS4D_ZCBbC::InternalJointCodes() {
    static const uint16_t codes[1] = {0x54};
    return codes;
}

void KyS4D_ZCBbC::JointLinkStates(const Model& m, const CoordinateJet* q, FrameState* joints, FrameState& end) {
    namespace d = four_axes_detail;
    MakePrismaticZFrameState(0.0, 0.0, 0.0, q[0], joints[0]);
    // The fixed turns about x are -90, 180 and -90 degrees and add up to zero. The half turn
    // reverses the axis, so the second turn by B undoes the first and the flange stays upright.
    // What remains is the radius L1 + L3 + L2 cos B and the height Z - L2 sin B, the two equations
    // that Inverse solves.
    d::RevoluteZThen(q[1], d::OffsetFrame(m.armLength[0], 0.0, -d::kHalfPi), joints[1]);
    d::RevoluteZThen(q[2], d::OffsetFrame(m.armLength[1], 0.0, d::kPi), joints[2]);
    // The parallelogram joint turns by B about the reversed axis: b = -B.
    d::RevoluteZThen(q[2], d::OffsetFrame(m.armLength[2], 0.0, -d::kHalfPi), joints[3]);
    MakeRevoluteZFrameState(0.0, 0.0, 0.0, q[3], joints[4]);
    IdentityFrameState(end);
}

int32_t KyS4D_ZCBbC::Forward(const Model& m, CalcContext& c) {
    if (c.dofJets == nullptr) return kMissingInput;
    FrameState s;
    if (Links::ComposeForward(m, c, s)) c.mechanismFrameState = s;
    // The passive joint's position is reported on each call that has joint jets, even when no
    // order is flagged.
    c.auxOutputs[0] = -c.dofJets[2].pos;
    return 0;
}

int32_t KyS4D_ZCBbC::Inverse(const Model& m, CalcContext& c) {
    namespace d = four_axes_detail;
    if (c.dofJets == nullptr) return kMissingInput;
    const FrameState& f = c.mechanismFrameState;
    if (!d::UprightWithoutTilt(f)) return kFourAxisWorkspaceViolation;
    const int top = d::TopOrder(c.orderFlags);
    if (top < 0) return 0;
    StackedJets6 s;
    ConvertFrameToMcsJets_CBA(f, s);
    const CoordinateJet x = d::StackedJet(s, 0), y = d::StackedJet(s, 1), z = d::StackedJet(s, 2),
                        angle = d::StackedJet(s, 3);
    const double l1 = m.armLength[0], l2 = m.armLength[1], l3 = m.armLength[2];
    CoordinateJet r = {};
    Hypot2JetPosToJerk(&r.pos, &x.pos, &y.pos);
    // Solves the radius equation for cos B. Scaling is right for the rates, but the position must
    // first lose the constant L1 + L3, so it is set again. With L1 = 100, L2 = 200, L3 = 50 and r
    // = 250 this gives (250 - 150) / 200 = 0.5, so B is 60 degrees.
    CoordinateJet dn = d::Scaled(r, 1.0 / l2);
    dn.pos = (r.pos - (l3 + l1)) * (1.0 / l2);
    // Beyond the reach the arc cosine has no value.
    if (!(std::fabs(dn.pos) <= 1.0 + d::kAcosSlack)) return kFourAxisWorkspaceViolation;
    CoordinateJet q[4] = {};
    Atan2JetPosToJerk(&q[1].pos, &y.pos, &x.pos);
    AcosJetPosToJerk(&q[2].pos, &dn.pos);
    // The cosine is the same for B and -B, so both reach the radius and the record decides. The
    // slide takes up the difference: for L2 = 200 and B = 60 degrees, Z is z + 173.2 on one branch
    // and z - 173.2 on the other.
    if (c.configRecord != nullptr && c.configRecord->half[0] == 1) q[2] = d::Scaled(q[2], -1.0);
    q[3] = d::Sum(angle, q[1], -1.0);
    CoordinateJet sn, cs;
    SinCosOfCoordinateJet(sn, cs, q[2]);
    q[0] = d::Sum(z, sn, l2);
    // Only the positions of the three turning joints are wrapped; q[0] is a length, and whole
    // turns do not change the rates.
    for (int i = 1; i < 4; ++i) q[i].pos = d::WrapAngle(q[i].pos);
    d::WriteOrders(q, c.dofJets, 4, top);
    c.auxOutputs[0] = -q[2].pos;
    return 0;
}

int32_t KyS4D_ZCBbC::SolutionConfiguration(const Model&, const double* q, McsConfiguration* config) {
    namespace d = four_axes_detail;
    if (q == nullptr || config == nullptr) return 0;
    config->kind = kMcsConfigurationKind;
    // The same coding as Inverse reads: 1 for negative B. A solution passed back through this
    // record therefore lands on its own branch. The turns are counted on C1 + C2, the flange's
    // heading.
    config->half[0] = q[2] < 0.0 ? 1 : 2;
    config->turns[0] = d::TurnCount(q[1] + q[3]);
    config->turns[1] = 0;
    config->turns[2] = 0;
    return 0;
}

// ---- KyS4D_XCBbC ----

const uint16_t* KyS4D_XCBbC::DofCodes() {
    static const uint16_t codes[4] = {0x11, 0x64, 0x54, 0x64};
    return codes;
}

const uint16_t* KyS4D_XCBbC::InternalJointCodes() {
    static const uint16_t codes[1] = {0x54};
    return codes;
}

void KyS4D_XCBbC::JointLinkStates(const Model& m, const CoordinateJet* q, FrameState* joints, FrameState& end) {
    namespace d = four_axes_detail;
    MakePrismaticXFrameState(0.0, 0.0, 0.0, q[0], joints[0]);
    d::RevoluteZThen(q[1], d::OffsetFrame(m.armLength[0], 0.0, 0.0), joints[1]);
    MakeRevoluteYFrameState(0.0, 0.0, 0.0, q[2], joints[2]);
    PostMultiplyFrame(joints[2].pose, d::OffsetFrame(0.0, m.armLength[1], 0.0));
    // The passive joint gets B's whole jet with the sign changed, so tilt and tilting rates cancel
    // at each order. The arm then adds L2 sin B to the radius and L2 cos B to the height.
    MakeRevoluteYFrameState(0.0, 0.0, 0.0, d::Scaled(q[2], -1.0), joints[3]);
    MakeRevoluteZFrameState(0.0, 0.0, 0.0, q[3], joints[4]);
    IdentityFrameState(end);
}

int32_t KyS4D_XCBbC::Forward(const Model& m, CalcContext& c) {
    namespace d = four_axes_detail;
    if (c.dofJets == nullptr) return kMissingInput;
    FrameState s;
    if (Links::ComposeForward(m, c, s)) c.mechanismFrameState = s;
    const double q1 = c.dofJets[1].pos, q2 = c.dofJets[2].pos;
    c.auxOutputs[0] = -q2;
    if (!(std::fabs(q1) <= d::kHalfPi) || q2 > 0.0) return kFourAxisWorkspaceViolation;
    return 0;
}

int32_t KyS4D_XCBbC::Inverse(const Model& m, CalcContext& c) {
    namespace d = four_axes_detail;
    if (c.dofJets == nullptr) return kMissingInput;
    const FrameState& f = c.mechanismFrameState;
    if (!d::UprightWithoutTilt(f)) return kFourAxisWorkspaceViolation;
    const int top = d::TopOrder(c.orderFlags);
    if (top < 0) return 0;
    StackedJets6 s;
    ConvertFrameToMcsJets_CBA(f, s);
    const CoordinateJet x = d::StackedJet(s, 0), y = d::StackedJet(s, 1), z = d::StackedJet(s, 2),
                        angle = d::StackedJet(s, 3);
    const double l1 = m.armLength[0], l2 = m.armLength[1];
    const CoordinateJet u = d::Scaled(z, 1.0 / l2);
    // The height is L2 cos B, so |z| cannot exceed L2. Written as a negated comparison, the test
    // also rejects NaN.
    if (!(std::fabs(u.pos) <= 1.0)) return kFourAxisWorkspaceViolation;
    CoordinateJet q[4] = {};
    AcosJetPosToJerk(&q[2].pos, &u.pos);
    // The arc cosine gives 0 to pi, while this arm works with B at or below zero, so a positive
    // result is mirrored. The record is not consulted.
    if (q[2].pos > 0.0) q[2] = d::Scaled(q[2], -1.0);
    // rho, the b joint's distance from the C1 axis: L1 - sqrt(L2^2 - z^2).
    const CoordinateJet e = {l2 * l2 - z.pos * z.pos, -2.0 * z.pos * z.vel, -2.0 * (z.vel * z.vel + z.acc * z.pos),
                             -2.0 * (3.0 * z.vel * z.acc + z.jerk * z.pos)};
    // With B at or below zero, sin B is minus the root. For L1 = 300, L2 = 100 and z = 60 the root
    // is 80 and rho is 220. When the root vanishes and only positions are wanted, rho = L1 is
    // already exact.
    CoordinateJet rho = {l1, 0.0, 0.0, 0.0};
    if (e.pos > 0.0) {
        CoordinateJet root;
        SqrtJetPosToJerk(root, e);
        rho = d::Sum(rho, root, -1.0);
    } else if (top > 0) {
        // B at 0 or -pi: the root's rates divide by zero.
        return kFourAxisSingular;
    }
    // w is sin C1, since y = rho sin C1. A rho of zero gives infinity or NaN here, and both fail
    // the next test. With rho = 220 and y = 110, w is 0.5 and C1 is 30 degrees.
    CoordinateJet w = {y.pos / rho.pos, 0.0, 0.0, 0.0};
    if (!(std::fabs(w.pos) <= 1.0)) return kFourAxisWorkspaceViolation;
    if (top > 0 && std::fabs(w.pos) == 1.0) return kFourAxisSingular;
    // These lines differentiate y = w * rho and solve for the newest derivative of w. Each needs
    // the ones before it, so the order is fixed.
    w.vel = (y.vel - w.pos * rho.vel) / rho.pos;
    w.acc = (y.acc - w.pos * rho.acc - 2.0 * w.vel * rho.vel) / rho.pos;
    w.jerk = (y.jerk - w.pos * rho.jerk - 3.0 * (w.vel * rho.acc + w.acc * rho.vel)) / rho.pos;
    if (top > 0) AsinJetPosToJerk(q[1], w);
    else q[1].pos = std::asin(w.pos);
    q[3] = d::Sum(angle, q[1], -1.0);
    q[3].pos = d::WrapAngle(q[3].pos);
    CoordinateJet sn, cs, reach;
    SinCosOfCoordinateJet(sn, cs, q[1]);
    MultiplyCoordinateJets(reach, cs, rho);
    // X is what the arm does not cover of x: with rho = 220 and C1 = 30 degrees, X = x - 190.5.
    q[0] = d::Sum(x, reach, -1.0);
    d::WriteOrders(q, c.dofJets, 4, top);
    c.auxOutputs[0] = -q[2].pos;
    return 0;
}

int32_t KyS4D_XCBbC::SolutionConfiguration(const Model&, const double* q, McsConfiguration* config) {
    namespace d = four_axes_detail;
    if (q == nullptr || config == nullptr) return 0;
    config->kind = kMcsConfigurationKind;
    // Inverse yields C1 within a quarter turn and B at or below zero, which is coded here as
    // half[0] = 1 and half[1] = 2.
    config->half[0] = std::fabs(q[1]) <= d::kHalfPi ? 1 : 2;
    config->half[1] = q[2] > 0.0 ? 1 : 2;
    config->turns[0] = d::TurnCount(q[1] + q[3]);
    config->turns[1] = 0;
    config->turns[2] = 0;
    return 0;
}

// ---- KyS4D_XYZA ----

const uint16_t* KyS4D_XYZA::DofCodes() {
    static const uint16_t codes[4] = {0x11, 0x21, 0x31, 0x44};
    return codes;
}

void KyS4D_XYZA::JointLinkStates(const Model&, const CoordinateJet* q, FrameState* joints, FrameState& end) {
    MakePrismaticXFrameState(0.0, 0.0, 0.0, q[0], joints[0]);
    MakePrismaticYFrameState(0.0, 0.0, 0.0, q[1], joints[1]);
    MakePrismaticZFrameState(0.0, 0.0, 0.0, q[2], joints[2]);
    // About the parent's x axis through its origin: no linear parts.
    FrameState& a = joints[3];
    IdentityFrameState(a);
    RotationAboutX(a.pose.R, q[3].pos);
    // The joint axis is x in the parent and in the link alike, so the joint rates go straight into
    // w.x.
    a.vel.w.x = q[3].vel;
    a.acc.w.x = q[3].acc;
    a.jerk.w.x = q[3].jerk;
    IdentityFrameState(end);
}

int32_t KyS4D_XYZA::Forward(const Model& m, CalcContext& c) {
    namespace d = four_axes_detail;
    if (c.dofJets == nullptr) return kMissingInput;
    FrameState s;
    if (Links::ComposeForward(m, c, s)) d::CopyFlaggedOrders(s, c.orderFlags, c.mechanismFrameState);
    return 0;
}

int32_t KyS4D_XYZA::Inverse(const Model&, CalcContext& c) {
    namespace d = four_axes_detail;
    if (c.dofJets == nullptr) return kMissingInput;
    const FrameState& f = c.mechanismFrameState;
    const double tol = d::kUprightTolerance;
    // A pose turned about x only; R00 = -1 is no pose of the machine.
    if (!(std::fabs(f.pose.R(0, 0) - 1.0) < tol) || !(std::fabs(f.vel.w.y) < tol) || !(std::fabs(f.vel.w.z) < tol) ||
        !(std::fabs(f.acc.w.y) < tol) || !(std::fabs(f.acc.w.z) < tol))
        return kFourAxisWorkspaceViolation;
    if (d::TopOrder(c.orderFlags) < 0) return 0;
    Vec3 v, a, j;
    // The state's linear rates are not those of the frame's origin, so the origin's motion has to
    // be derived before it can be given to the slides.
    OriginVelAccJerkOfFrameState(f, v, a, j);
    const Vec3 p = f.pose.t;
    // For a turn about x, R(2, 1) is sin A and R(1, 1) is cos A, so the quadrant is kept: 0.5 and
    // 0.866 give 30 degrees.
    const double angle = std::atan2(f.pose.R(2, 1), f.pose.R(1, 1));
    const Vec3 linear[4] = {p, v, a, j};
    const double rates[4] = {angle, f.vel.w.x, f.acc.w.x, f.jerk.w.x};
    CoordinateJet* q = c.dofJets;
    for (int k = 0; k < 4; ++k) {
        // Each order stands alone here: with only the acceleration flagged, the positions and
        // velocities in dofJets stay as they were.
        if (c.orderFlags[k] == 0) continue;
        d::At(q[0], k) = linear[k].x;
        d::At(q[1], k) = linear[k].y;
        d::At(q[2], k) = linear[k].z;
        d::At(q[3], k) = rates[k];
    }
    return 0;
}

int32_t KyS4D_XYZA::SolutionConfiguration(const Model&, const double* q, McsConfiguration* config) {
    namespace d = four_axes_detail;
    if (q == nullptr || config == nullptr) return 0;
    config->kind = kMcsConfigurationKind;
    config->turns[0] = 0;
    config->turns[1] = 0;
    config->turns[2] = d::TurnCount(q[3]);
    return 0;
}

// An unknown id gives an empty pointer, which the caller has to test.
RtSharedPtr<CTrafoCoreBase> CreateFourAxisCore(uint32_t classId) {
    switch (classId) {
    case kZcccClassId4: return KyS4D_ZCCC::CreateCore();
    case kZcbbcClassId: return KyS4D_ZCBbC::CreateCore();
    case kXcbbcClassId: return KyS4D_XCBbC::CreateCore();
    case kXyzaClassId: return KyS4D_XYZA::CreateCore();
    case kCczcClassId: return KyS4D_CCZC::CreateCore();
    case kCzxcClassId: return KyS4D_CZXC::CreateCore();
    default: return {};
    }
}
