/*
 * Supplies the four-axis models with their parameter checks, parameter registration and axis
 * coupling, and the lifted three-link arm with a workspace test and a configuration code. The
 * checks return 0 or an error code and hand out a message format through an optional pointer.
 * Registration stores field offsets from an origin, so ids and member order belong together.
 * Coupling acts through the node's graph and does nothing for a detached node.
 */
#include "kinematics/models/four_axis_models.h"

#include "charts/base/chart_codes.h"
#include "charts/classes/chart_factory.h"
#include "kinematics/base/kin_node_graph.h"
#include "kinematics/base/trafo_core_dynamics.h"
#include "kinematics/kernels/jet_orders.h"
#include "math/frames/frame_algebra.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace {
namespace four_axis_models_detail {

using namespace jet_orders;

constexpr double kMassThreshold = 1e-9;
constexpr double kInertiaThreshold = 1e-12;
constexpr double kVerticalTolerance = 1e-8;
constexpr double kTiltRateTolerance = 1e-8;
// Read in pairs with the column table and in the order of couplingCoeff: index 4 is entry (1, 3).
constexpr uint32_t kCouplingRows[6] = {1, 2, 3, 1, 1, 2};
constexpr uint32_t kCouplingColumns[6] = {1, 2, 3, 2, 3, 3};

// Passes on the format with its %08x unfilled; message may be null.
int32_t Refuse(const char* text, const char** message) {
    if (message != nullptr) *message = text;
    return kFourAxisParameterInvalid;
}

// Ids run on from the first arm's, so index 2 gets 0x05010022. The count must not exceed the
// caller's array, which has two or three entries here.
void RegisterLengths(FieldTable& table, const void* origin, const double* lengths, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        RegisterArrayParam8(table, kPidFourAxisArm1 + i, FieldOffset(origin, lengths), i);
}

}  // namespace four_axis_models_detail
}  // namespace

// ---- six-link base ----

void ClearRigidBodies6(CSixLinkModel& model) { model.ClearRigidBodies(); }

int32_t UpdateLinkMassProperties6(CSixLinkModel& model, CTrafoCoreBase* node) {
    return model.CSixLinkModel::ClassStepAfterBase(node);
}

bool HasDistalMassAndInertia(const CSixLinkModel& m, int k) {
    namespace d = four_axis_models_detail;
    // Mass and inertia need not come from the same link: a mass on link 4 and an inertia on link 5
    // together give true.
    const bool mass = m.linkBody[4].values[9] > d::kMassThreshold || m.linkBody[5].values[9] > d::kMassThreshold;
    const bool inertia = m.linkBody[4].values[k] > d::kInertiaThreshold || m.linkBody[5].values[k] > d::kInertiaThreshold;
    return mass && inertia;
}

// ---- KyS4D_ZCCC ----

int32_t CS4dZcccModel::ParameterCheck(const char** message) {
    namespace d = four_axis_models_detail;
    // The negated comparisons in these checks also refuse NaN, which a plain <= 0 would let
    // through.
    if (!(armLength[0] > 0.0))
        return d::Refuse("Invalid parameter in KyS4D_ZCCC (OID: 0x%08x)! Inner arm length must be > 0!", message);
    if (!(armLength[1] > 0.0))
        return d::Refuse("Invalid parameter in KyS4D_ZCCC (OID: 0x%08x)! Mid arm length must be > 0!", message);
    // Zero is allowed here, unlike for the other two arms: the tool axis may sit on the last
    // joint.
    if (!(armLength[2] >= 0.0))
        return d::Refuse("Invalid parameter in KyS4D_ZCCC (OID: 0x%08x)! Outer arm length must be >= 0!", message);
    return 0;
}

void CS4dZcccModel::BuildParamTable(FieldTable& table, const void* origin) const {
    namespace d = four_axis_models_detail;
    BuildModelBaseParamTable(table, origin);
    d::RegisterLengths(table, origin, armLength, 3);
    RegisterParam4(table, kPidFourAxisCouplingEnable, FieldOffset(origin, &couplingEnabled));
    for (uint32_t i = 0; i < 6; ++i)
        RegisterArrayParam8(table, kPidFourAxisCouplingValue1 + i, FieldOffset(origin, couplingCoeff), i);
}

