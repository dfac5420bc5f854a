/*
 * Runs a point-to-point axis in the host's task: submitted commands wait in a ring, and the cycle
 * takes them in order, gets a set-point from the group or else from the axis's own executor, and
 * moves the simulated drive to it. The state machine binds the task on the way to SAFEOP, joins
 * its cycle at OP and undoes both on the way back. Groups and tracking reach the axis through a
 * shared member object that may outlive it and then answers that the axis is gone. Parameter reads
 * build their records from the set-point and drive state the last cycle left.
 */
#include "axis/host_ptp_axis.h"

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "axis/host_records.h"
#include "axis/requests/request_unpacking.h"
#include "coordinated/group/tracking/tracking_frame_sources.h"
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


// Marks `count` fields of eight bytes as having no value, from byte `from` on: from 16 with count
// 6 covers bytes 16 to 63, the rest of a 64-byte record.
void PutInvalid(uint8_t* record, size_t from, size_t count) {
    for (size_t i = 0; i < count; ++i) HostRecordPut(record, from + 8 * i, kNoValueMarker);
}

// The position within [0, period) and the whole turns below it.
void SplitModulo(double position, double period, double& modulo, int64_t& turns) {
    // Without a period, or for a position that is not finite, there are no turns to split off and
    // the position passes through unchanged.
    if (!(period > 0.0) || !std::isfinite(position)) {
        modulo = position;
        turns = 0;
        return;
    }
    // Floor, not truncation, keeps the rest non-negative: with period 360, 725 gives 5 and 2
    // turns, while -30 gives 330 and -1 turn.
    const double t = std::floor(position / period);
    modulo = position - t * period;
    turns = static_cast<int64_t>(t);
}

constexpr uint32_t kTypeMoveAbsolute = 0x1088;
constexpr uint32_t kMoveAbsoluteSize = 56;
constexpr uint32_t kTypeReset = 0x1013;
constexpr uint32_t kTypeTriggerError = 0x1071;
constexpr uint32_t kTypeSetPosition = 0x1019;

// The types HandleOwn deals with. Both the queue answer and TakeQueued ask here, so a type added
// to this list needs its case in HandleOwn too, or it is accepted and then completed as not
// supported.
bool IsOwnType(uint32_t type) { return type == kTypeReset || type == kTypeTriggerError || type == kTypeSetPosition; }

// Feedback {Done, no error} of a command the axis ends at once.
void WriteDone(IMcCommand* command) {
    // The result of the write is dropped: a command counts as handled whether or not its feedback
    // could be written.
    const int32_t done[2] = {3, 0};
    HRESULT written = S_OK_;
    command->CommandWriteFeedback(&written, done, sizeof done);
}

// A command seen under another command data: completion, feedback and the
// channel go to the command it holds.
class CommandAs final : public IMcCommand {
public:
    // Copies the data, so the caller's buffer may go at once, and holds a reference to the real
    // command until the destructor releases it.
    CommandAs(IMcCommand* held, const void* data, uint32_t size) : held_(held), data_(size) {
        held_->AddRef();
        std::memcpy(data_.data(), data, size);
    }
    uint32_t AddRef() override { return refs_.fetch_add(1) + 1; }
    // The count starts at 1 for the creator, and the last Release deletes the object. The
    // destructor is private so that nothing else can.
    uint32_t Release() override {
        const uint32_t left = refs_.fetch_sub(1) - 1;
        if (left == 0) delete this;
        return left;
    }
    // Answered here and not forwarded: the held command would hand out itself, and with it the
    // original data instead of the replacement.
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
    // The header lies in this object's copy and is valid only as long as the object lives.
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

// The motion a set-point carries: a load set-point holds the axis at its
// position, at rest.
struct SetMotion {
    double velocity;
    double acceleration;
};
// Only tag 1 carries velocity and acceleration in the first two values. For another tag
// CycleUpdate passes those two to the drive as a load, so they must not be read as motion. The
// position is in the third value either way.
SetMotion MotionOf(const AxisSetpoint& s) {
    return s.tag == 1 ? SetMotion{s.values[0], s.values[1]} : SetMotion{0.0, 0.0};
}

}  // namespace host_ptp_axis_detail
}  // namespace

const char* HostAxisStateName(uint16_t code) {
    switch (code) {
        case kAxisStateDisabled: return "Disabled";
        case kAxisStateStandstill: return "Standstill";
        case kAxisStateStopping: return "Stopping";
        case kAxisStateDiscreteMotion: return "DiscreteMotion";
        case kAxisStateContinuousMotion: return "ContinuousMotion";
        case kAxisStateErrorStop: return "ErrorStop";
        case kAxisStateSynchronizedMotion: return "SynchronizedMotion";
        default: return "Unknown";
    }
}

// The text is formatted on the stack first; without a message sink it is dropped.
void HostPtpAxis::Logger::Log(uint32_t type, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    FormatToBufferV(text, sizeof text, format, args);
    va_end(args);
    if (axis_.messages_) axis_.messages_->Message(axis_.oid_, type, text);
}

// Its own node in the coupling graph, the member's: it gears to other host
// axes, they to it, and groups couple to it.
HostPtpAxis::HostPtpAxis() : member_(MakeShared<GroupMember>(this)) {
    // The owner gets plain pointers to faces that are members of this axis, so they stay valid
    // exactly as long as the axis does.
    owner_.context.couplingNode = member_->GetCouplingNode();
    owner_.services.actualPosition = &actualFace_;
    owner_.services.states = &stateFace_;
    owner_.services.homing = &homingFace_;
}

