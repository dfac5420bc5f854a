/*
 * Wraps the axis core as a runtime component: it answers interface queries, serves parameters,
 * follows the object states and turns typed command requests into records for the core's
 * ExecuteCommand. The way up connects the link or binds a parent, then initialises the core and
 * registers for the cycle; the way down undoes this in reverse. The cyclic calls are passed on to
 * the core, with queued requests executed in between. The coupling flag is the one parameter
 * handed over through an atomic, written at any time and applied at the start of the command step.
 */
#include "legacy/axis/physical_axis_component.h"

#include <cstring>

#include "axis/requests/coupling_converters.h"
#include "axis/requests/request_converters.h"
#include "axis/requests/request_status.h"
#include "legacy/axis/axis_error_codes.h"
#include "runtime/component/component_object.h"
#include "runtime/module/instance_registry.h"
#include "runtime/util/no_value.h"

namespace {

// These are the header's type codes, in hexadecimal; the unpack calls below name the same numbers
// in decimal, 0x1009 as 4105 and 0x1071 as 4209.
constexpr uint32_t kTypeHaltCa = 0x1009;
constexpr uint32_t kTypeReset = 0x1013;
constexpr uint32_t kTypeActivateTrack = 0x1035;
constexpr uint32_t kTypeTriggerError = 0x1071;
constexpr uint32_t kTypeMoveAbsoluteCa = 0x1089;
constexpr uint32_t kTypeGearInPosCa = 0x1095;
constexpr uint32_t kTypeMoveRelativeCa = 0x10A1;
constexpr int32_t kKindTriggerError = 7;

// The shell's defaults before a check fills the record.
AxisCommandRecord BlankRecord(int32_t kind) {
    // Zero would pass for a real position, limit or gap, so these fields get the no-value marker
    // and the space ids -1. A command's case then fills only what its request carries.
    AxisCommandRecord r{};
    r.kind = kind;
    r.position = kNoValueMarker;
    r.positionOffset = kNoValueMarker;
    r.dynamics = {kNoValueMarker, kNoValueMarker, kNoValueMarker, kNoValueMarker};
    r.dynamicsSpaceId = -1;
    r.masterSpaceId = -1;
    r.gap = {0, kNoValueMarker};
    return r;
}

LimitSet LimitsOf(const DynamicLimits& d) { return {d.velocity, d.acceleration, d.deceleration, d.jerk}; }

// What both moves carry: status, buffer mode, target or distance, dynamics
// in the axis's own space, the gap mode and gap.
template <class R>
AxisCommandRecord MoveRecord(int32_t kind, const R& r, double position, const ValueGroup& gap) {
    AxisCommandRecord record = BlankRecord(kind);
    record.status = r.status.status;
    record.index = r.status.slot;
    record.bufferMode = int16_t(r.bufferMode);
    record.position = position;
    record.dynamics = LimitsOf(r.dynLimit);
    record.dynamicsSpaceId = 0;
    record.spaceId = 0;
    record.gap = {int32_t(gap.kind), gap.value};
    return record;
}

// The requester's gap channel as the mode reads it: a value only when the
// requester wrote one since the last read; the submitted gap counts as read.
void TakeGapChannel(UpdateSlot<double>& update, double submitted, ValueSignal& signal, AxisCommandRecord& record) {
    // The record gets only a pointer to `signal`, so the caller must keep the signal alive until
    // ExecuteCommand has returned. Without a reader the record has no value input and its gap
    // stays fixed.
    if (!update.reader) return;
    signal.lastValue = submitted;
    signal.valid = true;
    // The reader is moved into the lambda, which leaves `update` without a usable one. With a
    // submitted gap of 50 and nothing written since, lastValue is 50 and a read answers {0.0,
    // false}, so the 0.0 must not be taken for a gap.
    signal.reader.read = [reader = std::move(update.reader)]() {
        const RtOptional<double> v = reader();
        return v.Engaged() ? SignalReading{v.Value(), true} : SignalReading{0.0, false};
    };
    record.valueInput = &signal;
}

// The master of a gear-in: its coupling node and its state in its own space.
class AxisMasterReader final : public IMasterStateReader {
public:
    explicit AxisMasterReader(RtSharedPtr<AxisObject> axis) : axis_(static_cast<RtSharedPtr<AxisObject>&&>(axis)) {}
    // The space argument is ignored: the master is read in space 0. A failed state whose error is
    // not negative, such as 0, is answered with kHrMasterAxisInvalid, so that a failure cannot
    // pass for success.
    MasterReading ReadMaster(int64_t time, int32_t, AxisSetpointExtra&) override {
        if (!axis_) return {kHrMasterAxisInvalid, {}};
        const AxisStateSample s = axis_->GetStateAtTime(time, 0);
        if (!s.ok) return {s.error < 0 ? s.error : kHrMasterAxisInvalid, {}};
        return {S_OK_, {s.velocity, s.acceleration, s.position}};
    }

private:
    RtSharedPtr<AxisObject> axis_;
};

class AxisMaster final : public IGearInMaster {
public:
    explicit AxisMaster(const RtSharedPtr<AxisObject>& axis) : axis_(axis) {}
    RtSharedPtr<CouplingNode> QueryCouplingNode() override {
        return axis_ ? axis_->GetCouplingNode() : RtSharedPtr<CouplingNode>();
    }
    // Each reader holds its own reference to the axis, so it stays usable after this object, which
    // lives on the stack of the command call, is gone.
    RtSharedPtr<IMasterStateReader> StateReader() override { return MakeSharedInPlace<AxisMasterReader>(axis_); }

private:
    RtSharedPtr<AxisObject> axis_;
};

// Copies the bytes instead of casting the pointer, which would break the aliasing rules.
double DoubleOf(const Raw8& raw) {
    double v;
    std::memcpy(&v, &raw, sizeof v);
    return v;
}

// The gear-in's record from its payload as the block lays it out: the sync
// mode picks the generator, the four option flags allow following below and
// above the master's velocity, reversing, and a scaled progress; the option
// value bounds the slave's position from below, the option mode switches the
// master's jump check (0 on).
AxisCommandRecord GearInRecord(const GearInPosCaRequest& r) {
    // Both the dynamics and the sync dynamics come from the request's one limit set; the limits
    // for the time after synchronising come from a separate group of four values.
    AxisCommandRecord record = BlankRecord(kAxisCommandGearInPosCa);
    record.status = r.status.status;
    record.index = r.status.slot;
    record.bufferMode = int16_t(r.bufferMode);
    record.dynamics = LimitsOf(r.dynLimit);
    record.syncDynamics = record.dynamics;
    record.afterSyncDynamics = {r.values104[0], r.values104[1], r.values104[2], r.values104[3]};
    record.dynamicsSpaceId = 0;
    record.spaceId = 0;
    record.masterSpaceId = 0;
    record.gap = {int32_t(r.group168.kind), r.group168.value};
    record.syncKind = int16_t(r.u96);
    record.syncDirection = r.slaveSyncPositionInterpretation;
    record.publishDirection = true;
    record.jumpCheck = int16_t(r.u160);
    CouplingSetup& c = record.coupling;
    c = CouplingSetup{};
    c.ratio = r.gearRatio;
    c.leaderSyncPosition = r.masterSyncPosition;
    c.followerSyncPosition = r.slaveSyncPosition;
    c.allowBelowLeaderVelocity = r.bytes136[0];
    c.allowAboveLeaderVelocity = r.bytes136[1];
    c.allowReversal = r.bytes136[2];
    c.progressScaled = r.bytes136[3];
    c.lowerPositionBound = DoubleOf(r.raw144);
    c.leaderStartDistance = DoubleOf(r.raw88);
    return record;
}

// Writes a parameter's answer. A buffer that is too small or null gets the needed size in `length`
// together with kHrWrongSize, so a caller can ask for the size first. A larger one is accepted:
// for a uint32_t and a length of 8, four bytes are copied and the length becomes 4.
template <class T>
HRESULT Put(uint32_t* length, void* data, const T& value) {
    if (!length) return E_POINTER_;
    if (*length < sizeof(T) || !data) {
        *length = sizeof(T);
        return kHrWrongSize;
    }
    std::memcpy(data, &value, sizeof(T));
    *length = sizeof(T);
    return S_OK_;
}

}  // namespace

