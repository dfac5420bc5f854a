#include "axis/host_ptp_axis.h"

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "runtime/component/init_parameter_list.h"
#include "runtime/objects/mc_instance.h"
#include "runtime/util/format.h"
#include "runtime/util/no_value.h"

namespace {
namespace host_ptp_axis_detail {

constexpr uint32_t kStateInit = 1;
constexpr uint32_t kStatePreop = 2;
constexpr uint32_t kStateSafeop = 4;
constexpr uint32_t kStateOp = 8;

// A parameter value the axis cannot take.
constexpr HRESULT kHrBadAxisParameter = Hr(0x98110706u);

template <class T>
T Read(const void* data) {
    T v;
    std::memcpy(&v, data, sizeof v);
    return v;
}

// A record read: the caller's buffer must hold it.
template <size_t N>
HRESULT Answer(const uint8_t (&record)[N], uint32_t* length, void* data) {
    if (!length || !data) return E_POINTER_;
    if (*length < N) {
        *length = N;
        return kHrWrongSize;
    }
    std::memcpy(data, record, N);
    *length = N;
    return S_OK_;
}

template <class T>
void Put(uint8_t* record, size_t offset, T value) {
    std::memcpy(record + offset, &value, sizeof value);
}

void PutInvalid(uint8_t* record, size_t from, size_t count) {
    for (size_t i = 0; i < count; ++i) Put(record, from + 8 * i, kNoValueMarker);
}

// The position within [0, period) and the whole turns below it.
void SplitModulo(double position, double period, double& modulo, int64_t& turns) {
    if (!(period > 0.0) || !std::isfinite(position)) {
        modulo = position;
        turns = 0;
        return;
    }
    const double t = std::floor(position / period);
    modulo = position - t * period;
    turns = static_cast<int64_t>(t);
}

constexpr uint32_t kTypeMoveAbsolute = 0x1088;
constexpr uint32_t kMoveAbsoluteSize = 56;

// A command seen under another command data: completion, feedback and the
// channel go to the command it holds.
class CommandAs final : public IMcCommand {
public:
    CommandAs(IMcCommand* held, const void* data, uint32_t size) : held_(held), data_(size) {
        held_->AddRef();
        std::memcpy(data_.data(), data, size);
    }
    uint32_t AddRef() override { return refs_.fetch_add(1) + 1; }
    uint32_t Release() override {
        const uint32_t left = refs_.fetch_sub(1) - 1;
        if (left == 0) delete this;
        return left;
    }
    HRESULT QueryInterface(const Guid& iid, void** out) override {
        if (!out) return E_POINTER_;
        if (iid == kIidComponentBase || iid == kIidMcCommand) {
            *out = static_cast<IMcCommand*>(this);
            AddRef();
            return S_OK_;
        }
        *out = nullptr;
        return E_NOINTERFACE_;
    }
    McCommandHeader* GetCommandData() override { return reinterpret_cast<McCommandHeader*>(data_.data()); }
    void CommandComplete(int32_t result) override { held_->CommandComplete(result); }
    void CommandGetResult(HRESULT* code, int32_t* result) override { held_->CommandGetResult(code, result); }
    uint32_t GetFeedbackKind() override { return held_->GetFeedbackKind(); }
    void CommandReadFeedback(HRESULT* code, void* r, uint32_t n) override { held_->CommandReadFeedback(code, r, n); }
    void CommandWriteFeedback(HRESULT* code, const void* r, uint32_t n) override {
        held_->CommandWriteFeedback(code, r, n);
    }
    void CommandPeekFeedback(HRESULT* code, void* r, uint32_t n) override { held_->CommandPeekFeedback(code, r, n); }
    uint32_t GetUpdateKind() override { return held_->GetUpdateKind(); }
    void ReadUpdate(HRESULT* code, bool* changed, void* d, uint32_t n) override {
        held_->ReadUpdate(code, changed, d, n);
    }
    void WriteChannel(HRESULT* code, const void* v, uint32_t n) override { held_->WriteChannel(code, v, n); }
    void PeekChannel(HRESULT* code, void* v, uint32_t n) override { held_->PeekChannel(code, v, n); }

private:
    ~CommandAs() { held_->Release(); }
    std::atomic<uint32_t> refs_{1};
    IMcCommand* held_;
    std::vector<uint8_t> data_;
};

}  // namespace host_ptp_axis_detail
}  // namespace

