/*
 * Converts between joint jets and the flange frame state for two four-joint machines, up to the
 * highest order the context asks for. Inverse checks the workspace, then turns the frame into
 * stacked jets, with x, y, z in slots 0 to 2 and the heading in slot 3, and solves from those. One
 * class leaves the plane part to the two-link solvers, the other uses the templates below. The
 * link frames state the same geometry a second time, so offsets must agree in both.
 */
#include "kinematics/serial4/four_axes_rotary.h"

#include "charts/base/chart_records.h"
#include "charts/kernels/frame_to_jets.h"
#include "kinematics/kernels/jet_arithmetic.h"
#include "kinematics/kernels/joint_chain4.h"
#include "kinematics/kernels/joint_frames.h"
#include "kinematics/kernels/serial_jets.h"
#include "kinematics/serial4/four_axis_jets.h"
#include "math/frames/coordinate_jet.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"

#include <cmath>

namespace {
namespace four_axes_rotary_detail {

using namespace four_axis_jets;

constexpr double kSlideTolerance = 1e-8;
constexpr double kReachTolerance = 1e-6;

// The joint poses of Rz(q1) Tz(q2) T(q3, -a, 0) Rz(q4) as the chain
// evaluator takes them: joint 1 turns the following z axis into the X
// slide's direction, joint 3 turns it back.
void FillCzxcChain(double a, const CoordinateJet* q, JointChain4& chain) {
    // The third code differs from the 0x11 in DofCodes because the poses below turn that slide
    // onto its local z axis, as for joint 2.
    static constexpr uint16_t codes[4] = {0x64, 0x31, 0x31, 0x64};
    for (int i = 0; i < 4; ++i) chain.jointCodes[i] = codes[i];
    chain.sinCos[0] = {std::sin(q[0].pos), std::cos(q[0].pos)};
    chain.sinCos[3] = {std::sin(q[3].pos), std::cos(q[3].pos)};
    chain.base = kIdentityFrame;
    Frame3x4& p0 = chain.joints[0].pose;
    p0 = kIdentityFrame;
    p0.R(0, 0) = chain.sinCos[0].c, p0.R(0, 1) = -chain.sinCos[0].s;
    p0.R(1, 0) = chain.sinCos[0].s, p0.R(1, 1) = chain.sinCos[0].c;
    // Column 2 is (1, 0, 0), so the new z axis points along the old x. The offset -a is applied
    // here, while y is still the sideways direction of the C frame.
    Frame3x4& p1 = chain.joints[1].pose;
    p1.R = {};
    p1.R(1, 0) = -1.0, p1.R(2, 1) = -1.0, p1.R(0, 2) = 1.0;
    p1.t = {0.0, -a, q[1].pos};
    Frame3x4& p2 = chain.joints[2].pose;
    p2.R = {};
    p2.R(0, 0) = 1.0, p2.R(2, 1) = 1.0, p2.R(1, 2) = -1.0;
    p2.t = {0.0, 0.0, q[2].pos};
    Frame3x4& p3 = chain.joints[3].pose;
    p3 = kIdentityFrame;
    const SinCos& t = chain.sinCos[3];
    // p1.R times p2.R is a turn of -90 degrees about z, so this pose holds Rz(q4 + 90 degrees):
    // its cosine is -sin q4 and its sine cos q4.
    p3.R(0, 0) = -t.s, p3.R(1, 0) = t.c, p3.R(0, 1) = -t.c, p3.R(1, 1) = -t.s;
}

template <int N>
CoordinateJet Atan2Jet(const CoordinateJet& y, const CoordinateJet& x) {
    CoordinateJet r{};
    if constexpr (N == 0) Atan2JetPos(&r.pos, &y.pos, &x.pos);
    else if constexpr (N == 1) Atan2JetPosVel(&r.pos, &y.pos, &x.pos);
    else if constexpr (N == 2) Atan2JetPosVelAcc(&r.pos, &y.pos, &x.pos);
    else Atan2JetPosToJerk(&r.pos, &y.pos, &x.pos);
    return r;
}

// The CZXC solution up to order N; false (nothing written) when the flange
// is within the circle of radius a or on it.
template <int N>
bool SolveCzxc(double a, const StackedJets6& s, bool other, CoordinateJet* out) {
    using namespace kin_jets;
    const CoordinateJet x = StackedJet(s, 0), y = StackedJet(s, 1), heading = StackedJet(s, 3);
    CoordinateJet reach = Add<N>(Square<N>(x), Square<N>(y));
    // a is constant, so only the position order changes. With a = 3 and the flange at (5, 0),
    // reach is 25 - 9 = 16 and q3 = 4.
    reach.pos -= a * a;
    // The negated test refuses NaN too. The bound keeps q3 above 1e-3, so the root's derivatives
    // do not divide by almost 0 and the result passes the slide test in Forward.
    if (!(reach.pos > kReachTolerance)) return false;
    CoordinateJet q3 = Sqrt<N>(reach);
    const CoordinateJet arm = {a, 0.0, 0.0, 0.0};
    // The flange lies at Rz(q1) (q3, -a), an angle atan2(a, q3) behind the slide's direction,
    // which is added back here. In the example q1 = 0 + atan2(3, 4) = 0.6435.
    CoordinateJet q1 = Add<N>(Atan2Jet<N>(y, x), Atan2Jet<N>(arm, q3));
    if (other) {
        // Needs q3 while it is still positive, so the turn comes before the sign change. In the
        // example q1 grows by 2 atan2(4, 3) = 1.8546 to 2.4981, and with q3 = -4 the flange is
        // again at (5, 0).
        q1 = Add<N>(q1, Scale<N>(Atan2Jet<N>(q3, arm), 2.0));
        q3 = Scale<N>(q3, -1.0);
    }
    // Taken after the branch change, so that q4 makes up for the C angle really used.
    CoordinateJet q4 = Sub<N>(heading, q1);
    q1.pos = WrapAngle(q1.pos);
    q4.pos = WrapAngle(q4.pos);
    const CoordinateJet q[4] = {q1, StackedJet(s, 2), q3, q4};
    // The output is touched only after the last failure return; its orders above N keep their old
    // values.
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k <= N; ++k) At(out[i], k) = At(q[i], k);
    return true;
}

}  // namespace four_axes_rotary_detail
}  // namespace