// The core is built from link_, so the link has to be initialised first.
PhysicalAxisLegacyComponent::PhysicalAxisLegacyComponent()
    : McObjectBase(kClassIdPhysicalAxisLegacy, 32, 1, false, false),
      link_(MakeSharedInPlace<LegacyNcAxisLink>(ServerRef(), &Logger())),
      core_(MakeSharedInPlace<PhysicalAxis>(link_, &Logger())) {}

// Drops only the component's own references. A core handed out through GetAxis or GetAxisGroupPort
// lives on with its holder, and keeps the link through its linkHandle.
PhysicalAxisLegacyComponent::~PhysicalAxisLegacyComponent() {
    core_.Reset();
    link_.Reset();
    if (ncTask_) ncTask_->Release();
}

// Relaxed order is enough for a plain count that publishes no other data.
PhysicalAxisInstanceCounter::PhysicalAxisInstanceCounter() {
    TheZn5DrvRegistry().counters[kDrvCounterPhysicalAxis].fetch_add(1, std::memory_order_relaxed);
}
PhysicalAxisInstanceCounter::~PhysicalAxisInstanceCounter() {
    TheZn5DrvRegistry().counters[kDrvCounterPhysicalAxis].fetch_sub(1, std::memory_order_relaxed);
}
int32_t PhysicalAxisInstanceCounter::Live() {
    return int32_t(TheZn5DrvRegistry().counters[kDrvCounterPhysicalAxis].load(std::memory_order_relaxed));
}