const char* HostAxisStateName(uint16_t code) {
    switch (code) {
        case kAxisStateDisabled: return "Disabled";
        case kAxisStateStandstill: return "Standstill";
        case kAxisStateStopping: return "Stopping";
        case kAxisStateDiscreteMotion: return "DiscreteMotion";
        case kAxisStateContinuousMotion: return "ContinuousMotion";
        case kAxisStateGroupMotion: return "SynchronizedMotion";
        default: return "Unknown";
    }
}

void HostPtpAxis::Logger::Log(uint32_t type, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    FormatToBufferV(text, sizeof text, format, args);
    va_end(args);
    if (axis_.messages_) axis_.messages_->Message(axis_.oid_, type, text);
}

HostPtpAxis::HostPtpAxis() : member_(MakeShared<GroupMember>(this)) {}

HostPtpAxis::~HostPtpAxis() {
    member_->Detach();
    FlushQueued(kHrCommandTargetGone);
    ReleaseTask();
}

uint32_t HostPtpAxis::AddRef() { return refs_.fetch_add(1) + 1; }

uint32_t HostPtpAxis::Release() {
    const uint32_t left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
}

HRESULT HostPtpAxis::QueryInterface(const Guid& iid, void** out) {
    if (!out) return E_POINTER_;
    if (iid == kIidHostPtpAxis) {
        *out = this;
        return S_OK_;
    }
    if (iid == kIidComponentBase || iid == kIidComponentObject || iid == kIidServedObject)
        *out = static_cast<IServedObject*>(this);
    else if (iid == kIidMcCommandTarget)
        *out = static_cast<IMcCommandTarget*>(this);
    else if (iid == kIidCyclicCallback)
        *out = static_cast<ICyclicCallback*>(this);
    else if (iid == kIidMcCyclicObject)
        *out = static_cast<IMcCyclicObject*>(&cyclicFace_);
    else if (iid == kIidAxis)
        *out = static_cast<IAxis*>(&axisFace_);
    else if (iid == kIidAxisAux)
        *out = static_cast<IAxisAux*>(&auxFace_);
    else {
        *out = nullptr;
        return E_NOINTERFACE_;
    }
    AddRef();
    return S_OK_;
}

HRESULT HostPtpAxis::GetClassId(Guid* classId) {
    if (!classId) return E_POINTER_;
    *classId = kClassIdHostPtpAxis;
    return S_OK_;
}

HRESULT HostPtpAxis::GetObjState(uint32_t* state) {
    if (!state) return E_POINTER_;
    *state = state_;
    return S_OK_;
}

HRESULT HostPtpAxis::SetObjState(uint32_t target, IObjectServer* server, const InitParameterList* list) {
    using namespace host_ptp_axis_detail;
    HRESULT hr = S_OK_;
    if (state_ == kStateInit && target == kStatePreop) {
        // Served under its object id, where the tools reach such an axis.
        if (!server) return E_POINTER_;
        hr = ReadInitParameters(list);
        if (Succeeded(hr)) hr = server->AddObject(oid_, static_cast<IServedObject*>(this));
        if (Succeeded(hr)) server_ = server;
    } else if (state_ == kStatePreop && target == kStateSafeop) {
        hr = BindTask(server);
    } else if (state_ == kStateSafeop && target == kStateOp) {
        owner_.executor.Pin(AxisSetpoint::Motion(0.0, 0.0, 0.0, 0, 0.0));
        hr = caller_->AddModule(&registration_, this, kHostAxisCookie, kHostAxisOrder);
    } else if (state_ == kStateOp && target == kStateSafeop) {
        caller_->RemoveModule(&registration_);
        registration_ = {};
        FlushQueued(kHrCommandTargetGone);
        owner_.executor.AbortAll(kHrCommandTargetGone);
        drive_.Disable();
    } else if (state_ == kStateSafeop && target == kStatePreop) {
        ReleaseTask();
    } else if (state_ == kStatePreop && target == kStateInit) {
        if (server_) server_->RemoveObject(oid_);
        server_ = nullptr;
        provider_.values = HostAxisParameters{};
        driveConfig_ = SimulatedDriveConfig{};
    } else if (state_ != target) {
        return kHrInvalidState;
    }
    if (Failed(hr)) return hr;
    state_ = target;
    return S_OK_;
}

