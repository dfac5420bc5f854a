/*
 * Hosts a collision-avoidance group as a component: parameter access, state changes, commands and
 * cyclic calls enter through CaGroupComponent, while CaGroupCore owns the parameters, rail host
 * and group behind them. SetObjStateSO has the core build its objects and activate the parameters,
 * then registers for cyclic calls; SetObjStateOS undoes this in reverse. In between,
 * CyclicCommands works off queued requests and CyclicOutput drives the rail host and the group.
 * The status area belongs to the component, and core and group reach it by pointer.
 */
#include "legacy/group/ca_group_component.h"

#include "runtime/component/component_object.h"
#include "runtime/module/instance_registry.h"
#include "runtime/services/fatal.h"

// The component holds this counter as a value member, so the count follows its construction and
// destruction. Relaxed order is enough because the number guards no other data.
GroupCaInstanceCounter::GroupCaInstanceCounter() {
    TheZn5DrvRegistry().counters[kDrvCounterCaGroup].fetch_add(1, std::memory_order_relaxed);
}
GroupCaInstanceCounter::~GroupCaInstanceCounter() {
    TheZn5DrvRegistry().counters[kDrvCounterCaGroup].fetch_sub(1, std::memory_order_relaxed);
}
int32_t GroupCaInstanceCounter::Live() {
    return int32_t(TheZn5DrvRegistry().counters[kDrvCounterCaGroup].load(std::memory_order_relaxed));
}

// ---- core -----------------------------------------------------------------------

CaGroupCore::CaGroupCore(IObjectServer* const* server, CaGroupStatusArea* status, McLogger* logger)
    : server_(server), status_(status), parameters_(this), logger_(logger) {}

CaGroupCore::~CaGroupCore() { TearDown(); }

void CaGroupCore::TearDown() {
    // The group first: its listeners may still reach the registry.
    group_.Reset();
    railHost_.Reset();
}

// Without a built group the rail is not locked, so both rail parameters can be set before the
// first start. Once built, a single member locks them even if the enabled flag is clear.
bool CaGroupCore::IsRailLocked() {
    if (!group_.Engaged()) return false;
    return (status_->flags & kCaFlagEnabled) != 0 || group_.Value().Table().memberCount > 0;
}

HRESULT CaGroupCore::Start(uint32_t objectId, const char* name) {
    // A start whose activation failed leaves its group built, so a retry has to clear that one
    // first.
    TearDown();
    objectId_ = objectId;
    // Keeps the pointer, not a copy: the string must stay valid for as long as ParameterOwnerName
    // may be asked.
    name_ = name ? name : "";
    const bool gapEstablishing =
        parameters_.WithCurrent([](CaGroupParameterSet& s) { return s.ActiveGapEstablishing(); });
    // The host is built before the group because the group is given its address; TearDown goes the
    // other way round.
    CaRailHost& host = railHost_.Emplace(&parameters_, gapEstablishing);
    CaGroup& group = group_.Emplace(status_, server_, &host, this);
    host.removeAxisByOid = [this](uint32_t oid) { RemoveAxisByOid(oid); };
    status_->objectId = objectId;
    status_->one = 1;
    status_->state = kCaStateDisabled;
    status_->unit = 1.0;
    group.Identify(objectId, name_);
    // Has to follow the building of the group, since validation raises a fatal error while
    // IsGroupBuilt is false.
    return parameters_.Activate();
}

void CaGroupCore::Shut() {
    // Deactivated before the teardown: a write committed while still active would be validated,
    // which is fatal once the group is gone.
    parameters_.Deactivate();
    TearDown();
}

int32_t CaGroupCore::RemoveAxisByOid(uint32_t oid) {
    if (!group_.Engaged()) RaiseFatal(kRaiseEmptyValue);
    CaGroup& group = group_.Value();
    CaGroupAxisTable& table = group.Table();
    for (uint64_t i = 0; i < table.Count(); ++i) {
        // A matching OID alone does not count. Free records and those with slotIndex 0xFFFFFFFF
        // are passed over, and if no other record matches the result is 1.
        if (table[i].state == kCaRecordFree || table[i].axisOid != oid || table[i].slotIndex == 0xFFFFFFFFu) continue;
        group.Processor().RemoveAxisAt(uint32_t(i));
        return 0;
    }
    return 1;
}

void CaGroupCore::CyclicOutput() {
    if (!group_.Engaged() || !railHost_.Engaged()) return;
    railHost_.Value().RunDomainPasses();
    group_.Value().CyclicUpdate();
}

// ---- component ------------------------------------------------------------------

CaGroupComponent::CaGroupComponent()
    : McObjectBase(kClassIdGroupCaForQd5, 1000, 1, true, true), core_(ServerRef(), &status_, &Logger()) {
}

CaGroupComponent::~CaGroupComponent() {
    core_.Shut();
    clients_.Clear();
}

IComponentBase* CreateGroupCaForQd5() {
    CaGroupComponent* object = NewComObject<CaGroupComponent>();
    return object ? static_cast<IServedObject*>(object) : nullptr;
}

HRESULT CaGroupComponent::QueryClassInterface(const Guid& iid, void** out) {
    if (iid == kIidMcCyclicObject) {
        // The caller gets its own reference. The cast matters because the object has several bases
        // and the pointer must address the one asked for.
        AddRef();
        *out = static_cast<IMcCyclicObject*>(this);
        return S_OK_;
    }
    if (iid == kIidClientRegistration) {
        AddRef();
        *out = static_cast<IClientRegistration*>(this);
        return S_OK_;
    }
    return McObjectBase::QueryClassInterface(iid, out);
}

