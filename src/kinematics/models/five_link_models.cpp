#include "kinematics/models/five_link_models.h"

#include "kinematics/base/trafo_core_dynamics.h"

#include <bit>
#include <cstring>

namespace {
namespace five_link_models_detail {

RigidBodyRecord SumRecords(const RigidBodyRecord& a, const RigidBodyRecord& b) {
    return std::bit_cast<RigidBodyRecord>(
        AddSpatialInertia(std::bit_cast<SpatialInertia>(a), std::bit_cast<SpatialInertia>(b)));
}

}  // namespace five_link_models_detail
}  // namespace

CFiveLinkModel::CFiveLinkModel() { ClearRigidBodies5(*this); }

int32_t CFiveLinkModel::ClassStepAfterBase(CTrafoCoreBase* node) { return UpdateLinkMassProperties5(*this, node); }

RigidBodyRecord CFiveLinkModel::GetLinkBody(uint32_t linkIndex) const {
    RigidBodyRecord out;
    std::memset(&out, 0, sizeof(out));
    if (linkIndex < kFiveLinkCount) out = linkBody[linkIndex];
    return out;
}

void ClearRigidBodies5(CFiveLinkModel& model) {
    std::memset(model.linkValues, 0, sizeof(model.linkValues));
    std::memset(model.linkBody, 0, sizeof(model.linkBody));
}

int32_t UpdateLinkMassProperties5(CFiveLinkModel& model, CTrafoCoreBase* node) {
    namespace d = five_link_models_detail;
    SpatialInertia sums[kTrafoMaxLinks] = {};
    if (node != nullptr) node->GatherLinkMasses(sums, kTrafoMaxLinks);
    for (uint32_t i = 0; i < kFiveLinkCount; ++i) model.linkBody[i] = std::bit_cast<RigidBodyRecord>(sums[i]);
    model.linkBody[0] = d::SumRecords(model.linkBody[0], model.baseRigidBody);
    model.linkBody[4] = d::SumRecords(model.linkBody[4], model.toolRigidBody);
    return 0;
}
