/*
 * Forwards both steps to the five-link model, the second without virtual dispatch.
 */
#include "kinematics/models/five_link_models.h"

void ClearRigidBodies5(CFiveLinkModel& model) { model.ClearRigidBodies(); }

int32_t UpdateLinkMassProperties5(CFiveLinkModel& model, CTrafoCoreBase* node) {
    return model.CFiveLinkModel::ClassStepAfterBase(node);
}
