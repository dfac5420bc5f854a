/*
 * Checks and publishes the parameters of two pitch-arm models and sets up a chart from one of
 * them. Both checks require positive arm lengths and report the first failure through one helper.
 * ConfigureXyzcbChart chains the base and tool frames, then hands their turns and their offsets to
 * the chart separately.
 */
#include "kinematics/models/pitch_arm_models.h"

#include "math/frames/frame_algebra.h"

#include <cmath>

namespace {
namespace pitch_arm_models_detail {

// Rounding allowance on the z component of the base's z axis, which is 1 or -1 when that axis is
// vertical.
constexpr double kVerticalSlack = 1e-12;

// Lets a check store its text and return the error code in one statement; a null message skips
// only the text.
int32_t Refuse(const char* text, const char** message) {
    if (message != nullptr) *message = text;
    return kFourAxisParameterInvalid;
}

}  // namespace pitch_arm_models_detail
}  // namespace

// ---- KyS4D_CBBbC ----

CS4dCbbbcModel::CS4dCbbbcModel() { toolCoords.values[3] = 180.0; }

int32_t CS4dCbbbcModel::ParameterCheck(const char** message) {
    namespace d = pitch_arm_models_detail;
    if (!(armLength[0] > 0.0))
        return d::Refuse("Invalid parameter in KyS4D_CBBbC (OID: 0x%08x)! Inner arm length must be > 0!", message);
    if (!(armLength[1] > 0.0))
        return d::Refuse("Invalid parameter in KyS4D_CBBbC (OID: 0x%08x)! Outer arm length must be > 0!", message);
    return 0;
}

void CS4dCbbbcModel::BuildParamTable(FieldTable& table, const void* origin) const {
    BuildModelBaseParamTable(table, origin);
    for (uint32_t i = 0; i < 3; ++i) RegisterArrayParam8(table, kPidCbbbcOffset1 + i, FieldOffset(origin, offset), i);
    for (uint32_t i = 0; i < 2; ++i) RegisterArrayParam8(table, kPidCbbbcArm1 + i, FieldOffset(origin, armLength), i);
    // The coupling fields registered here are the ones PrepareCoupling applies.
    RegisterAxisCouplingParams(table, FieldOffset(origin, &coupling));
}

int32_t CS4dCbbbcModel::PrepareCoupling(CTrafoCoreBase* node) { return ApplyAxisCoupling(coupling, node, 1, 2); }

// ---- KyS4D_CBBB ----

int32_t CS4dCbbbModel::ParameterCheck(const char** message) {
    namespace d = pitch_arm_models_detail;
    if (!(armLength[0] > 0.0))
        return d::Refuse("Invalid parameter in KyS4D_CBBB (OID: 0x%08x)! Inner arm length must be > 0!", message);
    if (!(armLength[1] > 0.0))
        return d::Refuse("Invalid parameter in KyS4D_CBBB (OID: 0x%08x)! Outer arm length must be > 0!", message);
    return 0;
}

void CS4dCbbbModel::BuildParamTable(FieldTable& table, const void* origin) const {
    BuildModelBaseParamTable(table, origin);
    RegisterArrayParam8(table, kPidCbbbShoulder, FieldOffset(origin, &shoulderOffset), 0);
    for (uint32_t i = 0; i < 2; ++i) RegisterArrayParam8(table, kPidCbbbArm1 + i, FieldOffset(origin, armLength), i);
    RegisterArrayParam8(table, kPidCbbbHand, FieldOffset(origin, &handLength), 0);
}

void ConfigureXyzcbChart(const CS4dCbbbModel& m, const Frame3x4& a, const Frame3x4& g,
                         CMcsFramedParameterChart& chart) {
    namespace d = pitch_arm_models_detail;
    // PostMultiplyFrame works in place, so base starts as a copy of the constant input a.
    Frame3x4 base = a, unshifted;
    m.GetBaseFrame(unshifted);
    PostMultiplyFrame(base, unshifted);
    Frame3x4 tool = m.toolFrame;
    PostMultiplyFrame(tool, g);
    if (m.hasParent()) {
        FrameState parent;
        m.GetParentFrameState(parent);
        // The parent's pose comes last in the product; multiplying it in before g would give
        // another tool frame.
        PostMultiplyFrame(tool, parent.pose);
    }
    // The offset is given in the base's own axes, so it is turned before the base's origin is
    // added.
    const Vec3 p = Rotate(base.R, m.baseOffset) + base.t;
    // A base with a vertical z axis (up or down) keeps the chart's own turn.
    const double z = std::fabs(base.R(2, 2));
    // A base turned 30 degrees about z has z = 1 and gets the identity; its turn then acts only
    // through p. A base tilted by 60 degrees has z = 0.5 and passes its whole rotation on.
    const RotationMatrix turn = z <= 1.0 + d::kVerticalSlack && z + d::kVerticalSlack >= 1.0 ? kIdentityFrame.R : base.R;
    const Vec3 q = RotateTransposed(turn, p);
    chart.left = {Frame3x4{turn, {0.0, 0.0, 0.0}}, 1};
    chart.right = {Frame3x4{tool.R, {0.0, 0.0, 0.0}}, 1};
    // With a lateral offset of 0.1 and a tool y of 0.05 this is -0.15. Since the frames above
    // carry no translation, the offsets reach the chart only through these parameters.
    chart.parameters[0] = -m.lateralOffset - tool.t.y;
    chart.parameters[1] = q.x;
    chart.parameters[2] = q.y;
}
