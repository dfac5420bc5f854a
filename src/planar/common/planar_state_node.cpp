#include "planar/common/planar_state_node.h"

#include <utility>

const char* PlanarStateName(uint16_t state) {
    switch (state) {
        case kPlanarInvalid: return "Invalid";
        case kPlanarDisabled: return "Disabled";
        case kPlanarEnabling: return "Enabling";
        case kPlanarEnabled: return "Enabled";
        case kPlanarDisabling: return "Disabling";
        case kPlanarError: return "Error";
        case kPlanarErrorPending: return "ErrorPending";
        case kPlanarResetting: return "Resetting";
        default: return "InvalidNumber";
    }
}

PlanarStateNode::PlanarStateNode(RtSharedPtr<IPlanarStateSupplier> device, bool strict)
    : device_(std::move(device)), strict_(strict ? 1 : 0) {
    InitializeSpinLock(lock_);
}

PlanarStateNode::~PlanarStateNode() {
    mirror_.Reset();
    prerequisites_.Clear();
    device_.Reset();
    dependants_.Clear();
    active_.Reset();
    posted_.command.Reset();
    DeleteSpinLock(lock_);
}

EffectiveStatus PlanarStateNode::GetEffectiveStatus() {
    RtSpinLockGuard guard(lock_);
    if (hasPosted_) return {posted_.kind, posted_.error, posted_.target, posted_.command};
    return {state_, error_, target_, active_};
}

uint16_t PlanarStateNode::GetEffectiveState() {
    RtSpinLockGuard guard(lock_);
    return hasPosted_ ? posted_.kind : state_;
}

void PlanarStateNode::Reject(const CommandRef& c, uint16_t state) const {
    c.CompleteWithDetail(MotionCode(rejectionCode_), RejectedDetail(state));
}

void PlanarStateNode::Fail(const CommandRef& c, int32_t result) { c.CompleteWithDetail(MotionCode(result), FailedDetail()); }

void PlanarStateNode::Done(const CommandRef& c) { c.SetState(kCommandDone, 0); }

void PlanarStateNode::FinishActiveCommand() {
    Done(active_);
    active_.Reset();
}

void PlanarStateNode::AbortActiveCommand(int32_t error) {
    active_.Finish(MotionCode(error), FailedDetail());
    active_.Reset();
}

void PlanarStateNode::PostRequest(StateRequest request) {
    request.command.SetState(kCommandActive, 0);
    const int32_t error = request.error;
    CommandRef replaced;
    {
        RtSpinLockGuard guard(lock_);
        if (hasPosted_) replaced = std::move(posted_.command);
        posted_ = std::move(request);
        hasPosted_ = 1;
    }
    // Finished outside the lock: the status may write feedback.
    replaced.Finish(MotionCode(error), FailedDetail());
}

void PlanarStateNode::RequestEnable(const CommandRef& c) {
    const uint16_t s = GetEffectiveState();
    switch (s) {
        case kPlanarDisabled:
        case kPlanarDisabling:
            if (prerequisites_.Empty()) {
                int32_t r = 0;
                device_->RequestEnable(&r);
                if (r < 0) return Fail(c, r);
            }
            return PostRequest({kPlanarEnabling, 0, kTargetNone, c});
        case kPlanarEnabling: return PostRequest({kPlanarEnabling, 0, kTargetNone, c});
        case kPlanarEnabled: return Done(c);
        default: return Reject(c, s);
    }
}

void PlanarStateNode::SetTargetDisabledAndFinish(const CommandRef& c) {
    {
        RtSpinLockGuard guard(lock_);
        if (hasPosted_)
            posted_.target = kTargetDisabled;
        else
            target_ = kTargetDisabled;
    }
    Done(c);
}

void PlanarStateNode::RequestDisable(const CommandRef& c) {
    const uint16_t s = GetEffectiveState();
    switch (s) {
        case kPlanarDisabled: return Done(c);
        case kPlanarEnabling:
        case kPlanarEnabled:
            device_->WithdrawEnable();
            return PostRequest({kPlanarDisabling, 0, kTargetNone, c});
        case kPlanarDisabling: return PostRequest({kPlanarDisabling, 0, kTargetNone, c});
        case kPlanarError:
        case kPlanarErrorPending:
        case kPlanarResetting:
            device_->WithdrawEnable();
            return SetTargetDisabledAndFinish(c);
        default: return Reject(c, s);
    }
}

void PlanarStateNode::RequestReset(const CommandRef& c) {
    const uint16_t s = GetEffectiveState();
    switch (s) {
        case kPlanarError:
        case kPlanarResetting:
            if (!prerequisites_.Empty()) {
                resetStarted_ = 0;
            } else {
                int32_t r = 0;
                device_->RequestReset(&r);
                if (r < 0) return Fail(c, r);
            }
            return PostRequest({kPlanarResetting, 0, kTargetNone, c});
        case kPlanarErrorPending: return Reject(c, s);
        default: return Done(c);
    }
}

void PlanarStateNode::CallErrorHook(int32_t error, uint16_t& target) {
    if (onError_) onError_(error, target);
}

