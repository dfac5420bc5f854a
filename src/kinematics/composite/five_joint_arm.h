// The five-joint composite arm KyS5D_CBBBC on the shared core
// CTrafoCore<Class>: a base turn, three parallel pitch joints and a flange
// turn (five_joint_arm_model.h), with the closed-form forward and inverse to
// jerk, link frames that follow the forward, its XYZcBcC chart and the
// Newton-Euler dynamics of SerialDynamics over seven links. A chain builds
// it for a recognised run of joints (composite_arm_builders.h); it has no
// class-factory entry.
//
// Links: 0 the base frame with the offset vector behind it, 1 to 5 the joint
// links, 6 the tool end (identity before the tool frame).
#pragma once

#include "charts/base/mcs_chart.h"
#include "kinematics/base/trafo_core.h"
#include "kinematics/composite/five_joint_arm_model.h"
#include "kinematics/models/serial_dynamics.h"

#include <cstdint>

inline constexpr int32_t kCbbbcMissingInput = static_cast<int32_t>(0x98118F5Fu);
inline constexpr uint32_t kCbbbcChartType = 1294;

struct KyS5D_CBBBC {
    using Model = CKyS5dCbbbcModel;
    using Dynamics = SerialDynamics<KyS5D_CBBBC, kCbbbcJointCount>;
    static constexpr uint32_t kDofCount = kCbbbcJointCount;
    static constexpr uint32_t kMcsChartType = kCbbbcChartType;
    static constexpr bool kModelHoldsLinkBodies = true;
    static constexpr int32_t kMissingInput = kCbbbcMissingInput;

    static const uint16_t* DofCodes();
    static int32_t Forward(const Model& m, CalcContext& c);
    // The closed form of the context's highest order on the record's
    // branches (half[0] 1: the other elbow; half[1] 0 automatic, 1 front,
    // else back); the jets are written only when every step succeeded.
    static int32_t Inverse(const Model& m, CalcContext& c);
    // The same on a target of the arm's own base, orders 0 .. top into `q`.
    static int32_t InverseJets(const Model& m, const FrameState& target, const McsConfiguration* config, int top,
                               CoordinateJet* q);
    // Elbow (half[0]: 1 for a negative wrapped q2), front (half[1]: 1 when
    // the wrist lies ahead of the base axis), turns of the pitch sum in
    // turns[1]; of the joints turned by their directions.
    static int32_t SolutionConfiguration(const Model& m, const double* positions, McsConfiguration* config);
    static bool HasDynamicsModel(const Model& m) { return m.HasDynamicsParameters(); }

    // The joint links' local states for the signed jets (each relative to
    // the link before) and the end (identity).
    static void JointLinkStates(const Model& m, const CoordinateJet* q, FrameState* joints, FrameState& end);
    static void LinkFrames(const Model& m, const CalcContext& c, Frame3x4* links);
    static void LinkStates(const Model& m, const CalcContext& c, FrameState* links);
    static int32_t EvaluateLinkFrames(const Model& m, const CoordinateJet* jets, FrameState* local);
    static int32_t EvaluateForwardState(const Model& m, CalcContext& c);
    // The torque about the joint's axis, turned with the joint's direction.
    static double JointForce(const Model& m, uint32_t joint, const Twist& wrench);
    static int32_t DynamicsTerms(const Model& m, CalcContext& c, double* forces);
    static int32_t ForwardDynamicsTerms(const Model& m, CalcContext& c, const double* forces, CoordinateJet* jets);

    // A chart of the class's type on every call, set up by ConfigureChart
    // when `m` is given (a valid model).
    static RtSharedPtr<CMcsChart> CreateChart(const Model* m, const Frame3x4& first, const Frame3x4& second);
    // The reference frames and the parameters (-lateral offset, the base
    // axis in the first frame's plane) of a chart of the class's type.
    static void ConfigureChart(const Model& m, const Frame3x4& first, const Frame3x4& second, CMcsChart& chart);
    // The chart the workspace grid samples in: one of the class's type,
    // set up for two identity frames while the model is valid.
    static RtSharedPtr<CMcsChart> CreateWorkspaceChart(CTrafoCore<KyS5D_CBBBC>& core);

    static RtSharedPtr<CTrafoCore<KyS5D_CBBBC>> CreateCore();
};

// The chart of a core's active model; unconfigured without one.
RtSharedPtr<CMcsChart> CreateCbbbcChart(CTrafoCore<KyS5D_CBBBC>& core, const Frame3x4& first,
                                        const Frame3x4& second);

// Compiled once, in five_joint_arm.cpp: a unit that names the core links that copy.
extern template class CTrafoCoreDynamics<KyS5D_CBBBC>;
extern template class CTrafoCore<KyS5D_CBBBC>;
