// Forward transform of a four-axis serial machine as a product of frames:
// a fixed base, then four joint frames whose rates sit in one twist
// component chosen by the joint's DOF code. The machine's set-up writes the
// codes, the base and the joint poses; an evaluation writes the joint twists
// and the partial products.
#pragma once

#include <cstdint>

#include "math/frames/geometry_types.h"
#include "runtime/interfaces/result_codes.h"

struct JointChain4 {
    uint16_t jointCodes[4];
    SinCos sinCos[4];  // the set-up's scratch, never read here
    Frame3x4 base;
    FrameState joints[4];
    FrameState partial[4];
};

// out receives the leading part of the chain's end for the order (pose;
// pose and velocity; ... the whole state); the rest of out is untouched.
// jets: joint i at index i, not read by the position form. Always 0.
HRESULT EvaluateJointChain4Pos(JointChain4& chain, const CoordinateJet* jets, FrameState& out);
HRESULT EvaluateJointChain4PosVel(JointChain4& chain, const CoordinateJet* jets, FrameState& out);
HRESULT EvaluateJointChain4PosVelAcc(JointChain4& chain, const CoordinateJet* jets, FrameState& out);
HRESULT EvaluateJointChain4PosToJerk(JointChain4& chain, const CoordinateJet* jets, FrameState& out);

// Sine and cosine jets (value, first, second derivative) of an angle of
// which only the first three entries are read.
void SinCosOfCoordinateJet2(double* sinOut, double* cosOut, const double* angle);