HRESULT CaGroupComponent::AddClient(IComponentBase* client) { return clients_.Add(client); }

HRESULT CaGroupComponent::RemoveClient(IComponentBase* client) { return clients_.Remove(client); }

HRESULT CaGroupComponent::ReadParameter(uint32_t pid, uint32_t* length, void* data) {
    if (core_.Parameters().Holds(pid)) {
        const HRESULT hr = core_.Parameters().Read(pid, data, length);
        // Only an unknown id falls through to the base class; other failures are final. Note that
        // the holder takes data before length, the base class length before data.
        if (hr != kHrUnknownParameter) return hr;
    }
    return McObjectBase::ReadParameter(pid, length, data);
}

HRESULT CaGroupComponent::WriteParameter(uint32_t pid, uint32_t length, const void* data) {
    if (core_.Parameters().Holds(pid)) {
        const HRESULT hr = core_.Parameters().Write(pid, data, length);
        if (hr != kHrUnknownParameter) return hr;
    }
    return McObjectBase::WriteParameter(pid, length, data);
}

HRESULT CaGroupComponent::AccessDataArea(uint32_t area, uint32_t offset, uint32_t* length, uint8_t** out,
                                         uint32_t flags) {
    uint8_t* base;
    uint32_t size;
    if (area == kCaStatusArea) {
        base = reinterpret_cast<uint8_t*>(&status_);
        size = sizeof status_;
    } else if (area == kCaAuxArea) {
        base = auxArea_;
        size = kCaAuxAreaBytes;
    } else {
        return kHrNullObject;
    }
    if (!length) return E_POINTER_;
    if (*length == 0) {
        // A size query must come without an out pointer. Offset 128 in the auxiliary area is still
        // accepted here and yields 0.
        if (out || offset > size) return kHrNullObject;
        *length = size - offset;
        return S_OK_;
    }
    if (!out) return E_POINTER_;
    if (offset >= size) return kHrNoData;
    // The sum is taken in 64 bits: in 32 bits, offset 100 with length 0xFFFFFFFF would wrap to 99
    // and pass. In the 128-byte auxiliary area, offset 120 with length 16 is cut to 8 with the
    // clip flag and refused without it.
    if (uint64_t{offset} + *length > size) {
        if ((flags & kCaClipFlag) == 0) return kHrWrongSize;
        *length = size - offset;
    }
    *out = base + offset;
    return S_OK_;
}

HRESULT CaGroupComponent::ClassDataAreaAccess(uint32_t area, uint32_t offset, uint32_t* length, uint8_t** pointer) {
    if (area == kCaStatusArea)
        return AccessAreaBytes(reinterpret_cast<uint8_t*>(&status_), sizeof status_, offset, length, pointer);
    if (area == kCaAuxArea) return AccessAreaBytes(auxArea_, kCaAuxAreaBytes, offset, length, pointer);
    return kHrNullObject;
}

HRESULT CaGroupComponent::SetObjStateSO() {
    if (const HRESULT hr = core_.Start(ObjectId(), Name()); Failed(hr)) return hr;
    IMcInstance* instance = Instance();
    // Registered after the start, so that cyclic calls find a built group. A missing instance
    // takes the same failure path as a refused registration.
    const HRESULT hr = instance ? instance->RegisterCyclicObject(this) : kHrInterfaceMissing;
    if (Failed(hr)) {
        // Not left active: a later SAFEOP to OP would else be refused for good.
        core_.Parameters().Deactivate();
        return hr;
    }
    registered_ = 1;
    return S_OK_;
}

HRESULT CaGroupComponent::SetObjStateOS() {
    if (registered_ && Instance()) {
        // Cyclic calls have to end before Shut destroys the group they work on.
        const HRESULT hr = Instance()->UnregisterCyclicObject(this);
        // Still called by the McInstance: the group stays built and in OP.
        if (Failed(hr)) return hr;
        registered_ = 0;
    }
    core_.Shut();
    return S_OK_;
}

// Every command type is sent to the Met queue, whose rings CyclicCommands processes.
uint32_t CaGroupComponent::GetCommandQueue(uint32_t) { return kCommandQueueMet; }

void CaGroupComponent::ExecuteCommandMet(int32_t* result, const McCommandRequest& request, int64_t) {
    CaGroup* group = core_.Group();
    if (!group) RaiseFatal(kRaiseEmptyValue);
    *result = group->Processor().Execute(request);
}

void CaGroupComponent::ExecuteCommandMpt(int32_t* result, const McCommandRequest&, int64_t) {
    *result = kHrCaCommandNotSupported;
}

HRESULT CaGroupComponent::CyclicCommands(int64_t time) {
    ProcessQueuedRequests(McCommandRings::kMet, time);
    // Requests are processed even without a group. Deferred adds come last, after this cycle's
    // commands and the drained errors have taken effect.
    if (CaGroup* group = core_.Group()) {
        group->ErrorRing().DrainIncoming();
        group->Processor().StartDeferredAdds();
    }
    return S_OK_;
}

HRESULT CaGroupComponent::CyclicOutput(int64_t) {
    core_.CyclicOutput();
    return S_OK_;
}
