/*
 * Solves four further four-axis arms, built from slides and turns about z, in both directions and
 * up to jerk. XYZC and XZCX go forward through chart coordinates (RadialChartJets, then
 * ChartJetsToFrameState), while XZCC and XCZC share one joint chain and one inverse that differ
 * only in which joint is C1. JointLinkStates describes the same machines a second time for the
 * link hooks, so a change of geometry has to be made in both places. The inverses write dofJets
 * only after their checks have passed, and only up to the highest flagged order.
 */
#include "kinematics/serial4/four_axes_linear.h"

#include "charts/base/chart_records.h"
#include "charts/classes/axis_angle_charts.h"
#include "charts/kernels/frame_to_jets.h"
#include "charts/kernels/scalar_jets.h"
#include "kinematics/base/chart_conversion.h"
#include "kinematics/kernels/joint_chain4.h"
#include "kinematics/kernels/joint_frames.h"
#include "kinematics/kernels/serial_jets.h"
#include "kinematics/serial4/four_axis_jets.h"
#include "math/frames/coordinate_jet.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"

#include <cmath>

namespace {
namespace four_axes_linear_detail {

using namespace four_axis_jets;

// Near 0 and pi the sine of C is about as small as the angle's distance from them, and XZCX
// divides by it: at 1e-8 an error in y would grow a hundred million times in X2.
constexpr double kSingularAngle = 1e-8;

// (x, y, z, c) = (A + r co, B + r s, Z, C) up to the order, with A, B, r
// given as jets (the arm's r a constant for XYZC).
void RadialChartJets(const CoordinateJet& a, const CoordinateJet& b, const CoordinateJet& z, const CoordinateJet& angle,
                     const CoordinateJet& r, int top, CoordinateJet* x) {
    // XYZC passes its slides as a and b and its arm as r; XZCX passes the fixed arm as b and the
    // moving X2 as r. With a = 10, b = 20, r = 100 and an angle of 90 degrees the point is (10,
    // 120). The products are formed to jerk, but only orders up to `top` are stored, so the caller
    // clears x first.
    CoordinateJet sn, cs, rc, rs;
    SinCosOfCoordinateJet(sn, cs, angle);
    MultiplyCoordinateJets(rc, r, cs);
    MultiplyCoordinateJets(rs, r, sn);
    for (int k = 0; k <= top; ++k) {
        At(x[0], k) = At(a, k) + At(rc, k);
        At(x[1], k) = At(b, k) + At(rs, k);
        At(x[2], k) = At(z, k);
        At(x[3], k) = At(angle, k);
    }
}

// ---- the horizontal arms of XZCC and XCZC ----

// Joint i of the chain: its rate component's code, the rotation by columns
// and the translation.
void SetChainJoint(JointChain4& chain, int i, uint16_t code, const double (&columns)[9], const Vec3& t) {
    // The nine numbers go into the matrix storage in the order given, so the first three are the
    // image of the joint's x axis.
    chain.jointCodes[i] = code;
    for (int k = 0; k < 9; ++k) chain.joints[i].pose.R.m[k] = columns[k];
    chain.joints[i].pose.t = t;
}

// The base turns the chain's z axis onto the kinematic x axis, so X slides
// along z as Z does; joint 0 leaves the frame a quarter turn about z off the
// kinematic axes and the Z joint turns it back. C1 is joint 2 (XZCC: the arm
// L turns with it) or joint 1 (XCZC: the arm is the Z joint's offset, along
// the y axis of the still turned frame).
int32_t EvaluateArmChain(double l, int c1, int top, const CoordinateJet* q, FrameState& out) {
    JointChain4 chain;
    const double base[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};
    for (int k = 0; k < 9; ++k) chain.base.R.m[k] = base[k];
    chain.base.t = {0.0, 0.0, 0.0};
    const double toX[9] = {0, -1, 0, 0, 0, 1, -1, 0, 0};
    const double back[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    SetChainJoint(chain, 0, 0x31, toX, {0.0, 0.0, q[0].pos});
    // Z takes whichever of the places 1 and 2 C1 does not use; X is always joint 0 and C2 always
    // joint 3.
    const int z = c1 == 2 ? 1 : 2;
    for (int i : {c1, 3}) {
        chain.sinCos[i] = {std::sin(q[i].pos), std::cos(q[i].pos)};
        const SinCos sc = chain.sinCos[i];
        const double turn[9] = {sc.c, sc.s, 0, -sc.s, sc.c, 0, 0, 0, 1};
        // For XZCC the arm belongs to the C1 joint, so its translation already has to be turned by
        // C1. With C1 at 90 degrees it is (0, L, 0).
        const Vec3 arm = i == c1 && c1 == 2 ? Vec3{l * sc.c, l * sc.s, 0.0} : Vec3{0.0, 0.0, 0.0};
        SetChainJoint(chain, i, 0x64, turn, arm);
    }
    // For XCZC the arm L lies along y here because the quarter turn is still in force; the matrix
    // `back` removes it in the same joint, so y here is the x direction of the turned arm.
    SetChainJoint(chain, z, 0x31, back, {0.0, c1 == 2 ? 0.0 : l, q[z].pos});
    // The default branch is the position-only case, since both callers return before this when no
    // order is flagged.
    switch (top) {
    case 3: return EvaluateJointChain4PosToJerk(chain, q, out);
    case 2: return EvaluateJointChain4PosVelAcc(chain, q, out);
    case 1: return EvaluateJointChain4PosVel(chain, q, out);
    default: return EvaluateJointChain4Pos(chain, q, out);
    }
}

// The arm's inverse: r = s sqrt(L^2 - y^2) its reach along x (s = -1 on
// branch 1), X = x - r, C1 = atan2(y, r), C2 = c - C1, the angles wrapped
// into [-pi, pi). `singular` when L^2 - y^2 is not above `margin`; nothing
// written on failure.
int32_t SolveArmInverse(double l, double margin, int32_t singular, int c1, CalcContext& c) {
    const FrameState& f = c.mechanismFrameState;
    const double y0 = f.pose.t.y;
    // The y coordinate is L sin C1, so |y| cannot exceed L. The negated comparison also turns a
    // NaN away, and the test runs even when no order is flagged.
    if (!(std::fabs(y0) <= l) || !UprightWithoutTilt(f)) return kFourAxisWorkspaceViolation;
    const int top = TopOrder(c.orderFlags);
    if (top < 0) return 0;
    StackedJets6 s;
    ConvertFrameToMcsJets_CBA(f, s);
    const CoordinateJet x = StackedJet(s, 0), y = StackedJet(s, 1), z = StackedJet(s, 2), angle = StackedJet(s, 3);
    // L^2 - y^2 with its three time derivatives, the input for the root's jet. With L = 300 and y
    // = 180 the gap is 90000 - 32400 = 57600 and the reach is 240.
    const CoordinateJet gap = {l * l - y.pos * y.pos, -2.0 * y.pos * y.vel, -2.0 * (y.vel * y.vel + y.pos * y.acc),
                               -2.0 * (y.pos * y.jerk + 3.0 * y.vel * y.acc)};
    // The derivatives of the root divide by the root, so a gap near zero is refused. This applies
    // to position-only calls as well.
    if (!(gap.pos > margin)) return singular;
    // Both signs of the reach meet the same y. For y = 180 and reach 240, C1 is 36.87 degrees and
    // X = x - 240; on branch 1 the reach is -240, C1 is 143.13 degrees and X = x + 240.
    const double sign = c.configRecord != nullptr && c.configRecord->half[0] == 1 ? -1.0 : 1.0;
    CoordinateJet r;
    SqrtJetPosToJerk(r, gap);
    for (int k = 0; k < 4; ++k) At(r, k) *= sign;
    CoordinateJet q[4];
    CoordinateJet& a = q[c1];
    Atan2JetPosToJerk(&a.pos, &y.pos, &r.pos);
    // All four orders are formed in the local q, using C1 before it is wrapped. C2 may then be off
    // by a whole turn, which its own wrapping below removes.
    for (int k = 0; k < 4; ++k) {
        At(q[0], k) = At(x, k) - At(r, k);
        At(q[c1 == 2 ? 1 : 2], k) = At(z, k);
        At(q[3], k) = At(angle, k) - At(a, k);
    }
    a.pos = WrapAngle(a.pos);
    q[3].pos = WrapAngle(q[3].pos);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k <= top; ++k) At(c.dofJets[i], k) = At(q[i], k);
    return 0;
}

void ArmConfiguration(double c1, double c2, McsConfiguration& config) {
    config.kind = kMcsConfigurationKind;
    // 1 means the arm points back along x, where cos C1 and the reach are negative, matching the
    // branch that SolveArmInverse reads. KyS4D_XCBbC codes half[0] the other way round.
    config.half[0] = std::fabs(c1) > kHalfPi ? 1 : 2;
    config.turns[0] = TurnCount(c1 + c2);
    config.turns[1] = 0;
    config.turns[2] = 0;
}

}  // namespace four_axes_linear_detail
}  // namespace

