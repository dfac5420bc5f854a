// Frame state to X, Y, Z and three Euler angles with their derivatives.
//
// The stacked outputs (StackedJets6) are zero-filled first and then hold the
// frame's translation in coordinates 0 to 2 and the angles of the sequence
// (rotation_to_euler.h: principal solution, singular rule) in 3 to 5, with
// the derivatives of the member's orders: the velocity of X, Y, Z is that of
// the frame origin, v + w x t, and so on (ComposePointVelocity and
// ComposePointAcceleration of joint_steps.h). The pose forms write six
// doubles X, Y, Z, a1, a2, a3 and nothing else. Nothing allocates or fails.
#pragma once

#include "charts/kernels/chart_kernel_types.h"

void ConvertFrameToMcsJets_CBA(const FrameState& frame, StackedJets6& out);
void ConvertFrameToMcsJets_CAB(const FrameState& frame, StackedJets6& out);
void ConvertFrameToMcsJets_BCA(const FrameState& frame, StackedJets6& out);
void ConvertFrameToMcsJets_BAC(const FrameState& frame, StackedJets6& out);
void ConvertFrameToMcsJets_ACB(const FrameState& frame, StackedJets6& out);
void ConvertFrameToMcsJets_ABC(const FrameState& frame, StackedJets6& out);
void ConvertFrameToMcsJets_CBC(const FrameState& frame, StackedJets6& out);
void ConvertFrameToMcsJets_CAC(const FrameState& frame, StackedJets6& out);
void ConvertFrameToMcsJets_BCB(const FrameState& frame, StackedJets6& out);
void ConvertFrameToMcsJets_BAB(const FrameState& frame, StackedJets6& out);
void ConvertFrameToMcsJets_ACA(const FrameState& frame, StackedJets6& out);
void ConvertFrameToMcsJets_ABA(const FrameState& frame, StackedJets6& out);
void ConvertFrameToMcsJetsPosVelAcc_CBA(const FrameState& frame, StackedJets6& out);
void ConvertFrameToMcsJetsPosVel_CBA(const FrameState& frame, StackedJets6& out);
void ConvertFrameToMcsJetsPosVelAcc_CAB(const FrameState& frame, StackedJets6& out);
void ConvertFrameToMcsJetsPosVel_CAB(const FrameState& frame, StackedJets6& out);
void ConvertFrameToMcsJetsPosVelAcc_BCA(const FrameState& frame, StackedJets6& out);
void ConvertFrameToMcsJetsPosVel_BCA(const FrameState& frame, StackedJets6& out);
void ConvertFrameToMcsJetsPosVelAcc_BAC(const FrameState& frame, StackedJets6& out);
void ConvertFrameToMcsJetsPosVel_BAC(const FrameState& frame, StackedJets6& out);
void ConvertFrameToMcsJetsPosVelAcc_ABC(const FrameState& frame, StackedJets6& out);
void ConvertFrameToMcsJetsPosVel_ABC(const FrameState& frame, StackedJets6& out);
void ConvertFrameToMcsJetsPosVelAcc_CBC(const FrameState& frame, StackedJets6& out);
void ConvertFrameToMcsJetsPosVel_CBC(const FrameState& frame, StackedJets6& out);
void ConvertFrameToMcsJetsPosVelAcc_BCB(const FrameState& frame, StackedJets6& out);
void ConvertFrameToMcsJetsPosVel_BCB(const FrameState& frame, StackedJets6& out);
void ConvertFrameToMcsJetsPos_CBA(const FrameState& frame, StackedJets6& out);
void ConvertFrameToMcsJetsPos_BCA(const FrameState& frame, StackedJets6& out);
void ConvertFrameToMcsJetsPos_CBC(const FrameState& frame, StackedJets6& out);
void ConvertFrameToMcsJetsPos_BCB(const FrameState& frame, StackedJets6& out);
// The position-only stacked form of BAC.
void ConvertFramePoseToXyzAngles_BAC(const FrameState& frame, StackedJets6& out);
void ConvertFramePoseToXyzAngles_CBA(const Frame3x4& frame, double* sixValues);
void ConvertFramePoseToXyzAngles_CAB(const Frame3x4& frame, double* sixValues);
void ConvertFramePoseToXyzAngles_ABC(const Frame3x4& frame, double* sixValues);
void ConvertFramePoseToXyzAngles_CBC(const Frame3x4& frame, double* sixValues);
