#include "kinematics/parallel2/rail_table.h"

#include <cmath>

const uint16_t* KyP2D_2Xtable::DofCodes() {
    static const uint16_t codes[2] = {0x11, 0x11};
    return codes;
}

double KyP2D_2Xtable::PeriodShift(const Model& m, const CalcContext& c) {
    if (!(m.p20 > kP2dTablePeriodFloor) || c.configRecord == nullptr) return 0.0;
    return static_cast<double>(c.configRecord->turns[0]) * m.p20;
}

int32_t KyP2D_2Xtable::Forward(const Model& m, CalcContext& c) {
    const int top = TwoAxisHighestOrder(c.orderFlags);
    if (top == 0) return 0;
    const CoordinateJet* q = c.dofJets;
    const double inverseCross = 1.0 / m.railCross;
    const double ax = m.railNormal[1][0] * inverseCross, ay = m.railNormal[1][1] * inverseCross;
    CoordinateJet x = {0.0, 0.0, 0.0, 0.0}, y = {0.0, 0.0, 0.0, 0.0};
    for (int k = 0; k < top; ++k) {
        const double d = JetOrder(q[1], k) - JetOrder(q[0], k);
        JetOrder(x, k) = ax * d + JetOrder(q[1], k);
        JetOrder(y, k) = ay * d;
    }
    x.pos -= PeriodShift(m, c);
    return PlanarChartForward(m.charts, c, top, x, y);
}

int32_t KyP2D_2Xtable::Inverse(const Model& m, CalcContext& c) {
    const FrameState& s = c.mechanismFrameState;
    if (!IsPlanarTranslationState(s)) return kParallelOutOfReach;
    const int top = TwoAxisHighestOrder(c.orderFlags);
    if (top == 0) return 0;
    StackedJets6 chart;
    FrameToChartJetsCba(s, top, chart);
    const double t1 = -(m.railNormal[0][0] / m.railNormal[0][1]);
    const double t2 = -(m.railNormal[1][0] / m.railNormal[1][1]);
    CoordinateJet* q = c.dofJets;
    for (int k = 0; k < top; ++k) {
        const double x = StackedAt(chart, 0, k), y = StackedAt(chart, 1, k);
        JetOrder(q[0], k) = x + t1 * y;
        JetOrder(q[1], k) = x + t2 * y;
    }
    const double shift = PeriodShift(m, c);
    q[0].pos += shift;
    q[1].pos += shift;
    return 0;
}

int32_t KyP2D_2Xtable::SolutionConfiguration(const Model& m, const double* positions, McsConfiguration* config) {
    if (positions == nullptr) return kMissingInput;
    if (config == nullptr || !(m.p20 > kP2dTablePeriodFloor)) return 0;
    const double turns = std::floor(positions[1] / m.p20);
    if (!std::isfinite(turns)) return 0;
    if (turns >= 2147483647.0) config->turns[0] = 2147483647;
    else if (turns <= -2147483648.0) config->turns[0] = -2147483647 - 1;
    else config->turns[0] = static_cast<int32_t>(turns);
    return 0;
}
