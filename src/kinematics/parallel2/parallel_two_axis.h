// What the planar parallel two-axis classes share on CTrafoCore<Class>: the
// class frame (two DOFs, the XY chart, no dynamics model, all-zero link
// bodies, so the core's link records write only link 0 and the last link
// and the dynamics answer as for a massless node; without a configuration
// hook GetSolutionConfiguration only reports whether the model is valid),
// and the jet pieces their closed forms are made of.
#pragma once

#include "kinematics/base/chart_conversion.h"
#include "kinematics/base/trafo_core.h"
#include "kinematics/models/parallel_two_axis_models.h"
#include "kinematics/kernels/jet_orders.h"

#include <cstdint>

inline constexpr int32_t kParallelOutOfReach = static_cast<int32_t>(0x98118159u);
inline constexpr int32_t kParallelUnreachableDofs = static_cast<int32_t>(0x98118158u);

template <class Self, class M, int32_t Missing>
struct ParallelTwoAxisClass {
    using Model = M;
    static constexpr uint32_t kDofCount = 2;
    static constexpr uint32_t kMcsChartType = kMcsChartTypeXy;
    static constexpr bool kModelHoldsLinkBodies = true;
    static constexpr int32_t kMissingInput = Missing;
    static bool HasDynamicsModel(const Model&) { return false; }
    static RtSharedPtr<CTrafoCoreBase> CreateCore() { return MakeShared<CTrafoCore<Self>>(); }
};

// An unturned frame in the base's XY plane moving without turn or z part.
bool IsPlanarTranslationState(const FrameState& state);
// X and Y (orders below `top`) converted as the XY chart does into the
// context's mechanism frame state; 0.
int32_t PlanarChartForward(CalcContext& context, int top, const CoordinateJet& x, const CoordinateJet& y);
// X, Y := rows of `a` times (q1, q2), order by order, X's value less
// `xShift`, converted as the XY chart does (nothing without a requested order).
int32_t LinearPlanarForward(CalcContext& context, const double (&a)[2][2], double xShift);
// 0x98118159 unless a planar translation; then q1, q2 := rows of `a` times
// (X, Y) for the requested orders, both values plus `shift`.
int32_t LinearPlanarInverse(CalcContext& context, const double (&a)[2][2], double shift);
// X and Y of a frame state's chart jets, orders below `top`, the others 0.
void PlanarJetsOf(const FrameState& state, int top, CoordinateJet& x, CoordinateJet& y);
// The orders from `top` on set to 0.
void ClearOrdersFrom(CoordinateJet& jet, int top);
// sqrt(r^2 - x^2) with the orders below `top`, all 0 when the radicand is
// not positive and the rates 0 where the leg is 0 (no division by it).
CoordinateJet LegJet(double r, const CoordinateJet& x, int top);
// acos of x with the orders below `top`, the value clamped as AcosClamped
// does (NaN beyond 1 + 1e-8).
CoordinateJet AcosJet(const CoordinateJet& x, int top);
// n / d up to jerk.
CoordinateJet QuotientJet(const CoordinateJet& n, const CoordinateJet& d);
