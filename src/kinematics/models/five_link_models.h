// The five-link model base of the serial three-axis machines: base, joint
// links 1 to 3 and the tool point. The base is the two-axis family's link
// record model on five links (`CFiveLinkModel`); these are its two steps
// under the names the three-axis models use.
#pragma once

#include "kinematics/models/two_axis_models.h"

#include <cstdint>

inline constexpr uint32_t kFiveLinkCount = CFiveLinkModel::kLinkRecords;

// Zero records and values.
void ClearRigidBodies5(CFiveLinkModel& model);
// The per-link sums of the node's rigid bodies, the base body added to
// link 0 and the payload to link 4; without a node the two model bodies
// alone. Always 0.
int32_t UpdateLinkMassProperties5(CFiveLinkModel& model, CTrafoCoreBase* node);
