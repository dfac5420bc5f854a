/*
 * Picks orders out of flags and jets, and runs the chart conversion for just the orders wanted.
 * TwoAxisHighestOrder yields the count that FrameToChartJetsCba takes as top.
 */
#include "kinematics/kernels/jet_orders.h"

#include "charts/kernels/frame_to_jets.h"

#include <cstring>

int TwoAxisHighestOrder(const uint8_t* flags) {
    // Gaps do not matter: flags 1, 0, 0, 1 give 4, as flags 1, 1, 1, 1 do.
    for (int n = 3; n >= 0; --n)
        if (flags[n] != 0) return n + 1;
    return 0;
}

void FrameToChartJetsCba(const FrameState& frame, int top, StackedJets6& out) {
    switch (top) {
    case 1: ConvertFrameToMcsJetsPos_CBA(frame, out); break;
    case 2: ConvertFrameToMcsJetsPosVel_CBA(frame, out); break;
    case 3: ConvertFrameToMcsJetsPosVelAcc_CBA(frame, out); break;
    case 4: ConvertFrameToMcsJets_CBA(frame, out); break;
    default: std::memset(&out, 0, sizeof(out)); break;
    }
}

double& JetOrder(CoordinateJet& jet, int k) {
    return k == 0 ? jet.pos : (k == 1 ? jet.vel : (k == 2 ? jet.acc : jet.jerk));
}
double JetOrder(const CoordinateJet& jet, int k) {
    return k == 0 ? jet.pos : (k == 1 ? jet.vel : (k == 2 ? jet.acc : jet.jerk));
}
