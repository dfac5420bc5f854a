// Models of the serial four-axis machines on the six-link base (base, joint
// links 1 to 4 and the end; the parallelogram arms fold their fifth joint
// link into the end): the lifted three-link arm with its workspace check,
// configuration and coupling matrix, the two parallelogram arms, the
// Cartesian machine with an A axis, and the one-arm models of the other
// four-axis machines.
#pragma once

#include "charts/base/chart_records.h"
#include "charts/base/mcs_chart.h"
#include "kinematics/base/kin_model_base.h"
#include "kinematics/models/two_axis_models.h"
#include "runtime/containers/rt_shared_ptr.h"

#include <cstdint>

using CSixLinkModel = CLinkRecordModel<6>;
inline constexpr uint32_t kSixLinkCount = CSixLinkModel::kLinkRecords;
inline constexpr uint32_t kPidFourAxisArm1 = 0x05010020;  // to 0x05010022
inline constexpr uint32_t kPidFourAxisCouplingEnable = 0x0501016A;
inline constexpr uint32_t kPidFourAxisCouplingValue1 = 0x05010180;  // to 0x05010185
inline constexpr uint32_t kPidFourAxisCouplingFactor = 0x05010080;
inline constexpr int32_t kFourAxisParameterInvalid = static_cast<int32_t>(0x98118156u);
inline constexpr int32_t kFourAxisWorkspaceViolation = static_cast<int32_t>(0x98118159u);

// Zero records and values.
void ClearRigidBodies6(CSixLinkModel& model);
// The per-link sums of the node's rigid bodies, the base body added to
// link 0 and the payload to link 5; without a node the two model bodies
// alone. Always 0.
int32_t UpdateLinkMassProperties6(CSixLinkModel& model, CTrafoCoreBase* node);
// (mass of link 4 or 5 above 1e-9) and (inertia k of link 4 or 5 above
// 1e-12): k = 2 (z) for the arms, 0 (x) for the A axis. A NaN counts as no.
bool HasDistalMassAndInertia(const CSixLinkModel& model, int k);

// Z, C1, C2, C3 with the arm lengths L1 (inner), L2 (mid) and L3 (outer).
class CS4dZcccModel : public CSixLinkModel {
public:
    int32_t ParameterCheck(const char** message) override;
    bool HasDynamicsParameters() const override { return HasDistalMassAndInertia(*this, 2); }
    void BuildParamTable(FieldTable& table, const void* origin) const override;
    // The six coupling entries (1,1), (2,2), (3,3), (1,2), (1,3), (2,3) for
    // the node, their results unused, then the refresh of the chains holding
    // it (whose result is the result); 0 when disabled or detached.
    int32_t PrepareCoupling(CTrafoCoreBase* node) override;

    double armLength[3] = {0.0, 0.0, 0.0};
    uint32_t couplingEnabled = 1;
    double couplingCoeff[6] = {1.0, 1.0, 1.0, 0.0, 0.0, 0.0};
};

// The tool point state of a ZCCC target: reach (and the inner bound while
// L1 > L2 + L3), a vertical upward tool z axis, no tilting rates. 0, or
// 0x98118159 with the first failing test's format in `message`.
int32_t CheckZcccWorkspace(const CS4dZcccModel& model, const FrameState& state, const char** message);
// Branch 1 for a negative wrapped C2 (else 2), turns of C1 + C2 + C3, the
// kind 5 and the words after the turns cleared. Always 0.
int32_t ComputeZcccConfiguration(const double* q, McsConfiguration& config);

// Z, C1, B, C2 with the parallelogram joint b = -B (seven link records, one
// per frame): L1 to the B axis, L2 the swinging link, L3 from the b joint to
// the C2 axis.
class CS4dZcbbcModel : public CLinkRecordModel<7> {
public:
    int32_t ParameterCheck(const char** message) override;
    bool HasDynamicsParameters() const override { return false; }
    void BuildParamTable(FieldTable& table, const void* origin) const override;

    double armLength[3] = {0.0, 0.0, 0.0};
};

// X, C1, B, C2 with the parallelogram joint b = -B (seven link records, one
// per frame): L1 to the B axis, L2 the link B swings (upright at B = 0).
class CS4dXcbbcModel : public CLinkRecordModel<7> {
public:
    int32_t ParameterCheck(const char** message) override;
    bool HasDynamicsParameters() const override { return false; }
    void BuildParamTable(FieldTable& table, const void* origin) const override;

    double armLength[2] = {0.0, 0.0};
};

// X, Y, Z and the A axis: no parameters of its own, any set accepted.
class CS4dXyzaModel : public CSixLinkModel {
public:
    bool HasDynamicsParameters() const override { return HasDistalMassAndInertia(*this, 0); }
};

// The one-arm models of the machines built beside these: the arm length
// with its class's check, and the coupling factor where the class has one.
enum class FourAxisArmKind : uint8_t { kXzcx, kXzcc, kXyzc, kXczc };

template <FourAxisArmKind Kind>
class CS4dArmModel : public CSixLinkModel {
public:
    // XYZC keeps the offset vector in its tool pose.
    CS4dArmModel() { offsetInLinksOnly = Kind == FourAxisArmKind::kXyzc ? 0 : 1; }
    int32_t ParameterCheck(const char** message) override;
    bool HasDynamicsParameters() const override;
    void BuildParamTable(FieldTable& table, const void* origin) const override;
    // XZCC: the factor as entry (2, 3), then the refresh; 0 when disabled
    // or detached. The others have no coupling of their own.
    int32_t PrepareCoupling(CTrafoCoreBase* node) override;

    double armLength = 0.0;
    AxisCouplingParams coupling = {1, 0.0};
};

using CS4dXzcxModel = CS4dArmModel<FourAxisArmKind::kXzcx>;
using CS4dXzccModel = CS4dArmModel<FourAxisArmKind::kXzcc>;
using CS4dXyzcModel = CS4dArmModel<FourAxisArmKind::kXyzc>;
using CS4dXczcModel = CS4dArmModel<FourAxisArmKind::kXczc>;

// The XYZC chart (1024); empty when the factory gives none.
RtSharedPtr<CMcsChart> CreateXyzcChart();
