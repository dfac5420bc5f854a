#include "kinematics/models/attach_models.h"

#include "kinematics/base/trafo_core_dynamics.h"
#include "kinematics/graph/kin_node_graph.h"
#include "math/frames/frame_algebra.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace {
namespace attach_models_detail {

// The angles of the two-angle class take h onto p only for h.y = 0 in hook
// 0's frame; a layout off that plane would give a wrong payload pose.
bool HooksInXzPlane(const CAttachModel& m) {
    for (uint32_t i = 1; i < m.hookCount; ++i) {
        Frame3x4 h = m.hooks[i].hookFrame;
        PreMultiplyFrameInverse(h, m.hooks[0].hookFrame);
        const double length = std::sqrt(Dot(h.t, h.t));
        if (std::fabs(h.t.y) > kAttachPlanarTolerance * length) return false;
    }
    return true;
}

}  // namespace attach_models_detail
}  // namespace

CAttachModel::CAttachModel(AttachKind kind) : kind_(kind) {
    for (HookEntry& h : hooks) h = {kIdentityFrame, 0, 0, {}, 0, 0};
}

bool CAttachModel::AddHook(uint32_t startNodeId, uint32_t endNodeId, const Frame3x4& frame) {
    for (uint32_t i = 0; i < hookCount; ++i) {
        HookEntry& h = hooks[i];
        if (h.startNodeId == startNodeId && h.endNodeId == endNodeId) {
            h.hookFrame = frame;
            return true;
        }
    }
    if (hookCount >= kAttachMaxHooks) return false;
    hooks[hookCount] = {frame, startNodeId, endNodeId, {}, 0, 0};
    ++hookCount;
    return true;
}

int32_t CAttachModel::ClassStepWithNode(CTrafoCoreBase* node) {
    namespace d = attach_models_detail;
    dofCount_ = 0;
    acsCount_ = 0;
    RtSharedPtr<IKinNodeGraph> owner = node != nullptr ? node->GetNodeGraphHandle() : RtSharedPtr<IKinNodeGraph>();
    CKinNodeGraph* graph = owner ? owner->AsChainGraph() : nullptr;
    if (graph == nullptr) return kAttachHookFault;
    const RtSharedPtr<CKinNodeGraph> handle(owner, graph);
    if (kind_ == AttachKind::kXyzcb && !d::HooksInXzPlane(*this)) return kAttachHookFault;
    uint32_t dofs = 0;
    uint32_t acs = 0;
    for (uint32_t i = 0; i < hookCount; ++i) {
        HookEntry& h = hooks[i];
        // The chain the other block shares is kept while its pair stands:
        // replacing it would leave that block's readers without one.
        if (!h.chain || h.chain->GetFromNode() != h.startNodeId || h.chain->GetToNode() != h.endNodeId) {
            // A new chain, kept only when it activates.
            ChainNodePair pair = {h.startNodeId, h.endNodeId, {}};
            h.chain = CreateAttachmentChain(pair, handle);
            if (!h.chain) return kAttachHookFault;
        } else if (h.chain->ActivateTrafoCore() < 0) {
            h.chain = RtSharedPtr<CKinChain>();
            return kAttachHookFault;
        }
        h.dofCount = h.chain->GetDofSide()->GetCount();
        h.acsCount = h.chain->GetAcsSide()->GetCount();
        dofs += h.dofCount;
        acs += h.acsCount;
    }
    // A context carries at most 16 jets on either side.
    if (dofs > static_cast<uint32_t>(kTrafoMaxCoordinates) || acs > static_cast<uint32_t>(kTrafoMaxCoordinates))
        return kAttachHookFault;
    dofCount_ = dofs;
    acsCount_ = acs;
    return 0;
}

int32_t CAttachModel::ClassStepAfterBase(CTrafoCoreBase* node) {
    SpatialInertia sums[kTrafoMaxLinks] = {};
    if (node != nullptr) node->GatherLinkMasses(sums, kTrafoMaxLinks);
    SpatialInertia total = AddSpatialInertia(sums[0], std::bit_cast<SpatialInertia>(baseRigidBody));
    payloadBody_ = AddSpatialInertia(total, std::bit_cast<SpatialInertia>(toolRigidBody));
    return 0;
}

bool CAttachModel::HasDynamicsParameters() const {
    if (hookCount <= 1 || !(payloadBody_.m > kAttachMassThreshold)) return false;
    if (kind_ == AttachKind::kXyz) return true;
    if (!(payloadBody_.Izz > kAttachMassThreshold)) return false;
    return kind_ == AttachKind::kXyzc || payloadBody_.Iyy > kAttachMassThreshold;
}

RigidBodyRecord CAttachModel::GetLinkBody(uint32_t linkIndex) const {
    RigidBodyRecord out;
    std::memset(&out, 0, sizeof(out));
    if (linkIndex == 0) out = std::bit_cast<RigidBodyRecord>(payloadBody_);
    return out;
}

void CAttachModel::BuildParamTable(FieldTable& table, const void* origin) const {
    namespace d = attach_models_detail;
    if (kind_ != AttachKind::kXyz) RegisterArrayParam8(table, kPidAttachParam0, FieldOffset(origin, attachParams), 0);
    if (kind_ == AttachKind::kXyzcb) RegisterArrayParam8(table, kPidAttachParam1, FieldOffset(origin, attachParams), 1);
    // The common values every transformation object has (the chart type its
    // shell writes, the own body and the tool load of the payload).
    BuildModelBaseParamTable(table, origin);
}
