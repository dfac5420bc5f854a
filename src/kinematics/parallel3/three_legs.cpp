/*
 * Converts between three leg lengths and the point where the legs meet. The forward treats the
 * lengths as radii of spheres about the fixed base points, hands them to the shared closure solver
 * and turns the resulting XYZ jets into the frame state. The inverse checks the frame, then
 * measures the distances back to the same points. Both end with the passive angles, which need a
 * solved position.
 */
#include "kinematics/parallel3/three_legs.h"

#include "charts/classes/low_dof_charts.h"
#include "kinematics/base/chart_conversion.h"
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
    // The base points stand still, so their three rate vectors are zero; motion enters through the
    // leg jets, which serve as radii.
    for (int i = 0; i < 3; ++i) closure.anchors[i] = {m.basePoint[i], {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    const CoordinateJet* q = context.dofJets;
    CoordinateJet xyz[3] = {};
    HRESULT code = SolveClosureUpTo(closure, q, false, top, xyz);
    if (code < 0) return code;
    code = ChartJetsToFrameState(kMcsXyzLayout, top, xyz, context.mechanismFrameState);
    if (code < 0) return code;
    // Reads the pose that the chart conversion has just written, so it has to come after it.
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
    // At a base point the leg has no direction: its rates stay 0.
    DistanceJetsToPoints(m.basePoint, 3, xyz, top, context.dofJets);
    const Vec3 tcp = {xyz[0].pos, xyz[1].pos, xyz[2].pos};
    PassiveJoints(m, tcp, context.auxOutputs);
    return 0;
}
