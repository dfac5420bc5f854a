/*
 * Prepares a model's fixed base and tool frames from its parameters and links the model to a
 * parent node whose motion carries it. InitModel checks the parameters, then runs the base step
 * (mount, frames, parent link, derived values, step with the node) and finally the class step; a
 * negative code ends the sequence. Evaluations read the stored frames through OffsetSettings and
 * add or remove the parent's motion, which is computed anew on each call. Changed coordinates
 * therefore have no effect until the frames are computed again.
 */
#include "kinematics/base/kin_model_base.h"

#include "charts/classes/chart_factory.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"

#include <cmath>
#include <cstring>

namespace {
namespace kin_model_base_detail {

Twist Sum(const Twist& a, const Twist& b) { return {a.v + b.v, a.w + b.w}; }
Twist Difference(const Twist& a, const Twist& b) { return {a.v - b.v, a.w - b.w}; }
Twist Scaled(double k, const Twist& a) { return {k * a.v, k * a.w}; }

// The comparison is strict, so a value equal to the threshold counts as zero, and so does a NaN.
bool AnyAbove(const double* values, int n, double threshold) {
    for (int i = 0; i < n; ++i)
        if (std::fabs(values[i]) > threshold) return true;
    return false;
}

// Parent chains deeper than this (a loop of parent ids) end in the identity.
constexpr int kMaxParentDepth = 16;
// Per thread, so evaluations running side by side do not add to each other's depth.
thread_local int t_parentDepth = 0;

ChartCoords6 DefaultCoords() {
    ChartCoords6 c;
    std::memset(&c, 0, sizeof(c));
    c.chartType = static_cast<int32_t>(kChartTypeXyzTcCba);
    return c;
}

}  // namespace kin_model_base_detail
}  // namespace

CKinModelBase::CKinModelBase() {
    namespace d = kin_model_base_detail;
    baseCoords = d::DefaultCoords();
    toolCoords = d::DefaultCoords();
    baseOffset = {0.0, 0.0, 0.0};
    std::memset(&baseRigidBody, 0, sizeof(baseRigidBody));
    std::memset(&toolRigidBody, 0, sizeof(toolRigidBody));
    baseFrame = kIdentityFrame;
    inverseBaseFrame = kIdentityFrame;
    toolFrame = kIdentityFrame;
}

// Only the check receives the message pointer; a failure in a later step is reported by its code
// alone.
int32_t CKinModelBase::InitModel(CTrafoCoreBase* node, const char** message) {
    int32_t code = Check(message);
    if (code < 0) return code;
    code = ApplyModelBaseParams(node);
    if (code < 0) return code;
    return ClassStepAfterBase(node);
}

int32_t CKinModelBase::Check(const char** message) { return ParameterCheck(message); }

int32_t CKinModelBase::ApplyModelBaseParams(CTrafoCoreBase* node) {
    if (mountNodeId != 0 && node != nullptr) {
        RtSharedPtr<IKinNodeGraph> graph = node->GetNodeGraphHandle();
        // A failed connection leaves the node where it was.
        if (graph) (void)graph->ConnectNodes(static_cast<uint32_t>(mountNodeId), node->nodeId());
    }
    ComputeBaseFrames();
    toolFrame = kIdentityFrame;
    // The stored values are tested before any unit conversion. When all six are within the
    // threshold, the frame stays exactly the identity and the small values are dropped.
    toolFrameUsed = kin_model_base_detail::AnyAbove(toolCoords.values, 6, kModelFrameThreshold) ? 1 : 0;
    if (toolFrameUsed != 0) ChartCoords6ToFrame(toolCoords, toolFrame);
    if (node != nullptr) UpdateParentLink(node);
    // Comes after the frames and the parent link, so an override can build on both.
    const int32_t code = DerivedValues();
    if (code < 0) return code;
    return ClassStepWithNode(node);
}

// Defaults for classes without such a step; returning 0 lets the initialization go on.
int32_t CKinModelBase::ClassStepAfterBase(CTrafoCoreBase*) { return 0; }
int32_t CKinModelBase::DerivedValues() { return 0; }
int32_t CKinModelBase::PrepareCoupling(CTrafoCoreBase*) { return 0; }
int32_t CKinModelBase::ClassStepWithNode(CTrafoCoreBase*) { return 0; }
int32_t CKinModelBase::ParameterCheck(const char**) { return 0; }
bool CKinModelBase::HasDynamicsParameters() const { return false; }