HRESULT HostPtpAxis::ReadInitParameters(const InitParameterList* list) {
    using namespace host_ptp_axis_detail;
    HostAxisParameters p;
    SimulatedDriveConfig drive;
    bool linear = false;
    struct DoubleSlot {
        uint32_t pid;
        double* value;
        double min;  // inclusive, or exclusive for a value that must be positive
        bool positive;
    };
    const DoubleSlot doubles[] = {
        {kPidAxisMaxVelocity, &p.maxima.velocity, 0.0, true},
        {kPidAxisMaxAcceleration, &p.maxima.acceleration, 0.0, true},
        {kPidAxisMaxDeceleration, &p.maxima.deceleration, 0.0, true},
        {kPidAxisMaxJerk, &p.maxima.jerk, 0.0, true},
        {kPidAxisDefaultVelocity, &p.defaults.velocity, 0.0, true},
        {kPidAxisDefaultAcceleration, &p.defaults.acceleration, 0.0, true},
        {kPidAxisDefaultDeceleration, &p.defaults.deceleration, 0.0, true},
        {kPidAxisDefaultJerk, &p.defaults.jerk, 0.0, true},
        {kPidAxisLowerLimit, &p.limits.lower, -INFINITY, false},
        {kPidAxisUpperLimit, &p.limits.upper, -INFINITY, false},
        {kPidAxisModuloPeriod, &p.moduloPeriod, 0.0, true},
        {kPidAxisModuloTolerance, &p.moduloTolerance, 0.0, false},
        {kPidDriveLagTime, &drive.lagTime, 0.0, false},
        {kPidDriveDeadTime, &drive.deadTime, 0.0, false},
        {kPidDriveEnableDelay, &drive.enableDelay, 0.0, false},
    };
    const struct {
        uint32_t pid;
        bool* value;
    } flags[] = {
        {kPidAxisLimitsEnabled, &p.limits.valid},
        {kPidAxisFeedPositive, &p.feedPositive},
        {kPidAxisFeedNegative, &p.feedNegative},
        {kPidAxisLinearMover, &linear},
    };
    InitParameterReader reader(list);
    InitParameterRecord r;
    HRESULT hr;
    while ((hr = reader.Next(&r)) == S_OK_) {
        bool known = false;
        for (const DoubleSlot& d : doubles) {
            if (d.pid != r.pid) continue;
            known = true;
            if (r.length != sizeof(double)) return MarkInitParameterFailure(kHrWrongSize, r.index);
            const double v = Read<double>(r.data);
            if (!std::isfinite(v) || v < d.min || (d.positive && !(v > 0.0)))
                return MarkInitParameterFailure(kHrBadAxisParameter, r.index);
            *d.value = v;
        }
        for (const auto& f : flags) {
            if (f.pid != r.pid) continue;
            known = true;
            if (r.length != 1) return MarkInitParameterFailure(kHrWrongSize, r.index);
            *f.value = Read<uint8_t>(r.data) != 0;
        }
        if (!known) return MarkInitParameterFailure(kHrUnknownParameter, r.index);
    }
    if (Failed(hr)) return hr;
    // Limits that leave no room, and defaults beyond the maxima, are refused.
    if (p.limits.valid && !(p.limits.lower < p.limits.upper)) return kHrBadAxisParameter;
    provider_.values = p;
    driveConfig_ = drive;
    linear_ = linear;
    linearForward_ = p.feedPositive;
    linearBackward_ = p.feedNegative;
    return S_OK_;
}

