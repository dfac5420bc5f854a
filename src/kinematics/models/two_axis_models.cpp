/*
 * Holds the parameter checks, tables and derived values of the serial two-axis machines, with
 * small helpers for the turn count and elbow word of a configuration record. A model's
 * DerivedValues turns raw parameters into matrices or frames, so it has to run again after they
 * change. ApplyAxisCoupling is the shared path from a model's coupling parameters into the node
 * graph.
 */
#include "kinematics/models/two_axis_models.h"

#include "charts/classes/chart_factory.h"
#include "kinematics/base/kin_node_graph.h"
#include "kinematics/base/trafo_core_dynamics.h"
#include "runtime/module/mc_logger.h"

#include <cmath>
#include <cstring>

namespace {
namespace two_axis_models_detail {

constexpr double kPi = 3.14159265358979323846;

}  // namespace two_axis_models_detail
}  // namespace

RtSharedPtr<CMcsChart>& CreateXyChart(RtSharedPtr<CMcsChart>& out) {
    out = CreateMcsChart2D(kMcsChartTypeXy);
    return out;
}

RtSharedPtr<CMcsChart>& CreateZcChart(RtSharedPtr<CMcsChart>& out) {
    out = CreateMcsChart2D(kMcsChartTypeZc);
    return out;
}

