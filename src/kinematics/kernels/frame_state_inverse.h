// The inverse of a frame state, and rotation frame states from the angle
// jets of the sequences C-B-A (R = Rz(a1) Ry(a2) Rx(a3)) and A-B-C
// (R = Rx(a1) Ry(a2) Rz(a3)). Every inversion of
// a frame state in the kinematics goes through InvertFrameStateInto.
#pragma once

#include "math/frames/geometry_types.h"

// out := in^-1 up to jerk; out and in may be the same record.
void InvertFrameStateInto(FrameState& out, const FrameState& in);
FrameState InvertFrameState(const FrameState& in);

// jets: angles, rates, accelerations (and jerks), three doubles each, in
// rotation order. Translation and linear parts 0; the PosVelAcc form leaves
// the jerk twist as it was.
void EulerCbaToFrameStatePosVelAcc(FrameState& out, const double* jets);
void EulerCbaToFrameStatePosToJerk(FrameState& out, const double* jets);

// A-B-C; the Acc form leaves the jerk twist as it was.
void FrameStateFromAngleJetsAcc(FrameState& out, const double* jets);
void FrameStateFromAngleJets(FrameState& out, const double* jets);
