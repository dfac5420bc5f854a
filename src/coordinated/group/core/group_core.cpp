/*
 * Runs a group of axes along one common path: each cycle it turns the planned path, or the state
 * of the axes it follows, into one setpoint per axis slot. The setpoints lie in one array shared
 * by most methods, first the machine coordinates (MCS), then the additional axes, then the joints
 * (ACS), with counts taken from the layout. A checked parameter set builds that layout, binding
 * fills the slots, and ActivatePlanning starts the planner once every slot has an axis. From then
 * on ComputeSetpoints writes the array, ReadAxisSetpoint hands entries out and marks them as read,
 * and CyclicOutput checks the marks and publishes the status. An error ends planning through
 * AbortPath and stays latched in groupErrorId_ until a reset clears it.
 */
#include "coordinated/group/core/group_core.h"

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <limits>

#include "charts/classes/chart_factory.h"
#include "coordinated/group/state_set.h"
#include "motion/states/motion_state.h"
#include "kinematics/base/kin_interfaces.h"
#include "kinematics/base/kinematic_chart.h"
#include "kinematics/graph/kin_chain_wrapper.h"
#include "runtime/services/fatal.h"
#include "runtime/services/runtime_services.h"

namespace {
namespace group_core_detail {

// Two separate limits: ComputeSetpoints sets velocities and accelerations up to 1e-10 to exactly
// 0, while CyclicOutput still counts an axis as standing up to 1e-8. A velocity of 5e-9 is
// therefore passed on unchanged and yet reported as standing.
inline constexpr double kStandingTolerance = 1e-8;
inline constexpr double kZeroTolerance = 1e-10;
// No object has this id: the chart configuration failed and is due again.
inline constexpr uint32_t kTrafoNotConfigured = 0xFFFFFFFFu;

}  // namespace group_core_detail
}  // namespace

using namespace group_core_detail;

// The state machine gets two callbacks into this object, so it asks for pending motion and axis
// readiness at the time it needs them instead of holding copies. The planner is given the address
// of plannerMutex_, the same mutex that ProcessPlanner locks.
CmGroupCore::CmGroupCore(IObjectServer* const* server, McLogger& logger)
    : server_(server),
      logger_(logger),
      parameters_(*this),
      stateMachine_(RtCallable<bool()>([this] { return MotionPending(); }),
                    RtCallable<bool()>([this] { return AllAxesReady(); })),
      events_(this),
      couplingNode_(CreateCouplingNode(events_.Registry())),
      axisSlots_(server, *this, parameters_),
      planner_(&logger, &plannerMutex_) {
    status_.groupType = kGroupTypeCoordinated;
    status_.reportedState = kReportedDisabled;
    status_.actualOverride = 1.0;
    input_.requestedOverride = 1.0;
    events_.SetLogger(&logger_);
    InitializeSpinLock(stopLock_);
    // A plain XY chart without transformation or additional axes gives the group a layout before
    // any parameter is written. It has to be a local variable because ConfigureMcsChart takes the
    // type by reference and may overwrite it.
    uint32_t chartType = kChartXY;
    ConfigureMcsChart(0, 0, chartType);
}

CmGroupCore::~CmGroupCore() {
    // Handles and watchers still waiting in the ring are let go first, while the lock that belongs
    // to the ring still exists.
    for (StopRequest& r : stopRing_) r = StopRequest{};
    pendingResets_.Truncate(0);
    if (trafoObject_) trafoObject_->Release();
    if (plannerMutex_.state == kMutexBound) plannerMutex_.Destroy();
    DeleteSpinLock(stopLock_);
}

void CmGroupCore::Log(uint32_t type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    logger_.LogV(LogLevelOfType(type), format, args);
    va_end(args);
}

// ---- events ---------------------------------------------------------------------

void CmGroupCore::PostEvent(int32_t code, uint32_t flag) { events_.RaiseEvent(uint32_t(code), uint32_t(code), flag); }

// The first error wins: while groupErrorId_ is negative, later events change neither the state nor
// the reported code. An event of this group, or a not-following code from whatever origin, is
// shown with its own code; one from elsewhere appears as kHrGroupMemberError. The path is aborted
// with the original code in both cases, so the jobs get the real cause.
void CmGroupCore::OnGroupEvent(const QueueEvent& event) {
    if (groupErrorId_ < 0) return;
    stateMachine_.Raise(kEventError);
    const bool own = event.originId == objectId_ || event.code == uint32_t(kHrGroupNotFollowing);
    groupErrorId_ = own ? int32_t(event.code) : kHrGroupMemberError;
    AbortPath(int32_t(event.code));
}

// ---- channel ----------------------------------------------------------------------