// Null when the object could not be created. The cast picks the IServedObject base as the way to
// IComponentBase.
IComponentBase* CreatePhysicalAxisLegacy() {
    PhysicalAxisLegacyComponent* object = NewComObject<PhysicalAxisLegacyComponent>();
    return object ? static_cast<IServedObject*>(object) : nullptr;
}

// Each cast is made before the pointer becomes void*, because a void* can no longer be adjusted to
// the right base or face. The faces are members without a life of their own, so the reference is
// counted on the component. Unknown ids go to the base class.
HRESULT PhysicalAxisLegacyComponent::QueryClassInterface(const Guid& iid, void** out) {
    void* answer = nullptr;
    if (iid == kIidMcCyclicObject)
        answer = static_cast<IMcCyclicObject*>(this);
    else if (iid == kIidAxis)
        answer = static_cast<IAxis*>(&axisFace_);
    else if (iid == kIidAxisAux)
        answer = static_cast<IAxisAux*>(&auxFace_);
    else if (iid == kIidMcCouplingNodeProvider)
        answer = static_cast<IMcCouplingNodeProvider*>(&nodeFace_);
    else if (iid == kIidClientRegistration)
        answer = static_cast<IClientRegistration*>(&clientFace_);
    if (!answer) return McObjectBase::QueryClassInterface(iid, out);
    AddRef();
    *out = answer;
    return S_OK_;
}

// Hands out a shared reference to the core, not to the component.
int32_t PhysicalAxisLegacyComponent::AxisFace::GetAxis(RtSharedPtr<AxisObject>* axis) {
    if (!axis) return E_POINTER_;
    *axis = owner_.core_;
    return S_OK_;
}

int32_t PhysicalAxisLegacyComponent::AxisFace::GetAxisId(uint32_t* oid) {
    if (!oid) return E_POINTER_;
    *oid = owner_.ObjectId();
    return S_OK_;
}

int32_t PhysicalAxisLegacyComponent::AuxFace::GetAxisGroupPort(RtSharedPtr<AxisGroupPort>* port) {
    if (!port) return E_POINTER_;
    *port = owner_.core_;
    return S_OK_;
}

HRESULT PhysicalAxisLegacyComponent::NodeFace::GetCouplingNode(RtSharedPtr<CouplingNode>* node) {
    if (!node) return E_POINTER_;
    *node = owner_.core_ ? owner_.core_->couplingNode : RtSharedPtr<CouplingNode>{};
    return S_OK_;
}

// The component's own parameters are answered first, then the NC's through the link, then the base
// class's. An id in the first group therefore hides the same id further down.
HRESULT PhysicalAxisLegacyComponent::ReadParameter(uint32_t pid, uint32_t* length, void* data) {
    switch (pid) {
        case kPidJoinedCaGroup: {
            // 0 tells the reader that no group is joined.
            ICaGroupView* group = core_->membership.IsJoined() ? core_->membership.group : nullptr;
            return Put<uint32_t>(length, data, group ? group->GetGroupOid() : 0u);
        }
        case kPidStatusSnapshot: return Put<AxisStatusSnapshot>(length, data, core_->ReadStatusSnapshot());
        case kPidCoupleBothWays: {
            // A value still waiting for the cycle is answered before the core's, so a read right
            // after a write gives what was written.
            const int32_t pending = pendingCoupling_.load(std::memory_order_acquire);
            return Put<uint8_t>(length, data, pending >= 0 ? uint8_t(pending) : core_->coupleBothWays);
        }
        case kPidGearInInSync: {
            // Active and synchronised: the coupling status's first output flag.
            const RtSharedPtr<CommandStatus> s = core_->GearInState();
            bool inSync = false;
            // The class flag must be checked before the cast, since other commands' statuses are
            // not a CouplingStatus. Only the low byte counts: an output of 0x0100 reads as 0,
            // 0x0101 as 1.
            if (s && s->ClassFlag() == kStatusClassCoupling && s->PrimaryState() == kCommandActive)
                inSync = (static_cast<CouplingStatus*>(s.Get())->RecordData().output & 0xFFu) != 0;
            return Put<uint8_t>(length, data, inSync ? 1 : 0);
        }
        default: break;
    }
    if (pid == kPidLegacyAxisId) return Put<uint32_t>(length, data, link_->GetAxisId());
    if (link_->ncAxis) {
        const HRESULT hr = link_->ReadParameter(pid, length, data);
        // Only an unknown parameter falls through to the base class; any other result of the NC,
        // failures included, is final.
        if (hr != kHrUnknownParameter) return hr;
    }
    return McObjectBase::ReadParameter(pid, length, data);
}

