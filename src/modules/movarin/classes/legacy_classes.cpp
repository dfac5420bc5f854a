// The legacy NC classes: the collision-avoidance group of legacy axes and
// the legacy physical axis.
#include "legacy/axis/physical_axis_component.h"
#include "legacy/group/ca_group_component.h"
#include "modules/movarin/movarin_classes.h"

const ClassFactoryEntry kLegacyClasses[kLegacyClassCount] = {
    {ClassIdFrom(0x0503003Eu), 0, kCreatorOf<&CreateGroupCaForQd5>, "Movarin!DaRu::GroupCAForQd5_KCOM", 0},
    {ClassIdFrom(0x05030031u), 0, kCreatorOf<&CreatePhysicalAxisLegacy>, "Movarin!DaRu::PhysicalAxisLegacy_KCOM", 0},
};