void CmGroupCore::ReadAxisSetpoint(HRESULT* result, int32_t axisIndex, AxisSetpointEntry* entry,
                                   AxisSetpointExtra* extra) {
    if (axisIndex < 0 || uint32_t(axisIndex) >= setpointCount_ || !axisSlots_.Slot(uint32_t(axisIndex)).Bound()) {
        *result = kHrGroupIndex;
        return;
    }
    const uint32_t i = uint32_t(axisIndex);
    // The mark proves that the axis fetched its setpoint in this cycle. CyclicOutput raises the
    // not-following error for a supervised axis without it, then clears it for the next cycle.
    setpointRead_[i] = 1;
    *entry = setpoints_[i];
    // Just the joint entries have an extra value; for others the caller's extra is left untouched.
    // With 3 machine coordinates, 1 additional axis and 3 joints, indices 4 to 6 fill it and 0 to
    // 3 do not.
    if (extra && i >= layout_.mcsCount + layout_.auxCount) *extra = acsExtras_[i];
    *result = S_OK_;
}

void CmGroupCore::WriteAxisSetpoint(HRESULT* result, int32_t axisIndex, const AxisSetpointEntry& entry) {
    if (axisIndex < 0 || uint32_t(axisIndex) >= setpointCount_) {
        *result = kHrGroupIndex;
        return;
    }
    AxisSetpointEntry& stored = setpoints_[axisIndex];
    stored = entry;
    // The caller's time stamp is replaced by the runtime's current time, the same clock
    // ActivatePlanning uses for its start time.
    stored.time = QueryRuntimeTimeNs(*server_);
    *result = S_OK_;
    if (!planningActive_) return;
    if (stateMachine_.GetReportedState() != kReportedNotReady) {
        *result = kHrGroupState;
        return;
    }
    // Planning was started from the old setpoints, so it has to start again from the changed one.
    // Without clearing the flag ActivatePlanning would return at once and the planner would keep
    // its old start position. This is allowed just while the group reports NotReady.
    planningActive_ = 0;
    *result = ActivatePlanning();
    if (*result < 0) PostEvent(*result, 0);
}

// ---- life cycle ---------------------------------------------------------------------

HRESULT CmGroupCore::StartOperation(uint32_t objectId, const char* name, double metCycleTime, double mptCycleTime,
                                    uint32_t mcInstanceId) {
    // Identity and cycle times are stored before the commit and the binding: log texts name the
    // group by them, ActivatePlanning passes the cycle times to the planner, and the slots need
    // the McInstance id before axes are bound.
    objectId_ = objectId;
    objectName_ = name;
    metCycleTime_ = metCycleTime;
    mptCycleTime_ = mptCycleTime;
    mcInstanceId_ = mcInstanceId;
    status_.objectId = objectId;
    events_.SetId(objectId);
    axisSlots_.SetMcInstanceId(mcInstanceId);
    if (const HRESULT hr = parameters_.Commit(); hr < 0) return hr;
    axisSlots_.BindConfiguredAxes();
    // An axis already in error stop does not make the start fail. The group starts, returns S_OK_
    // and takes the error through its event path.
    if (axisSlots_.AnyAxisInErrorStop()) PostEvent(kHrGroupMemberError, 1);
    return S_OK_;
}

void CmGroupCore::StopOperation() {
    AbortPath(kHrGroupPathAborted);
    // The group stops cycling: its axes are let go whether or not they are
    // ready to leave.
    axisSlots_.RemoveAllAxes(true);
    stateMachine_.Raise(kEventDisable);
    objectId_ = 0;
    status_.objectId = 0;
    status_.groupType = 0;
    status_.reportedState = 0;
    parameters_.ClearCommit();
}

// A negative code also ends planning, so that ComputeSetpoints stops evaluating the path and
// ProcessPlanner takes no more commands. A code of 0 or above aborts the jobs but leaves planning
// active.
void CmGroupCore::AbortPath(int32_t errorId) {
    if (errorId < 0) planningActive_ = 0;
    planning_->AbortAll(errorId);
}

// ---- cycle ----------------------------------------------------------------------------

HRESULT CmGroupCore::ApplyUserOverride() {
    // ActivatePlanning sets this flag to spare the axes the not-following check until they have
    // had a chance to read a setpoint. Clearing it here ends that grace period, so this method has
    // to run once per cycle, and before the CyclicOutput that is to supervise again.
    planningJustActivated_ = 0;
    double value = input_.requestedOverride;
    if (value == userOverrideApplied_) return S_OK_;
    // Written as a negated comparison because every comparison with a NaN is false: value < 0.0
    // would let it pass, while !(value >= 0.0) catches it together with the negative values.
    if (!(value >= 0.0)) {
        // Below 0 or not a number: a NaN must never reach the ramp.
        Log(kLogTypeWarning,
            "\"%s\" (OID: 0x%08x): User-set override must be in range [0.0 ... 1.0] but was set to %f. Override is set "
            "to 0.0.",
            objectName_ ? objectName_ : "", objectId_, value);
        value = 0.0;
    } else if (value > 1.0) {
        Log(kLogTypeWarning,
            "\"%s\" (OID: 0x%08x): User-set override must be in range [0.0 ... 1.0] but was set to %f. Override is set "
            "to 1.0.",
            objectName_ ? objectName_ : "", objectId_, value);
        value = 1.0;
    }
    // While the planner holds the override, the wish is not recorded as applied. The comparison
    // with userOverrideApplied_ therefore differs again in the next cycle, and the value is set as
    // soon as the hold ends.
    if (planning_->OverrideHeld()) return S_OK_;
    planning_->SetOverride(value, !planningActive_);
    userOverrideApplied_ = value;
    return S_OK_;
}