HRESULT PhysicalAxisLegacyComponent::WriteParameter(uint32_t pid, uint32_t length, const void* data) {
    if (pid == kPidLegacyAxisId) {
        if (length != 4 || !data) return kHrWrongSize;
        // The axis id selects the NC axis the link works with, so it is fixed while the component
        // is in OP.
        if (State() == kObjStateOp) return kHrInvalidState;
        uint32_t id = 0;
        std::memcpy(&id, data, 4);
        if (id > 255) return kHrNcNotReady;
        link_->axisId = id;
        return S_OK_;
    }
    if (pid == kPidCoupleBothWays) {
        if (length == 0 || !data) return kHrWrongSize;
        // Any nonzero first byte becomes 1, which keeps -1 free for "nothing pending". Of several
        // writes before the next cycle only the last takes effect.
        pendingCoupling_.store(*static_cast<const uint8_t*>(data) != 0 ? 1 : 0, std::memory_order_release);
        return S_OK_;
    }
    return McObjectBase::WriteParameter(pid, length, data);
}

void PhysicalAxisLegacyComponent::ApplyPendingCoupling() {
    // Taking the value and marking it as taken is one atomic step; with a separate load and store,
    // a write arriving between the two would be lost.
    const int32_t pending = pendingCoupling_.exchange(-1, std::memory_order_acq_rel);
    if (pending >= 0) core_->SetCoupleBothWays(pending != 0);
}

// A missing parent is tolerated. With an instance the link is connected at once; without one the
// NC axis's object id, formed from the axis id, becomes the parent, and a missing parent is then
// reported as 1, a success code.
HRESULT PhysicalAxisLegacyComponent::SetObjStatePS(const InitParameterList* list) {
    const HRESULT base = McObjectBase::SetObjStatePS(list);
    if (Failed(base) && base != kHrNoParent) return base;
    if (InstanceOid() != 0) {
        const HRESULT hr = link_->Connect();
        // Undone through the base class, not through this class's own SetObjStateSP, which would
        // also disconnect the link that has just failed to connect.
        if (Failed(hr)) McObjectBase::SetObjStateSP();
        return hr;
    }
    SetParentId(NcAxisOid(link_->GetAxisId()));
    standaloneBound_ = true;
    return base == kHrNoParent ? 1 : base;
}

HRESULT PhysicalAxisLegacyComponent::SetObjStateSP() {
    // The path without an instance never called Connect, so there is nothing to disconnect.
    if (!standaloneBound_) link_->Disconnect();
    return McObjectBase::SetObjStateSP();
}

