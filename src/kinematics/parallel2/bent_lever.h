// KyP2D_2Xscissors3: two carriages q1, q2 on one rail; the left arm (L) from
// the first carriage to the lever's joint J, the lever on the second
// carriage: its right arm (R) to the end point P, from P a bar at the bend
// angle g carrying J at d1 and the tool point at d2 from P. The flange turns
// with the bar (its x axis from J towards P) but its twists carry no turn;
// only X and Y are machine coordinates. Passive joints: the left arm's angle
// at the first carriage and the right arm's at the second, against +X.
#pragma once

#include "kinematics/parallel2/parallel_two_axis.h"

#include <cstdint>

inline constexpr int32_t kP2dScissors3MissingInput = static_cast<int32_t>(0x98118FBBu);
inline constexpr double kP2dScissors3MinSpread = 1e-8;
inline constexpr double kP2dScissors3AcosSlack = 1e-8;

struct KyP2D_2Xscissors3 : ParallelTwoAxisClass<KyP2D_2Xscissors3, CP2dScissors3Model, kP2dScissors3MissingInput> {
    // Base, the drives and passive joints, the TCP.
    static constexpr uint32_t kLinkFrameCount = 6;
    static constexpr uint32_t kClassId = 0x05010099;
    static const uint16_t* DofCodes();
    static constexpr uint32_t kInternalJointCount = 2;
    static const uint16_t* InternalJointCodes();
    // 0x98118FBB, nothing written, when |q2 - q1| <= 1e-8 or the triangle
    // of the carriages and J does not close.
    static int32_t Forward(const Model& m, CalcContext& c);
    // Only the motion is checked (0x98118159 with turn or z motion); a tool
    // point out of reach (|Y / b2| beyond 1 + 1e-8, or an arm that cannot
    // reach its joint's height) is 0x98118159 too, the jets unwritten. The
    // solution with the first carriage on the -X side of J and the second on
    // the +X side of P; orders above the request's are 0.
    static int32_t Inverse(const Model& m, CalcContext& c);
    // Nothing when the carriages coincide.
    static void PassiveJointAngles(const Model& m, double q1, double q2, double* out);
};

// Compiled once, in objects/rows/parallel_two_axis_rows.cpp: a unit that names the core links that copy.
extern template class CTrafoCoreDynamics<KyP2D_2Xscissors3>;
extern template class CTrafoCore<KyP2D_2Xscissors3>;
