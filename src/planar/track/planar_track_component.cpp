/*
 * Joins a track object, its state node, the geometry configuration and the command executor into
 * one component, mostly through callbacks set in the constructor. On the way up, SetObjStateIP
 * hands over the object id, SetObjStatePS notes the environment and SetObjStateSO registers for
 * cyclic calls and builds the geometry. In operation, commands reach the executor through the
 * recorded-sequence handler, and CyclicUpdate copies the track's condition into the status area.
 * Other tracks, connections and groups are looked up by object id on the server when a callback
 * asks for them.
 */
#include "planar/track/planar_track_component.h"

#include <cstring>

#include "planar/common/component_faces.h"
#include "planar/common/instance_to_op.h"
#include "planar/environment/component/planar_environment_face.h"
#include "planar/common/track_connection.h"
#include "planar/environment/model/environment_model.h"
#include "planar/group/planar_group_component.h"
#include "planar/track/planar_track_part.h"
#include "runtime/component/component_object.h"

namespace {

constexpr uint32_t kTrackRingMet = 1;
constexpr uint32_t kTrackRingMpt = 100;
constexpr uint32_t kTrackArea = 1;
constexpr uint32_t kParamTrackGroupId = 0x050300C3;
constexpr uint32_t kParamNodeState = 0x050300B6;
constexpr uint32_t kParamPartId = 0x050300E0;
constexpr int32_t kErrMissingTrack = int32_t(0x98118148u);
constexpr int32_t kErrRange = int32_t(0x9811070Bu);
constexpr int32_t kErrState = int32_t(0x98110712u);

// A null or too small buffer gets kHrWrongSize with the needed size in *length, so a caller can
// ask for the size first and then repeat the call. A larger buffer is fine: *length shrinks to the
// bytes written. The length pointer itself must not be null.
HRESULT PutValue(uint32_t* length, void* data, const void* value, uint32_t size) {
    if (*length < size || !data) {
        *length = size;
        return kHrWrongSize;
    }
    std::memcpy(data, value, size);
    *length = size;
    return S_OK_;
}

// The recorded-sequence handler's face over the track's executor.
class TrackCommandHandler final : public IPlanarCommandHandler {
public:
    explicit TrackCommandHandler(RtSharedPtr<TrackCommandExecutor> executor)
        : executor_(static_cast<RtSharedPtr<TrackCommandExecutor>&&>(executor)) {}
    void Execute(int32_t* result, const McCommandRequest& envelope) override { executor_->Execute(*result, envelope); }

private:
    // Shared with the component, so the executor lives at least as long as this handler.
    RtSharedPtr<TrackCommandExecutor> executor_;
};

}  // namespace