// The execution task of the McInstance that is this axis's parent.
HRESULT HostPtpAxis::BindTask(IObjectServer* server) {
    if (!server || parent_ == 0) return kHrNoParent;
    void* out = nullptr;
    if (Failed(server->GetObjectByOid(parent_, kIidServedObject, &out)) || !out) return kHrNoParent;
    auto* parent = static_cast<IServedObject*>(out);
    Guid classId{};
    uint32_t task = 0;
    uint32_t length = sizeof task;
    const bool isInstance = Succeeded(parent->GetClassId(&classId)) && classId == kClassIdMcInstance;
    const HRESULT read = isInstance ? parent->GetObjPara(kPidExecutionTask, &length, &task, 0) : kHrNoParent;
    parent->Release();
    if (Failed(read)) return read;
    if (task == 0 || IsPlainTask(task)) return kHrInterfaceMissing;
    out = nullptr;
    if (Failed(server->GetObjectByOid(task, kIidTaskContext, &out)) || !out) return kHrInterfaceMissing;
    auto* context = static_cast<ITaskContext*>(out);
    int64_t cycle = 0;
    context->GetCycleTime(&cycle);
    context->Release();
    if (cycle <= 0) return kHrInterfaceMissing;
    out = nullptr;
    if (Failed(server->GetObjectByOid(task, kIidCyclicCaller, &out)) || !out) return kHrInterfaceMissing;
    caller_ = static_cast<ICyclicCaller*>(out);
    taskOid_ = task;
    cycleNs_ = cycle;
    owner_.context.cycleTime = cycle;
    drive_.Configure(driveConfig_, cycle);
    return S_OK_;
}

void HostPtpAxis::ReleaseTask() {
    if (caller_ && registration_.Registered()) caller_->RemoveModule(&registration_);
    if (caller_) caller_->Release();
    caller_ = nullptr;
    taskOid_ = 0;
}

void HostPtpAxis::SubmitCommand(HRESULT* code, IMcCommand* command) {
    if (code) *code = S_OK_;
    if (!command) return;
    const McCommandHeader* head = command->GetCommandData();
    if (!head || GetCommandQueue(head->type) == kCommandQueueNone) {
        command->CommandComplete(kHrCommandNotSupported);
        return;
    }
    if (state_ != host_ptp_axis_detail::kStateOp) {
        command->CommandComplete(kHrInvalidState);
        return;
    }
    std::lock_guard<std::mutex> lock(submitLock_);
    if (submitCount_ == kSubmitRing) {
        command->CommandComplete(kHrCommandQueueFull);
        return;
    }
    command->AddRef();
    submitted_[(submitHead_ + submitCount_++) % kSubmitRing] = command;
}

uint32_t HostPtpAxis::GetCommandQueue(uint32_t commandType) {
    const bool linear = linear_ && (commandType == kTypeLinearMoveToPosition || commandType == kTypeLinearEnable ||
                                    commandType == kTypeLinearDisable);
    return linear || HostAxisOwner::Takes(commandType) ? kCommandQueueMet : kCommandQueueNone;
}

