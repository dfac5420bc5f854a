/*
 * Runs one mode at a time and picks the one that supplies the cycle's setpoint: the current mode,
 * else the oldest queued one, else the group mode, else standstill. Evaluate drives this: when a
 * mode ends, its end state goes to ActivateNext, which starts the successor from it. lockA_ guards
 * current_, lockB_ guards group_ and lockC_ guards the queue; modes are activated and evaluated
 * outside these locks. Init has to come before the first Evaluate, since it creates the standstill
 * mode to fall back on.
 */
#include "legacy/modes/motion_mode_manager.h"

#include <cmath>

#include "profiles/profile.h"

namespace {

// The returned copy holds its own reference, so the mode stays alive while the caller uses it
// after the lock is released, even if the member is reset meanwhile.
template <class T>
RtSharedPtr<T> CopyLocked(const RtSharedPtr<T>& ref, RtSpinLock& lock) {
    RtSpinLockGuard hold(lock);
    return ref;
}

bool SameMode(const RtSharedPtr<AxisMotionMode>& a, const RtSharedPtr<AxisMotionMode>& b) {
    return a && a.Get() == b.Get();
}

}  // namespace

MotionModeManager::MotionModeManager(const RtSharedPtr<AxisRefProxy>* proxy, IAxisDynamicsProvider* dynamics)
    : proxy_(proxy), dynamics_(dynamics) {
    InitializeSpinLock(lockA_);
    InitializeSpinLock(lockB_);
    InitializeSpinLock(lockC_);
}

MotionModeManager::~MotionModeManager() {
    DeleteSpinLock(lockA_);
    DeleteSpinLock(lockB_);
    DeleteSpinLock(lockC_);
}

void MotionModeManager::SyncStandstill(const TimedAxisState& s) {
    if (standstill_) standstill_->SyncSetpoint(s);
}

void MotionModeManager::Init(const TimedAxisState& s, ICaGroupStatusSource* membership) {
    ResetTo(kHrModeInitialisation, s);
    if (standstill_) {
        standstill_->SyncSetpoint(s);
    } else {
        standstill_ = MakeSharedInPlace<StandstillMode>(proxy_ ? *proxy_ : RtSharedPtr<AxisRefProxy>(), membership,
                                                        dynamics_);
        standstill_->Activate({s, 0.0});
    }
    last_ = s;
    startTime_ = s.time;
    startOffset_ = 0.0;
}

void MotionModeManager::ResetTo(int32_t code, const TimedAxisState& s) {
    AbortAll(code);
    startTime_ = s.time;
    startOffset_ = 0.0;
    last_ = s;
    SyncStandstill(s);
}

void MotionModeManager::AbortAll(int32_t code) {
    {
        RtSpinLockGuard hold(lockC_);
        for (uint64_t i = 0; i < count_; ++i) {
            RtSharedPtr<AxisMotionMode>& q = queue_[(read_ + i) % kModeQueueSize];
            if (q) q->Abort(code);
        }
        for (RtSharedPtr<AxisMotionMode>& q : queue_) q.Reset();
        count_ = 0;
        read_ = 0;
    }
    const RtSharedPtr<AxisMotionMode> current = CopyLocked(current_, lockA_);
    if (!current) return;
    // The group mode only leaves current_: it gets no Abort, and group_ keeps it alive for
    // ActivateNext.
    if (SameMode(current, CopyLocked(group_, lockB_))) {
        // The group mode comes back once the queue runs empty.
        current->startTime = kNoTimeNs;
        current->startOffset = kUnsetOffset;
    } else {
        current->Abort(code);
    }
    RtSpinLockGuard hold(lockA_);
    current_.Reset();
}

// An aborting start empties the queue first, so its mode is the one ActivateNext takes next. An
// unknown buffer mode is refused before anything changes.
HRESULT MotionModeManager::Enqueue(const RtSharedPtr<AxisMotionMode>& mode, int32_t bufferMode) {
    if (bufferMode == kBufferAborting) {
        AbortAll(1);
    } else if (bufferMode == kBufferBuffered) {
        const RtSharedPtr<AxisMotionMode> newest = Newest();
        if (newest) newest->OnSuccessorQueued();
    } else {
        return kHrModeBadBufferMode;
    }
    {
        RtSpinLockGuard hold(lockC_);
        if (count_ == kModeQueueSize) return kHrModeQueueFull;
        // Ring index: with read_ 8 and count_ 3 the slots 8, 9 and 0 are taken, and the new mode
        // goes to slot 1.
        queue_[(read_ + count_) % kModeQueueSize] = mode;
        ++count_;
    }
    if (bufferMode == kBufferBuffered) return S_OK_;
    return ActivateNext({last_, 0.0});
}