// ---- KyS4D_XYZC ----

const uint16_t* KyS4D_XYZC::DofCodes() {
    static const uint16_t codes[4] = {0x11, 0x21, 0x31, 0x64};
    return codes;
}

void KyS4D_XYZC::JointLinkStates(const Model& m, const CoordinateJet* q, FrameState* joints, FrameState& end) {
    MakePrismaticXFrameState(0.0, 0.0, 0.0, q[0], joints[0]);
    MakePrismaticYFrameState(0.0, 0.0, 0.0, q[1], joints[1]);
    MakePrismaticZFrameState(0.0, 0.0, 0.0, q[2], joints[2]);
    MakeRevoluteZFrameState(0.0, 0.0, 0.0, q[3], joints[3]);
    IdentityFrameState(end);
    // The arm is the end link's offset, so it turns with C but has no motion of its own.
    end.pose.t.x = m.armLength;
}

// There is no model to solve, so the accelerations are set to zero and the call reports its own
// code. `jets` must point to four entries.
int32_t KyS4D_XYZC::ForwardDynamicsTerms(const Model&, CalcContext&, const double*, CoordinateJet* jets) {
    for (uint32_t i = 0; i < kDofCount; ++i) jets[i].acc = 0.0;
    return kXyzcNoDynamics;
}

