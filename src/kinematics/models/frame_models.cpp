/*
 * Computes the mass total, parameter bindings and axis-driven placement of the frame
 * transformations, and checks the limits of the tracking frame. ClassStepAfterBase gathers all
 * bodies into total_, which HasDynamicsParameters and GetLinkBody then report as link 0. The
 * linear and dynamic frames first resolve their axes in ApplyModelBaseParams; the dynamic one also
 * derives a radius and two angle offsets there. Their Apply...Frame functions use these results to
 * write parts of a FrameState, so they rely on that earlier call.
 */
#include "kinematics/models/frame_models.h"

#include "kinematics/base/trafo_core_dynamics.h"
#include "math/frames/exp_map.h"
#include "math/frames/frame_algebra.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace {
namespace frame_models_detail {

SpatialInertia Inertia(const RigidBodyRecord& r) { return std::bit_cast<SpatialInertia>(r); }

// "Finite" in the tracking checks: neither infinite nor NaN.
bool InOpenRange(double v) { return std::isfinite(v) && v > 0.0 && v < 1e50; }

}  // namespace frame_models_detail
}  // namespace

void RegisterRigidBodyParam(FieldTable& table, uint64_t offset) {
    RegisterParam80(table, kPidFrameRigidBody, offset, 0);
}

CFrameModel::CFrameModel(FrameModelKind kind) : kind_(kind) {}

int32_t CFrameModel::ClassStepAfterBase(CTrafoCoreBase* node) {
    namespace d = frame_models_detail;
    // Zeroed first, so a null node contributes no mass. Just entry 0 is used afterwards, as this
    // model has a single link.
    SpatialInertia sums[kTrafoMaxLinks] = {};
    if (node != nullptr) node->GatherLinkMasses(sums, kTrafoMaxLinks);
    SpatialInertia total = AddSpatialInertia(sums[0], d::Inertia(baseRigidBody));
    // The additional body: six inertia values, mass, centre of mass.
    const double* b = additionalBody.values;
    // This record is laid out differently from the other bodies: mass at index 6, then the centre.
    // A plain bit cast would misread it, so the centre is multiplied into first moments; mass 2 at
    // x = 0.1 gives 0.2. The six inertia values pass unchanged and must already refer to the input
    // frame.
    const SpatialInertia extra = {b[0], b[1], b[2], b[3], b[4], b[5], b[6] * b[7], b[6] * b[8], b[6] * b[9], b[6]};
    total = AddSpatialInertia(total, extra);
    // The tool load is given in the tool frame, at B T from the input frame.
    Frame3x4 toTool = baseFrame;
    PostMultiplyFrame(toTool, toolFrame);
    // The transform expects the input frame as seen from the tool, the same sense as the negated
    // centre in a pure shift: with B at z = 100 and T at z = 50, the inverse holds z = -150.
    InvertFrame(toTool);
    SpatialInertia load = d::Inertia(toolRigidBody);
    TransformSpatialInertia(load, toTool);
    total_ = AddSpatialInertia(total, load);
    return 0;
}

// Mass alone decides, with a strict comparison; inertia values without mass do not count.
bool CFrameModel::HasDynamicsParameters() const { return total_.m > kFrameMassThreshold; }

RigidBodyRecord CFrameModel::GetLinkBody(uint32_t linkIndex) const {
    RigidBodyRecord out;
    // Any index other than 0 gets an all-zero record instead of an error.
    std::memset(&out, 0, sizeof(out));
    if (linkIndex == 0) out = std::bit_cast<RigidBodyRecord>(total_);
    return out;
}

