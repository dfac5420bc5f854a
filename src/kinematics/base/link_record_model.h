// The link-record base of the class models: the rigid bodies of each link
// as the node's set holds them, with the base body and the load added.
#pragma once

#include "kinematics/base/kin_model_base.h"

#include <cstdint>

// L link records, each the rigid bodies on the link as the node's set holds
// them, the base body added to record 0 and the load to record L - 1. Every
// read-back sets them all again, so nothing accumulates over edits.
template <uint32_t L>
class CLinkRecordModel : public CKinModelBase {
public:
    static constexpr uint32_t kLinkRecords = L;
    CLinkRecordModel() { ClearRigidBodies(); }

    int32_t ClassStepAfterBase(CTrafoCoreBase* node) override;  // slot 3
    RigidBodyRecord GetLinkBody(uint32_t linkIndex) const override;
    void ClearRigidBodies();

    // Not read by the model's own operations; cleared with the records.
    double linkScalar[L];
    RigidBodyRecord linkBody[L];
};
