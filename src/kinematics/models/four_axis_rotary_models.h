// Models of the serial four-axis arms that turn about z at the base: the
// two-arm machine on a flange slide (KyS4D_CCZC) with its masses, the shapes
// they give the links, workspace check, configuration and coupling; the
// machine with a Z slide and a sideways set-off X slide on C (KyS4D_CZXC).
#pragma once

#include "kinematics/models/four_axis_models.h"

#include <cstdint>

inline constexpr uint32_t kPidCczcMass2 = 0x05010040;  // to 0x05010043 (m2 .. m5)
inline constexpr uint32_t kPidCczcCouplingWord1 = 0x05010070;
inline constexpr uint32_t kPidCczcCouplingWord2 = 0x05010071;
inline constexpr uint32_t kPidCzxcCouplingFactor = 0x05010203;

// C1, C2, Z, C3: Rz(q1) Tx(l1) Rz(q2) Tx(l2) Tz(q3) Rz(q4).
class CS4dCczcModel : public CSixLinkModel {
public:
    int32_t ParameterCheck(const char** message) override;
    // (mass of link 4 or 5 above 1e-9) and (Izz of link 4 or 5 above 1e-15).
    bool HasDynamicsParameters() const override;
    // The node's bodies, base and tool bodies, then the class's shapes: box
    // m0 over the offset, rods m1 over l1 and m2 over l2, point m3, disc m4
    // of radius 0.2 l1 about z, point m5. Always 0.
    int32_t ClassStepAfterBase(CTrafoCoreBase* node) override;
    void BuildParamTable(FieldTable& table, const void* origin) const override;
    // CoupleDofs(3, 2, factor), then the refresh; 0 when disabled or detached.
    int32_t PrepareCoupling(CTrafoCoreBase* node) override;

    double armLength[2] = {0.0, 0.0};
    // m0 and m1 have no parameter and stay 0.
    double mass[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    AxisCouplingParams coupling = {1, 0.0};
    // Stored and copied with the block; nothing reads them.
    int32_t couplingWord[2] = {0, 0};
};

// The tool point state of a CCZC target: within the annulus
// (l1 - l2)^2 <= r^2 <= (l1 + l2)^2, a vertical upward tool z axis, no
// tilting rates. 0, or 0x98118159 with the first failing test's format.
int32_t CheckCczcWorkspace(const CS4dCczcModel& model, const FrameState& state, const char** message);
// Branch 1 for a negative wrapped q2 (else 2), turns of q1 + q2 + q4, kind 5
// and the words after the turns cleared. Always 0.
int32_t ComputeCczcConfiguration(const double* q, McsConfiguration& config);

// C, Z, X, C with the X slide set off sideways by the arm length a: the
// flange at Rz(q1) (q3, -a, q2), turned by q1 + q4.
class CS4dCzxcModel : public CSixLinkModel {
public:
    int32_t ParameterCheck(const char** message) override;
    bool HasDynamicsParameters() const override { return HasDistalMassAndInertia(*this, 2); }
    void BuildParamTable(FieldTable& table, const void* origin) const override;
    // CoupleDofs(3, 3, factor), then the refresh; 0 when disabled or detached.
    int32_t PrepareCoupling(CTrafoCoreBase* node) override;

    double armLength = 0.0;
    AxisCouplingParams coupling = {1, 1.0};
};

// The flange state of a CZXC target: off the C axis (x^2 + y^2 > 1e-8), a
// vertical upward tool z axis, no tilting rates (the jerk twist is not
// examined). 0, or 0x98118159; a NaN fails.
int32_t CheckCzxcWorkspace(const FrameState& state);
// Configuration 1 for q3 < 0, else 2 (also for a NaN), in the elbow word;
// kind 5. Always 0.
int32_t ComputeCzxcConfiguration(const double* q, McsConfiguration& config);
