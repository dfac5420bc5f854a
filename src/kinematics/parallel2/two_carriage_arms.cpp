/*
 * Converts between the positions and rates of two sliding carriages and the planar motion of the
 * point their arms carry. Both directions work on jets (position, velocity, acceleration, jerk)
 * and fill just the orders the context asks for. The forward path checks reach, intersects two
 * circles relative to the first carriage, adds that carriage's jets back and hands the sum to the
 * planar chart. The inverse solves one right triangle per arm. Both end in the same passive-angle
 * routine, and nothing is kept between calls.
 */
#include "kinematics/parallel2/two_carriage_arms.h"

#include "math/frames/coordinate_jet.h"

#include <cmath>

namespace {
namespace two_carriage_arms_detail {

constexpr double kHalfPi = 1.5707963267948966;
// 1 - cos^2 of the spread angle below which its acos rates are lost.
constexpr double kAcosRateBand = 1e-8;

// With the carriages (nearly) aligned the acos form loses its rates: they come from
// differentiating both circle equations, a 2 x 2 solve per order, so they
// join the spread case continuously. u = X - q1, v = Y - D/2, p = u - dx,
// r = K - D/2 - Y: u^2 + v^2 = L^2 and p^2 + r^2 = L^2.
void AlignedRates(double k, double half, const CoordinateJet& dx, int top, CoordinateJet& u, CoordinateJet& y) {
    // The arms as vectors: (a, b) from the first centre, (p, -r) from the second. y.pos must
    // already include half. With L = 5, K - D = 6 and no spread, a = p = 4, b = r = 3 and det =
    // -24.
    const double a = u.pos, b = y.pos - half, p = a - dx.pos, r = k - half - y.pos;
    const double det = -a * r - b * p;
    // A zero determinant means parallel arms, where the rates have no unique solution; u and y
    // keep the zero rates the caller put there.
    if (!(std::fabs(det) > 0.0)) return;
    auto solve = [&](double r0, double r1, double& du, double& dy) {
        du = (-r * r0 - b * r1) / det;
        dy = (-p * r0 + a * r1) / det;
    };
    if (top < 2) return;
    // With the numbers above, dx.vel = 1 gives u.vel = -12 / -24 = 0.5 and y.vel = 16 / -24 =
    // -0.667. Each higher order reuses the matrix but needs the lower orders solved first.
    solve(0.0, p * dx.vel, u.vel, y.vel);
    const double pv = u.vel - dx.vel, rv = -y.vel;
    if (top < 3) return;
    solve(-(u.vel * u.vel + y.vel * y.vel), p * dx.acc - (pv * pv + rv * rv), u.acc, y.acc);
    const double pa = u.acc - dx.acc, ra = -y.acc;
    if (top < 4) return;
    solve(-3.0 * (u.vel * u.acc + y.vel * y.acc), p * dx.jerk - 3.0 * (pv * pa + rv * ra), u.jerk, y.jerk);
}

}  // namespace two_carriage_arms_detail
}  // namespace

namespace tca = two_carriage_arms_detail;

const uint16_t* KyP2D_2X::DofCodes() {
    static const uint16_t codes[2] = {0x11, 0x11};
    return codes;
}

const uint16_t* KyP2D_2X::InternalJointCodes() {
    static const uint16_t codes[4] = {0x64, 0x64, 0x64, 0x64};
    return codes;
}

// Takes theta, the first arm's angle, from half of alpha (the angle between the arms where they
// meet) and half of beta (twice the tilt of the centre line). For K - D = L and dx = L, u = 2 and
// w = ratio = 0, so alpha = beta = 90 degrees and theta = 0; dx = -L gives theta = 90 degrees.
int32_t KyP2D_2X::IntersectArmCircles(const Model& m, const CoordinateJet& dx, int top, CoordinateJet& xLessQ1,
                                      CoordinateJet& y) {
    const double l = m.armLength, half = 0.5 * m.linkLength;
    if (!(l > 0.0)) return kTrafoInvalidParameter;
    const double t = (m.motorDisplacement - m.linkLength) / l;
    CoordinateJet theta = {0.0, 0.0, 0.0, 0.0};
    bool implicitRates = true;
    if (dx.pos * dx.pos > kP2dXAlignedBand) {
        const CoordinateJet b = {dx.pos / l, dx.vel / l, dx.acc / l, dx.jerk / l};
        const CoordinateJet u = {t * t + b.pos * b.pos, 2.0 * b.pos * b.vel, 2.0 * (b.vel * b.vel + b.pos * b.acc),
                                 2.0 * (b.pos * b.jerk + 3.0 * b.vel * b.acc)};
        if (!(std::fabs(u.pos) > 1e-8)) return kParallelUnreachableDofs;
        const CoordinateJet w = {1.0 - 0.5 * u.pos, -0.5 * u.vel, -0.5 * u.acc, -0.5 * u.jerk};
        const CoordinateJet n = {t * t - b.pos * b.pos, -u.vel, -u.acc, -u.jerk};
        CoordinateJet ratio = QuotientJet(n, u);
        ClearOrdersFrom(ratio, top);
        if (!(std::fabs(w.pos) <= 1.0) || !(std::fabs(ratio.pos) <= 1.0)) return kParallelUnreachableDofs;
        // Near the aligned band acos(ratio) loses its rates to rounding.
        implicitRates = !(1.0 - ratio.pos * ratio.pos > tca::kAcosRateBand);
        // The band of 1e-8 on 1 - cos^2 means a sine of 1e-4, for instance a spread of about 5e-5
        // of the gap. Inside it acos supplies the position alone.
        const int orders = implicitRates ? 1 : top;
        const CoordinateJet alpha = AcosJet(w, orders), beta = AcosJet(ratio, orders);
        const double side = dx.pos < 0.0 ? 1.0 : -1.0;
        for (int k = 0; k < orders; ++k) JetOrder(theta, k) = 0.5 * (JetOrder(alpha, k) + side * JetOrder(beta, k));
    } else {
        // The spread counts as zero here, so beta vanishes and theta is half of alpha.
        const double g = 1.0 - 0.5 * t * t;
        if (!(std::fabs(g) <= 1.0)) return kParallelUnreachableDofs;
        theta.pos = 0.5 * std::acos(g);
    }
    CoordinateJet s, c;
    SinCosOfCoordinateJet(s, c, theta);
    for (int k = 0; k < 4; ++k) {
        JetOrder(xLessQ1, k) = k < top ? l * JetOrder(c, k) : 0.0;
        JetOrder(y, k) = k < top ? l * JetOrder(s, k) : 0.0;
    }
    y.pos += half;
    // Must follow the shift by half, because the solve takes y as an absolute height.
    if (implicitRates) tca::AlignedRates(m.motorDisplacement, half, dx, top, xLessQ1, y);
    return 0;
}

