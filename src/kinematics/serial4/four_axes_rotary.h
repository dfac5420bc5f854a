// The serial four-axis arm turning about z at its base on the shared core
// CTrafoCore<Class>: KyS4D_CCZC, two arms about z, a flange slide along z
// and a flange turn, with the closed-form forward and inverse to jerk, its
// link frames and the Newton-Euler dynamics of SerialDynamics over six links.
#pragma once

#include "kinematics/models/four_axis_rotary_models.h"
#include "kinematics/serial4/four_axes.h"

#include <cstdint>

inline constexpr int32_t kCczcMissingInput = static_cast<int32_t>(0x98118FA9u);
inline constexpr uint32_t kCczcClassId = 0x0501002A;

// q1, q2, q3, q4: Rz(q1) Tx(l1) Rz(q2) Tx(l2) Tz(q3) Rz(q4).
struct KyS4D_CCZC : FourAxisClass<KyS4D_CCZC, CS4dCczcModel, kCczcMissingInput>, FourAxisDynamics<KyS4D_CCZC> {
    static const uint16_t* DofCodes();
    static int32_t Forward(const Model& m, CalcContext& c);
    // The workspace check, then the two-link solution on the branch of the
    // context's record (1: negative q2), q3 the height and q4 the rest of
    // the heading wrapped into [-pi, pi); nothing written on failure.
    static int32_t Inverse(const Model& m, CalcContext& c);
    static int32_t SolutionConfiguration(const Model& m, const double* positions, McsConfiguration* config);
    static bool HasDynamicsModel(const Model& m) { return m.HasDynamicsParameters(); }
    static void JointLinkStates(const Model& m, const CoordinateJet* q, FrameState* joints, FrameState& end);
    // The jets with the elbow on the requested branch: when it differs, q1
    // and q2 take the other elbow to the same flange and q4 keeps its
    // heading; the rates are copies of the input.
    static int32_t ConvertToConfiguration(const Model& m, const CoordinateJet* in, const McsConfiguration& requested,
                                          CoordinateJet* out);
};

// ConvertToConfiguration of a core's active model; 0x98110712 without one.
int32_t ConvertCczcToConfiguration(CTrafoCore<KyS4D_CCZC>& core, const CoordinateJet* in,
                                   const McsConfiguration& requested, CoordinateJet* out);
