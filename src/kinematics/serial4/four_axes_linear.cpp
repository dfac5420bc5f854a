#include "kinematics/serial4/four_axes_linear.h"

#include "charts/base/chart_records.h"
#include "charts/kernels/frame_to_jets.h"
#include "kinematics/kernels/joint_frames.h"
#include "kinematics/kernels/serial_jets.h"
#include "math/frames/coordinate_jet.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"

#include <cmath>

namespace {
namespace four_axes_linear_detail {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kUprightTolerance = 1e-8;
constexpr double kSingularAngle = 1e-8;
constexpr uint32_t kOrderWords[4] = {kMcsOrdersPos, kMcsOrdersPosVel, kMcsOrdersPosVelAcc, kMcsOrdersPosToJerk};

// The highest flagged order, -1 for none.
int TopOrder(const uint8_t* flags) {
    for (int k = 3; k >= 0; --k)
        if (flags[k] != 0) return k;
    return -1;
}

double& At(CoordinateJet& j, int k) { return (&j.pos)[k]; }
double At(const CoordinateJet& j, int k) { return (&j.pos)[k]; }

// Coordinate i (x, y, z, c, b, a) of the stacked conversion as a jet.
CoordinateJet StackedJet(const StackedJets6& s, int i) { return {s.v[i], s.v[6 + i], s.v[12 + i], s.v[18 + i]}; }

// Mode 0 leaves no state in the chart.
int32_t ConvertWithChart(CMcsChart* chart, int top, const CoordinateJet* jets, FrameState& out) {
    if (chart == nullptr) return kTrafoNoChart;
    McsChartRequest request = MakeMcsChartRequest(kMcsModeZero, kMcsWrapNone, kOrderWords[top]);
    const McsConfiguration config = MakeMcsConfiguration();
    return chart->ConvertToFrameState(&request, jets, &config, &out);
}

// (x, y, z, c) = (A + r co, B + r s, Z, C) up to the order, with A, B, r
// given as jets (the arm's r a constant for XYZC).
void RadialChartJets(const CoordinateJet& a, const CoordinateJet& b, const CoordinateJet& z, const CoordinateJet& angle,
                     const CoordinateJet& r, int top, CoordinateJet* x) {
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
    end.pose.t.x = m.armLength;
}

int32_t KyS4D_XYZC::Forward(const Model& m, CalcContext& c) {
    namespace d = four_axes_linear_detail;
    if (c.dofJets == nullptr) return kMissingInput;
    const int top = d::TopOrder(c.orderFlags);
    if (top < 0) return 0;
    const CoordinateJet* q = c.dofJets;
    CoordinateJet x[4] = {};
    d::RadialChartJets(q[0], q[1], q[2], q[3], {m.armLength, 0.0, 0.0, 0.0}, top, x);
    return d::ConvertWithChart(m.charts.For(c), top, x, c.mechanismFrameState);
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
    MakePrismaticXFrameState(0.0, 0.0, 0.0, q[0], joints[0]);
    MakePrismaticZFrameState(0.0, 0.0, 0.0, q[1], joints[1]);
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
    d::RadialChartJets(q[0], {m.armLength, 0.0, 0.0, 0.0}, q[1], q[2], q[3], top, x);
    return d::ConvertWithChart(m.charts.For(c), top, x, c.mechanismFrameState);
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
    x2.vel = (y.vel - x2.pos * sn.vel) / sn.pos;
    x2.acc = (y.acc - x2.pos * sn.acc - 2.0 * x2.vel * sn.vel) / sn.pos;
    x2.jerk = (y.jerk - x2.pos * sn.jerk - 3.0 * (x2.acc * sn.vel + x2.vel * sn.acc)) / sn.pos;
    CoordinateJet reach;
    MultiplyCoordinateJets(reach, x2, cs);
    CoordinateJet* q = c.dofJets;
    for (int k = 0; k <= top; ++k) {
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
    const double t = std::floor((q[2] + d::kPi) / d::kTwoPi);
    config->kind = kMcsConfigurationKind;
    config->turns[0] = t > -2147483649.0 && t < 2147483648.0 ? static_cast<int32_t>(t) : 0;
    config->turns[1] = 0;
    config->turns[2] = 0;
    return 0;
}

RtSharedPtr<CTrafoCoreBase> CreateLinearFourAxisCore(uint32_t classId) {
    switch (classId) {
    case kXyzcClassId: return KyS4D_XYZC::CreateCore();
    case kXzcxClassId: return KyS4D_XZCX::CreateCore();
    default: return {};
    }
}
