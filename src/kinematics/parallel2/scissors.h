// The scissors on one rail, flange in the XY plane, never turning:
//   KyP2D_2Xscissors2: two arms of length L over q1 and q1 + q2 meeting at
//   X = q1 + q2, Y = sqrt(L^2 - q2^2). The inverse keeps Y >= 0 and gives
//   q2 >= 0 (branch 2); branch 1 names q2 < 0. Passive joints: the two arm
//   angles t = acos(|q2| / L) and pi - t.
//   KyP2D_2Xscissors: two carriages q1, q2, arms of length L to the ends of
//   a link of length d kept parallel to the rail, the tool point in its
//   middle: X = (q1 + q2) / 2, Y = sqrt(L^2 - h^2), h = (q2 - q1 - d) / 2.
//   Configuration 2 puts the carriages outside the link joints (q2 - q1 >= d),
//   1 inside. Passive joints: each arm's angle at its carriage and at the
//   link, (t1, -t1, t2, -t2).
// The configuration travels in the record's branch word.
#pragma once

#include "kinematics/parallel2/parallel_two_axis.h"

#include <cstdint>

inline constexpr int32_t kP2dScissors2MissingInput = static_cast<int32_t>(0x98118FBCu);
inline constexpr int32_t kP2dScissorsMissingInput = static_cast<int32_t>(0x98118FBDu);

struct KyP2D_2Xscissors2 : ParallelTwoAxisClass<KyP2D_2Xscissors2, CP2dScissors2Model, kP2dScissors2MissingInput> {
    // Base, the drives and passive joints, the TCP.
    static constexpr uint32_t kLinkFrameCount = 6;
    static constexpr uint32_t kClassId = 0x05010046;
    static const uint16_t* DofCodes();
    static constexpr uint32_t kInternalJointCount = 2;
    static const uint16_t* InternalJointCodes();
    // 0x98118158 when |q2| > L; the passive joints into the extra outputs.
    static int32_t Forward(const Model& m, CalcContext& c);
    // 0x98118159 unless 0 <= Y <= L and a planar translation; q2 gets all
    // four orders (0 above the request's), q1 only the requested ones.
    static int32_t Inverse(const Model& m, CalcContext& c);
    // Branch 1 for q2 < 0, else 2 (NaN included).
    static int32_t SolutionConfiguration(const Model& m, const double* positions, McsConfiguration* config);
    static void PassiveJointAngles(const Model& m, double q2, double* out);
};

struct KyP2D_2Xscissors : ParallelTwoAxisClass<KyP2D_2Xscissors, CP2dScissorsModel, kP2dScissorsMissingInput> {
    // Base, the drives and passive joints, the TCP.
    static constexpr uint32_t kLinkFrameCount = 8;
    static constexpr uint32_t kClassId = 0x05010007;
    static const uint16_t* DofCodes();
    static constexpr uint32_t kInternalJointCount = 4;
    static const uint16_t* InternalJointCodes();
    // 0x98118158 unless 2L >= |q1 - q2 + d|.
    static int32_t Forward(const Model& m, CalcContext& c);
    // 0x98118159 unless 0 <= Y <= L and a planar translation; configuration
    // 1 of the context's record puts the carriages inside, any other 2.
    static int32_t Inverse(const Model& m, CalcContext& c);
    // 2 when q1 + d <= q2 (NaN included), else 1.
    static int32_t SolutionConfiguration(const Model& m, const double* positions, McsConfiguration* config);
    static void PassiveJointAngles(const Model& m, double q1, double q2, double x, double y, double* out);
};

// Compiled once, in objects/rows/parallel_two_axis_rows.cpp: a unit that names one of these cores links that copy.
extern template class CTrafoCoreDynamics<KyP2D_2Xscissors2>;
extern template class CTrafoCore<KyP2D_2Xscissors2>;
extern template class CTrafoCoreDynamics<KyP2D_2Xscissors>;
extern template class CTrafoCore<KyP2D_2Xscissors>;
