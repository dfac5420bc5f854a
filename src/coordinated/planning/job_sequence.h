// Path jobs run strictly one after the other: the preparation task appends,
// the execution task evaluates once per cycle, and when nothing is left the
// idle standstill job holds the last position. Each job is sampled at its
// local time (planner time minus the time base at which it began).
#pragma once

#include <cstdint>

#include "coordinated/planning/path_jobs.h"
#include "runtime/containers/rt_ring.h"
#include "runtime/services/mutex_handle.h"

inline constexpr HRESULT kHrRingFull = Hr(0x98118144u);

struct SequenceResult {
    bool valid = false;
    JobInfo info;
    HRESULT error = S_OK_;
};

class JobSequence {
public:
    JobSequence() = default;
    ~JobSequence();
    JobSequence(const JobSequence&) = delete;
    JobSequence& operator=(const JobSequence&) = delete;

    // The state is left in State(); jobs are sampled up to acceleration.
    SequenceResult Evaluate(double time);
    HRESULT Push(RtSharedPtr<IPathJob> job);

    // ---- The caller holds Mutex() ----
    RtSharedPtr<IPathJob> GetLastJob();
    void AbortAllAndHold(int32_t errorId, const PositionSet& positions);
    // Grows the ring (never shrinks), the oldest job first.
    void Reserve(uint64_t capacity) { ring_.SetSize(capacity); }
    RtRing<RtSharedPtr<IPathJob>>& Ring() { return ring_; }
    const RtSharedPtr<IPathJob>& Active() const { return active_; }
    bool ActiveIsIdle() const { return active_.Get() == static_cast<IPathJob*>(idle_.Get()); }

    MutexHandle& Mutex() { return mutex_; }
    const CMotionState& State() const { return state_; }
    double CurrentTime() const { return currentTime_; }
    double TimeBase() const { return timeBase_; }

private:
    HRESULT AdvanceJob(bool force);
    RtSharedPtr<IPathJob> CopyActive();

    CMotionState state_;
    double currentTime_ = 0;
    RtSharedPtr<IPathJob> active_;
    RtSharedPtr<StandstillJob> idle_;
    RtRing<RtSharedPtr<IPathJob>> ring_;
    MutexHandle mutex_{};
    double timeBase_ = 0;
};

// Holds a MutexHandle for a scope.
class MutexHandleGuard {
public:
    explicit MutexHandleGuard(MutexHandle& m) : m_(m) { m_.Lock(); }
    ~MutexHandleGuard() { m_.Unlock(); }
    MutexHandleGuard(const MutexHandleGuard&) = delete;
    MutexHandleGuard& operator=(const MutexHandleGuard&) = delete;

private:
    MutexHandle& m_;
};
