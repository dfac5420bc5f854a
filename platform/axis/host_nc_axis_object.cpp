/*
 * Wraps one simulated NC axis as a component object: on the way from INIT to PREOP the init
 * parameters are checked and turned into its settings, and at OP the task calls CycleUpdate, which
 * steps the axis and then reports state changes and a trace row. Configure builds the axis and
 * takes the reference to the task's cyclic caller, so the later steps rely on its success.
 * References to the NC faces count on this object, so the simulated axis lives as long as one of
 * them is held.
 */
#include "axis/host_nc_axis_object.h"

#include <cmath>
#include <cstdio>

#include "axis/host_records.h"
#include "host/component_walk.h"
#include "runtime/component/init_parameter_list.h"

namespace {
namespace host_nc_axis_detail {

constexpr HRESULT kHrBadNcParameter = Hr(0x98110706u);
constexpr uint32_t kNcAxisBase = 0x501000u;

}  // namespace host_nc_axis_detail
}  // namespace

// Accepts ids whose low four bits are 0 and whose upper part is the base. 0x5010030 shifted right
// by four gives 0x501003: without its low byte that is the base 0x501000, and the low byte is axis
// number 3. Numbers run from 0 to 255; `number` may be null when only the test is wanted.
bool NcAxisNumberOf(uint32_t oid, uint32_t* number) {
    using namespace host_nc_axis_detail;
    if ((oid & 0xFu) != 0 || ((oid >> 4) & ~0xFFu) != kNcAxisBase) return false;
    if (number) *number = (oid >> 4) & 0xFFu;
    return true;
}

HostNcAxisObject::~HostNcAxisObject() { ReleaseTask(); }

HRESULT HostNcAxisObject::QueryInterface(const Guid& iid, void** out) {
    // The NC faces exist only once Configure has built the axis. Before that these ids fall
    // through to HandFace with no face to hand out.
    if (out && nc_ && (iid == kIidLegacyNcDriver || iid == kIidNcAxisControl || iid == kIidNcAxisByNumber)) {
        // The simulated axis counts on this object.
        *out = nullptr;
        return nc_->QueryInterface(iid, out);
    }
    return HandFace(iid, out, iid == kIidCyclicCallback ? static_cast<ICyclicCallback*>(this) : nullptr);
}

HRESULT HostNcAxisObject::GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t flags) {
    // There is nothing to read until Configure has built the axis, so at first every id is
    // unknown.
    if (!nc_) return kHrUnknownParameter;
    return nc_->ReadAxisParameter(pid, length, data, flags);
}

