// KyP2D_2L: two linear actuators on rotors about pivots at (-d/2, 0) and
// (d/2, 0); actuator i's line runs at the offset e_i from its pivot, and
// q_i is the length from the foot of that perpendicular to the tool point:
// q_i^2 + e_i^2 = r_i^2, r_i the pivot's distance to the tool point. The
// forward keeps Y >= 0. Passive joints: the two rotor angles.
#pragma once

#include "kinematics/parallel2/parallel_two_axis.h"

#include <cstdint>

inline constexpr int32_t kP2dLMissingInput = static_cast<int32_t>(0x98118F6Du);

struct KyP2D_2L : ParallelTwoAxisClass<KyP2D_2L, CP2dLModel, kP2dLMissingInput> {
    // Base, the drives and passive joints, the TCP.
    static constexpr uint32_t kLinkFrameCount = 6;
    static constexpr uint32_t kClassId = 0x0501011E;
    static const uint16_t* DofCodes();
    static constexpr uint32_t kInternalJointCount = 2;
    static const uint16_t* InternalJointCodes();
    // 0x98118158 when q1 + q2 < d; 0x98118F6D, nothing written, when the
    // triangle of d, r1, r2 does not close or r1 = 0 (no angle at pivot 1).
    static int32_t Forward(const Model& m, CalcContext& c);
    // 0x98118159, nothing written, where r_i^2 < e_i^2 (no real length) or
    // rates are asked for at q_i = 0 (they would divide by it).
    static int32_t Inverse(const Model& m, CalcContext& c);
    static void PassiveJointAngles(const Model& m, double q1, double q2, double x, double y, double* out);
};

// sqrt(q^2 + e^2) up to jerk; only the value where it is not above 0.
CoordinateJet HypotJet(const CoordinateJet& q, double e);

// Compiled once, in objects/rows/parallel_two_axis_rows.cpp: a unit that names the core links that copy.
extern template class CTrafoCoreDynamics<KyP2D_2L>;
extern template class CTrafoCore<KyP2D_2L>;