// Arms the drive's probe for one latch. The result comes later, when Poll finds the latch and
// completes the tracker.
HRESULT HostPtpAxis::HomingFace::ActivateTouchProbe(const TouchProbeRequest& request, int64_t,
                                                    const RtSharedPtr<TouchProbeTracker>& tracker) {
    if (!drive_.HasProbe()) return kHrCommandNotSupported;
    // ArmProbe stands last in the condition, so a wrong code or a missing tracker is refused
    // before the drive is armed.
    if (request.code != kTouchProbeActivate || !tracker || !drive_.ArmProbe(request.settings.edge))
        return host_ptp_axis_detail::kHrBadAxisParameter;
    tracker_ = tracker;
    return S_OK_;
}

// The waiting tracker is let go without being completed.
HRESULT HostPtpAxis::HomingFace::DeactivateTouchProbe(const TouchProbeRequest& request) {
    if (request.code != kTouchProbeDeactivate) return host_ptp_axis_detail::kHrBadAxisParameter;
    drive_.DisarmProbe();
    tracker_ = {};
    return S_OK_;
}

// The command keeps its following distance itself: only the drive moves.
HRESULT HostPtpAxis::HomingFace::SetAxisPosition(double position, int64_t) {
    if (!std::isfinite(position)) return host_ptp_axis_detail::kHrBadAxisParameter;
    // Shift takes a distance: with the drive at 12 and 100 asked for, it moves by 88.
    drive_.Shift(position - drive_.ActualPosition());
    return S_OK_;
}

void HostPtpAxis::HomingFace::Poll() {
    // The latch is taken only while a tracker waits for it. CycleUpdate calls this after the
    // drive's step, so a latch from that step is reported in the same cycle.
    if (!tracker_ || !drive_.TakeLatch()) return;
    tracker_->Complete(TouchProbeResult{0, kTouchProbeLatched, drive_.ProbePosition()});
    // Letting the tracker go here means one activation completes it at most once.
    tracker_ = {};
}

// Reads the executor's pinned set-point, not the one last sent to the drive, and a load set-point
// counts as standing.
LimiterState HostPtpAxis::StateFace::CurrentMotion() {
    const AxisSetpoint& p = executor_.Pinned();
    const host_ptp_axis_detail::SetMotion m = host_ptp_axis_detail::MotionOf(p);
    return {m.velocity, m.acceleration, p.values[2], p.time};
}

HostPtpAxis::~HostPtpAxis() {
    // The member may be held by groups and position sources for longer than the axis lives. Once
    // detached it has no axis to return, and its methods answer without one.
    member_->Detach();
    // Whoever submitted a command still in the ring gets its completion, with the reason that the
    // target is gone.
    FlushQueued(kHrCommandTargetGone);
    ForgetHistory();
    ReleaseTask();
}

HRESULT HostPtpAxis::QueryInterface(const Guid& iid, void** out) {
    if (!out) return E_POINTER_;
    // Hands out the concrete object without adding a reference, unlike the faces below, so the
    // caller must not release it.
    if (iid == kIidHostPtpAxis) {
        *out = this;
        return S_OK_;
    }
    void* face = nullptr;
    if (iid == kIidMcCommandTarget)
        face = static_cast<IMcCommandTarget*>(this);
    else if (iid == kIidCyclicCallback)
        face = static_cast<ICyclicCallback*>(this);
    else if (iid == kIidMcCyclicObject)
        face = static_cast<IMcCyclicObject*>(&cyclicFace_);
    else if (iid == kIidMcCommandHistory)
        face = static_cast<IMcCommandHistory*>(this);
    else if (iid == kIidAxis)
        face = static_cast<IAxis*>(this);
    else if (iid == kIidAxisAux)
        face = static_cast<IAxisAux*>(&auxFace_);
    return HandFace(iid, out, face);
}