void PlanarStateNode::RaiseError(int32_t error, uint16_t target) {
    const EffectiveStatus now = GetEffectiveStatus();
    if (now.state == kPlanarDisabled || now.state == kPlanarEnabling || now.state == kPlanarDisabling ||
        now.target == kTargetDisabled)
        target = kTargetDisabled;
    if (now.error < 0) error = now.error;
    CallErrorHook(error, target);
    PostRequest({kPlanarErrorPending, error, target, CommandRef()});
}

int32_t PlanarStateNode::RequestEnableFromPrerequisites() {
    for (const auto& p : prerequisites_) {
        int32_t r = 0;
        p->RequestEnable(&r);
        if (r < 0) {
            WithdrawEnableFromPrerequisites();
            return r;
        }
    }
    return 0;
}

int32_t PlanarStateNode::RequestResetFromPrerequisites() {
    for (const auto& p : prerequisites_) {
        int32_t r = 0;
        p->RequestReset(&r);
        if (r < 0) {
            WithdrawResetFromPrerequisites();
            return r;
        }
    }
    return 0;
}

void PlanarStateNode::WithdrawEnableFromPrerequisites() {
    for (const auto& p : prerequisites_) p->WithdrawEnable();
}

void PlanarStateNode::WithdrawResetFromPrerequisites() {
    for (const auto& p : prerequisites_) p->WithdrawReset();
}

bool PlanarStateNode::AllPrerequisitesEnabled() {
    for (const auto& p : prerequisites_)
        if (!p->IsEnabled()) return false;
    return true;
}

bool PlanarStateNode::AllPrerequisitesResetDone() {
    for (const auto& p : prerequisites_)
        if (!p->IsResetDone()) return false;
    return true;
}

bool PlanarStateNode::AnyDependantWantsEnable() {
    for (const auto& d : dependants_)
        if (d->WantsEnable()) return true;
    return false;
}

bool PlanarStateNode::AnyDependantWantsReset() {
    for (const auto& d : dependants_)
        if (d->WantsReset()) return true;
    return false;
}

void PlanarStateNode::DropEnableOfDependants() {
    for (const auto& d : dependants_) d->OnEnableDropped();
}

void PlanarStateNode::ApplyPosted() {
    StateRequest r;
    {
        RtSpinLockGuard guard(lock_);
        if (!hasPosted_) return;
        hasPosted_ = 0;
        r = std::move(posted_);
    }
    AbortActiveCommand(r.error);
    if (r.kind == kPlanarResetting && r.target == kTargetNone) r.target = target_;
    int32_t result = 0;
    if (r.kind == kPlanarEnabling && !prerequisites_.Empty()) {
        enableStarted_ = 0;
        result = RequestEnableFromPrerequisites();
    } else if (r.kind == kPlanarResetting) {
        result = RequestResetFromPrerequisites();
    }
    if (result < 0) return Fail(r.command, result);
    state_ = r.kind;
    error_ = r.error;
    target_ = r.target;
    active_ = std::move(r.command);
}

void PlanarStateNode::Step() {
    ApplyPosted();
    for (const auto& p : prerequisites_) {
        if (!p->IsErrorPending()) continue;
        if (state_ != kPlanarError && state_ != kPlanarErrorPending && state_ != kPlanarResetting) {
            state_ = kPlanarErrorPending;
            target_ = kTargetDisabled;
            error_ = kHrPrerequisiteErrorPending;
            AbortActiveCommand(kHrPrerequisiteErrorPending);
            CallErrorHook(kHrPrerequisiteErrorPending, target_);
        }
        break;
    }
    switch (state_) {
        case kPlanarDisabled: StepDisabled(); break;
        case kPlanarEnabling: StepEnabling(); break;
        case kPlanarEnabled: StepEnabled(); break;
        case kPlanarDisabling: StepDisabling(); break;
        case kPlanarError: StepError(); break;
        case kPlanarErrorPending: StepErrorPending(); break;
        case kPlanarResetting: StepResetting(); break;
        default: break;
    }
    for (const auto& d : dependants_) d->OnStateChanged(state_, error_, target_);
}

void PlanarStateNode::StepDisabled() {
    if (!AnyDependantWantsEnable()) return;
    if (!prerequisites_.Empty()) {
        if (RequestEnableFromPrerequisites() < 0) return DropEnableOfDependants();
        enableStarted_ = 0;
    } else {
        int32_t r = 0;
        device_->RequestEnable(&r);
        if (r < 0) return;
    }
    state_ = kPlanarEnabling;
}

void PlanarStateNode::StepEnabling() {
    if (!prerequisites_.Empty()) {
        if (AllPrerequisitesEnabled() && !enableStarted_) {
            int32_t r = 0;
            device_->RequestEnable(&r);
            if (r < 0) {
                Fail(active_, r);
                device_->WithdrawEnable();
                state_ = kPlanarDisabling;
                return;
            }
            enableStarted_ = 1;
        } else {
            bool accepted = device_->IsEnableAccepted();
            for (const auto& p : prerequisites_) accepted = accepted && p->IsEnableAccepted();
            if (!accepted) {
                enableStarted_ = 0;
                AbortActiveCommand(rejectionCode_);
                device_->WithdrawEnable();
                state_ = kPlanarDisabling;
                return DropEnableOfDependants();
            }
        }
    }
    if (device_->IsEnabled() && AllPrerequisitesEnabled()) {
        enableStarted_ = 0;
        state_ = kPlanarEnabled;
        FinishActiveCommand();
    }
}