// Takes the component into operation: core first, then the cyclic registration, so that the first
// cyclic call finds an initialised core. Each failure after Init takes the core down again.
HRESULT PhysicalAxisLegacyComponent::SetObjStateSO() {
    ITaskContext* task = MetContext();
    int64_t cycle = 0;
    int64_t now = kNoTimeNs;
    // A cycle time of at least 1 is required, which is stricter than the core's own check. The
    // current time is optional and falls back to kNoTimeNs.
    if (!task || Failed(task->GetCycleTime(&cycle)) || cycle < 1) return kHrNcNotReady;
    if (Failed(task->GetCurrentTime(&now))) now = kNoTimeNs;
    if (const HRESULT hr = core_->Init(ObjectId(), Name(), cycle, now); hr < 0) return hr;
    if (!Instance()) {
        core_->Deinit();
        return kHrInterfaceMissing;
    }
    if (const HRESULT hr = Instance()->RegisterCyclicObject(this); Failed(hr)) {
        core_->Deinit();
        return hr;
    }
    // Remembered for SetObjStateOS, which unregisters only what was registered.
    registered_ = 1;
    // The port kept from an earlier start is released before the pointer is reused; otherwise its
    // reference would leak.
    if (ncTask_) {
        ncTask_->Release();
        ncTask_ = nullptr;
    }
    void* face = nullptr;
    const HRESULT hr = task->QueryInterface(kIidTaskPexPort, &face);
    if (Failed(hr) || !face) {
        // Undone like a failed registration, so that OP is never half-made.
        if (Succeeded(Instance()->UnregisterCyclicObject(this))) registered_ = 0;
        core_->Deinit();
        return Failed(hr) ? hr : kHrInterfaceMissing;
    }
    // Keeps the reference that QueryInterface gave; the destructor or the next start releases it.
    ncTask_ = static_cast<IComponentBase*>(face);
    return hr;
}

HRESULT PhysicalAxisLegacyComponent::SetObjStateOS() {
    // Unregistered before the core is taken down, so that no further cyclic call reaches a
    // deinitialised core.
    if (registered_ && Instance()) {
        const HRESULT hr = Instance()->UnregisterCyclicObject(this);
        // Still called by the McInstance: stay in OP with the core running.
        if (Failed(hr)) return hr;
        registered_ = 0;
    }
    core_->Deinit();
    return S_OK_;
}

// Whatever the argument, requests are directed to the Met queue, so ExecuteCommandMet does the
// work and ExecuteCommandMpt only refuses.
uint32_t PhysicalAxisLegacyComponent::GetCommandQueue(uint32_t) { return kCommandQueueMet; }

// Each case converts the request, fills a blank record and passes it to the core, whose code
// becomes the result. A failed conversion is answered directly and the core never sees the
// command. A request without a command or header has type 0 and ends in the default case.
void PhysicalAxisLegacyComponent::ExecuteCommandMet(int32_t* result, const McCommandRequest& request, int64_t) {
    McCommandHeader* header = request.command ? request.command->GetCommandData() : nullptr;
    const uint32_t type = header ? header->type : 0;
    switch (type) {
        case kTypeReset: {
            ResetRequest r;
            if (const HRESULT hr = ConvertResetRequest(request, r); hr < 0) {
                *result = hr;
                return;
            }
            AxisCommandRecord record = BlankRecord(kAxisCommandReset);
            record.status = r.status.status;
            record.index = r.status.slot;
            *result = core_->ExecuteCommand(record);
            return;
        }
        case kTypeTriggerError: {
            OptionalRequest<TriggerErrorPayload> view = UnpackRequest4209(request);
            if (!view.Engaged()) {
                *result = view.Error();
                return;
            }
            // This command carries no status object; its outcome is only the returned code.
            AxisCommandRecord record = BlankRecord(kKindTriggerError);
            record.errorCode = view.Payload().errorCode;
            *result = core_->ExecuteCommand(record);
            return;
        }
        case kTypeMoveAbsoluteCa: {
            MoveAbsoluteCaRequest r;
            if (const HRESULT hr = ConvertMoveAbsoluteCA(request, r); hr < 0) {
                *result = hr;
                return;
            }
            AxisCommandRecord record = MoveRecord(kAxisCommandMoveAbsoluteCa, r, r.targetPosition, r.group64);
            record.extraTurns = int32_t(r.u48);
            record.direction = r.u56;
            // Must stay in scope until ExecuteCommand returns, because the record points to it.
            ValueSignal gap;
            TakeGapChannel(r.update, r.group64.value, gap, record);
            *result = core_->ExecuteCommand(record);
            return;
        }
        case kTypeMoveRelativeCa: {
            MoveRelativeCaRequest r;
            if (const HRESULT hr = ConvertMoveRelativeCA(request, r); hr < 0) {
                *result = hr;
                return;
            }
            AxisCommandRecord record = MoveRecord(kAxisCommandMoveRelativeCa, r, r.distance, r.group56);
            ValueSignal gap;
            TakeGapChannel(r.update, r.group56.value, gap, record);
            *result = core_->ExecuteCommand(record);
            return;
        }
        case kTypeHaltCa: {
            // Unpacked here without a converter, so the status is built by hand from the view's
            // feedback. The gap of a halt is a fixed value with no channel for later changes.
            auto view = UnpackRequest<4105>(request);
            if (!view.Engaged()) {
                *result = view.Error();
                return;
            }
            StatusRef status;
            AssignStatusRef(status, ConstructRequestStatus(std::move(view.feedback)));
            const HaltCaPayload p = view.Payload();
            AxisCommandRecord record = BlankRecord(kAxisCommandHaltCa);
            record.status = status.status;
            record.index = status.slot;
            record.bufferMode = int16_t(p.bufferMode);
            record.dynamics = LimitsOf(p.dynLimit);
            record.dynamicsSpaceId = 0;
            record.spaceId = 0;
            record.gap = {int32_t(p.group48.kind), p.group48.value};
            *result = core_->ExecuteCommand(record);
            return;
        }
        case kTypeActivateTrack: {
            ObjectLinkRequest r;
            const RequestContext context{*ServerRef(), &Logger(), {}};
            if (const HRESULT hr = ConvertObjectLink(context, request, r); hr < 0) {
                *result = hr;
                return;
            }
            AxisCommandRecord record = BlankRecord(kAxisCommandObjectLink);
            record.status = r.status.status;
            record.index = r.status.slot;
            record.trackKind = r.u0;
            // The track's faces live while the record is handled, which ends in this call.
            IServedObject* track = r.link.ref.Get();
            InterfaceRef<IAxis> trackAxis;
            // Only for link kind 2 is the object asked for its axis face; otherwise trackObject
            // stays null. Adopt takes over the reference from QueryInterface, so it is released
            // when the case ends.
            if (track && r.u0 == 2) {
                void* face = nullptr;
                if (track->QueryInterface(kIidAxis, &face) == S_OK_ && face)
                    trackAxis = InterfaceRef<IAxis>::Adopt(static_cast<IAxis*>(face));
            }
            record.trackComponent = track;
            record.trackObject = trackAxis.Get();
            *result = core_->ExecuteCommand(record);
            return;
        }
        case kTypeGearInPosCa: {
            GearInPosCaRequest r;
            const RequestContext context{*ServerRef(), &Logger(), {}};
            if (const HRESULT hr = ConvertGearInPosCA(context, request, r); hr < 0) {
                *result = hr;
                return;
            }
            // The master lives in the record for this call; the mode keeps its reader.
            AxisMaster master(r.master);
            // `master` is declared before the record that points to it and outlives the
            // ExecuteCommand call.
            AxisCommandRecord record = GearInRecord(r);
            record.master = &master;
            ValueSignal gap;
            TakeGapChannel(r.update, r.group168.value, gap, record);
            *result = core_->ExecuteCommand(record);
            return;
        }
        default: *result = kHrUnknownGroupJob; return;
    }
}

