// Three sliders on vertical guides, each carrying an arm of one length to a
// translating plate (the XYZ chart of the TCP). Slider i satisfies
// (X + Tx_i - Gx_i)^2 + (Y + Ty_i - Gy_i)^2 + (Z - q_i)^2 = L^2.
// Configuration: word 0 (branch) 1 puts the plate above the slider joints
// in the forward, any other value below; arm word i (half[i]) 1 puts slider
// i below its plate joint in the inverse, any other value above. The six
// passive joints are each arm's azimuth and polar angle.
#pragma once

#include "kinematics/models/parallel_tripod_models.h"
#include "kinematics/parallel3/parallel_family.h"

#include <cstdint>

inline constexpr int32_t kTriaglideMissingInput = static_cast<int32_t>(0x98118FAEu);

struct KyP3D_3Ztriaglide : KyParallelFamily {
    // Base, the drives and passive joints, the platform.
    static constexpr uint32_t kLinkFrameCount = 11;
    using Model = CTriaglideModel;
    static constexpr uint32_t kClassId = 0x05010005;
    static constexpr uint32_t kDofCount = 3;
    static constexpr uint32_t kMcsChartType = 768;
    static constexpr bool kChartStaticFrames = true;
    static RtSharedPtr<CMcsChart> CreateChart(const Model* m, const Frame3x4& a, const Frame3x4& b) {
        return NewStaticFramesChart(kMcsChartType, m, a, b);
    }
    static constexpr int32_t kMissingInput = kTriaglideMissingInput;
    static constexpr uint32_t kInternalJointCount = 6;

    static const uint16_t* DofCodes();
    static const uint16_t* InternalJointCodes();
    // The three-sphere closure of the slider joints (moved by the plate
    // points) up to the highest order asked for, through the slot's XYZ
    // chart; 0x98118F7A (frame state kept) when the spheres do not meet or
    // the guides' projections are collinear, also at a double root above
    // position.
    static int32_t Forward(const Model& m, CalcContext& context);
    // An unrotated frame (|trace - 3| <= 1e-12) without angular velocity or
    // acceleration (squares below 1e-8), else 0x98118159; then slider by
    // slider, 0x98118FAE at the first arm that cannot reach (earlier arms
    // written), also when an arm lies level and rates are asked for.
    static int32_t Inverse(const Model& m, CalcContext& context);
    // 2 into the branch word and the three arm words, nothing else.
    static int32_t SolutionConfiguration(const Model& m, const double* positions, McsConfiguration* config);
    // Azimuth and polar angle of each arm from its slider joint to its plate
    // joint, into out[2i], out[2i + 1].
    static void PassiveJoints(const Model& m, const double* q, const Vec3& tcp, double* out);

    static RtSharedPtr<CTrafoCoreBase> CreateCore() { return MakeShared<CTrafoCore<KyP3D_3Ztriaglide>>(); }
};

// Compiled once, in objects/rows/tripod_rows.cpp: a unit that names the core links that copy.
extern template class CTrafoCoreDynamics<KyP3D_3Ztriaglide>;
extern template class CTrafoCore<KyP3D_3Ztriaglide>;
