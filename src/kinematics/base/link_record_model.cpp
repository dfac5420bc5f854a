/*
 * Gathers the node's link masses into per-link records, adds the model's own base body and load at
 * the ends, and answers records by index.
 */
#include "kinematics/base/link_record_model.h"

#include "kinematics/base/trafo_core_dynamics.h"

#include <bit>
#include <cstring>

namespace {
namespace link_record_model_detail {

// The casts check size, not field order: reordering one type's fields would still compile and mix
// values.
RigidBodyRecord SumRecords(const RigidBodyRecord& a, const RigidBodyRecord& b) {
    return std::bit_cast<RigidBodyRecord>(
        AddSpatialInertia(std::bit_cast<SpatialInertia>(a), std::bit_cast<SpatialInertia>(b)));
}

}  // namespace link_record_model_detail
}  // namespace

template <uint32_t L>
int32_t CLinkRecordModel<L>::ClassStepAfterBase(CTrafoCoreBase* node) {
    namespace d = link_record_model_detail;
    // Zeroed, so a null node leaves just base body and load in the records.
    SpatialInertia sums[kTrafoMaxLinks] = {};
    if (node != nullptr) node->GatherLinkMasses(sums, kTrafoMaxLinks);
    for (uint32_t i = 0; i < L; ++i) linkBody[i] = std::bit_cast<RigidBodyRecord>(sums[i]);
    linkBody[0] = d::SumRecords(linkBody[0], baseRigidBody);
    linkBody[L - 1] = d::SumRecords(linkBody[L - 1], toolRigidBody);
    return 0;
}

template <uint32_t L>
RigidBodyRecord CLinkRecordModel<L>::GetLinkBody(uint32_t linkIndex) const {
    RigidBodyRecord out;
    // An index past the end answers zeros: for L = 6, index 6.
    std::memset(&out, 0, sizeof(out));
    if (linkIndex < L) out = linkBody[linkIndex];
    return out;
}

template <uint32_t L>
void CLinkRecordModel<L>::ClearRigidBodies() {
    std::memset(linkScalar, 0, sizeof(linkScalar));
    std::memset(linkBody, 0, sizeof(linkBody));
}

// The member bodies are defined here, so another L needs its own line.
template class CLinkRecordModel<4>;
template class CLinkRecordModel<5>;
template class CLinkRecordModel<6>;
template class CLinkRecordModel<7>;
template class CLinkRecordModel<8>;