PlanarTrackComponent::PlanarTrackComponent()
    : McObjectBase(kClassIdPlanarTrack, kTrackRingMet, kTrackRingMpt, true, true),
      track_(MakeTrackObject(-1)),
      adapter_(MakePlanarDeviceAdapter()),
      node_(RtSharedPtr<IPlanarStateSupplier>(adapter_), true),
      geometry_(track_, &PrefixLog()) {
    track_->logger = &PrefixLog();
    track_->node = &node_;
    node_.SetRejectionCode(kErrTrackNotEditable);
    // The hooks capture a plain pointer and do not keep the track alive. That holds because
    // adapter_ and node_ are declared after track_ and are therefore destroyed before it.
    TrackObject* track = track_.Get();
    RtCallable<void(int32_t*)> enable = [track](int32_t* r) { *r = track->Enable(1e-4); };
    adapter_->SetStartEnableHook(enable);
    RtCallable<void()> disable = [track] { track->Disable(); };
    adapter_->SetDisableHook(disable);
    // A reset is just a disable that reports 0 at once; there is no later completion to wait for.
    RtCallable<void(int32_t*)> reset = [track](int32_t* r) {
        track->Disable();
        *r = 0;
    };
    adapter_->SetStartResetHook(reset);
    // Whenever the node asks, a disabled track has left its group.
    RtCallable<bool()> isDisabled = [track] {
        // The query also acts: each call detaches the track, and the answer is true whether or not
        // it was in a group.
        track->RemoveFromGroup(CommandRef());
        return true;
    };
    adapter_->SetIsDisabledHook(isDisabled);
    // geometry_ is a member, so callbacks that point to the component go away together with it.
    PlanarTrackComponent* self = this;
    geometry_.nodeState = [self] { return self->node_.State(); };
    geometry_.resolvePart = [self] { return self->ResolvePart(); };
    geometry_.resolveConfig = [self](uint32_t oid, TrackGeometryConfig*& out) {
        IPlanarTrack* other = nullptr;
        if (const int32_t r = self->LookupTrack(oid, other)) return r;
        // The reference from LookupTrack is given back right after this, so out is a borrowed
        // pointer that is valid only while the other component exists.
        out = other->GetGeometryConfig();
        other->Release();
        return 0;
    };
    geometry_.resolveTrack = [self](uint32_t oid, RtSharedPtr<TrackObject>& out) {
        // Unlike resolveConfig, this hands out shared ownership, so the track object stays usable
        // after the other component's interface has been released.
        return FindTrackByOid(self->Server(), oid, nullptr, 0, out);
    };
    auto connections = [self](uint32_t oid, RtSharedPtr<TrackConnection>& out) {
        return self->ResolveConnectionObject(oid, out);
    };
    geometry_.resolveConnectionIn = connections;
    geometry_.resolveConnectionOut = connections;
    TrackGroupLookup groups = [self](uint32_t oid, RtSharedPtr<ITrackGroup>& out) {
        return self->ResolveGroup(oid, out);
    };
    executor_ = MakeSharedInPlace<TrackCommandExecutor>(PrefixLog(), static_cast<TrackGroupLookup&&>(groups),
                                                        RtSharedPtr<ITrackCore>(track_), &geometry_);
    // The wrapper adapts the executor to the handler interface. ExecuteCommandMpt calls sequences_
    // and not executor_, so that commands pass the recorder on their way.
    sequences_ = MakeSharedInPlace<RecordedSequenceHandler>(
        RtSharedPtr<IPlanarCommandHandler>(MakeSharedInPlace<TrackCommandHandler>(executor_)), PrefixLog());
}

PlanarTrackComponent::~PlanarTrackComponent() {
    // sequences_ holds a wrapper that shares executor_, so both pointers must be dropped to let
    // the executor go. It has a plain pointer to geometry_ and a group lookup that points to this
    // component.
    sequences_.Reset();
    executor_.Reset();
    // GetTrackCore gives out shared ownership, so the track object may outlive the component. Its
    // plain pointers to node_ and the logger must be cleared before those members are gone.
    track_->node = nullptr;
    track_->logger = nullptr;
}

IComponentBase* CreatePlanarTrack() {
    PlanarTrackComponent* object = NewComObject<PlanarTrackComponent>();
    // The component inherits IComponentBase along several paths, so a direct conversion would be
    // ambiguous; the cast to IServedObject picks one path.
    return object ? static_cast<IServedObject*>(object) : nullptr;
}

HRESULT PlanarTrackComponent::QueryClassInterface(const Guid& iid, void** out) {
    void* face = nullptr;
    if (iid == kIidMcCyclicObject) face = static_cast<IMcCyclicObject*>(this);
    else if (iid == kIidPlanarTrack) face = static_cast<IPlanarTrack*>(this);
    else if (iid == kIidPlanarTrackAux) face = static_cast<IPlanarTrackAux*>(this);
    else if (iid == kIidPexReadWrite) face = static_cast<IPexReadWrite*>(&pex_);
    else if (iid == kIidClientRegistration) face = static_cast<IClientRegistration*>(this);
    if (!face) return McObjectBase::QueryClassInterface(iid, out);
    // This count also covers the Pex face: pex_ is a separate object, but its AddRef and Release
    // forward to the component.
    AddRef();
    *out = face;
    return S_OK_;
}