// Moves one step at a time along INIT, PREOP, SAFEOP and OP. Asking for the present state succeeds
// without work, and any other jump is refused. state_ changes only after the step has succeeded.
HRESULT HostPtpAxis::SetObjState(uint32_t target, IObjectServer* server, const InitParameterList* list) {
    using namespace host_ptp_axis_detail;
    HRESULT hr = S_OK_;
    if (state_ == kStateInit && target == kStatePreop) {
        // Served under its object id, where the tools reach such an axis.
        if (!server) return E_POINTER_;
        // The parameters are read before the object is added to the server, so nobody can find an
        // axis that is not configured yet.
        hr = ReadInitParameters(list);
        if (Succeeded(hr)) hr = server->AddObject(oid_, static_cast<IServedObject*>(this));
        if (Succeeded(hr)) server_ = server;
        // Gearing finds its master here.
        owner_.requests.server = server_;
        owner_.requests.logger = &logger_;
    } else if (state_ == kStatePreop && target == kStateSafeop) {
        hr = BindTask(server);
    } else if (state_ == kStateSafeop && target == kStateOp) {
        // The executor needs a set-point before the first cycle runs, so one at position 0 and at
        // rest is pinned before the module is added.
        owner_.executor.Pin(AxisSetpoint::Motion(0.0, 0.0, 0.0, 0, 0.0));
        hr = caller_->AddModule(&registration_, this, kHostAxisCookie, kHostAxisOrder);
    } else if (state_ == kStateOp && target == kStateSafeop) {
        // The cycle leaves the task first, because the ring, the executor and the drive cleared
        // below are what CycleUpdate works on.
        caller_->RemoveModule(&registration_);
        registration_ = {};
        FlushQueued(kHrCommandTargetGone);
        owner_.executor.AbortAll(kHrCommandTargetGone);
        drive_.Disable();
        // The history's commands may belong to a module that goes next.
        ForgetHistory();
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

// Parses into locals and copies them to the members only at the end, so a refused list changes
// nothing on the axis.
HRESULT HostPtpAxis::ReadInitParameters(const InitParameterList* list) {
    using namespace host_ptp_axis_detail;
    HostAxisParameters p;
    SimulatedDriveConfig drive;
    double homingDistance = 0.0, homingVelocity = 0.0;
    bool linear = false;
    struct DoubleSlot {
        uint32_t pid;
        double* value;
        double min;  // inclusive, or exclusive for a value that must be positive
        bool positive;
    };
    // Each row gives the lower bound of its value. A bound of minus infinity admits any finite
    // value, as positions and a signed distance need, and `positive` also shuts out 0.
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
        {kPidDriveProbePosition, &drive.probePosition, -INFINITY, false},
        {kPidHomingDistance, &homingDistance, -INFINITY, false},
        {kPidHomingVelocity, &homingVelocity, 0.0, true},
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
            // Checked before the read, which takes eight bytes from the record.
            if (r.length != sizeof(double)) return MarkInitParameterFailure(kHrWrongSize, r.index);
            const double v = HostRecordAt<double>(r.data);
            if (!std::isfinite(v) || v < d.min || (d.positive && !(v > 0.0)))
                return MarkInitParameterFailure(kHrBadAxisParameter, r.index);
            *d.value = v;
            // Giving a position is what equips the drive with a probe; there is no flag for it.
            if (d.pid == kPidDriveProbePosition) drive.probe = true;
        }
        for (const auto& f : flags) {
            if (f.pid != r.pid) continue;
            known = true;
            if (r.length != 1) return MarkInitParameterFailure(kHrWrongSize, r.index);
            *f.value = HostRecordAt<uint8_t>(r.data) != 0;
        }
        if (!known) return MarkInitParameterFailure(kHrUnknownParameter, r.index);
    }
    if (Failed(hr)) return hr;
    // Limits that leave no room, and defaults beyond the maxima, are refused.
    if (p.limits.valid && !(p.limits.lower < p.limits.upper)) return kHrBadAxisParameter;
    // An approach needs both its distance (not 0) and its velocity.
    HomingParameters homing;
    // With both at 0 there is no approach and the default homing stays. With a largest velocity of
    // 100, distance -50 and velocity 10 pass, and edge 2 is chosen because an approach from above
    // sees the input fall. Velocity 10 without a distance is refused.
    if (homingDistance != 0.0 || homingVelocity != 0.0) {
        if (homingDistance == 0.0 || !(homingVelocity > 0.0) || homingVelocity > p.maxima.velocity)
            return kHrBadAxisParameter;
        homing.moveToCam = HomingMoveStep{1, homingDistance, homingVelocity};
        // The input is on above the probe: an approach from below sees it rise.
        homing.camProbe.edge = homingDistance > 0.0 ? 1u : 2u;
    }
    owner_.homing = homing;
    provider_.values = p;
    // Only kept here: the drive is configured in BindTask, where the cycle time is known.
    driveConfig_ = drive;
    linear_ = linear;
    // CycleUpdate copies these two flags over the feed flags in every cycle, so without this start
    // value a configured feed lock would be lost in the first one.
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
    // The class is checked before the parameter is asked for, so that the answer is known to come
    // from an McInstance.
    const bool isInstance = Succeeded(parent->GetClassId(&classId)) && classId == kClassIdMcInstance;
    const HRESULT read = isInstance ? parent->GetObjPara(kPidExecutionTask, &length, &task, 0) : kHrNoParent;
    // Released before the result is looked at, so the failing path gives the reference back too.
    parent->Release();
    if (Failed(read)) return read;
    if (task == 0 || IsPlainTask(task)) return kHrInterfaceMissing;
    out = nullptr;
    if (Failed(server->GetObjectByOid(task, kIidTaskContext, &out)) || !out) return kHrInterfaceMissing;
    auto* context = static_cast<ITaskContext*>(out);
    int64_t cycle = 0;
    context->GetCycleTime(&cycle);
    context->Release();
    // The cycle time was preset to 0, so a context that reports none is refused here as well.
    if (cycle <= 0) return kHrInterfaceMissing;
    out = nullptr;
    if (Failed(server->GetObjectByOid(task, kIidCyclicCaller, &out)) || !out) return kHrInterfaceMissing;
    // This reference is kept for joining and leaving the task; ReleaseTask gives it back.
    caller_ = static_cast<ICyclicCaller*>(out);
    taskOid_ = task;
    cycleNs_ = cycle;
    owner_.context.cycleTime = cycle;
    drive_.Configure(driveConfig_, cycle);
    return S_OK_;
}

// Takes the module off the task while the caller is still held. Afterwards caller_ is null, so a
// further call does nothing.
void HostPtpAxis::ReleaseTask() {
    if (caller_ && registration_.Registered()) caller_->RemoveModule(&registration_);
    if (caller_) caller_->Release();
    caller_ = nullptr;
    taskOid_ = 0;
}

// `code` only says that the call arrived. A refusal is told through the command's own completion,
// and a null command is ignored.
void HostPtpAxis::SubmitCommand(HRESULT* code, IMcCommand* command) {
    if (code) *code = S_OK_;
    if (!command) return;
    const McCommandHeader* head = command->GetCommandData();
    if (!head || GetCommandQueue(head->type) == kCommandQueueNone) {
        command->CommandComplete(kHrCommandNotSupported);
        return;
    }
    // Only at OP does a cycle run that would empty the ring, so a command taken earlier would wait
    // without an answer.
    if (state_ != host_ptp_axis_detail::kStateOp) {
        command->CommandComplete(kHrInvalidState);
        return;
    }
    std::lock_guard<std::mutex> lock(submitLock_);
    if (submitCount_ == kSubmitRing) {
        command->CommandComplete(kHrCommandQueueFull);
        return;
    }
    // The ring holds its own reference, released once TakeQueued or FlushQueued has completed the
    // command.
    command->AddRef();
    // The new command goes behind the waiting ones and wraps round: in a ring of N with the head
    // at N-1 and one command waiting, it lands in slot 0.
    submitted_[(submitHead_ + submitCount_++) % kSubmitRing] = command;
    // The count is repeated in an atomic so that the cycle can see an empty ring without locking.
    queued_.store(submitCount_, std::memory_order_release);
}

