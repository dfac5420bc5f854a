// The four-axis classes whose first axis is a linear X, on the shared core
// CTrafoCore<Class>: the Cartesian machine with a radial arm on C
// (KyS4D_XYZC), the X carriage carrying Z, C and a radial X (KyS4D_XZCX),
// and the X carriages with a horizontal arm and a tool turn: Z below the
// arm (KyS4D_XZCC) or at its end (KyS4D_XCZC). The first two forward
// through the context slot's XYZC chart, the arms as a JointChain4.
//
// Links as the other four-axis classes: 0 the base frame with the offset
// vector behind it, 1 to 4 the joint links, 5 the arm end, then the tool.
#pragma once

#include "kinematics/serial4/four_axes.h"

#include <cstdint>

inline constexpr int32_t kXyzcMissingInput = static_cast<int32_t>(0x98118F87u);
inline constexpr int32_t kXzcxMissingInput = static_cast<int32_t>(0x98118F79u);
inline constexpr uint32_t kXyzcClassId = 0x05010174;
inline constexpr int32_t kXyzcNoDynamics = static_cast<int32_t>(0x98118120u);
inline constexpr uint32_t kXzcxClassId = 0x0501010B;
inline constexpr int32_t kXzccMissingInput = static_cast<int32_t>(0x98118FA6u);
inline constexpr int32_t kXczcMissingInput = static_cast<int32_t>(0x98118FA7u);
inline constexpr uint32_t kXzccClassId = 0x05010064;
inline constexpr uint32_t kXczcClassId = 0x05010053;

// X1, Z, C, X2 with the C axis at p = CAxisOffsetY along y:
// Tx(X1) Tz(Z) Ty(p) Rz(C) Tx(X2).
struct KyS4D_XZCX : FourAxisClass<KyS4D_XZCX, CS4dXzcxModel, kXzcxMissingInput>, FourAxisDynamics<KyS4D_XZCX> {
    static const uint16_t* DofCodes();
    // (X1 + X2 cos C, p + X2 sin C, Z, C) through the slot's chart.
    static int32_t Forward(const Model& m, CalcContext& c);
    // No tilting rates; a tilt of the pose itself is dropped. 0x9811815C
    // where X2 runs parallel to X1 (c at 0 or +-pi); nothing written on
    // failure.
    static int32_t Inverse(const Model& m, CalcContext& c);
    // Kind 5, turns of C; the branch stays.
    static int32_t SolutionConfiguration(const Model& m, const double* positions, McsConfiguration* config);
    static bool HasDynamicsModel(const Model& m) { return m.HasDynamicsParameters(); }
    static void JointLinkStates(const Model& m, const CoordinateJet* q, FrameState* joints, FrameState& end);
};

// X, Y, Z slides, C about z and the arm L: Tx(X) Ty(Y) Tz(Z) Rz(C) Tx(L).
struct KyS4D_XYZC : FourAxisClass<KyS4D_XYZC, CS4dXyzcModel, kXyzcMissingInput> {
    static const uint16_t* DofCodes();
    // (X + L cos C, Y + L sin C, Z, C) through the slot's chart.
    static int32_t Forward(const Model& m, CalcContext& c);
    // A target with a vertical tool z axis pointing up; X = x - L cos c,
    // Y = y - L sin c, Z = z, C = c.
    static int32_t Inverse(const Model& m, CalcContext& c);
    static bool HasDynamicsModel(const Model&) { return false; }
    // No inverse dynamics to build a mass matrix from: the accelerations
    // are cleared and the request refused (0x98118120).
    static int32_t ForwardDynamicsTerms(const Model& m, CalcContext& c, const double* forces, CoordinateJet* jets);
    static void JointLinkStates(const Model& m, const CoordinateJet* q, FrameState* joints, FrameState& end);
};

// X, Z, C1, C2 with the arm L between the C axes: Tx(X) Tz(Z) Rz(C1)
// Tx(L) Rz(C2). The flange (X + L cos C1, L sin C1, Z, C1 + C2).
struct KyS4D_XZCC : FourAxisClass<KyS4D_XZCC, CS4dXzccModel, kXzccMissingInput>, FourAxisDynamics<KyS4D_XZCC> {
    static const uint16_t* DofCodes();
    static int32_t Forward(const Model& m, CalcContext& c);
    // An upright target without tilting rates and |y| <= L, else
    // 0x98118159; 0x98118FA6 unless L^2 - y^2 > 1e-8. The arm on the
    // record's branch (1: towards -x); nothing written on failure.
    static int32_t Inverse(const Model& m, CalcContext& c);
    // Kind 5, branch 1 for |C1| > pi/2 (else 2), turns of C1 + C2.
    static int32_t SolutionConfiguration(const Model& m, const double* positions, McsConfiguration* config);
    static bool HasDynamicsModel(const Model& m) { return m.HasDynamicsParameters(); }
    static void JointLinkStates(const Model& m, const CoordinateJet* q, FrameState* joints, FrameState& end);
};

// X, C1, Z, C2 with Z and C2 at the arm's end: Tx(X) Rz(C1) Tx(L) Tz(Z)
// Rz(C2). As XZCC, with 0x98118FA7 unless L^2 - y^2 > 1e-6.
struct KyS4D_XCZC : FourAxisClass<KyS4D_XCZC, CS4dXczcModel, kXczcMissingInput>, FourAxisDynamics<KyS4D_XCZC> {
    static const uint16_t* DofCodes();
    static int32_t Forward(const Model& m, CalcContext& c);
    static int32_t Inverse(const Model& m, CalcContext& c);
    static int32_t SolutionConfiguration(const Model& m, const double* positions, McsConfiguration* config);
    static bool HasDynamicsModel(const Model& m) { return m.HasDynamicsParameters(); }
    static void JointLinkStates(const Model& m, const CoordinateJet* q, FrameState* joints, FrameState& end);
};

// The core of a class of this file by its class id; empty for any other.
RtSharedPtr<CTrafoCoreBase> CreateLinearFourAxisCore(uint32_t classId);

// Compiled once, in objects/rows/four_axis_linear_rows.cpp: a unit that names one of these cores links that copy.
extern template class CTrafoCoreDynamics<KyS4D_XZCX>;
extern template class CTrafoCore<KyS4D_XZCX>;
extern template class CTrafoCoreDynamics<KyS4D_XYZC>;
extern template class CTrafoCore<KyS4D_XYZC>;
extern template class CTrafoCoreDynamics<KyS4D_XZCC>;
extern template class CTrafoCore<KyS4D_XZCC>;
extern template class CTrafoCoreDynamics<KyS4D_XCZC>;
extern template class CTrafoCore<KyS4D_XCZC>;