// The link stays parallel to y, so its turn against an arm is 90 degrees less the arm's angle: an
// arm at 36.87 degrees gives 53.13.
void KyP2D_2X::PassiveJointAngles(const Model& m, double q1, double q2, double x, double y, double* out) {
    const double half = 0.5 * m.linkLength;
    const double a1 = std::atan2(y - half, x - q1), a2 = std::atan2(y + half - m.motorDisplacement, x - q2);
    out[0] = a1;
    out[1] = a2;
    out[2] = tca::kHalfPi - a1;
    out[3] = tca::kHalfPi - a2;
}

int32_t KyP2D_2X::Forward(const Model& m, CalcContext& c) {
    const CoordinateJet* q = c.dofJets;
    const double spread = q[1].pos - q[0].pos, gap = m.motorDisplacement - m.linkLength;
    const double reach = 2.0 * m.armLength;
    // Runs even when no order is requested, and the negated comparison also rejects NaN positions.
    if (!(reach * reach - gap * gap >= spread * spread)) return kParallelUnreachableDofs;
    const int top = TwoAxisHighestOrder(c.orderFlags);
    if (top == 0) return 0;
    CoordinateJet dx = {0.0, 0.0, 0.0, 0.0};
    for (int k = 0; k < top; ++k) JetOrder(dx, k) = JetOrder(q[1], k) - JetOrder(q[0], k);
    CoordinateJet x, y;
    const int32_t solved = IntersectArmCircles(m, dx, top, x, y);
    if (solved < 0) return solved;
    for (int k = 0; k < top; ++k) JetOrder(x, k) += JetOrder(q[0], k);
    if (c.configRecord != nullptr) {
        c.configRecord->half[0] = x.pos > q[0].pos ? 1 : 2;
        c.configRecord->half[1] = x.pos > q[1].pos ? 1 : 2;
    }
    const int32_t code = PlanarChartForward(c, top, x, y);
    if (code >= 0) PassiveJointAngles(m, q[0].pos, q[1].pos, x.pos, y.pos, c.auxOutputs);
    return code;
}

// Heights beyond either arm's reach would make the leg 0 and pass a
// carriage that cannot reach the point.
int32_t KyP2D_2X::Inverse(const Model& m, CalcContext& c) {
    const FrameState& s = c.mechanismFrameState;
    const double l = m.armLength, half = 0.5 * m.linkLength, k2 = m.motorDisplacement - half;
    const double height = s.pose.t.y;
    if (!(height <= half + l) || !(height >= half - l) || !(height >= k2 - l) || !(height <= k2 + l) ||
        !IsPlanarTranslationState(s))
        return kParallelOutOfReach;
    const int top = TwoAxisHighestOrder(c.orderFlags);
    if (top == 0) return 0;
    CoordinateJet x, y;
    PlanarJetsOf(s, top, x, y);
    // The sine of each arm's angle. With L = 5 and the point 3 above the first centre, a1 = 0.6,
    // the leg is 0.8 and q1 = X - 4; subtracting the leg keeps the carriage at smaller X.
    const CoordinateJet a1 = {(y.pos - half) / l, y.vel / l, y.acc / l, y.jerk / l};
    const CoordinateJet a2 = {(k2 - y.pos) / l, -y.vel / l, -y.acc / l, -y.jerk / l};
    const CoordinateJet s1 = LegJet(1.0, a1, top), s2 = LegJet(1.0, a2, top);
    CoordinateJet* q = c.dofJets;
    for (int k = 0; k < top; ++k) {
        JetOrder(q[0], k) = JetOrder(x, k) - l * JetOrder(s1, k);
        JetOrder(q[1], k) = JetOrder(x, k) - l * JetOrder(s2, k);
    }
    PassiveJointAngles(m, q[0].pos, q[1].pos, x.pos, y.pos, c.auxOutputs);
    return 0;
}