int32_t CS4dZcccModel::PrepareCoupling(CTrafoCoreBase* node) {
    namespace d = four_axis_models_detail;
    // Checked before the node is touched, so a disabled or detached model leaves the graph alone.
    if (couplingEnabled == 0 || node == nullptr) return 0;
    RtSharedPtr<IKinNodeGraph> graph = node->GetNodeGraphHandle();
    if (!graph) return 0;
    for (int i = 0; i < 6; ++i) {
        const KinLinkRecord record = {kKinLinkRecordKindDofLink, node->nodeId(), d::kCouplingRows[i],
                                      d::kCouplingColumns[i], couplingCoeff[i]};
        (void)graph->RegisterLinkRecord(record);
    }
    // Runs after the loop so that one refresh covers all six entries.
    return graph->RefreshNodeChains(node->nodeId());
}

int32_t CheckZcccWorkspace(const CS4dZcccModel& m, const FrameState& s, const char** message) {
    namespace d = four_axis_models_detail;
    const double l1 = m.armLength[0], l2 = m.armLength[1], l3 = m.armLength[2];
    // Squared distances spare the root. With arms 400, 300 and 50 the reach is 750 and the inner
    // bound 50, so r2 must lie between 2500 and 562500. With 300, 300 and 50 the arm can fold back
    // over its own axis and no inner bound applies.
    const double r2 = s.pose.t.x * s.pose.t.x + s.pose.t.y * s.pose.t.y;
    const double outer = l1 + l2 + l3, inner = l1 - l2 - l3;
    const char* text = nullptr;
    // Written so that a NaN fails each test.
    if (!(r2 <= outer * outer) || (l1 > l2 + l3 && !(r2 >= inner * inner)))
        text = "Workspace violation in KyS4D_ZCCC (OID: 0x%08x)! Radial distance is outide the accessible workspace!";
    else if (!(std::fabs(s.pose.R(0, 2)) + std::fabs(s.pose.R(1, 2)) < d::kVerticalTolerance) ||
             !(s.pose.R(2, 2) > 0.0))
        text = "Workspace violation in KyS4D_ZCCC (OID: 0x%08x)! Invalid state of rotation detected!";
    else if (!(std::fabs(s.vel.w.x) < d::kTiltRateTolerance) || !(std::fabs(s.vel.w.y) < d::kTiltRateTolerance) ||
             !(std::fabs(s.acc.w.x) < d::kTiltRateTolerance) || !(std::fabs(s.acc.w.y) < d::kTiltRateTolerance))
        text = "Invalid dynamics in KyS4D_ZCCC (OID: 0x%08x)! Invalid rotation dynamics detected!";
    // The tests form one chain, so a target that breaks several rules reports only the first:
    // reach, then tilt, then tilting rates. Turning about z is not limited.
    if (text == nullptr) return 0;
    if (message != nullptr) *message = text;
    return kFourAxisWorkspaceViolation;
}

int32_t ComputeZcccConfiguration(const double* q, McsConfiguration& config) {
    namespace d = four_axis_models_detail;
    double e = q[2];
    // Wraps C2 into [-pi, pi) before the sign is read: 3.5 becomes about -2.78 and selects branch
    // 1, where the raw value would have selected 2. Exactly zero counts as 2.
    if (e < -d::kPi || e >= d::kPi) e -= std::floor((e + d::kPi) / d::kTwoPi) * d::kTwoPi;
    config.kind = kMcsConfigurationKind;
    config.half[0] = e < 0.0 ? 1 : 2;  // the elbow selector
    // Uses the joint values as given, since the wrapped C2 would lose whole turns. The lift q[0]
    // has no part in it.
    config.turns[0] = d::TurnCount(q[1] + q[2] + q[3]);
    config.turns[1] = 0;
    config.turns[2] = 0;
    return 0;
}

// ---- KyS4D_ZCBbC, KyS4D_XCBbC ----

int32_t CS4dZcbbcModel::ParameterCheck(const char** message) {
    namespace d = four_axis_models_detail;
    if (!(armLength[0] > 0.0))
        return d::Refuse("Invalid parameter in KyS4D_ZCBbC (OID: 0x%08x)! 1st arm length ust be > 0!", message);
    if (!(armLength[1] > 0.0))
        return d::Refuse("Invalid parameter in KyS4D_ZCBbC (OID: 0x%08x)! 2nd arm length must be > 0!", message);
    // The third arm must be positive here, while the X variant below has just two lengths to
    // check.
    if (!(armLength[2] > 0.0))
        return d::Refuse("Invalid parameter in KyS4D_ZCBbC (OID: 0x%08x)! 3rd arm length must be > 0!", message);
    return 0;
}