const uint16_t* KyS4D_CCZC::DofCodes() {
    static const uint16_t codes[4] = {0x64, 0x64, 0x31, 0x64};
    return codes;
}

// Each arm length is an x offset applied before the next joint's motion: the first belongs to
// joint 2, the second to the slide.
void KyS4D_CCZC::JointLinkStates(const Model& m, const CoordinateJet* q, FrameState* joints, FrameState& end) {
    MakeRevoluteZFrameState(0.0, 0.0, 0.0, q[0], joints[0]);
    MakeRevoluteZFrameState(m.armLength[0], 0.0, 0.0, q[1], joints[1]);
    MakePrismaticZFrameState(m.armLength[1], 0.0, 0.0, q[2], joints[2]);
    MakeRevoluteZFrameState(0.0, 0.0, 0.0, q[3], joints[3]);
    IdentityFrameState(end);
}

int32_t KyS4D_CCZC::Forward(const Model& m, CalcContext& c) {
    if (c.dofJets == nullptr) return kMissingInput;
    FrameState s;
    // The context's frame is replaced only when ComposeForward reports true; the return value is 0
    // either way.
    if (Links::ComposeForward(m, c, s)) c.mechanismFrameState = s;
    return 0;
}

int32_t KyS4D_CCZC::Inverse(const Model& m, CalcContext& c) {
    namespace d = four_axes_rotary_detail;
    if (c.dofJets == nullptr) return kMissingInput;
    const int32_t check = CheckCczcWorkspace(m, c.mechanismFrameState, nullptr);
    if (check < 0) return check;
    const int top = d::TopOrder(c.orderFlags);
    if (top < 0) return 0;
    StackedJets6 s;
    ConvertFrameToMcsJets_CBA(c.mechanismFrameState, s);
    const CoordinateJet xy[2] = {d::StackedJet(s, 0), d::StackedJet(s, 1)};
    const CoordinateJet heading = d::StackedJet(s, 3);
    const bool negative = c.configRecord != nullptr && c.configRecord->half[0] == 1;
    const double l1 = m.armLength[0], l2 = m.armLength[1];
    // Solving into a local array leaves dofJets unchanged when the solver fails.
    CoordinateJet q[4] = {};
    HRESULT r;
    if (top == 3) r = SolveTwoLinkPlanarIkJerk(l1, l2, negative, xy, q);
    else if (top == 2) r = SolveTwoLinkPlanarIkAcc(l1, l2, negative, xy, q);
    else if (top == 1) r = SolveTwoLinkPlanarIkVel(l1, l2, negative, xy, q);
    else r = SolveTwoLinkPlanarIkPos(l1, l2, negative, xy, q);
    if (r < 0) return r;
    q[2] = d::StackedJet(s, 2);
    // The heading is q1 + q2 + q4, so each order subtracts on its own. With heading 3.0, q1 = -2.0
    // and q2 = -1.0 the position is 6.0, which wraps to about -0.2832.
    for (int k = 0; k <= top; ++k) d::At(q[3], k) = d::At(heading, k) - d::At(q[0], k) - d::At(q[1], k);
    q[3].pos = d::WrapAngle(q[3].pos);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k <= top; ++k) d::At(c.dofJets[i], k) = d::At(q[i], k);
    return 0;
}

int32_t KyS4D_CCZC::SolutionConfiguration(const Model&, const double* positions, McsConfiguration* config) {
    if (positions == nullptr || config == nullptr) return 0;
    return ComputeCczcConfiguration(positions, *config);
}

