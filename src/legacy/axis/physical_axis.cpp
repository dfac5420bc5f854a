/*
 * Runs the core's cycle: the life state selects a step that predicts from the history, evaluates
 * the motion modes or holds the last written position, and the result goes to the history, the
 * group and, while the NC takes external setpoints, the link. Init has to succeed before the cycle
 * runs, and Deinit takes the same parts down again. Outside operation OutputStep feeds actual
 * values into the history, from which GetStateAtTime and StepDisabled predict. Each CyclicUpdate
 * ends with a fresh status snapshot.
 */
#include "legacy/axis/physical_axis.h"

#include <cmath>
#include <cstdio>

#include "collision/domains/entry_status.h"
#include "collision/axis/setpoint_filter.h"
#include "collision/members/member.h"
#include "legacy/axis/axis_error_codes.h"
#include "legacy/modes/motion_group_mode.h"
#include "runtime/module/instance_registry.h"

namespace {

constexpr TimedAxisState kNoSetpoint{kNoValueMarker, kNoValueMarker, kNoValueMarker, kNoSpace, kNoTimeNs};

DynamicLimits ToDynamicLimits(const LimitSet& l) { return {l.velocity, l.acceleration, l.deceleration, l.jerk}; }

}  // namespace

// Members are initialised in the order of their declaration in the class, and several depend on
// it: the dynamics take the link, the modes take the proxy and the dynamics, and the coupling node
// takes the queue's registry. Reordering the declarations would hand over members that are not yet
// built.
PhysicalAxis::PhysicalAxis(const RtSharedPtr<LegacyNcAxisLink>& l, McLogger* log)
    : linkHandle(l),
      link(l.Get()),
      logger(log),
      targetMonitor(MakeSharedInPlace<TargetWindowMonitor>()),
      proxy(MakeSharedInPlace<AxisRefProxy>()),
      dynamics(link),
      modes(&proxy, &dynamics),
      queue(&queueOwner_),
      couplingNode(CreateCouplingNode(queue.Registry())) {
    queue.SetLogger(log);
    InitializeSpinLock(gearInLock_);
    modes.SetLastSetpoint(kNoSetpoint);
    // The callback holds the plain pointer and so does not keep the link alive; linkHandle does
    // that for the axis's lifetime.
    LegacyNcAxisLink* nc = link;
    targetMonitor->raiseError = RtCallable<void()>([nc] { nc->RaiseNcAxisError(0x816Eu); });
    membership.proxy = proxy;
    commandContext.proxy = proxy;
    commandContext.membership = &membership;
    commandContext.history = &history;
    commandContext.manager = &modes;
    commandContext.fsm = &fsm;
    commandContext.monitor = targetMonitor;
    // -1 stands until Init accepts a cycle time.
    commandContext.cycleTime = -1;
    commandContext.dynamics = &dynamics;
    commandContext.couplingNode = couplingNode;
    // Gives readers a defined no-value snapshot before the first cycle has published one.
    snapshots.Publish(NoValueSnapshot(kHrAxisInNoGroup));
    TheZn5LibRegistry().counters[kLibCounterPhysicalAxis].fetch_add(1, std::memory_order_relaxed);
}

// Deinit takes gearInLock_, so the lock must be deleted after it.
PhysicalAxis::~PhysicalAxis() {
    TheZn5LibRegistry().counters[kLibCounterPhysicalAxis].fetch_sub(1, std::memory_order_relaxed);
    if (initialised_) Deinit();
    gearInState_.Reset();
    DeleteSpinLock(gearInLock_);
}

