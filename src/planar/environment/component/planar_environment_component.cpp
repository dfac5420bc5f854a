/*
 * Joins the model, the data object, the command handler and the recorded sequences of one planar
 * environment into a single served object. Parameters are offered to those helpers in turn and
 * then to the base. Commands are queued for MPT, executed from CyclicPrepare and passed through
 * the sequence handler, which is built on the command handler. On the way up, SetObjStatePS hands
 * out ids, cycle time and context. SetObjStateSO then registers for the cycle, connects the
 * processing unit, reads the configuration and connects the parts, in that order, because each
 * step uses what the one before left. SetObjStateOS undoes the registration and clears the
 * movable-parts flag.
 */
#include "planar/environment/component/planar_environment_component.h"

#include <cmath>
#include <cstring>

#include "planar/environment/devices/neighbor_peer.h"
#include "planar/group/planar_group_component.h"
#include "planar/common/component_faces.h"
#include "runtime/component/component_object.h"

namespace {

constexpr uint32_t kEnvironmentRing = 100;
constexpr uint32_t kAreaSize = sizeof(EnvironmentStatusArea);
// Numerically equal to kHrNeighborAddressUnknown, so the code alone does not tell a refused
// timeout from an unknown neighbour address.
constexpr HRESULT kHrOutOfRange = Hr(0x98110706u);

// Copies a value out under the in/out length convention: the caller passes its capacity and gets
// the real size back. With a size of 4 and a capacity of 2, nothing is copied, the length becomes
// 4 and kHrWrongSize is returned, so the caller can retry with a larger buffer.
HRESULT PutValue(uint32_t* length, void* data, const void* value, uint64_t size) {
    if (size > UINT32_MAX) return kHrWrongSize;
    // An empty value needs no buffer: size 0 succeeds even with null data and sets the length to
    // 0.
    if (*length < size || (size > 0 && !data)) {
        *length = uint32_t(size);
        return kHrWrongSize;
    }
    if (size > 0) std::memcpy(data, value, size_t(size));
    *length = uint32_t(size);
    return S_OK_;
}

}  // namespace

PlanarEnvironmentComponent::PlanarEnvironmentComponent()
    : McObjectBase(kClassIdPlanarEnvironment, kEnvironmentRing, kEnvironmentRing, true, true),
      model_(PlanarEnvironmentModel::Create(&Logger())),
      data_(MakeSharedInPlace<PlanarEnvironmentData>(RtSharedPtr<IPartEnvironment>(model_), &Logger())) {
    // The handler's callbacks hold a plain pointer, since a counted reference from an object the
    // component owns would keep the component alive for good.
    PlanarEnvironmentComponent* self = this;
    handler_ = MakeSharedInPlace<EnvironmentCommandHandler>(
        model_, data_,
        [self](uint32_t oid, RtSharedPtr<PlanarGroupCore>& out) -> int32_t {
            // The server is asked for at each call, not captured here at construction.
            return FindGroupByOid(self->Server(), oid, out);
        },
        [self]() -> int32_t { return self->ConnectParts(); }, PrefixLog());
    sequences_ = MakeSharedInPlace<RecordedSequenceHandler>(RtSharedPtr<IPlanarCommandHandler>(handler_), PrefixLog());
}

// Releases users before what they were built on: the sequences before the handler, the data object
// before the model. These resets drop this component's references; whoever still holds a shared
// pointer from the getters keeps that object alive.
PlanarEnvironmentComponent::~PlanarEnvironmentComponent() {
    config_.transferAreas.Clear();
    config_.readers.Clear();
    sequences_.Reset();
    handler_.Reset();
    data_.Reset();
    model_.Reset();
    unit_.Reset();
}

IComponentBase* CreatePlanarEnvironment() {
    PlanarEnvironmentComponent* object = NewComObject<PlanarEnvironmentComponent>();
    // The class inherits IComponentBase along several paths, so a direct conversion would be
    // ambiguous; going through IServedObject picks one. A failed creation gives null.
    return object ? static_cast<IServedObject*>(object) : nullptr;
}

