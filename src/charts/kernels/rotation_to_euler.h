// Rotation to Euler angles with their derivatives, for the twelve angle
// sequences (A, B, C the rotations about the base x, y, z axes; angles
// (a1, a2, a3) of s1 s2 s3 mean R = R_s1(a1) R_s2(a2) R_s3(a3)).
//
// The angles are the principal solution: Tait-Bryan a2 in [-pi/2, pi/2],
// a1 and a3 in [-pi, pi]; proper Euler |a3| <= pi/2 (a2 negative exactly
// when the second solution was taken). At a singular rotation (first and
// third axes aligned) a3 is 0 and a1 carries the whole turn, so the identity
// gives three zeros in every sequence. Rates, accelerations and jerks solve
// w = r1 u1 + r2 u2 + r3 u3 and its derivatives. Tait-Bryan systems divide by
// the middle cosine without a guard (rates grow as 1 / cos a2 near the
// singularity); at a middle cosine of exactly 0 the third rate is 0. Proper
// Euler systems give the third angle zero rates inside |sin a2| <= 1e-8.
//
// Outputs are arrays of three doubles in rotation order; a wrapper reads the
// state and writes only the orders of its name. The kernels
// (SolveEulerJets_*) take the state as scratch: it is left in the canonical
// axes of the sequence. Nothing allocates, fails or keeps state.
#pragma once

#include "charts/kernels/chart_kernel_types.h"


// ---- CBA

void ConvertRotationToEulerPos_CBA(const RotationState& state, double* angles);
// With right-handed turns and rows and columns counted from 0, the sequence gives r20 = -sin a2,
// while (r00, r10) points along a1 and (r22, r21) along a3. Both pairs are scaled by cos a2, so
// they shrink to nothing together at the singularity.
void ConvertRotationToEulerPosVel_CBA(const RotationState& state, double* angles, double* rates);
void ConvertRotationToEulerPosVelAcc_CBA(const RotationState& state, double* angles, double* rates,
                                       double* accelerations);
// The three turn axes of a Tait-Bryan sequence span a volume of |cos a2|, hence the division by
// it. At a2 = 60 degrees it doubles an error in the input, at 89 degrees it multiplies it by about
// 57, and as each order is solved with the lower ones, the jerks feel it most.
void ConvertRotationToEulerPosToJerk_CBA(const RotationState& state, double* angles, double* rates,
                                       double* accelerations, double* jerks);
// With a2 = 90 degrees this sequence fixes a1 - a3 alone, so a rotation built from (30, 90, 10)
// degrees is reported as (20, 90, 0). At a2 = -90 degrees it fixes the sum, and (30, -90, 10)
// becomes (40, -90, 0).
void SolveEulerJets_CBA(RotationState& work, double* angles, double* rates, double* accelerations, double* jerks);
// The state is passed by non-const reference because the kernel rewrites it. A caller that still
// needs the rotation or its rates afterwards hands in a copy or uses the ConvertRotationToEuler
// functions, which take the state as const.
inline void RotationStateToEulerJets_CBA(RotationState& work, double* angles, double* rates, double* accelerations,
                                        double* jerks) {
    SolveEulerJets_CBA(work, angles, rates, accelerations, jerks);
}

// ---- CAB

void ConvertRotationToEulerPos_CAB(const RotationState& state, double* angles);
// Here r21 = sin a2, (r11, -r01) points along a1 and (r22, -r20) along a3, each pair scaled by cos
// a2.
void ConvertRotationToEulerPosVel_CAB(const RotationState& state, double* angles, double* rates);
void ConvertRotationToEulerPosVelAcc_CAB(const RotationState& state, double* angles, double* rates,
                                       double* accelerations);
void ConvertRotationToEulerPosToJerk_CAB(const RotationState& state, double* angles, double* rates,
                                       double* accelerations, double* jerks);