HRESULT PlanarTrackComponent::PexFace::PexReadWriteInd(IPexAnswerTarget* answer, const PexRequestHeader* header,
                                                      uint32_t group, uint32_t readLength, uint32_t writeLength,
                                                      const void* writeData, uint32_t context) {
    if (!answer || !header) return E_POINTER_;
    if (header->command == kPexCommandWrite) {
        // The group number serves as parameter id. A failed write is returned to the caller
        // directly; only a successful one is answered through the target.
        const HRESULT written = owner_.SetObjPara(group, writeLength, writeData, context);
        if (Failed(written)) return written;
        return answer->PexReadWriteRes(header, written, 0, nullptr);
    }
    if (header->command != kPexCommandRead) return kHrBusy;
    // Zeroed so that bytes a parameter leaves unwritten go out as 0 and not as old stack content.
    // Its size is also the limit for a read: 513 bytes are refused before the parameter is asked.
    uint8_t buffer[512] = {};
    if (readLength > sizeof buffer) return kHrWrongSize;
    uint32_t size = readLength;
    const HRESULT read = owner_.GetObjPara(group, &size, buffer, context);
    if (Failed(read)) return read;
    // size may have been changed by GetObjPara. The answer carries the smaller of it and
    // readLength: 20 bytes requested from a 4-byte parameter send 4, and a size reported above the
    // request is cut to the request.
    return answer->PexReadWriteRes(header, read, size > readLength ? readLength : size, buffer);
}

int32_t FindTrackByOid(IObjectServer* server, uint32_t oid, char* name, uint32_t nameSize,
                       RtSharedPtr<TrackObject>& out) {
    void* p = nullptr;
    // A successful lookup yields a counted reference, released below once the core has been
    // fetched.
    if (!server || Failed(server->GetObjectByOid(oid, kIidPlanarTrack, &p)) || !p) return kErrMissingTrack;
    auto* track = static_cast<IPlanarTrack*>(p);
    // Reading the name is optional and cannot make the lookup fail: on an error the buffer is left
    // as an empty string.
    if (name && nameSize > 0) {
        name[0] = 0;
        void* served = nullptr;
        if (Succeeded(track->QueryInterface(kIidServedObject, &served)) && served) {
            auto* object = static_cast<IServedObject*>(served);
            if (Failed(object->GetObjectName(name, nameSize))) name[0] = 0;
            // Forces a terminator in case the name fills the buffer; with nameSize 8, at most 7
            // characters remain.
            name[nameSize - 1] = 0;
            object->Release();
        }
    }
    const HRESULT hr = track->GetTrackCore(&out);
    track->Release();
    // A null core counts as a missing track, so a caller that gets 0 can use out without a further
    // check.
    return Failed(hr) || !out ? kErrMissingTrack : 0;
}

// On success the caller owns a reference and must release it, as resolveConfig does; on failure
// out is left untouched.
int32_t PlanarTrackComponent::LookupTrack(uint32_t oid, IPlanarTrack*& out) {
    void* p = nullptr;
    if (!Server() || Failed(Server()->GetObjectByOid(oid, kIidPlanarTrack, &p)) || !p) return kErrMissingTrack;
    out = static_cast<IPlanarTrack*>(p);
    return 0;
}

int32_t PlanarTrackComponent::ResolveConnectionObject(uint32_t oid, RtSharedPtr<TrackConnection>& out) {
    return FindTrackConnectionByOid(Server(), oid, out);
}

int32_t PlanarTrackComponent::ResolveGroup(uint32_t oid, RtSharedPtr<ITrackGroup>& out) {
    RtSharedPtr<PlanarGroupCore> core;
    if (const int32_t r = FindGroupByOid(Server(), oid, core)) return r;
    out = RtSharedPtr<ITrackGroup>(core);
    return 0;
}