// The linear types count only on an axis set up as a linear mover. SubmitCommand completes a type
// that gets no queue as not supported.
uint32_t HostPtpAxis::GetCommandQueue(uint32_t commandType) {
    const bool linear = linear_ && (commandType == kTypeLinearMoveToPosition || commandType == kTypeLinearEnable ||
                                    commandType == kTypeLinearDisable);
    return linear || host_ptp_axis_detail::IsOwnType(commandType) || HostAxisOwner::Takes(commandType)
               ? kCommandQueueMet
               : kCommandQueueNone;
}

// Enable and disable are settled here. A linear move is rewritten as a MoveAbsolute and handed to
// the owner, so both kinds of move share one path.
HRESULT HostPtpAxis::HandleLinear(IMcCommand* command) {
    using namespace host_ptp_axis_detail;
    const McCommandHeader* head = command->GetCommandData();
    if (head->type == kTypeLinearEnable || head->type == kTypeLinearDisable) {
        // The flag lasts until an enable command clears it. While it is set, CycleUpdate does not
        // ask the drive to enable, which would otherwise undo the Disable below.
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
    // Zeroed because only 50 of the 56 bytes are copied, and the last six must not hold stack
    // contents.
    uint8_t move[kMoveAbsoluteSize] = {};
    std::memcpy(move, head, 50);
    const McCommandHeader as{kTypeMoveAbsolute, kMoveAbsoluteSize};
    // Comes after the copy, which also brought the linear command's own header; this puts the
    // MoveAbsolute type and size over it.
    std::memcpy(move, &as, sizeof as);
    auto* wrapped = new CommandAs(command, move, sizeof move);
    const HRESULT hr = owner_.Handle(wrapped);
    // Drops only the creator's reference. If the owner has kept the wrapper, it lives on and keeps
    // the real command with it.
    wrapped->Release();
    return hr;
}

void HostPtpAxis::ExecuteCommandMet(int32_t* result, const McCommandRequest& request, int64_t) {
    // Runs at once, past the ring and the history, and answers with the handler's code. Without a
    // result pointer the command is not handled.
    if (result) *result = IsGroupControlled() ? kHrAxisGroupControlled : owner_.Handle(request.command);
}

// ---- group membership ----------------------------------------------------------------------

int32_t HostPtpAxis::AuxFace::GetAxisGroupPort(RtSharedPtr<AxisGroupPort>* port) {
    *port = RtSharedPtr<AxisGroupPort>(axis_.member_);
    return 0;
}

namespace {

// The set-point a tracking group samples, carried on to the time asked; no
// sample while the axis is disabled or in error (its reference then tells
// the group the axis is lost). It holds the axis object, not the axis.
class HostAxisPositionSource final : public AxisPositionSource {
public:
    explicit HostAxisPositionSource(RtSharedPtr<AxisObject> member) : member_(std::move(member)) {}
    void SampleAxis(AxisPositionSample& out, int64_t time, uint32_t, uint64_t*) override {
        if (member_->IsUnusable()) {
            out = AxisPositionSample{0, kHrTrackingAxisLost, 0.0, 0.0, 0.0};
            return;
        }
        const AxisStateSample s = member_->GetStateAtTime(time, 0);
        out = AxisPositionSample{uint8_t(s.ok ? 1 : 0), s.error, s.velocity, s.acceleration, s.position};
    }

private:
    RtSharedPtr<AxisObject> member_;
};

}  // namespace

int32_t HostPtpAxis::AuxFace::GetPositionSource(RtSharedPtr<AxisPositionSource>* source) {
    if (!source) return int32_t(E_POINTER_);
    *source = RtSharedPtr<AxisPositionSource>(MakeShared<HostAxisPositionSource>(RtSharedPtr<AxisObject>(axis_.member_)));
    return 0;
}

// The axis's set-point carried on to the time asked: the group's while a
// group drives it, else the one its own commands pinned.
AxisStateSample HostPtpAxis::GroupMember::GetStateAtTime(int64_t timeNs, int32_t) {
    HostPtpAxis* axis = Axis();
    if (!axis) return AxisStateSample{false, kHrCommandTargetGone, 0.0, 0.0, 0.0};
    // While a group drives the axis its set-points go to setpoint_ and the executor's pinned one
    // stands still, so the source has to follow who is in control.
    const AxisSetpoint& p = axis->IsGroupControlled() ? axis->setpoint_ : axis->owner_.executor.Pinned();
    // Seconds from the set-point to the time asked, negative for an earlier time. At position 5
    // with velocity 10, no acceleration and no offset, a time 2,000,000 ns later gives 0.002 s and
    // position 5.02.
    const double dt = double(timeNs - p.time) / 1e9 - p.offset;
    const host_ptp_axis_detail::SetMotion m = host_ptp_axis_detail::MotionOf(p);
    const double v = m.velocity, a = m.acceleration;
    return AxisStateSample{true, 0, v + a * dt, a, p.values[2] + v * dt + a * dt * dt / 2};
}

bool HostPtpAxis::GroupMember::IsUnusable() {
    HostPtpAxis* axis = Axis();
    return !axis || axis->error_ != 0 || !axis->owner_.enabled;
}

uint16_t HostPtpAxis::GroupMember::GetAxisState() {
    HostPtpAxis* axis = Axis();
    if (!axis) return kAxisStateDisabled;
    return axis->StateCode();
}

bool HostPtpAxis::GroupMember::IsReadyForGroup() {
    HostPtpAxis* axis = Axis();
    if (!axis) return false;
    const uint16_t s = axis->StateCode();
    // A disabled axis may join as well, and one already driven by a group stays ready whatever its
    // state code.
    return axis->IsGroupControlled() || s == kAxisStateStandstill || s == kAxisStateDisabled;
}

int32_t HostPtpAxis::GroupMember::HandleGroupJob(const AxisSetpointSourceRequest& request) {
    HostPtpAxis* axis = Axis();
    if (!axis || !request.source) return kHrCommandNotSupported;
    HRESULT result = S_OK_;
    switch (request.source->kind) {
        case kJobJoinMotionGroup: {
            const auto* group = static_cast<const GroupSetpointSource*>(request.source.Get());
            // Both are needed: the channel to exchange set-points, and the slot that is this
            // axis's place in it.
            if (!group->channel || group->slot < 0) {
                result = kHrCommandNotSupported;
                break;
            }
            // The group starts from where the axis stands.
            const AxisSetpoint& s = axis->setpoint_;
            const host_ptp_axis_detail::SetMotion m = host_ptp_axis_detail::MotionOf(s);
            HRESULT hr = S_OK_;
            // Written before the channel is published below, so the first cycle in the group reads
            // the axis's own position there and does not jump.
            group->channel->WriteAxisSetpoint(&hr, group->slot,
                                              AxisSetpointEntry{m.velocity, m.acceleration, s.values[2], axis->now_});
            // The slot is set before the release store of the channel. ReadGroupSetpoint loads the
            // channel with acquire and then uses the slot, so it cannot pair a new channel with an
            // old slot.
            axis->groupSlot_ = group->slot;
            axis->groupChannel_.store(group->channel, std::memory_order_release);
            break;
        }
        case kJobLeave:
            // Leaving when no group drives the axis succeeds and changes nothing.
            if (axis->IsGroupControlled()) {
                // In the reverse order of joining: the channel goes first, so that the slot of -1
                // is not used with it.
                axis->groupChannel_.store(nullptr, std::memory_order_release);
                axis->groupSlot_ = -1;
                // Its own commands go on from the group's last set-point,
                // and standing it holds there (not where it stood before).
                axis->owner_.executor.Pin(axis->setpoint_);
                axis->owner_.executor.Standstill().SetHoldPosition(axis->setpoint_.values[2]);
            }
            break;
        case kJobReset: break;
        default: result = kHrCommandNotSupported;
    }
    // A request with a status gets the same result there as the return value.
    if (request.status) request.status->Complete(result, request.statusSlot);
    return result;
}

HRESULT HostPtpAxis::GroupMember::GetDefaultDynamics(DynamicLimits* out) {
    HostPtpAxis* axis = Axis();
    if (!axis) return kHrCommandTargetGone;
    *out = axis->provider_.values.defaults;
    return S_OK_;
}

HRESULT HostPtpAxis::GroupMember::GetMaximumDynamics(DynamicLimits* out) {
    HostPtpAxis* axis = Axis();
    if (!axis) return kHrCommandTargetGone;
    *out = axis->provider_.values.maxima;
    return S_OK_;
}

HRESULT HostPtpAxis::GroupMember::GetPositionLimits(AxisPositionRange* out) {
    HostPtpAxis* axis = Axis();
    if (!axis) return kHrCommandTargetGone;
    // Without valid limits the group gets plus and minus 1e300, a range wide enough to bound
    // nothing.
    const PositionLimits& l = axis->provider_.values.limits;
    *out = l.valid ? AxisPositionRange{l.lower, l.upper} : AxisPositionRange{-1e300, 1e300};
    return S_OK_;
}

HRESULT HostPtpAxis::GroupMember::DispatchRequest(AxisCommandRequest& request) {
    HostPtpAxis* axis = Axis();
    if (!axis) return kHrCommandTargetGone;
    return axis->owner_.DispatchRequest(request);
}

// True means a group drives the axis, even if the read failed, and CycleUpdate then leaves the
// axis's own executor alone. On a failed read setpoint_ keeps its last value.
bool HostPtpAxis::ReadGroupSetpoint(int64_t now) {
    IGroupAxisChannel* channel = groupChannel_.load(std::memory_order_acquire);
    if (!channel) return false;
    HRESULT hr = S_OK_;
    AxisSetpointEntry e{};
    channel->ReadAxisSetpoint(&hr, groupSlot_, &e, nullptr);
    if (hr < 0) return true;  // the group answers for it; the axis holds
    // Stamped with this cycle's time and no offset, so GetStateAtTime carries it on from now.
    setpoint_ = AxisSetpoint::Motion(e.velocity, e.acceleration, e.position, now, 0.0);
    return true;
}

void HostPtpAxis::ExecuteCommandMpt(int32_t* result, const McCommandRequest&, int64_t) {
    if (result) *result = kHrCommandNotSupported;
}

// Takes what was submitted before this cycle, in order.
void HostPtpAxis::TakeQueued() {
    for (;;) {
        // Most cycles take nothing, and the last command taken leaves none:
        // they leave the lock alone.
        if (queued_.load(std::memory_order_acquire) == 0) return;
        IMcCommand* command = nullptr;
        {
            // The lock covers only the removal from the ring. The command runs without it, so
            // submitters do not wait for a handler.
            std::lock_guard<std::mutex> lock(submitLock_);
            if (submitCount_ == 0) return;
            command = submitted_[submitHead_];
            submitted_[submitHead_] = nullptr;
            submitHead_ = (submitHead_ + 1) % kSubmitRing;
            queued_.store(--submitCount_, std::memory_order_release);
        }
        // The command the history drops was taken five commands ago and is
        // cold by now: fetched here, let go once this one has run.
        __builtin_prefetch(history_[historyNext_].command);
        const uint32_t type = command->GetCommandData()->type;
        const bool linear =
            type == kTypeLinearMoveToPosition || type == kTypeLinearEnable || type == kTypeLinearDisable;
        // The history takes its own reference and gives back the command it pushed out, null while
        // it is still filling.
        IMcCommand* dropped = Remember(command);
        // Own types are tried before the error check, since a Reset has to get through in error.
        // SetPosition refuses an axis in error itself.
        HRESULT hr;
        // A group drives the axis: its own commands wait for it to let go.
        if (IsGroupControlled()) hr = kHrAxisGroupControlled;
        else if (host_ptp_axis_detail::IsOwnType(type)) hr = HandleOwn(command);
        // An axis in error takes nothing but its Reset.
        else if (error_ != 0) hr = kHrInvalidState;
        else hr = linear ? HandleLinear(command) : owner_.Handle(command);
        // Each command taken is completed exactly here with the handler's code, whichever branch
        // it went through.
        command->CommandComplete(hr);
        // Gives back the ring's reference; the history still holds the command.
        command->Release();
        if (dropped) dropped->Release();
    }
}

// Empties the ring in order and completes each command with the reason, so that no submitter is
// left waiting.
void HostPtpAxis::FlushQueued(HRESULT reason) {
    std::lock_guard<std::mutex> lock(submitLock_);
    for (; submitCount_ > 0; queued_.store(--submitCount_, std::memory_order_release)) {
        IMcCommand* command = submitted_[submitHead_];
        submitted_[submitHead_] = nullptr;
        submitHead_ = (submitHead_ + 1) % kSubmitRing;
        command->CommandComplete(reason);
        command->Release();
    }
}

HRESULT HostPtpAxis::CycleUpdate(ITaskContext* caller, uintptr_t, uint32_t) {
    // Without a caller the time moves on by one cycle.
    int64_t now = now_ + cycleNs_;
    if (caller) caller->GetCurrentTime(&now);
    now_ = now;
    // Asked for anew in every cycle, and Enabled answers for the same time, so the owner learns of
    // the change in the cycle in which it happens.
    if (!linearDisabled_) drive_.RequestEnable(now);
    owner_.enabled = drive_.Enabled(now);
    // SetObjPara may change these from another thread, so they are held in atomics and copied once
    // here, before commands are taken. The whole cycle then works with one value.
    provider_.values.feedPositive = linearForward_.load(std::memory_order_relaxed);
    provider_.values.feedNegative = linearBackward_.load(std::memory_order_relaxed);
    const double factor = override_.load(std::memory_order_relaxed);
    // The executor is told only of a change, not the same factor in every cycle.
    if (factor != appliedOverride_) {
        owner_.executor.SetOverride(factor);
        appliedOverride_ = factor;
    }
    // Most cycles take nothing: the check here, so that they skip the call
    // and the registers its loop saves.
    if (queued_.load(std::memory_order_acquire) != 0) TakeQueued();
    member_->DrainEvents();
    // A group's set-point comes first. The axis's own executor runs only when no group drives it,
    // and if its cycle fails the last set-point stays in force.
    if (!ReadGroupSetpoint(now)) {
        AxisSetpoint out;
        if (Succeeded(owner_.Cycle(now, &out))) setpoint_ = out;
    }
    drive_.Step(setpoint_.values[2]);
    // The drive gets the position first and then the load. The flag is false for a motion
    // set-point, whose first two values are velocity and acceleration.
    drive_.StepLoad(setpoint_.tag != 1, setpoint_.values[0], setpoint_.values[1], now);
    homingFace_.Poll();
    const double lag = setpoint_.values[2] - drive_.ActualPosition();
    // The exchange takes the request exactly once. The peaks restart at 0, so the minimum is never
    // above 0 and the maximum never below: a first lag of 0.2 gives 0 and 0.2.
    if (resetLag_.exchange(false, std::memory_order_relaxed)) lagMin_ = lagMax_ = 0.0;
    // fmin and fmax pass over a NaN, so a single one does not stick in the peaks.
    lagMin_ = std::fmin(lagMin_, lag);
    lagMax_ = std::fmax(lagMax_, lag);
    if (trace_) {
        const host_ptp_axis_detail::SetMotion m = host_ptp_axis_detail::MotionOf(setpoint_);
        trace_->Row({now, oid_, setpoint_.values[2], m.velocity, m.acceleration, drive_.ActualPosition(), StateCode()});
    }
    return S_OK_;
}

// The order of the tests is the precedence: an error hides everything, and a disabled axis reads
// Disabled even while a group holds it. Only then does the executor's kind count, with the kinds
// not named read as DiscreteMotion.
uint16_t HostPtpAxis::StateCode() const {
    if (error_ != 0) return kAxisStateErrorStop;
    if (!owner_.enabled) return kAxisStateDisabled;
    if (IsGroupControlled()) return kAxisStateSynchronizedMotion;
    switch (owner_.executor.StateCode()) {
        case kKindSynchronised: return kAxisStateSynchronizedMotion;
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
            // Unlike the records below, this one accepts a larger buffer and reports the eight
            // bytes it wrote.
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
            return HostRecordAnswer(r, length, data);
        }
        case kPidPtpMcToPlcStd: {
            uint8_t r[24];
            StandardRecord(r);
            // The flag that StandardRecord leaves at 0, because the linear mover's record goes
            // without it.
            r[12] = 1;
            return HostRecordAnswer(r, length, data);
        }
        case kPidPtpMcToPlcSet: {
            uint8_t r[40] = {};
            HostRecordPut(r, 8, s.values[2]);
            const SetMotion m = MotionOf(s);
            HostRecordPut(r, 16, m.velocity);
            HostRecordPut(r, 24, m.acceleration);
            return HostRecordAnswer(r, length, data);
        }
        case kPidPtpMcToPlcAct: {
            uint8_t r[56];
            ActualRecord(r);
            // A point-to-point axis has no value for this field. The linear mover's record uses
            // the same place and needs the 0 that ActualRecord leaves there.
            PutInvalid(r, 40, 1);
            return HostRecordAnswer(r, length, data);
        }
        case kPidPtpMcToPlcLoad: {
            uint8_t r[64] = {};
            PutInvalid(r, 16, 6);
            return HostRecordAnswer(r, length, data);
        }
        case kPidPtpMcToPlcModulo: {
            uint8_t r[40] = {};
            double m = 0.0;
            int64_t turns = 0;
            // The set position and then the actual one are split with the same period. Near a turn
            // they can differ in their turns: with period 360, 361 and 359 give 1 at turn 1 and
            // 359 at turn 0.
            SplitModulo(s.values[2], provider_.values.moduloPeriod, m, turns);
            HostRecordPut(r, 8, m);
            HostRecordPut(r, 16, turns);
            SplitModulo(actual, provider_.values.moduloPeriod, m, turns);
            HostRecordPut(r, 24, m);
            HostRecordPut(r, 32, turns);
            return HostRecordAnswer(r, length, data);
        }
        case kPidPtpMcToPlcFluidPower: {
            uint8_t r[80] = {};
            PutInvalid(r, 8, 9);
            return HostRecordAnswer(r, length, data);
        }
        case kPidPtpUiToMc: return HostRecordAnswer(uiToMc_, length, data);
        case kPidPtpPlcRunning: {
            const uint8_t r[1] = {1};
            return HostRecordAnswer(r, length, data);
        }
        case kPidPtpCommissioning: {
            // Not kept separately: the answer is the first byte of the record the UI wrote last.
            const uint8_t r[1] = {uiToMc_[0]};
            return HostRecordAnswer(r, length, data);
        }
        case kPidPtpVelocityOverride: {
            uint8_t r[8];
            HostRecordPut(r, 0, override_.load(std::memory_order_relaxed));
            return HostRecordAnswer(r, length, data);
        }
        case kPidPtpLagPeakMin:
        case kPidPtpLagPeakMax: {
            uint8_t r[8];
            HostRecordPut(r, 0, pid == kPidPtpLagPeakMin ? lagMin_ : lagMax_);
            return HostRecordAnswer(r, length, data);
        }
        case kPidPtpDisablePlc: {
            const uint8_t r[1] = {disablePlc_};
            return HostRecordAnswer(r, length, data);
        }
        default: return linear_ ? LinearPara(pid, length, data) : kHrUnknownParameter;
    }
}

