/*
 * Solves a four-cable machine whose cables hang as catenaries. The inverse shares the platform's
 * weight out as straight-cable tensions, then runs a small Newton iteration per cable whose arc
 * length becomes the drive position. The forward calls that inverse repeatedly, at the current
 * point and at three displaced ones, and corrects the point until the four lengths agree. Failures
 * travel up as false or a negative code, and the functions share nothing beyond their arguments.
 */
#include "kinematics/parallel4/cable_sag.h"

#include "kinematics/kernels/jet_orders.h"
#include "kinematics/parallel3/translating_platform.h"
#include "math/frames/frame_state.h"
#include "math/linalg/dense_solvers.h"
#include "math/linalg/fixed_matrix.h"

#include <cmath>

namespace {
namespace cable_sag_detail {

using Catenary = KyP4D_4Lsag::Catenary;

// The residuals (span, offset, anchor tension) and their Jacobian in
// (H, V, L); d|H|/dH is taken as 1 at H = 0.
void EvaluateCatenary(double w, double tension, double span, double offset, const Catenary& c, double* f,
                      FixedMatrix<3>& j) {
    const double h = c.horizontal, v = c.vertical, l = c.length;
    const double s = h < 0.0 ? -1.0 : 1.0;
    const double top = v + w * l;
    // Slopes at the anchor and at the platform: H is constant along the cable, while V grows by w
    // per unit of length. With H = 0 they are not finite, the span residual turns NaN and
    // SolveCatenary gives up.
    const double a = v / h, b = top / h;
    const double sa = std::sqrt(1.0 + a * a), sb = std::sqrt(1.0 + b * b);
    const double arc = std::asinh(b) - std::asinh(a);
    const double end = std::sqrt(top * top + h * h);
    const double start = std::sqrt(h * h + v * v);
    f[0] = std::fabs(h) / w * arc - span;
    // The height difference is (end - start) / w; the given tension replaces start, which f[2]
    // drives to the same value, so this Jacobian row needs the platform end alone.
    f[1] = (end - tension) / w - offset;
    f[2] = start - tension;
    j(0, 0) = s / w * (arc + a / sa - b / sb);
    j(0, 1) = s / w * (1.0 / sb - 1.0 / sa);
    j(0, 2) = s / sb;
    j(1, 0) = h / (w * end);
    j(1, 1) = top / (w * end);
    j(1, 2) = top / end;
    j(2, 0) = h / start;
    j(2, 1) = v / start;
    j(2, 2) = 0.0;
}

// The sag lengths at p minus the DOF positions; false when the inverse
// fails there.
bool Residuals(const CCableSagModel& m, const double* p, const CoordinateJet* q, double* r) {
    CoordinateJet lengths[kCableCount] = {};
    // The code is reduced to a bool, so a slack cable met during the forward is reported as
    // kCableNoSolution, not as kCableSlack.
    if (KyP4D_4Lsag::SolveInverseWithSag(m, {p[0], p[1], p[2]}, lengths) < 0) return false;
    for (uint32_t i = 0; i < kCableCount; ++i) r[i] = lengths[i].pos - q[i].pos;
    return true;
}

}  // namespace cable_sag_detail
}  // namespace

int32_t KyP4D_4Lsag::DistributeCableForces(const Model& m, const Vec3& p, CableForces& out) {
    FixedMatrix<3, 4> a;
    for (uint32_t i = 0; i < kCableCount; ++i) {
        const Vec3 d = m.effectiveAnchorPoints[i] - p;
        const double c = std::sqrt(Dot(d, d));
        if (c > 0.0) {
            a(0, i) = d.x / c;
            a(1, i) = d.y / c;
            a(2, i) = d.z / c;
        }
        out.chord[i] = c;
        out.span[i] = std::hypot(d.x, d.y);
        out.offset[i] = -d.z;
    }
    FixedMatrix<4, 3> inverse;
    if (RightPseudoInverse3x4(a, inverse, kCableSagPivotTolerance) != kMatrixOk) return kCableNoSolution;
    // The least-norm t with A t = (0, 0, W).
    const double weight = m.tcpMass * kCableTcpGravity;
    for (uint32_t i = 0; i < kCableCount; ++i) {
        // Column 2 answers a unit vertical force. Four symmetric cables rising at 45 degrees give
        // A A^T a z entry of 2, so each carries 0.7071 / 2 = 0.3536 of the weight.
        out.tension[i] = weight * inverse(i, 2);
        if (!(out.tension[i] > 0.0)) return kCableSlack;
    }
    return 0;
}