HRESULT PlanarTrackComponent::GetTrackCore(RtSharedPtr<TrackObject>* core) {
    if (!core) return E_POINTER_;
    *core = track_;
    return S_OK_;
}

HRESULT PlanarTrackComponent::GetPoseAtPosition(double position, double* x, double* y, double* c, uint32_t* partId) {
    // The state is tested before the pointers, so a track that is not enabled answers kErrState
    // even for null arguments and writes nothing.
    if (node_.State() != kPlanarEnabled) return kErrState;
    if (!x || !y || !c || !partId) return E_POINTER_;
    // The angle is formed by atan2 and so lies between -pi and pi: it jumps at that border instead
    // of counting turns. A track without a part reports part id 0.
    const Pose2D pose = track_->GetPoseAtPosition(position);
    *x = pose.x;
    *y = pose.y;
    *c = std::atan2(pose.s, pose.c);
    *partId = track_->Path().part ? track_->Path().part->ObjectId() : 0u;
    return S_OK_;
}

HRESULT PlanarTrackComponent::GetNearestPosition(double x, double y, uint32_t refSys, double* position) {
    if (node_.State() != kPlanarEnabled) return kErrState;
    if (!position) return E_POINTER_;
    *position = track_->GetNearestPosition(x, y, refSys);
    return S_OK_;
}

HRESULT PlanarTrackComponent::NextId(uint32_t* index, uint32_t* id) {
    static constexpr uint32_t kIds[3] = {0x05030010, 0x05030012, 0x050300E0};
    return NextListedId(kIds, index, id);
}

HRESULT PlanarTrackComponent::ReadParameter(uint32_t pid, uint32_t* length, void* data) {
    if (pid == kParamTrackGroupId) {
        const uint32_t group = track_->GetGroupId();
        return PutValue(length, data, &group, 4);
    }
    if (pid == kParamNodeState) {
        const uint16_t s = node_.State();
        return PutValue(length, data, &s, 2);
    }
    // The id is offered in turn to the track, the geometry, the sequence handler and the base.
    // Only kHrUnknownParameter passes it on; any other result ends the search, so a wrong size
    // found by the track is reported as such.
    HRESULT hr = track_->ReadParameter(pid, data, *length);
    if (hr != kHrUnknownParameter) return hr;
    hr = geometry_.GetParameter(pid, *length, data);
    if (hr != kHrUnknownParameter) return hr;
    hr = sequences_->GetParameter(pid, length, data);
    return hr == kHrUnknownParameter ? McObjectBase::ReadParameter(pid, length, data) : hr;
}

HRESULT PlanarTrackComponent::WriteParameter(uint32_t pid, uint32_t length, const void* data) {
    HRESULT hr = track_->WriteParameter(pid, data, length);
    // The part id goes on whatever the track answered, because partId_ below must receive it too;
    // for other ids the track's answer is final.
    if (hr != kHrUnknownParameter && pid != kParamPartId) return hr;
    // The last argument tells the geometry whether the object has already left the init state: 2
    // above init, 1 otherwise.
    hr = geometry_.SetParameter(pid, length, data, State() > kObjStateInit ? 2u : 1u);
    if (hr != kHrUnknownParameter) return hr;
    if (pid == kParamPartId) {
        if (length != 4 || !data) return kHrWrongSize;
        // Only stored here; the part itself is looked up when ResolvePart next runs.
        std::memcpy(&partId_, data, 4);
        return S_OK_;
    }
    return McObjectBase::WriteParameter(pid, length, data);
}

HRESULT PlanarTrackComponent::ClassDataAreaAccess(uint32_t area, uint32_t offset, uint32_t* length,
                                                  uint8_t** pointer) {
    if (area != kTrackArea) return kHrNullObject;
    // Works on status_ itself and not on a copy, so a pointer obtained once keeps showing what
    // CyclicUpdate writes.
    return AccessAreaBytes(reinterpret_cast<uint8_t*>(&status_), sizeof status_, offset, length, pointer);
}