// At a2 = 90 degrees the first and third axes point the same way, so the sum is what survives:
// (30, 90, 10) degrees is reported as (40, 90, 0). At -90 degrees it is the difference.
void SolveEulerJets_CAB(RotationState& work, double* angles, double* rates, double* accelerations, double* jerks);
inline void RotationStateToEulerJets_CAB(RotationState& work, double* angles, double* rates, double* accelerations,
                                        double* jerks) {
    SolveEulerJets_CAB(work, angles, rates, accelerations, jerks);
}
// The same solve ended at the second order, for callers with no array for jerks. The state is
// scratch here as well, so it can't be handed on to the full kernel afterwards for the jerks.
void SolveEulerJetsPosVelAcc_CAB(RotationState& work, double* angles, double* rates, double* accelerations);
inline void RotationStateToEulerPosVelAcc_CAB(RotationState& work, double* angles, double* rates,
                                              double* accelerations) {
    SolveEulerJetsPosVelAcc_CAB(work, angles, rates, accelerations);
}

// ---- BCA

void ConvertRotationToEulerPos_BCA(const RotationState& state, double* angles);
// Here r10 = sin a2, (r00, -r20) points along a1 and (r11, -r12) along a3, each pair scaled by cos
// a2.
void ConvertRotationToEulerPosVel_BCA(const RotationState& state, double* angles, double* rates);
void ConvertRotationToEulerPosVelAcc_BCA(const RotationState& state, double* angles, double* rates,
                                       double* accelerations);
void ConvertRotationToEulerPosToJerk_BCA(const RotationState& state, double* angles, double* rates,
                                       double* accelerations, double* jerks);
// At a2 = 90 degrees the third axis falls on the first, and a1 reports a1 + a3; at -90 degrees the
// two are opposed and it reports a1 - a3.
void SolveEulerJets_BCA(RotationState& work, double* angles, double* rates, double* accelerations, double* jerks);
inline void RotationStateToEulerJets_BCA(RotationState& work, double* angles, double* rates, double* accelerations,
                                        double* jerks) {
    SolveEulerJets_BCA(work, angles, rates, accelerations, jerks);
}

// ---- BAC

void ConvertRotationToEulerPos_BAC(const RotationState& state, double* angles);
// Here r12 = -sin a2, (r22, r02) points along a1 and (r11, r10) along a3, each pair scaled by cos
// a2.
void ConvertRotationToEulerPosVel_BAC(const RotationState& state, double* angles, double* rates);
void ConvertRotationToEulerPosVelAcc_BAC(const RotationState& state, double* angles, double* rates,
                                       double* accelerations);
void ConvertRotationToEulerPosToJerk_BAC(const RotationState& state, double* angles, double* rates,
                                       double* accelerations, double* jerks);
// At a2 = 90 degrees the third axis is the reverse of the first: (50, 90, 20) degrees is reported
// as (30, 90, 0), and (50, -90, 20) as (70, -90, 0).
void SolveEulerJets_BAC(RotationState& work, double* angles, double* rates, double* accelerations, double* jerks);
inline void RotationStateToEulerJets_BAC(RotationState& work, double* angles, double* rates, double* accelerations,
                                        double* jerks) {
    SolveEulerJets_BAC(work, angles, rates, accelerations, jerks);
}

// ---- ACB

void ConvertRotationToEulerPos_ACB(const RotationState& state, double* angles);
// Here r01 = -sin a2, (r11, r21) points along a1 and (r00, r02) along a3, each pair scaled by cos
// a2.
void ConvertRotationToEulerPosVel_ACB(const RotationState& state, double* angles, double* rates);
void ConvertRotationToEulerPosVelAcc_ACB(const RotationState& state, double* angles, double* rates,
                                       double* accelerations);
void ConvertRotationToEulerPosToJerk_ACB(const RotationState& state, double* angles, double* rates,
                                       double* accelerations, double* jerks);
// As with CBA and BAC, the difference a1 - a3 is what the rotation fixes at a2 = 90 degrees, and
// the sum at -90 degrees.
void SolveEulerJets_ACB(RotationState& work, double* angles, double* rates, double* accelerations, double* jerks);
inline void RotationStateToEulerJets_ACB(RotationState& work, double* angles, double* rates, double* accelerations,
                                        double* jerks) {
    SolveEulerJets_ACB(work, angles, rates, accelerations, jerks);
}

