/*
 * Adapts one mover core to the runtime's object model: state changes, cyclic calls, parameter
 * access and queued commands arrive here and are passed on. CyclicCommands drains one command
 * ring, CyclicUpdate runs the core, and CyclicPrepare drains the other ring and steps the recorded
 * sequences. Parameter calls walk a chain of handlers in which kHrUnknownParameter means "ask the
 * next one" and every other result is the answer. SetObjStateSO builds up in stages, and a failing
 * stage runs SetObjStateOS to undo them. The position snapshot is shared with other tasks, so it
 * is read and written under a spin lock.
 */
#include "planar/mover/planar_mover_component.h"

#include <bit>
#include <cstring>

#include "planar/common/component_faces.h"
#include "planar/common/instance_to_op.h"
#include "planar/environment/component/planar_environment_face.h"
#include "planar/environment/component/environment_data.h"
#include "planar/environment/model/environment_model.h"
#include "runtime/component/component_object.h"

namespace {

constexpr uint32_t kMoverRingMet = 32;
constexpr uint32_t kMoverRingMpt = 32;

}  // namespace

// Overwrites the entry that holds the key, else takes a free one. Key 0 marks a free entry and is
// therefore refused as a key. With four entries a fifth different key gets 0x9811070B, while
// rewriting a known key still works.
HRESULT MoverParameterBlob::Set(uint32_t key, const void* data, uint32_t length) {
    if (key == 0) return Hr(0x98110706u);
    // Null data is accepted with length 0, which stores the key without bytes.
    if (length > kRoom || (length && !data)) return kHrWrongSize;
    Entry* slot = nullptr;
    for (Entry& e : entries_)
        if (e.key == key) slot = &e;
    // A match from the first loop leaves slot set, so this search is skipped and a key cannot
    // occupy two entries.
    for (Entry& e : entries_)
        if (!slot && e.key == 0) slot = &e;
    if (!slot) return Hr(0x9811070Bu);
    slot->key = key;
    slot->length = length;
    // A shorter value leaves the old tail in place; length alone tells how many bytes count.
    if (length) std::memcpy(slot->bytes, data, length);
    return S_OK_;
}

// The pointer leads into the entry itself, so a later Set of the same key or a Clear changes what
// it shows. When the key is not found, *length is left as it was.
const uint8_t* MoverParameterBlob::Get(uint32_t key, uint32_t* length) const {
    for (const Entry& e : entries_)
        if (key != 0 && e.key == key) {
            if (length) *length = e.length;
            return e.bytes;
        }
    return nullptr;
}

void MoverParameterBlob::Clear() {
    for (Entry& e : entries_) e = Entry{};
}

// The declaration order in the class matters: cyclic_ must exist before core_ takes its PLC and
// hardware handles, core_ before the handler that works on it, and handler_ before the sequence
// handler that forwards to it.
PlanarMoverComponent::PlanarMoverComponent()
    : McObjectBase(kClassIdPlanarMover, kMoverRingMet, kMoverRingMpt, true, true), cyclic_(&Logger()),
      core_(&PrefixLog(), &Logger(), cyclic_.plc, cyclic_.hardware),
      handler_(MakeSharedInPlace<MoverCommandHandler>(PrefixLog(), core_)),
      sequences_(MakeSharedInPlace<RecordedSequenceHandler>(RtSharedPtr<IPlanarCommandHandler>(handler_), PrefixLog())),
      rejections_(PrefixLog()),
      ncAxis_(*static_cast<IServedObject*>(this), core_, cyclic_.hardware) {
    SetCompletionListener(&rejections_);
}

PlanarMoverComponent::~PlanarMoverComponent() { cyclic_.Unmap(); }

IComponentBase* CreatePlanarMover() {
    PlanarMoverComponent* object = NewComObject<PlanarMoverComponent>();
    return object ? static_cast<IServedObject*>(object) : nullptr;
}

// Every face handed out here takes a reference on the component. The axis faces belong to a
// member, so they too live exactly as long as the component does.
HRESULT PlanarMoverComponent::QueryClassInterface(const Guid& iid, void** out) {
    if (void* face = ncAxis_.Face(iid)) {
        AddRef();
        *out = face;
        return S_OK_;
    }
    if (iid == kIidPlanarMoverPart) {
        AddRef();
        *out = static_cast<IPlanarMoverPart*>(this);
        return S_OK_;
    }
    if (iid == kIidPlanarMoverAux1) {
        AddRef();
        *out = static_cast<IPlanarMoverAux1*>(this);
        return S_OK_;
    }
    if (iid != kIidMcCyclicObject) return McObjectBase::QueryClassInterface(iid, out);
    AddRef();
    *out = static_cast<IMcCyclicObject*>(this);
    return S_OK_;
}

// The copy is made under the lock so that x, y, c and the part id come from the same cycle.
MoverPositionSnapshot PlanarMoverComponent::GetPositionSnapshot() {
    RtSpinLockGuard guard(snapshotLock_);
    return snapshot_;
}