HRESULT HostPtpAxis::HandleLinear(IMcCommand* command) {
    using namespace host_ptp_axis_detail;
    const McCommandHeader* head = command->GetCommandData();
    if (head->type == kTypeLinearEnable || head->type == kTypeLinearDisable) {
        linearDisabled_ = head->type == kTypeLinearDisable;
        if (linearDisabled_) drive_.Disable();
        // Done at once: {state, error}.
        const int32_t done[2] = {3, 0};
        HRESULT written = S_OK_;
        command->CommandWriteFeedback(&written, done, sizeof done);
        return S_OK_;
    }
    // Its first 50 bytes are a MoveAbsolute's: target, four limits, buffer mode.
    if (head->size < kMoveAbsoluteSize) return kHrWrongSize;
    uint8_t move[kMoveAbsoluteSize] = {};
    std::memcpy(move, head, 50);
    const McCommandHeader as{kTypeMoveAbsolute, kMoveAbsoluteSize};
    std::memcpy(move, &as, sizeof as);
    auto* wrapped = new CommandAs(command, move, sizeof move);
    const HRESULT hr = owner_.Handle(wrapped);
    wrapped->Release();
    return hr;
}

void HostPtpAxis::ExecuteCommandMet(int32_t* result, const McCommandRequest& request, int64_t) {
    if (result) *result = IsGroupControlled() ? kHrAxisGroupControlled : owner_.Handle(request.command);
}

// ---- group membership ----------------------------------------------------------------------

int32_t HostPtpAxis::AxisFace::GetAxis(RtSharedPtr<AxisObject>* axis) {
    *axis = RtSharedPtr<AxisObject>(axis_.member_);
    return 0;
}

int32_t HostPtpAxis::AuxFace::GetAxisGroupPort(RtSharedPtr<AxisGroupPort>* port) {
    *port = RtSharedPtr<AxisGroupPort>(axis_.member_);
    return 0;
}

AxisStateSample HostPtpAxis::GroupMember::GetStateAtTime(int64_t, int32_t) {
    if (!axis_) return {false, kHrCommandTargetGone, 0, 0, 0};
    const AxisSetpoint& s = axis_->setpoint_;
    return {true, 0, s.values[0], s.values[1], s.values[2]};
}

uint16_t HostPtpAxis::GroupMember::GetAxisState() {
    if (!axis_) return kAxisStateDisabled;
    return axis_->StateCode();
}

bool HostPtpAxis::GroupMember::IsReadyForGroup() {
    if (!axis_) return false;
    const uint16_t s = axis_->StateCode();
    return axis_->IsGroupControlled() || s == kAxisStateStandstill || s == kAxisStateDisabled;
}

int32_t HostPtpAxis::GroupMember::HandleGroupJob(const AxisSetpointSourceRequest& request) {
    if (!axis_ || !request.source) return kHrCommandNotSupported;
    HRESULT result = S_OK_;
    switch (request.source->Kind()) {
        case kSetpointSourceGroup: {
            const auto* group = static_cast<const GroupSetpointSource*>(request.source.Get());
            if (!group->channel || group->slot < 0) {
                result = kHrCommandNotSupported;
                break;
            }
            // The group starts from where the axis stands.
            const AxisSetpoint& s = axis_->setpoint_;
            HRESULT hr = S_OK_;
            group->channel->WriteAxisSetpoint(&hr, group->slot,
                                              AxisSetpointEntry{s.values[0], s.values[1], s.values[2], axis_->now_});
            axis_->groupSlot_ = group->slot;
            axis_->groupChannel_.store(group->channel, std::memory_order_release);
            break;
        }
        case kSetpointSourceOwn:
            if (axis_->IsGroupControlled()) {
                axis_->groupChannel_.store(nullptr, std::memory_order_release);
                axis_->groupSlot_ = -1;
                // Its own commands go on from the group's last set-point.
                axis_->owner_.executor.Pin(axis_->setpoint_);
            }
            break;
        case kSetpointSourceReset: break;
        default: result = kHrCommandNotSupported;
    }
    if (request.status) request.status->Complete(result, request.statusSlot);
    return result;
}

HRESULT HostPtpAxis::GroupMember::GetDefaultDynamics(DynamicLimits* out) {
    if (!axis_) return kHrCommandTargetGone;
    *out = axis_->provider_.values.defaults;
    return S_OK_;
}

