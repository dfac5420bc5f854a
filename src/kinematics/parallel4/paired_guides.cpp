/*
 * Converts between four linear drives and the position and turn of a platform on two arms, with
 * derivatives up to jerk. The forward finds the two lower joints from the drive pairs and reads
 * the tool point off the triangle their distance spans; the inverse rebuilds the joints from the
 * platform and resolves each into its pair of drives. Templates over the highest derivative N do
 * the work, and the public methods pick the instance. Tcp jets and drive values are collected in
 * locals and copied out once they prove finite.
 */
#include "kinematics/parallel4/paired_guides.h"

#include "charts/classes/axis_angle_charts.h"
#include "kinematics/base/chart_conversion.h"
#include "kinematics/kernels/jet_arithmetic.h"
#include "kinematics/kernels/jet_orders.h"
#include "kinematics/kernels/joint_frames.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"

#include <cmath>

namespace {
namespace paired_guides_detail {

using namespace kin_jets;

constexpr double kPi = 3.141592653589793;
// The forward's smallest admissible square of the arms' height.
constexpr double kMinHeightSquare = 1e-8;

// The lower joints A (pair 0: drives 0, 1) and B (pair 1: drives 2, 3) with
// their rates: guide a of the pair runs through O + (qa, 0, 0) along d_a,
// and the run along it is lambda = (qb - qa - S) / K.
template <int N>
void LowerJoints(const CPairedGuidesModel& m, const CoordinateJet* q, PointJet* joints) {
    const double spacing[2] = {m.pairDriveSpacing[0], m.pairDriveSpacing[1]};
    for (int p = 0; p < 2; ++p) {
        const int a = 2 * p;
        const CoordinateJet delta = Sub<N>(q[a + 1], q[a]);
        const double k = m.pairFactor[p], s = m.guideSin[a], c = m.guideCos[a];
        const Vec3& o = m.pairOrigin[p];
        Vec3* out[4] = {&joints[p].p, &joints[p].v, &joints[p].a, &joints[p].j};
        for (int i = 0; i <= N; ++i) {
            // For example qa = 100, qb = 160, S = 20 and K = 2 give lambda = 20; with sine 0.6 and
            // cosine 0.8 the joint lies at (O.x + 112, O.y - 16, O.z). Spacing and origin are
            // constants, so they enter order 0 alone.
            const double lambda = i == 0 ? (delta.pos - spacing[p]) / k : At(delta, i) / k;
            *out[i] = i == 0 ? Vec3{q[a].pos + o.x + lambda * s, o.y - lambda * c, o.z}
                             : Vec3{At(q[a], i) + lambda * s, -lambda * c, 0.0};
        }
        // Cleared because TcpJets subtracts whole PointJets whatever N is.
        for (int i = N + 1; i < 4; ++i) *out[i] = {0.0, 0.0, 0.0};
    }
}

// Distance of the lower joints, the positions alone.
double JointDistance(const CPairedGuidesModel& m, const CoordinateJet* q) {
    PointJet joints[2];
    LowerJoints<0>(m, q, joints);
    const Vec3 d = joints[1].p - joints[0].p;
    return std::sqrt(Dot(d, d));
}

template <int N>
bool Finite(const CoordinateJet* jets, int count) {
    for (int c = 0; c < count; ++c)
        for (int i = 0; i <= N; ++i)
            if (!std::isfinite(At(jets[c], i))) return false;
    return true;
}

// A height of 3 over a span of 4 gives 0.6435 and pi - 0.6435 = 2.4981: the arms mirror each
// other, so one angle fixes both.
void ArmAnglesOf(double height, double span, double* out) {
    out[0] = std::atan2(height, span);
    out[1] = kPi - out[0];
}

// X, Y, Z, C of the Tcp to the orders N; the arm angles from h and l.
template <int N>
int32_t TcpJets(const CPairedGuidesModel& m, const CoordinateJet* q, CoordinateJet* xyzc, double* arms) {
    PointJet joints[2];
    LowerJoints<N>(m, q, joints);
    const PointJet d = {joints[1].p - joints[0].p, joints[1].v - joints[0].v, joints[1].a - joints[0].a,
                        joints[1].j - joints[0].j};
    CoordinateJet dist{};
    dist.pos = std::sqrt(Dot(d.p, d.p));
    // The division needs |D| > 0, which the distance test in Forward ensures for a platform width
    // of zero or more.
    if constexpr (N == 1) dist.vel = Dot(d.p, d.v) / dist.pos;
    if constexpr (N >= 2) dist = Sqrt<N>(SquaredNorm<N>(d));
    // The width is constant, so halving is enough for the rates and the position alone is set
    // again. With L = 5, W = 2 and |D| = 10, l is 4 and h is 3.
    CoordinateJet l = Scale<N>(dist, 0.5);
    l.pos = (dist.pos - m.platformWidth) * 0.5;
    CoordinateJet square = Scale<N>(Square<N>(l), -1.0);
    square.pos += m.armLength * m.armLength;
    // The derivatives of the root divide by h, so h has to exceed 1e-4; the negated test refuses
    // NaN too.
    if (!(square.pos > kMinHeightSquare)) return kPairedGuidesUnreachable;
    const CoordinateJet h = Sqrt<N>(square);
    const Vec3* a[4] = {&joints[0].p, &joints[0].v, &joints[0].a, &joints[0].j};
    const Vec3* dd[4] = {&d.p, &d.v, &d.a, &d.j};
    CoordinateJet out[4] = {};
    for (int i = 0; i <= N; ++i) {
        At(out[0], i) = a[i]->x + dd[i]->x * 0.5;
        At(out[1], i) = a[i]->y + dd[i]->y * 0.5;
        At(out[2], i) = At(h, i);
    }
    out[2].pos = m.jointPlaneHeight + h.pos;
    const CoordinateJet dx = {d.p.x, d.v.x, d.a.x, d.j.x}, dy = {d.p.y, d.v.y, d.a.y, d.j.y};
    Atan2<N>(out[3], dy, dx);
    if (!Finite<N>(out, 4)) return kPairedGuidesUnreachable;
    // Whole jets are copied, so the orders above N arrive as zeros.
    for (int c = 0; c < 4; ++c) xyzc[c] = out[c];
    ArmAnglesOf(h.pos, l.pos, arms);
    return 0;
}

template <int N>
int32_t ForwardOrder(const CPairedGuidesModel& m, CalcContext& context) {
    CoordinateJet xyzc[4];
    double arms[2];
    const int32_t code = TcpJets<N>(m, context.dofJets, xyzc, arms);
    if (code < 0) return code;
    // Rz(C) at (X, Y, Z): the XYZC chart's conversion; orders above N stay 0.
    IdentityFrameState(context.mechanismFrameState);
    (void)ChartJetsToFrameState(kMcsXyzcLayout, N + 1, xyzc, context.mechanismFrameState);
    context.auxOutputs[0] = arms[0];
    context.auxOutputs[1] = arms[1];
    return 0;
}

// Column `col` of the pose (3: the translation) with its derivatives to N.
template <int N>
void ColumnJets(const Frame3x4* derivatives, int col, CoordinateJet* out) {
    for (int r = 0; r < 3; ++r) {
        out[r] = {};
        for (int i = 0; i <= N; ++i) {
            const Frame3x4& f = derivatives[i];
            At(out[r], i) = col == 3 ? (r == 0 ? f.t.x : (r == 1 ? f.t.y : f.t.z)) : f.R(r, col);
        }
    }
}

// The drives of the platform state to the orders N: the joints spread to
// W + 2h along the platform's x axis e about the Tcp t, A = t - (w e) / 2,
// B = t + (w e) / 2, then each pair's guides through its joint.
template <int N>
int32_t DrivesOf(const CPairedGuidesModel& m, const FrameState& s, CoordinateJet* q) {
    StackedJets6 chart;
    // The chart functions take a count of orders, hence N + 1: N = 0 is the position alone.
    FrameToChartJetsCba(s, N + 1, chart);
    CoordinateJet dz = jet_orders::StackedJet(chart, 2);
    dz.pos -= m.jointPlaneHeight;
    CoordinateJet square = Scale<N>(Square<N>(dz), -1.0);
    square.pos += m.armLength * m.armLength;
    if (!(square.pos > 0.0)) return kPairedGuidesUnreachable;
    // With Z - z0 = 3, L = 5 and W = 2 the root is 4 and w is 10, the same joint distance that
    // gives this height in the forward.
    CoordinateJet w = Scale<N>(Sqrt<N>(square), 2.0);
    w.pos += m.platformWidth;
    // The identities are filler: ColumnJets reads no entry above N.
    Frame3x4 derivatives[4] = {s.pose, kIdentityFrame, kIdentityFrame, kIdentityFrame};
    if constexpr (N >= 1) FrameMatrixFirstDerivative(s, derivatives[1]);
    if constexpr (N >= 2) FrameMatrixSecondDerivative(s, derivatives[2]);
    if constexpr (N >= 3) FrameMatrixThirdDerivative(derivatives[3], s.pose, s.vel, s.acc, s.jerk);
    CoordinateJet e[3], t[3];
    ColumnJets<N>(derivatives, 0, e);
    ColumnJets<N>(derivatives, 3, t);
    CoordinateJet out[4] = {};
    const double spacing[2] = {m.pairDriveSpacing[0], m.pairDriveSpacing[1]};
    for (int p = 0; p < 2; ++p) {
        const double sign = p == 0 ? -0.5 : 0.5;
        // Spread and axis both change with time, so their product goes through Mul to keep the
        // mixed terms of the higher orders.
        const CoordinateJet jx = Add<N>(t[0], Scale<N>(Mul<N>(w, e[0]), sign));
        const CoordinateJet jy = Add<N>(t[1], Scale<N>(Mul<N>(w, e[1]), sign));
        const int a = 2 * p;
        const double sa = m.guideSin[a], ca = m.guideCos[a], k = m.pairFactor[p];
        const Vec3& o = m.pairOrigin[p];
        for (int i = 0; i <= N; ++i) {
            // Reverses LowerJoints: y alone fixes lambda, because the drives shift the guides
            // along x. A joint at (O.x + 112, O.y - 16) with cosine 0.8 gives lambda = 20, then qa
            // = 112 - 12 = 100 and qb = 100 + 20 * 2 + 20 = 160. A cosine of 0 makes lambda
            // non-finite, which the test below catches.
            const double lambda = i == 0 ? (jy.pos - o.y) / (-ca) : At(jy, i) / (-ca);
            const double qa = (i == 0 ? jx.pos - o.x : At(jx, i)) + lambda * (-sa);
            At(out[a], i) = qa;
            At(out[a + 1], i) = qa + lambda * k + (i == 0 ? spacing[p] : 0.0);
        }
    }
    if (!Finite<N>(out, 4)) return kPairedGuidesUnreachable;
    // Orders above N keep the values the caller had in them.
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i <= N; ++i) At(q[c], i) = At(out[c], i);
    return 0;
}

}  // namespace paired_guides_detail
}  // namespace