HRESULT CmGroupCore::ComputeSetpoints(int64_t time) {
    // Time has to advance: a second call for the same or an earlier time keeps the setpoints
    // already computed and returns S_OK_. The time is stored before the work, so a cycle that
    // failed is not computed again for that time.
    if (time <= lastMetTime_) return S_OK_;
    lastMetTime_ = time;
    const uint32_t n = setpointCount_;
    if (planningActive_) {
        if (const HRESULT hr = planning_->EvaluatePath(time, setpoints_, n); hr < 0) return hr;
        // The planner works in chart units, while machine entries are kept in user units with
        // chart = user * factor. With a factor of 2, a path position of 10 is stored as 5.
        // Additional axes and joints have no factor and are left as they are.
        for (uint32_t i = 0; i < layout_.mcsCount; ++i) {
            const double f = scale_[i];
            if (f == 1.0) continue;
            setpoints_[i].position /= f;
            setpoints_[i].velocity /= f;
            setpoints_[i].acceleration /= f;
        }
        UpdateAcsExtras();
    } else {
        const uint16_t reported = stateMachine_.GetReportedState();
        const bool following = reported == kReportedFollowingMcs || reported == kReportedFollowingAcs;
        // While following, the slots that follow are filled from the actual state of their axis at
        // this time, and a slot without an axis is an error. Bound slots that do not follow are
        // left alone here; ConvertFollowedSetpoints computes the other side's entries from the
        // followed ones. When the group neither plans nor follows, positions stay and velocity and
        // acceleration become 0.
        for (uint32_t i = 0; i < n; ++i) {
            AxisSetpointEntry& e = setpoints_[i];
            const GroupAxisSlot& slot = axisSlots_.Slot(i);
            if (following && (!slot.Bound() || slot.following)) {
                if (!slot.axis) return kHrGroupMemberError;
                const AxisStateSample s = slot.axis->GetStateAtTime(time, 0);
                if (!s.ok) return kHrGroupMemberError;
                e.position = s.position;
                e.velocity = s.velocity;
                e.acceleration = s.acceleration;
            } else if (!following) {
                e.velocity = 0;
                e.acceleration = 0;
            }
        }
        // Old extras are declared invalid before the conversion, which can fail and return early.
        // UpdateAcsExtras then sets just the ones it has really computed again.
        for (uint32_t i = 0; i < n; ++i) acsExtras_[i].valid = 0;
        if (following) {
            if (const HRESULT hr = ConvertFollowedSetpoints(reported == kReportedFollowingAcs); hr < 0) return hr;
            UpdateAcsExtras();
        }
    }
    for (uint32_t i = 0; i < n; ++i) {
        AxisSetpointEntry& e = setpoints_[i];
        e.time = time;
        if (std::fabs(e.velocity) <= kZeroTolerance) e.velocity = 0;
        if (std::fabs(e.acceleration) <= kZeroTolerance) e.acceleration = 0;
    }
    return S_OK_;
}

void CmGroupCore::UpdateAcsExtras() {
    if (!layout_.acsChart) return;
    const uint32_t first = layout_.mcsCount + layout_.auxCount;
    const uint32_t n = layout_.acsCount;
    auto invalidate = [&] {
        for (uint32_t i = 0; i < n && first + i < setpointCount_; ++i) acsExtras_[first + i].valid = 0;
    };
    IMcsCouplingStage* stage = layout_.acsChart->GetCouplingStage();
    constexpr uint32_t kJets = 16;
    // Covers a missing coupling stage, a layout without joints, more joints than the local arrays
    // hold, and joint entries that reach past the setpoint count. In these cases no extra may
    // remain marked valid, as it would describe an earlier position.
    if (!stage || n == 0 || n > kJets || first + n > setpointCount_) {
        if (n > 0 && first < setpointCount_ && acsExtras_[first].valid) invalidate();
        return;
    }
    // ACS entries carry no coordinate factor.
    CoordinateJet jets[kJets] = {};
    double values[kJets] = {};
    for (uint32_t i = 0; i < n; ++i) {
        const AxisSetpointEntry& e = setpoints_[first + i];
        jets[i] = {e.position, e.velocity, e.acceleration, 0};
    }
    const McsChartRequest request = MotionStateChartRequest(2);
    const HRESULT hr = stage->ConvertJets(&request, jets, values);
    if (ChartAnswerFailed(hr)) {
        invalidate();
        return;
    }
    for (uint32_t i = 0; i < n; ++i) {
        acsExtras_[first + i].value = values[i];
        acsExtras_[first + i].valid = 1;
    }
}