// Collects everything in locals and sets the members only after the last check, so a refused list
// leaves the object as it was. On success caller_ owns a reference that ReleaseTask gives back.
HRESULT HostNcAxisObject::Configure(const InitParameterList* list, IObjectServer* server) {
    using namespace host_nc_axis_detail;
    uint32_t number = 0;
    if (!NcAxisNumberOf(oid_, &number)) return kHrBadNcParameter;
    HostNcAxisSettings s;
    uint32_t task = 0;
    bool enable = true;
    struct DoubleSlot {
        uint32_t pid;
        double* value;
        bool positive;  // > 0, else any finite value (>= 0 for times)
        bool time;
    };
    const DoubleSlot doubles[] = {
        {kPidNcAxisMaxVelocity, &s.maxVelocity, true, false},
        {kPidNcAxisMaxAcceleration, &s.maxAcceleration, true, false},
        {kPidNcAxisMaxDeceleration, &s.maxDeceleration, true, false},
        {kPidNcAxisMaxJerk, &s.maxJerk, true, false},
        {kPidNcAxisDefaultAcceleration, &s.defaultAcceleration, true, false},
        {kPidNcAxisDefaultDeceleration, &s.defaultDeceleration, true, false},
        {kPidNcAxisDefaultJerk, &s.defaultJerk, true, false},
        {kPidNcAxisMinimumPosition, &s.minimumPosition, false, false},
        {kPidNcAxisMaximumPosition, &s.maximumPosition, false, false},
        {kPidNcAxisWindow, &s.window, false, true},
        {kPidNcAxisWindowFilterTime, &s.filterTime, false, true},
        {kPidNcAxisArrivalTime, &s.arrivalTime, false, true},
        {kPidNcAxisDriveLagTime, &s.drive.lagTime, false, true},
        {kPidNcAxisDriveDeadTime, &s.drive.deadTime, false, true},
        {kPidNcAxisEnableDelay, &s.enableDelay, false, true},
        {kPidNcAxisResetDelay, &s.resetDelay, false, true},
        {kPidNcAxisStartPosition, &s.startPosition, false, false},
    };
    const struct {
        uint32_t pid;
        bool* value;
    } flags[] = {
        {kPidNcAxisMinimumEnabled, &s.minimumEnabled}, {kPidNcAxisMaximumEnabled, &s.maximumEnabled},
        {kPidNcAxisWindowEnabled, &s.windowEnabled},   {kPidNcAxisArrivalEnabled, &s.arrivalEnabled},
        {kPidNcAxisEnableAtStart, &enable},            {kPidNcAxisPersistentError, &s.persistentError},
    };
    InitParameterReader reader(list);
    InitParameterRecord r;
    HRESULT hr;
    while ((hr = reader.Next(&r)) == S_OK_) {
        // The two u32 parameters are handled outside the tables, and the `continue` keeps them
        // from ending up as unknown ids below.
        if (r.pid == kPidNcAxisTask || r.pid == kPidNcAxisExternalDelay) {
            if (r.length != 4) return MarkInitParameterFailure(kHrWrongSize, r.index);
            const uint32_t v = HostRecordAt<uint32_t>(r.data);
            if (r.pid == kPidNcAxisTask) task = v;
            // More than a second of cycles is no delay an NC has.
            else if (v > 1'000'000) return MarkInitParameterFailure(kHrBadNcParameter, r.index);
            else s.externalDelayCycles = v;
            continue;
        }
        bool known = false;
        for (const DoubleSlot& d : doubles) {
            if (d.pid != r.pid) continue;
            known = true;
            // The length is checked before the read, because HostRecordAt takes a whole double
            // from the record.
            if (r.length != sizeof(double)) return MarkInitParameterFailure(kHrWrongSize, r.index);
            const double v = HostRecordAt<double>(r.data);
            if (!std::isfinite(v) || (d.positive && !(v > 0.0)) || (d.time && v < 0.0))
                return MarkInitParameterFailure(kHrBadNcParameter, r.index);
            *d.value = v;
        }
        for (const auto& f : flags) {
            if (f.pid != r.pid) continue;
            known = true;
            if (r.length != 1) return MarkInitParameterFailure(kHrWrongSize, r.index);
            *f.value = HostRecordAt<uint8_t>(r.data) != 0;
        }
        if (!known) return MarkInitParameterFailure(kHrUnknownParameter, r.index);
    }
    // The loop ends on any code but S_OK_: a failure is passed on, a success code is the normal
    // end of the list.
    if (Failed(hr)) return hr;
    // The order of the limits matters only when both are enabled. Equal limits, such as 5 and 5,
    // leave no travel and are refused.
    if (s.minimumEnabled && s.maximumEnabled && !(s.minimumPosition < s.maximumPosition)) return kHrBadNcParameter;
    // 0 means the list named no task, and the axis cannot step without one.
    if (task == 0) return kHrBadNcParameter;
    void* out = nullptr;
    // The context serves only to learn the cycle time and is released at once; the cyclic caller
    // fetched below is what the object keeps.
    if (Failed(server->GetObjectByOid(task, kIidTaskContext, &out)) || !out) return kHrInterfaceMissing;
    auto* context = static_cast<ITaskContext*>(out);
    int64_t cycle = 0;
    context->GetCycleTime(&cycle);
    context->Release();
    if (cycle <= 0) return kHrInterfaceMissing;
    out = nullptr;
    if (Failed(server->GetObjectByOid(task, kIidCyclicCaller, &out)) || !out) return kHrInterfaceMissing;
    caller_ = static_cast<ICyclicCaller*>(out);
    // At most 63 characters fit beside the closing zero, so a name of 70 is cut to its first 63.
    const size_t n = name_.size() < sizeof s.name - 1 ? name_.size() : sizeof s.name - 1;
    name_.copy(s.name, n);
    s.name[n] = 0;
    nc_ = std::make_unique<HostNcAxis>(number, s, cycle);
    // From here AddRef and Release on the NC axis go to this object. It must be set before a face
    // is handed out, or that reference would count on the axis alone.
    nc_->owner = static_cast<IServedObject*>(this);
    enableAtStart_ = enable;
    return S_OK_;
}

// Leaves the task before giving back the caller, which the removal still needs. It ends with
// caller_ null, so a second call, as from the destructor, does nothing.
void HostNcAxisObject::ReleaseTask() {
    if (caller_ && registration_.Registered()) caller_->RemoveModule(&registration_);
    registration_ = {};
    if (caller_) caller_->Release();
    caller_ = nullptr;
}

