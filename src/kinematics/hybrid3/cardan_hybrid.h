// The two-leg hybrid with a cardan platform and a linear Tcp axis (the XYZ
// chart, origin at the cardan centre): DOFs the leg lengths L1, L2 and the
// extension s. Neither direction has a closed form: the forward finds
// (alpha, beta) by Newton steps on the leg lengths, the inverse (alpha,
// beta, s) on the Tcp position, both from the home pose every call (no warm
// start), so the solution is the one Newton reaches from there. Both carry
// rates to velocity only: the forward's angles have no second derivative
// (the platform's angular acceleration comes from the rates alone, the
// extension's acceleration is carried), the inverse writes no DOF
// acceleration or jerk. The six passive joints are declared and stay 0.
#pragma once

#include "kinematics/models/cardan_hybrid_model.h"
#include "kinematics/parallel3/parallel_family.h"

#include <cstdint>

struct KyH3D_2XZ : KyParallelFamily {
    // Base, the drives and passive joints, the platform.
    static constexpr uint32_t kLinkFrameCount = 11;
    using Model = CHybrid2XZModel;
    static constexpr uint32_t kClassId = 0x0501009D;
    static constexpr uint32_t kDofCount = 3;
    static constexpr uint32_t kMcsChartType = 768;
    static constexpr int32_t kMissingInput = kHybrid2XZMissingInput;
    static constexpr uint32_t kInternalJointCount = 6;
    static constexpr size_t kContextSize = sizeof(CalcContext) + sizeof(Hybrid2XZCalcState);

    static const uint16_t* DofCodes();
    static const uint16_t* InternalJointCodes();
    // At most 50 Newton steps to leg residuals below 1e-6 (0x98118F83);
    // 0x98118FB2 when a leg is not longer than 1e-12 or the 2 x 2 leg rows
    // are singular. The angle rates by the last rows with the velocity flag.
    // Nothing written on failure.
    static int32_t Forward(const Model& m, CalcContext& context);
    // At most 50 Newton steps to a Tcp residual below 1e-8 (0x98118F83);
    // 0x98118F82 at a singular 3 x 3 Jacobian. Only the position and the
    // Tcp point velocity of the target enter. With the velocity flag the leg
    // rates, 0x98118FB2 at a leg not longer than 1e-12. Nothing written on
    // failure.
    static int32_t Inverse(const Model& m, CalcContext& context);

    static RtSharedPtr<CTrafoCoreBase> CreateCore() { return MakeShared<CTrafoCore<KyH3D_2XZ>>(); }
};

// Compiled once, in objects/rows/four_axis_parallel_rows.cpp: a unit that names the core links that copy.
extern template class CTrafoCoreDynamics<KyH3D_2XZ>;
extern template class CTrafoCore<KyH3D_2XZ>;
