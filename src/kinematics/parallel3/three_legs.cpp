#include "kinematics/parallel3/three_legs.h"

#include "charts/classes/low_dof_charts.h"
#include "kinematics/base/slot_charts.h"
#include "kinematics/kernels/jet_orders.h"
#include "kinematics/kernels/three_arm_closure.h"
#include "kinematics/parallel3/translating_platform.h"
#include "math/frames/frame_algebra.h"

#include <cmath>

const uint16_t* KyP3D_3L::DofCodes() {
    static const uint16_t codes[3] = {0x72, 0x72, 0x72};
    return codes;
}

const uint16_t* KyP3D_3L::InternalJointCodes() {
    static const uint16_t codes[6] = {0x64, 0x54, 0x64, 0x54, 0x64, 0x54};
    return codes;
}

void KyP3D_3L::PassiveJoints(const Model& m, const Vec3& tcp, double* out) {
    for (int i = 0; i < 3; ++i) SphericalAnglesOfVec3(tcp - m.basePoint[i], out[2 * i], out[2 * i + 1]);
}

int32_t KyP3D_3L::Forward(const Model& m, CalcContext& context) {
    const int top = TwoAxisHighestOrder(context.orderFlags);
    if (top == 0) return 0;
    CThreeArmClosure closure;
    for (int i = 0; i < 3; ++i) closure.anchors[i] = {m.basePoint[i], {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    const CoordinateJet* q = context.dofJets;
    CoordinateJet xyz[3] = {};
    HRESULT code = SolveClosureUpTo(closure, q, false, top, xyz);
    if (code < 0) return code;
    code = ChartJetsToFrameState(kMcsXyzLayout, top, xyz, context.mechanismFrameState);
    if (code < 0) return code;
    PassiveJoints(m, context.mechanismFrameState.pose.t, context.auxOutputs);
    return code;
}

int32_t KyP3D_3L::Inverse(const Model& m, CalcContext& context) {
    const FrameState& f = context.mechanismFrameState;
    const int32_t code = CheckTranslatingFrame(f);
    if (code < 0) return code;
    const int top = TwoAxisHighestOrder(context.orderFlags);
    if (top == 0) return 0;
    CoordinateJet xyz[3];
    TcpJetsOfFrame(f, top, xyz);
    for (int i = 0; i < 3; ++i) {
        const Vec3 d = {xyz[0].pos - m.basePoint[i].x, xyz[1].pos - m.basePoint[i].y, xyz[2].pos - m.basePoint[i].z};
        const Vec3 v = {xyz[0].vel, xyz[1].vel, xyz[2].vel};
        const Vec3 a = {xyz[0].acc, xyz[1].acc, xyz[2].acc};
        const Vec3 j = {xyz[0].jerk, xyz[1].jerk, xyz[2].jerk};
        CoordinateJet& q = context.dofJets[i];
        q = {std::sqrt(Dot(d, d)), 0.0, 0.0, 0.0};
        // At the base point the leg has no direction: its rates stay 0.
        if (!(q.pos > 0.0)) continue;
        if (top >= 2) q.vel = Dot(d, v) / q.pos;
        if (top >= 3) q.acc = (Dot(v, v) + Dot(d, a) - q.vel * q.vel) / q.pos;
        if (top >= 4) q.jerk = (Dot(d, j) + 3.0 * (Dot(v, a) - q.vel * q.acc)) / q.pos;
    }
    const Vec3 tcp = {xyz[0].pos, xyz[1].pos, xyz[2].pos};
    PassiveJoints(m, tcp, context.auxOutputs);
    return 0;
}
