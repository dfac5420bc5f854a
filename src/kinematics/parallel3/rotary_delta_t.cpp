/*
 * Solves the T-delta's forward kinematics: the three-sphere closure gives a platform state, Newton
 * steps refine it in place when an arm has hooks, and the passive joints follow from the final
 * position.
 */
#include "kinematics/parallel3/rotary_delta_t.h"

#include "charts/classes/low_dof_charts.h"
#include "kinematics/base/slot_charts.h"
#include "kinematics/kernels/jet_orders.h"
#include "math/frames/coordinate_jet.h"
#include "math/frames/frame_state.h"

int32_t KyP3D_3CdeltaT::SolveForwardState(const CDeltaModel& m, CoordinateJet* dof, int order, FrameState& out,
                                          CalcContext& context) {
    CoordinateJet xyz[3] = {};
    const int32_t code = KyP3D_3CdeltaY::ClosureOrder(m, dof, order, xyz);
    if (code < 0) return code;
    IdentityFrameState(out);
    (void)ChartJetsToFrameState(kMcsXyzLayout, order + 1, xyz, out);
    // The closure's result in out is the Newton start, so this comes after the chart conversion.
    if (NeedsRefinement(m)) return KyP3D_3CdeltaY::SolveForwardIterative(m, dof, out, order, context);
    return 0;
}

int32_t KyP3D_3CdeltaT::Forward(const Model& m, CalcContext& context) {
    const int top = TwoAxisHighestOrder(context.orderFlags);
    if (top == 0) return 0;
    FrameState& out = context.mechanismFrameState;
    // top counts jet entries: 3 means order 2, up to acceleration.
    const int32_t code = SolveForwardState(m, context.dofJets, top - 1, out, context);
    if (code < 0) return code;
    double theta[3];
    GatherJetPositions(context.dofJets, theta, 3);
    KyP3D_3CdeltaY::ComputePassiveJoints(m, theta, out.pose.t, context.auxOutputs);
    return 0;
}