void CS4dZcbbcModel::BuildParamTable(FieldTable& table, const void* origin) const {
    BuildModelBaseParamTable(table, origin);
    four_axis_models_detail::RegisterLengths(table, origin, armLength, 3);
}

int32_t CS4dXcbbcModel::ParameterCheck(const char** message) {
    namespace d = four_axis_models_detail;
    if (!(armLength[0] > 0.0))
        return d::Refuse("Invalid parameter in KyS4D_XCBbC (OID: 0x%08x)! 1st arm length ust be > 0!", message);
    if (!(armLength[1] > 0.0))
        return d::Refuse("Invalid parameter in KyS4D_XCBbC (OID: 0x%08x)! 2nd arm length must be > 0!", message);
    return 0;
}

void CS4dXcbbcModel::BuildParamTable(FieldTable& table, const void* origin) const {
    BuildModelBaseParamTable(table, origin);
    // The count 2 matches this model's shorter array.
    four_axis_models_detail::RegisterLengths(table, origin, armLength, 2);
}

// ---- one-arm models ----

template <FourAxisArmKind Kind>
int32_t CS4dArmModel<Kind>::ParameterCheck(const char** message) {
    namespace d = four_axis_models_detail;
    // The kind is settled at compile time. kXzcx matches no branch and accepts any length, and
    // kXyzc also accepts zero.
    if constexpr (Kind == FourAxisArmKind::kXzcc) {
        if (!(armLength > 0.0))
            return d::Refuse("Invalid parameter in KyS4D_XZCC (OID: 0x%08x)! Arm length must be > 0!", message);
    } else if constexpr (Kind == FourAxisArmKind::kXyzc) {
        if (!(armLength >= 0.0))
            return d::Refuse("Invalid parameter in KyS3D_XYZC (OID: 0x%08x)! ArmLength must be >= 0!", message);
    } else if constexpr (Kind == FourAxisArmKind::kXczc) {
        if (!(armLength > 0.0))
            return d::Refuse("Invalid parameter in KyS4D_XCZC (OID: 0x%08x)! Arm length must be > 0!", message);
    }
    (void)message;
    return 0;
}

template <FourAxisArmKind Kind>
bool CS4dArmModel<Kind>::HasDynamicsParameters() const {
    // For this kind the answer is false whatever the link bodies hold; the others ask for z
    // inertia and mass on the last two links.
    if constexpr (Kind == FourAxisArmKind::kXyzc) return false;
    return HasDistalMassAndInertia(*this, 2);
}

template <FourAxisArmKind Kind>
void CS4dArmModel<Kind>::BuildParamTable(FieldTable& table, const void* origin) const {
    namespace d = four_axis_models_detail;
    BuildModelBaseParamTable(table, origin);
    RegisterArrayParam8(table, kPidFourAxisArm1, FieldOffset(origin, &armLength), 0);
    // Only kXzcc binds coupling fields; kXczc registers the factor's id without giving it a field.
    if constexpr (Kind == FourAxisArmKind::kXzcc) {
        RegisterAxisCouplingParams(table, FieldOffset(origin, &coupling));
    } else if constexpr (Kind == FourAxisArmKind::kXczc) {
        RegisterEmptyParam(table, kPidFourAxisCouplingFactor);
    }
}

template <FourAxisArmKind Kind>
int32_t CS4dArmModel<Kind>::PrepareCoupling(CTrafoCoreBase* node) {
    if constexpr (Kind != FourAxisArmKind::kXzcc) {
        (void)node;
        return 0;
    } else {
        // Couples axes 2 and 3 through the shared helper, whose result is returned as it is.
        return ApplyAxisCoupling(coupling, node, 2, 3);
    }
}

// The member templates are defined in this source file, so each kind needs its instantiation here;
// a new kind without one would fail to link.
template class CS4dArmModel<FourAxisArmKind::kXzcx>;
template class CS4dArmModel<FourAxisArmKind::kXzcc>;
template class CS4dArmModel<FourAxisArmKind::kXyzc>;
template class CS4dArmModel<FourAxisArmKind::kXczc>;

// The caller must test the handle before use, as it can be empty.
RtSharedPtr<CMcsChart> CreateXyzcChart() { return CreateMcsChart4D(kMcsChartXYZC); }
