#include "kinematics/parallel2/two_arm_picker.h"

#include "charts/classes/low_dof_charts.h"
#include "kinematics/base/chart_conversion.h"
#include "kinematics/kernels/five_bar.h"
#include "kinematics/kernels/jet_orders.h"
#include "kinematics/kernels/jet_arithmetic.h"
#include "kinematics/kernels/joint_frames.h"
#include "kinematics/models/two_link_arm.h"
#include "math/frames/coordinate_jet.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"
#include "math/frames/frame_state_offsets.h"

#include <cmath>

namespace {
namespace two_arm_picker_detail {

constexpr double kPi = 3.141592653589793;
constexpr double kGravity = 9806.65;  // mm/s^2
constexpr double kParallelBand = 1e-12;

double RowDot(const double* row, const double* f) {
    double r = 0.0;
    for (int k = 0; k < 6; ++k) r += row[k] * f[k];
    return r;
}

Frame3x4 Translation(double x, double y, double z) {
    Frame3x4 f = kIdentityFrame;
    f.t = {x, y, z};
    return f;
}

// The drive frames before their angles, with the offset vector: drive 1
// turned by pi (its arm points outwards along -x), drive 2 flipped about x
// (its angle turns clockwise seen from +z).
Frame3x4 DriveFrame(const CPickerModel& m, int arm) {
    Frame3x4 f = Translation(m.baseOffset.x, m.baseOffset.y, m.baseOffset.z);
    Frame3x4 turn = kIdentityFrame;
    if (arm == 0) RotationAboutZ(f.R, kPi);
    else RotationAboutX(turn.R, kPi);
    PostMultiplyFrame(f, Translation(m.spacing[0], 0.0, 0.0));
    PostMultiplyFrame(f, turn);
    return f;
}

// The platform joint of an arm (offset vector included) with the TCP's
// orientation: the TCP moved by -/+ T/2 along x; the platform does not turn,
// so its twists hold for the joint.
FrameState PlatformJoint(const CPickerModel& m, const FrameState& tcp, int arm) {
    FrameState s = tcp;
    s.pose.t.x += arm == 0 ? -0.5 * m.spacing[1] : 0.5 * m.spacing[1];
    PreMultiplyFrameStateByFrame(s, Translation(m.baseOffset.x, m.baseOffset.y, m.baseOffset.z));
    return s;
}

FiveBarArms ArmsOf(const CPickerModel& m) { return {m.length[0], m.length[1], m.spacing[0], m.spacing[1]}; }

}  // namespace two_arm_picker_detail
}  // namespace

const uint16_t* KyP2D_2Cpicker::DofCodes() {
    static const uint16_t codes[2] = {0x64, 0x64};
    return codes;
}

const uint16_t* KyP2D_2Cpicker::InternalJointCodes() {
    static const uint16_t codes[4] = {0x64, 0x64, 0x64, 0x64};
    return codes;
}

int32_t KyP2D_2Cpicker::ForwardJets(const Model& m, const CoordinateJet* q, int order, CoordinateJet* xy) {
    return static_cast<int32_t>(FiveBarForwardOfDrives(two_arm_picker_detail::ArmsOf(m), q, order, xy));
}

int32_t KyP2D_2Cpicker::InverseJets(const Model& m, const CoordinateJet* xy, int order, CoordinateJet* q) {
    return static_cast<int32_t>(FiveBarInverse(two_arm_picker_detail::ArmsOf(m), xy, order, q));
}

int32_t KyP2D_2Cpicker::ComputePassiveJoints(const Model& m, const double* q, double x, double y, double* out) {
    FiveBarPassiveJoints(two_arm_picker_detail::ArmsOf(m), q, x, y, out);
    return 0;
}