int32_t TurnsOfAngle(double angle) {
    if (std::isnan(angle)) return 0;
    // Turn 0 runs from -pi up to but not including pi: an angle of 3 pi / 2 gives floor(2.5 / 2) =
    // 1, and pi itself also gives 1.
    const double turns = std::floor((angle + two_axis_models_detail::kPi) / (2.0 * two_axis_models_detail::kPi));
    // Converting a double outside the int32_t range is undefined, so both ends are clamped before
    // the cast; NaN has left earlier for the same reason.
    if (turns >= 2147483647.0) return 2147483647;
    if (turns <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int32_t>(turns);
}

int32_t WriteTurnsConfiguration(McsConfiguration* config, double angle) {
    if (config == nullptr) return 0;
    config->kind = kMcsConfigurationKind;
    config->turns[0] = TurnsOfAngle(angle);
    config->turns[1] = 0;
    config->turns[2] = 0;
    return 0;
}

int32_t WriteElbowConfiguration(McsConfiguration* config, int32_t elbow) {
    if (config != nullptr) config->half[0] = elbow;
    return 0;
}

int32_t ElbowOf(const McsConfiguration* config) { return config != nullptr ? config->half[0] : 0; }

void RegisterAxisCouplingParams(FieldTable& table, uint64_t offset) {
    RegisterParam4(table, kPidAxisCouplingEnable, offset + offsetof(AxisCouplingParams, couplingEnabled));
    RegisterArrayParam8(table, kPidAxisCouplingFactor, offset + offsetof(AxisCouplingParams, couplingFactor), 0);
}

int32_t ApplyAxisCoupling(const AxisCouplingParams& params, CTrafoCoreBase* node, uint32_t actuator,
                          uint32_t dof) {
    if (params.couplingEnabled == 0 || node == nullptr) return 0;
    RtSharedPtr<IKinNodeGraph> graph = node->GetNodeGraphHandle();
    if (!graph) return 0;
    // A DOF the node does not have is skipped quietly, yet the chains are still refreshed: on a
    // one-DOF node, DOF 1 adds no record.
    if (dof < node->GetDofSide()->GetCount()) {
        const KinLinkRecord record = {kKinLinkRecordKindDofLink, node->nodeId(), actuator, dof,
                                      params.couplingFactor};
        (void)graph->RegisterLinkRecord(record);
    }
    return graph->RefreshNodeChains(node->nodeId());
}

// ---- link-record bases ----

bool CFourLinkModel::HasDynamicsParameters() const {
    const bool mass = linkBody[2].values[9] > kTwoAxisMassThreshold || linkBody[3].values[9] > kTwoAxisMassThreshold;
    // With inertiaElement_ at -1 the mass answer stands alone, and this exit also keeps -1 from
    // being used as an index below.
    if (inertiaElement_ < 0 || !mass) return mass;
    return linkBody[2].values[inertiaElement_] > kTwoAxisInertiaThreshold ||
           linkBody[3].values[inertiaElement_] > kTwoAxisInertiaThreshold;
}

// ---- class models ----

int32_t CXcModel::ParameterCheck(const char** message) {
    // The length must be strictly positive: with L = 0, y = L sin C would be 0 at each C and a
    // position could not fix the angle.
    if (armLength > 0.0) return 0;
    if (message != nullptr) *message = "Invalid parameter in KyS2D_XC (OID: 0x%08x)! Arm length must be > 0!";
    return kTrafoInvalidParameter;
}

void CXcModel::BuildParamTable(FieldTable& table, const void* origin) const {
    BuildModelBaseParamTable(table, origin);
    RegisterArrayParam8(table, kPidTwoAxisP20, FieldOffset(origin, &armLength), 0);
}

int32_t CZcModel::PrepareCoupling(CTrafoCoreBase* node) { return ApplyAxisCoupling(coupling, node, 1, 0); }

void CZcModel::BuildParamTable(FieldTable& table, const void* origin) const {
    BuildModelBaseParamTable(table, origin);
    RegisterAxisCouplingParams(table, FieldOffset(origin, &coupling));
}

int32_t CXyModel::DerivedValues() {
    const double a = axisAngle * kTwoAxisDegToRad;
    const double s = std::sin(a), c = std::cos(a);
    const double a00 = skewMatrix[0][0], a01 = skewMatrix[0][1];
    skewMatrix[1][0] = -s;
    skewMatrix[1][1] = c;
    skewMatrix[1][2] = 0.0;
    // With row 0 at (1, 0), d is cos a, and the range in ParameterCheck keeps it above 0.707. For
    // 30 degrees, row 1 is (-0.5, 0.866) and skewInverse has the rows (1, 0) and (0.577, 1.155). x
    // and y weight its rows, with q1 from column 0 and q2 from column 1: the point (-0.5, 0.866)
    // gives q1 = 0 and q2 = 1.
    const double d = c * a00 + s * a01;
    skewInverse[0][0] = c / d;
    skewInverse[0][1] = -a01 / d;
    skewInverse[0][2] = 0.0;
    skewInverse[1][0] = s / d;
    skewInverse[1][1] = a00 / d;
    skewInverse[1][2] = 0.0;
    return 0;
}

int32_t CXyModel::ParameterCheck(const char** message) {
    if (axisAngle > -45.0 && axisAngle < 45.0) return 0;
    if (message != nullptr) *message = "Invalid parameter in KyS2D_XY (OID: 0x%08x)!";
    return kTrafoInvalidParameter;
}

void CXyModel::BuildParamTable(FieldTable& table, const void* origin) const {
    BuildModelBaseParamTable(table, origin);
    RegisterArrayParam8(table, kPidXyAxisAngle, FieldOffset(origin, &axisAngle), 0);
}

int32_t COffsetFrameModel::DerivedValues() {
    // Only the translation follows the parameter; the rotation is left at the identity the frame
    // starts with.
    offsetFrame.t = offsetVector;
    return 0;
}

void COffsetFrameModel::BuildParamTable(FieldTable& table, const void* origin) const {
    BuildModelBaseParamTable(table, origin);
    if (withP23_) RegisterArrayParam8(table, kPidTwoAxisP23, FieldOffset(origin, &p23), 0);
    // Four ids share this one vector: three reach a single component each and the last reaches all
    // 24 bytes, so both ways address the same storage.
    const uint64_t offset = FieldOffset(origin, &offsetVector);
    RegisterArrayParam8(table, kPidTwoAxisP20, offset, 0);
    RegisterArrayParam8(table, kPidTwoAxisP21, offset, 1);
    RegisterArrayParam8(table, kPidTwoAxisP22, offset, 2);
    RegisterParam24(table, kPidTwoAxisOffsetVector, offset);
}

int32_t CCCc2Model::ParameterCheck(const char** message) {
    for (int i = 0; i < 3; ++i) {
        if (wheelRadius[i] > 0.0) continue;
        // The doubled %% leaves %08x in the result, and the wheel number counts from 1. The text
        // lives in this object, so the pointer handed out lasts no longer than the model, and the
        // next failed check overwrites the text.
        if (FormatToBuffer(message_, sizeof message_,
                           "Invalid parameter in KyS2D_CCc2 (OID: 0x%%08x)! %dth wheel radius must be > 0!",
                           i + 1) < 0)
            message_[0] = '\0';
        if (message != nullptr) *message = message_;
        return kTrafoInvalidParameter;
    }
    return 0;
}

void CCCc2Model::BuildParamTable(FieldTable& table, const void* origin) const {
    BuildModelBaseParamTable(table, origin);
    const uint64_t offset = FieldOffset(origin, wheelRadius);
    RegisterArrayParam8(table, kPidTwoAxisP20, offset, 0);
    RegisterArrayParam8(table, kPidTwoAxisP21, offset, 1);
    RegisterArrayParam8(table, kPidTwoAxisP22, offset, 2);
}

void CRefXcModel::BuildParamTable(FieldTable& table, const void* origin) const {
    BuildModelBaseParamTable(table, origin);
    // Both use element 0 because these are two separate fields, unlike wheelRadius, where one
    // offset serves three elements.
    RegisterArrayParam8(table, kPidTwoAxisP20, FieldOffset(origin, &centrePosition), 0);
    RegisterArrayParam8(table, kPidTwoAxisP21, FieldOffset(origin, &lineOffset), 0);
}
