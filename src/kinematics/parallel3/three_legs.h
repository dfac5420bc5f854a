// Three telescopic legs from fixed base points meeting in the TCP (the XYZ
// chart; the TCP does not rotate): leg i's length is |P - B_i|. The forward
// takes the lower of the two sphere intersections. The six passive joints
// are each leg's azimuth and polar angle at its base.
#pragma once

#include "kinematics/models/parallel_tripod_models.h"
#include "kinematics/parallel3/parallel_family.h"

#include <cstdint>

inline constexpr int32_t kThreeLegsMissingInput = static_cast<int32_t>(0x98118F74u);

struct KyP3D_3L : KyParallelFamily {
    // Base, the drives and passive joints, the platform.
    static constexpr uint32_t kLinkFrameCount = 11;
    using Model = CThreeLegsModel;
    static constexpr uint32_t kClassId = 0x05010115;
    static constexpr uint32_t kDofCount = 3;
    static constexpr uint32_t kMcsChartType = 768;
    static constexpr bool kChartStaticFrames = true;
    static RtSharedPtr<CMcsChart> CreateChart(const Model* m, const Frame3x4& a, const Frame3x4& b) {
        return NewStaticFramesChart(kMcsChartType, m, a, b);
    }
    static constexpr int32_t kMissingInput = kThreeLegsMissingInput;
    static constexpr uint32_t kInternalJointCount = 6;

    static const uint16_t* DofCodes();
    static const uint16_t* InternalJointCodes();
    // The closure of the spheres about the base points with the leg jets as
    // radii, up to the highest order asked for; 0x98118F7A (frame state
    // kept) for base points with collinear projections, spheres that do not
    // meet, or a double root above position.
    static int32_t Forward(const Model& m, CalcContext& context);
    // The translating-frame precondition (0x98118159), then every leg's
    // length jet; a leg of length 0 gets zero rates.
    static int32_t Inverse(const Model& m, CalcContext& context);
    static void PassiveJoints(const Model& m, const Vec3& tcp, double* out);

    static RtSharedPtr<CTrafoCoreBase> CreateCore() { return MakeShared<CTrafoCore<KyP3D_3L>>(); }
};

// Compiled once, in objects/rows/tripod_rows.cpp: a unit that names the core links that copy.
extern template class CTrafoCoreDynamics<KyP3D_3L>;
extern template class CTrafoCore<KyP3D_3L>;
