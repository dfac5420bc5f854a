// The four-axis parallel machine with paired linear X drives (XYZC chart of
// the Tcp). The guides of drives 0 and 1 cross at the lower joint A, those
// of drives 2 and 3 at B, both in the plane z = z0; two arms of length L
// lift the platform, whose upper joints lie W apart on its x axis, with the
// Tcp at their midpoint:
//   l = (|B - A| - W) / 2,  h = sqrt(L^2 - l^2),
//   Tcp = (A + B) / 2 + (0, 0, h),  C = atan2(Dy, Dx) with D = B - A.
// One branch each way: the platform above the joint plane, the arms leaning
// outwards (the inverse spreads the joints to W + 2h). The platform never
// tilts. Both directions are closed forms to jerk. The two passive joints
// are the elevations of the arms at A and at B.
#pragma once

#include "kinematics/models/paired_guides_model.h"
#include "kinematics/parallel3/parallel_family.h"

#include <cstdint>

// No jets in the context, a pose beyond the arms' reach.
inline constexpr int32_t kPairedGuidesUnreachable = static_cast<int32_t>(0x98118FABu);

struct KyP4D_4X : KyParallelFamily {
    using Model = CPairedGuidesModel;
    static constexpr uint32_t kClassId = 0x0501009E;
    static constexpr uint32_t kDofCount = 4;
    static constexpr uint32_t kMcsChartType = 1024;
    static constexpr uint32_t kInternalJointCount = 2;
    // Six links, eight frames; the class computes none of the middle ones,
    // so they sit on the base and the last carries the platform and tool.
    static constexpr uint32_t kLinkFrameCount = 8;
    static constexpr int32_t kMissingInput = kPairedGuidesUnreachable;

    static const uint16_t* DofCodes();
    static const uint16_t* InternalJointCodes();

    // The joint distance strictly between W and W + 2L at the positions,
    // else 0x98118158; then the Tcp jets of the highest requested order
    // through the XYZC conversion into the platform frame state, and the arm
    // angles. 0x98118FAB (nothing written) when L^2 - l^2 <= 1e-8 or a value
    // is not finite.
    static int32_t Forward(const Model& m, CalcContext& context);
    // The platform check (its code alone), then the drives of the highest
    // requested order and the arm angles; 0x98118FAB (nothing written) when
    // L^2 - (Z - z0)^2 <= 0 or a value is not finite.
    static int32_t Inverse(const Model& m, CalcContext& context);

    // Elevation of the arm at A and (pi minus it) at B for a platform pose;
    // 0x98118FAB, nothing written, beyond the arms' reach.
    static int32_t ComputeArmAngles(const Model& m, const Frame3x4& platform, double* out);

    static RtSharedPtr<CTrafoCoreBase> CreateCore() { return MakeShared<CTrafoCore<KyP4D_4X>>(); }
};

// Compiled once, in objects/rows/four_axis_parallel_rows.cpp: a unit that names the core links that copy.
extern template class CTrafoCoreDynamics<KyP4D_4X>;
extern template class CTrafoCore<KyP4D_4X>;
