// KyS2D_XY: two slides moving a point in the xy-plane, axis 1 along x,
// axis 2 along (-sin a, cos a, 0) with a the skew angle (0: a plain XY
// table). Machine coordinates x, y of the XY chart; the machine pose has no
// rotation and z = 0, and the inverse accepts only such poses.
//
// Links: 0 the base frame with the offset, 1 slide 1, 2 slide 2 (along its
// own direction in the poses, the frame states and the dynamics), 3 the
// tool.
#pragma once

#include "kinematics/base/trafo_core.h"
#include "kinematics/models/serial_dynamics.h"
#include "kinematics/models/two_axis_models.h"

#include <cstdint>

struct KyS2D_XY {
    using Model = CXyModel;
    static constexpr uint32_t kClassId = 0x0501007D;
    static constexpr uint32_t kDofCount = 2;
    static constexpr uint32_t kMcsChartType = kMcsChartTypeXy;
    static constexpr bool kModelHoldsLinkBodies = true;
    static constexpr int32_t kMissingInput = static_cast<int32_t>(0x98118FC0u);
    using Dynamics = SerialDynamics<KyS2D_XY, 2>;

    static const uint16_t* DofCodes();
    // Direction of axis k (0, 1) in the base frame's axes.
    static Vec3 AxisDirection(const Model& m, uint32_t k);
    // DOF jets -> x, y -> the joint frame state through the slot's chart.
    static int32_t Forward(const Model& m, CalcContext& context);
    // 0x98118159 unless a planar translation; then x, y -> q1, q2.
    static int32_t Inverse(const Model& m, CalcContext& context);
    static void LinkFrames(const Model& m, const CalcContext& context, Frame3x4* links);
    static void LinkStates(const Model& m, const CalcContext& context, FrameState* links);
    static int32_t EvaluateLinkFrames(const Model& m, const CoordinateJet* jets, FrameState* local);
    static int32_t EvaluateForwardState(const Model& m, CalcContext& context);
    // Slide k takes up the link force along its own direction.
    static double JointForce(const Model& m, uint32_t joint, const Twist& wrench);

    static int32_t DynamicsTerms(const Model& m, CalcContext& c, double* forces) {
        return Dynamics::InverseDynamics(m, c.dofJets, forces != nullptr ? forces : c.dofForces, Twist{}, c);
    }
    static int32_t ForwardDynamicsTerms(const Model& m, CalcContext& c, const double* forces, CoordinateJet* jets) {
        return Dynamics::ForwardDynamics(m, forces, jets, Twist{}, c);
    }
    static RtSharedPtr<CTrafoCoreBase> CreateCore() { return MakeShared<CTrafoCore<KyS2D_XY>>(); }
};

// Compiled once, in objects/rows/two_axis_rows.cpp: a unit that names the core links that copy.
extern template class CTrafoCoreDynamics<KyS2D_XY>;
extern template class CTrafoCore<KyS2D_XY>;