// Each face is a different subobject with its own address, so the cast to the exact interface must
// happen before the pointer becomes void. Ids not listed here go to the base.
HRESULT PlanarEnvironmentComponent::QueryClassInterface(const Guid& iid, void** out) {
    void* face = nullptr;
    if (iid == kIidPlanarEnvironment) face = static_cast<IPlanarEnvironment*>(this);
    else if (iid == kIidPlanarEnvironmentAux1) face = static_cast<IPlanarEnvironmentAux1*>(this);
    else if (iid == kIidPlanarEnvironmentAux2) face = static_cast<IPlanarEnvironmentAux2*>(this);
    else if (iid == kIidMcCyclicObject) face = static_cast<IMcCyclicObject*>(this);
    if (!face) return McObjectBase::QueryClassInterface(iid, out);
    // The caller receives a counted reference and has to release it.
    AddRef();
    *out = face;
    return S_OK_;
}

HRESULT PlanarEnvironmentComponent::NextId(uint32_t* index, uint32_t* id) {
    // The middle entry is the category that FindSiblingEnvironment enumerates when it looks for an
    // environment.
    static constexpr uint32_t kIds[3] = {0x05030020, kEnvironmentCategory, 0x050300E0};
    return NextListedId(kIds, index, id);
}

// ---- Parameters -------------------------------------------------------------------

HRESULT PlanarEnvironmentComponent::ReadParameter(uint32_t pid, uint32_t* length, void* data) {
    // The first helper that returns anything but kHrUnknownParameter settles the request, even
    // with an error such as a wrong size. A pid known to two of them is therefore answered by the
    // earlier one: model, data object, sequences, then the cases below.
    HRESULT hr = model_->GetParameter(pid, *length, data);
    if (hr != kHrUnknownParameter) return hr;
    hr = data_->GetParameter(pid, *length, data);
    if (hr != kHrUnknownParameter) return hr;
    hr = sequences_->GetParameter(pid, length, data);
    if (hr != kHrUnknownParameter) return hr;
    switch (pid) {
        case kParamProcessingUnit: return PutValue(length, data, &processingUnitId_, 4);
        case kParamEnvironmentByte: return PutValue(length, data, &byte1C0_, 1);
        case kParamContextObjects: return PutValue(length, data, data_->list238.Data(), data_->list238.Count() * 4);
        case kParamExcludedMovers: return PutValue(length, data, data_->list23A.Data(), data_->list23A.Count() * 4);
        default: return McObjectBase::ReadParameter(pid, length, data);
    }
}

// Replaces a list of 4-byte ids, in the Init state only. Twelve bytes give three ids, six bytes
// are refused, and length 0 empties the list. The checks come before Clear, so a refused write
// leaves the old list in place.
HRESULT PlanarEnvironmentComponent::WriteIdList(RtVector<uint32_t>& list, uint32_t length, const void* data) {
    if (State() != kObjStateInit) return kHrInvalidState;
    if (length % 4 != 0 || length / 4 > kMaxConfiguredIds || (length > 0 && !data)) return kHrWrongSize;
    list.Clear();
    list.Resize(length / 4, 0u);
    if (length > 0) std::memcpy(list.Data(), data, length);
    return S_OK_;
}

