// What the parallel machines with a translating platform share: the
// precondition of their inverse, the TCP jets of a frame state, and the
// closure's solver by order.
#pragma once

#include "kinematics/base/calc_context.h"
#include "kinematics/kernels/three_arm_closure.h"
#include "kinematics/models/three_axis_models.h"

#include <cstdint>

// 0 for an unrotated frame (|trace - 3| <= 1e-12) that does not turn (the
// squares of its angular velocity and acceleration below 1e-8; the angular
// jerk is free), else 0x98118159. NaN fails.
int32_t CheckTranslatingFrame(const FrameState& frame);
// X, Y, Z of the frame state's origin with the orders below `top`.
void TcpJetsOfFrame(const FrameState& frame, int top, CoordinateJet* xyz);
// Identity rotation, the translation and the linear rates of the x, y, z
// jets.
void FrameStateFromXyzJets(const CoordinateJet* xyz, FrameState& out);
// |P - points[i]| of the TCP jets (orders below `top`) into out[i], the
// orders from `top` on 0; a length of 0 (or NaN) keeps zero rates.
void DistanceJetsToPoints(const Vec3* points, uint32_t count, const CoordinateJet* xyz, int top, CoordinateJet* out);
// The closure's solver of the order `top` - 1 (top 1 .. 4).
HRESULT SolveClosureUpTo(const CThreeArmClosure& closure, const CoordinateJet* lengths, bool upper, int top,
                         CoordinateJet* xyz);