int32_t KyP2D_2Cpicker::Forward(const Model& m, CalcContext& context) {
    FrameState& out = context.mechanismFrameState;
    const int top = TwoAxisHighestOrder(context.orderFlags);
    if (top == 0) {
        out.pose.t.x = 0.0;
        out.pose.t.y = -0.5 * (m.length[0] + m.length[1]);
        return 0;
    }
    CoordinateJet xy[2] = {};
    const int32_t code = ForwardJets(m, context.dofJets, top - 1, xy);
    if (code < 0) return code;
    IdentityFrameState(out);
    const int32_t chart = ChartJetsToFrameState(kMcsXyLayout, top, xy, out);
    if (chart < 0) return chart;
    double q[2];
    GatherJetPositions(context.dofJets, q, 2);
    return ComputePassiveJoints(m, q, xy[0].pos, xy[1].pos, context.auxOutputs);
}

int32_t KyP2D_2Cpicker::Inverse(const Model& m, CalcContext& context) {
    const FrameState& s = context.mechanismFrameState;
    const double x = s.pose.t.x, y = s.pose.t.y;
    const double reach = m.length[0] + m.length[1], a = m.spacing[0] - 0.5 * m.spacing[1];
    if (!((x - a) * (x - a) + y * y <= reach * reach) || !((x + a) * (x + a) + y * y <= reach * reach) ||
        !IsXYTranslationFrame(s.pose) || !IsPlanarTranslationalMotion(s))
        return kParallelOutsideWorkspace;
    const int top = TwoAxisHighestOrder(context.orderFlags);
    if (top == 0) return 0;
    StackedJets6 chart;
    FrameToChartJetsCba(s, top, chart);
    CoordinateJet xy[2] = {};
    for (int k = 0; k < top; ++k) {
        JetOrder(xy[0], k) = StackedAt(chart, 0, k);
        JetOrder(xy[1], k) = StackedAt(chart, 1, k);
    }
    const int32_t code = InverseJets(m, xy, top - 1, context.dofJets);
    if (code < 0) return code;
    double q[2];
    GatherJetPositions(context.dofJets, q, 2);
    return ComputePassiveJoints(m, q, x, y, context.auxOutputs);
}

int32_t KyP2D_2Cpicker::SolutionConfiguration(const Model& m, const double* positions, McsConfiguration* config) {
    const CoordinateJet q[2] = {{positions[0], 0.0, 0.0, 0.0}, {positions[1], 0.0, 0.0, 0.0}};
    CoordinateJet xy[2] = {};
    const int32_t code = ForwardJets(m, q, 0, xy);
    if (code < 0) return code;
    double passive[4];
    ComputePassiveJoints(m, positions, xy[0].pos, xy[1].pos, passive);
    if (config != nullptr) {
        config->half[0] = passive[0] < 0.0 ? 1 : 2;
        config->half[1] = passive[2] < 0.0 ? 1 : 2;
    }
    return 0;
}

bool BuildPickerForceMatrix(double phiA, double phiB, double* out) {
    const double s1 = std::sin(phiA), c1 = std::cos(phiA), s2 = std::sin(phiB), c2 = std::cos(phiB);
    const double d = c2 * s1 + c1 * s2;
    if (!(std::fabs(d) > two_arm_picker_detail::kParallelBand)) return false;
    const double k = 0.5 / d;
    const double m[36] = {
        (2 * c1 * s2 + c2 * s1) * k, k * c1 * c2, -k * c2, k * c1 * s2, k * c1 * c2, -k * c1,
        k * s1 * s2, (2 * s1 * c2 + c1 * s2) * k, k * s2, k * s1 * s2, k * s1 * c2, -k * s1,
        k * s1 * c2, -k * c1 * c2, k * c2, -k * c1 * s2, -k * c1 * c2, k * c1,
        -k * s1 * s2, k * c1 * s2, -k * s2, -k * s1 * s2, -k * s1 * c2, k * s1,
        k * s1 * c2, -k * c1 * c2, k * c2, (2 * s1 * c2 + c1 * s2) * k, -k * c1 * c2, k * c1,
        -k * s1 * s2, k * c1 * s2, -k * s2, -k * s1 * s2, (2 * c1 * s2 + c2 * s1) * k, k * s1,
    };
    for (int i = 0; i < 36; ++i) out[i] = m[i];
    return true;
}