int32_t KyS4D_CCZC::ConvertToConfiguration(const Model& m, const CoordinateJet* in,
                                           const McsConfiguration& requested, CoordinateJet* out) {
    if (in == nullptr || out == nullptr) return kMissingInput;
    // The present branch is worked out from the positions, and only half[0] of the two
    // configurations is compared.
    const double positions[4] = {in[0].pos, in[1].pos, in[2].pos, in[3].pos};
    McsConfiguration own = MakeMcsConfiguration();
    ComputeCczcConfiguration(positions, own);
    CopyCoordinateJets(out, in, 4);
    if (requested.half[0] == own.half[0]) return 0;
    return FlipArmKeepingHeading(m.armLength[0], m.armLength[1], in, 0, 3, out);
}

int32_t ConvertCczcToConfiguration(CTrafoCore<KyS4D_CCZC>& core, const CoordinateJet* in,
                                   const McsConfiguration& requested, CoordinateJet* out) {
    return core.GetDofSide()->FlipSolutionBranch(in, &requested, out);
}

// ---- KyS4D_CZXC ----

const uint16_t* KyS4D_CZXC::DofCodes() {
    static const uint16_t codes[4] = {0x64, 0x31, 0x11, 0x64};
    return codes;
}

void KyS4D_CZXC::JointLinkStates(const Model& m, const CoordinateJet* q, FrameState* joints, FrameState& end) {
    MakeRevoluteZFrameState(0.0, 0.0, 0.0, q[0], joints[0]);
    MakePrismaticZFrameState(0.0, 0.0, 0.0, q[1], joints[1]);
    // Here the slide runs along the link's own x, without the quarter turns of FillCzxcChain; both
    // must describe the same product.
    MakePrismaticXFrameState(0.0, -m.armLength, 0.0, q[2], joints[2]);
    MakeRevoluteZFrameState(0.0, 0.0, 0.0, q[3], joints[3]);
    IdentityFrameState(end);
}

int32_t KyS4D_CZXC::Forward(const Model& m, CalcContext& c) {
    namespace d = four_axes_rotary_detail;
    if (c.dofJets == nullptr) return kMissingInput;
    const CoordinateJet* q = c.dofJets;
    // Both signs of q3 pass, so either solution of Inverse can be fed back, while NaN is refused.
    // The test comes before the order check and so applies even when no order is asked for.
    if (!(std::fabs(q[2].pos) > d::kSlideTolerance)) return kCzxcOnTheAxis;
    const int top = d::TopOrder(c.orderFlags);
    if (top < 0) return 0;
    JointChain4 chain;
    d::FillCzxcChain(m.armLength, q, chain);
    if (top == 3) return EvaluateJointChain4PosToJerk(chain, q, c.mechanismFrameState);
    if (top == 2) return EvaluateJointChain4PosVelAcc(chain, q, c.mechanismFrameState);
    if (top == 1) return EvaluateJointChain4PosVel(chain, q, c.mechanismFrameState);
    return EvaluateJointChain4Pos(chain, q, c.mechanismFrameState);
}

int32_t KyS4D_CZXC::Inverse(const Model& m, CalcContext& c) {
    namespace d = four_axes_rotary_detail;
    if (c.dofJets == nullptr) return kMissingInput;
    const int32_t check = CheckCzxcWorkspace(c.mechanismFrameState);
    if (check < 0) return check;
    const int top = d::TopOrder(c.orderFlags);
    if (top < 0) return 0;
    StackedJets6 s;
    ConvertFrameToMcsJets_CBA(c.mechanismFrameState, s);
    const bool other = c.configRecord != nullptr && c.configRecord->half[0] == 1;
    const double a = m.armLength;
    bool solved;
    // dofJets can be passed directly because SolveCzxc writes to it only on success.
    if (top == 3) solved = d::SolveCzxc<3>(a, s, other, c.dofJets);
    else if (top == 2) solved = d::SolveCzxc<2>(a, s, other, c.dofJets);
    else if (top == 1) solved = d::SolveCzxc<1>(a, s, other, c.dofJets);
    else solved = d::SolveCzxc<0>(a, s, other, c.dofJets);
    return solved ? 0 : kMissingInput;
}

int32_t KyS4D_CZXC::SolutionConfiguration(const Model&, const double* positions, McsConfiguration* config) {
    if (positions == nullptr || config == nullptr) return 0;
    return ComputeCzxcConfiguration(positions, *config);
}

int32_t KyS4D_CZXC::CheckStrictDomain(const Model&, const CoordinateJet* q) {
    namespace d = four_axes_rotary_detail;
    if (q == nullptr) return kMissingInput;
    // The sign counts here: q3 = -4 is refused although Forward accepts it.
    return q[2].pos > d::kSlideTolerance ? 0 : kCzxcOnTheAxis;
}

int32_t ConvertCzxcToConfiguration(CTrafoCore<KyS4D_CZXC>& core, const CoordinateJet* in,
                                   const McsConfiguration& requested, CoordinateJet* out) {
    return core.GetDofSide()->FlipSolutionBranch(in, &requested, out);
}
