#include "kinematics/serial12/two_axis_common.h"

#include "charts/kernels/frame_to_jets.h"

#include <cmath>
#include <cstring>

int TwoAxisHighestOrder(const uint8_t* flags) {
    for (int n = 3; n >= 0; --n)
        if (flags[n] != 0) return n + 1;
    return 0;
}

uint32_t TwoAxisOrderWord(int top) {
    switch (top) {
    case 1: return kMcsOrdersPos;
    case 2: return kMcsOrdersPosVel;
    case 3: return kMcsOrdersPosVelAcc;
    case 4: return kMcsOrdersPosToJerk;
    default: return 0;
    }
}

int32_t ChartJetsToFrameState(const SlotCharts& charts, const CalcContext& context, int top,
                              const CoordinateJet* jets, FrameState& out) {
    CMcsChart* chart = charts.For(context);
    if (chart == nullptr) return kTwoAxisNoChart;
    McsChartRequest request = MakeMcsChartRequest(kMcsModeZero, kMcsWrapNone, TwoAxisOrderWord(top));
    return chart->ConvertToFrameState(&request, jets, nullptr, &out);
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

void SlideFrameState(const Vec3& dir, const CoordinateJet& q, FrameState& out) {
    IdentityFrameState(out);
    out.pose.t = q.pos * dir;
    out.vel.v = q.vel * dir;
    out.acc.v = q.acc * dir;
    out.jerk.v = q.jerk * dir;
}

double WrapAngleToPi(double a) {
    constexpr double kPi = 3.14159265358979323846;
    if (a < -kPi || a >= kPi) a -= 2.0 * kPi * std::floor((a + kPi) / (2.0 * kPi));
    return a;
}
