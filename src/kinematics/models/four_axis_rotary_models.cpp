/*
 * Supplies parameter checks, parameter tables, workspace checks and branch selection for two
 * serial four-axis arms, plus link masses for the CCZC one. BuildParamTable binds ids to member
 * offsets, and ParameterCheck refuses arm lengths that are not positive. In the CCZC model,
 * ClassStepAfterBase adds simple shapes onto the linkBody records that HasDynamicsParameters
 * reads, so that answer depends on the step having run. The free functions keep no state: the
 * workspace checks judge a Cartesian state, and the configuration functions turn joint values into
 * a branch number.
 */
#include "kinematics/models/four_axis_rotary_models.h"

#include "kinematics/base/kin_node_graph.h"
#include "kinematics/base/trafo_core_dynamics.h"
#include "kinematics/kernels/jet_orders.h"
#include "math/frames/exp_map.h"
#include "math/frames/frame_algebra.h"

#include <bit>
#include <cmath>
#include <cstddef>

namespace {
namespace four_axis_rotary_models_detail {

using namespace jet_orders;

constexpr double kMassThreshold = 1e-9;
constexpr double kInertiaThreshold = 1e-15;
// Shared by unlike quantities: the summed tilt components of the tool axis, the angular rates, and
// in the CZXC check a squared distance, where 1e-8 means a radius of 1e-4.
constexpr double kTolerance = 1e-8;

// Hands out only the pointer to the format text; its %08x is still unfilled, so the caller has to
// supply the OID when printing.
int32_t Refuse(const char* text, const char** message) {
    if (message != nullptr) *message = text;
    return kFourAxisParameterInvalid;
}

// A shape of mass m with its inertia about its centre c, moved to the link
// origin and added onto the record.
void AddShape(RigidBodyRecord& record, double m, const Vec3& c, double ixx, double iyy, double izz) {
    // Order of the ten values: three moments, three products, three first moments, mass. The first
    // moments are zero because the shape starts out about its own centre.
    SpatialInertia shape = {ixx, iyy, izz, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, m};
    Frame3x4 link = kIdentityFrame;
    // The shift is the negated centre. A rod of mass 2 and length 0.3 starts with 2 * 0.09 / 12 =
    // 0.015 and gains 2 * 0.15^2 = 0.045, giving 0.06 about its end.
    link.t = {-c.x, -c.y, -c.z};
    TransformSpatialInertia(shape, link);
    record = std::bit_cast<RigidBodyRecord>(AddSpatialInertia(std::bit_cast<SpatialInertia>(record), shape));
}

}  // namespace four_axis_rotary_models_detail
}  // namespace

int32_t CS4dCczcModel::ParameterCheck(const char** message) {
    namespace d = four_axis_rotary_models_detail;
    // The negated comparison also refuses a NaN, which "armLength[0] <= 0.0" would let through.
    if (!(armLength[0] > 0.0))
        return d::Refuse("Invalid parameter in KyS4D_CCZC (OID: 0x%08x)! Inner arm length must be > 0!", message);
    if (!(armLength[1] > 0.0))
        return d::Refuse("Invalid parameter in KyS4D_CCZC (OID: 0x%08x)! Outer arm length must be > 0!", message);
    return 0;
}

bool CS4dCczcModel::HasDynamicsParameters() const {
    namespace d = four_axis_rotary_models_detail;
    // Index 9 is the mass and index 2 the moment about z. The two conditions may be met by
    // different links, for example mass on link 5 and inertia on link 4.
    const bool heavy = linkBody[4].values[9] > d::kMassThreshold || linkBody[5].values[9] > d::kMassThreshold;
    const bool turning = linkBody[4].values[2] > d::kInertiaThreshold || linkBody[5].values[2] > d::kInertiaThreshold;
    return heavy && turning;
}

