#include "kinematics/parallel2/diagonal_slides.h"

const uint16_t* KyP2D_2Y::DofCodes() {
    static const uint16_t codes[2] = {0x21, 0x21};
    return codes;
}

int32_t KyP2D_2Y::Forward(const Model& m, CalcContext& c) {
    const int top = TwoAxisHighestOrder(c.orderFlags);
    if (top == 0) return 0;
    const CoordinateJet* q = c.dofJets;
    CoordinateJet x = {0.0, 0.0, 0.0, 0.0}, y = {0.0, 0.0, 0.0, 0.0};
    for (int k = 0; k < top; ++k) {
        JetOrder(x, k) = (JetOrder(q[0], k) + JetOrder(q[1], k)) * 0.5;
        JetOrder(y, k) = (JetOrder(q[0], k) - JetOrder(q[1], k)) * 0.5;
    }
    return PlanarChartForward(m.charts, c, top, x, y);
}

int32_t KyP2D_2Y::Inverse(const Model&, CalcContext& c) {
    const FrameState& s = c.mechanismFrameState;
    if (!IsPlanarTranslationState(s)) return kParallelOutOfReach;
    const int top = TwoAxisHighestOrder(c.orderFlags);
    if (top == 0) return 0;
    StackedJets6 chart;
    FrameToChartJetsCba(s, top, chart);
    CoordinateJet* q = c.dofJets;
    for (int k = 0; k < top; ++k) {
        const double x = StackedAt(chart, 0, k), y = StackedAt(chart, 1, k);
        JetOrder(q[0], k) = x + y;
        JetOrder(q[1], k) = x - y;
    }
    return 0;
}