// The records a point-to-point axis and a linear mover share: the state
// record without the position-valid flag, and the actual values (56 bytes;
// the mover's are the first 48 with its reference system 0 at 40).
void HostPtpAxis::StandardRecord(uint8_t (&r)[24]) const {
    using namespace host_ptp_axis_detail;
    // Bytes not written below read as 0 and not as stack contents.
    std::memset(r, 0, sizeof r);
    HostRecordPut(r, 0, oid_);
    HostRecordPut(r, 4, StateCode());
    r[6] = owner_.enabled ? 1 : 0;
    r[7] = error_ != 0 ? 1 : 0;
    HostRecordPut(r, 8, error_);
    HostRecordPut(r, 16, now_);
}

void HostPtpAxis::ActualRecord(uint8_t (&r)[56]) const {
    using namespace host_ptp_axis_detail;
    std::memset(r, 0, sizeof r);
    const double actual = drive_.ActualPosition();
    HostRecordPut(r, 8, actual);
    HostRecordPut(r, 16, drive_.ActualVelocity());
    PutInvalid(r, 24, 1);
    // The lag has the same sign as the peaks in CycleUpdate: positive when the drive is below its
    // set-point.
    HostRecordPut(r, 32, setpoint_.values[2] - actual);
}

HRESULT HostPtpAxis::LinearPara(uint32_t pid, uint32_t* length, void* data) {
    using namespace host_ptp_axis_detail;
    switch (pid) {
        case kPidLinearMcToPlcStd: {
            uint8_t r[24];
            StandardRecord(r);
            return HostRecordAnswer(r, length, data);
        }
        // Answered by the point-to-point case in GetObjPara, which does not come back here, so the
        // two records cannot drift apart.
        case kPidLinearMcToPlcSet: return GetObjPara(kPidPtpMcToPlcSet, length, data, 0);
        case kPidLinearMcToPlcAct: {
            uint8_t full[56];
            ActualRecord(full);
            uint8_t r[48];
            // Leaves out the last eight bytes; the field at 40 stays 0 as the mover's reference
            // system.
            std::memcpy(r, full, sizeof r);
            return HostRecordAnswer(r, length, data);
        }
        case kPidLinearForwardAllowed:
        case kPidLinearBackwardAllowed: {
            const bool on = pid == kPidLinearForwardAllowed ? linearForward_.load() : linearBackward_.load();
            const uint8_t r[1] = {static_cast<uint8_t>(on ? 1 : 0)};
            return HostRecordAnswer(r, length, data);
        }
        default: return kHrUnknownParameter;
    }
}