// Four transitions do work here; PREOP to SAFEOP and back only store the new state. A failing step
// returns before state_ changes.
HRESULT HostNcAxisObject::SetObjState(uint32_t target, IObjectServer* server, const InitParameterList* list) {
    HRESULT hr = S_OK_;
    if (state_ == kHostStateInit && target == kHostStatePreop) {
        if (!server) return E_POINTER_;
        hr = Configure(list, server);
        if (Succeeded(hr)) hr = server->AddObject(oid_, static_cast<IServedObject*>(this));
        if (Failed(hr)) {
            // Undoes what Configure may have set, so the object stays in INIT with neither task
            // nor axis and can be configured again.
            ReleaseTask();
            nc_.reset();
            return hr;
        }
        server_ = server;
    } else if (state_ == kHostStateSafeop && target == kHostStateOp) {
        // The request bit is added to the control word before the module joins the task, so the
        // first cycle already sees it. The other bits are kept.
        if (enableAtStart_) nc_->SetControlWord(nc_->ControlWord() | host_nc_area::kEnableRequest);
        hr = caller_->AddModule(&registration_, this, kHostNcAxisCookie, kHostNcAxisOrder);
    } else if (state_ == kHostStateOp && target == kHostStateSafeop) {
        caller_->RemoveModule(&registration_);
        registration_ = {};
    } else if (state_ == kHostStatePreop && target == kHostStateInit) {
        if (server_) server_->RemoveObject(oid_);
        server_ = nullptr;
        // The NC axis stays: whoever still holds its faces holds this object.
        ReleaseTask();
    } else if (target < kHostStateInit || target > kHostStateOp) {
        return kHrInvalidState;
    }
    if (Failed(hr)) return hr;
    state_ = target;
    return S_OK_;
}

// Compares the three watched bits with those told last. If 0x100000 was told and the word is now
// 0x104000, the XOR leaves 0x4000 and only the external set-points are reported. The told word
// starts at 0, so an axis that starts disabled says nothing.
void HostNcAxisObject::TellChanges() {
    using namespace host_nc_area;
    const uint32_t word = nc_->StateWord() & (kEnabled | kExternal | kError);
    const uint32_t error = nc_->StateAreaWord(kErrorId);
    const uint32_t changed = word ^ toldWord_;
    char text[96];
    if (changed & kEnabled) messages_->Message(oid_, 0, word & kEnabled ? "NC: enabled" : "NC: disabled");
    if (changed & kExternal)
        messages_->Message(oid_, 0, word & kExternal ? "NC: external setpoints on (0x4000)" : "NC: external setpoints off");
    // A new error code is told even when the error bit stayed on, which the XOR alone would not
    // show.
    if ((changed & kError) || ((word & kError) && error != toldError_)) {
        if (word & kError)
            std::snprintf(text, sizeof text, "NC: error 0x%08X", error);
        else
            std::snprintf(text, sizeof text, "NC: error cleared");
        messages_->Message(oid_, 0, text);
    }
    toldWord_ = word;
    toldError_ = error;
}

uint16_t HostNcAxisObject::StateCode() const {
    if (!nc_ || !(nc_->StateWord() & host_nc_area::kEnabled)) return kAxisStateDisabled;
    // The velocity is compared with exactly 0, so even the slowest creep counts as motion.
    return nc_->StateAreaDouble(host_nc_area::kNcVel) != 0.0 ? kAxisStateDiscreteMotion : kAxisStateStandstill;
}

HRESULT HostNcAxisObject::CycleUpdate(ITaskContext* caller, uintptr_t, uint32_t) {
    // Without a caller the step repeats the last known time.
    int64_t now = now_;
    if (caller) caller->GetCurrentTime(&now);
    now_ = now;
    // The step comes first, so that the messages and the trace row below show this cycle's state
    // and not the last one's.
    nc_->Step(now);
    if (messages_) TellChanges();
    if (trace_) {
        HostAxisTraceRow row{};
        row.timeNs = now;
        row.oid = oid_;
        row.setPosition = nc_->StateAreaDouble(host_nc_area::kNcPos);
        row.setVelocity = nc_->StateAreaDouble(host_nc_area::kNcVel);
        row.setAcceleration = nc_->StateAreaDouble(host_nc_area::kNcAcc);
        row.actualPosition = nc_->ActualPosition();
        row.state = StateCode();
        row.guarded = static_cast<uint8_t>(nc_->StateAreaWord(host_nc_area::kGuardFlag) & 1u);
        trace_->Row(row);
    }
    return S_OK_;
}
