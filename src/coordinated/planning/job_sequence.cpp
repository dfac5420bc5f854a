/*
 * Runs path jobs from a ring one after another. Evaluate first lets a queued job replace the idle
 * one, then samples the active job; when that job ends it advances and samples again, so one call
 * can pass through several short jobs. state_ carries the motion across: a sample writes it and
 * the next job's Begin reads it. The mutex covers the ring and the active handle, while sampling
 * runs outside it on a copied handle.
 */
#include "coordinated/planning/job_sequence.h"

JobSequence::~JobSequence() { mutex_.Destroy(); }

HRESULT JobSequence::Push(RtSharedPtr<IPathJob> job) {
    MutexHandleGuard guard(mutex_);
    return ring_.PushOrDrop(std::move(job)) ? S_OK_ : kHrRingFull;
}

RtSharedPtr<IPathJob> JobSequence::GetLastJob() {
    if (!ring_.Empty()) return ring_.Back();
    return active_;
}

RtSharedPtr<IPathJob> JobSequence::CopyActive() {
    MutexHandleGuard guard(mutex_);
    return active_;
}

HRESULT JobSequence::AdvanceJob(bool force) {
    MutexHandleGuard guard(mutex_);
    RtSharedPtr<IPathJob> next;
    const bool fromRing = !ring_.Empty();
    if (fromRing) {
        // Without force a planned job displaces only the idle job; a running one has to end first.
        if (!force && active_ && !ActiveIsIdle()) return S_OK_;
        next = ring_.Front();
    } else {
        if (!force) return S_OK_;
        next = idle_;
    }
    if (!next) return S_OK_;
    const HRESULT r = next->Begin(state_);
    if (r < 0) return r;
    // Taken out only once it has begun: a failing job stays planned.
    if (fromRing) ring_.Pop();
    // Time past a job's end goes to its successor: a 2.0 long job begun at 10.0 and asked for 12.3
    // leaves currentTime_ at 12.0, so the next job is sampled at 0.3.
    timeBase_ = currentTime_;
    active_ = std::move(next);
    return S_OK_;
}

SequenceResult JobSequence::Evaluate(double time) {
    SequenceResult out;
    HRESULT r = AdvanceJob(false);
    if (r < 0) {
        out.error = r;
        return out;
    }
    for (;;) {
        const RtSharedPtr<IPathJob> job = CopyActive();
        if (!job) {
            out.error = kHrJobFailed;
            return out;
        }
        const JobSample s = job->Sample(time - timeBase_, state_, 2);
        if (!s.valid) {
            out.error = s.error;
            return out;
        }
        currentTime_ = timeBase_ + s.time;
        if (s.ended) {
            if ((r = AdvanceJob(true)) < 0) {
                out.error = r;
                return out;
            }
            continue;
        }
        out.valid = true;
        out.info = job.Get() == static_cast<IPathJob*>(idle_.Get()) ? IdleJobInfo() : s.info;
        return out;
    }
}

void JobSequence::AbortAllAndHold(int32_t errorId, const PositionSet& positions) {
    while (!ring_.Empty()) ring_.Pop()->Abort(errorId);
    if (active_ && !ActiveIsIdle()) active_->Abort(errorId);
    active_.Reset();
    if (idle_)
        idle_->HoldPositions(positions);
    else
        idle_ = MakeIdleJob(nullptr, positions);
    active_ = idle_;
    // The next job begins from the held position (an empty state would have
    // it hold nothing).
    state_ = idle_->Motion();
}
