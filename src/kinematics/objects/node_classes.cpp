/*
 * Builds node objects in two steps: a class id selects a table row, the row's factory makes the
 * core, and a common shell takes that core over together with the row's chart type. The static
 * frame uses the same shell but has no row, so asking for its id through the table gives null.
 * Core handles are moved along the whole path, so the shell ends up as the holder.
 */
#include "kinematics/objects/node_classes.h"

#include "kinematics/frames/frames.h"
#include "kinematics/objects/node_cores.h"
#include "kinematics/objects/trafo_object_core.h"
#include "runtime/module/class_factory_table.h"
#include "runtime/services/memory.h"

// Each row's DOF count and chart type must agree with the constants of the core it names:
// KyFrameChart3DCore is declared with 768 and 3, as its row says. The count in kNodeClassCount
// must follow the rows too; a spare slot would be zeroed and match class id 0 with a null factory.
const NodeClassRow kNodeClassRows[kNodeClassCount] = {
    {"KyContainer_2Dofs", 0x0501014Cu, 2, kContainerChartType, &CreateTrafoObjectCore<KyContainerCore<2>>},
    {"KyContainer_3Dofs", 0x0501014Du, 3, kContainerChartType, &CreateTrafoObjectCore<KyContainerCore<3>>},
    {"KyContainer_4Dofs", 0x0501014Eu, 4, kContainerChartType, &CreateTrafoObjectCore<KyContainerCore<4>>},
    {"KyContainer_5Dofs", 0x0501014Fu, 5, kContainerChartType, &CreateTrafoObjectCore<KyContainerCore<5>>},
    {"KyContainer_6Dofs", 0x05010150u, 6, kContainerChartType, &CreateTrafoObjectCore<KyContainerCore<6>>},
    {"KyContainer_7Dofs", 0x05010151u, 7, kContainerChartType, &CreateTrafoObjectCore<KyContainerCore<7>>},
    {"KyContainer_8Dofs", 0x05010152u, 8, kContainerChartType, &CreateTrafoObjectCore<KyContainerCore<8>>},
    {"KyFrame_Chart2D", 0x0501012Bu, 2, 512, &CreateTrafoObjectCore<KyFrameChart2DCore>},
    {"KyFrame_Chart3D", 0x0501012Cu, 3, 768, &CreateTrafoObjectCore<KyFrameChart3DCore>},
    {"KyFrame_Chart4D", 0x0501012Du, 4, 1024, &CreateTrafoObjectCore<KyFrameChart4DCore>},
};

namespace {
namespace node_classes_detail {

// The shell of every node class: CTrafoBase with the row's class id and
// chart type; the core is the row's.
class CNodeClassObject final : public CTrafoBase {
public:
    CNodeClassObject(uint32_t classId, RtSharedPtr<ITrafoCore> core, uint32_t defaultChart)
        : CTrafoBase(ClassIdFrom(classId), static_cast<RtSharedPtr<ITrafoCore>&&>(core), defaultChart) {}
};

// When the allocation fails, the core handle passed by value is dropped on return. The guard
// covers the block only while the constructor may raise; after that the caller owns the object.
IComponentBase* MakeShell(uint32_t classId, RtSharedPtr<ITrafoCore> core, uint32_t defaultChart) {
    void* block = MemAlloc(sizeof(CNodeClassObject));
    if (block == nullptr) return nullptr;
    MemBlockGuard guard(block);
    auto* object = ::new (block) CNodeClassObject(classId, static_cast<RtSharedPtr<ITrafoCore>&&>(core), defaultChart);
    guard.Release();
    return static_cast<IServedObject*>(object);
}

}  // namespace node_classes_detail
}  // namespace

// The row points into the static table, so it stays valid and is not freed.
const NodeClassRow* FindNodeClassRow(uint32_t classId) {
    for (const NodeClassRow& row : kNodeClassRows)
        if (row.classId == classId) return &row;
    return nullptr;
}

IComponentBase* CreateNodeClassObject(uint32_t classId) {
    const NodeClassRow* row = FindNodeClassRow(classId);
    if (row == nullptr) return nullptr;
    // The core comes first: a shell never goes on without one, and a core
    // that cannot be had raises.
    RtSharedPtr<ITrafoCore> core = row->createCore(ClassIdFrom(row->classId));
    return node_classes_detail::MakeShell(row->classId, static_cast<RtSharedPtr<ITrafoCore>&&>(core),
                                          row->defaultChart);
}

IComponentBase* CreateStaticFrameObject(RtSharedPtr<ITrafoCore> core) {
    if (!core) return nullptr;
    return node_classes_detail::MakeShell(kStaticFrameClass, static_cast<RtSharedPtr<ITrafoCore>&&>(core),
                                          kStaticFrameDefaultChart);
}

RtSharedPtr<ITrafoCore> CreateStaticFrameCore() {
    return CreateTrafoObjectCore<KyFrame_Static>(ClassIdFrom(kStaticFrameClass));
}

IComponentBase* CreateStaticFrame() { return CreateStaticFrameObject(CreateStaticFrameCore()); }