void CFrameModel::BuildParamTable(FieldTable& table, const void* origin) const {
    namespace d = frame_models_detail;
    BuildModelBaseParamTable(table, origin);
    switch (kind_) {
    case FrameModelKind::kOffset:
        RegisterArrayParam8(table, kPidFrameP20, FieldOffset(origin, &baseOffset.x), 0);
        RegisterArrayParam8(table, kPidFrameP21, FieldOffset(origin, &baseOffset.y), 0);
        RegisterArrayParam8(table, kPidFrameP22, FieldOffset(origin, &baseOffset.z), 0);
        RegisterRigidBodyParam(table, FieldOffset(origin, &additionalBody));
        break;
    // Unlike the offset and displacement kinds, this one binds no additional body.
    case FrameModelKind::kStatic:
        // Aliases of the base-frame coordinates, chart type and mode.
        for (uint32_t i = 0; i < 3; ++i)
            RegisterArrayParam8(table, kPidFrameP20 + i, FieldOffset(origin, baseCoords.values), i);
        // The second id group continues in the same array: its first id reaches values[3], its
        // last values[5].
        for (uint32_t i = 0; i < 3; ++i)
            RegisterArrayParam8(table, kPidStaticBaseC4 + i, FieldOffset(origin, baseCoords.values), 3 + i);
        RegisterParam4(table, kPidStaticBaseChart, FieldOffset(origin, &baseCoords.chartType));
        RegisterParam4(table, kPidStaticFrameMode, FieldOffset(origin, &baseFrameMode));
        break;
    case FrameModelKind::kDisplacement:
        RegisterRigidBodyParam(table, FieldOffset(origin, &additionalBody));
        break;
    // The linear and dynamic classes override this method and bind their own ids, so their kinds
    // have no case here.
    default:
        break;
    }
}

// ---- the linear frame ----

int32_t CKinModelLinear::ApplyModelBaseParams(CTrafoCoreBase* node) {
    // A negative code ends the call before the axis link is touched; codes of zero and above let
    // it go on.
    const int32_t code = CFrameModel::ApplyModelBaseParams(node);
    if (code < 0) return code;
    // Id 0 detaches: no axis reads on for a number no longer configured.
    if (axisId == 0) {
        axisLink.Reset();
        return code;
    }
    // A null node or an unknown number yields an empty link, which also replaces the former one,
    // so a failed lookup cannot leave the old axis driving the frame.
    axisLink = node != nullptr ? node->ResolveAxisLinkByNumber(axisId) : RtSharedPtr<IKinAxisLink>();
    return axisLink ? 0 : kLinearFrameNoAxis;
}

void CKinModelLinear::BuildParamTable(FieldTable& table, const void* origin) const {
    // Calls the base table directly, not CFrameModel's version, and therefore has to bind the
    // additional body itself.
    BuildModelBaseParamTable(table, origin);
    RegisterArrayParam8(table, kPidFrameP20, FieldOffset(origin, &axisOffset), 0);
    RegisterArrayParam4(table, kPidFrameAxis1, FieldOffset(origin, &axisId), 0);
    RegisterRigidBodyParam(table, FieldOffset(origin, &additionalBody));
}

int32_t CKinModelLinear::ApplyAxisToFrameState(FrameState& state) const {
    // Without a link the jet stays zero, so the frame rests at axisOffset with no velocity or
    // acceleration.
    CoordinateJet jet = {0.0, 0.0, 0.0, 0.0};
    int32_t code = 0;
    if (axisLink) {
        code = axisLink->ReadJet(jet);
        if (code < 0) return code;
    }
    // Assigned, not added, so repeated calls do not accumulate: position 120 with offset 30 gives
    // 150 each time. Other components of the state keep the caller's values.
    state.pose.t.z = jet.pos + axisOffset;
    state.vel.v.z = jet.vel;
    state.acc.v.z = jet.acc;
    return code;
}

// ---- the dynamic frame ----

int32_t CKinModelDynamic::ApplyModelBaseParams(CTrafoCoreBase* node) {
    const int32_t code = CFrameModel::ApplyModelBaseParams(node);
    if (code < 0) return code;
    // Placing the frame takes both angles, so a zero in either id releases both links and succeeds
    // without them.
    if (axisIds[0] == 0 || axisIds[1] == 0) {
        axisLinks[0].Reset();
        axisLinks[1].Reset();
        return code;
    }
    for (int i = 0; i < 2; ++i)
        axisLinks[i] = node != nullptr ? node->ResolveAxisLinkByNumber(axisIds[i]) : RtSharedPtr<IKinAxisLink>();
    if (!axisLinks[0] || !axisLinks[1]) return kDynamicFrameNoAxis;
    const double vx = geometry[0], vy = geometry[1], r1 = geometry[2], o1 = geometry[3];
    // The arcsine has no value beyond the radius (nor for NaN).
    if (r1 != 0.0 && !(std::fabs(o1) <= std::fabs(r1))) return kDynamicFrameNoAxis;
    // Reset first, because the blocks below are skipped for a zero vx or r1 and values from an
    // earlier configuration would otherwise remain.
    radius2 = 0.0;
    angleOffset1 = 0.0;
    angleOffset2 = 0.0;
    if (vx != 0.0 || std::isnan(vx)) {
        // The second vector in polar form: (3, 4) gives radius 5 and angle 0.927 rad. The
        // surrounding test keeps a zero vx out of the division.
        radius2 = std::sqrt(vy * vy + vx * vx);
        angleOffset2 = std::atan(vy / vx);
    }
    // The result is in radians: an offset of 50 on radius 100 gives asin(0.5), about 0.524.
    if (r1 != 0.0) angleOffset1 = std::asin(o1 / r1);
    return 0;
}

