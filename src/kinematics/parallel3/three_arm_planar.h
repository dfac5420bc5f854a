// The three-arm rotary planar machine: three rotary drives move a platform
// in the xy-plane and turn it about z (the XYC chart). Drives 1 and 2 at
// (-d, 0) and (d, 0) form a five-bar: inner arms L to the elbows
// E1 = (-d - L cos q1, -L sin q1), E2 = (d + L cos q2, -L sin q2), outer arms
// M to the platform joints (-t/2, 0) and (t/2, 0). A bell crank on E2 with
// two arms of |(ox, oy)| at the joint angle beta carries a third outer arm
// M, parallel to outer arm 2, to the platform joint (t/2 - ox, oy); drive 3
// at D3 turns the crank's end P through its arm L3 (E3 = D3 + L3 (cos q3,
// sin q3)) and a link M3.
//
// Positions only: the forward writes the pose (zero twists), the inverse
// the drive positions, and the Jacobians answer empty (the determinant the
// NaN marker) rather than a zero matrix that would read as singular.
// Configuration: the branch word 1 keeps drive 3 at or above the angle
// gamma of its line to P in the inverse, any other value (a missing record
// too) at or below it. Passive joints: the elbow angles of arms 1, 2 and 3,
// the bell crank's turn and the platform's turn against outer arm 2.
#pragma once

#include "kinematics/models/three_arm_planar_model.h"
#include "kinematics/parallel3/parallel_family.h"

#include <cstdint>

inline constexpr int32_t kThreeArmPlanarMissingInput = static_cast<int32_t>(0x98118FB1u);
// Two circles of the linkage without two common points (an arm cannot
// reach), or the forward closure did not converge.
inline constexpr int32_t kThreeArmPlanarNoSolution = static_cast<int32_t>(0x98114C00u);

struct KyP3D_3C : KyParallelFamily {
    using Model = CThreeArmPlanarModel;
    static constexpr uint32_t kClassId = 0x05010106;
    static constexpr uint32_t kDofCount = 3;
    static constexpr uint32_t kMcsChartType = 770;
    static constexpr int32_t kMissingInput = kThreeArmPlanarMissingInput;
    static constexpr uint32_t kInternalJointCount = 5;
    // Base, eight links at rest, the platform.
    static constexpr uint32_t kLinkFrameCount = 10;
    static constexpr bool kNoJacobian = true;

    static const uint16_t* DofCodes();
    static const uint16_t* InternalJointCodes();
    // With the position flag: the platform pose (SolveForwardPose) and the
    // passive joints; the frame state is kept on failure.
    static int32_t Forward(const Model& m, CalcContext& context);
    // With the position flag: the drive positions on the context record's
    // branch (SolveInversePose) and the passive joints. The orientation is
    // not tested: C is a coordinate of this machine.
    static int32_t Inverse(const Model& m, CalcContext& context);

    // P from E2 and E3, then the closure of the three outer arms from the
    // start (0, -900) without rotation: at most 50 steps until the squared
    // distance errors sum below 1e-6. 0x98114C00 when P has no two points or
    // the closure does not converge (pose kept).
    static int32_t SolveForwardPose(const Model& m, const double* q, Frame3x4& pose);
    // Elbows 1 and 2 (the outer and inner crossing), P = E2 + Rz(-beta)(P3 -
    // P2), elbow 3 (the smaller x) mirrored about gamma onto the branch and
    // wrapped into [-pi, pi). 0x98114C00 at the first arm that cannot reach:
    // nothing written for arms 1 and 2, q1 and q2 kept for arm 3. Positions
    // only.
    static int32_t SolveInversePose(const Model& m, const Frame3x4& pose, const McsConfiguration* config,
                                    CoordinateJet* q);
    // The branch of drive 3 at the positions: 1 when gamma < q3 (P from the
    // forward's choice), else 2. 0x98114C00 (record kept) when P has no two
    // points; a null record is only checked.
    static int32_t DetermineAssemblyMode(const Model& m, const double* q, McsConfiguration* config);
    static int32_t SolutionConfiguration(const Model& m, const double* q, McsConfiguration* config) {
        return DetermineAssemblyMode(m, q, config);
    }
    // The five passive joints at the positions and the platform pose (acos
    // arguments clamped to [-1, 1]); 0x98114C00 (nothing written) when P has
    // no two points.
    static int32_t ComputePassiveJoints(const Model& m, const double* q, const Frame3x4& pose, double* out);

    static RtSharedPtr<CTrafoCoreBase> CreateCore() { return MakeShared<CTrafoCore<KyP3D_3C>>(); }
};

// Compiled once, in objects/rows/delta_rows.cpp: a unit that names the core links that copy.
extern template class CTrafoCoreDynamics<KyP3D_3C>;
extern template class CTrafoCore<KyP3D_3C>;