// Keeps both descriptions of the pose in step while the group follows one of them. The followed
// coordinates are converted to a frame by their own chart, and that frame to the other coordinates
// by the other chart. With 3 machine coordinates, 1 additional axis and 3 joints, following the
// joints reads entries 4 to 6 and writes 0 to 2. Without a joint chart there is nothing to
// convert, which is no error.
HRESULT CmGroupCore::ConvertFollowedSetpoints(bool fromAcs) {
    if (!layout_.acsChart || layout_.acsCount == 0 || !layout_.mcsChart) return S_OK_;
    const uint32_t acsFirst = layout_.mcsCount + layout_.auxCount;
    CMcsChart& given = fromAcs ? *layout_.acsChart : *layout_.mcsChart;
    CMcsChart& other = fromAcs ? *layout_.mcsChart : *layout_.acsChart;
    const uint32_t givenFirst = fromAcs ? acsFirst : 0, otherFirst = fromAcs ? 0 : acsFirst;
    const uint32_t givenCount = fromAcs ? layout_.acsCount : layout_.mcsCount;
    const uint32_t otherCount = fromAcs ? layout_.mcsCount : layout_.acsCount;
    constexpr uint32_t kJets = 6;
    // Protects the fixed arrays of six below and makes sure that each chart finds exactly as many
    // coordinates as it has degrees of freedom.
    if (givenCount > kJets || otherCount > kJets || givenCount != given.GetDofCount() ||
        otherCount != other.GetDofCount())
        return kHrStateSetCountMismatch;
    // Machine entries are in user units: the charts take them times their factor.
    auto factor = [&](uint32_t entry) { return entry < layout_.mcsCount ? scale_[entry] : 1.0; };
    CoordinateJet in[kJets] = {}, out[kJets] = {}, near[kJets] = {};
    for (uint32_t i = 0; i < givenCount; ++i) {
        const AxisSetpointEntry& e = setpoints_[givenFirst + i];
        const double f = factor(givenFirst + i);
        in[i] = {e.position * f, e.velocity * f, e.acceleration * f, 0};
    }
    // One frame can belong to several coordinate sets, so the last setpoints of the computed side
    // serve as the reference for choosing among them. They have to be read before the loop at the
    // end overwrites them; otherwise the result could jump to a different solution from one cycle
    // to the next.
    for (uint32_t i = 0; i < otherCount; ++i) near[i].pos = setpoints_[otherFirst + i].position * factor(otherFirst + i);
    const McsChartRequest request = MotionStateChartRequest(2);
    McsConfiguration context = {0, kMcsConfigurationKind, {}, {}};
    FrameState frame{kIdentityFrame, {}, {}, {}};
    HRESULT hr = given.FrameAdapter()->ToTargetJets(&request, in, &context, &frame);
    if (ChartAnswerFailed(hr)) return ChartAnswerAsResult(hr);
    McsConfiguration otherContext = {0, kMcsConfigurationKind, {}, {}};
    hr = other.FrameAdapter()->FromTargetJets(&request, &frame, &otherContext, out);
    if (ChartAnswerFailed(hr)) return ChartAnswerAsResult(hr);
    hr = other.SelectJetsNearReference(near, out);
    if (ChartAnswerFailed(hr)) return ChartAnswerAsResult(hr);
    for (uint32_t i = 0; i < otherCount; ++i) {
        AxisSetpointEntry& e = setpoints_[otherFirst + i];
        const double f = factor(otherFirst + i);
        e.position = out[i].pos / f;
        e.velocity = out[i].vel / f;
        e.acceleration = out[i].acc / f;
    }
    return S_OK_;
}

// Appends behind the newest entry of a ring guarded by stopLock_. If the head is the last place
// and one request waits, the next goes to index 0. When the ring is full the request is refused
// with kHrCommandQueueFull and nothing is stored.
HRESULT CmGroupCore::QueueStopRequest(RtSharedPtr<CommandStatus> handle, CompletionWatcher watcher) {
    RtSpinLockGuard guard(stopLock_);
    if (stopCount_ >= kStopRingCapacity) return kHrCommandQueueFull;
    StopRequest& r = stopRing_[(stopHead_ + stopCount_) % kStopRingCapacity];
    r.handle = std::move(handle);
    r.watcher = std::move(watcher);
    r.valid = 1;
    ++stopCount_;
    return S_OK_;
}

void CmGroupCore::ProcessStopRequests() {
    if (stopCount_ == 0) return;
    bool emptied = false;
    {
        RtSpinLockGuard guard(stopLock_);
        if (stateMachine_.GetReportedState() == kReportedStopping) {
            // Requests leave strictly in the order they came: the first unfinished one ends the
            // loop, even if later ones are done. A request is finished when its watcher has ended
            // and its command is done or aborted; without a handle only the watcher counts.
            while (stopCount_ > 0) {
                StopRequest& head = stopRing_[stopHead_];
                if (!head.valid) KyRaise(0xE8910006u, 1, 0, nullptr);
                const int32_t state = head.handle ? head.handle->PrimaryState() : int32_t(kCommandDone);
                if (!head.watcher.Ended() || (state != kCommandDone && state != kCommandAborted)) break;
                head = StopRequest{};
                stopHead_ = (stopHead_ + 1) % kStopRingCapacity;
                --stopCount_;
            }
            emptied = stopCount_ == 0;
        } else {
            // Outside Stopping the waiting requests have lost their meaning. They are dropped
            // without the StopDone event, because emptied stays false.
            for (StopRequest& r : stopRing_) r = StopRequest{};
            stopHead_ = 0;
            stopCount_ = 0;
        }
    }
    // Applied after the guard has gone out of scope, so the state machine never runs under the
    // spin lock. Since an empty ring returns at the top, emptied means that this very call
    // finished the last request. With an error set, the error state must not be left through a
    // completed stop.
    if (emptied && !stateMachine_.ErrorFlag()) stateMachine_.ApplyRow(kEventStopDone);
}