HRESULT PlanarMoverComponent::NextId(uint32_t* index, uint32_t* id) {
    static constexpr uint32_t kIds[3] = {0x05030001, 0x05030005, 0x050300E0};
    return NextListedId(kIds, index, id);
}

uint32_t PlanarMoverComponent::GetCommandQueue(uint32_t commandType) {
    if (IsMoverAxisCommandType(commandType)) return 1;
    // Every other type is taken; its handler refuses what it does not know.
    return 2;
}

HRESULT PlanarMoverComponent::GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t flags) {
    if (flags != 0) return kHrFlagsNotZero;
    if (!length) return E_POINTER_;
    if (const HRESULT hr = ncAxis_.GetParameter(pid, length, data); hr != kHrUnknownParameter) return hr;
    // An id is negative when its top bit is set: 0x81000000 asks the exchange first, 0x05030001
    // goes straight to the base.
    if (int32_t(pid) < 0) {
        const HRESULT hr = cyclic_.ReadParameter(pid, length, data);
        if (hr != kHrUnknownParameter) return hr;
    }
    return McObjectBase::GetObjPara(pid, length, data, flags);
}

HRESULT PlanarMoverComponent::SetObjPara(uint32_t pid, uint32_t length, const void* data, uint32_t flags) {
    if (flags != 0) return kHrFlagsNotZero;
    if (int32_t(pid) < 0) {
        const HRESULT hr = cyclic_.WriteParameter(pid, length, data, State());
        if (hr != kHrUnknownParameter) return hr;
    }
    return McObjectBase::SetObjPara(pid, length, data, flags);
}

// Asks the core, the exchange, the sequence handler and then the base. An id known to two of them
// is answered by the earlier one, so a new id must not collide with one further up the chain.
HRESULT PlanarMoverComponent::ReadParameter(uint32_t pid, uint32_t* length, void* data) {
    HRESULT hr = core_.ReadParameter(pid, length, data);
    if (hr != kHrUnknownParameter) return hr;
    hr = cyclic_.ReadParameter(pid, length, data);
    if (hr == kHrUnknownParameter) hr = sequences_->GetParameter(pid, length, data);
    return hr == kHrUnknownParameter ? McObjectBase::ReadParameter(pid, length, data) : hr;
}

// The same chain as for reading, without the sequence handler. The exchange also gets the object's
// state along with the write.
HRESULT PlanarMoverComponent::WriteParameter(uint32_t pid, uint32_t length, const void* data) {
    HRESULT hr = core_.WriteParameter(pid, length, data);
    if (hr != kHrUnknownParameter) return hr;
    hr = cyclic_.WriteParameter(pid, length, data, State());
    return hr == kHrUnknownParameter ? McObjectBase::WriteParameter(pid, length, data) : hr;
}

HRESULT PlanarMoverComponent::CyclicCommands(int64_t time) {
    ProcessQueuedRequests(McCommandRings::kMet, time);
    return S_OK_;
}

// The core runs first, so the snapshot shows the result of this cycle and not of the one before.
HRESULT PlanarMoverComponent::CyclicUpdate(int64_t time) {
    core_.Cycle(time);
    MoverPositionSnapshot now;
    if (core_.Node().State() == kPlanarEnabled) {
        const MoverSetState& set = core_.Motion().SetState();
        now = {set.position[0], set.position[1], set.position[5], set.partId};
    } else {
        const HardwareActualState actual = core_.Hardware().GetActualState();
        now = {actual.position[0], actual.position[1], actual.position[5], uint32_t(actual.partId)};
    }
    // The values are gathered before the lock is taken, so a reader waits for one assignment at
    // most.
    RtSpinLockGuard guard(snapshotLock_);
    snapshot_ = now;
    return S_OK_;
}

// The ring is drained first, so a sequence command that has just arrived is known to the handler
// before it steps.
HRESULT PlanarMoverComponent::CyclicPrepare(int64_t time) {
    ProcessQueuedRequests(McCommandRings::kMpt, time);
    sequences_->CyclicPrepare(time);
    return S_OK_;
}

// Each stage runs only when those before it succeeded. The caller gets the code of the first
// failing stage; the result of the clean-up is dropped.
HRESULT PlanarMoverComponent::SetObjStateSO() {
    handler_->SetObjectServer(Server());
    core_.SetOwnerId(ObjectId());
    cyclic_.areas.objectId = ObjectId();
    HRESULT hr = cyclic_.MapAreas(Server());
    if (Succeeded(hr)) {
        hr = Instance() ? Instance()->RegisterCyclicObject(this) : kHrInterfaceMissing;
        // Remembered so that SetObjStateOS unregisters only after a registration that worked.
        if (Succeeded(hr)) registered_ = 1;
    }
    if (Succeeded(hr)) hr = cyclic_.CheckRequiredRecords();
    if (Succeeded(hr)) hr = BringInstanceToOp(Instance(), Server());
    if (Succeeded(hr)) hr = AttachEnvironment();
    if (Succeeded(hr)) {
        const uint32_t oid = ObjectId();
        const char* name = Name();
        // The closing zero counts: "M1" is stored with length 3. An entry holds 256 bytes, so a
        // name of more than 255 characters makes the transition fail.
        const uint32_t nameLength = uint32_t(std::strlen(name)) + 1;
        hr = blob_.Set(1, &oid, 4);
        if (Succeeded(hr)) hr = blob_.Set(4, name, nameLength);
        if (Succeeded(hr)) hr = blob_.Set(2, &kClassIdPlanarMover, sizeof kClassIdPlanarMover);
    }
    // Comes after AttachEnvironment, which may still set the configured part to 0 or give the core
    // its environment. The initial position is committed along only in simulation.
    if (Succeeded(hr)) hr = core_.CommitParameterSets(cyclic_.hardware->IsSimulation());
    if (Succeeded(hr)) TakeLegacyNcAccess();
    if (Failed(hr)) SetObjStateOS();
    return hr;
}

