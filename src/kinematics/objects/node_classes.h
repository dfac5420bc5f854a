// The node elements on the transformation shell: the DOF containers
// KyContainer_2Dofs .. KyContainer_8Dofs, the frame charts KyFrame_Chart2D,
// KyFrame_Chart3D, KyFrame_Chart4D, and the static frame's shell. Each is a
// CTrafoBase around its node core (node_cores.h) that writes its chart type
// into 0x0501007F before the init list.
#pragma once

#include <cstdint>

#include "kinematics/objects/trafo_base.h"

inline constexpr uint32_t kStaticFrameClass = 0x0501007E;
inline constexpr uint32_t kStaticFrameDefaultChart = 1;

using NodeCoreFactory = RtSharedPtr<ITrafoCore> (*)(const Guid& classId);

struct NodeClassRow {
    const char* name;       // the factory name after "Ky3_Qd6CoordinatedMotion_Core!"
    uint32_t classId;       // first field of {0501xxxx-0000-0000-F000-000000000064}
    uint32_t dofCount;
    uint32_t defaultChart;  // written into 0x0501007F
    NodeCoreFactory createCore;
};

inline constexpr uint32_t kNodeClassCount = 10;
extern const NodeClassRow kNodeClassRows[kNodeClassCount];
// Null for an id that is not a container or frame chart.
const NodeClassRow* FindNodeClassRow(uint32_t classId);

// A new object of the class (reference count 0); null when the class is not
// a container or frame chart, or its memory is exhausted.
IComponentBase* CreateNodeClassObject(uint32_t classId);

// The static frame's shell around `core` (its DOF count is the core's);
// null when the memory is exhausted or no core is given.
IComponentBase* CreateStaticFrameObject(RtSharedPtr<ITrafoCore> core);
// The static frame's own core (no DOFs, class id 0x0501007E).
RtSharedPtr<ITrafoCore> CreateStaticFrameCore();
// A new KyFrame_Static (reference count 0): the shell around its own core;
// null when the memory is exhausted.
IComponentBase* CreateStaticFrame();