HRESULT HostPtpAxis::GroupMember::GetMaximumDynamics(DynamicLimits* out) {
    if (!axis_) return kHrCommandTargetGone;
    *out = axis_->provider_.values.maxima;
    return S_OK_;
}

HRESULT HostPtpAxis::GroupMember::GetPositionLimits(AxisPositionRange* out) {
    if (!axis_) return kHrCommandTargetGone;
    const PositionLimits& l = axis_->provider_.values.limits;
    *out = l.valid ? AxisPositionRange{l.lower, l.upper} : AxisPositionRange{-1e300, 1e300};
    return S_OK_;
}

HRESULT HostPtpAxis::GroupMember::DispatchRequest(AxisCommandRequest& request) {
    if (!axis_) return kHrCommandTargetGone;
    return axis_->owner_.DispatchRequest(request);
}

bool HostPtpAxis::ReadGroupSetpoint(int64_t now) {
    IGroupAxisChannel* channel = groupChannel_.load(std::memory_order_acquire);
    if (!channel) return false;
    HRESULT hr = S_OK_;
    AxisSetpointEntry e{};
    channel->ReadAxisSetpoint(&hr, groupSlot_, &e, nullptr);
    if (hr < 0) return true;  // the group answers for it; the axis holds
    setpoint_ = AxisSetpoint::Motion(e.velocity, e.acceleration, e.position, now, 0.0);
    return true;
}

void HostPtpAxis::ExecuteCommandMpt(int32_t* result, const McCommandRequest&, int64_t) {
    if (result) *result = kHrCommandNotSupported;
}

// Takes what was submitted before this cycle, in order.
void HostPtpAxis::TakeQueued() {
    for (;;) {
        IMcCommand* command = nullptr;
        {
            std::lock_guard<std::mutex> lock(submitLock_);
            if (submitCount_ == 0) return;
            command = submitted_[submitHead_];
            submitted_[submitHead_] = nullptr;
            submitHead_ = (submitHead_ + 1) % kSubmitRing;
            --submitCount_;
        }
        const uint32_t type = command->GetCommandData()->type;
        const bool linear =
            type == kTypeLinearMoveToPosition || type == kTypeLinearEnable || type == kTypeLinearDisable;
        // A group drives the axis: its own commands wait for it to let go.
        const HRESULT hr = IsGroupControlled() ? kHrAxisGroupControlled
                           : linear            ? HandleLinear(command)
                                               : owner_.Handle(command);
        command->CommandComplete(hr);
        command->Release();
    }
}

void HostPtpAxis::FlushQueued(HRESULT reason) {
    std::lock_guard<std::mutex> lock(submitLock_);
    for (; submitCount_ > 0; --submitCount_) {
        IMcCommand* command = submitted_[submitHead_];
        submitted_[submitHead_] = nullptr;
        submitHead_ = (submitHead_ + 1) % kSubmitRing;
        command->CommandComplete(reason);
        command->Release();
    }
}

HRESULT HostPtpAxis::CycleUpdate(ITaskContext* caller, uintptr_t, uint32_t) {
    int64_t now = now_ + cycleNs_;
    if (caller) caller->GetCurrentTime(&now);
    now_ = now;
    if (!linearDisabled_) drive_.RequestEnable(now);
    owner_.enabled = drive_.Enabled(now);
    provider_.values.feedPositive = linearForward_.load(std::memory_order_relaxed);
    provider_.values.feedNegative = linearBackward_.load(std::memory_order_relaxed);
    const double factor = override_.load(std::memory_order_relaxed);
    if (factor != appliedOverride_) {
        owner_.executor.SetOverride(factor);
        appliedOverride_ = factor;
    }
    TakeQueued();
    member_->DrainEvents();
    if (!ReadGroupSetpoint(now)) {
        AxisSetpoint out;
        if (Succeeded(owner_.Cycle(now, &out))) setpoint_ = out;
    }
    drive_.Step(setpoint_.values[2]);
    const double lag = setpoint_.values[2] - drive_.ActualPosition();
    if (resetLag_.exchange(false, std::memory_order_relaxed)) lagMin_ = lagMax_ = 0.0;
    lagMin_ = std::fmin(lagMin_, lag);
    lagMax_ = std::fmax(lagMax_, lag);
    if (trace_)
        trace_->Row({now, oid_, setpoint_.values[2], setpoint_.values[0], setpoint_.values[1],
                     drive_.ActualPosition(), StateCode()});
    return S_OK_;
}