void CmGroupCore::CyclicOutput() {
    // Events are drained first, so that an error that has just arrived already counts for the
    // state that decides about supervision below.
    events_.DrainIncoming();
    const uint16_t reported = stateMachine_.GetReportedState();
    const bool supervise = !planningJustActivated_ && reported != kReportedDisabled &&
                           reported != kReportedErrorStop && reported != kReportedNotReady;
    bool missed = false;
    for (uint32_t i = 0; i < setpointCount_; ++i) {
        const GroupAxisSlot& slot = axisSlots_.Slot(i);
        // A slot that follows its axis is exempt, because there the group reads the axis and not
        // the reverse. Each missed axis is logged by name, but one event is raised for all of them
        // after the loop.
        if (supervise && slot.Bound() && !slot.following && !setpointRead_[i]) {
            Log(kLogTypeError, "\"%s\" (OID: 0x%08x): Axis is not following setpoints: %s. (Error ID: 0x%08x)",
                objectName_ ? objectName_ : "", objectId_, slot.name, 0x8167u);
            missed = true;
        }
        setpointRead_[i] = 0;
    }
    if (missed) PostEvent(kHrGroupNotFollowing, 0);
    ProcessPendingResets();
    // Resets are handled before this update and the status is filled after it, so the published
    // state and error id already contain what this cycle changed.
    stateMachine_.Update();
    bool standing = true;
    for (uint32_t i = 0; i < setpointCount_; ++i)
        if (std::fabs(setpoints_[i].velocity) > kStandingTolerance ||
            std::fabs(setpoints_[i].acceleration) > kStandingTolerance)
            standing = false;
    const GroupPlanningStatus& p = planning_->Status();
    status_.pathVelocity = p.pathVelocity;
    status_.activeJobId = p.jobId;
    // Bit 0 alone mirrors blending; the other bits keep their value. From 0x6 it becomes 0x7 while
    // blending and 0x6 again afterwards.
    status_.blendFlags = (status_.blendFlags & ~1u) | (p.blending ? 1u : 0u);
    status_.activeBlockerId = p.blockerId;
    // While something blocks the path no end can be predicted, and -1.0 stands in place of a time.
    status_.remainingTime = p.blockerId != 0 ? -1.0 : p.remainingTime;
    status_.remainingDistance = p.remainingDistance;
    status_.actualOverride = p.speedFactor;
    status_.axisCount = axisSlots_.BoundCount();
    status_.groupErrorId = groupErrorId_;
    status_.reportedState = stateMachine_.GetReportedState();
    uint16_t flags = status_.flags & uint16_t(~(kStatusEnableRequested | kStatusAllAxesStanding | kStatusInPosition));
    if (stateMachine_.State() != kGroupDisabled) flags |= kStatusEnableRequested;
    if (standing) flags |= kStatusAllAxesStanding;
    if (p.standing || p.idle) flags |= kStatusInPosition;
    status_.flags = flags;
    status_.trackingSyncTime = p.trackingSyncTime;
    status_.trackingSyncDistance = p.trackingSyncDistance;
}

HRESULT CmGroupCore::ProcessPlanner() {
    // Without active planning no commands are processed, and that is not an error.
    if (!planningActive_) return S_OK_;
    plannerMutex_.Lock();
    const HRESULT hr = planning_->ProcessCommands();
    plannerMutex_.Unlock();
    return hr;
}

void CmGroupCore::ProcessPendingResets() {
    // The index advances only when a record stays. After a removal the former last record sits at
    // the same index and still has to be examined: with A, B, C and A completed, the list is C, B
    // and C comes next.
    for (uint64_t i = 0; i < pendingResets_.Count();) {
        if (CompleteReset(pendingResets_[i])) {
            // Order is not kept: the last record takes the place.
            const uint64_t last = pendingResets_.Count() - 1;
            if (i != last) pendingResets_[i] = std::move(pendingResets_[last]);
            pendingResets_.Truncate(last);
        } else {
            ++i;
        }
    }
}

