/*
 * Converts between two carriage positions and the planar pose of the tool point, with derivatives
 * up to jerk. Forward solves the triangle of left arm, lever side and carriage distance by the
 * cosine rule. Inverse rebuilds the bar angle from Y alone, locates both joints on the bar and
 * steps from each along its arm to the rail. Both finish with PassiveJointAngles, which works from
 * the carriage positions.
 */
#include "kinematics/parallel2/bent_lever.h"

#include "charts/kernels/scalar_jets.h"
#include "math/frames/coordinate_jet.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"

#include <cmath>

namespace {
namespace bent_lever_detail {

constexpr double kPi = 3.14159265358979323846;
constexpr double kHalfPi = 1.5707963267948966;

// (D^2 + offset) * scale with its derivatives; a cosine of the carriage
// triangle once divided by D.
CoordinateJet ScaledSquarePlus(const CoordinateJet& d, double offset, double scale) {
    return {(d.pos * d.pos + offset) * scale, 2.0 * d.pos * d.vel * scale,
            2.0 * (d.vel * d.vel + d.pos * d.acc) * scale, 2.0 * (3.0 * d.vel * d.acc + d.pos * d.jerk) * scale};
}

// Rounding may put a cosine just beyond 1; farther out it is NaN.
double ClampedAcos(double x) {
    double out = 0.0;
    AcosClamped(&out, &x);
    return out;
}

}  // namespace bent_lever_detail
}  // namespace

namespace bld = bent_lever_detail;

const uint16_t* KyP2D_2Xscissors3::DofCodes() {
    static const uint16_t codes[2] = {0x11, 0x11};
    return codes;
}

const uint16_t* KyP2D_2Xscissors3::InternalJointCodes() {
    static const uint16_t codes[2] = {0x64, 0x64};
    return codes;
}

void KyP2D_2Xscissors3::PassiveJointAngles(const Model& m, double q1, double q2, double* out) {
    const double d = q2 - q1;
    // The negated comparison turns NaN away as well; d is a divisor below.
    if (!(std::fabs(d) > kP2dScissors3MinSpread)) return;
    const double l = m.leftArmLength, b = m.diagonal[0];
    out[0] = bld::ClampedAcos((l * l + d * d - b * b) * 0.5 / (d * l));
    // Turns the angle inside the triangle into one against +X. With l = b = 5, d = 6 and
    // triangleCos[1] = 1 the result is pi - 0.927 = 2.214.
    out[1] = bld::kPi - (bld::ClampedAcos((b * b + d * d - l * l) * 0.5 / (d * b)) + bld::ClampedAcos(m.triangleCos[1]));
}

int32_t KyP2D_2Xscissors3::Forward(const Model& m, CalcContext& c) {
    const int top = TwoAxisHighestOrder(c.orderFlags);
    if (top == 0) return 0;
    const CoordinateJet* q = c.dofJets;
    CoordinateJet d = {0.0, 0.0, 0.0, 0.0};
    for (int k = 0; k < top; ++k) JetOrder(d, k) = JetOrder(q[1], k) - JetOrder(q[0], k);
    if (!(std::fabs(d.pos) > kP2dScissors3MinSpread)) return kMissingInput;
    const double l = m.leftArmLength, b = m.diagonal[0];
    // The cosine rule at the first carriage, then at the second, each kept as a numerator over d
    // so that one quotient brings in the derivatives. For l = b = 5 and d = 6 the numerator is 3.6
    // and the cosine 0.6, which puts J 3 along the rail from the first carriage and 4 above it.
    CoordinateJet c1 = QuotientJet(bld::ScaledSquarePlus(d, l * l - b * b, 0.5 / l), d);
    CoordinateJet c2 = QuotientJet(bld::ScaledSquarePlus(d, -(l * l - b * b), 0.5 / b), d);
    // The quotient fills all four orders whatever was requested: at top = 2 its acceleration still
    // carries squared-velocity terms, so the unrequested orders are reset.
    ClearOrdersFrom(c1, top);
    ClearOrdersFrom(c2, top);
    // A cosine beyond 1 means that the sides do not meet: l = b = 5 with d = 12 gives 1.2. The
    // test has to precede the first write to the frame state.
    if (!(std::fabs(c1.pos) <= 1.0) || !(std::fabs(c2.pos) <= 1.0)) return kMissingInput;
    const CoordinateJet s1 = LegJet(1.0, c1, top);
    CoordinateJet turn = AcosJet(c2, top);
    for (int k = 0; k < 4; ++k) JetOrder(turn, k) = -JetOrder(turn, k);
    turn.pos += bld::ClampedAcos(m.triangleCos[0]);
    CoordinateJet sa, ca;
    SinCosOfCoordinateJet(sa, ca, turn);
    const double bar = m.displacement[0] - m.displacement[1];
    FrameState& out = c.mechanismFrameState;
    IdentityFrameState(out);
    RotationAboutZ(out.pose.R, turn.pos);
    Vec3* linear[4] = {&out.pose.t, &out.vel.v, &out.acc.v, &out.jerk.v};
    for (int k = 0; k < top; ++k) {
        linear[k]->x = JetOrder(q[0], k) + l * JetOrder(c1, k) + bar * JetOrder(ca, k);
        linear[k]->y = l * JetOrder(s1, k) + bar * JetOrder(sa, k);
    }
    PassiveJointAngles(m, q[0].pos, q[1].pos, c.auxOutputs);
    return 0;
}

