/*
 * Solves the delta's forward problem from a copy of the arm jets and passes the platform state on,
 * either to the link frames or to the passive joint rates; the two dynamics entries forward their
 * arguments to Dynamics with an empty twist.
 */
#include "kinematics/parallel3/rotary_delta_y.h"

#include "math/frames/coordinate_jet.h"
#include "math/frames/frame_state.h"

int32_t KyP3D_3CdeltaY::EvaluateLinkFrames(const CDeltaModel& m, const CoordinateJet* theta, FrameState* local,
                                           CalcContext& context) {
    if (theta == nullptr || local == nullptr) return kMissingInput;
    // The refinement works on the arm jets it is given, so on a copy.
    CoordinateJet arms[3];
    CopyCoordinateJets(arms, theta, 3);
    FrameState platform;
    // Solved to order 2, where PassiveJointRates stops at 1. A negative code returns before local
    // is touched.
    const int32_t code = SolveForwardState(m, arms, 2, platform, context);
    if (code < 0) return code;
    return InverseWithLinkFrames(m, arms, platform, local, context);
}

int32_t KyP3D_3CdeltaY::PassiveJointRates(const CDeltaModel& m, const CoordinateJet* theta, double* rates,
                                          CalcContext& context) {
    CoordinateJet arms[3];
    CopyCoordinateJets(arms, theta, 3);
    FrameState platform;
    const int32_t code = SolveForwardState(m, arms, 1, platform, context);
    if (code < 0) return code;
    // At the base origin the stick keeps these zeros.
    CoordinateJet passive[kDeltaPassiveCount] = {};
    ComputePassiveJointJets(m, arms, platform, passive);
    // Only vel is handed out, and it depends on nothing above the arm and platform rates, so the
    // order 1 solution is enough.
    for (uint32_t k = 0; k < kDeltaPassiveCount; ++k) rates[k] = passive[k].vel;
    return 0;
}

int32_t KyP3D_3CdeltaY::DynamicsTerms(const Model& m, CalcContext& c, double* forces) {
    // Without a forces array the result lands in the context's own dofForces; the motion comes
    // from c.dofJets either way.
    return Dynamics::InverseDynamics(m, c.dofJets, forces != nullptr ? forces : c.dofForces, Twist{}, c);
}

int32_t KyP3D_3CdeltaY::ForwardDynamicsTerms(const Model& m, CalcContext& c, const double* forces,
                                             CoordinateJet* jets) {
    return Dynamics::ForwardDynamics(m, forces, jets, Twist{}, c);
}