int32_t KyS4D_XYZC::Forward(const Model& m, CalcContext& c) {
    namespace d = four_axes_linear_detail;
    if (c.dofJets == nullptr) return kMissingInput;
    const int top = d::TopOrder(c.orderFlags);
    if (top < 0) return 0;
    const CoordinateJet* q = c.dofJets;
    CoordinateJet x[4] = {};
    // The arm enters as a jet with zero rates, so the shared product rule yields the circular
    // motion of the flange about C without a special case.
    d::RadialChartJets(q[0], q[1], q[2], q[3], {m.armLength, 0.0, 0.0, 0.0}, top, x);
    // ChartJetsToFrameState is given a count of orders, hence top + 1: a position-only call passes
    // 1.
    return ChartJetsToFrameState(kMcsXyzcLayout, top + 1, x, c.mechanismFrameState);
}

int32_t KyS4D_XYZC::Inverse(const Model& m, CalcContext& c) {
    namespace d = four_axes_linear_detail;
    if (c.dofJets == nullptr) return kMissingInput;
    // The tool z axis vertical and up; a NaN fails.
    if (!(std::fabs(c.mechanismFrameState.pose.R(2, 2) - 1.0) < d::kUprightTolerance)) return kFourAxisWorkspaceViolation;
    const int top = d::TopOrder(c.orderFlags);
    if (top < 0) return 0;
    StackedJets6 s;
    ConvertFrameToMcsJets_CBA(c.mechanismFrameState, s);
    const CoordinateJet x = d::StackedJet(s, 0), y = d::StackedJet(s, 1), z = d::StackedJet(s, 2),
                        angle = d::StackedJet(s, 3);
    CoordinateJet sn, cs;
    SinCosOfCoordinateJet(sn, cs, angle);
    CoordinateJet* q = c.dofJets;
    for (int k = 0; k <= top; ++k) {
        // C is the flange's own heading, so taking the arm off leaves the slides. With L = 100, C
        // = 30 degrees and a target at (186.6, 70), X is 100 and Y is 20. No step from here on can
        // fail, so the results go directly into dofJets.
        d::At(q[0], k) = d::At(x, k) - m.armLength * d::At(cs, k);
        d::At(q[1], k) = d::At(y, k) - m.armLength * d::At(sn, k);
        d::At(q[2], k) = d::At(z, k);
        d::At(q[3], k) = d::At(angle, k);
    }
    return 0;
}

// ---- KyS4D_XZCX ----

const uint16_t* KyS4D_XZCX::DofCodes() {
    static const uint16_t codes[4] = {0x11, 0x31, 0x64, 0x11};
    return codes;
}

void KyS4D_XZCX::JointLinkStates(const Model& m, const CoordinateJet* q, FrameState* joints, FrameState& end) {
    MakePrismaticXFrameState(m.baseOffset.x, m.baseOffset.y, m.baseOffset.z, q[0], joints[0]);
    MakePrismaticZFrameState(0.0, 0.0, 0.0, q[1], joints[1]);
    // The arm is a fixed offset along y in front of C, so it does not turn. X2 comes after C and
    // slides along the turned x axis.
    MakeRevoluteZFrameState(0.0, m.armLength, 0.0, q[2], joints[2]);
    MakePrismaticXFrameState(0.0, 0.0, 0.0, q[3], joints[3]);
    IdentityFrameState(end);
}

