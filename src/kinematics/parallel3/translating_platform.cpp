#include "kinematics/parallel3/translating_platform.h"

#include "kinematics/kernels/jet_orders.h"
#include "kinematics/parallel3/parallel_family.h"

#include <cmath>

int32_t CheckTranslatingFrame(const FrameState& frame) {
    const RotationMatrix& r = frame.pose.R;
    if (!(std::fabs(r(0, 0) + r(1, 1) + r(2, 2) - 3.0) <= 1e-12)) return kParallelOutsideWorkspace;
    const Vec3& w = frame.vel.w;
    const Vec3& a = frame.acc.w;
    if (!(Dot(w, w) + Dot(a, a) < 1e-8)) return kParallelOutsideWorkspace;
    return 0;
}

void TcpJetsOfFrame(const FrameState& frame, int top, CoordinateJet* xyz) {
    StackedJets6 s;
    FrameToChartJetsCba(frame, top, s);
    for (int i = 0; i < 3; ++i) {
        xyz[i] = {0.0, 0.0, 0.0, 0.0};
        for (int k = 0; k < top; ++k) JetOrder(xyz[i], k) = StackedAt(s, i, k);
    }
}

HRESULT SolveClosureUpTo(const CThreeArmClosure& closure, const CoordinateJet* lengths, bool upper, int top,
                         CoordinateJet* xyz) {
    switch (top) {
    case 1: return closure.SolvePos(lengths, upper, xyz);
    case 2: return closure.SolveVel(lengths, upper, xyz);
    case 3: return closure.SolveAcc(lengths, upper, xyz);
    default: return closure.SolveJerk(lengths, upper, xyz);
    }
}
