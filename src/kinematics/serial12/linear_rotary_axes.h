// A linear axis with a rotary axis in series.
//   KyS2D_XC: a carriage along x carries an arm of length L turned by C
//   about z; the tool point x = X + L cos C, y = L sin C (XY chart, the arm's
//   turn dropped). Two inverse solutions, the arm end on the +x side of the
//   C axis (Elbow 1) or on the -x side.
//   KyS2D_ZC: a slide along z and a turn about the same line; (Z, C) and the
//   ZC chart's (z, c) are the same, the inverse accepts only frames on the z
//   axis. While enabled, every validation couples actuator 1 to DOF 0 with
//   the configured factor.
//
// Links: 0 the base frame with the offset, 1 the slide, 2 the turn, 3 the
// tool end (XC: the arm's end).
#pragma once

#include "kinematics/base/trafo_core.h"
#include "kinematics/models/serial_dynamics.h"
#include "kinematics/models/two_axis_models.h"

#include <cstdint>

inline constexpr int32_t kXcArmPerpendicular = static_cast<int32_t>(0x98118FA6u);

struct KyS2D_XC {
    using Model = CXcModel;
    static constexpr uint32_t kClassId = 0x05010141;
    static constexpr uint32_t kDofCount = 2;
    static constexpr uint32_t kDofWord = 1;
    static constexpr uint32_t kMcsChartType = kMcsChartTypeXy;
    static constexpr bool kModelHoldsLinkBodies = true;
    static constexpr int32_t kMissingInput = static_cast<int32_t>(0x98118F38u);
    using Dynamics = SerialDynamics<KyS2D_XC, 2>;

    static const uint16_t* DofCodes();
    // Carriage, turn and arm multiplied up to jerk; the result is the tool
    // point's translation with its motion (the arm's turn dropped).
    static int32_t Forward(const Model& m, CalcContext& context);
    // |y| > L: 0x98118159; L^2 - y^2 <= 1e-8: 0x98118FA6 (the branches
    // meet); else X and C of the request's elbow. Nothing written on failure.
    static int32_t Inverse(const Model& m, CalcContext& context);
    // Elbow 1 while the arm points to +x (|C| < pi/2 after wrapping), else 2.
    static int32_t SolutionConfiguration(const Model& m, const double* positions, McsConfiguration* config);
    static void LinkFrames(const Model& m, const CalcContext& context, Frame3x4* links);
    static void LinkStates(const Model& m, const CalcContext& context, FrameState* links);
    static int32_t EvaluateLinkFrames(const Model& m, const CoordinateJet* jets, FrameState* local);
    static int32_t EvaluateForwardState(const Model& m, CalcContext& context);

    static int32_t DynamicsTerms(const Model& m, CalcContext& c, double* forces) {
        return Dynamics::InverseDynamics(m, c.dofJets, forces != nullptr ? forces : c.dofForces, Twist{}, c);
    }
    static int32_t ForwardDynamicsTerms(const Model& m, CalcContext& c, const double* forces, CoordinateJet* jets) {
        return Dynamics::ForwardDynamics(m, forces, jets, Twist{}, c);
    }
    static RtSharedPtr<CTrafoCoreBase> CreateCore() { return MakeShared<CTrafoCore<KyS2D_XC>>(); }
};

struct KyS2D_ZC {
    using Model = CZcModel;
    static constexpr uint32_t kClassId = 0x0501011D;
    static constexpr uint32_t kDofCount = 2;
    static constexpr uint32_t kMcsChartType = kMcsChartTypeZc;
    static constexpr bool kModelHoldsLinkBodies = true;
    static constexpr int32_t kMissingInput = static_cast<int32_t>(0x98118F6Fu);
    using Dynamics = SerialDynamics<KyS2D_ZC, 2>;

    static const uint16_t* DofCodes();
    // (Z, C) -> the joint frame state through the slot's ZC chart.
    static int32_t Forward(const Model& m, CalcContext& context);
    // Origin off the z axis by more than 1e-8: 0x98118159; else z and the
    // turn about z.
    static int32_t Inverse(const Model& m, CalcContext& context);
    // Kind 5 and the turns of C.
    static int32_t SolutionConfiguration(const Model& m, const double* positions, McsConfiguration* config);
    static void LinkFrames(const Model& m, const CalcContext& context, Frame3x4* links);
    static void LinkStates(const Model& m, const CalcContext& context, FrameState* links);
    static int32_t EvaluateLinkFrames(const Model& m, const CoordinateJet* jets, FrameState* local);
    static int32_t EvaluateForwardState(const Model& m, CalcContext& context);

    static int32_t DynamicsTerms(const Model& m, CalcContext& c, double* forces) {
        return Dynamics::InverseDynamics(m, c.dofJets, forces != nullptr ? forces : c.dofForces, Twist{}, c);
    }
    static int32_t ForwardDynamicsTerms(const Model& m, CalcContext& c, const double* forces, CoordinateJet* jets) {
        return Dynamics::ForwardDynamics(m, forces, jets, Twist{}, c);
    }
    static RtSharedPtr<CTrafoCoreBase> CreateCore() { return MakeShared<CTrafoCore<KyS2D_ZC>>(); }
};

// Compiled once, in objects/rows/two_axis_rows.cpp: a unit that names one of these cores links that copy.
extern template class CTrafoCoreDynamics<KyS2D_XC>;
extern template class CTrafoCore<KyS2D_XC>;
extern template class CTrafoCoreDynamics<KyS2D_ZC>;
extern template class CTrafoCore<KyS2D_ZC>;