HRESULT PlanarTrackComponent::GetDataAreaPointer(uint32_t area, uint32_t offset, uint32_t* size, uint8_t** out,
                                                 uint32_t flags) {
    return StatusAreaPointer(reinterpret_cast<uint8_t*>(&status_), sizeof status_, area, offset, size, out, flags);
}

// The command type is ignored: everything is sent to the MPT ring, and ExecuteCommandMet turns
// down whatever still arrives on the other one.
uint32_t PlanarTrackComponent::GetCommandQueue(uint32_t) { return kCommandQueueMpt; }

void PlanarTrackComponent::ExecuteCommandMet(int32_t* result, const McCommandRequest&, int64_t) {
    *result = int32_t(kHrCommandNotSupported);
}

void PlanarTrackComponent::ExecuteCommandMpt(int32_t* result, const McCommandRequest& request, int64_t) {
    sequences_->Execute(result, request);
}

HRESULT PlanarTrackComponent::CyclicCommands(int64_t time) {
    ProcessQueuedRequests(McCommandRings::kMet, time);
    return S_OK_;
}

HRESULT PlanarTrackComponent::CyclicUpdate(int64_t) {
    // The node steps first, so that the state copied below is the one reached in this cycle and
    // not that of the cycle before.
    node_.Step();
    status_.groupId = track_->GetGroupId();
    status_.state = node_.State();
    status_.mode = track_->OperationMode();
    status_.registeredMovers = uint32_t(track_->RegisteredMoverCount());
    status_.movingMovers = uint32_t(track_->MovingMoverCount());
    return S_OK_;
}

HRESULT PlanarTrackComponent::CyclicPrepare(int64_t time) {
    // New requests are taken in before the sequence handler does its cyclic work, so it can take
    // them into account in the same call.
    ProcessQueuedRequests(McCommandRings::kMpt, time);
    sequences_->CyclicPrepare(time);
    return S_OK_;
}

HRESULT PlanarTrackComponent::SetObjStateIP(IObjectServer* server, const InitParameterList* list) {
    const HRESULT hr = McObjectBase::SetObjStateIP(server, list);
    if (Failed(hr)) return hr;
    status_.trackId = ObjectId();
    // Object id 0 becomes -1, the id the constructor gave the track, so that an object without an
    // id does not appear as track 0.
    track_->SetTrackId(ObjectId() == 0 ? -1 : int32_t(ObjectId()));
    return hr;
}

HRESULT PlanarTrackComponent::SetObjStatePS(const InitParameterList* list) {
    const HRESULT hr = McObjectBase::SetObjStatePS(list);
    if (Failed(hr)) {
        // Undoes what the base may have done so far; the caller still gets the original error and
        // not the result of the undo.
        SetObjStateSP();
        return hr;
    }
    // Finding no environment is no error here. Only the id is kept and the reference is given
    // back, so the track does not hold the environment alive; ResolvePart looks it up again.
    const SiblingEnvironment found = FindSiblingEnvironment(Server(), ParentId());
    if (found.environment) {
        environmentId_ = found.oid;
        found.environment->Release();
    }
    return S_OK_;
}

HRESULT PlanarTrackComponent::SetObjStateSP() {
    const HRESULT hr = McObjectBase::SetObjStateSP();
    if (Succeeded(hr)) environmentId_ = 0;
    return hr;
}