// ---- ABC

void ConvertRotationToEulerPos_ABC(const RotationState& state, double* angles);
// Here r02 = sin a2, (r22, -r12) points along a1 and (r00, -r01) along a3, each pair scaled by cos
// a2.
void ConvertRotationToEulerPosVel_ABC(const RotationState& state, double* angles, double* rates);
void ConvertRotationToEulerPosVelAcc_ABC(const RotationState& state, double* angles, double* rates,
                                       double* accelerations);
void ConvertRotationToEulerPosToJerk_ABC(const RotationState& state, double* angles, double* rates,
                                       double* accelerations, double* jerks);
// The axes run in the opposite order to CBA, so the singular cases swap too: (30, 90, 10) degrees
// is reported as (40, 90, 0), where CBA gives (20, 90, 0).
void SolveEulerJets_ABC(RotationState& work, double* angles, double* rates, double* accelerations, double* jerks);
inline void RotationStateToEulerJets_ABC(RotationState& work, double* angles, double* rates, double* accelerations,
                                        double* jerks) {
    SolveEulerJets_ABC(work, angles, rates, accelerations, jerks);
}

// ---- CBC

void ConvertRotationToEulerPos_CBC(const RotationState& state, double* angles);
// Here r22 = cos a2, and sin a2 cos a3 = -r20. As |a3| stays within a quarter turn, its cosine
// isn't negative, so a2 comes out negative where r20 > 0.
void ConvertRotationToEulerPosVel_CBC(const RotationState& state, double* angles, double* rates);
void ConvertRotationToEulerPosVelAcc_CBC(const RotationState& state, double* angles, double* rates,
                                       double* accelerations);
// The axes of a proper Euler sequence span a volume of |sin a2|, so the rates degenerate near a2 =
// 0 and near a half turn alike, and the band on |sin a2| covers both.
void ConvertRotationToEulerPosToJerk_CBC(const RotationState& state, double* angles, double* rates,
                                       double* accelerations, double* jerks);
// Angles (a1, a2, a3) and (a1 + 180, -a2, a3 + 180) degrees describe the same rotation. A rotation
// built from (0, 30, 120) is therefore reported with a2 = -30 and a3 = -60, and with a half turn
// in a1.
void SolveEulerJets_CBC(RotationState& work, double* angles, double* rates, double* accelerations, double* jerks);
inline void RotationStateToEulerJets_CBC(RotationState& work, double* angles, double* rates, double* accelerations,
                                        double* jerks) {
    SolveEulerJets_CBC(work, angles, rates, accelerations, jerks);
}

// ---- CAC

void ConvertRotationToEulerPos_CAC(const RotationState& state, double* angles);
// Here r22 = cos a2 and sin a2 cos a3 = r21, so the sign of r21 is the sign of a2.
void ConvertRotationToEulerPosVel_CAC(const RotationState& state, double* angles, double* rates);
void ConvertRotationToEulerPosVelAcc_CAC(const RotationState& state, double* angles, double* rates,
                                       double* accelerations);
void ConvertRotationToEulerPosToJerk_CAC(const RotationState& state, double* angles, double* rates,
                                       double* accelerations, double* jerks);
// With a2 = 0 both outer turns are about z and add up: (10, 0, 20) degrees is reported as (30, 0,
// 0).
void SolveEulerJets_CAC(RotationState& work, double* angles, double* rates, double* accelerations, double* jerks);
inline void RotationStateToEulerJets_CAC(RotationState& work, double* angles, double* rates, double* accelerations,
                                        double* jerks) {
    SolveEulerJets_CAC(work, angles, rates, accelerations, jerks);
}

// ---- BCB

void ConvertRotationToEulerPos_BCB(const RotationState& state, double* angles);
// Here r11 = cos a2 and sin a2 cos a3 = r10, so the sign of r10 is the sign of a2.
void ConvertRotationToEulerPosVel_BCB(const RotationState& state, double* angles, double* rates);
void ConvertRotationToEulerPosVelAcc_BCB(const RotationState& state, double* angles, double* rates,
                                       double* accelerations);