HRESULT HostPtpAxis::SetObjPara(uint32_t pid, uint32_t length, const void* data, uint32_t) {
    using namespace host_ptp_axis_detail;
    // Null data passes only with length 0, and the length checks below then refuse it before
    // anything is read.
    if (!data && length) return E_POINTER_;
    switch (pid) {
        case kPidPtpUiToMc:
            if (length != sizeof uiToMc_) return kHrWrongSize;
            std::memcpy(uiToMc_, data, sizeof uiToMc_);
            return S_OK_;
        case kPidPtpVelocityOverride: {
            if (length != sizeof(double)) return kHrWrongSize;
            // The test below asks for the range instead of excluding what lies outside it, so a
            // NaN is refused like 1.2. Both 0 and 1 are allowed.
            const double v = HostRecordAt<double>(data);
            // An override is a factor of the commanded velocity.
            if (!(v >= 0.0 && v <= 1.0)) return kHrBadAxisParameter;
            override_.store(v, std::memory_order_relaxed);
            return S_OK_;
        }
        case kPidPtpResetLag:
            if (length != 1) return kHrWrongSize;
            // Only a request is left here. CycleUpdate clears the peaks, since it is the one that
            // writes them, and a 0 is accepted without effect.
            if (HostRecordAt<uint8_t>(data) != 0) resetLag_.store(true, std::memory_order_relaxed);
            return S_OK_;
        case kPidPtpDisablePlc:
            if (length != 1) return kHrWrongSize;
            disablePlc_ = HostRecordAt<uint8_t>(data) != 0 ? 1 : 0;
            return S_OK_;
        case kPidLinearForwardAllowed:
        case kPidLinearBackwardAllowed:
            // On an axis that is no linear mover these ids do not exist, as in the reads.
            if (!linear_) return kHrUnknownParameter;
            if (length != 1) return kHrWrongSize;
            (pid == kPidLinearForwardAllowed ? linearForward_ : linearBackward_) = HostRecordAt<uint8_t>(data) != 0;
            return S_OK_;
        default: return kHrUnknownParameter;
    }
}