// The default body is all zero whatever link is asked for, in line with HasDynamicsParameters
// returning false.
RigidBodyRecord CKinModelBase::GetLinkBody(uint32_t) const {
    RigidBodyRecord r;
    std::memset(&r, 0, sizeof(r));
    return r;
}

void CKinModelBase::BuildParamTable(FieldTable& table, const void* origin) const {
    BuildModelBaseParamTable(table, origin);
}

// Fields are registered by their offset from origin, so origin must be the start of the object
// that holds these members.
void CKinModelBase::BuildModelBaseParamTable(FieldTable& table, const void* origin) const {
    RegisterBaseFrameRecordParam(table, FieldOffset(origin, &baseCoords));
    // The six coordinates take consecutive ids from kPidBaseCoord1 and share one array offset,
    // with i choosing the element.
    for (uint32_t i = 0; i < 6; ++i)
        RegisterArrayParam8(table, kPidBaseCoord1 + i, FieldOffset(origin, baseCoords.values), i);
    RegisterParam4(table, kPidBaseChartType, FieldOffset(origin, &baseCoords.chartType));
    RegisterParam4(table, kPidMountNode, FieldOffset(origin, &mountNodeId));
    RegisterParam4(table, kPidBaseFrameMode, FieldOffset(origin, &baseFrameMode));
    RegisterParam24(table, kPidBaseOffset, FieldOffset(origin, &baseOffset));
    RegisterParam80(table, kPidBaseRigidBody, FieldOffset(origin, &baseRigidBody), 0);
    for (uint32_t i = 0; i < 6; ++i)
        RegisterArrayParam8(table, kPidToolCoord1 + i, FieldOffset(origin, toolCoords.values), i);
    RegisterParam4(table, kPidToolChartType, FieldOffset(origin, &toolCoords.chartType));
    RegisterParam80(table, kPidToolRigidBody, FieldOffset(origin, &toolRigidBody), 0);
    RegisterParam4(table, kPidParentNode, FieldOffset(origin, &parentNodeId));
    RegisterParam4(table, kPidMcsChartType, FieldOffset(origin, &mcsChartType));
}

// Keeps baseFrame and inverseBaseFrame inverse to each other in both modes. The mode decides which
// of them the coordinates describe, and so where the offset enters. Take coordinates that give an
// unrotated frame at x = 100 and an offset of x = 10: mode 1 puts baseFrame at 110 and its inverse
// at -110; any other mode puts inverseBaseFrame at 90 and baseFrame at -90.
void CKinModelBase::ComputeBaseFrames() {
    namespace d = kin_model_base_detail;
    baseFrame = kIdentityFrame;
    inverseBaseFrame = kIdentityFrame;
    const double offset[3] = {baseOffset.x, baseOffset.y, baseOffset.z};
    if (!d::AnyAbove(baseCoords.values, 6, kModelFrameThreshold) && !d::AnyAbove(offset, 3, kModelFrameThreshold)) {
        baseFrameUsed = 0;
        return;
    }
    baseFrameUsed = 1;
    if (baseFrameMode == 1) {
        ChartCoords6ToFrame(baseCoords, baseFrame);
        // The offset is given along the axes of the base frame, so it is rotated before it is
        // added.
        baseFrame.t = baseFrame.t + Rotate(baseFrame.R, baseOffset);
        inverseBaseFrame = baseFrame;
        InvertFrame(inverseBaseFrame);
    } else {
        ChartCoords6ToFrame(baseCoords, inverseBaseFrame);
        inverseBaseFrame.t = inverseBaseFrame.t - baseOffset;
        baseFrame = inverseBaseFrame;
        InvertFrame(baseFrame);
    }
}

// Takes the offset out again, leaving what the coordinates alone describe. In the example of
// ComputeBaseFrames, mode 1 gives 110 - 10 = 100 and the other modes -90 - 10 = -100, the inverse
// of the coordinates' frame.
void CKinModelBase::GetBaseFrame(Frame3x4& out) const {
    out = baseFrame;
    out.t = out.t - Rotate(out.R, baseOffset);
}