void ConvertRotationToEulerPosToJerk_BCB(const RotationState& state, double* angles, double* rates,
                                       double* accelerations, double* jerks);
// With a2 = 180 degrees the third axis is the reverse of the first, and the turns subtract: (50,
// 180, 20) degrees amounts to a1 = 30 with a3 = 0.
void SolveEulerJets_BCB(RotationState& work, double* angles, double* rates, double* accelerations, double* jerks);
inline void RotationStateToEulerJets_BCB(RotationState& work, double* angles, double* rates, double* accelerations,
                                        double* jerks) {
    SolveEulerJets_BCB(work, angles, rates, accelerations, jerks);
}

// ---- BAB

void ConvertRotationToEulerPos_BAB(const RotationState& state, double* angles);
// Here r11 = cos a2 and sin a2 cos a3 = -r12, so a2 comes out negative where r12 > 0.
void ConvertRotationToEulerPosVel_BAB(const RotationState& state, double* angles, double* rates);
void ConvertRotationToEulerPosVelAcc_BAB(const RotationState& state, double* angles, double* rates,
                                       double* accelerations);
void ConvertRotationToEulerPosToJerk_BAB(const RotationState& state, double* angles, double* rates,
                                       double* accelerations, double* jerks);
// A rotation built from (20, 40, 100) degrees has a3 beyond a quarter turn, so it is reported as
// (-160, -40, -80).
void SolveEulerJets_BAB(RotationState& work, double* angles, double* rates, double* accelerations, double* jerks);
inline void RotationStateToEulerJets_BAB(RotationState& work, double* angles, double* rates, double* accelerations,
                                        double* jerks) {
    SolveEulerJets_BAB(work, angles, rates, accelerations, jerks);
}

// ---- ACA

void ConvertRotationToEulerPos_ACA(const RotationState& state, double* angles);
// Here r00 = cos a2 and sin a2 cos a3 = -r01, so a2 comes out negative where r01 > 0.
void ConvertRotationToEulerPosVel_ACA(const RotationState& state, double* angles, double* rates);
void ConvertRotationToEulerPosVelAcc_ACA(const RotationState& state, double* angles, double* rates,
                                       double* accelerations);
void ConvertRotationToEulerPosToJerk_ACA(const RotationState& state, double* angles, double* rates,
                                       double* accelerations, double* jerks);
// Code that compares these angles with ones from another convention has to allow for the negative
// a2: (10, 30, -160) degrees is reported as (-170, -30, 20).
void SolveEulerJets_ACA(RotationState& work, double* angles, double* rates, double* accelerations, double* jerks);
inline void RotationStateToEulerJets_ACA(RotationState& work, double* angles, double* rates, double* accelerations,
                                        double* jerks) {
    SolveEulerJets_ACA(work, angles, rates, accelerations, jerks);
}

// ---- ABA

void ConvertRotationToEulerPos_ABA(const RotationState& state, double* angles);
// Here r00 = cos a2 and sin a2 cos a3 = r02, so the sign of r02 is the sign of a2.
void ConvertRotationToEulerPosVel_ABA(const RotationState& state, double* angles, double* rates);
void ConvertRotationToEulerPosVelAcc_ABA(const RotationState& state, double* angles, double* rates,
                                       double* accelerations);
void ConvertRotationToEulerPosToJerk_ABA(const RotationState& state, double* angles, double* rates,
                                       double* accelerations, double* jerks);
// A quarter turn about y gives (0, 90, 0) degrees and the reverse turn (0, -90, 0): the sign stays
// in a2 instead of moving into half turns of a1 and a3.
void SolveEulerJets_ABA(RotationState& work, double* angles, double* rates, double* accelerations, double* jerks);
inline void RotationStateToEulerJets_ABA(RotationState& work, double* angles, double* rates, double* accelerations,
                                        double* jerks) {
    SolveEulerJets_ABA(work, angles, rates, accelerations, jerks);
}
