/*
 * Computes the inverse kinematics and the torques of the equal-arm delta. The inverse decides
 * whether a pose may lose its rotation and leaves the arm angles to KyP3D_3CdeltaY.
 * InverseDynamics gets the platform state from the arm jets, then takes one work area through
 * angles, rates, accelerations and elbow forces, in that order. ForwardDynamics has no model of
 * its own: it probes InverseDynamics and solves a 3x3 linear system.
 */
#include "kinematics/parallel3/rotary_delta.h"

#include "kinematics/models/delta_solver.h"
#include "kinematics/models/serial_dynamics.h"
#include "math/frames/coordinate_jet.h"
#include "math/frames/frame_state.h"

#include <cmath>

namespace {
namespace rotary_delta_detail {

constexpr double kTurnTolerance = 1e-12;
constexpr double kAngularTolerance = 1e-8;
constexpr double kGravity = 9.80665;

bool IsTranslation(const FrameState& s) {
    const RotationMatrix& r = s.pose.R;
    // The trace is 1 + 2 cos(angle), so a deficit of 1e-12 allows a turn of about 1e-6 rad. The
    // negated comparison also rejects a NaN trace.
    if (!(std::fabs(r(0, 0) + r(1, 1) + r(2, 2) - 3.0) <= kTurnTolerance)) return false;
    return Dot(s.vel.w, s.vel.w) + Dot(s.acc.w, s.acc.w) < kAngularTolerance;
}

DeltaSolverModel SolverModel(const CDeltaEqualArmsModel& m) {
    DeltaSolverModel s{};
    for (int i = 0; i < 3; ++i) {
        s.armSinCos[i][0] = m.armSin[i];
        s.armSinCos[i][1] = m.armCos[i];
    }
    s.innerArmLength = m.innerArmLength;
    s.outerArmLength = m.outerArmLength;
    s.jointDisplacement = m.jointDisplacementParam;
    s.tcpDistance = m.tcpDistanceParam;
    // The arms are equal, so arm 1's hook sum stands for all three.
    s.hookSum = m.hookSum[0];
    s.outerArmMass = m.outerArmMass;
    s.stickMassParam = m.stickMass;
    s.hasExtraMass = m.hasStickBody;
    s.p44 = m.stickBodyMass;
    s.p24 = m.stickBodyCentre;
    s.p51 = m.stickBodyInertia;
    return s;
}

}  // namespace rotary_delta_detail
}  // namespace

int32_t KyP3D_3Cdelta::Inverse(const Model& m, CalcContext& context) {
    namespace d = rotary_delta_detail;
    if (context.dofJets == nullptr) return kMissingInput;
    const bool reduce = context.request != nullptr && context.request->workspaceHandling != 0;
    // Without permission to reduce, a turned pose still goes to the kernel, which returns its
    // error code.
    if (!reduce || d::IsTranslation(context.mechanismFrameState)) return KyP3D_3CdeltaY::Inverse(m, context);
    // The kernel reads the context's state: hand it the translation and
    // give the caller's state back.
    const FrameState held = context.mechanismFrameState;
    ReduceToTranslationalMotion(context.mechanismFrameState);
    const int32_t code = KyP3D_3CdeltaY::Inverse(m, context);
    // Restored before the code is returned, so a failing inverse leaves the caller's state
    // unchanged too.
    context.mechanismFrameState = held;
    return code;
}

int32_t KyP3D_3Cdelta::InverseDynamics(const Model& m, const CoordinateJet* theta, double* torques,
                                       CalcContext& context) {
    namespace d = rotary_delta_detail;
    if (theta == nullptr || torques == nullptr) return kMissingInput;
    // The refinement works on the jets it is given, so on a copy.
    CoordinateJet arms[3];
    CopyCoordinateJets(arms, theta, 3);
    FrameState platform;
    // Order 2 fills the platform's acceleration, which the passes below take as input.
    int32_t code = KyP3D_3CdeltaY::SolveForwardState(m, arms, 2, platform, context);
    if (code < 0) return code;
    const DeltaSolverModel s = d::SolverModel(m);
    DeltaWorkArea work{};
    DeltaPassiveAngles(s, platform, arms, work);
    DeltaPassiveRates(s, platform, arms, work);
    DeltaPassiveAccelerations(s, platform, arms, work);
    double w[6];
    code = DeltaElbowForces(s, platform, arms, work, w, 0.0);
    if (code < 0) return code;
    const double l = m.innerArmLength * 0.001;
    // The arm's weight acts at a third of its length: l = 0.3 and mass 2 give 1.96 N m for a
    // horizontal arm.
    const double inner = l / 3.0 * (m.innerArmMass * d::kGravity);
    for (int i = 0; i < 3; ++i) {
        const double sn = work.thetaSinCos[i][0], cs = work.thetaSinCos[i][1];
        // Angles count positive downwards, so at angle 0 the weight adds -inner, and at 90 degrees
        // nothing. The outer minus makes the drive inertia's share positive.
        torques[i] = -(l * (w[2 * i] * sn + w[2 * i + 1] * cs) - 1e-6 * m.driveInertia * arms[i].acc + inner * cs);
    }
    return 0;
}

int32_t KyP3D_3Cdelta::ForwardDynamics(const Model& m, const double* torques, CoordinateJet* jets,
                                       CalcContext& context) {
    if (torques == nullptr || jets == nullptr) return kMissingInput;
    // The torques are affine in the accelerations at fixed positions and
    // rates; gravity and the rates stay in the offset tau0 only.
    CoordinateJet q[3];
    // The accelerations passed in are ignored; with zeros the result is the offset alone.
    for (int i = 0; i < 3; ++i) q[i] = {jets[i].pos, jets[i].vel, 0.0, 0.0};
    double bias[3] = {};
    int32_t code = InverseDynamics(m, q, bias, context);
    if (code < 0) return code;
    double a[9] = {};
    for (int i = 0; i < 3; ++i) {
        q[i].acc = 1.0;
        double column[3] = {};
        code = InverseDynamics(m, q, column, context);
        // Reset before the check, so the next pass accelerates one arm only.
        q[i].acc = 0.0;
        if (code < 0) return code;
        // Row j, column i: a bias of 2 and a probe of 5 give 3.
        for (int j = 0; j < 3; ++j) a[3 * j + i] = column[j] - bias[j];
    }
    double inverse[9] = {};
    if (!InvertSquareMatrix(a, inverse, 3)) return kSerialDynamicsSingular;
    for (int i = 0; i < 3; ++i) {
        double s = 0.0;
        for (int j = 0; j < 3; ++j) s += inverse[3 * i + j] * (torques[j] - bias[j]);
        // Only accelerations are written, and none when an earlier step fails.
        jets[i].acc = s;
    }
    return 0;
}

int32_t KyP3D_3Cdelta::DynamicsTerms(const Model& m, CalcContext& c, double* forces) {
    return InverseDynamics(m, c.dofJets, forces != nullptr ? forces : c.dofForces, c);
}

int32_t KyP3D_3Cdelta::ForwardDynamicsTerms(const Model& m, CalcContext& c, const double* forces,
                                            CoordinateJet* jets) {
    return ForwardDynamics(m, forces, jets, c);
}