// A negative cycle leaves the modes and the member untouched and ends in Deinit; 0 is accepted
// here. The name is cut to the buffer's size, and a null name becomes empty.
HRESULT PhysicalAxis::Init(uint32_t oid, const char* axisName, int64_t cycle, int64_t now) {
    objectId = oid;
    queue.SetId(oid);
    std::snprintf(name, sizeof(name), "%s", axisName ? axisName : "");
    cycleTime = cycle;
    HRESULT hr = kHrNcNotReady;
    if (cycle >= 0) {
        commandContext.cycleTime = cycle;
        modes.Init({0.0, 0.0, 0.0, 0, now}, &membership);
        hr = S_OK_;
    }
    membership.axisOid = static_cast<int32_t>(link->GetAxisOid());
    if (Succeeded(hr))
        membership.member = CreateCollisionMember(0.0, CaDynamicLimits{}, 0, static_cast<uint64_t>(cycle));
    jerkFromHistory = link->ReadProfileTypeFlag() ? 1 : 0;
    if (Failed(hr)) {
        initialised_ = true;  // so that Deinit's steps run once
        Deinit();
        return hr;
    }
    initialised_ = true;
    // Without its areas the core cannot run: undone like a bad cycle time.
    const HRESULT mapped = link->MapData();
    if (Failed(mapped)) Deinit();
    return mapped;
}

// The modes are stopped while the membership's pointers still stand, because Init gave them that
// membership. Only then are group, host and member cleared, and control of the NC is released near
// the end.
void PhysicalAxis::Deinit() {
    modes.StopGroupMode();
    modes.ResetTo(kHrAxisDeinitialised, {0.0, 0.0, 0.0, 0, 0});
    membership.group = nullptr;
    membership.host = nullptr;
    membership.joined = 0;
    membership.memberIndex = -1;
    membership.member = RtSharedPtr<CaMember>();
    if (proxy) {
        proxy->RefreshSpacePeriod();
        proxy->Release();
    }
    Unlink(caCouplingLink);
    {
        // Declared before the guard, so it is destroyed after it: the old status is dropped once
        // the spin lock is free, not while it is held.
        RtSharedPtr<CommandStatus> gearIn;
        RtSpinLockGuard hold(gearInLock_);
        gearIn = static_cast<RtSharedPtr<CommandStatus>&&>(gearInState_);
    }
    inMotionGroup = 0;
    caCoupled = 0;
    ReleaseControl();
    initialised_ = false;
}

// False both for a space without history and for a history that gives no estimate.
bool PhysicalAxis::GetStateAtTime(int64_t time, int32_t spaceId, TimedAxisState& out) {
    const StateHistory32* ring = history.Space(spaceId);
    return ring && ring->EstimateAt(time, out, jerkFromHistory != 0);
}

AxisStateSample PhysicalAxis::GetStateAtTime(int64_t timeNs, int32_t spaceId) {
    TimedAxisState s{};
    if (!GetStateAtTime(timeNs, spaceId, s)) return {false, int32_t(0x98118FFBu), 0.0, 0.0, 0.0};
    return {true, 0, s.velocity, s.acceleration, s.position};
}

// In a state without a step the snapshot and ncEnabled are still refreshed.
void PhysicalAxis::CyclicUpdate(int64_t t) {
    switch (fsm.state) {
        case kAxisDisabled: StepDisabled(t); break;
        case kAxisInOperation: StepInOperation(t); break;
        case kAxisError: StepError(t); break;
        default: break;
    }
    PublishStatusSnapshot();
    ncEnabled = link->IsNcAxisEnabled() ? 1 : 0;
}

void PhysicalAxis::PublishToGroup(const TimedAxisState& s) {
    if (!membership.IsJoined()) return;
    // Through the member's filter (its gap calculator and guarded directions;
    // the direction taken from the setpoint), then the registry's reset.
    TimedAxisState out = s;
    // Without a member input or a filter the setpoint is published unfiltered.
    const RtSharedPtr<CaMember>& m = membership.member;
    if (m && m->input && proxy && proxy->filter) {
        int32_t stateCode;
        CaGapCalculator calculator;
        {
            // The lock covers only the copying of the two fields; the filter then works on the
            // copies.
            RtSpinLockGuard hold(m->input->lock);
            stateCode = m->input->stateCode;
            calculator = m->input->config.gapMode;
        }
        const TaggedState t = StateOf(s);
        out = WithState(FilterMemberSetpoint(*proxy->filter, t, t, calculator, stateCode, kCaDirectionFromSetpoint),
                        s.time);
    }
    membership.PublishSetpoint(out);
}

