// KyP2D_2Y: two linear drives q1, q2 along the diagonals of the XY plane;
// the flange lies at X = (q1 + q2) / 2, Y = (q1 - q2) / 2 and never turns.
// The inverse accepts only an unturned frame in the plane moving without
// turn or z part; the two stored 32-bit values change no result.
#pragma once

#include "kinematics/parallel2/parallel_two_axis.h"

#include <cstdint>

inline constexpr int32_t kP2dYMissingInput = static_cast<int32_t>(0x98118FBAu);

struct KyP2D_2Y : ParallelTwoAxisClass<KyP2D_2Y, CP2dYModel, kP2dYMissingInput> {
    static constexpr uint32_t kClassId = 0x0501000F;
    static const uint16_t* DofCodes();
    static int32_t Forward(const Model& m, CalcContext& c);
    // 0x98118159 unless a planar translation; the orders above the
    // request's keep their values.
    static int32_t Inverse(const Model& m, CalcContext& c);
};

// Compiled once, in objects/rows/parallel_two_axis_rows.cpp: a unit that names the core links that copy.
extern template class CTrafoCoreDynamics<KyP2D_2Y>;
extern template class CTrafoCore<KyP2D_2Y>;