void PhysicalAxisLegacyComponent::ExecuteCommandMpt(int32_t* result, const McCommandRequest&, int64_t) {
    *result = kHrUnknownGroupJob;
}

// The coupling flag is applied first, so that the requests and the core's own command step of this
// cycle already work with the new value.
HRESULT PhysicalAxisLegacyComponent::CyclicCommands(int64_t time) {
    ApplyPendingCoupling();
    ProcessQueuedRequests(McCommandRings::kMet, time);
    core_->CyclicCommands(time);
    return S_OK_;
}

HRESULT PhysicalAxisLegacyComponent::CyclicUpdate(int64_t time) {
    PhysicalAxis& c = *core_;
    // Queued events are handled before the step, so the setpoint of this cycle already takes them
    // into account.
    c.queue.DrainIncoming();
    // A step runs only for a time later than the last one, or when there was none yet. With a last
    // time of 2000000, a second call for 2000000 publishes the snapshot and refreshes ncEnabled,
    // but does not evaluate the modes or write a setpoint twice.
    if (c.lastUpdateTime == kNoTimeNs || c.lastUpdateTime == -1 || c.lastUpdateTime < time) c.CyclicUpdate(time);
    else {
        c.PublishStatusSnapshot();
        c.ncEnabled = link_->IsNcAxisEnabled() ? 1 : 0;
    }
    return S_OK_;
}

HRESULT PhysicalAxisLegacyComponent::CyclicOutput(int64_t time) {
    core_->CyclicOutput(time);
    return S_OK_;
}

// Empties the Mpt ring as well, so that a request which ended up there gets its refusal instead of
// waiting.
HRESULT PhysicalAxisLegacyComponent::CyclicPrepare(int64_t time) {
    ProcessQueuedRequests(McCommandRings::kMpt, time);
    return S_OK_;
}
