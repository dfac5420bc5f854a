/*
 * Solves both scissors by one right triangle: the arm is the hypotenuse, Y one leg and the
 * half-spread along the rail the other, so LegJet serves forward and inverse alike. Each direction
 * checks reach first, stops there when no order is requested, then converts the jets and fills the
 * passive joint angles. The root has two signs; Y is taken as not negative, and only the second
 * class reads the branch to choose the spread's sign.
 */
#include "kinematics/parallel2/scissors.h"

#include <algorithm>
#include <cmath>

namespace {
namespace scissors_detail {

constexpr double kPi = 3.14159265358979323846;

// The requested orders (top, 0 for none) of X and Y of a point in the
// upper half of the arms' reach moving without turn; else 0x98118159.
int32_t UpperReachJets(double length, const CalcContext& c, int& top, CoordinateJet& x, CoordinateJet& y) {
    const FrameState& s = c.mechanismFrameState;
    const double height = s.pose.t.y;
    // The negated comparisons also reject a NaN height or length; a height of exactly 0 or of the
    // full arm length passes.
    if (!(length >= std::fabs(height)) || !(height >= 0.0) || !IsPlanarTranslationState(s)) return kParallelOutOfReach;
    top = TwoAxisHighestOrder(c.orderFlags);
    PlanarJetsOf(s, top, x, y);
    return 0;
}

}  // namespace scissors_detail
}  // namespace

namespace scd = scissors_detail;

// ---- KyP2D_2Xscissors2 ----

const uint16_t* KyP2D_2Xscissors2::DofCodes() {
    static const uint16_t codes[2] = {0x11, 0x11};
    return codes;
}

const uint16_t* KyP2D_2Xscissors2::InternalJointCodes() {
    static const uint16_t codes[2] = {0x64, 0x64};
    return codes;
}

void KyP2D_2Xscissors2::PassiveJointAngles(const Model& m, double q2, double* out) {
    // The clamp keeps rounding just past full stretch from giving acos a NaN. With L = 5 and q2 =
    // 3, t is about 0.927 and the angles are 0.927 and 2.214; q2 = -3 swaps them.
    const double t = std::acos(std::clamp(std::fabs(q2) / m.armLength, 0.0, 1.0));
    out[0] = q2 >= 0.0 ? t : scd::kPi - t;
    out[1] = q2 >= 0.0 ? scd::kPi - t : t;
}

int32_t KyP2D_2Xscissors2::Forward(const Model& m, CalcContext& c) {
    const CoordinateJet* q = c.dofJets;
    if (!(m.armLength >= std::fabs(q[1].pos))) return kParallelUnreachableDofs;
    const int top = TwoAxisHighestOrder(c.orderFlags);
    // The reach check has already run, so a request without orders still reports unreachable
    // drives.
    if (top == 0) return 0;
    CoordinateJet x = {0.0, 0.0, 0.0, 0.0};
    for (int k = 0; k < top; ++k) JetOrder(x, k) = JetOrder(q[0], k) + JetOrder(q[1], k);
    const CoordinateJet y = LegJet(m.armLength, q[1], top);
    const int32_t code = PlanarChartForward(c, top, x, y);
    if (code >= 0) PassiveJointAngles(m, q[1].pos, c.auxOutputs);
    return code;
}

int32_t KyP2D_2Xscissors2::Inverse(const Model& m, CalcContext& c) {
    int top = 0;
    CoordinateJet x, y;
    const int32_t code = scd::UpperReachJets(m.armLength, c, top, x, y);
    if (code < 0 || top == 0) return code;
    CoordinateJet* q = c.dofJets;
    // q2 comes first because q1 is what remains of X. LegJet returns the root that is not
    // negative: L = 5, X = 10, Y = 4 give q2 = 3, q1 = 7.
    q[1] = LegJet(m.armLength, y, top);
    for (int k = 0; k < top; ++k) JetOrder(q[0], k) = JetOrder(x, k) - JetOrder(q[1], k);
    PassiveJointAngles(m, q[1].pos, c.auxOutputs);
    return 0;
}