uint16_t HostPtpAxis::StateCode() const {
    if (!owner_.enabled) return kAxisStateDisabled;
    if (IsGroupControlled()) return kAxisStateGroupMotion;
    switch (owner_.executor.StateCode()) {
        case kKindStandstill: return kAxisStateStandstill;
        case kKindStopActive:
        case kKindStopNotBlocking: return kAxisStateStopping;
        case kKindVelocity: return kAxisStateContinuousMotion;
        default: return kAxisStateDiscreteMotion;
    }
}

HRESULT HostPtpAxis::GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t) {
    using namespace host_ptp_axis_detail;
    const AxisSetpoint s = setpoint_;
    const double actual = drive_.ActualPosition();
    switch (pid) {
        case kPidGroupMemberMaxJerk: {
            if (!length || *length < 8 || !data) return kHrWrongSize;
            std::memcpy(data, &provider_.values.maxima.jerk, 8);
            *length = 8;
            return S_OK_;
        }
        case kPidPtpPlcToMcStd: {
            uint8_t r[24] = {};
            r[0] = owner_.enabled ? 1 : 0;
            r[1] = provider_.values.feedPositive ? 1 : 0;
            r[2] = provider_.values.feedNegative ? 1 : 0;
            return Answer(r, length, data);
        }
        case kPidPtpMcToPlcStd: {
            uint8_t r[24];
            StandardRecord(r);
            r[12] = 1;
            return Answer(r, length, data);
        }
        case kPidPtpMcToPlcSet: {
            uint8_t r[40] = {};
            Put(r, 8, s.values[2]);
            Put(r, 16, s.values[0]);
            Put(r, 24, s.values[1]);
            return Answer(r, length, data);
        }
        case kPidPtpMcToPlcAct: {
            uint8_t r[56];
            ActualRecord(r);
            PutInvalid(r, 40, 1);
            return Answer(r, length, data);
        }
        case kPidPtpMcToPlcLoad: {
            uint8_t r[64] = {};
            PutInvalid(r, 16, 6);
            return Answer(r, length, data);
        }
        case kPidPtpMcToPlcModulo: {
            uint8_t r[40] = {};
            double m = 0.0;
            int64_t turns = 0;
            SplitModulo(s.values[2], provider_.values.moduloPeriod, m, turns);
            Put(r, 8, m);
            Put(r, 16, turns);
            SplitModulo(actual, provider_.values.moduloPeriod, m, turns);
            Put(r, 24, m);
            Put(r, 32, turns);
            return Answer(r, length, data);
        }
        case kPidPtpMcToPlcFluidPower: {
            uint8_t r[80] = {};
            PutInvalid(r, 8, 9);
            return Answer(r, length, data);
        }
        case kPidPtpUiToMc: return Answer(uiToMc_, length, data);
        case kPidPtpPlcRunning: {
            const uint8_t r[1] = {1};
            return Answer(r, length, data);
        }
        case kPidPtpCommissioning: {
            const uint8_t r[1] = {uiToMc_[0]};
            return Answer(r, length, data);
        }
        case kPidPtpVelocityOverride: {
            uint8_t r[8];
            Put(r, 0, override_.load(std::memory_order_relaxed));
            return Answer(r, length, data);
        }
        case kPidPtpLagPeakMin:
        case kPidPtpLagPeakMax: {
            uint8_t r[8];
            Put(r, 0, pid == kPidPtpLagPeakMin ? lagMin_ : lagMax_);
            return Answer(r, length, data);
        }
        case kPidPtpDisablePlc: {
            const uint8_t r[1] = {disablePlc_};
            return Answer(r, length, data);
        }
        default: return linear_ ? LinearPara(pid, length, data) : kHrUnknownParameter;
    }
}

