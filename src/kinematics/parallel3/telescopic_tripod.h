// Three telescopic legs, each swinging in a fixed vertical plane through the
// machine axis, carrying the corners of a platform triangle (the ZBA chart:
// height and two tilts). Both directions iterate: the inverse finds the
// platform's x, y and turn about its normal that put every corner in its
// leg's plane, the forward the leg inclinations at which the leg ends form
// the triangle. Positions only (and leg velocities in the inverse): the
// forward's twists are zero, so the Jacobians are zero. The passive joints
// are each leg's azimuth and angle from +z.
#pragma once

#include "kinematics/models/parallel_tripod_models.h"
#include "kinematics/parallel3/parallel_family.h"

#include <cstdint>

inline constexpr int32_t kTelescopicMissingInput = static_cast<int32_t>(0x98118F7Du);
inline constexpr int32_t kTelescopicNotConverged = static_cast<int32_t>(0x98118F83u);

struct KyP3D_3Ltripod : KyParallelFamily {
    // Base, the drives and passive joints, the platform.
    static constexpr uint32_t kLinkFrameCount = 11;
    using Model = CTelescopicTripodModel;
    static constexpr uint32_t kClassId = 0x0501010A;
    static constexpr uint32_t kDofCount = 3;
    static constexpr uint32_t kMcsChartType = kMcsChartTypeZba;
    static constexpr int32_t kMissingInput = kTelescopicMissingInput;
    static constexpr uint32_t kInternalJointCount = 6;

    static const uint16_t* DofCodes();
    static const uint16_t* InternalJointCodes();
    // From inclinations (10.5, 10.4, 10.3) rad, at most 50 steps to |step|
    // < 1e-8 (0x98118F83, pose kept; 0x98118F7D for a singular step matrix);
    // the machine is solved with its first leg at azimuth 0 and the pose then
    // turned by the joint azimuth offset about z.
    static int32_t Forward(const Model& m, CalcContext& context);
    // From x = y = 0 and the frame's rotation, at most 50 steps until the
    // corners' squared plane distances sum below 1e-6 (0x98118F83;
    // 0x98118F7D singular), then the leg lengths, and their rates when
    // velocities are asked for: the frame's height rate and angular
    // velocity, with the x, y and turn rates that keep the joints in their
    // planes (0x98118F7D when those are not determined). The frame's x and
    // y are not read but for its origin's height rate.
    static int32_t Inverse(const Model& m, CalcContext& context);
    static void PassiveJoints(const Model& m, const Frame3x4& pose, double* out);

    static RtSharedPtr<CTrafoCoreBase> CreateCore() { return MakeShared<CTrafoCore<KyP3D_3Ltripod>>(); }
};

// Compiled once, in objects/rows/tripod_rows.cpp: a unit that names the core links that copy.
extern template class CTrafoCoreDynamics<KyP3D_3Ltripod>;
extern template class CTrafoCore<KyP3D_3Ltripod>;