int32_t KyS4D_XZCX::Forward(const Model& m, CalcContext& c) {
    namespace d = four_axes_linear_detail;
    if (c.dofJets == nullptr) return kMissingInput;
    const int top = d::TopOrder(c.orderFlags);
    if (top < 0) return 0;
    const CoordinateJet* q = c.dofJets;
    CoordinateJet x[4] = {};
    // Gives x = X1 + X2 cos C and y = p + X2 sin C, with p the arm length; Inverse solves this
    // pair.
    d::RadialChartJets(q[0], {m.armLength, 0.0, 0.0, 0.0}, q[1], q[2], q[3], top, x);
    return ChartJetsToFrameState(kMcsXyzcLayout, top + 1, x, c.mechanismFrameState);
}

int32_t KyS4D_XZCX::Inverse(const Model& m, CalcContext& c) {
    namespace d = four_axes_linear_detail;
    if (c.dofJets == nullptr) return kMissingInput;
    const FrameState& f = c.mechanismFrameState;
    const double tol = d::kUprightTolerance;
    if (!(std::fabs(f.vel.w.x) < tol) || !(std::fabs(f.vel.w.y) < tol) || !(std::fabs(f.acc.w.x) < tol) ||
        !(std::fabs(f.acc.w.y) < tol))
        return kFourAxisWorkspaceViolation;
    const int top = d::TopOrder(c.orderFlags);
    if (top < 0) return 0;
    StackedJets6 s;
    ConvertFrameToMcsJets_CBA(f, s);
    const CoordinateJet x = d::StackedJet(s, 0), y = d::StackedJet(s, 1), z = d::StackedJet(s, 2),
                        angle = d::StackedJet(s, 3);
    // X2 runs parallel to X1 there: y does not determine X2.
    if (!(std::fabs(angle.pos) > d::kSingularAngle) || !(std::fabs(std::fabs(angle.pos) - d::kPi) > d::kSingularAngle))
        return kFourAxisSingular;
    CoordinateJet sn, cs;
    SinCosOfCoordinateJet(sn, cs, angle);
    // X2 from y - p = X2 s by the Leibniz rule, order by order.
    CoordinateJet x2 = {(y.pos - m.armLength) / sn.pos, 0.0, 0.0, 0.0};
    // Each line differentiates y - p = X2 sin C once more and needs the X2 orders before it. With
    // p = 100, y = 150 and C = 30 degrees, X2 is 50 / 0.5 = 100. The angle test above keeps the
    // divisor away from zero.
    x2.vel = (y.vel - x2.pos * sn.vel) / sn.pos;
    x2.acc = (y.acc - x2.pos * sn.acc - 2.0 * x2.vel * sn.vel) / sn.pos;
    x2.jerk = (y.jerk - x2.pos * sn.jerk - 3.0 * (x2.acc * sn.vel + x2.vel * sn.acc)) / sn.pos;
    CoordinateJet reach;
    MultiplyCoordinateJets(reach, x2, cs);
    CoordinateJet* q = c.dofJets;
    for (int k = 0; k <= top; ++k) {
        // X1 covers what X2 leaves of x: with X2 = 100 and C = 30 degrees, X1 = x - 86.6.
        d::At(q[0], k) = d::At(x, k) - d::At(reach, k);
        d::At(q[1], k) = d::At(z, k);
        d::At(q[2], k) = d::At(angle, k);
        d::At(q[3], k) = d::At(x2, k);
    }
    return 0;
}

int32_t KyS4D_XZCX::SolutionConfiguration(const Model&, const double* q, McsConfiguration* config) {
    namespace d = four_axes_linear_detail;
    if (q == nullptr || config == nullptr) return 0;
    config->kind = kMcsConfigurationKind;
    // C follows directly from the heading, so there is no branch to record and the half entries
    // are left as they are.
    config->turns[0] = d::TurnCount(q[2]);
    config->turns[1] = 0;
    config->turns[2] = 0;
    return 0;
}

// ---- KyS4D_XZCC ----

const uint16_t* KyS4D_XZCC::DofCodes() {
    static const uint16_t codes[4] = {0x11, 0x31, 0x64, 0x64};
    return codes;
}

