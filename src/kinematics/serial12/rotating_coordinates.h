// KyS2D_refXC: a linear axis (q1) carries the tool point along a line past
// the centre of a rotary axis (q2 about z) that turns the part; the machine
// coordinates x, y (XY chart) are the tool point's on the turning part:
// with a = c0 - q1 (c0 the centre position, e the line's offset),
// x = a cos q2 + e sin q2, y = -a sin q2 + e cos q2. Elbow 1 is the solution
// with q1 < c0. No dynamics.
//
// Links: 0 the base frame with the offset, 1 the part's turn Rz(-q2), 2 the
// tool point on the part (c0 - q1, e, 0), 3 the tool.
#pragma once

#include "kinematics/base/trafo_core.h"
#include "kinematics/models/two_axis_models.h"

#include <cstdint>

struct KyS2D_refXC {
    using Model = CRefXcModel;
    static constexpr uint32_t kClassId = 0x05010098;
    static constexpr uint32_t kDofCount = 2;
    static constexpr uint32_t kDofWord = 1;
    static constexpr uint32_t kMcsChartType = kMcsChartTypeXy;
    static constexpr bool kModelHoldsLinkBodies = true;
    static constexpr int32_t kMissingInput = static_cast<int32_t>(0x98118FB7u);

    static const uint16_t* DofCodes();
    // The tool point's jets on the part (the inverse of slide then turn)
    // through the slot's chart, every order to jerk.
    static int32_t Forward(const Model& m, CalcContext& context);
    // x^2 + y^2 < e^2: 0x98118159. 0x98118FB7 when the root term is negative
    // or NaN, or is 0 with a derivative order asked for (the rates are
    // undefined there). Nothing written on failure.
    static int32_t Inverse(const Model& m, CalcContext& context);
    // Elbow 1 while c0 > q1, else 2.
    static int32_t SolutionConfiguration(const Model& m, const double* positions, McsConfiguration* config);
    static void LinkFrames(const Model& m, const CalcContext& context, Frame3x4* links);
    static void LinkStates(const Model& m, const CalcContext& context, FrameState* links);
    static bool HasDynamicsModel(const Model&) { return false; }
    static RtSharedPtr<CTrafoCoreBase> CreateCore() { return MakeShared<CTrafoCore<KyS2D_refXC>>(); }
};

// Compiled once, in objects/rows/two_axis_rows.cpp: a unit that names the core links that copy.
extern template class CTrafoCoreDynamics<KyS2D_refXC>;
extern template class CTrafoCore<KyS2D_refXC>;