// Returns true when the record can be removed and false when it is to be tried again in the next
// cycle. It waits for the combined resets of the members, then clears the group's own error, takes
// the axes back from following and restarts planning. A failed member reset ends it with that
// error, and the group's error stays.
bool CmGroupCore::CompleteReset(PendingReset& reset) {
    const int32_t state = reset.aggregate->PrimaryState();
    if (state == kCommandAborted) return true;
    if (state != kCommandDone) return false;
    const int32_t error = reset.aggregate->PrimaryErrorId();
    if (error < 0) {
        ReportProgress(reset.progress, kCommandDone, error);
        return true;
    }
    if (stateMachine_.GetReportedState() == kReportedErrorStop) {
        // The error is cleared once per reset. If the group is in ErrorStop again at a later
        // attempt, a new error has come up meanwhile; the reset then ends with that code instead
        // of clearing errors for ever.
        if (reset.errorCleared) {
            ReportProgress(reset.progress, kCommandDone, groupErrorId_);
            return true;
        }
        ClearError();
        reset.errorCleared = 1;
    }
    HRESULT result = S_OK_;
    if (stateMachine_.State() != kGroupDisabled) {
        if (axisSlots_.AnyFollowing()) result = axisSlots_.SetSetpointSource(kSourceDriveAll);
        if (result >= 0) {
            // The axes are not ready yet, so the record is kept. errorCleared remembers that the
            // first part is done.
            if (stateMachine_.GetReportedState() == kReportedNotReady) return false;
            result = ActivatePlanning();
        }
        if (result < 0) PostEvent(kHrGroupMemberError, 0);
    }
    ReportProgress(reset.progress, kCommandDone, result);
    return true;
}

void CmGroupCore::ClearError() {
    stateMachine_.Raise(kEventResetDone);
    // Reopens the latch: from here on OnGroupEvent accepts an error again.
    groupErrorId_ = 0;
}

// An unassigned slot (axis id 0) counts as not ready, so a partly configured group never becomes
// ready.
bool CmGroupCore::AllAxesReady() const {
    for (uint32_t i = 0; i < axisSlots_.SlotCount(); ++i) {
        const GroupAxisSlot& s = axisSlots_.Slot(i);
        if (s.axisId == 0 || s.AxisState() != kAxisStateSynchronized) return false;
    }
    return true;
}

bool CmGroupCore::MotionPending() { return planningActive_ && planning_->MotionPending(); }

// ---- planning -----------------------------------------------------------------------------

HRESULT CmGroupCore::ActivatePlanning() {
    // Calling it again while planning runs is harmless and changes nothing. Every setpoint entry
    // needs a bound axis, and the axes are switched to the group's setpoints before the planner
    // starts.
    if (planningActive_) return S_OK_;
    if (axisSlots_.BoundCount() != setpointCount_) return kHrGroupChartUnsupported;
    if (const HRESULT hr = axisSlots_.SetSetpointSource(kSourceDriveAll); hr < 0) return hr;
    // The parameter set stays open for reading until EndRead, so there must be no early return in
    // between; errors are carried in hr instead.
    const GroupParameterSet& set = parameters_.BeginRead();
    const GroupParameterValues& v = set.values;
    const GroupPlanningStart start{QueryRuntimeTimeNs(*server_),
                                   setpoints_,
                                   setpointCount_,
                                   v.plannerSelector,
                                   v.jobCapacity,
                                   v.commandsPerCycle,
                                   v.startPlannerOption,
                                   v.blendPlannerOption,
                                   v.plannerMode,
                                   metCycleTime_,
                                   mptCycleTime_,
                                   v.rampTime,
                                   &layout_,
                                   scale_};
    HRESULT hr = planning_->StartPlanning(start);
    // Forced, because a freshly started planner needs the limits even if the axis data has not
    // changed since they were last read. Planning counts as active only once this has succeeded
    // too.
    if (hr >= 0) hr = PushPlannerConfiguration(true);
    if (hr >= 0) {
        planningActive_ = 1;
        planningJustActivated_ = 1;
    }
    parameters_.EndRead(set);
    return hr;
}

HRESULT CmGroupCore::PushPlannerConfiguration(bool force) {
    // The refresh stands first in the condition so that it also runs when force is set; in reverse
    // order the limits sent would be the old ones.
    if (!axisSlots_.RefreshAxisData() && !force) return S_OK_;
    const GroupAxisLimits limits{axisSlots_.PositionLimits(), axisSlots_.DefaultDynamics(),
                                 axisSlots_.MaximumDynamics(), axisSlots_.SlotCount()};
    return planning_->SetAxisLimits(limits);
}

// ---- parameters ---------------------------------------------------------------------------

HRESULT CmGroupCore::SetObjPara(uint32_t pid, uint32_t length, const void* data) {
    return parameters_.Write(pid, length, data);
}

HRESULT CmGroupCore::GetObjPara(uint32_t pid, uint32_t* length, void* data) {
    switch (pid) {
        case kPidJobList: return ReadJobList(length, data);
        case kPidMcsSetpoints:
        case kPidAuxSetpoints:
        case kPidAcsSetpoints: return ReadSetpointBlock(pid, length, data);
        default: return parameters_.Read(pid, length, data);
    }
}

HRESULT CmGroupCore::ReadJobList(uint32_t* length, void* data) {
    constexpr uint32_t kRecord = sizeof(GroupJobRecord);
    // The buffer has to hold a whole number of records. Any other size, 0 included, is answered
    // with the size of one record, so a caller can ask for it.
    if (*length == 0 || *length % kRecord != 0) {
        *length = kRecord;
        return kHrWrongSize;
    }
    if (!data) return kHrNoData;
    GroupJobRecord records[kMaxJobRecords];
    const uint32_t room = *length / kRecord < kMaxJobRecords ? *length / kRecord : kMaxJobRecords;
    uint32_t count = planning_->GetJobInfoList(records, room);
    if (count > room) count = room;
    // The planner's remaining times hold for full rate and are stretched by the current target
    // rate: 4 s at a rate of 0.5 become 8 s. At a rate of practically 0 the job never ends, which
    // is given as infinity instead of dividing by 0.
    const double rate = planning_->Status().targetRate;
    for (uint32_t i = 0; i < count; ++i)
        records[i].remainingTime =
            rate > 1e-12 ? records[i].remainingTime / rate : std::numeric_limits<double>::infinity();
    if (count) std::memcpy(data, records, count * kRecord);
    *length = count * kRecord;
    return S_OK_;
}

