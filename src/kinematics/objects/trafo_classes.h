// The transformation classes: one CTrafoBase around the core of one machine
// type each. A row names the class, its DOF count, the chart type it writes
// by default and the core factory of its family; a row whose family has not
// built its core yet has none, and creating it fails.
#pragma once

#include <cstdint>

#include "kinematics/objects/trafo_base.h"

using TrafoCoreFactory = RtSharedPtr<ITrafoCore> (*)(const Guid& coreClassId);

struct TrafoClassRow {
    const char* name;       // the factory name after "Ky3_Qd6CoordinatedMotion_Core!"
    uint32_t classId;       // first field of {0501xxxx-0000-0000-F000-000000000064}
    char kind;              // S, P, H, T
    uint32_t dofCount;      // what the class's core reports
    uint32_t defaultChart;  // written into 0x0501007F
    uint32_t coreClassId;   // the id the core answers: the first name of a pair
    TrafoCoreFactory createCore;
};

inline constexpr uint32_t kTrafoClassCount = 67;
// Null for an id that is not a transformation class.
const TrafoClassRow* FindTrafoClassRow(uint32_t classId);
// The rows in family order: `TrafoClassRowAt` is null from the count on.
uint32_t TrafoClassRowCount();
const TrafoClassRow* TrafoClassRowAt(uint32_t index);

// The test build's stand-in for a family's core: the generic core of the
// row's DOF count.
RtSharedPtr<ITrafoCore> CreateGenericTrafoCore(uint32_t dofCount, const Guid& coreClassId);

// A new object of the class (reference count 0), null when the class is not
// known, its row has no core (and `genericCore` is clear) or its memory is
// exhausted.
IComponentBase* CreateTrafoClassObject(uint32_t classId, bool genericCore);

inline constexpr uint32_t kPidCccFirst = 0x05010180;