int32_t PlanarTrackComponent::ResolvePart() {
    // Without an environment a track is valid and simply gets no part. Clearing partId_ means the
    // warning is logged once and not at each further call.
    if (environmentId_ == 0) {
        if (partId_ != 0) {
            Logger().Log(kLogTypeWarning,
                         "%s\"%s\" (OID: 0x%08x): There is a part configured but there is no environment in the "
                         "configuration. The configured part will be ignored.",
                         "", Name(), ObjectId());
            partId_ = 0;
        }
        return 0;
    }
    void* p = nullptr;
    const HRESULT looked = Server() ? Server()->GetObjectByOid(environmentId_, kIidPlanarEnvironment, &p)
                                    : kHrInterfaceMissing;
    if (Failed(looked) || !p) {
        Logger().Log(kLogTypeError, "%s\"%s\" (OID: 0x%08x): Could not find environment (OID: 0x%08x).", "", Name(),
                     ObjectId(), environmentId_);
        // A lookup that succeeds but yields null has no error code of its own, so
        // kHrInterfaceMissing stands in for it.
        return Failed(looked) ? looked : kHrInterfaceMissing;
    }
    auto* environment = static_cast<IPlanarEnvironment*>(p);
    HRESULT hr = S_OK_;
    void* served = nullptr;
    if (Succeeded(environment->QueryInterface(kIidServedObject, &served)) && served) {
        // The environment is taken to OP before its model is requested, so the track does not
        // depend on the environment having been started first.
        hr = static_cast<IServedObject*>(served)->SetObjState(kObjStateOp, Server(), nullptr);
        static_cast<IServedObject*>(served)->Release();
    }
    RtSharedPtr<PlanarEnvironmentModel> model = Succeeded(hr) ? environment->GetEnvironmentModel() : nullptr;
    // The model is held by its own shared pointer, so the interface can be released before the
    // parts are searched.
    environment->Release();
    if (Failed(hr)) return hr;
    RtSharedPtr<PlanarPart> part;
    // A configured id must match. Without one, a part is chosen only if it is the sole one: with
    // partId_ 0, a model of one part yields that part, while a model of two yields kErrRange.
    if (model && partId_ != 0) part = model->FindPart(partId_).part;
    else if (model && model->PartCount() == 1) part = model->FirstPart();
    if (!part) {
        if (partId_ != 0)
            Logger().Log(kLogTypeError, "%s\"%s\" (OID: 0x%08x): Could not get part (OID: 0x%08x).", "", Name(),
                         ObjectId(), partId_);
        else
            Logger().Log(kLogTypeError,
                         "%s\"%s\" (OID: 0x%08x): No part configured for track and configuration has no unique part "
                         "to use instead.",
                         "", Name(), ObjectId());
        return kErrRange;
    }
    track_->SetPart(RtSharedPtr<ITrackPart>(MakeSharedInPlace<PlanarTrackPart>(part)));
    return 0;
}

HRESULT PlanarTrackComponent::SetObjStateSO() {
    HRESULT hr = Instance() ? Instance()->RegisterCyclicObject(this) : kHrInterfaceMissing;
    if (Succeeded(hr)) {
        // Noted before the instance is brought up, so that a failure in any later step makes
        // SetObjStateOS unregister the object again.
        registered_ = 1;
        hr = BringInstanceToOp(Instance(), Server());
    }
    if (Succeeded(hr)) {
        // The lock spans both build phases and the reset after a failure, so other holders of it
        // do not meet a half-built geometry. It ends with this block, before SetObjStateOS resets
        // the build states again.
        RtSpinLockGuard guard(geometry_.Lock());
        hr = geometry_.BuildStart();
        if (Succeeded(hr)) hr = geometry_.BuildEnd(true);
        if (Failed(hr)) geometry_.ResetBuildStates();
    }
    if (Succeeded(hr)) hr = StorePlanarIdentity(blob_, ObjectId(), Name(), kClassIdPlanarTrack);
    // Rolls back registration and build states; hr keeps the first error.
    if (Failed(hr)) SetObjStateOS();
    return hr;
}

HRESULT PlanarTrackComponent::SetObjStateOS() {
    geometry_.ResetBuildStates();
    // The flag is cleared only if unregistering succeeded, so a later call tries again. With the
    // flag at 0 this is skipped, which lets SetObjStateSO call the method after a failed
    // registration.
    if (registered_ && Instance() && Succeeded(Instance()->UnregisterCyclicObject(this))) registered_ = 0;
    return S_OK_;
}