// Writes nothing to the NC. A joined group still gets the axis's state, predicted for `t` in space
// 0, or nothing in a cycle where the history gives no prediction.
void PhysicalAxis::StepDisabled(int64_t t) {
    if (!link->IsNcAxisEnabled()) return;
    TimedAxisState predicted{};
    if (GetStateAtTime(t, 0, predicted)) PublishToGroup(predicted);
}

void PhysicalAxis::StepInOperation(int64_t t) {
    if (!link->IsNcAxisEnabled()) return;
    lastUpdateTime = t;
    // The group dropped out: the axis stays at its last written setpoint, restamped to `t`. The
    // abort comes first, so that ApplySetpoint synchronises the mode that is current afterwards,
    // or standstill, and not one about to end.
    if (membership.IsJoined() && !membership.group->IsGroupOperational()) {
        TimedAxisState s = link->GetLastWrittenSetpoint();
        s.time = t;
        modes.AbortAll(kHrGroupNotOperational);
        modes.SetLastSetpoint(s);
        ApplySetpoint(s);
        return;
    }
    TimedAxisState s{};
    HRESULT failure = modes.Evaluate(s, t);
    // A failed evaluation falls back to the actual value at `t`, or, if that cannot be read, to
    // the last written position at rest. This fallback still goes to the history and possibly the
    // NC, but does not become the modes' last setpoint.
    if (Failed(failure)) {
        if (Failed(ReadActualAt(t, s))) s = {0.0, 0.0, link->GetLastWrittenSetpoint().position, 0, t};
    } else {
        // Other success codes are folded into S_OK_.
        failure = S_OK_;
        modes.SetLastSetpoint(s);
    }
    if (proxy) proxy->UpdateState(history, s);
    const uint32_t kind = modes.CurrentKind();
    if (link->IsExternalSetpointActive()) {
        // Compared with the previous cycle's kind, so the monitor is armed on the change into
        // standstill and not again in each standstill cycle.
        if (Failed(failure)) RaiseAxisError(failure, true);
        if (kind == kModeStandstill && previousKind_ != kModeStandstill && targetMonitor->arrivalEnabled)
            targetMonitor->Arm(t);
        RtSharedPtr<CaMember> member = proxy ? proxy->LockMember() : RtSharedPtr<CaMember>();
        // The member's last guard step changed the setpoint or its filter holds it.
        const bool guarded =
            member && (member->guard.limitInfo.limited != 0 || (proxy->filter && proxy->filter->limited));
        AxisSetpointExtra aux{};
        if (inMotionGroup) {
            RtSharedPtr<AxisMotionMode> g = modes.GroupMode();
            // The group mode can exist while another mode is current; its auxiliary values go out
            // only when it is the one that drives the axis.
            if (g && g.Get() == modes.Current().Get()) {
                const auto& extra = static_cast<MotionGroupMode*>(g.Get())->auxiliary;
                if (extra.Engaged()) aux = extra.Value();
            }
        }
        link->WriteSetpoint(s, guarded, aux);
    } else if (Failed(failure)) {
        // The NC generates its own setpoints here, so nothing is written; the failure is raised in
        // the NC under a translated code and on the axis with flag false.
        link->RaiseNcAxisError(NcCodeOfFailedEvaluation(failure));
        RaiseAxisError(failure, false);
    }
    previousKind_ = kind;
}

// Holds the last written position with zero velocity and acceleration, and keeps history and group
// supplied even when the NC takes no external setpoints.
void PhysicalAxis::StepError(int64_t t) {
    lastUpdateTime = t;
    const TimedAxisState& last = link->GetLastWrittenSetpoint();
    const TimedAxisState s{0.0, 0.0, last.position, last.spaceId, t};
    if (link->IsExternalSetpointActive()) link->WriteSetpoint(s, false, AxisSetpointExtra{});
    if (proxy) proxy->UpdateState(history, s);
    PublishToGroup(s);
}

