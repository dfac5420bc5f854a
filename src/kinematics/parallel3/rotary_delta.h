// The rotary delta with three equal arms at 0, 120 and 240 degrees (turned
// together by the arm angle offset): the Y-delta's kernels for the
// kinematics and the link tree, a closed-form torque model of the rods, the
// Tcp load and an optional stick body. The inverse takes a turned pose only
// where the request lets it drop the rotation.
#pragma once

#include "kinematics/models/rotary_delta_model.h"
#include "kinematics/parallel3/rotary_delta_y.h"

#include <array>
#include <cstdint>

inline constexpr int32_t kRotaryDeltaMissingInput = static_cast<int32_t>(0x98118FB0u);
inline constexpr double kRotaryDeltaMassThreshold = 1e-9;

struct KyP3D_3Cdelta {
    using Model = CDeltaEqualArmsModel;
    static constexpr uint32_t kClassId = 0x05010009;
    static constexpr uint32_t kDofCount = 3;
    static constexpr uint32_t kDofWord = 11;
    static constexpr uint32_t kMcsChartType = 768;
    static constexpr bool kChartStaticFrames = true;
    static RtSharedPtr<CMcsChart> CreateChart(const Model* m, const Frame3x4& a, const Frame3x4& b) {
        return NewStaticFramesChart(kMcsChartType, m, a, b);
    }
    static constexpr uint32_t kInternalJointCount = kDeltaPassiveCount;
    static constexpr int32_t kMissingInput = kRotaryDeltaMissingInput;
    static constexpr size_t kContextSize = KyP3D_3CdeltaY::kContextSize;

    static const uint16_t* DofCodes() { return KyP3D_3CdeltaY::DofCodes(); }
    static const uint16_t* InternalJointCodes() { return KyP3D_3CdeltaY::InternalJointCodes(); }
    // The closed form needs no platform mass: arm masses and drive inertias
    // alone are a model.
    static bool HasDynamicsModel(const Model&) { return true; }

    static int32_t Forward(const Model& m, CalcContext& context) { return KyP3D_3CdeltaY::Forward(m, context); }
    // A turned platform or angular motion: 0x98118159 unless the request's
    // orientation-reduction word is set, then the inverse of its translation.
    static int32_t Inverse(const Model& m, CalcContext& context);

    static constexpr std::array<uint32_t, 4> kLinkFrameGroups = KyP3D_3CdeltaY::kLinkFrameGroups;
    static void LinkFrames(const Model& m, const CalcContext& context, Frame3x4* links) {
        KyP3D_3CdeltaY::LinkFrames(m, context, links);
    }
    static void LinkStates(const Model& m, const CalcContext& context, FrameState* links) {
        KyP3D_3CdeltaY::LinkStates(m, context, links);
    }

    // ---- closed-form dynamics (N m; the closed form always has gravity) ----
    static constexpr bool kModelHoldsLinkBodies = true;
    // Drive torques at the DOF jets (to acceleration); the platform from the
    // forward. 0x98118120 where the force step is singular.
    static int32_t InverseDynamics(const Model& m, const CoordinateJet* theta, double* torques, CalcContext& context);
    // Accelerations for the torques into the jets' acceleration entries:
    // A^-1 (tau - tau0) with column i the torque change of a unit
    // acceleration of drive i. 0x98118120 for a singular A.
    static int32_t ForwardDynamics(const Model& m, const double* torques, CoordinateJet* jets, CalcContext& context);
    static int32_t DynamicsTerms(const Model& m, CalcContext& c, double* forces);
    static int32_t ForwardDynamicsTerms(const Model& m, CalcContext& c, const double* forces, CoordinateJet* jets);

    static RtSharedPtr<CTrafoCoreBase> CreateCore() { return MakeShared<CTrafoCore<KyP3D_3Cdelta>>(); }
};

// Compiled once, in objects/rows/delta_rows.cpp: a unit that names the core links that copy.
extern template class CTrafoCoreDynamics<KyP3D_3Cdelta>;
extern template class CTrafoCore<KyP3D_3Cdelta>;