// Counterpart of GetBaseFrame: expects a frame without the offset and inverts it where the
// coordinates hold the inverse. Only baseCoords changes; the stored frames stay old until
// ComputeBaseFrames runs. On failure the coordinates are kept.
int32_t CKinModelBase::SetBaseFrame(const Frame3x4& frame) {
    Frame3x4 g = frame;
    if (baseFrameMode != 1) InvertFrame(g);
    return FrameToChartCoords6(baseCoords, g);
}

void CKinModelBase::UpdateParentLink(CTrafoCoreBase* access) {
    // Nothing to do while the linked id matches the parameter, which includes having no parent at
    // all.
    if (linkedParentId == parentNodeId) return;
    parentNode.Reset();
    // Stays 0 on each early return below, so a parent that could not be linked is tried again on
    // the next call.
    linkedParentId = 0;
    if (parentNodeId == 0 || access == nullptr) return;
    RtSharedPtr<IKinNodeGraph> graph = access->GetNodeGraphHandle();
    const uint32_t id = static_cast<uint32_t>(parentNodeId);
    // A node is never its own moving parent.
    if (!graph || id == access->nodeId()) return;
    if (graph->GetNodeKind(id) != kKinNodeKindKinematic) return;
    RtSharedPtr<CTrafoCoreBase> candidate = graph->GetKinematicNode(id);
    if (!candidate) return;
    // Nor moved by a node it moves itself: the parents' handles would loop.
    uint32_t above = candidate->GetMovingParentId();
    // Climbs from the candidate through its moving parents. If this node is 5 and the candidate 7
    // is itself moved by 5, the link is refused. The hop limit ends the climb in a loop that does
    // not pass through this node.
    for (int hop = 0; above != 0 && hop < kin_model_base_detail::kMaxParentDepth; ++hop) {
        if (above == access->nodeId()) return;
        RtSharedPtr<CTrafoCoreBase> next = graph->GetKinematicNode(above);
        above = next ? next->GetMovingParentId() : 0;
    }
    parentNode = candidate;
    linkedParentId = parentNodeId;
}

void CKinModelBase::GetParentFrameState(FrameState& out) const {
    // The result of each early return and of a failed forward, so callers get a usable state
    // instead of an error.
    FrameStateFromPose(kIdentityFrame, out);
    if (!parentNode) return;
    namespace d = kin_model_base_detail;
    CTrafoCoreBase& parent = *parentNode;
    // The parent's current state: its own forward at its current DOF jets.
    CoordinateJet jets[kTrafoMaxCoordinates] = {};
    ITrafoDofSide* side = parent.GetDofSide();
    // The count is tested before the copy because jets has room for only kTrafoMaxCoordinates
    // entries.
    if (side == nullptr || side->GetCount() > kTrafoMaxCoordinates || d::t_parentDepth >= d::kMaxParentDepth) return;
    side->CopyJets(jets);
    FrameState state;
    // The parent's forward can call this method again for its own parent, so the depth is raised
    // around that call alone.
    ++d::t_parentDepth;
    const int32_t code = parent.GetDofFrameMapping()->ForwardWithContext(
        parent.GetDefaultRequest(), jets, &parent.GetEvaluationRecord().forwardData, state);
    --d::t_parentDepth;
    if (code >= 0) out = state;
}

// Follows the motion of the model by that of the parent; without a parent the state passes through
// unchanged. RemoveParentMotion undoes this only while the parent's DOF jets are the same, since
// both read them at the time of the call.
void CKinModelBase::ApplyParentMotion(const FrameState& in, FrameState& out) const {
    out = in;
    if (!parentNode) return;
    FrameState p;
    GetParentFrameState(p);
    PostMultiplyFrameState(out, p);
}

void CKinModelBase::RemoveParentMotion(const FrameState& in, FrameState& out) const {
    out = in;
    if (!parentNode) return;
    FrameState p;
    GetParentFrameState(p);
    SubtractMovingFrame(out, p);
}

TrafoOffsetSettings CKinModelBase::OffsetSettings() const {
    // The routines' B is the inverse base frame: mechanism = B^-1 * MCS * T^-1.
    TrafoOffsetSettings s;
    s.baseOffsetActive = baseFrameUsed;
    s.toolOffsetActive = toolFrameUsed;
    s.baseFrame = inverseBaseFrame;
    s.baseFrameInverse = baseFrame;
    s.toolFrame = toolFrame;
    // Here the conversions must not see the offset, so both frames are rebuilt from the one
    // without it and remain inverse to each other.
    if (offsetInLinksOnly != 0) {
        GetBaseFrame(s.baseFrameInverse);
        s.baseFrame = s.baseFrameInverse;
        InvertFrame(s.baseFrame);
    }
    return s;
}

