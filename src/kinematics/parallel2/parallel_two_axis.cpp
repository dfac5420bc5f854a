/*
 * Supplies the jet arithmetic and the linear drive-to-plane mapping for two-axis planar machines.
 * A jet holds a value and its first three derivatives, and `top` counts the orders in use, from 1
 * for position alone to 4 for everything up to jerk. The linear pair converts between drive jets
 * and the frame state through the chart functions; the scalar helpers carry derivatives through a
 * square root, an arccosine and a quotient.
 */
#include "kinematics/parallel2/parallel_two_axis.h"

#include "charts/classes/low_dof_charts.h"
#include "charts/kernels/scalar_jets.h"
#include "kinematics/kernels/serial_jets.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"

#include <cmath>

bool IsPlanarTranslationState(const FrameState& state) {
    return IsXYTranslationFrame(state.pose) && IsPlanarTranslationalMotion(state);
}

int32_t PlanarChartForward(CalcContext& context, int top, const CoordinateJet& x, const CoordinateJet& y) {
    const CoordinateJet jets[2] = {x, y};
    return ChartJetsToFrameState(kMcsXyLayout, top, jets, context.mechanismFrameState);
}

int32_t LinearPlanarForward(CalcContext& context, const double (&a)[2][2], double xShift) {
    const int top = TwoAxisHighestOrder(context.orderFlags);
    if (top == 0) return 0;
    const CoordinateJet* q = context.dofJets;
    CoordinateJet xy[2] = {};
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < top; ++k) JetOrder(xy[i], k) = a[i][0] * JetOrder(q[0], k) + a[i][1] * JetOrder(q[1], k);
    // A constant shift touches the position alone. It matches the inverse's shift of both drives
    // if equal drive steps move X by the same amount and Y not at all: with half sum and half
    // difference, drives (3, 1) and shift 1 give (1, 1), and the inverse returns (3, 1).
    xy[0].pos -= xShift;
    return PlanarChartForward(context, top, xy[0], xy[1]);
}

int32_t LinearPlanarInverse(CalcContext& context, const double (&a)[2][2], double shift) {
    const FrameState& s = context.mechanismFrameState;
    if (!IsPlanarTranslationState(s)) return kParallelOutOfReach;
    const int top = TwoAxisHighestOrder(context.orderFlags);
    if (top == 0) return 0;
    CoordinateJet x, y;
    PlanarJetsOf(s, top, x, y);
    CoordinateJet* q = context.dofJets;
    for (int i = 0; i < 2; ++i) {
        // Drive orders from top on keep their earlier contents.
        for (int k = 0; k < top; ++k) JetOrder(q[i], k) = a[i][0] * JetOrder(x, k) + a[i][1] * JetOrder(y, k);
        q[i].pos += shift;
    }
    return 0;
}

void PlanarJetsOf(const FrameState& state, int top, CoordinateJet& x, CoordinateJet& y) {
    StackedJets6 chart;
    FrameToChartJetsCba(state, top, chart);
    x = {0.0, 0.0, 0.0, 0.0};
    y = {0.0, 0.0, 0.0, 0.0};
    for (int k = 0; k < top; ++k) {
        JetOrder(x, k) = StackedAt(chart, 0, k);
        JetOrder(y, k) = StackedAt(chart, 1, k);
    }
}

void ClearOrdersFrom(CoordinateJet& jet, int top) {
    for (int k = top; k < 4; ++k) JetOrder(jet, k) = 0.0;
}

CoordinateJet LegJet(double r, const CoordinateJet& x, int top) {
    CoordinateJet out = {0.0, 0.0, 0.0, 0.0};
    const double radicand = r * r - x.pos * x.pos;
    // A zero radicand would make the derivatives divide by zero, so the whole jet is zero. Out of
    // reach looks the same, and a caller that must tell them apart has to test first.
    if (!(radicand > 0.0)) return out;
    if (top >= 4) {
        SqrtRSquaredMinusJetSquared(out, r, x);
    } else if (top == 3) {
        SqrtRSquaredMinusJetSquared2(out, r, x);
    } else {
        out.pos = std::sqrt(radicand);
        // With r = 5 and x = 4 moving at 3, the leg is 3 and changes at -4.
        if (top == 2) out.vel = -(x.vel * x.pos) / out.pos;
    }
    return out;
}

CoordinateJet AcosJet(const CoordinateJet& x, int top) {
    double in[4] = {x.pos, x.vel, x.acc, x.jerk};
    double out[4] = {0.0, 0.0, 0.0, 0.0};
    switch (top) {
    case 1: AcosClamped(out, in); break;
    case 2: AcosJetPosVel(out, in); break;
    case 3: AcosJetPosVelAcc(out, in); break;
    default: AcosJetPosToJerk(out, in); break;
    }
    return {out[0], out[1], out[2], out[3]};
}

CoordinateJet QuotientJet(const CoordinateJet& n, const CoordinateJet& d) {
    CoordinateJet c;
    c.pos = n.pos / d.pos;
    // Each order comes from differentiating n = c * d and solving for the newest term, so it needs
    // the lines above it. For n = 12 rising at 7 and d = 3 rising at 1, c is 4 and its rate (7 -
    // 4) / 3 = 1. The caller must keep d.pos away from zero.
    c.vel = (n.vel - c.pos * d.vel) / d.pos;
    c.acc = (n.acc - c.pos * d.acc - 2.0 * c.vel * d.vel) / d.pos;
    c.jerk = (n.jerk - c.pos * d.jerk - 3.0 * (c.acc * d.vel + c.vel * d.acc)) / d.pos;
    return c;
}
