/*
 * Works on the triangle of the two pivots and the tool point. Forward turns each actuator length
 * and its offset into a pivot distance, finds the angle at pivot 1 by the law of cosines and reads
 * X and Y from it; the inverse takes each pivot distance straight from X and Y and removes the
 * offset. Both carry derivatives up to jerk through the same steps and end with the rotor angles.
 */
#include "kinematics/parallel2/two_actuators.h"

#include "kinematics/kernels/serial_jets.h"
#include "math/frames/coordinate_jet.h"

#include <cmath>

namespace {
namespace two_actuators_detail {

// sqrt(a) up to jerk for a > 0.
CoordinateJet RootJet(const CoordinateJet& a) {
    // Differentiates r * r = a repeatedly and solves each order for its highest derivative of r,
    // so every line needs the ones above it.
    CoordinateJet r;
    r.pos = std::sqrt(a.pos);
    r.vel = a.vel / (2.0 * r.pos);
    r.acc = (0.5 * a.acc - r.vel * r.vel) / r.pos;
    r.jerk = (0.5 * a.jerk - 3.0 * r.vel * r.acc) / r.pos;
    return r;
}

}  // namespace two_actuators_detail
}  // namespace

namespace tad = two_actuators_detail;

CoordinateJet HypotJet(const CoordinateJet& q, double e) {
    CoordinateJet r = {std::sqrt(e * e + q.pos * q.pos), 0.0, 0.0, 0.0};
    // The root is 0 only when q and e both are; the rates then stay 0 instead of being divided by
    // it.
    if (!(r.pos > 0.0)) return r;
    r.vel = q.pos * q.vel / r.pos;
    r.acc = (q.vel * q.vel + q.pos * q.acc - r.vel * r.vel) / r.pos;
    r.jerk = (3.0 * (q.vel * q.acc - r.vel * r.acc) + q.pos * q.jerk) / r.pos;
    return r;
}

const uint16_t* KyP2D_2L::DofCodes() {
    static const uint16_t codes[2] = {0x72, 0x72};
    return codes;
}

const uint16_t* KyP2D_2L::InternalJointCodes() {
    static const uint16_t codes[2] = {0x64, 0x64};
    return codes;
}

void KyP2D_2L::PassiveJointAngles(const Model& m, double q1, double q2, double x, double y, double* out) {
    const double half = 0.5 * m.rotorDistance;
    out[0] = -std::atan2(x + half, y) - std::atan2(m.p21[0], q1);
    out[1] = std::atan2(m.p21[1], q2) - std::atan2(x - half, y);
}

int32_t KyP2D_2L::Forward(const Model& m, CalcContext& c) {
    const CoordinateJet* q = c.dofJets;
    const double d = m.rotorDistance;
    if (!(q[0].pos + q[1].pos >= d)) return kParallelUnreachableDofs;
    const int top = TwoAxisHighestOrder(c.orderFlags);
    if (top == 0) return 0;
    CoordinateJet q1 = q[0], q2 = q[1];
    ClearOrdersFrom(q1, top);
    ClearOrdersFrom(q2, top);
    const CoordinateJet r1 = HypotJet(q1, m.p21[0]), r2 = HypotJet(q2, m.p21[1]);
    // Law of cosines at pivot 1: cosine = (r2^2 - r1^2 - d^2) / (-2 d r1). With d = 6, no offsets
    // and both lengths 5 this is -36 / -60 = 0.6, hence X = 5 * 0.6 - 3 = 0 and Y = 5 * 0.8 = 4.
    CoordinateJet n;
    DifferenceOfSquaresOfCoordinateJets(n, r2, r1);
    n.pos -= d * d;
    const CoordinateJet scale = {-2.0 * d * r1.pos, -2.0 * d * r1.vel, -2.0 * d * r1.acc, -2.0 * d * r1.jerk};
    if (!(scale.pos != 0.0)) return kMissingInput;
    const CoordinateJet cosine = QuotientJet(n, scale);
    // Also catches a NaN, which passes the test of the divisor above.
    if (!(std::fabs(cosine.pos) <= 1.0)) return kMissingInput;
    CoordinateJet x, y;
    MultiplyCoordinateJets(x, cosine, r1);
    x.pos -= 0.5 * d;
    // The unit leg is the sine of the same angle; being the root that is not negative, it keeps Y
    // >= 0.
    MultiplyCoordinateJets(y, r1, LegJet(1.0, cosine, top));
    ClearOrdersFrom(x, top);
    ClearOrdersFrom(y, top);
    const int32_t code = PlanarChartForward(c, top, x, y);
    if (code >= 0) PassiveJointAngles(m, q[0].pos, q[1].pos, x.pos, y.pos, c.auxOutputs);
    return code;
}

int32_t KyP2D_2L::Inverse(const Model& m, CalcContext& c) {
    const int top = TwoAxisHighestOrder(c.orderFlags);
    if (top == 0) return 0;
    CoordinateJet x, y;
    PlanarJetsOf(c.mechanismFrameState, top, x, y);
    const double half = 0.5 * m.rotorDistance;
    // Results are held here until both actuators pass, so a failure at the second leaves the drive
    // jets untouched.
    CoordinateJet out[2];
    for (int i = 0; i < 2; ++i) {
        CoordinateJet g = x, g2, y2, a;
        g.pos += i == 0 ? half : -half;
        MultiplyCoordinateJets(g2, g, g);
        MultiplyCoordinateJets(y2, y, y);
        for (int k = 0; k < 4; ++k) JetOrder(a, k) = JetOrder(g2, k) + JetOrder(y2, k);
        a.pos -= m.p21[i] * m.p21[i];
        if (!(a.pos >= 0.0) || (top > 1 && !(a.pos > 0.0))) return kParallelOutOfReach;
        // A zero radicand gets here only for a request of positions alone, so no rate is lost.
        out[i] = a.pos > 0.0 ? tad::RootJet(a) : CoordinateJet{0.0, 0.0, 0.0, 0.0};
    }
    CoordinateJet* q = c.dofJets;
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < top; ++k) JetOrder(q[i], k) = JetOrder(out[i], k);
    PassiveJointAngles(m, q[0].pos, q[1].pos, x.pos, y.pos, c.auxOutputs);
    return 0;
}