int32_t KyP2D_2Cpicker::ComputeJointTorques(const Model& m, const FrameState& s, double* tau) {
    namespace d = two_arm_picker_detail;
    tau[0] = tau[1] = 0.0;
    const double l1 = m.length[0], l2 = m.length[1], mi = m.armMass[0], mo = m.armMass[1];
    const double ml0 = m.linkMass[0], ml1 = m.linkMass[1], mt = m.tcpMass, j = m.driveInertia, g = d::kGravity;
    const double x = s.pose.t.x, y = s.pose.t.y, vx = s.vel.v.x, vy = s.vel.v.y, ax = s.acc.v.x, ay = s.acc.v.y;
    const double c = 0.5 * m.spacing[1] - m.spacing[0];
    double angA[2], rateA[2], accA[2], angB[2], rateB[2], accB[2];
    int32_t code = SolveTwoLinkArm(l1, l2, {c - x, -y, -vx, -vy, -ax, -ay}, angA, rateA, accA);
    if (code >= 0) code = SolveTwoLinkArm(l1, l2, {c + x, -y, vx, -vy, ax, -ay}, angB, rateB, accB);
    if (code < 0) return code;
    const double s1a = std::sin(angA[0]), c1a = std::cos(angA[0]), sa = std::sin(angA[1]), ca = std::cos(angA[1]);
    const double s1b = std::sin(angB[0]), c1b = std::cos(angB[0]), sb = std::sin(angB[1]), cb = std::cos(angB[1]);
    const double wa = rateA[0], Wa = rateA[1], aa = accA[0], ba = accA[1];
    const double wb = rateB[0], Wb = rateB[1], ab = accB[0], bb = accB[1];
    const double h = 0.5 * l2;
    const double f[6] = {
        mo * (h * (Wa * Wa * ca + sa * ba) + l1 * (wa * wa * c1a + s1a * aa)),
        mo * (h * (Wa * Wa * sa - ca * ba) + l1 * (wa * wa * s1a - c1a * aa)) - mo * g,
        l2 * mo / 6.0 * ba,
        mo * (h * (-cb * Wb * Wb - sb * bb) + l1 * (-c1b * wb * wb - s1b * ab)) + mt * ax,
        mo * (l1 * (wb * wb * s1b - c1b * ab) + h * (Wb * Wb * sb - cb * bb)) + mt * ay - (mt + mo) * g,
        l2 * mo / 6.0 * bb - ((mt * ay - mt * g) * cb + mt * ax * sb),
    };
    double r[36];
    if (!BuildPickerForceMatrix(angA[1], angB[1], r)) return kTrafoNotAttached;
    tau[0] = 1e-6 * (l1 * (c1a * d::RowDot(r + 6, f) - s1a * d::RowDot(r, f)) - (l1 * l1 * ml0 + j) * aa -
                     mi * g * c1a * l1 / 3.0 - ml0 * g * c1a * l1);
    tau[1] = -1e-6 * (l1 * (-s1b * d::RowDot(r + 24, f) - c1b * d::RowDot(r + 30, f)) + (l1 * l1 * ml1 + j) * ab +
                      ml1 * g * c1b * l1 + mi * g * c1b * l1 / 3.0);
    return 0;
}

int32_t KyP2D_2Cpicker::DynamicsTerms(const Model& m, CalcContext& context, double* forces) {
    double tau[2] = {0.0, 0.0};
    const int32_t code = ComputeJointTorques(m, context.mechanismFrameState, tau);
    if (forces != nullptr) forces[0] = tau[0], forces[1] = tau[1];
    return code;
}