bool KyP4D_4Lsag::SolveCatenary(double w, double tension, double span, double offset, Catenary& c) {
    namespace d = cable_sag_detail;
    for (uint32_t step = 0; step < kCatenaryMaxSteps; ++step) {
        double f[3];
        FixedMatrix<3> j;
        d::EvaluateCatenary(w, tension, span, offset, c, f, j);
        if (std::isnan(f[0]) || std::isnan(f[1]) || std::isnan(f[2])) return false;
        if (std::fabs(f[0]) <= kCatenaryTolerance && std::fabs(f[1]) <= kCatenaryTolerance &&
            std::fabs(f[2]) <= kCatenaryTolerance)
            return true;
        FixedMatrix<3> inverse;
        int32_t status = kMatrixOk;
        InvertMatrix3x3(j, status, inverse, kCableSagPivotTolerance);
        if (status != kMatrixOk) return false;
        // Full Newton steps without damping; nothing here keeps the length above the chord, so the
        // caller has to test it.
        c.horizontal -= inverse(0, 0) * f[0] + inverse(0, 1) * f[1] + inverse(0, 2) * f[2];
        c.vertical -= inverse(1, 0) * f[0] + inverse(1, 1) * f[1] + inverse(1, 2) * f[2];
        c.length -= inverse(2, 0) * f[0] + inverse(2, 1) * f[1] + inverse(2, 2) * f[2];
    }
    return false;
}

int32_t KyP4D_4Lsag::SolveInverseWithSag(const Model& m, const Vec3& p, CoordinateJet* q) {
    CableForces forces;
    const int32_t code = DistributeCableForces(m, p, forces);
    if (code < 0) return code;
    const double w = m.cableDensity * kCableDensityGravity;
    for (uint32_t i = 0; i < kCableCount; ++i) {
        // The start already meets the anchor tension: t = 100, span 3, offset -4 and chord 5 give
        // H = 60, V = -80 and L = 5, with sqrt(60^2 + 80^2) = 100.
        const double t = forces.tension[i], c = forces.chord[i];
        // From the straight cable and its force components.
        Catenary cable{t * forces.span[i] / c, t * forces.offset[i] / c, c};
        // A sagging cable is longer than its chord, so any other root is refused; the negated
        // comparison refuses a NaN length too.
        if (!SolveCatenary(w, t, forces.span[i], forces.offset[i], cable) || !(cable.length > c))
            return kCableNoSolution;
        q[i] = {cable.length, 0.0, 0.0, 0.0};
    }
    return 0;
}

int32_t KyP4D_4Lsag::SolveForwardWithSag(const Model& m, const CoordinateJet* q, Vec3& p) {
    namespace d = cable_sag_detail;
    FrameState start;
    double x[3] = {0.0, 0.0, 0.0};
    if (KyP4D_4L::SolveForwardClosedForm(m.effectiveAnchorPoints, q, 1, start) >= 0) {
        x[0] = start.pose.t.x;
        x[1] = start.pose.t.y;
        x[2] = start.pose.t.z;
    }
    // Four lengths overdetermine three coordinates, so drive positions that fit no common point
    // never pass the test and end in kCableNoSolution.
    for (uint32_t step = 0; step < kCableSagForwardMaxSteps; ++step) {
        double r[kCableCount];
        if (!d::Residuals(m, x, q, r)) return kCableNoSolution;
        bool met = true;
        for (double ri : r) {
            if (std::isnan(ri)) return kCableNoSolution;
            met = met && std::fabs(ri) <= kCableSagForwardTolerance;
        }
        if (met) {
            p = {x[0], x[1], x[2]};
            return 0;
        }
        // Forward differences sharing the lengths at x; a failed trial
        // point leaves NaN, which the inversion refuses.
        FixedMatrix<4, 3> j;
        for (int k = 0; k < 3; ++k) {
            double trial[3] = {x[0], x[1], x[2]};
            trial[k] += kCableSagDifferenceStep;
            double rk[kCableCount];
            // q cancels in rk - r, which leaves the change of the sag length alone.
            const bool ok = d::Residuals(m, trial, q, rk);
            for (uint32_t i = 0; i < kCableCount; ++i)
                j(static_cast<int>(i), k) = ok ? (rk[i] - r[i]) / kCableSagDifferenceStep : std::nan("");
        }
        FixedMatrix<3, 4> inverse;
        if (LeftPseudoInverse4x3(j, inverse, kCableSagPivotTolerance) != kMatrixOk) return kCableNoSolution;
        for (int k = 0; k < 3; ++k)
            for (uint32_t i = 0; i < kCableCount; ++i) x[k] -= inverse(k, static_cast<int>(i)) * r[i];
    }
    return kCableNoSolution;
}

int32_t KyP4D_4Lsag::Forward(const Model& m, CalcContext& context) {
    if (TwoAxisHighestOrder(context.orderFlags) == 0) return 0;
    Vec3 p;
    const int32_t code = SolveForwardWithSag(m, context.dofJets, p);
    if (code < 0) return code;
    FrameStateFromPointJet(context.mechanismFrameState, {p, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}});
    return 0;
}

int32_t KyP4D_4Lsag::Inverse(const Model& m, CalcContext& context) {
    const FrameState& f = context.mechanismFrameState;
    // Checked before the orders, so a frame that fails is reported even when no order is
    // requested.
    const int32_t code = CheckTranslatingFrame(f);
    if (code < 0) return code;
    if (TwoAxisHighestOrder(context.orderFlags) == 0) return 0;
    return SolveInverseWithSag(m, f.pose.t, context.dofJets);
}