void PlanarStateNode::StepEnabled() {
    bool lost = false;
    for (const auto& p : prerequisites_) {
        if (p->IsEnabled()) continue;
        if (strict_) {
            target_ = kTargetDisabled;
            state_ = kPlanarErrorPending;
            error_ = kHrPrerequisiteLost;
            CallErrorHook(kHrPrerequisiteLost, target_);
            return;
        }
        lost = true;
        break;
    }
    const bool stay = AnyDependantWantsEnable() ? !lost : (dependants_.Empty() && !lost);
    if (stay) return;
    device_->WithdrawEnable();
    state_ = kPlanarDisabling;
    DropEnableOfDependants();
}

void PlanarStateNode::StepDisabling() {
    if (AnyDependantWantsEnable()) {
        bool started;
        if (!prerequisites_.Empty()) {
            started = RequestEnableFromPrerequisites() >= 0;
            if (!started)
                DropEnableOfDependants();
            else
                enableStarted_ = 0;
        } else {
            int32_t r = 0;
            device_->RequestEnable(&r);
            started = r >= 0;
        }
        if (started) {
            state_ = kPlanarEnabling;
            AbortActiveCommand(0);
        }
    }
    if (device_->IsDisabled()) {
        state_ = kPlanarDisabled;
        WithdrawEnableFromPrerequisites();
        FinishActiveCommand();
    }
}

void PlanarStateNode::StepError() {
    if (!AnyDependantWantsReset()) return;
    int32_t r = 0;
    if (!prerequisites_.Empty())
        r = RequestResetFromPrerequisites();
    else
        device_->RequestReset(&r);
    if (r < 0) return;
    state_ = kPlanarResetting;
    error_ = 0;
}

void PlanarStateNode::StepErrorPending() {
    if (canLeaveErrorPending_ && !canLeaveErrorPending_()) return;
    for (const auto& d : dependants_)
        if (!d->IsErrorAcknowledged()) return;
    for (const auto& p : prerequisites_) {
        if (target_ != kTargetEnabled) p->AcknowledgeError();
        p->WithdrawReset();
    }
    device_->WithdrawReset();
    resetStarted_ = 0;
    state_ = kPlanarError;
}

void PlanarStateNode::StepResetting() {
    if (!dependants_.Empty() && !AnyDependantWantsReset()) {
        WithdrawResetFromPrerequisites();
        device_->WithdrawReset();
        state_ = kPlanarError;
        error_ = kHrResetAbandoned;
        resetStarted_ = 0;
        // The Reset command would otherwise stay open until the next request.
        AbortActiveCommand(kHrResetAbandoned);
        return;
    }
    if (!prerequisites_.Empty() && AllPrerequisitesResetDone() && !resetStarted_) {
        int32_t r = 0;
        device_->RequestReset(&r);
        if (r < 0)
            Fail(active_, r);
        else
            resetStarted_ = 1;
    }
    if (device_->IsResetDone() && AllPrerequisitesResetDone()) {
        resetStarted_ = 0;
        state_ = kPlanarDisabled;
        WithdrawResetFromPrerequisites();
        device_->WithdrawReset();
        if (target_ == kTargetEnabled && device_->IsEnabled() && AllPrerequisitesEnabled()) state_ = kPlanarEnabled;
        FinishActiveCommand();
    }
}

void PlanarStateNode::AddPrerequisite(const RtSharedPtr<IPlanarStateSupplier>& supplier) { prerequisites_.Insert(supplier); }

void PlanarStateNode::ErasePrerequisite(const IPlanarStateSupplier* supplier) { prerequisites_.Erase(supplier); }

void PlanarStateNode::AddDependant(const RtSharedPtr<IPlanarStateListener>& listener) {
    dependants_.Insert(listener);
    if (mirror_) mirror_->MirrorListeners().Insert(listener);
}

void PlanarStateNode::RemoveDependant(const IPlanarStateListener* listener) {
    dependants_.Erase(listener);
    if (mirror_) mirror_->MirrorListeners().Erase(listener);
}

void PlanarStateNode::SetDependantMirror(const RtSharedPtr<IPlanarStateMirror>& mirror) {
    if (mirror.Get() == mirror_.Get()) return;
    if (mirror_) {
        dependants_.Erase(mirror_.Get());
        for (const auto& d : dependants_) mirror_->MirrorListeners().Erase(d.Get());
    }
    mirror_ = mirror;
    if (!mirror_) return;
    for (const auto& d : dependants_) mirror_->MirrorListeners().Insert(d);
    dependants_.Insert(RtSharedPtr<IPlanarStateListener>(mirror_));
}
