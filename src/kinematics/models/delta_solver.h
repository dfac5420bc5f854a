// The closed-form delta solver: the passive angles of the three outer arms
// with their rates and accelerations, and the forces at the three elbows
// from the motion of the outer arms and of the platform.
//
// Arm i's frame: e_r = (cos phi_i, sin phi_i, 0), e_t = (-sin phi_i,
// cos phi_i, 0), e_z. The outer arm runs along u = sin chi cos psi e_r +
// cos chi e_t - sin chi sin psi e_z from the elbow; with t the platform
// point's tangential coordinate and rho = sqrt(L2^2 - t^2) the angles satisfy
// (rho + h) cos psi = N, (rho + h) sin psi = S and L2 cos chi = t, N the
// in-plane reach and S the drop from the elbow. Lengths mm, masses kg,
// accelerations mm/s^2, forces N. Nothing allocates or keeps state.
#pragma once

#include "math/frames/geometry_types.h"

#include <cstdint>

inline constexpr int32_t kDeltaForcesSingular = static_cast<int32_t>(0x98118120u);
inline constexpr double kDeltaGravity = 9806.65;
inline constexpr uint32_t kDeltaForceLoads = 18;

// The delta model's values the solver reads.
struct DeltaSolverModel {
    double armSinCos[3][2];  // (sin phi_i, cos phi_i)
    double innerArmLength;     // L1
    double outerArmLength;     // L2
    double jointDisplacement;  // R
    double tcpDistance;        // r
    double hookSum;            // h, for all three arms
    double outerArmMass;
    double stickMassParam;
    uint8_t hasExtraMass;
    double p44, p24, p51;
};

// The delta's working area of a calculation context.
struct DeltaWorkArea {
    CoordinateJet psiJet[3];
    CoordinateJet chiJet[3];
    double thetaSinCos[3][2], psiSinCos[3][2], chiSinCos[3][2];
};

// `platform`: the platform's frame state (its origin the platform point);
// `armJets`: the three drive angles theta_i. Run in this order.
void DeltaPassiveAngles(const DeltaSolverModel& model, const FrameState& platform, const CoordinateJet* armJets,
                        DeltaWorkArea& work);
void DeltaPassiveRates(const DeltaSolverModel& model, const FrameState& platform, const CoordinateJet* armJets,
                       DeltaWorkArea& work);
void DeltaPassiveAccelerations(const DeltaSolverModel& model, const FrameState& platform,
                               const CoordinateJet* armJets, DeltaWorkArea& work);

// Acceleration of the centre of outer arm i in arm i's frame (r, t, z).
void DeltaRodCentreAcceleration(double* out, const DeltaSolverModel& model, const CoordinateJet* armJets,
                                const DeltaWorkArea& work, uint32_t arm);
// The force the platform needs, base frame, mm-kg units (not yet scaled).
void DeltaPlatformLoad(double* out, const DeltaSolverModel& model, const FrameState& platform, double extraMass);

// The 6 x 18 matrix M of the force step: w = M (L0, K1_0, -K2_0, L1, K1_1,
// -K2_1, L2, K1_2, -K2_2, -P), by rows. 0x98118120 with M zeroed when the
// system's common denominator is 0 or not finite.
int32_t DeltaElbowForceMatrix(const DeltaSolverModel& model, const DeltaWorkArea& work, double* matrix);
// w = (F_i . e_r, F_i . e_z) for i = 0, 1, 2: the force of the inner arm on
// the outer arm at each elbow, N. 0x98118120 with w zeroed when a sine of
// psi or chi, a reach N or the common denominator is 0, or a value is not
// finite.
int32_t DeltaElbowForces(const DeltaSolverModel& model, const FrameState& platform, const CoordinateJet* armJets,
                         const DeltaWorkArea& work, double* w, double extraMass);