int32_t CS4dCczcModel::ClassStepAfterBase(CTrafoCoreBase* node) {
    namespace d = four_axis_rotary_models_detail;
    // Runs before the shapes because AddShape adds to what a record already holds.
    CSixLinkModel::ClassStepAfterBase(node);
    const Vec3 o = baseOffset;
    const double l1 = armLength[0], l2 = armLength[1];
    // A solid box spanning the offset, centred at half of it. Each moment uses the two other edge
    // lengths, and with mass[0] at 0 the box adds nothing.
    d::AddShape(linkBody[0], mass[0], {o.x / 2, o.y / 2, o.z / 2}, (o.y * o.y + o.z * o.z) * mass[0] / 12,
                (o.x * o.x + o.z * o.z) * mass[0] / 12, (o.x * o.x + o.y * o.y) * mass[0] / 12);
    // A thin rod along x, hence no moment about x; its centre lies half an arm length from the
    // link origin.
    d::AddShape(linkBody[1], mass[1], {l1 / 2, 0, 0}, 0.0, mass[1] * l1 * l1 / 12, mass[1] * l1 * l1 / 12);
    d::AddShape(linkBody[2], mass[2], {l2 / 2, 0, 0}, 0.0, mass[2] * l2 * l2 / 12, mass[2] * l2 * l2 / 12);
    d::AddShape(linkBody[3], mass[3], {0, 0, 0}, 0.0, 0.0, 0.0);
    // The disc radius follows the inner arm. With l1 = 0.5 and mass[4] = 4, r is 0.1, the moment
    // about z 0.02 and those about x and y 0.01 each.
    const double r = 0.2 * l1;
    d::AddShape(linkBody[4], mass[4], {0, 0, 0}, 3 * r * r * mass[4] / 12, 3 * r * r * mass[4] / 12,
                mass[4] * r * r / 2);
    d::AddShape(linkBody[5], mass[5], {0, 0, 0}, 0.0, 0.0, 0.0);
    return 0;
}

void CS4dCczcModel::BuildParamTable(FieldTable& table, const void* origin) const {
    BuildModelBaseParamTable(table, origin);
    for (uint32_t i = 0; i < 2; ++i) RegisterArrayParam8(table, kPidFourAxisArm1 + i, FieldOffset(origin, armLength), i);
    // The ids start at the third mass: id offset 0 binds mass[2] and offset 3 binds mass[5].
    for (uint32_t i = 0; i < 4; ++i) RegisterArrayParam8(table, kPidCczcMass2 + i, FieldOffset(origin, mass), i + 2);
    RegisterAxisCouplingParams(table, FieldOffset(origin, &coupling));
    RegisterParam4(table, kPidCczcCouplingWord1, FieldOffset(origin, &couplingWord[0]));
    RegisterParam4(table, kPidCczcCouplingWord2, FieldOffset(origin, &couplingWord[1]));
}

int32_t CS4dCczcModel::PrepareCoupling(CTrafoCoreBase* node) { return ApplyAxisCoupling(coupling, node, 3, 2); }

int32_t CheckCczcWorkspace(const CS4dCczcModel& m, const FrameState& s, const char** message) {
    namespace d = four_axis_rotary_models_detail;
    const double l1 = m.armLength[0], l2 = m.armLength[1];
    // Compared as squares, so no root is needed. Arms of 0.4 and 0.3 allow 0.01 to 0.49, both ends
    // included; x = 0.6, y = 0.3 gives 0.45 and passes. The tool axis test after it also needs
    // R(2, 2) > 0, since a tool pointing straight down has the same zero x and y components.
    const double r2 = s.pose.t.x * s.pose.t.x + s.pose.t.y * s.pose.t.y;
    const char* text = nullptr;
    // Written so that a NaN fails each test.
    if (!((l1 + l2) * (l1 + l2) >= r2 && r2 >= (l1 - l2) * (l1 - l2)))
        text = "Workspace violation in KyS4D_CCZC (OID: 0x%08x)! Radial distance is outide the accessible workspace!";
    else if (!(std::fabs(s.pose.R(0, 2)) + std::fabs(s.pose.R(1, 2)) < d::kTolerance) || !(s.pose.R(2, 2) > 0.0))
        text = "Workspace violation in KyS4D_CCZC (OID: 0x%08x)! Invalid state of rotation detected!";
    else if (!(std::fabs(s.vel.w.x) < d::kTolerance) || !(std::fabs(s.vel.w.y) < d::kTolerance) ||
             !(std::fabs(s.acc.w.x) < d::kTolerance) || !(std::fabs(s.acc.w.y) < d::kTolerance))
        text = "Invalid dynamics in KyS4D_CCZC (OID: 0x%08x)! Invalid rotation dynamics detected!";
    if (text == nullptr) return 0;
    if (message != nullptr) *message = text;
    return kFourAxisWorkspaceViolation;
}