HRESULT HostPtpAxis::HandleOwn(IMcCommand* command) {
    using namespace host_ptp_axis_detail;
    const McCommandHeader* head = command->GetCommandData();
    const auto* bytes = reinterpret_cast<const uint8_t*>(head);
    HRESULT hr = S_OK_;
    switch (head->type) {
        case kTypeReset:
            if (Failed(hr = CheckRequestEnvelope(command, kTypeReset, 16, 1, 0))) return hr;
            // A Reset without a pending error succeeds in the same way.
            error_ = 0;
            WriteDone(command);
            return S_OK_;
        case kTypeTriggerError: {
            if (Failed(hr = CheckRequestEnvelope(command, kTypeTriggerError, 16, 0, 0))) return hr;
            const int32_t code = HostRecordAt<int32_t>(bytes + 8);
            // The error stops what runs; code 0 still counts as an error.
            error_ = code != 0 ? static_cast<uint32_t>(code) : 1u;
            // A negative code is already a failure and goes on as it is. Another one keeps its low
            // 16 bits under 0x98110000, so 0x12 aborts with 0x98110012.
            owner_.executor.AbortAll(code < 0 ? code : Hr(0x98110000u | (static_cast<uint32_t>(code) & 0xFFFFu)));
            return S_OK_;
        }
        case kTypeSetPosition: {
            if (Failed(hr = CheckRequestEnvelope(command, kTypeSetPosition, 32, 1, 0))) return hr;
            const uint16_t mode = HostRecordAt<uint16_t>(bytes + 8);
            const double value = HostRecordAt<double>(bytes + 16);
            // The position can be set only at standstill, since a running command would go on from
            // the old one.
            if (error_ != 0 || owner_.executor.StateCode() != kKindStandstill) return kHrInvalidState;
            // 1 absolute, 2 relative, 3 none.
            if (mode < 1 || mode > 3 || !std::isfinite(value)) return Hr(0x98118148u);
            const double current = setpoint_.values[2];
            // With the axis at 10 and a value of 5, mode 1 gives 5, mode 2 gives 15 and mode 3
            // stays at 10.
            const double position = mode == 1 ? value : mode == 2 ? current + value : current;
            // Executor, set-point and drive move by the same distance, so the lag stays as it was.
            // If one were left out, the next cycle would see a jump.
            owner_.executor.SetPosition(kHrInvalidState, position, now_);
            setpoint_ = AxisSetpoint::Motion(0.0, 0.0, position, now_, 0.0);
            drive_.Shift(position - current);
            if (bytes[24] != 0) resetLag_.store(true, std::memory_order_relaxed);
            WriteDone(command);
            return S_OK_;
        }
        default: return kHrCommandNotSupported;
    }
}

