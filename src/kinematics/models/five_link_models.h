// The five-link model base of the serial three-axis machines (and of the
// other models whose chain has three joints): the link bodies of base,
// joint links 1 to 3 and the tool point, gathered from the core's rigid
// bodies at every validation, with the model's base body on link 0 and its
// payload on link 4.
#pragma once

#include "kinematics/base/kin_model_base.h"

#include <cstdint>

inline constexpr uint32_t kFiveLinkCount = 5;

class CFiveLinkModel : public CKinModelBase {
public:
    CFiveLinkModel();

    int32_t ClassStepAfterBase(CTrafoCoreBase* node) override;
    RigidBodyRecord GetLinkBody(uint32_t linkIndex) const override;

    // Values cleared together with the records.
    double linkValues[kFiveLinkCount] = {};
    RigidBodyRecord linkBody[kFiveLinkCount] = {};
};

// Zero records and values.
void ClearRigidBodies5(CFiveLinkModel& model);
// The per-link sums of the node's rigid bodies, the base body added to
// link 0 and the payload to link 4; without a node the two model bodies
// alone. Always 0.
int32_t UpdateLinkMassProperties5(CFiveLinkModel& model, CTrafoCoreBase* node);