HRESULT CmGroupCore::ReadSetpointBlock(uint32_t pid, uint32_t* length, void* data) {
    uint32_t first = 0, n = layout_.mcsCount;
    if (pid == kPidAuxSetpoints) first = layout_.mcsCount, n = layout_.auxCount;
    if (pid == kPidAcsSetpoints) first = layout_.mcsCount + layout_.auxCount, n = layout_.acsCount;
    // The needed size is returned even when the call fails, so a length of 0 serves as a query.
    // Each entry takes 32 bytes, four doubles with the last one 0; three coordinates need 96
    // bytes. A larger buffer is accepted.
    const uint32_t given = *length;
    *length = 32 * n;
    if (given < 32 * n) return kHrWrongSize;
    if (!data && n > 0) return kHrNoData;
    if (first + n > setpointCount_) return kHrGroupIndex;
    auto* out = static_cast<uint8_t*>(data);
    for (uint32_t i = 0; i < n; ++i) {
        const AxisSetpointEntry& e = setpoints_[first + i];
        const double block[4] = {e.position, e.velocity, e.acceleration, 0.0};
        std::memcpy(out + 32 * i, block, sizeof block);
    }
    return S_OK_;
}

// Checks the values and then applies them to the group. The plain range checks come first, since
// ConfigureMcsChart already changes the layout. The set is passed by reference because a
// transformation can replace the chart type and the axis lists are resized to the new layout.
HRESULT CmGroupCore::CheckGroupParameters(GroupParameterValues& v) {
    const char* name = objectName_ ? objectName_ : "";
    if (v.jobCapacity < 10 || v.jobCapacity > 1000000) return kHrGroupParameterRange;
    if (v.commandsPerCycle < 1 || v.commandsPerCycle > 10) {
        Log(kLogTypeError,
            "\"%s\" (OID: 0x%08x): Command Processing Count must be a in the range [1, 10]. (Error ID: 0x%08x)", name,
            objectId_, uint32_t(kHrGroupParameterRange));
        return kHrGroupParameterRange;
    }
    if (v.plannerMode == 257) return kHrGroupPlannerMode;
    if (v.plannerMode != 256 && v.plannerMode != 258 && v.plannerMode != 259) return kHrGroupParameterRange;
    // The finite test is needed besides the sign test, as a NaN is not <= 0 and would pass.
    if (!std::isfinite(v.rampTime) || v.rampTime <= 0) {
        Log(kLogTypeError,
            "\"%s\" (OID: 0x%08x): Time-Override ramp time must be a finite positive number, but was set to %f. "
            "(Error ID: 0x%08x)",
            name, objectId_, v.rampTime, uint32_t(kHrGroupParameterRange));
        return kHrGroupParameterRange;
    }
    if (v.startPlannerOption < 1 || v.startPlannerOption > 10 || v.blendPlannerOption < 1 ||
        v.blendPlannerOption > 10)
        return kHrGroupParameterRange;
    if (!IsGroupChartType(v.chartType)) {
        Log(kLogTypeError, "\"%s\" (OID: 0x%08x): Axis convention is not supported. (Error ID: 0x%08x)", name,
            objectId_, uint32_t(kHrGroupParameterRange));
        return kHrGroupChartUnsupported;
    }
    if (v.auxCount > kMaxAdditionalAxes) {
        Log(kLogTypeError,
            "\"%s\" (OID: 0x%08x): Number of additional axes must be in the range [0, %u]. (Error ID: 0x%08x)", name,
            objectId_, kMaxAdditionalAxes, uint32_t(kHrGroupParameterRange));
        return kHrGroupParameterRange;
    }
    if (const HRESULT hr = ConfigureMcsChart(v.trafoId, v.auxCount, v.chartType); hr < 0) return hr;
    planning_->SetPlannerFlags(v.plannerFlags);
    v.lists[kListMcs].Resize(layout_.mcsCount);
    v.lists[kListAux].Resize(layout_.auxCount);
    v.lists[kListAcs].Resize(layout_.acsCount);
    return S_OK_;
}

