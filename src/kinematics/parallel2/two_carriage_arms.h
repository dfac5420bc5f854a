// KyP2D_2X: two carriages q1, q2 along X, the first on y = 0, the second on
// y = K; an arm of length L on each, their free ends joined by a link of
// length D kept parallel to y, the tool point in its middle. The tool point
// lies on the circles of radius L about (q1, D/2) and (q2, K - D/2).
// The forward takes the intersection right of the line from the first
// centre to the second; the inverse puts both arms in posture 1 (the tool
// point at larger X than the carriage). Passive joints: each arm's angle at
// its carriage, then the turn from each arm to the link.
#pragma once

#include "kinematics/parallel2/parallel_two_axis.h"

#include <cstdint>

inline constexpr int32_t kP2dXMissingInput = static_cast<int32_t>(0x98118FBEu);
// Below it (squared carriage spread) the arms are taken as aligned.
inline constexpr double kP2dXAlignedBand = 1e-8;

struct KyP2D_2X : ParallelTwoAxisClass<KyP2D_2X, CP2dXModel, kP2dXMissingInput> {
    // Base, the drives and passive joints, the TCP.
    static constexpr uint32_t kLinkFrameCount = 8;
    static constexpr uint32_t kClassId = 0x0501004C;
    static const uint16_t* DofCodes();
    static constexpr uint32_t kInternalJointCount = 4;
    static const uint16_t* InternalJointCodes();
    // 0x98118158 when the circles do not meet; the arm postures (1 when the
    // tool point lies at larger X than the carriage, else 2) into the first
    // two words of the configuration record's halves.
    static int32_t Forward(const Model& m, CalcContext& c);
    // 0x98118159, nothing written, unless the tool point's height is within
    // both arms' reach and the frame a planar translation.
    static int32_t Inverse(const Model& m, CalcContext& c);
    // X - q1 and Y of the intersection for the orders below `top` of the
    // spread dx = q2 - q1; 0x98118158 where the arms cannot close.
    static int32_t IntersectArmCircles(const Model& m, const CoordinateJet& dx, int top, CoordinateJet& xLessQ1,
                                       CoordinateJet& y);
    static void PassiveJointAngles(const Model& m, double q1, double q2, double x, double y, double* out);
};

// Compiled once, in objects/rows/parallel_two_axis_rows.cpp: a unit that names the core links that copy.
extern template class CTrafoCoreDynamics<KyP2D_2X>;
extern template class CTrafoCore<KyP2D_2X>;