HRESULT MotionModeManager::ActivateNext(const ModeStartRecord& F) {
    startTime_ = F.setpoint.time;
    startOffset_ = F.offset;
    {
        RtSpinLockGuard hold(lockA_);
        current_.Reset();
    }
    RtSharedPtr<AxisMotionMode> candidate;
    {
        RtSpinLockGuard hold(lockC_);
        if (count_ > 0) {
            candidate = static_cast<RtSharedPtr<AxisMotionMode>&&>(queue_[read_]);
            read_ = (read_ + 1) % kModeQueueSize;
            --count_;
        }
    }
    // Queued modes take precedence; the group mode is picked only when none is waiting.
    if (!candidate) candidate = CopyLocked(group_, lockB_);
    const int64_t end = StartInstantNs(F.setpoint.time, F.offset);
    if (candidate) {
        if (Failed(candidate->Activate(F))) {
            // The candidate is not in current_ yet, so AbortAll does not reach it. It drops the
            // modes queued behind it, and the axis stands still from the state the candidate was
            // to start from.
            AbortAll(kHrModeActivationFailed);
            startTime_ = end;
            startOffset_ = 0.0;
            last_ = {F.setpoint.velocity, F.setpoint.acceleration, F.setpoint.position, F.setpoint.spaceId, end};
            SyncStandstill(last_);
            return S_OK_;
        }
        RtSpinLockGuard hold(lockA_);
        current_ = candidate;
    }
    if (!CopyLocked(current_, lockA_))
        SyncStandstill({F.setpoint.velocity, F.setpoint.acceleration, F.setpoint.position, F.setpoint.spaceId, end});
    return S_OK_;
}

HRESULT MotionModeManager::Evaluate(TimedAxisState& out, int64_t time) {
    if (!CopyLocked(current_, lockA_)) ActivateNext({last_, 0.0});
    RtSharedPtr<AxisMotionMode> m = CurrentOrStandstill();
    if (!m) return kHrModeUnexpected;
    ModeEvaluation r = m->Evaluate(time);
    for (;;) {
        if (!r.engaged) return r.code;
        if (r.alternative == 1) {
            // Nothing that is not a number reaches the NC.
            if (!IsMotionStateFinite(MotionOf(r.setpoint)))
                r.setpoint = {0.0, 0.0, last_.position, last_.spaceId, r.setpoint.time};
            out = r.setpoint;
            return S_OK_;
        }
        if (r.alternative != 0) return kHrModeUnexpected;
        const TimedAxisState F = r.setpoint;
        // Seconds left between the mode's end and the evaluation time. A mode that ended at 3.2 ms
        // in a cycle evaluated at 4 ms leaves 0.0008 s: the successor starts at 3.2 ms and is
        // evaluated at 4 ms, and the loop repeats if it ends before 4 ms as well.
        const double remaining = StampDifferenceSeconds(time, 0.0, F.time, r.endOffset);
        ActivateNext({F, r.endOffset});
        if (remaining > 0.0) {
            m = CurrentOrStandstill();
            r = m->Evaluate(time);
            continue;
        }
        // Ended at or after the evaluation time: the final state at this time.
        out = {F.velocity, F.acceleration, F.position, F.spaceId, time};
        return S_OK_;
    }
}

HRESULT MotionModeManager::StartGroupMode(const RtSharedPtr<AxisMotionMode>& mode) {
    if (CopyLocked(group_, lockB_)) return kHrModeUnexpected;
    // group_ is still empty here, so the abort inside Enqueue treats the running mode as an
    // ordinary one and ends its command.
    const HRESULT r = Enqueue(mode, kBufferAborting);
    if (Failed(r)) return r;
    RtSpinLockGuard hold(lockB_);
    group_ = mode;
    return S_OK_;
}

void MotionModeManager::StopGroupMode() {
    RtSharedPtr<AxisMotionMode> g;
    {
        RtSpinLockGuard hold(lockB_);
        // Emptying group_ first keeps ActivateNext from falling back to this mode while it is
        // being ended.
        g = static_cast<RtSharedPtr<AxisMotionMode>&&>(group_);
    }
    if (!g) return;
    if (g->status) g->status->SetState(kCommandAborted, 0, static_cast<uint32_t>(g->commandIndex));
    g->OnAbort(0);
    RtSpinLockGuard hold(lockA_);
    // A queued mode may be running in place of the group mode; that one stays current.
    if (SameMode(current_, g)) current_.Reset();
}

RtSharedPtr<AxisMotionMode> MotionModeManager::Newest() {
    {
        RtSpinLockGuard hold(lockC_);
        if (count_ > 0) return queue_[(read_ + count_ - 1) % kModeQueueSize];
        // lockA_ is taken while lockC_ is held. Code that needs both has to keep this order, or
        // two threads could block each other.
        RtSpinLockGuard holdA(lockA_);
        if (current_) return current_;
    }
    return standstill_;
}

RtSharedPtr<AxisMotionMode> MotionModeManager::CurrentOrStandstill() {
    RtSharedPtr<AxisMotionMode> c = CopyLocked(current_, lockA_);
    if (c) return c;
    return standstill_;
}

RtOptional<TaggedState> MotionModeManager::NewestEndState() {
    const RtSharedPtr<AxisMotionMode> n = Newest();
    // For a standing axis the last setpoint serves as the end state. Any other mode answers for
    // itself, and its answer may be empty.
    if (!n || n.Get() == standstill_.Get()) {
        RtOptional<TaggedState> out;
        out.Emplace(StateOf(last_));
        return out;
    }
    return n->GetEndState();
}

uint32_t MotionModeManager::CurrentKind() {
    const RtSharedPtr<AxisMotionMode> m = CurrentOrStandstill();
    return m ? m->GetKind() : kModeStandstill;
}

uint64_t MotionModeManager::QueuedCount() {
    RtSpinLockGuard hold(lockC_);
    return count_;
}

RtSharedPtr<AxisMotionMode> MotionModeManager::Current() { return CopyLocked(current_, lockA_); }
RtSharedPtr<AxisMotionMode> MotionModeManager::GroupMode() { return CopyLocked(group_, lockB_); }
