// Two rotary drives, each setting one machine coordinate on its own: the
// first wheel x = R1 sin q1, the second y = R2 cos q2 (the XY chart).
// The inverse has two solutions per wheel; configuration word 1 of a wheel
// (DOF i's word) takes q1 in [pi/2, 3pi/2] resp. 2 pi - acos(y / R2), any
// other word the principal angle (q1 wrapped into [0, 2 pi), q2 in [0, pi]).
// The forward refuses q1 at +-pi/2, +-3pi/2 and q2 at 0, +-pi (taken as
// given, not modulo 2 pi), where a wheel's rate drops out.
#pragma once

#include "kinematics/models/two_wheel_model.h"
#include "kinematics/parallel3/parallel_family.h"

#include <cstdint>

inline constexpr int32_t kTwoWheelMissingInput = static_cast<int32_t>(0x98118FB9u);

// The class's part of a calculation context: the jets of x / R1 and y / R2
// of the last inverse.
struct TwoWheelScratch {
    CoordinateJet b;
    CoordinateJet c;
};
TwoWheelScratch& TwoWheelScratchOf(CalcContext& context);

struct KyP2D_2C : KyParallelFamily {
    using Model = CTwoWheelModel;
    static constexpr uint32_t kClassId = 0x05010056;
    static constexpr uint32_t kDofCount = 2;
    static constexpr uint32_t kDofWord = 2;
    static constexpr uint32_t kMcsChartType = kMcsChartTypeXy;
    static constexpr bool kModelHoldsLinkBodies = true;
    static constexpr int32_t kMissingInput = kTwoWheelMissingInput;
    static constexpr size_t kContextSize = sizeof(CalcContext) + sizeof(TwoWheelScratch);

    static const uint16_t* DofCodes();
    // 0x98118158 at a singular position; else x, y up to the highest order
    // asked for through the slot's XY chart.
    static int32_t Forward(const Model& m, CalcContext& context);
    // |x| <= R1, |y| <= R2, an unturned frame in the plane and a planar
    // translation, else 0x98118159 and nothing written; then each wheel by
    // its configuration word (none: configuration 2).
    static int32_t Inverse(const Model& m, CalcContext& context);
    // Word 1: 1 for pi/2 < q1 < 3 pi/2, else 2; word 2: 1 for q2 > pi or
    // q2 < 0, else 2 (NaN gives 2).
    static int32_t SolutionConfiguration(const Model& m, const double* positions, McsConfiguration* config);

    static RtSharedPtr<CTrafoCoreBase> CreateCore() { return MakeShared<CTrafoCore<KyP2D_2C>>(); }
};

// Compiled once, in objects/rows/parallel_two_axis_rows.cpp: a unit that names the core links that copy.
extern template class CTrafoCoreDynamics<KyP2D_2C>;
extern template class CTrafoCore<KyP2D_2C>;
