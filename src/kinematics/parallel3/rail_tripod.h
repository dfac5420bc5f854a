// Three sliders on inclined rails, each carrying an arm to a corner of a
// translating platform (the XYZ chart of the TCP). Arm i closes when the
// distance of its platform joint P_i = X + a_i from its slider joint
// q u_i - D w_i is H_i = sqrt(E_i^2 + g_i^2), g_i = v_i . P_i the arm's
// lateral offset and E_i = sqrt(L^2 - g_i^2) + J. The inverse takes the outer
// slider position, the forward the lower platform. With joint segments
// (J > 1e-8) the forward's closed form (H_i = L) is refined by Newton steps
// on the inverse. The passive joints are each arm's B and C angle.
#pragma once

#include "kinematics/models/parallel_tripod_models.h"
#include "kinematics/parallel3/parallel_family.h"

#include <cstdint>

inline constexpr int32_t kRailTripodMissingInput = static_cast<int32_t>(0x98118FADu);
inline constexpr int32_t kRailTripodSingularRates = static_cast<int32_t>(0x98118F82u);
inline constexpr int32_t kRailTripodNotConverged = static_cast<int32_t>(0x98118F83u);

struct KyP3D_3Xtripod : KyParallelFamily {
    // Base, the drives and passive joints, the platform.
    static constexpr uint32_t kLinkFrameCount = 11;
    using Model = CRailTripodModel;
    static constexpr uint32_t kClassId = 0x05010086;
    static constexpr uint32_t kDofCount = 3;
    static constexpr uint32_t kMcsChartType = 768;
    static constexpr bool kChartStaticFrames = true;
    static RtSharedPtr<CMcsChart> CreateChart(const Model* m, const Frame3x4& a, const Frame3x4& b) {
        return NewStaticFramesChart(kMcsChartType, m, a, b);
    }
    static constexpr int32_t kMissingInput = kRailTripodMissingInput;
    static constexpr uint32_t kInternalJointCount = 6;

    static const uint16_t* DofCodes();
    static const uint16_t* InternalJointCodes();
    // The closure of the spheres of radius L about the slider joints (less
    // the platform offsets) up to the highest order asked for, 0x98118F7A
    // (frame state kept) when it fails. With joint segments the pose is
    // refined to the request's tolerance within its iteration limit
    // (0x98118F82 singular rates, 0x98118F83 not converged, 0x98118FAD an
    // arm out of reach on the way; the frame state then holds the last
    // iterate); the twists are then those whose inverse gives the DOF jets.
    static int32_t Forward(const Model& m, CalcContext& context);
    // The translating-frame precondition (0x98118159, for every request),
    // then arm by arm up to the highest order asked for; 0x98118FAD at the
    // first arm out of reach (L^2 - g^2 <= 1e-8, a negative discriminant, or
    // a zero one with rates asked for), earlier arms written. Orders above
    // the request's are not written.
    static int32_t Inverse(const Model& m, CalcContext& context);
    // B_i = alpha + pi/2 + atan2 of the arm's radial and vertical extent in
    // its azimuth frame, C_i = asin(g_i / L), into out[2i], out[2i + 1].
    static void PassiveJoints(const Model& m, const double* q, const Vec3& tcp, double* out);
    // Order 0 .. N of the slider jets of X jets (x, y, z), arm by arm.
    static int32_t SliderJets(const Model& m, const CoordinateJet* x, int order, CoordinateJet* q);

    static RtSharedPtr<CTrafoCoreBase> CreateCore() { return MakeShared<CTrafoCore<KyP3D_3Xtripod>>(); }
};

// Compiled once, in objects/rows/tripod_rows.cpp: a unit that names the core links that copy.
extern template class CTrafoCoreDynamics<KyP3D_3Xtripod>;
extern template class CTrafoCore<KyP3D_3Xtripod>;