int32_t KyP2D_2Xscissors3::Inverse(const Model& m, CalcContext& c) {
    const FrameState& s = c.mechanismFrameState;
    // Tested before the order count, so a turning state is refused even when no order is
    // requested. The rotation in the pose is not compared with the bar angle found below.
    if (!IsPlanarTranslationalMotion(s)) return kParallelOutOfReach;
    const int top = TwoAxisHighestOrder(c.orderFlags);
    if (top == 0) return 0;
    const Vec3* linear[4] = {&s.pose.t, &s.vel.v, &s.acc.v, &s.jerk.v};
    CoordinateJet x = {0.0, 0.0, 0.0, 0.0}, y = {0.0, 0.0, 0.0, 0.0}, u = {0.0, 0.0, 0.0, 0.0};
    for (int k = 0; k < top; ++k) {
        JetOrder(x, k) = linear[k]->x;
        JetOrder(y, k) = linear[k]->y;
        JetOrder(u, k) = linear[k]->y / m.diagonal[1];
    }
    if (!(std::fabs(u.pos) <= 1.0 + kP2dScissors3AcosSlack)) return kParallelOutOfReach;
    CoordinateJet bar = AcosJet(u, top);
    // The added angle is constant, so only the position changes and the derivatives stay.
    bar.pos += bld::ClampedAcos(m.triangleCos[2]) - bld::kHalfPi;
    CoordinateJet sd, cd;
    SinCosOfCoordinateJet(sd, cd, bar);
    ClearOrdersFrom(sd, top);
    ClearOrdersFrom(cd, top);
    const double d1 = m.displacement[0], d2 = m.displacement[1];
    CoordinateJet jx, jy, px, py;
    for (int k = 0; k < 4; ++k) {
        const double xk = JetOrder(x, k), yk = JetOrder(y, k);
        JetOrder(jx, k) = xk + (d2 - d1) * JetOrder(cd, k);
        JetOrder(jy, k) = yk + (d2 - d1) * JetOrder(sd, k);
        JetOrder(px, k) = xk + d2 * JetOrder(cd, k);
        JetOrder(py, k) = yk + d2 * JetOrder(sd, k);
    }
    const double l = m.leftArmLength, r = m.rightArmLength;
    // LegJet answers zeros for a negative radicand, which would pass for an arm standing upright,
    // so reach must be settled before it is called.
    if (!(l * l - jy.pos * jy.pos >= 0.0) || !(r * r - py.pos * py.pos >= 0.0)) return kParallelOutOfReach;
    const CoordinateJet left = LegJet(l, jy, top), right = LegJet(r, py, top);
    CoordinateJet* q = c.dofJets;
    for (int k = 0; k < 4; ++k) {
        // A left arm of 5 with J at height 4 spans 3 along the rail, so q1 = jx - 3.
        JetOrder(q[0], k) = k < top ? JetOrder(jx, k) - JetOrder(left, k) : 0.0;
        JetOrder(q[1], k) = k < top ? JetOrder(px, k) + JetOrder(right, k) : 0.0;
    }
    PassiveJointAngles(m, q[0].pos, q[1].pos, c.auxOutputs);
    return 0;
}
