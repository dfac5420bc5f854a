/*
 * Holds an axis inside a position window by handing a request from the calling task to the cyclic
 * task. ActivateLimitMotion fills the pending slot under the spin lock, and LimitMotionCycle
 * empties it, installs the request and then checks the axis state on each call until the limiter
 * has to engage. The active request, the engage code and the previous state are used without the
 * lock, so the cycle, deactivation and reset must not run concurrently. DeactivateLimitMotion is
 * the common end of a request, whether it was disabled, refused or stopped from outside.
 */
#include "axis/commands/companions/limit_motion.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "axis/requests/request_status.h"
#include "axis/requests/special_numbers.h"
#include "runtime/util/no_value.h"

namespace {
namespace limit_motion_detail {

// NaN, the infinities and the ignore value in either sign all become the given open side, so the
// limiter never receives a NaN bound from here.
double OpenSide(double bound, double open) {
    if (!std::isfinite(bound) || std::fabs(bound) == kPlcIgnore) return open;
    return bound;
}

HRESULT MapRefusal(int32_t reason) {
    switch (reason) {
        case kLimiterStateInvalid:
            return kHrLimitMotionStateInvalid;
        case kLimiterOutsideWindow:
            return kHrLimitMotionOutsideWindow;
        default:
            return kHrLimitMotionNotTaken;
    }
}

// An ordinary number must be above zero, so 0.0 and -5.0 fail. The maximum is accepted in two
// forms, as a bit pattern and as a value.
bool IsValidVelocityLimit(double v) {
    return (IsRegularNumber(v) && v > 0.0) || HasBits(v, kMaximumBits) || v == kPlcMaximum;
}

// Compares the doubles by their bytes: an unchanged NaN counts as equal and does not trigger a new
// evaluation in every cycle, while 0.0 and -0.0 count as different. The padding is left out
// because its content means nothing.
bool InputsDiffer(const LimitMotionInputs& a, const LimitMotionInputs& b) {
    return a.enable != b.enable || std::memcmp(&a.velocity, &b.velocity, sizeof a.velocity) != 0 ||
           std::memcmp(&a.rest, &b.rest, sizeof a.rest) != 0;
}

constexpr LimiterState kForgottenState = {kNoValueMarker, kNoValueMarker, kNoValueMarker, kLimitMotionNoTime};

}  // namespace limit_motion_detail
}  // namespace

void SetLimitingMotionFlag(CommandStatus& status, bool limiting) {
    // The class flag is what makes the cast below valid, so this test has to come first.
    if (status.ClassFlag() != kStatusClassLimitMotion) return;
    auto& record = static_cast<LimitMotionStatus&>(status).RecordData();
    const uint32_t value = limiting ? 1u : 0u;
    if (record.output == value) return;
    record.output = value;
    status.OnInfoChanged();
}

LimitMotion::LimitMotion(McLogger& logger, AxisParameterProvider& provider, PositionLimiterMaker maker)
    : logger_(logger), provider_(provider), maker_(std::move(maker)), previous_(limit_motion_detail::kForgottenState) {
    pending_.inputs = {};
    InitializeSpinLock(lock_);
}

LimitMotion::~LimitMotion() { DeleteSpinLock(lock_); }

// Takes the lock itself, so code that already holds lock_ reads pendingFlag_ directly.
bool LimitMotion::Pending() {
    RtSpinLockGuard guard(lock_);
    return pendingFlag_;
}

// Success only means that the request was placed in the slot. A refusal by the limiter, or a limit
// motion that is already active, is reported later through the status when the cycle takes the
// request.
HRESULT LimitMotion::ActivateLimitMotion(double minimum, double maximum, const DynamicLimits& dynamics,
                                         const RtSharedPtr<CommandStatus>& status, const LimitMotionInputs& inputs,
                                         LimitMotionInputSource source) {
    using limit_motion_detail::OpenSide;
    if (Pending()) {
        if (status) status->Complete(kHrLimitMotionBusy, 0);
        return kHrLimitMotionBusy;
    }
    if (status) status->SetState(kCommandReady, 0, 0);
    // Built before the lock is taken, so that the spin lock covers no more than the handover.
    RtSharedPtr<PositionLimiter> limiter = maker_(OpenSide(minimum, -INFINITY), OpenSide(maximum, INFINITY), dynamics);
    if (!limiter) RaiseAllocationFailed();
    RtSharedPtr<CommandStatus> kept;
    if (status && status->ClassFlag() == kStatusClassLimitMotion) kept = status;
    bool refused = false;
    {
        // Checked again under the lock: another task may have got in since.
        RtSpinLockGuard guard(lock_);
        if (pendingFlag_) {
            refused = true;
        } else {
            // Swapping moves whatever the slot still held into the locals, which are released only
            // after the lock is gone.
            std::swap(pending_.limiter, limiter);
            std::swap(pending_.status, kept);
            pending_.inputs = inputs;
            pending_.source = std::move(source);
            pendingFlag_ = true;
        }
    }
    if (refused) {
        if (status) status->Complete(kHrLimitMotionBusy, 0);
        return kHrLimitMotionBusy;
    }
    return S_OK_;
}

bool LimitMotion::TakePending(LimitMotionActivation& out) {
    RtSpinLockGuard guard(lock_);
    if (!pendingFlag_) return false;
    out.limiter = std::move(pending_.limiter);
    out.status = std::move(pending_.status);
    out.inputs = pending_.inputs;
    out.source = std::move(pending_.source);
    pendingFlag_ = false;
    return true;
}