int32_t ComputeCczcConfiguration(const double* q, McsConfiguration& config) {
    namespace d = four_axis_rotary_models_detail;
    double e = q[1];
    // Wraps into [-pi, pi) for the branch choice alone: 4.0 becomes about -2.283 and selects
    // branch 1. Exactly pi becomes -pi, also branch 1.
    if (e < -d::kPi || e >= d::kPi) e -= std::floor((e + d::kPi) / d::kTwoPi) * d::kTwoPi;
    config.kind = kMcsConfigurationKind;
    config.half[0] = e < 0.0 ? 1 : 2;  // the elbow selector
    // Uses the unwrapped joint values, since wrapping would lose the full turns being counted.
    // q[2] is the Z slide and does not turn the tool.
    config.turns[0] = d::TurnCount(q[0] + q[1] + q[3]);
    config.turns[1] = 0;
    config.turns[2] = 0;
    return 0;
}

int32_t CS4dCzxcModel::ParameterCheck(const char** message) {
    namespace d = four_axis_rotary_models_detail;
    if (!(armLength > 0.0))
        return d::Refuse("Invalid parameter in KyS4D_CZXC (OID: 0x%08x)! Arm length must be > 0!", message);
    return 0;
}

void CS4dCzxcModel::BuildParamTable(FieldTable& table, const void* origin) const {
    BuildModelBaseParamTable(table, origin);
    RegisterArrayParam8(table, kPidFourAxisArm1, FieldOffset(origin, &armLength), 0);
    // The two members are bound one by one, which lets the factor take an id of its own.
    const uint64_t coupled = FieldOffset(origin, &coupling);
    RegisterParam4(table, kPidFourAxisCouplingEnable, coupled + offsetof(AxisCouplingParams, couplingEnabled));
    RegisterArrayParam8(table, kPidCzxcCouplingFactor, coupled + offsetof(AxisCouplingParams, couplingFactor), 0);
}

int32_t CS4dCzxcModel::PrepareCoupling(CTrafoCoreBase* node) { return ApplyAxisCoupling(coupling, node, 3, 3); }

int32_t CheckCzxcWorkspace(const FrameState& s) {
    namespace d = four_axis_rotary_models_detail;
    const RotationMatrix& R = s.pose.R;
    const bool offAxis = s.pose.t.x * s.pose.t.x + s.pose.t.y * s.pose.t.y > d::kTolerance;
    const bool upright = std::fabs(R(0, 2)) + std::fabs(R(1, 2)) < d::kTolerance && R(2, 2) > 0.0;
    // The flags state what must hold, and a comparison with NaN is false, so a NaN clears its
    // flag. Rewriting them as "greater than" failure tests would accept it.
    const bool untilted = std::fabs(s.vel.w.x) < d::kTolerance && std::fabs(s.vel.w.y) < d::kTolerance &&
                          std::fabs(s.acc.w.x) < d::kTolerance && std::fabs(s.acc.w.y) < d::kTolerance;
    return offAxis && upright && untilted ? 0 : kFourAxisWorkspaceViolation;
}

int32_t ComputeCzxcConfiguration(const double* q, McsConfiguration& config) {
    config.kind = kMcsConfigurationKind;
    // The sign of the X slide picks the branch; zero counts as positive. The turns words are not
    // written here and keep the caller's values.
    config.half[0] = q[2] < 0.0 ? 1 : 2;
    return 0;
}