// The records a point-to-point axis and a linear mover share: the state
// record without the position-valid flag, and the actual values (56 bytes;
// the mover's are the first 48 with its reference system 0 at 40).
void HostPtpAxis::StandardRecord(uint8_t (&r)[24]) const {
    using namespace host_ptp_axis_detail;
    std::memset(r, 0, sizeof r);
    Put(r, 0, oid_);
    Put(r, 4, StateCode());
    r[6] = owner_.enabled ? 1 : 0;
    Put(r, 16, now_);
}

void HostPtpAxis::ActualRecord(uint8_t (&r)[56]) const {
    using namespace host_ptp_axis_detail;
    std::memset(r, 0, sizeof r);
    const double actual = drive_.ActualPosition();
    Put(r, 8, actual);
    Put(r, 16, drive_.ActualVelocity());
    PutInvalid(r, 24, 1);
    Put(r, 32, setpoint_.values[2] - actual);
}

HRESULT HostPtpAxis::LinearPara(uint32_t pid, uint32_t* length, void* data) {
    using namespace host_ptp_axis_detail;
    switch (pid) {
        case kPidLinearMcToPlcStd: {
            uint8_t r[24];
            StandardRecord(r);
            return Answer(r, length, data);
        }
        case kPidLinearMcToPlcSet: return GetObjPara(kPidPtpMcToPlcSet, length, data, 0);
        case kPidLinearMcToPlcAct: {
            uint8_t full[56];
            ActualRecord(full);
            uint8_t r[48];
            std::memcpy(r, full, sizeof r);
            return Answer(r, length, data);
        }
        case kPidLinearForwardAllowed:
        case kPidLinearBackwardAllowed: {
            const bool on = pid == kPidLinearForwardAllowed ? linearForward_.load() : linearBackward_.load();
            const uint8_t r[1] = {static_cast<uint8_t>(on ? 1 : 0)};
            return Answer(r, length, data);
        }
        default: return kHrUnknownParameter;
    }
}

HRESULT HostPtpAxis::SetObjPara(uint32_t pid, uint32_t length, const void* data, uint32_t) {
    using namespace host_ptp_axis_detail;
    if (!data && length) return E_POINTER_;
    switch (pid) {
        case kPidPtpUiToMc:
            if (length != sizeof uiToMc_) return kHrWrongSize;
            std::memcpy(uiToMc_, data, sizeof uiToMc_);
            return S_OK_;
        case kPidPtpVelocityOverride: {
            if (length != sizeof(double)) return kHrWrongSize;
            const double v = Read<double>(data);
            // An override is a factor of the commanded velocity.
            if (!(v >= 0.0 && v <= 1.0)) return kHrBadAxisParameter;
            override_.store(v, std::memory_order_relaxed);
            return S_OK_;
        }
        case kPidPtpResetLag:
            if (length != 1) return kHrWrongSize;
            if (Read<uint8_t>(data) != 0) resetLag_.store(true, std::memory_order_relaxed);
            return S_OK_;
        case kPidPtpDisablePlc:
            if (length != 1) return kHrWrongSize;
            disablePlc_ = Read<uint8_t>(data) != 0 ? 1 : 0;
            return S_OK_;
        case kPidLinearForwardAllowed:
        case kPidLinearBackwardAllowed:
            if (!linear_) return kHrUnknownParameter;
            if (length != 1) return kHrWrongSize;
            (pid == kPidLinearForwardAllowed ? linearForward_ : linearBackward_) = Read<uint8_t>(data) != 0;
            return S_OK_;
        default: return kHrUnknownParameter;
    }
}