void KyS4D_XZCC::JointLinkStates(const Model& m, const CoordinateJet* q, FrameState* joints, FrameState& end) {
    // The base offset is part of the X link in this description, whereas Forward builds its chain
    // without it.
    MakePrismaticXFrameState(m.baseOffset.x, m.baseOffset.y, m.baseOffset.z, q[0], joints[0]);
    MakePrismaticZFrameState(0.0, 0.0, 0.0, q[1], joints[1]);
    MakeRevoluteZFrameState(0.0, 0.0, 0.0, q[2], joints[2]);
    MakeRevoluteZFrameState(m.armLength, 0.0, 0.0, q[3], joints[3]);
    IdentityFrameState(end);
}

int32_t KyS4D_XZCC::Forward(const Model& m, CalcContext& c) {
    namespace d = four_axes_linear_detail;
    if (c.dofJets == nullptr) return kMissingInput;
    const int top = d::TopOrder(c.orderFlags);
    if (top < 0) return 0;
    return d::EvaluateArmChain(m.armLength, 2, top, c.dofJets, c.mechanismFrameState);
}

int32_t KyS4D_XZCC::Inverse(const Model& m, CalcContext& c) {
    if (c.dofJets == nullptr) return kMissingInput;
    // The margin is compared with a squared length: 1e-8 asks for a reach above 1e-4. A shorter
    // reach answers with the class's kMissingInput code.
    return four_axes_linear_detail::SolveArmInverse(m.armLength, 1e-8, kMissingInput, 2, c);
}

int32_t KyS4D_XZCC::SolutionConfiguration(const Model&, const double* q, McsConfiguration* config) {
    if (q != nullptr && config != nullptr) four_axes_linear_detail::ArmConfiguration(q[2], q[3], *config);
    return 0;
}

// ---- KyS4D_XCZC ----

const uint16_t* KyS4D_XCZC::DofCodes() {
    static const uint16_t codes[4] = {0x11, 0x64, 0x31, 0x64};
    return codes;
}

void KyS4D_XCZC::JointLinkStates(const Model& m, const CoordinateJet* q, FrameState* joints, FrameState& end) {
    MakePrismaticXFrameState(m.baseOffset.x, m.baseOffset.y, m.baseOffset.z, q[0], joints[0]);
    MakeRevoluteZFrameState(0.0, 0.0, 0.0, q[1], joints[1]);
    // Here the arm lies along x, because this description does not use the quarter turn of the
    // chain in EvaluateArmChain.
    MakePrismaticZFrameState(m.armLength, 0.0, 0.0, q[2], joints[2]);
    MakeRevoluteZFrameState(0.0, 0.0, 0.0, q[3], joints[3]);
    IdentityFrameState(end);
}

int32_t KyS4D_XCZC::Forward(const Model& m, CalcContext& c) {
    namespace d = four_axes_linear_detail;
    if (c.dofJets == nullptr) return kMissingInput;
    const int top = d::TopOrder(c.orderFlags);
    if (top < 0) return 0;
    return d::EvaluateArmChain(m.armLength, 1, top, c.dofJets, c.mechanismFrameState);
}

int32_t KyS4D_XCZC::Inverse(const Model& m, CalcContext& c) {
    if (c.dofJets == nullptr) return kMissingInput;
    // The margin is wider than for XZCC: 1e-6 asks for a reach above 1e-3.
    return four_axes_linear_detail::SolveArmInverse(m.armLength, 1e-6, kMissingInput, 1, c);
}

int32_t KyS4D_XCZC::SolutionConfiguration(const Model&, const double* q, McsConfiguration* config) {
    // C1 is q[1] in this class and q[2] in KyS4D_XZCC. With a null argument nothing is written and
    // the result is still 0.
    if (q != nullptr && config != nullptr) four_axes_linear_detail::ArmConfiguration(q[1], q[3], *config);
    return 0;
}

// Handles the ids of the four classes in this unit; CreateFourAxisCore does not know them. Any
// other id gives an empty pointer.
RtSharedPtr<CTrafoCoreBase> CreateLinearFourAxisCore(uint32_t classId) {
    switch (classId) {
    case kXyzcClassId: return KyS4D_XYZC::CreateCore();
    case kXzcxClassId: return KyS4D_XZCX::CreateCore();
    case kXzccClassId: return KyS4D_XZCC::CreateCore();
    case kXczcClassId: return KyS4D_XCZC::CreateCore();
    default: return {};
    }
}