// Only the environment's id is kept and the reference is given back at once; AttachEnvironment
// looks the object up again by that id.
HRESULT PlanarMoverComponent::SetObjStatePS(const InitParameterList* list) {
    const HRESULT hr = McObjectBase::SetObjStatePS(list);
    if (Failed(hr)) return hr;
    // The environment beside the mover; none is no fault.
    const SiblingEnvironment found = FindSiblingEnvironment(Server(), ParentId());
    if (found.environment) {
        environmentId_ = found.oid;
        found.environment->Release();
    }
    return S_OK_;
}

HRESULT PlanarMoverComponent::SetObjStateSP() {
    const HRESULT hr = McObjectBase::SetObjStateSP();
    if (Succeeded(hr)) environmentId_ = 0;
    return hr;
}

// Without an environment a configured part is reset to 0 with a warning and the start goes on.
// With an id that cannot be resolved the start fails.
HRESULT PlanarMoverComponent::AttachEnvironment() {
    uint32_t partId = 0;
    uint32_t length = 4;
    HRESULT hr = core_.ReadParameter(initial_position_pid::kPartId, &length, &partId);
    if (Failed(hr)) return hr;
    if (environmentId_ == 0) {
        if (partId == 0) return S_OK_;
        Logger().Log(kLogTypeWarning,
                     "%s\"%s\" (OID: 0x%08x): No environment is present in configuration, but a part is configured "
                     "for initial position - ignoring part.",
                     "", Name(), ObjectId());
        const uint32_t none = 0;
        return core_.WriteParameter(initial_position_pid::kPartId, 4, &none);
    }
    void* face = nullptr;
    const HRESULT looked =
        Server() ? Server()->GetObjectByOid(environmentId_, kIidPlanarEnvironment, &face) : kHrInterfaceMissing;
    if (Failed(looked) || !face) {
        Logger().Log(kLogTypeError, "%s\"%s\" (OID: 0x%08x): Could not find environment (OID=0x%08x).", "", Name(),
                     ObjectId(), environmentId_);
        return Failed(looked) ? looked : kHrInterfaceMissing;
    }
    auto* environment = static_cast<IPlanarEnvironment*>(face);
    void* served = nullptr;
    hr = environment->QueryInterface(kIidServedObject, &served);
    if (Succeeded(hr) && served) {
        // The environment is asked to go to OP first, because its data and model are fetched right
        // after.
        hr = static_cast<IServedObject*>(served)->SetObjState(kObjStateOp, Server(), nullptr);
        static_cast<IServedObject*>(served)->Release();
    }
    if (Succeeded(hr)) {
        // The manager is attached whether or not parts can move; the model follows only for
        // movable parts, and then a missing one is an error.
        const RtSharedPtr<PlanarEnvironmentData> data = environment->GetEnvironmentData();
        if (data && data->ManagerHandle()) core_.AttachEnvironmentCore(data->ManagerHandle());
    }
    if (Succeeded(hr) && environment->HasMovableParts()) {
        RtSharedPtr<PlanarEnvironmentModel> model = environment->GetEnvironmentModel();
        if (model) {
            core_.SetEnvironment(model);
        } else {
            hr = Hr(0x9811070Bu);
        }
    }
    // Gives back the reference from GetObjectByOid. Every path after a successful lookup has to
    // come through here.
    environment->Release();
    return hr;
}

// The old port is dropped first, so a context without this face leaves the handler with null
// instead of a stale pointer.
void PlanarMoverComponent::TakeLegacyNcAccess() {
    legacyNc_.Reset();
    void* face = nullptr;
    ITaskContext* met = MetContext();
    if (met && Succeeded(met->QueryInterface(kIidTaskPexPort, &face)) && face)
        legacyNc_.Adopt(static_cast<ITaskPexPort*>(face));
    handler_->SetLegacyNcAccess(legacyNc_.Get());
}

// Also serves as the clean-up of a start that failed half way, so each step must cope with stages
// that have not run. Unregistering comes before the core is stopped and the areas are unmapped,
// since the cycle uses both. If it fails, registered_ stays set and a later call tries again.
HRESULT PlanarMoverComponent::SetObjStateOS() {
    if (registered_ && Instance() && Succeeded(Instance()->UnregisterCyclicObject(this))) registered_ = 0;
    core_.StopAndUncommit();
    cyclic_.Unmap();
    return S_OK_;
}