void LimitMotion::Install(LimitMotionActivation& a) {
    limiter_ = std::move(a.limiter);
    status_ = std::move(a.status);
    inputs_ = a.inputs;
    source_ = std::move(a.source);
    active_ = true;
}

void LimitMotion::ForgetPrevious() { previous_ = limit_motion_detail::kForgottenState; }

HRESULT LimitMotion::CheckInWindow(const LimiterState& s) {
    if (s.time == kLimitMotionNoTime || !std::isfinite(s.velocity) || !std::isfinite(s.acceleration) ||
        !std::isfinite(s.position))
        return kHrLimitMotionStateInvalid;
    if (!(s.position >= limiter_->lower && s.position <= limiter_->upper)) return kHrLimitMotionOutsideWindow;
    limiter_->stateTime = s.time;
    return limiter_->TakeOverState(s) ? S_OK_ : kHrLimitMotionNotTaken;
}

void LimitMotion::SetDetailFlag(bool engaged) {
    if (status_) SetLimitingMotionFlag(*status_, engaged);
}

void LimitMotion::HandleInputs(const LimiterState& s) {
    using limit_motion_detail::IsValidVelocityLimit;
    if (!source_) return;
    LimitMotionInputs fresh = inputs_;
    if (!source_(fresh) || !limit_motion_detail::InputsDiffer(fresh, inputs_)) return;
    // Stored before the velocity is judged, so a bad value is reported once per change and not in
    // every cycle.
    inputs_ = fresh;
    const double v = fresh.velocity;
    const bool validVelocity = IsValidVelocityLimit(v);
    if (!validVelocity) {
        logger_.Log(kLogTypeWarning,
                    "MC_LimitMotion: Invalid 'Velocity' (expected_min: >0.0, actual: %f, reason: value must be finite "
                    "and greater than 0, error ID: 0x%08x)",
                    v, uint32_t(kHrLimitMotionVelocity));
        if (status_) status_->Complete(kHrLimitMotionVelocity, 0);
    }
    if (!fresh.enable) {
        DeactivateLimitMotion();
        return;
    }
    if (!validVelocity) return;  // the previous limit stays
    const bool maximum = HasBits(v, kMaximumBits) || v == kPlcMaximum;
    limiter_->velocityLimit = maximum ? provider_.GetMaxDynamics().velocity : v;
    if (engaged_ != 0) {
        // Once engaged, the axis follows the limiter, so its own planned state at this time is
        // checked against the window, not the state passed in.
        const HRESULT r = CheckInWindow(limiter_->Evaluate(s.time));
        if (r != S_OK_) DeactivateLimitMotion(r);
    }
}

void LimitMotion::LimitMotionCycle(const LimiterState& s) {
    using limit_motion_detail::MapRefusal;
    LimitMotionActivation taken;
    if (TakePending(taken)) {
        if (active_) {
            // The running request wins; the newcomer is dropped and told that the function is
            // busy.
            if (taken.status) taken.status->Complete(kHrLimitMotionBusy, 0);
        } else {
            Install(taken);
            if (status_) status_->SetState(kCommandReady, 0, 0);
            const LimiterEngageResult e = limiter_->EngageWithState(s, kLimitMotionTolerance, 0);
            if (!e.ok) {
                DeactivateLimitMotion(MapRefusal(e.reason));
                return;
            }
        }
    }
    if (!active_) return;
    HandleInputs(s);
    // HandleInputs may have ended the request, and limiter_ is then empty.
    if (!active_) return;
    if (engaged_ == 0) {
        engaged_ = limiter_->MustEngage(s);
        if (engaged_ == 0) {
            const HRESULT r = CheckInWindow(s);
            // Saved before a possible deactivation, which forgets it again; a state that failed
            // the check is therefore never used for engaging.
            previous_ = s;
            if (r != S_OK_) DeactivateLimitMotion(r);
            return;
        }
        // Engaging: the limiter plans from the last state seen inside the window.
        const bool previousValid = previous_.time != kLimitMotionNoTime && std::isfinite(previous_.velocity) &&
                                   std::isfinite(previous_.acceleration) && std::isfinite(previous_.position);
        if (previousValid) {
            const LimiterEngageResult e = limiter_->EngageWithState(previous_, kLimitMotionTolerance, engaged_);
            if (!e.ok) {
                DeactivateLimitMotion(MapRefusal(e.reason));
                return;
            }
        }
    }
    SetDetailFlag(engaged_ != 0);
}

void LimitMotion::DeactivateLimitMotion(HRESULT code) {
    if (!active_) {
        LimitMotionActivation taken;
        // With nothing active, a request still waiting in the slot is installed just to be ended,
        // so its status is completed too. If one is active, the waiting request stays for the next
        // cycle.
        if (TakePending(taken)) Install(taken);
    }
    engaged_ = 0;
    ForgetPrevious();
    if (!active_) return;
    if (status_) {
        status_->Complete(code, 0);
        SetLimitingMotionFlag(*status_, false);
    }
    limiter_.Reset();
    status_.Reset();
    inputs_ = {};
    source_ = nullptr;
    active_ = false;
}

// Returns to the state before engaging but keeps the request, its limiter and its inputs; the next
// cycle decides afresh whether to engage.
void LimitMotion::ResetLimitMotion() {
    ForgetPrevious();
    engaged_ = 0;
    if (active_) SetDetailFlag(false);
}
