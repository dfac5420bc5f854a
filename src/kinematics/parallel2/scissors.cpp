#include "kinematics/parallel2/scissors.h"

#include <algorithm>
#include <cmath>

namespace {
namespace scissors_detail {

constexpr double kPi = 3.14159265358979323846;

// X and Y of the flange's chart jets, orders below `top`.
void PlanarJetsOf(const FrameState& s, int top, CoordinateJet& x, CoordinateJet& y) {
    StackedJets6 chart;
    FrameToChartJetsCba(s, top, chart);
    x = {0.0, 0.0, 0.0, 0.0};
    y = {0.0, 0.0, 0.0, 0.0};
    for (int k = 0; k < top; ++k) {
        JetOrder(x, k) = StackedAt(chart, 0, k);
        JetOrder(y, k) = StackedAt(chart, 1, k);
    }
}

// The half plane of the arms' apex, reached and moving without turn.
bool InsideUpperReach(double length, const FrameState& s) {
    const double y = s.pose.t.y;
    return length >= std::fabs(y) && y >= 0.0 && IsPlanarTranslationState(s);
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
    const double t = std::acos(std::clamp(std::fabs(q2) / m.armLength, 0.0, 1.0));
    out[0] = q2 >= 0.0 ? t : scd::kPi - t;
    out[1] = q2 >= 0.0 ? scd::kPi - t : t;
}

int32_t KyP2D_2Xscissors2::Forward(const Model& m, CalcContext& c) {
    const CoordinateJet* q = c.dofJets;
    if (!(m.armLength >= std::fabs(q[1].pos))) return kParallelUnreachableDofs;
    const int top = TwoAxisHighestOrder(c.orderFlags);
    if (top == 0) return 0;
    CoordinateJet x = {0.0, 0.0, 0.0, 0.0};
    for (int k = 0; k < top; ++k) JetOrder(x, k) = JetOrder(q[0], k) + JetOrder(q[1], k);
    const CoordinateJet y = LegJet(m.armLength, q[1], top);
    const int32_t code = PlanarChartForward(m.charts, c, top, x, y);
    if (code >= 0) PassiveJointAngles(m, q[1].pos, c.auxOutputs);
    return code;
}

int32_t KyP2D_2Xscissors2::Inverse(const Model& m, CalcContext& c) {
    const FrameState& s = c.mechanismFrameState;
    if (!scd::InsideUpperReach(m.armLength, s)) return kParallelOutOfReach;
    const int top = TwoAxisHighestOrder(c.orderFlags);
    if (top == 0) return 0;
    CoordinateJet x, y;
    scd::PlanarJetsOf(s, top, x, y);
    CoordinateJet* q = c.dofJets;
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
    const double t1 = std::atan2(y, x - half - q1), t2 = std::atan2(y, x + half - q2);
    out[0] = t1;
    out[1] = -t1;
    out[2] = t2;
    out[3] = -t2;
}

int32_t KyP2D_2Xscissors::Forward(const Model& m, CalcContext& c) {
    const CoordinateJet* q = c.dofJets;
    const double d = m.linkLength;
    if (!(2.0 * m.armLength >= std::fabs(q[0].pos - q[1].pos + d))) return kParallelUnreachableDofs;
    const int top = TwoAxisHighestOrder(c.orderFlags);
    if (top == 0) return 0;
    CoordinateJet x = {0.0, 0.0, 0.0, 0.0}, h = {0.0, 0.0, 0.0, 0.0};
    for (int k = 0; k < top; ++k) {
        JetOrder(x, k) = 0.5 * (JetOrder(q[0], k) + JetOrder(q[1], k));
        JetOrder(h, k) = 0.5 * (JetOrder(q[1], k) - JetOrder(q[0], k));
    }
    h.pos -= 0.5 * d;
    const CoordinateJet y = LegJet(m.armLength, h, top);
    const int32_t code = PlanarChartForward(m.charts, c, top, x, y);
    if (code >= 0) PassiveJointAngles(m, q[0].pos, q[1].pos, x.pos, y.pos, c.auxOutputs);
    return code;
}

int32_t KyP2D_2Xscissors::Inverse(const Model& m, CalcContext& c) {
    const FrameState& s = c.mechanismFrameState;
    if (!scd::InsideUpperReach(m.armLength, s)) return kParallelOutOfReach;
    const int top = TwoAxisHighestOrder(c.orderFlags);
    if (top == 0) return 0;
    CoordinateJet x, y;
    scd::PlanarJetsOf(s, top, x, y);
    const double sign = c.configRecord != nullptr && c.configRecord->branch == 1 ? -1.0 : 1.0;
    const CoordinateJet e = LegJet(m.armLength, y, top);
    CoordinateJet* q = c.dofJets;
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