void CKinModelDynamic::BuildParamTable(FieldTable& table, const void* origin) const {
    BuildModelBaseParamTable(table, origin);
    for (uint32_t i = 0; i < 4; ++i) RegisterArrayParam8(table, kPidFrameP20 + i, FieldOffset(origin, geometry), i);
    RegisterArrayParam4(table, kPidFrameAxis1, FieldOffset(origin, axisIds), 0);
    RegisterArrayParam4(table, kPidFrameAxis2, FieldOffset(origin, axisIds), 1);
    RegisterRigidBodyParam(table, FieldOffset(origin, &additionalBody));
}

void CKinModelDynamic::ApplyDofAnglesToFramePosition(const CoordinateJet* jets, FrameState& state) const {
    const double q1 = jets != nullptr ? jets[0].pos : 0.0;
    const double q2 = jets != nullptr ? jets[1].pos : 0.0;
    // Joint positions arrive in degrees while the offsets are already radians, so only the former
    // are converted.
    const double a1 = q1 * kFrameDegToRad + angleOffset1;
    const double a2 = q2 * kFrameDegToRad + angleOffset2;
    const double r1 = geometry[2];
    state.pose.t.x = std::cos(a1) * r1 + std::cos(a2) * radius2;
    // The minus sign makes positive angles turn towards negative y. With r1 = 100, radius2 = 50,
    // no offsets, q1 = 90 and q2 = 0, the frame lands at x = 50, y = -100.
    state.pose.t.y = -(std::sin(a1) * r1 + std::sin(a2) * radius2);
}

// ---- the tracking frame ----

int32_t CTrackingFrameModel::ParameterCheck(const char** message) {
    namespace d = frame_models_detail;
    const char* text = nullptr;
    // The chain stops at the first failure, so one message is reported even if several limits are
    // bad. The four limits exclude zero, while the tolerance accepts it.
    if (!d::InOpenRange(velocity))
        text = "Invalid parameter in KyFrame_Tracking (OID: 0x%08x)! Tracking velocity must be > 0 and < 10^50!";
    else if (!d::InOpenRange(acceleration))
        text = "Invalid parameter in KyFrame_Tracking (OID: 0x%08x)! Tracking acceleration must be > 0 and < 10^50!";
    else if (!d::InOpenRange(deceleration))
        text = "Invalid parameter in KyFrame_Tracking (OID: 0x%08x)! Tracking deceleration must be > 0 and < 10^50!";
    else if (!d::InOpenRange(jerk))
        text = "Invalid parameter in KyFrame_Tracking (OID: 0x%08x)! Tracking jerk must be > 0 and < 10^50!";
    else if (!(std::isfinite(tolerance) && tolerance >= 0.0 && tolerance < 1e50))
        text = "Invalid parameter in KyFrame_Tracking (OID: 0x%08x)! Synchronization tolerance distance must be >= 0 "
               "and < 10^50!";
    if (text == nullptr) return 0;
    if (message != nullptr) *message = text;
    return kTrafoInvalidParameter;
}

void CTrackingFrameModel::BuildParamTable(FieldTable& table, const void* origin) const {
    // No rigid body id is bound, since this class keeps no mass total.
    BuildModelBaseParamTable(table, origin);
    RegisterParam4(table, kPidTrackingMode, FieldOffset(origin, &mode));
    RegisterArrayParam8(table, kPidTrackingTolerance, FieldOffset(origin, &tolerance), 0);
    RegisterArrayParam8(table, kPidTrackingVelocity, FieldOffset(origin, &velocity), 0);
    RegisterArrayParam8(table, kPidTrackingAcceleration, FieldOffset(origin, &acceleration), 0);
    RegisterArrayParam8(table, kPidTrackingDeceleration, FieldOffset(origin, &deceleration), 0);
    RegisterArrayParam8(table, kPidTrackingJerk, FieldOffset(origin, &jerk), 0);
}