const uint16_t* KyP4D_4X::DofCodes() {
    static const uint16_t codes[4] = {0x11, 0x11, 0x11, 0x11};
    return codes;
}

const uint16_t* KyP4D_4X::InternalJointCodes() {
    static const uint16_t codes[2] = {0x54, 0x54};
    return codes;
}

int32_t KyP4D_4X::ComputeArmAngles(const Model& m, const Frame3x4& platform, double* out) {
    const double dz = platform.t.z - m.jointPlaneHeight;
    const double square = m.armLength * m.armLength - dz * dz;
    // Equality is allowed here because no derivative divides by the root.
    if (!(square >= 0.0)) return kPairedGuidesUnreachable;
    const double w = m.platformWidth + 2.0 * std::sqrt(square);
    // The length of the platform's x column scales the joint distance; for a pure rotation e is 1
    // and the span is the root itself.
    const double e = std::sqrt(platform.R(0, 0) * platform.R(0, 0) + platform.R(1, 0) * platform.R(1, 0) +
                               platform.R(2, 0) * platform.R(2, 0));
    paired_guides_detail::ArmAnglesOf(dz, (w * e - m.platformWidth) * 0.5, out);
    return 0;
}

int32_t KyP4D_4X::Forward(const Model& m, CalcContext& context) {
    namespace d = paired_guides_detail;
    // Tested before the orders, so bad drive positions are reported even when nothing is
    // requested. At |D| = W the arms would stand upright, at W + 2L they would lie flat.
    const double dist = d::JointDistance(m, context.dofJets);
    if (!(dist > m.platformWidth && dist < m.platformWidth + 2.0 * m.armLength)) return kParallelSingularPosition;
    switch (TwoAxisHighestOrder(context.orderFlags)) {
        case 0: return 0;
        case 1: return d::ForwardOrder<0>(m, context);
        case 2: return d::ForwardOrder<1>(m, context);
        case 3: return d::ForwardOrder<2>(m, context);
        default: return d::ForwardOrder<3>(m, context);
    }
}

int32_t KyP4D_4X::Inverse(const Model& m, CalcContext& context) {
    namespace d = paired_guides_detail;
    const FrameState& s = context.mechanismFrameState;
    // Whichever negative code the check gives, the caller sees kParallelOutsideWorkspace.
    if (m.CheckPlatformState(s, nullptr) < 0) return kParallelOutsideWorkspace;
    int32_t code = 0;
    switch (TwoAxisHighestOrder(context.orderFlags)) {
        case 0: return 0;
        case 1: code = d::DrivesOf<0>(m, s, context.dofJets); break;
        case 2: code = d::DrivesOf<1>(m, s, context.dofJets); break;
        case 3: code = d::DrivesOf<2>(m, s, context.dofJets); break;
        default: code = d::DrivesOf<3>(m, s, context.dofJets); break;
    }
    if (code < 0) return code;
    // The angles come from the pose, not from the new drive values, and follow once the drives
    // have succeeded.
    return ComputeArmAngles(m, s.pose, context.auxOutputs);
}