// Writes over the oldest entry and returns its command with the reference still held, so the
// caller can release it outside the lock.
IMcCommand* HostPtpAxis::Remember(IMcCommand* command) {
    command->AddRef();
    std::lock_guard<std::mutex> lock(historyLock_);
    Taken& slot = history_[historyNext_];
    IMcCommand* dropped = slot.command;
    slot = {command, now_};
    historyNext_ = (historyNext_ + 1) % kHistoryLength;
    return dropped;
}

// The entries are copied out under the lock and released after it, because a last Release may
// destroy a command and should not do so while the history is locked.
void HostPtpAxis::ForgetHistory() {
    Taken taken[kHistoryLength];
    {
        std::lock_guard<std::mutex> lock(historyLock_);
        std::copy(std::begin(history_), std::end(history_), taken);
        for (Taken& t : history_) t = {};
        historyNext_ = 0;
    }
    for (Taken& t : taken)
        if (t.command) t.command->Release();
}

// Gives the newest commands first. On entry `count` is the room in `items`, on return the number
// filled, and each command comes with a reference the caller has to release.
void HostPtpAxis::GetCommandHistory(HRESULT* code, McCommandHistoryItem* items, uint32_t* count) {
    if (!code) return;
    if (!items || !count) {
        *code = E_POINTER_;
        return;
    }
    uint32_t filled = 0;
    std::lock_guard<std::mutex> lock(historyLock_);
    for (size_t k = 1; k <= kHistoryLength && filled < *count; ++k) {
        // historyNext_ is the slot to be written next, so the newest entry lies one before it:
        // with 2 the walk goes to 1, then 0, then round to the last slot.
        const Taken& t = history_[(historyNext_ + kHistoryLength - k) % kHistoryLength];
        // The slots fill in order, so the first empty one means there is nothing older.
        if (!t.command) break;
        t.command->AddRef();
        items[filled++] = {t.command, 0, t.timeNs};
    }
    *count = filled;
    *code = S_OK_;
}

// The shared member is handed out, not the axis: holding it does not keep the axis alive.
int32_t HostPtpAxis::GetAxis(RtSharedPtr<AxisObject>* axis) {
    if (!axis) return E_POINTER_;
    *axis = RtSharedPtr<AxisObject>(member_);
    return 0;
}

int32_t HostPtpAxis::GetAxisId(uint32_t* oid) {
    if (!oid) return E_POINTER_;
    *oid = oid_;
    return 0;
}
