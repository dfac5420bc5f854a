#include "coordinated/group/core/group_component.h"

#include "runtime/component/component_object.h"

CmGroupComponent::CmGroupComponent()
    : McObjectBase(kClassIdCmGroup, kCmGroupCommandRing, kCmGroupCommandRing, true, true),
      core_(ServerRef(), Logger()) {}

CmGroupComponent::~CmGroupComponent() = default;

IComponentBase* CreateCmGroup() {
    CmGroupComponent* object = NewComObject<CmGroupComponent>();
    return object ? static_cast<IServedObject*>(object) : nullptr;
}

HRESULT CmGroupComponent::QueryClassInterface(const Guid& iid, void** out) {
    void* face = nullptr;
    if (iid == kIidMcCyclicObject) face = static_cast<IMcCyclicObject*>(this);
    else if (iid == kIidMcCouplingNodeProvider) face = static_cast<IMcCouplingNodeProvider*>(this);
    if (!face) return McObjectBase::QueryClassInterface(iid, out);
    AddRef();
    *out = face;
    return S_OK_;
}

HRESULT CmGroupComponent::ReadParameter(uint32_t pid, uint32_t* length, void* data) {
    const HRESULT hr = core_.GetObjPara(pid, length, data);
    return hr == kHrUnknownParameter ? McObjectBase::ReadParameter(pid, length, data) : hr;
}

HRESULT CmGroupComponent::WriteParameter(uint32_t pid, uint32_t length, const void* data) {
    const HRESULT hr = core_.SetObjPara(pid, length, data);
    return hr == kHrUnknownParameter ? McObjectBase::WriteParameter(pid, length, data) : hr;
}

uint8_t* CmGroupComponent::AreaBlock(uint32_t area, uint32_t* size) {
    if (area == kGroupStatusAreaNumber) {
        *size = sizeof(GroupStatusArea);
        return reinterpret_cast<uint8_t*>(&core_.Status());
    }
    if (area == kGroupInputAreaNumber) {
        *size = sizeof(GroupInputArea);
        return reinterpret_cast<uint8_t*>(&core_.Input());
    }
    return nullptr;
}

HRESULT CmGroupComponent::ClassDataAreaAccess(uint32_t area, uint32_t offset, uint32_t* length, uint8_t** pointer) {
    uint32_t size = 0;
    uint8_t* block = AreaBlock(area, &size);
    if (!block) return kHrNullObject;
    return AccessAreaBytes(block, size, offset, length, pointer);
}

HRESULT CmGroupComponent::GetDataAreaPointer(uint32_t area, uint32_t offset, uint32_t* size, uint8_t** out,
                                             uint32_t flags) {
    uint32_t blockSize = 0;
    uint8_t* block = AreaBlock(area, &blockSize);
    if (!block || !size) return kHrNullObject;
    if (*size == 0) {
        if (out || offset > blockSize) return kHrNullObject;
        *size = blockSize - offset;
        return S_OK_;
    }
    if (!out) return E_POINTER_;
    if (offset >= blockSize) return kHrGroupArea;
    if (uint64_t(offset) + *size > blockSize && (flags & 1u)) *size = blockSize - offset;
    if (uint64_t(offset) + *size > blockSize) return kHrWrongSize;
    *out = block + offset;
    return S_OK_;
}

uint32_t CmGroupComponent::GetCommandQueue(uint32_t type) {
    switch (type) {
        case 36:
        case 37:
        case 40:
        case 41:
        case 112:
        case 113:
        case 114:
        case 4209: return kCommandQueueMet;
        case 45:
        case 46:
        case 58:
        case 100:
        case 102:
        case 107:
        case 109:
        case 110:
        case 115: return kCommandQueueMpt;
        default: return kCommandQueueNone;
    }
}

void CmGroupComponent::ExecuteCommandMet(int32_t* result, const McCommandRequest& request, int64_t) {
    *result = core_.ExecuteCommandInMet(request);
}

void CmGroupComponent::ExecuteCommandMpt(int32_t* result, const McCommandRequest& request, int64_t) {
    *result = core_.ExecuteCommandInMpt(request);
}

HRESULT CmGroupComponent::CyclicInput(int64_t) { return core_.ApplyUserOverride(); }

HRESULT CmGroupComponent::CyclicCommands(int64_t time) {
    ProcessQueuedRequests(McCommandRings::kMet, time);
    core_.DrainEvents();
    return S_OK_;
}

HRESULT CmGroupComponent::CyclicUpdate(int64_t time) {
    core_.DrainEvents();
    if (const HRESULT hr = core_.ComputeSetpoints(time); hr < 0) core_.PostEvent(hr, 1);
    core_.ProcessStopRequests();
    return S_OK_;
}

HRESULT CmGroupComponent::CyclicOutput(int64_t) {
    core_.CyclicOutput();
    return S_OK_;
}

HRESULT CmGroupComponent::CyclicPrepare(int64_t time) {
    if (firstPrepareCall_) {
        firstPrepareCall_ = 0;
        int64_t ns = 0;
        if (MptContext() && ReadCycleTime(MptContext(), &ns) >= 0) {
            if (ns == 0) ns = kDefaultMptCycleNs;
            core_.SetMptCycleTime(double(ns) / 1e9);
        }
    }
    ProcessQueuedRequests(McCommandRings::kMpt, time);
    return core_.ProcessPlanner();
}

HRESULT CmGroupComponent::GetCouplingNode(RtSharedPtr<CouplingNode>* node) {
    core_.GetGroupCouplingNode(node);
    return S_OK_;
}

HRESULT CmGroupComponent::ReadCycleTime(ITaskContext* task, int64_t* ns) {
    int64_t value = 0;
    const HRESULT hr = task->GetCycleTime(&value);
    if (hr < 0) return hr;
    *ns = int32_t(value);
    return S_OK_;
}

HRESULT CmGroupComponent::SetObjStateSO() {
    if (!MetContext() || !MptContext()) return kHrInterfaceMissing;
    // A failing read fails the step with its code rather than storing a
    // marker as a cycle time.
    int64_t met = 0, mpt = 0;
    if (const HRESULT hr = ReadCycleTime(MetContext(), &met); hr < 0) return hr;
    if (const HRESULT hr = ReadCycleTime(MptContext(), &mpt); hr < 0) return hr;
    if (mpt == 0) mpt = kDefaultMptCycleNs;
    const uint32_t instance = McInstanceOid();
    if (instance == 0 || !Instance()) return kHrInterfaceMissing;
    if (const HRESULT hr = core_.StartOperation(ObjectId(), Name(), double(met) / 1e9, double(mpt) / 1e9, instance);
        hr < 0)
        return hr;
    if (const HRESULT hr = Instance()->RegisterCyclicObject(this); hr < 0) return hr;
    registeredCyclic_ = 1;
    return S_OK_;
}

HRESULT CmGroupComponent::SetObjStateOS() {
    core_.StopOperation();
    if (registeredCyclic_ && Instance() && Instance()->UnregisterCyclicObject(this) >= 0) registeredCyclic_ = 0;
    return S_OK_;
}
