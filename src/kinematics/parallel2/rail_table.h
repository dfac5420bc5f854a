// KyP2D_2Xtable: a table where two inclined rails cross, each rail on a
// carriage q1, q2 along X. X = (u2x / k)(q2 - q1) + q2 - n P and
// Y = (u2y / k)(q2 - q1), u1, u2 the rail directions and k the crossing
// factor; with an X period P above 1e-8 the record's turn count n carries
// the whole periods of q2, so X stays inside the current period.
#pragma once

#include "kinematics/parallel2/parallel_two_axis.h"

#include <cstdint>

inline constexpr int32_t kP2dTableMissingInput = static_cast<int32_t>(0x98118FB6u);
inline constexpr double kP2dTablePeriodFloor = 1e-8;

struct KyP2D_2Xtable : ParallelTwoAxisClass<KyP2D_2Xtable, CP2dTableModel, kP2dTableMissingInput> {
    static constexpr uint32_t kClassId = 0x05010096;
    static const uint16_t* DofCodes();
    static int32_t Forward(const Model& m, CalcContext& c);
    // 0x98118159 unless a planar translation.
    static int32_t Inverse(const Model& m, CalcContext& c);
    // The turn count floor(q2 / P) while the period is on; else, and for a
    // q2 that is not finite, the record keeps its value.
    static int32_t SolutionConfiguration(const Model& m, const double* positions, McsConfiguration* config);
    // n P of the context's record; 0 while the period is off.
    static double PeriodShift(const Model& m, const CalcContext& c);
};

// Compiled once, in objects/rows/parallel_two_axis_rows.cpp: a unit that names the core links that copy.
extern template class CTrafoCoreDynamics<KyP2D_2Xtable>;
extern template class CTrafoCore<KyP2D_2Xtable>;
