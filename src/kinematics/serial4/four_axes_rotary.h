// The serial four-axis machines turning about z at their base on the shared
// core CTrafoCore<Class>: KyS4D_CCZC, two arms about z, a flange slide along
// z and a flange turn; KyS4D_CZXC, a Z slide and a sideways set-off X slide
// on C with a tool turn. Each gives the closed-form forward and inverse to
// jerk, its link frames and the Newton-Euler dynamics of SerialDynamics over
// six links.
#pragma once

#include "kinematics/models/four_axis_rotary_models.h"
#include "kinematics/serial4/four_axes.h"

#include <cstdint>

inline constexpr int32_t kCczcMissingInput = static_cast<int32_t>(0x98118FA9u);
inline constexpr uint32_t kCczcClassId = 0x0501002A;
inline constexpr int32_t kCzxcMissingInput = static_cast<int32_t>(0x98118FA8u);
inline constexpr int32_t kCzxcOnTheAxis = static_cast<int32_t>(0x98118158u);
inline constexpr uint32_t kCzxcClassId = 0x0501005F;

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

// The core's elbow change (its DOF side's FlipSolutionBranch); 0x98110712
// without a valid model.
int32_t ConvertCczcToConfiguration(CTrafoCore<KyS4D_CCZC>& core, const CoordinateJet* in,
                                   const McsConfiguration& requested, CoordinateJet* out);

// C, Z, X, C: Rz(q1) Tz(q2) T(q3, -a, 0) Rz(q4), the forward through the
// four-joint chain evaluator. Two solutions per flange: configuration 2 with
// q3 >= 0, configuration 1 with q3 < 0 and C turned by 2 atan2(|q3|, a).
struct KyS4D_CZXC : FourAxisClass<KyS4D_CZXC, CS4dCzxcModel, kCzxcMissingInput>, FourAxisDynamics<KyS4D_CZXC> {
    static const uint16_t* DofCodes();
    // 0x98118158 unless |q3| > 1e-8: the flange on the circle of radius a
    // has no defined C rate.
    static int32_t Forward(const Model& m, CalcContext& c);
    // The workspace check, then q3 from rho^2 - a^2 (not above 1e-6:
    // 0x98118FA8), q1 = atan2(y, x) + atan2(a, q3), q4 the rest of the
    // heading; the record's configuration 1 takes the other solution. q1 and
    // q4 wrapped into [-pi, pi). Nothing written on failure.
    static int32_t Inverse(const Model& m, CalcContext& c);
    static int32_t SolutionConfiguration(const Model& m, const double* positions, McsConfiguration* config);
    // A commit, the Jacobians, the link records and the dynamics keep to
    // q3 > 1e-8 (else 0x98118158): configuration 1 is a pose to reach, not
    // one to hold.
    static int32_t CheckStrictDomain(const Model& m, const CoordinateJet* q);
    static bool HasDynamicsModel(const Model& m) { return m.HasDynamicsParameters(); }
    static void JointLinkStates(const Model& m, const CoordinateJet* q, FrameState* joints, FrameState& end);
    // The branch change of the DOF side: nothing to move, nothing written.
    static int32_t ConvertToConfiguration(const Model&, const CoordinateJet*, const McsConfiguration&, CoordinateJet*) {
        return 0;
    }
};

// The class's branch change (its DOF side's FlipSolutionBranch) answers only
// whether the core has an active model (0 or 0x98110712); `out` is not written.
int32_t ConvertCzxcToConfiguration(CTrafoCore<KyS4D_CZXC>& core, const CoordinateJet* in,
                                   const McsConfiguration& requested, CoordinateJet* out);

// Compiled once, in objects/rows/four_axis_rotary_rows.cpp: a unit that names one of these cores links that copy.
extern template class CTrafoCoreDynamics<KyS4D_CCZC>;
extern template class CTrafoCore<KyS4D_CCZC>;
extern template class CTrafoCoreDynamics<KyS4D_CZXC>;
extern template class CTrafoCore<KyS4D_CZXC>;