Frame3x4 CKinModelBase::LinkBaseFrame() const {
    if (offsetInLinksOnly == 0) return baseFrame;
    Frame3x4 out;
    GetBaseFrame(out);
    out.t = out.t - Rotate(out.R, baseOffset);
    return out;
}

// Types 0 to 32 are counted from kChartTypeSixDofBase; other values pass unchanged. Reading and
// writing coordinates both use this mapping, so they agree on the chart.
uint32_t ChartCoords6Type(const ChartCoords6& record) {
    const uint32_t type = static_cast<uint32_t>(record.chartType);
    return record.chartType >= 0 && record.chartType <= 32 ? kChartTypeSixDofBase + type : type;
}

// Has no error result: an unknown chart type or a failed conversion leaves the identity in out.
void ChartCoords6ToFrame(const ChartCoords6& record, Frame3x4& out) {
    out = kIdentityFrame;
    RtSharedPtr<CMcsChart> chart = CreateMcsChart(ChartCoords6Type(record));
    if (!chart) return;
    double values[6];
    std::memcpy(values, record.values, sizeof(values));
    // Works on a copy, so the record keeps its own units. FrameToChartCoords6 makes the opposite
    // conversion with true.
    chart->ConvertPositionUnits(values, false);
    McsChartRequest request = MakeMcsChartRequest(kMcsModeZero, kMcsWrapNone, kMcsOrdersPosVelAcc);
    const McsConfiguration config = MakeMcsConfiguration();
    Frame3x4 frame = kIdentityFrame;
    if (chart->ConvertToPose(&request, values, &config, &frame) >= 0) out = frame;
}

int32_t FrameToChartCoords6(ChartCoords6& record, const Frame3x4& frame) {
    // The same chart the frame is read back through: a small type written
    // unmapped would find no chart and drop the write.
    RtSharedPtr<CMcsChart> chart = CreateMcsChart(ChartCoords6Type(record));
    if (!chart) return kChartCoordsNoChart;
    double values[6];
    std::memcpy(values, record.values, sizeof(values));
    McsChartRequest request = MakeMcsChartRequest(kMcsModeZero, kMcsWrapNone, kMcsOrdersPos);
    const McsConfiguration config = MakeMcsConfiguration();
    const int32_t code = chart->ConvertFromPose(&request, &frame, &config, values);
    // Returns before the copy back, so a failed conversion leaves the record as it was.
    if (code < 0) return code;
    chart->ConvertPositionUnits(values, true);
    std::memcpy(record.values, values, sizeof(values));
    return 0;
}

// Solves state = X * reference for X and its motion, the reverse of PostMultiplyFrameState. Each
// order needs the results of the lower ones, so velocity, acceleration and jerk must be computed
// in this sequence.
void SubtractMovingFrame(FrameState& state, const FrameState& reference) {
    namespace d = kin_model_base_detail;
    Frame3x4 x = state.pose;
    PostMultiplyFrameInverse(x, reference.pose);
    // The reference's velocity carried over by the relative pose; what remains of the state's
    // velocity is the motion of X itself.
    const Twist p = TransformTwist(x, reference.vel);
    const Twist v = d::Difference(state.vel, p);
    const Twist q = TransformTwist(x, reference.acc);
    // X moves too, so the derivative of p is q plus this cross product. Without it the
    // acceleration would be wrong whenever both motions involve rotation.
    const Twist c = TwistCrossProduct(v, p);
    const Twist a = d::Difference(d::Difference(state.acc, q), c);
    Twist j = d::Difference(state.jerk, TransformTwist(x, reference.jerk));
    j = d::Difference(j, TwistCrossProduct(a, p));
    // Differentiating q yields one v x q and differentiating c yields a x p plus v x (q + c);
    // together that makes the factor 2 on q.
    j = d::Difference(j, TwistCrossProduct(v, d::Sum(d::Scaled(2.0, q), c)));
    // Written back only now, because the steps above still read the state's original derivatives.
    state.pose = x;
    state.vel = v;
    state.acc = a;
    state.jerk = j;
}
