// DaRu::CM_Group_KCOM: the component of the coordinated-motion group. A thin
// shell on the motion-object base with one CmGroupCore inside: it answers
// the interfaces, routes parameters and data areas, queues commands to the
// execution or preparation task, and runs the McInstance's cyclic calls on
// the core.
#pragma once

#include "coordinated/group/core/group_creator.h"

#include <cstdint>

#include "coordinated/group/core/group_core.h"
#include "runtime/objects/mc_object_base.h"

inline constexpr Guid kClassIdCmGroup = GuidFrom("050300C3-0000-0000-F000-000000000064");
// An MPT context that reports no cycle time is taken as 10 ms.
inline constexpr int64_t kDefaultMptCycleNs = 10000000;
inline constexpr uint32_t kCmGroupCommandRing = 1000;

class CmGroupComponent final : public McObjectBase, public IMcCyclicObject, public IMcCouplingNodeProvider {
public:
    CmGroupComponent();
    ~CmGroupComponent() override;

    uint32_t AddRef() override { return KComObject::AddRef(); }
    uint32_t Release() override { return KComObject::Release(); }
    HRESULT QueryInterface(const Guid& iid, void** out) override { return KComObject::QueryInterface(iid, out); }

    // The direct pointer into data area 1 (status, 192 bytes) or 2 (input,
    // 128 bytes). Size 0 asks the size left from the offset (out must be
    // null); flags bit 0 cuts a size that runs past the end.
    HRESULT GetDataAreaPointer(uint32_t area, uint32_t offset, uint32_t* size, uint8_t** out, uint32_t flags);

    // IMcCommandTarget
    uint32_t GetCommandQueue(uint32_t commandType) override;
    void ExecuteCommandMet(int32_t* result, const McCommandRequest& request, int64_t time) override;
    void ExecuteCommandMpt(int32_t* result, const McCommandRequest& request, int64_t time) override;

    // IMcCyclicObject
    HRESULT CyclicInput(int64_t time) override;
    HRESULT CyclicCommands(int64_t time) override;
    HRESULT CyclicUpdate(int64_t time) override;
    HRESULT CyclicOutput(int64_t time) override;
    HRESULT CyclicPrepare(int64_t time) override;
    uint32_t McInstanceOid() override { return InstanceOid(); }

    // IMcCouplingNodeProvider
    HRESULT GetCouplingNode(RtSharedPtr<CouplingNode>* node) override;

    CmGroupCore& Core() { return core_; }
    bool RegisteredCyclic() const { return registeredCyclic_ != 0; }

protected:
    HRESULT QueryClassInterface(const Guid& iid, void** out) override;
    HRESULT ReadParameter(uint32_t pid, uint32_t* length, void* data) override;
    HRESULT WriteParameter(uint32_t pid, uint32_t length, const void* data) override;
    HRESULT ClassDataAreaAccess(uint32_t area, uint32_t offset, uint32_t* length, uint8_t** pointer) override;
    HRESULT SetObjStateSO() override;
    HRESULT SetObjStateOS() override;

private:
    // The task's cycle time in ns as the group keeps it (32 bits).
    static HRESULT ReadCycleTime(ITaskContext* task, int64_t* ns);
    uint8_t* AreaBlock(uint32_t area, uint32_t* size);

    CmGroupCore core_;
    uint8_t firstPrepareCall_ = 1;
    uint8_t registeredCyclic_ = 0;
};