HRESULT PlanarEnvironmentComponent::WriteParameter(uint32_t pid, uint32_t length, const void* data) {
    switch (pid) {
        case kParamProcessingUnit:
            if (length != 4 || !data) return kHrWrongSize;
            std::memcpy(&processingUnitId_, data, 4);
            return S_OK_;
        case kParamEnvironmentByte:
            if (length != 1 || !data) return kHrWrongSize;
            std::memcpy(&byte1C0_, data, 1);
            return S_OK_;
        case kParamContextObjects: return WriteIdList(data_->list238, length, data);
        case kParamExcludedMovers: {
            const HRESULT hr = WriteIdList(data_->list23A, length, data);
            // The ids below are taken over only after the list has passed its checks.
            if (Failed(hr)) return hr;
            // An id of 0 enters the exclusion list as 0xFFFFFFFF, and duplicates are dropped.
            // Writing 0, 7, 7 to an empty exclusion list leaves 0xFFFFFFFF and 7 there, while
            // list23A keeps the three values as written.
            for (uint32_t id : data_->list23A) AppendUniqueId(data_->Manager().ExclusionList(), id == 0 ? 0xFFFFFFFFu : id);
            return S_OK_;
        }
        case kParamPartTimeout: {
            if (length != 8 || !data) return kHrWrongSize;
            double seconds;
            std::memcpy(&seconds, data, 8);
            // Outside input: NaN, infinities and times the i64 clock cannot
            // hold are refused like one below 1 ns.
            const double ns = seconds * 1e9;
            // The bounds apply to nanoseconds although the parameter is in seconds: 0.5 becomes
            // 5e8 and passes, 1e10 becomes 1e19 and is refused. The upper limit stays just below
            // the largest signed 64-bit value, about 9.22e18.
            if (!std::isfinite(ns) || ns < 1.0 || ns >= 9.2e18) return kHrOutOfRange;
            // The model is given the original seconds, not the nanoseconds computed for the check.
            return model_->SetParameter(kParamPartTimeout, 8, &seconds);
        }
        // Writes to these three succeed without storing anything or checking the length.
        case kParamGroupId:
        case kParamStatorCount:
        case kParamBoundaryCount: return S_OK_;
        default: return McObjectBase::WriteParameter(pid, length, data);
    }
}

// ---- Data area ----------------------------------------------------------------------

HRESULT PlanarEnvironmentComponent::ClassDataAreaAccess(uint32_t area, uint32_t offset, uint32_t* length,
                                                        uint8_t** pointer) {
    // Area 1 is the only one served here, and the pointer handed out refers to the live status_,
    // not to a snapshot.
    if (area != 1) return kHrNullObject;
    return AccessAreaBytes(reinterpret_cast<uint8_t*>(&status_), kAreaSize, offset, length, pointer);
}

HRESULT PlanarEnvironmentComponent::GetDataAreaPointer(uint32_t area, uint32_t offset, uint32_t* size, uint8_t** out,
                                                       uint32_t flags) {
    return StatusAreaPointer(reinterpret_cast<uint8_t*>(&status_), kAreaSize, area, offset, size, out, flags);
}

// ---- Commands and cycle ---------------------------------------------------------------

uint32_t PlanarEnvironmentComponent::GetCommandQueue(uint32_t) { return kCommandQueueMpt; }

// GetCommandQueue sends every command type to the MPT queue, so a command that arrives here is
// answered as not supported.
void PlanarEnvironmentComponent::ExecuteCommandMet(int32_t* result, const McCommandRequest&, int64_t) {
    *result = int32_t(kHrCommandNotSupported);
}

void PlanarEnvironmentComponent::ExecuteCommandMpt(int32_t* result, const McCommandRequest& request, int64_t) {
    // The handler keeps its own copy of the flag, and the component's value changes with the
    // object state, so it is refreshed before each command.
    handler_->movableParts = config_.movableParts;
    sequences_->Execute(result, request);
}

// Passes each movable part's drive status word to its model part and writes back the control word
// the model part computes. A part that cannot be read is skipped for this cycle without holding up
// the others.
HRESULT PlanarEnvironmentComponent::CyclicInput(int64_t time) {
    for (const RtSharedPtr<PartReader>& r : config_.readers) {
        // A reader takes part only once it has positions, has been applied and has both its model
        // part and its drive object; the last two are dereferenced below.
        if (!r->HasPositions() || !r->applied || !r->modelPart || !r->object) continue;
        uint16_t status = 0;
        uint32_t length = 2;
        if (Failed(r->object->GetObjPara(kPidPartDriveStatus, &length, &status, 0))) continue;
        uint16_t control = 0;
        // The control word is written only when the model part returns true; otherwise the drive
        // object is left untouched.
        if (r->modelPart->CyclicUpdate(time, status, control))
            r->object->SetObjPara(kPidPartDriveControl, 2, &control, 0);
    }
    return S_OK_;
}

HRESULT PlanarEnvironmentComponent::CyclicCommands(int64_t time) {
    ProcessQueuedRequests(McCommandRings::kMet, time);
    return S_OK_;
}

// The model is stepped before the neighbour systems, which were given that same model when they
// were created.
HRESULT PlanarEnvironmentComponent::CyclicUpdate(int64_t time) {
    model_->CyclicUpdate();
    data_->Manager().CyclicStep(time);
    return S_OK_;
}