int32_t KyP2D_2Xscissors2::SolutionConfiguration(const Model&, const double* positions, McsConfiguration* config) {
    if (positions == nullptr) return kMissingInput;
    if (config != nullptr) config->branch = positions[1] < 0.0 ? 1 : 2;
    return 0;
}

// ---- KyP2D_2Xscissors ----

const uint16_t* KyP2D_2Xscissors::DofCodes() {
    static const uint16_t codes[2] = {0x11, 0x11};
    return codes;
}

const uint16_t* KyP2D_2Xscissors::InternalJointCodes() {
    static const uint16_t codes[4] = {0x64, 0x64, 0x64, 0x64};
    return codes;
}

void KyP2D_2Xscissors::PassiveJointAngles(const Model& m, double q1, double q2, double x, double y, double* out) {
    const double half = 0.5 * m.linkLength;
    // Each angle is taken from a carriage to its own end of the link, half a link length left or
    // right of the tool point. The link stays parallel to the rail, so the joint there turns back
    // by the same angle.
    const double t1 = std::atan2(y, x - half - q1), t2 = std::atan2(y, x + half - q2);
    out[0] = t1;
    out[1] = -t1;
    out[2] = t2;
    out[3] = -t2;
}

int32_t KyP2D_2Xscissors::Forward(const Model& m, CalcContext& c) {
    const CoordinateJet* q = c.dofJets;
    const double d = m.linkLength;
    // The same test as |h| <= L, written before h exists and without halving.
    if (!(2.0 * m.armLength >= std::fabs(q[0].pos - q[1].pos + d))) return kParallelUnreachableDofs;
    const int top = TwoAxisHighestOrder(c.orderFlags);
    if (top == 0) return 0;
    CoordinateJet x = {0.0, 0.0, 0.0, 0.0}, h = {0.0, 0.0, 0.0, 0.0};
    for (int k = 0; k < top; ++k) {
        JetOrder(x, k) = 0.5 * (JetOrder(q[0], k) + JetOrder(q[1], k));
        JetOrder(h, k) = 0.5 * (JetOrder(q[1], k) - JetOrder(q[0], k));
    }
    // The link length is constant, so it enters only the value and not the rates. With L = 5, d =
    // 2 and drives 0 and 8, h = 3, X = 4, Y = 4.
    h.pos -= 0.5 * d;
    const CoordinateJet y = LegJet(m.armLength, h, top);
    const int32_t code = PlanarChartForward(c, top, x, y);
    if (code >= 0) PassiveJointAngles(m, q[0].pos, q[1].pos, x.pos, y.pos, c.auxOutputs);
    return code;
}

int32_t KyP2D_2Xscissors::Inverse(const Model& m, CalcContext& c) {
    int top = 0;
    CoordinateJet x, y;
    const int32_t code = scd::UpperReachJets(m.armLength, c, top, x, y);
    if (code < 0 || top == 0) return code;
    // Without a record the carriages go outside the link joints, as in configuration 2.
    const double sign = c.configRecord != nullptr && c.configRecord->branch == 1 ? -1.0 : 1.0;
    const CoordinateJet e = LegJet(m.armLength, y, top);
    CoordinateJet* q = c.dofJets;
    // X = 4, Y = 4, L = 5, d = 2 give e = 3: configuration 2 puts the drives at 0 and 8,
    // configuration 1 at 6 and 2. Forward maps both pairs to the same point.
    for (int k = 0; k < top; ++k) {
        JetOrder(q[0], k) = JetOrder(x, k) - sign * JetOrder(e, k);
        JetOrder(q[1], k) = JetOrder(x, k) + sign * JetOrder(e, k);
    }
    q[0].pos -= 0.5 * m.linkLength;
    q[1].pos += 0.5 * m.linkLength;
    PassiveJointAngles(m, q[0].pos, q[1].pos, x.pos, y.pos, c.auxOutputs);
    return 0;
}

int32_t KyP2D_2Xscissors::SolutionConfiguration(const Model& m, const double* positions, McsConfiguration* config) {
    if (positions == nullptr) return kMissingInput;
    if (config != nullptr) config->branch = positions[0] + m.linkLength > positions[1] ? 1 : 2;
    return 0;
}
