// The two-arm picker: a planar five-bar in the XY chart. Drives at (-D, 0)
// and (+D, 0) turn inner arms of length L1; outer arms of length L2 end at
// TCP -/+ (T/2, 0) on a platform that does not turn. Drive 2 turns
// clockwise seen from +z (mirrored). The forward takes the closure with the
// smaller y; the inverse the elbow-up root of each arm (elbow mode 2).
// Passive joints: elbow 1, platform joint 1, elbow 2, platform joint 2.
#pragma once

#include "kinematics/models/picker_model.h"
#include "kinematics/parallel3/parallel_family.h"

#include <array>
#include <cstdint>

// The force matrix of the two outer arms (6 x 6 by rows) at their absolute
// angles; false with the matrix unset when they are parallel
// (|sin(phi_a + phi_b)| <= 1e-12).
bool BuildPickerForceMatrix(double phiA, double phiB, double* matrix);

inline constexpr int32_t kPickerMissingInput = static_cast<int32_t>(0x98118FBFu);

struct KyP2D_2Cpicker : KyParallelFamily {
    using Model = CPickerModel;
    static constexpr uint32_t kClassId = 0x05010006;
    static constexpr uint32_t kDofCount = 2;
    static constexpr uint32_t kDofWord = 4;
    static constexpr uint32_t kMcsChartType = kMcsChartTypeXy;
    static constexpr uint32_t kInternalJointCount = 4;
    static constexpr int32_t kMissingInput = kPickerMissingInput;

    static const uint16_t* DofCodes();
    static const uint16_t* InternalJointCodes();
    // The closed-form torques need no masses.
    static bool HasDynamicsModel(const Model&) { return true; }

    // The five-bar closure of the highest requested order through the
    // slot's XY chart (0x98118158 without one); no order: the preset
    // translation (0, -(L1 + L2) / 2).
    static int32_t Forward(const Model& m, CalcContext& context);
    // Both arms in reach, an unturned frame in the plane and a planar
    // translation, else 0x98118159 and nothing written; then both arms.
    static int32_t Inverse(const Model& m, CalcContext& context);
    // Elbow modes (1: elbow angle < 0, else 2) at the drive positions,
    // without a context; 0x98118158 when the forward fails.
    static int32_t SolutionConfiguration(const Model& m, const double* positions, McsConfiguration* config);

    // The two torques (N m) the drives deliver for the TCP motion in the
    // mechanism frame state, by d'Alembert over the uniform inner and outer
    // rods, the link masses at the elbows, the Tcp mass at the platform and
    // the drive inertia, gravity along -y; zeros with the failure of an
    // arm's solution, and 0x98118120 when the outer arms are parallel.
    static int32_t ComputeJointTorques(const Model& m, const FrameState& s, double* torques);
    static int32_t DynamicsTerms(const Model& m, CalcContext& context, double* forces);
    // The TCP (x, y) jets of the drive jets up to `order`.
    static int32_t ForwardJets(const Model& m, const CoordinateJet* q, int order, CoordinateJet* xy);
    // The drive jets up to `order` of the TCP jets.
    static int32_t InverseJets(const Model& m, const CoordinateJet* xy, int order, CoordinateJet* q);
    // e1, p1, e2, p2 at the drive angles and TCP. Always 0.
    static int32_t ComputePassiveJoints(const Model& m, const double* q, double x, double y, double* out);

    // Link frames: arm 1 (inner arm, elbow, platform joint), arm 2 the
    // same, the TCP; each arm a branch from the base.
    static constexpr std::array<uint32_t, 3> kLinkFrameGroups = {3, 3, 1};
    // Local poses of frames 1 .. 7 at the drive angles and the kinematic
    // TCP pose (its tool left to the caller); 0x98118FBF without output.
    static int32_t GetLinkFrames(const Model& m, const double* q, const Frame3x4& tcp, Frame3x4* links);
    static void LinkFrames(const Model& m, const CalcContext& context, Frame3x4* links);
    static void LinkStates(const Model& m, const CalcContext& context, FrameState* links);

    static RtSharedPtr<CTrafoCoreBase> CreateCore() { return MakeShared<CTrafoCore<KyP2D_2Cpicker>>(); }
};

// Compiled once, in objects/rows/parallel_two_axis_rows.cpp: a unit that names the core links that copy.
extern template class CTrafoCoreDynamics<KyP2D_2Cpicker>;
extern template class CTrafoCore<KyP2D_2Cpicker>;