// Refreshes the three changing fields of the status area from the model. The fourth,
// environmentId, is set once in SetObjStatePS.
HRESULT PlanarEnvironmentComponent::CyclicOutput(int64_t) {
    status_.groupId = model_->GroupId();
    status_.statorCount = model_->StatorCount();
    status_.boundaryCount = uint32_t(model_->BoundaryRecordCount());
    return S_OK_;
}

// Queued commands run before the sequence handler's own step, so a command taken from the queue
// reaches that handler ahead of its step in the same call.
HRESULT PlanarEnvironmentComponent::CyclicPrepare(int64_t time) {
    ProcessQueuedRequests(McCommandRings::kMpt, time);
    sequences_->CyclicPrepare(time);
    return S_OK_;
}

// ---- Life cycle -------------------------------------------------------------------------

HRESULT PlanarEnvironmentComponent::SetObjStatePS(const InitParameterList* list) {
    HRESULT hr = McObjectBase::SetObjStatePS(list);
    if (Failed(hr)) {
        // A failed base transition is rolled back before the error is returned.
        SetObjStateSP();
        return hr;
    }
    status_.environmentId = ObjectId();
    model_->EnvironmentId() = ObjectId();
    int64_t cycle = 0;
    if (!MetContext()) return kHrInterfaceMissing;
    hr = MetContext()->GetCycleTime(&cycle);
    if (Failed(hr)) return hr;
    data_->cycleTime = uint64_t(cycle);
    data_->name = RtString(Name());
    data_->environmentId = ObjectId();
    // Objects of 0x05030238 without a context get ours; failures are ignored.
    uint32_t context = 0, length = 4;
    // The base is called directly, which bypasses the override and its chain of helpers. Without a
    // context of its own the component has nothing to hand out, and the transition still succeeds.
    if (Failed(McObjectBase::ReadParameter(kPidContextOid, &length, &context))) return S_OK_;
    for (uint32_t oid : data_->list238) {
        IServedObject* object = nullptr;
        if (Failed(FetchServedObject(Server(), oid, &object))) continue;
        uint8_t record[24];
        uint32_t size = sizeof record;
        // Starts as nonzero so that only a value really read as zero leads to a write.
        uint32_t present = 1;
        // The record must come back with exactly 24 bytes; an object that reports another size is
        // left alone.
        if (Succeeded(object->GetObjPara(0x03010051, &size, record, 0)) && size == sizeof record) {
            std::memcpy(&present, record + 12, 4);
            if (present == 0) {
                // Bytes 12 to 15 hold the context id. Only these four change, and the rest of the
                // record goes back as it was read.
                std::memcpy(record + 12, &context, 4);
                object->SetObjPara(0x03010051, sizeof record, record, 0);
            }
        }
        // Balances the reference obtained from FetchServedObject, whether or not the record was
        // changed.
        object->Release();
    }
    return S_OK_;
}

// Runs the steps as a chain in which the first failure stops the rest and leads to SetObjStateOS,
// so a failed start does not stay registered for the cycle.
HRESULT PlanarEnvironmentComponent::SetObjStateSO() {
    HRESULT hr = Instance() ? Instance()->RegisterCyclicObject(this) : kHrInterfaceMissing;
    // Set right after the registration, since the rollback unregisters only when this flag is set.
    if (Succeeded(hr)) registered_ = 1;
    if (Succeeded(hr)) hr = StorePlanarIdentity(blob_, ObjectId(), Name(), kClassIdPlanarEnvironment);
    if (Succeeded(hr)) hr = ConnectProcessingUnit();
    if (Succeeded(hr)) hr = ReadProcessingUnit();
    if (Succeeded(hr)) data_->SetOptionalList({});
    // The flag is tested after ReadProcessingUnit, which is handed config_ to fill.
    if (Succeeded(hr) && config_.movableParts) hr = ConnectParts();
    if (Failed(hr)) SetObjStateOS();
    return Failed(hr) ? hr : S_OK_;
}