void PhysicalAxis::OutputStep(int64_t t) {
    if (fsm.state == kAxisInOperation) {
        // In operation the history is already fed by StepInOperation, so the actual position
        // serves only the target window.
        const double* actual = link->GetActualPositionRef();
        targetMonitor->Step(t, actual ? *actual : kNoValueMarker);
        return;
    }
    TimedAxisState s{};
    if (Succeeded(ReadActualAt(t, s)) && proxy) proxy->UpdateState(history, s);
}

// The history, the group and the NC get `s` even if the mode refuses it; only the modes' last
// setpoint depends on that success. The returned code is the mode's failure or that of the
// conversion to axis space.
HRESULT PhysicalAxis::ApplySetpoint(const TimedAxisState& s) {
    RtSharedPtr<AxisMotionMode> mode = modes.CurrentOrStandstill();
    HRESULT hr = mode ? mode->SyncSetpoint(s) : kHrNcNotReady;
    if (Succeeded(hr)) {
        modes.SetLastSetpoint(s);
        if (proxy && proxy->axis) {
            SpaceState state{s.velocity, s.acceleration, s.position, s.spaceId};
            hr = proxy->axis->ToAxisSpace(state);
        }
    }
    if (proxy) proxy->UpdateState(history, s);
    membership.PublishSetpoint(s);
    if (link->IsExternalSetpointActive()) link->WriteSetpoint(s, false, AxisSetpointExtra{});
    return hr;
}

void PhysicalAxis::PublishStatusSnapshot() {
    ICaModuloProvider* modulo = proxy ? proxy->moduloProvider.Get() : nullptr;
    snapshots.Publish(ComposeStatusSnapshot(inMotionGroup || caCoupled, history.Own(), modulo));
}

uint16_t PhysicalAxis::GetAxisState() {
    // A joined axis counts as not joined while it waits to regain control.
    return LegacyAxisStateCode(fsm.state, membership.IsJoined() && !regainPending, modes.CurrentKind());
}

bool PhysicalAxis::IsReadyForGroup() {
    const uint16_t code = GetAxisState();
    return code != 5 && code != 10 && IsStandstill();
}

void PhysicalAxis::SubmitGroupJob(const RtSharedPtr<GroupJobTicket>& job, uint32_t statusIndex) {
    ring.Post(job, statusIndex);
}

// S_OK_ even when the NC could not answer; the caller has to look for the Invalid markers in the
// values.
HRESULT PhysicalAxis::GetDefaultDynamics(DynamicLimits* out) {
    if (!out) return kHrInvalidParameter;
    *out = ToDynamicLimits(dynamics.GetDefaultDynamics());
    return S_OK_;
}

HRESULT PhysicalAxis::GetMaximumDynamics(DynamicLimits* out) {
    if (!out) return kHrInvalidParameter;
    *out = ToDynamicLimits(dynamics.GetMaximumDynamics());
    return S_OK_;
}

HRESULT PhysicalAxis::GetPositionLimits(AxisPositionRange* out) {
    if (!out) return kHrInvalidParameter;
    *out = ReadNcPositionLimits(*link);
    return S_OK_;
}

HRESULT PhysicalAxis::ReadActualAt(int64_t t, TimedAxisState& out) const {
    const HRESULT hr = link->ReadActual(t, out);
    if (Failed(hr)) return hr;
    const double dt = static_cast<double>(t - out.time) / 1e9;
    // Position before velocity, since it needs the velocity at the sample's time. Position 10,
    // velocity 100, acceleration 1000 and 2 ms give 10 + (500 * 0.002 + 100) * 0.002 = 10.202,
    // then velocity 102.
    out.position += (out.acceleration / 2 * dt + out.velocity) * dt;
    out.velocity += out.acceleration * dt;
    out.time = t;
    return S_OK_;
}
