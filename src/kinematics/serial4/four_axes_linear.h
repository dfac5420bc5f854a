// The four-axis classes whose first axis is a linear X, on the shared core
// CTrafoCore<Class>: the Cartesian machine with a radial arm on C
// (KyS4D_XYZC). Its forward converts through the context slot's XYZC chart.
//
// Links as the other four-axis classes: 0 the base frame with the offset
// vector behind it, 1 to 4 the joint links, 5 the arm end, then the tool.
#pragma once

#include "kinematics/serial4/four_axes.h"

#include <cstdint>

inline constexpr int32_t kXyzcMissingInput = static_cast<int32_t>(0x98118F87u);
inline constexpr uint32_t kXyzcClassId = 0x05010174;

// X, Y, Z slides, C about z and the arm L: Tx(X) Ty(Y) Tz(Z) Rz(C) Tx(L).
struct KyS4D_XYZC : FourAxisClass<KyS4D_XYZC, CS4dXyzcModel, kXyzcMissingInput> {
    static const uint16_t* DofCodes();
    // (X + L cos C, Y + L sin C, Z, C) through the slot's chart.
    static int32_t Forward(const Model& m, CalcContext& c);
    // A target with a vertical tool z axis pointing up; X = x - L cos c,
    // Y = y - L sin c, Z = z, C = c.
    static int32_t Inverse(const Model& m, CalcContext& c);
    static bool HasDynamicsModel(const Model&) { return false; }
    static void JointLinkStates(const Model& m, const CoordinateJet* q, FrameState* joints, FrameState& end);
};

// The core of a class of this file by its class id; empty for any other.
RtSharedPtr<CTrafoCoreBase> CreateLinearFourAxisCore(uint32_t classId);