HRESULT PlanarEnvironmentComponent::SetObjStateOS() {
    config_.movableParts = 0;
    // The flag stays set if unregistering fails, so a later call tries again. The transition
    // itself reports success in either case.
    if (registered_ && Instance() && Succeeded(Instance()->UnregisterCyclicObject(this))) registered_ = 0;
    return S_OK_;
}

HRESULT PlanarEnvironmentComponent::ConnectProcessingUnit() {
    // Id 0 means that no processing unit is configured. This step and the next two then succeed
    // without doing anything.
    if (processingUnitId_ == 0) return S_OK_;
    unit_ = MakeSharedInPlace<ProcessingUnitProxy>(&Logger());
    const HRESULT hr = unit_->Connect(Server(), processingUnitId_);
    if (Failed(hr)) return hr;
    // The proxy is shared with the manager and the data object only after Connect has succeeded.
    data_->Manager().processingUnit = unit_;
    data_->unitStatus = RtSharedPtr<IProcessingUnitStatus>(unit_);
    return hr;
}

HRESULT PlanarEnvironmentComponent::ReadProcessingUnit() {
    if (processingUnitId_ == 0) return S_OK_;
    return ReadConfiguration(Server(), unit_ ? unit_->Object() : nullptr, {ObjectId(), processingUnitId_, Name()},
                             &Logger(), config_);
}

HRESULT PlanarEnvironmentComponent::ConnectParts() {
    if (processingUnitId_ == 0) return S_OK_;
    // Neighbour systems made from here on reach the peers the server lists.
    data_->Manager().linkService = RtSharedPtr<INeighborLinkService>(FindNeighborPeers(Server()));
    return ConnectConfiguration(Server(), Name(), *model_, data_->Manager(), config_);
}

// ---- Queries ------------------------------------------------------------------------------

HRESULT PlanarEnvironmentComponent::GetPartState(uint32_t partId, uint16_t* state) {
    ModelPartLookup found = model_->FindPart(partId);
    *state = found.part ? found.part->Node().State() : 0;
    return found.part ? S_OK_ : kHrNullObject;
}

// An unknown part reads as force-disabled: the flag becomes 1 along with the error code.
HRESULT PlanarEnvironmentComponent::GetPartForceDisable(uint32_t partId, uint8_t* flag) {
    ModelPartLookup found = model_->FindPart(partId);
    *flag = found.part ? uint8_t(found.part->ForceDisabled()) : 1;
    return found.part ? S_OK_ : kHrNullObject;
}

// The index is -1 for an unknown part, since 0 could be mistaken for a position.
HRESULT PlanarEnvironmentComponent::GetPartActivePositionIndex(uint32_t partId, int32_t* index) {
    ModelPartLookup found = model_->FindPart(partId);
    *index = found.part ? int32_t(found.part->ActiveIndex()) : -1;
    return found.part ? S_OK_ : kHrNullObject;
}

HRESULT PlanarEnvironmentComponent::GetPartOrigin(uint32_t partId, double* x, double* y, uint64_t* reserved,
                                                  uint32_t* frame) {
    ModelPartLookup found = model_->FindPart(partId);
    // Unlike the three queries above, this one leaves its outputs unwritten when the part is
    // unknown.
    if (!found.part) return kHrNullObject;
    const Vec2 o = found.part->FrameOrigin();
    // The shared pointer keeps the coordinate system alive while its frame id is read. Without an
    // active position the frame is reported as 0 and the call still succeeds.
    RtSharedPtr<CoordinateSystem> cs = found.part->ActivePosition();
    *x = o.x;
    *y = o.y;
    *reserved = 0;
    *frame = cs ? cs->frameId : 0;
    return S_OK_;
}

HRESULT PlanarEnvironmentComponent::GetNeighborNodeState(const NuxAddress& address, uint16_t* state) {
    return data_->Manager().GetNodeState(address, *state);
}

HRESULT PlanarEnvironmentComponent::GetNeighborStateWord(const NuxAddress& address, uint16_t* word) {
    return data_->Manager().GetStateWord(address, *word);
}

// Readiness is answered by the data object, whereas the two state queries above go straight to the
// neighbour manager.
HRESULT PlanarEnvironmentComponent::IsNeighborSystemReady(const NuxAddress& address, uint8_t* ready) {
    return data_->IsNeighborSystemReady(address, *ready);
}
