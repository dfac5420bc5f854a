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

// One arm's absolute link angles (inner theta1, outer theta12) in its
// drive's frame, with their rates and accelerations.
struct ArmMotion {
    double angle[2], rate[2], acc[2];
};

// The link rates (inner, outer) of the arm's end moving at v (arm frame):
// L1 u'(theta1) w1 + L2 u'(theta12) w12 = v, u' the unit normal.
void ArmRates(double l1, double l2, const ArmMotion& a, const double* v, double* out) {
    const double n1x = -l1 * std::sin(a.angle[0]), n1y = l1 * std::cos(a.angle[0]);
    const double n2x = -l2 * std::sin(a.angle[1]), n2y = l2 * std::cos(a.angle[1]);
    const double det = n1x * n2y - n2x * n1y;
    out[0] = (v[0] * n2y - n2x * v[1]) / det;
    out[1] = (n1x * v[1] - v[0] * n1y) / det;
}

// The virtual work (kg mm^2 / s^2) of arm k's inertial and weight forces
// on the link displacements `virt` (inner, outer; arm frame, gravity along
// its +y): the inner rod, the link mass at the elbow, the outer rod.
double ArmWork(const CPickerModel& m, int k, const ArmMotion& a, const double* virt) {
    const double l1 = m.length[0], l2 = m.length[1], g = kGravity;
    const double s1 = std::sin(a.angle[0]), c1 = std::cos(a.angle[0]);
    const double s2 = std::sin(a.angle[1]), c2 = std::cos(a.angle[1]);
    const double w1 = a.rate[0], w2 = a.rate[1], e1 = a.acc[0], e2 = a.acc[1];
    // The elbow's acceleration and displacement.
    const double eax = l1 * (-s1 * e1 - c1 * w1 * w1), eay = l1 * (c1 * e1 - s1 * w1 * w1);
    const double edx = -l1 * s1 * virt[0], edy = l1 * c1 * virt[0];
    // The outer rod's centre relative to the elbow.
    const double oax = 0.5 * l2 * (-s2 * e2 - c2 * w2 * w2), oay = 0.5 * l2 * (c2 * e2 - s2 * w2 * w2);
    const double odx = -0.5 * l2 * s2 * virt[1], ody = 0.5 * l2 * c2 * virt[1];
    const double mi = m.armMass[0], mo = m.armMass[1], ml = m.linkMass[k];
    double w = mi * (0.5 * eax * 0.5 * edx + (0.5 * eay - g) * 0.5 * edy) + mi * l1 * l1 / 12.0 * e1 * virt[0];
    w += ml * (eax * edx + (eay - g) * edy);
    w += mo * ((eax + oax) * (edx + odx) + (eay + oay - g) * (edy + ody)) + mo * l2 * l2 / 12.0 * e2 * virt[1];
    return w;
}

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
    const double l1 = m.length[0], l2 = m.length[1], g = d::kGravity;
    const double x = s.pose.t.x, y = s.pose.t.y, vx = s.vel.v.x, vy = s.vel.v.y, ax = s.acc.v.x, ay = s.acc.v.y;
    const double c = 0.5 * m.spacing[1] - m.spacing[0];
    // Each arm in its drive's frame: arm 1's turned by half a turn, arm 2's
    // mirrored in x, so both are two-link arms with the angles (theta1,
    // theta12) and gravity along their +y.
    d::ArmMotion arm[2];
    int32_t code = SolveTwoLinkArm(l1, l2, {c - x, -y, -vx, -vy, -ax, -ay}, arm[0].angle, arm[0].rate, arm[0].acc);
    if (code >= 0) code = SolveTwoLinkArm(l1, l2, {c + x, -y, vx, -vy, ax, -ay}, arm[1].angle, arm[1].rate, arm[1].acc);
    if (code < 0) return code;
    double unused[36];
    if (!BuildPickerForceMatrix(arm[0].angle[1], arm[1].angle[1], unused)) return kTrafoNotAttached;
    // The drive rates of unit platform velocities (rows: drives), then the
    // platform velocities of unit drive rates (columns: drives).
    const double sign[2][2] = {{-1.0, -1.0}, {1.0, -1.0}};  // base to arm frame, x and y
    double rates[2][2][2];  // [arm][platform axis][inner, outer]
    for (int k = 0; k < 2; ++k)
        for (int axis = 0; axis < 2; ++axis) {
            const double local[2] = {axis == 0 ? sign[k][0] : 0.0, axis == 1 ? sign[k][1] : 0.0};
            d::ArmRates(l1, l2, arm[k], local, rates[k][axis]);
        }
    const double inv[2][2] = {{rates[0][0][0], rates[0][1][0]}, {rates[1][0][0], rates[1][1][0]}};
    const double det = inv[0][0] * inv[1][1] - inv[0][1] * inv[1][0];
    if (!(std::fabs(det) > 0.0)) return kTrafoNotAttached;
    const double columns[2][2] = {{inv[1][1] / det, -inv[1][0] / det}, {-inv[0][1] / det, inv[0][0] / det}};
    // d'Alembert: each body's inertial and weight force on its virtual
    // displacement per unit drive rate; the drive inertia on its own axis.
    for (int i = 0; i < 2; ++i) {
        const double dp[2] = {columns[i][0], columns[i][1]};
        double sum = m.driveInertia * arm[i].acc[0] + m.tcpMass * (ax * dp[0] + (ay + g) * dp[1]);
        for (int k = 0; k < 2; ++k) {
            double virt[2];
            for (int j = 0; j < 2; ++j) virt[j] = rates[k][0][j] * dp[0] + rates[k][1][j] * dp[1];
            sum += d::ArmWork(m, k, arm[k], virt);
        }
        tau[i] = 1e-6 * sum;
    }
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
