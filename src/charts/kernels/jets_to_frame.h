// X, Y, Z and three Euler angles with their derivatives to a frame state,
// the reverse of frame_to_jets.h: one kernel per sequence and order range
// (no position-only member).
//
// A kernel whose range holds the position writes the pose; the others update
// a frame state whose pose (and, from Acc on, the angular parts of the lower
// twists) the caller has filled, with the rotation of the same angles: the
// angles then serve only as the branch reference (euler_to_rotation.h). The
// angular parts come from the Euler-angle kinematics; the linear parts are
// v = t' - w x t and its derivatives (RelativePointVelocity and
// RelativePointAcceleration of joint_steps.h), so frame_to_jets followed by
// the PosToJerk kernel of the same sequence gives the frame back. Every other
// field is left as it was; the linear parts of lower twists are not read.
//
// The jets are a StackedJets6, except for the PosVel, PosVelAcc and PosToJerk
// kernels of CBA, ABC and CBC, which take the four blocks (positions,
// velocities, accelerations, jerks of the six coordinates) separately; arrays
// above the range are not read and may be null. Nothing allocates or fails.
#pragma once

#include "charts/kernels/chart_kernel_types.h"


// ---- CBA
void ConvertMcsJetsToFrameVel_CBA(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameAcc_CBA(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameJerk_CBA(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFramePosVel_CBA(const double* positions, const double* velocities,
                                     const double* accelerations, const double* jerks, FrameState& frame);
void ConvertMcsJetsToFrameVelAcc_CBA(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameAccJerk_CBA(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFramePosVelAcc_CBA(const double* positions, const double* velocities,
                                        const double* accelerations, const double* jerks, FrameState& frame);
void ConvertMcsJetsToFrameVelToJerk_CBA(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFramePosToJerk_CBA(const double* positions, const double* velocities,
                                        const double* accelerations, const double* jerks, FrameState& frame);

// ---- CAB
void ConvertMcsJetsToFrameVel_CAB(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameAcc_CAB(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameJerk_CAB(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFramePosVel_CAB(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameVelAcc_CAB(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameAccJerk_CAB(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFramePosVelAcc_CAB(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameVelToJerk_CAB(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFramePosToJerk_CAB(const StackedJets6& jets, FrameState& frame);

// ---- BCA
void ConvertMcsJetsToFrameVel_BCA(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameAcc_BCA(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameJerk_BCA(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFramePosVel_BCA(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameVelAcc_BCA(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameAccJerk_BCA(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFramePosVelAcc_BCA(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameVelToJerk_BCA(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFramePosToJerk_BCA(const StackedJets6& jets, FrameState& frame);

// ---- BAC
void ConvertMcsJetsToFrameVel_BAC(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameAcc_BAC(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameJerk_BAC(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFramePosVel_BAC(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameVelAcc_BAC(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameAccJerk_BAC(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFramePosVelAcc_BAC(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameVelToJerk_BAC(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFramePosToJerk_BAC(const StackedJets6& jets, FrameState& frame);

// ---- ACB
void ConvertMcsJetsToFrameVel_ACB(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameAcc_ACB(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameJerk_ACB(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFramePosVel_ACB(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameVelAcc_ACB(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameAccJerk_ACB(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFramePosVelAcc_ACB(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameVelToJerk_ACB(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFramePosToJerk_ACB(const StackedJets6& jets, FrameState& frame);

// ---- ABC
void ConvertMcsJetsToFrameVel_ABC(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameAcc_ABC(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameJerk_ABC(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFramePosVel_ABC(const double* positions, const double* velocities,
                                     const double* accelerations, const double* jerks, FrameState& frame);
void ConvertMcsJetsToFrameVelAcc_ABC(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameAccJerk_ABC(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFramePosVelAcc_ABC(const double* positions, const double* velocities,
                                        const double* accelerations, const double* jerks, FrameState& frame);
void ConvertMcsJetsToFrameVelToJerk_ABC(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFramePosToJerk_ABC(const double* positions, const double* velocities,
                                        const double* accelerations, const double* jerks, FrameState& frame);

// ---- CBC
void ConvertMcsJetsToFrameVel_CBC(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameAcc_CBC(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameJerk_CBC(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFramePosVel_CBC(const double* positions, const double* velocities,
                                     const double* accelerations, const double* jerks, FrameState& frame);
void ConvertMcsJetsToFrameVelAcc_CBC(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameAccJerk_CBC(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFramePosVelAcc_CBC(const double* positions, const double* velocities,
                                        const double* accelerations, const double* jerks, FrameState& frame);
void ConvertMcsJetsToFrameVelToJerk_CBC(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFramePosToJerk_CBC(const double* positions, const double* velocities,
                                        const double* accelerations, const double* jerks, FrameState& frame);

// ---- BCB
void ConvertMcsJetsToFrameVel_BCB(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameAcc_BCB(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameJerk_BCB(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFramePosVel_BCB(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameVelAcc_BCB(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameAccJerk_BCB(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFramePosVelAcc_BCB(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameVelToJerk_BCB(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFramePosToJerk_BCB(const StackedJets6& jets, FrameState& frame);

// ---- CAC, BAB, ACA, ABA (the rest of the proper-Euler sequences, stacked in
// every range)
void ConvertMcsJetsToFrameVel_CAC(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameAcc_CAC(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameJerk_CAC(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFramePosVel_CAC(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameVelAcc_CAC(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameAccJerk_CAC(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFramePosVelAcc_CAC(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameVelToJerk_CAC(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFramePosToJerk_CAC(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameVel_BAB(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameAcc_BAB(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameJerk_BAB(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFramePosVel_BAB(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameVelAcc_BAB(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameAccJerk_BAB(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFramePosVelAcc_BAB(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameVelToJerk_BAB(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFramePosToJerk_BAB(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameVel_ACA(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameAcc_ACA(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameJerk_ACA(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFramePosVel_ACA(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameVelAcc_ACA(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameAccJerk_ACA(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFramePosVelAcc_ACA(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameVelToJerk_ACA(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFramePosToJerk_ACA(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameVel_ABA(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameAcc_ABA(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameJerk_ABA(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFramePosVel_ABA(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameVelAcc_ABA(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameAccJerk_ABA(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFramePosVelAcc_ABA(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFrameVelToJerk_ABA(const StackedJets6& jets, FrameState& frame);
void ConvertMcsJetsToFramePosToJerk_ABA(const StackedJets6& jets, FrameState& frame);
