// Models of the four-axis arms whose middle joints pitch about parallel y
// axes: the level-flange palletiser (KyS4D_CBBbC, seven link records) and
// the arm with a free pitch (KyS4D_CBBB, six link records), its XYZcB chart
// set-up and the core a kinematic chain builds from a recognised run.
#pragma once

#include "charts/classes/mcs_chart_classes.h"
#include "kinematics/models/four_axis_models.h"

#include <cstdint>

inline constexpr uint32_t kPidCbbbcOffset1 = 0x05010020;  // to 0x05010022 (d0, d1, d2)
inline constexpr uint32_t kPidCbbbcArm1 = 0x05010023;     // to 0x05010024 (L1, L2)
inline constexpr uint32_t kPidCbbbShoulder = 0x05010020;
inline constexpr uint32_t kPidCbbbArm1 = 0x05010021;  // to 0x05010022 (L1, L2)
inline constexpr uint32_t kPidCbbbHand = 0x05010023;

using CSevenLinkModel = CLinkRecordModel<7>;

// C, B1, B2 with the passive b = -(B1 + B2) and the flange C: Rz(q0)
// T(d0, d1, d2) Ry(q1) Tx(L1) Ry(q2) Tx(L2) Ry(b) Rz(q3). The tool frame's
// first angle is 180 degrees when made.
class CS4dCbbbcModel : public CSevenLinkModel {
public:
    CS4dCbbbcModel();
    int32_t ParameterCheck(const char** message) override;
    bool HasDynamicsParameters() const override { return false; }
    void BuildParamTable(FieldTable& table, const void* origin) const override;
    // DOF 1 coupled to DOF 2 by the factor, then the refresh; 0 when
    // disabled or detached.
    int32_t PrepareCoupling(CTrafoCoreBase* node) override;

    double offset[3] = {0.0, 0.0, 0.0};
    double armLength[2] = {0.0, 0.0};
    AxisCouplingParams coupling = {1, 0.0};
};

// C and three pitch joints, each DOF times its direction (0: -1):
// Rz(c) T(a, d, 0) Ry(b2) Tz(L1) Ry(b3) Tz(L2) Ry(b4) Tz(L3).
class CS4dCbbbModel : public CSixLinkModel {
public:
    int32_t ParameterCheck(const char** message) override;
    // Mass on link 4 or 5 and inertia about y there.
    bool HasDynamicsParameters() const override { return HasDistalMassAndInertia(*this, 1); }
    void BuildParamTable(FieldTable& table, const void* origin) const override;
    double Sign(uint32_t joint) const { return axisDirection[joint] != 0 ? 1.0 : -1.0; }

    double shoulderOffset = 0.0;  // a
    double lateralOffset = 0.0;   // d: written only by the chain's builder
    double armLength[2] = {0.0, 0.0};
    double handLength = 0.0;  // L3
    uint8_t axisDirection[4] = {1, 1, 1, 1};
};

// The XYZcB chart's set-up from the model: base frame a * base, tool frame
// tool * g (times the moving parent's pose), the pivot from the offset
// vector in the base's turn (identity for a vertical base z axis), the
// lateral offset -d - tool y. The frames go in without translation.
void ConfigureXyzcbChart(const CS4dCbbbModel& model, const Frame3x4& a, const Frame3x4& g,
                         CMcsFramedParameterChart& chart);