HRESULT CmGroupCore::ConfigureTransformation(uint32_t trafoId, uint32_t& chartType, RtSharedPtr<CMcsChart>& mcs,
                                             RtSharedPtr<CMcsChart>& acs, RtSharedPtr<CMcsChart>& third) {
    IObjectServer* server = *server_;
    // GetObjectByOid hands over a reference that this method owns. Each failure path releases it;
    // on success it moves to trafoObject_, which is released at the next configuration or in the
    // destructor.
    void* out = nullptr;
    if (!server || server->GetObjectByOid(trafoId, kIidKinTransform, &out) < 0 || !out) {
        if (out) static_cast<IComponentBase*>(out)->Release();
        return kHrInterfaceMissing;
    }
    auto* trafo = static_cast<IKinTransform*>(out);
    void* memberOut = nullptr;
    HRESULT hr = trafo->QueryInterface(kIidKinChainMember, &memberOut);
    RtSharedPtr<IKinGraphChain> chain;
    if (hr >= 0 && memberOut) {
        auto* member = static_cast<IChainWrapperCoordTransform*>(memberOut);
        hr = member->GetChain(&chain);
        member->Release();
    } else if (hr >= 0) {
        hr = kHrInterfaceMissing;
    }
    if (hr >= 0 && !chain) hr = kHrInterfaceMissing;
    if (hr < 0) {
        trafo->Release();
        return hr;
    }
    CMcsChart* chart = chain->GetChainChart();
    CTrafoCoreBase* core = chain->GetChainCore();
    if (!chart) {
        Log(kLogTypeError,
            "\"%s\" (OID: 0x%08x): Unable to create MCS chart from kinematic transformation. (Error ID: 0x%08x)",
            objectName_ ? objectName_ : "", objectId_, 0x815Eu);
        trafo->Release();
        return kHrGroupNoTrafoChart;
    }
    chartType = chart->GetChartType();
    // Chart and core are raw pointers obtained from the chain, so the shared pointers are built
    // together with the chain. Without a core, the ACS and third charts stay empty and the layout
    // has no joints.
    mcs = RtSharedPtr<CMcsChart>(chain, chart);
    if (core) {
        acs = RtSharedPtr<CMcsChart>(MakeKinematicChartAcs(RtSharedPtr<CTrafoCoreBase>(chain, core)));
        third = RtSharedPtr<CMcsChart>(MakeKinematicChartDof(RtSharedPtr<CTrafoCoreBase>(chain, core)));
    }
    trafoObject_ = trafo;
    trafoObjectId_ = trafoId;
    return S_OK_;
}

HRESULT CmGroupCore::ConfigureMcsChart(uint32_t trafoId, uint32_t auxCount, uint32_t& chartType) {
    // Nothing to do when the request matches the layout in place. The chart type is compared only
    // without a transformation, since otherwise the transformation determines it.
    if (auxCount == layout_.auxCount && trafoId == trafoId_ && layout_.mcsChart &&
        (trafoId != 0 || chartType == layout_.optionWord))
        return S_OK_;
    if (trafoObject_) trafoObject_->Release();
    trafoObject_ = nullptr;
    trafoObjectId_ = 0;
    trafoId_ = trafoId;
    RtSharedPtr<CMcsChart> mcs, acs, third;
    if (trafoId != 0) {
        if (const HRESULT hr = ConfigureTransformation(trafoId, chartType, mcs, acs, third); hr < 0) {
            // Not configured: the same id must be tried again, not taken as
            // the layout that stands.
            trafoId_ = kTrafoNotConfigured;
            return hr;
        }
    } else {
        mcs = CreateMcsChart(chartType);
    }
    if (!mcs || !IsGroupChartType(mcs->GetChartType())) {
        Log(kLogTypeError, "\"%s\" (OID: 0x%08x): Created MCS chart is not supported. (Error ID: 0x%08x)",
            objectName_ ? objectName_ : "", objectId_, 0x8142u);
        trafoId_ = kTrafoNotConfigured;
        return kHrGroupChartUnsupported;
    }
    GroupLayout layout;
    layout.optionWord = chartType;
    layout.mcsChart = mcs;
    layout.acsChart = acs;
    layout.thirdChart = third;
    layout.auxCount = auxCount;
    layout.mcsCount = mcs->GetDofCount();
    layout.acsCount = acs ? acs->GetDofCount() : 0;
    if (const HRESULT hr = axisSlots_.Configure(layout); hr < 0) return hr;
    layout_ = layout;
    const uint32_t total = layout_.Total();
    // Only entries beyond the previous count are cleared. Growing from 4 to 7 clears 4 to 6, while
    // 0 to 3 keep their values.
    for (uint32_t i = setpointCount_; i < total; ++i) {
        setpoints_[i] = {};
        acsExtras_[i] = {};
        setpointRead_[i] = 0;
    }
    // The storage keeps what it had; the count follows the layout, so that a
    // smaller chart does not leave entries no slot can ever fill.
    setpointCount_ = total;
    // Converting a 1 in each coordinate yields its factor between user and chart units. Places
    // past the chart's coordinates get 1.0.
    double factors[kMaxMcsCoordinates] = {1, 1, 1, 1, 1, 1};
    const HRESULT hr = mcs->ConvertPositionUnits(factors, false);
    for (uint32_t i = 0; i < kMaxMcsCoordinates; ++i)
        scale_[i] = i < layout_.mcsCount && factors[i] != 1.0 ? factors[i] : 1.0;
    // Answers of 2 and above are chart codes and become results through the family bits; 0 and 1
    // count as success.
    if (hr >= 2) return Hr(uint32_t(hr) | kMotionResultFamily);
    return hr < 0 ? hr : S_OK_;
}