int32_t KyP2D_2Cpicker::GetLinkFrames(const Model& m, const double* q, const Frame3x4& tcp, Frame3x4* links) {
    namespace d = two_arm_picker_detail;
    if (links == nullptr || q == nullptr) return kPickerMissingInput;
    double passive[4];
    ComputePassiveJoints(m, q, tcp.t.x, tcp.t.y, passive);
    FrameState tcpState{tcp, {}, {}, {}};
    for (int arm = 0; arm < 2; ++arm) {
        Frame3x4& drive = links[1 + 3 * arm];
        drive = d::DriveFrame(m, arm);
        Frame3x4 turn;
        MakeRotationZFrame(0.0, 0.0, 0.0, q[arm], turn);
        PostMultiplyFrame(drive, turn);
        // The outer arm's x axis points at its platform joint.
        MakeRotationZFrame(m.length[0], 0.0, 0.0, passive[2 * arm], links[2 + 3 * arm]);
        Frame3x4 parent = drive;
        PostMultiplyFrame(parent, links[2 + 3 * arm]);
        InvertFrame(parent);
        links[3 + 3 * arm] = parent;
        PostMultiplyFrame(links[3 + 3 * arm], d::PlatformJoint(m, tcpState, arm).pose);
    }
    links[7] = tcp;
    links[7].t = links[7].t + m.baseOffset;
    return 0;
}

void KyP2D_2Cpicker::LinkFrames(const Model& m, const CalcContext& context, Frame3x4* links) {
    if (context.dofJets == nullptr) return;
    double q[2];
    GatherJetPositions(context.dofJets, q, 2);
    (void)GetLinkFrames(m, q, context.mechanismFrameState.pose, links);
}

void KyP2D_2Cpicker::LinkStates(const Model& m, const CalcContext& context, FrameState* links) {
    namespace d = two_arm_picker_detail;
    if (links == nullptr || context.dofJets == nullptr) return;
    const FrameState& tcp = context.mechanismFrameState;
    const CoordinateJet* q = context.dofJets;
    Frame3x4 base = kIdentityFrame;
    m.GetBaseFrame(base);
    FrameStateFromPose(base, links[0]);
    const double l1 = m.length[0], half = 0.5 * m.spacing[1], dd = m.spacing[0];
    for (int arm = 0; arm < 2; ++arm) {
        FrameState& drive = links[1 + 3 * arm];
        FrameStateFromPose(base, drive);
        PostMultiplyFrame(drive.pose, d::DriveFrame(m, arm));
        FrameState turn;
        RotationStateAboutZ(turn, q[arm]);
        PostMultiplyFrameState(drive, turn);
        // The elbow angle: the outer arm's direction less the drive frame's.
        CoordinateJet s, c, x{}, y{};
        SinCosOfCoordinateJet(s, c, q[arm]);
        const double sign = arm == 0 ? 1.0 : -1.0;
        for (int k = 0; k <= 3; ++k) {
            const Vec3& v = k == 0 ? tcp.pose.t : (k == 1 ? tcp.vel.v : (k == 2 ? tcp.acc.v : tcp.jerk.v));
            kin_jets::At(x, k) = v.x + sign * l1 * kin_jets::At(c, k);
            kin_jets::At(y, k) = v.y + l1 * kin_jets::At(s, k);
        }
        x.pos += sign * (dd - half);
        CoordinateJet direction{};
        Atan2JetPosToJerk(&direction.pos, &y.pos, &x.pos);
        CoordinateJet elbow = arm == 0 ? kin_jets::Sub<3>(direction, q[0])
                                       : kin_jets::Scale<3>(kin_jets::Add<3>(direction, q[1]), -1.0);
        if (arm == 0) elbow.pos -= d::kPi;
        FrameState local;
        MakeRevoluteZFrameState(l1, 0.0, 0.0, elbow, local);
        links[2 + 3 * arm] = drive;
        PostMultiplyFrameState(links[2 + 3 * arm], local);
        links[3 + 3 * arm] = d::PlatformJoint(m, tcp, arm);
        PreMultiplyFrameStateByFrame(links[3 + 3 * arm], base);
    }
    links[7] = tcp;
    PreMultiplyFrameStateByFrame(links[7], d::Translation(m.baseOffset.x, m.baseOffset.y, m.baseOffset.z));
    PreMultiplyFrameStateByFrame(links[7], base);
}
