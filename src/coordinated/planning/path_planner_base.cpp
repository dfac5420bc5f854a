/*
 * Turns queued path items into planned jobs and keeps the state that links them. Items enter
 * through EnqueueCommand; ProcessCommands takes out a limited number per call, and PlanItem turns
 * moves, dwells and blockers into jobs in jobRing_. The start of new work is the end of the newest
 * planned job, so items must be planned in the order in which they should run. jobMutex_ guards
 * the ring and activeJobLock_ the active job; where both are held, the mutex is taken first.
 * Configure has to come before planning, as it sizes the ring and supplies the idle job.
 */
#include "coordinated/planning/path_planner_base.h"

#include <cmath>

#include "motion/dynlimits/path_dyn_limit.h"

// ---- Item validation and dynamics -------------------------------------------------------------

HRESULT ValidatePathItem(const PathItem& item, const BlendItem* pending, TransitionChoice* choice) {
    const PathElementRef& e = item.element;
    // The first failing test decides the error: an item with both a bad velocity and a bad jerk
    // reports kHrBadVelocity.
    if (!IsValidDynamicsValue(e.Velocity())) return kHrBadVelocity;
    if (!IsValidDynamicsValue(e.Acceleration()) || !IsValidDynamicsValue(e.Deceleration()) ||
        !IsValidDynamicsValue(e.Jerk()))
        return kHrBadDynamics;
    // With a pending blend, the buffer mode, transition and parameter list come from the blend's
    // element, while the dynamics tested above are still the move's own.
    const PathElementRef& source = pending ? pending->element : e;
    const int16_t b = source.BufferMode();
    int16_t c = 0;
    // A pending blend is accepted only with kPathBufferBlendingPrevious; any other buffer mode
    // beside it ends in kHrBufferModeRefused.
    if (b == kPathBufferBlendingPrevious)
        c = source.TransitionMode();
    else if ((b == kPathBufferAborting || b == kPathBufferBuffered) && !pending)
        c = e.TransitionMode();
    else
        return kHrBufferModeRefused;
    // Without a pending blend, kPathBufferAborting may use any of the three transitions,
    // kPathBufferBuffered needs kTransitionNone, and kPathBufferBlendingPrevious needs one of the
    // two corner distances.
    const bool known = (c == kTransitionNone && !pending) || c == kTransitionCornerDistance ||
                       c == kTransitionCornerDistanceAdvanced;
    if (!known || (b == kPathBufferBuffered && c != kTransitionNone) ||
        (b == kPathBufferBlendingPrevious && c == kTransitionNone))
        return kHrTransitionRefused;
    // The -1 survives when the list is missing or has the wrong length, and ok() then refuses it.
    // A corner distance with {5} gives p = q = 5, the advanced one with {3, 4} gives p = 3 and q =
    // 4, and the advanced one with {5} alone ends in kHrTransitionParameters.
    double p = -1, q = -1;
    const double* list = nullptr;
    uint32_t n = 0;
    const bool listed = source.ReadList(path_element::kTransitionCount, path_element::kTransitionOffset, list, n);
    if (c == kTransitionNone) {
        p = q = 0;
    } else if (listed && c == kTransitionCornerDistance && n == 1) {
        p = q = list[0];
    } else if (listed && c == kTransitionCornerDistanceAdvanced && n == 2) {
        p = list[0];
        q = list[1];
    }
    auto ok = [](double x) { return std::isfinite(x) && x >= 0 && x < 1e200; };
    if (!ok(p) || !ok(q)) return kHrTransitionParameters;
    // The caller's choice is written on success only, so after a failure it still holds what it
    // held before.
    if (choice) *choice = {b, c, p, q};
    return S_OK_;
}

PathLimitPair FillDynamicsRequest(const PathElementRef& element, const RtSharedPtr<DynLimit>& combined,
                                  const RtSharedPtr<DynLimit>& maximum, FixedBlockPool* limitPool) {
    PathLimitPair pair;
    RtSharedPtr<DynLimit> move = combined;
    // A combined limit on the item takes precedence; the element's own four values are used only
    // when there is none.
    if (!move) {
        RtSharedPtr<PathXYZDynLimit> box = MakePooledShared<PathXYZDynLimit>(limitPool);
        // Lower bounds take the negated magnitudes: velocity 100, acceleration 500, deceleration
        // 400 and jerk 1000 give {0, 100, -400, 500, -1000, 1000}.
        box->limits = {0.0, element.Velocity(), -element.Deceleration(), element.Acceleration(), -element.Jerk(),
                       element.Jerk()};
        move = box;
    }
    pair.outer = maximum;
    pair.SetMoveLimits(std::move(move));
    return pair;
}

// ---- Construction and configuration -----------------------------------------------------------

PathPlannerBase::PathPlannerBase(McLogger* logger) : logger_(logger) { InitializeSpinLock(activeJobLock_); }

PathPlannerBase::~PathPlannerBase() {
    pendingPathOption_.Reset();
    jobMutex_.Destroy();
    DeleteSpinLock(activeJobLock_);
}

HRESULT PathPlannerBase::Configure(const PositionSet& start, const PathPlannerSettings& settings,
                                   const PathPlannerOptions& options) {
    // Written as a negated comparison so that NaN is refused along with zero and negative cycle
    // times.
    if (!(settings.executionCycleTime > 0) || !(settings.preparationCycleTime > 0)) return kHrPlannerBadArgument;
    settings_ = settings;
    options_ = options;
    // The old jobs are ended before the ring and the queue change size. On the first call idleJob_
    // may not exist yet, so an AbortAll override must cope with an empty one.
    AbortAll(kHrPlannerEmptyItem, start);
    {
        MutexHandleGuard guard(jobMutex_);
        jobRing_.SetSize(settings_.jobCapacity);
    }
    queue_.Resize(settings_.jobCapacity);
    if (idleJob_)
        idleJob_->HoldPositions(start);
    else
        idleJob_ = MakeIdleJob(&jobPool_, start);
    timeBase_ = 0;
    lastEvaluatedTime_ = 0;
    return ResetPlanning();
}

HRESULT PathPlannerBase::EnqueueCommand(RtSharedPtr<IPathItem> item) {
    if (!item) return kHrPlannerEmptyItem;
    // The hook runs before the push, while the item cannot yet be popped by ProcessCommands.
    PrepareCommand(item);
    return queue_.Push(std::move(item));
}

HRESULT PathPlannerBase::ProcessCommands() {
    for (uint32_t i = 0; i < settings_.commandsPerCycle; ++i) {
        // A blend item uses up one of the cycle's commands although it yields no job; its move may
        // then be planned in a later call, with pendingPathOption_ bridging the gap.
        const RtSharedPtr<IPathItem> item = queue_.PopFront();
        if (!item) return S_OK_;
        const HRESULT r = PlanItem(item);
        if (r < 0) {
            // A failed item ends with its own error and the items still queued behind it are
            // aborted with 0. Jobs planned earlier are not touched here.
            CompleteStatus(item->status, r);
            queue_.AbortAll(0);
            return r;
        }
    }
    return S_OK_;
}

HRESULT PathPlannerBase::PlanItem(const RtSharedPtr<IPathItem>& item) {
    switch (item->GetKind()) {
    case kPathItemMove: {
        const HRESULT r = PlanPathMove(PathItemAs<PathItem>(item));
        // A blend applies to a single move, so it is dropped whether planning succeeded or failed;
        // otherwise the next move would inherit it.
        pendingPathOption_.Reset();
        return r;
    }
    case kPathItemDwell:
        return PlanDwell(static_cast<const DwellItem&>(*item));
    case kPathItemBlocker:
        return PlanBlocker(static_cast<BlockerItem&>(*item));
    case kPathItemHalt: {
        const auto& h = static_cast<const HaltItem&>(*item);
        return Halt(h.status, h.deceleration, h.jerk, h.factor);
    }
    case kPathItemBlend:
        // Kept until the next move uses it. A second blend before that move replaces the first.
        pendingPathOption_ = PathItemAs<BlendItem>(item);
        return S_OK_;
    default:
        return kHrModeUnsupported;
    }
}

// ---- Jobs --------------------------------------------------------------------------------------

HRESULT PathPlannerBase::PushJob(RtSharedPtr<IPathJob> job) {
    MutexHandleGuard guard(jobMutex_);
    return jobRing_.PushOrDrop(std::move(job)) ? S_OK_ : kHrRingFull;
}

void PathPlannerBase::AbortPlannedJobs(int32_t errorId) {
    MutexHandleGuard guard(jobMutex_);
    while (!jobRing_.Empty()) jobRing_.Pop()->Abort(errorId);
}

RtSharedPtr<IPathJob> PathPlannerBase::GetActiveOrIdleJob() {
    {
        RtSpinLockGuard guard(activeJobLock_);
        if (activeJob_) return activeJob_;
    }
    // Read after the spin lock is released; the lock covers only the handle of the active job.
    return idleJob_;
}

bool PathPlannerBase::PreviewState(double time, CMotionState& state) {
    MutexHandleGuard guard(jobMutex_);
    RtSharedPtr<IPathJob> job = ActiveJobCopy();
    if (!job) {
        // Idle: at rest for as long as nothing is planned or queued.
        if (jobRing_.Count() != 0 || queue_.Count() != 0 || !idleJob_) return false;
        return idleJob_->Evaluate(0, state, 3) >= 0;
    }
    // Walks the jobs end to end. With timeBase_ 10, an active job of 2 s and a planned one of 3 s,
    // time 14 lies 4 s in, beyond the first job; start becomes 12 and the second job is evaluated
    // at 2. A time exactly on a joint reads the end of the earlier job.
    double start = timeBase_;
    for (uint64_t next = 0;; ++next) {
        if (!PreviewKnowsJob(*job, next == 0)) return false;
        const double d = job->GetDuration();
        if (time - start <= d) return job->Evaluate(time - start, state, 3) >= 0;
        start += d;
        // Past the last job the path counts as resting at its end, but only with an empty queue,
        // since an item still waiting there could continue the motion.
        if (next >= jobRing_.Count()) return queue_.Count() == 0 && job->Evaluate(d, state, 3) >= 0;
        job = jobRing_.At(next);
    }
}

RtSharedPtr<IPathJob> PathPlannerBase::ActiveJobCopy() {
    RtSpinLockGuard guard(activeJobLock_);
    return activeJob_;
}

RtSharedPtr<IPathJob> PathPlannerBase::TakeActiveJob() {
    RtSpinLockGuard guard(activeJobLock_);
    return std::move(activeJob_);
}

void PathPlannerBase::SetActiveJob(RtSharedPtr<IPathJob> job) {
    // Declared outside the locked scope so that the old job's handle is released, and the job
    // possibly destroyed, after the spin lock is free again.
    RtSharedPtr<IPathJob> previous;
    {
        RtSpinLockGuard guard(activeJobLock_);
        previous = std::move(activeJob_);
        activeJob_ = std::move(job);
    }
}

RtSharedPtr<IPathJob> PathPlannerBase::GetLastPlannedJob() {
    {
        MutexHandleGuard guard(jobMutex_);
        if (!jobRing_.Empty()) return jobRing_.Back();
    }
    return GetActiveOrIdleJob();
}

void PathPlannerBase::GetStartStateForNewJob(PositionSet& out) {
    const RtSharedPtr<IPathJob> last = GetLastPlannedJob();
    PositionSet end;
    // Planning chains on ends, not on the current position: a second move queued during the first
    // starts where the first will stop. Without an end state the result is an empty set.
    if (last && last->GetEndState(end)) {
        AssignPositionSet(out, end);
        return;
    }
    PositionSet empty;
    AssignPositionSet(out, empty);
}

bool PathPlannerBase::IsStandingStill() {
    const RtSharedPtr<IPathJob> job = GetActiveOrIdleJob();
    if (!job) return false;
    // Only the active or idle job is asked; a move waiting in the ring does not change the answer.
    return job->GetKind() == kJobStandstill || job->GetKind() == kJobBlocker;
}

bool PathPlannerBase::ReleaseBlocker(uint32_t blockerId) {
    // Searches in running order: active job, ring, then queue. One call releases one blocker, so
    // of two with the same id the later one needs another call.
    jobMutex_.Lock();
    const RtSharedPtr<IPathJob> active = GetActiveOrIdleJob();
    if (active && active->GetKind() == kJobBlocker) {
        auto& b = static_cast<BlockerJob&>(*active);
        if (!b.Released() && b.BlockerId() == blockerId) {
            b.MarkReleased();
            // The blocker is cut to the time it has already run: with timeBase_ 10 and a last
            // evaluation at 12.5 its duration becomes 2.5, so it ends there and the next job can
            // follow.
            const double elapsed = lastEvaluatedTime_ - timeBase_;
            b.SetDuration(elapsed > 0 ? elapsed : 0.0);
            jobMutex_.Unlock();
            return true;
        }
    }
    for (uint64_t i = 0; i < jobRing_.Count(); ++i) {
        IPathJob& job = *jobRing_.At(i);
        if (job.GetKind() != kJobBlocker) continue;
        auto& b = static_cast<BlockerJob&>(job);
        if (b.Released() || b.BlockerId() != blockerId) continue;
        b.MarkReleased();
        // This blocker has not begun, so it shrinks to no time at all and its command is reported
        // done right away.
        b.SetDuration(0.0);
        SetStatusState(b.Status(), kCommandDone, 0);
        // Computed under the lock because i loses its meaning once the ring changes. The lock is
        // dropped before the hook, so an override may take jobMutex_ itself, for example through
        // PushJob.
        const uint64_t position = jobRing_.Head() + jobRing_.Size() + i;
        jobMutex_.Unlock();
        OnBlockerReleased(position);
        return true;
    }
    jobMutex_.Unlock();
    return queue_.MarkBlockerReleased(blockerId);
}

// ---- Planning items into jobs -----------------------------------------------------------------

HRESULT PathPlannerBase::InternalHalt() {
    return Halt(StatusRef{}, kInternalHaltDeceleration, kInternalHaltJerk, kInternalHaltFactor);
}

HRESULT PathPlannerBase::PrepareSegment(const RtSharedPtr<PathItem>& item, RtSharedPtr<PathSegmentCore>& segment,
                                        bool& asDwell) {
    asDwell = false;
    segment = MakePooledShared<PathSegmentCore>(&segmentPool_);
    segment->OfferLinearTable(MakePooledShared<ArcLengthTable>(&lengthTablePool_));
    RtSharedPtr<PositionTable> table = MakePooledShared<PositionTable>(&geometryPool_);
    PositionSet start;
    GetStartStateForNewJob(start);
    HRESULT r = BuildPathSegment(*item, start, options_, *segment, std::move(table), logger_);
    // A move that goes nowhere still has a command to complete, so a dwell carrying the same
    // status takes its place. asDwell tells PlanPathMove that a job has already been planned and
    // no segment is to follow.
    if (r == kHrPathWithoutLength) {
        asDwell = true;
        DwellItem dwell;
        dwell.status = item->status;
        return PlanDwell(dwell);
    }
    return r;
}

HRESULT PathPlannerBase::PlanPathMove(const RtSharedPtr<PathItem>& item) {
    if (!item->pathDescriptor.chart) return kHrPlannerEmptyItem;
    TransitionChoice choice;
    // Validation comes before the halt, so a refused item does not stop the motion in progress.
    HRESULT r = ValidatePathItem(*item, pendingPathOption_.Get(), &choice);
    if (r < 0) return r;
    const bool aborting = choice.bufferMode == kPathBufferAborting;
    // The halt must precede PrepareSegment, which reads the start state from the newest job.
    if (aborting && (r = InternalHalt()) < 0) return r;
    RtSharedPtr<PathSegmentCore> segment;
    bool asDwell = false;
    r = PrepareSegment(item, segment, asDwell);
    if (r < 0 || asDwell) return r;
    // Validation lets neither case through with a pending blend, so passing an empty one loses
    // nothing.
    if (choice.bufferMode == kPathBufferBuffered || choice.transition == kTransitionNone)
        return PlanPathJobFromStandstill(item, segment, {});
    return AppendPathJob(item, segment, pendingPathOption_);
}

HRESULT PathPlannerBase::PlanDwell(const DwellItem& item) {
    // NaN needs its own test because it compares false with < 0.
    if (std::isnan(item.duration) || item.duration < 0) return kHrPlannerBadArgument;
    HRESULT r = S_OK_;
    if (item.aborting && (r = InternalHalt()) < 0) return r;
    PositionSet start;
    GetStartStateForNewJob(start);
    return PushJob(MakePooledShared<StandstillJob>(&jobPool_, start, item.elementId, item.status, item.duration));
}

HRESULT PathPlannerBase::PlanBlocker(BlockerItem& item) {
    HRESULT r = S_OK_;
    if (item.aborting && (r = InternalHalt()) < 0) return r;
    // Released while still queued: the command is done without a job, though an aborting item has
    // by now halted the motion.
    if (item.released) {
        SetStatusState(item.status, kCommandDone, 0);
        return S_OK_;
    }
    PositionSet start;
    GetStartStateForNewJob(start);
    return PushJob(MakePooledShared<BlockerJob>(&jobPool_, start, item.blockerId, item.elementId, item.status));
}

HRESULT PathPlannerBase::PlanPathJob(const RtSharedPtr<PathItem>& item, const RtSharedPtr<IPathGeometry>& path,
                                     const RtSharedPtr<BlendItem>& blend, RtSharedPtr<PathMotionJob>& job) {
    job = MakePooledShared<PathMotionJob>(&jobPool_, item->element.ElementId(), item->status, &limitPool_);
    PathLimitPair limits = FillDynamicsRequest(item->element, item->combinedLimit, item->maximumLimit, &limitPool_);
    const HRESULT r = job->PlanFromRest(path, std::move(limits),
                                        settings_.startPlannerOption);
    // On failure the caller's handle is emptied, so a job without a plan cannot be pushed by
    // mistake.
    if (r < 0) {
        job.Reset();
        return r;
    }
    // The job keeps owning handles on its item and blend, so both live at least as long as the job
    // does.
    RtSharedPtr<IPathItem> self = item->self.LockOrRaise();
    job->pathItem = PathItemAs<PathItem>(self);
    job->blendItem = blend;
    return S_OK_;
}

HRESULT PathPlannerBase::PlanPathJobFromStandstill(const RtSharedPtr<PathItem>& item,
                                                   const RtSharedPtr<PathSegmentCore>& segment,
                                                   const RtSharedPtr<BlendItem>& blend) {
    RtSharedPtr<PathMotionJob> job;
    const HRESULT r = PlanPathJob(item, RtSharedPtr<IPathGeometry>(segment), blend, job);
    if (r < 0) return r;
    if (blend && blend->status.status) {
        RtSharedPtr<ForwardingCommandStatus> f = MakeCombinedStatus();
        // Both parents are set before the job adopts the combined status; afterwards job->Status()
        // would return the combined status itself and it would become its own parent.
        f->SetParent(0, job->Status());
        f->SetParent(1, blend->status);
        job->AdoptStatus(StatusRef{RtSharedPtr<CommandStatus>(f), 0});
    }
    return PushJob(std::move(job));
}

RtSharedPtr<ForwardingCommandStatus> PathPlannerBase::MakeCombinedStatus() {
    return MakePooledShared<ForwardingCommandStatus>(&statusPool_, StatusRef{});
}

void PathPlannerBase::LinkBlendStatuses(IPathJob& first, IPathJob& blend, IPathJob& second) {
    // Slot 0 of x and y belongs to the path job, slot 1 to the blend, and c passes the blend's
    // progress to slot 1 of both. When the first job ends, x still waits for the blend; y needs
    // the blend and the second job.
    RtSharedPtr<DualCommandStatus> x = MakePooledShared<DualCommandStatus>(&statusPool_, first.Status());
    first.AdoptStatus(StatusRef{RtSharedPtr<CommandStatus>(x), 0});
    RtSharedPtr<DualCommandStatus> y = MakePooledShared<DualCommandStatus>(&statusPool_, second.Status());
    second.AdoptStatus(StatusRef{RtSharedPtr<CommandStatus>(y), 0});
    RtSharedPtr<ForwardingCommandStatus> c = MakePooledShared<ForwardingCommandStatus>(
        &statusPool_, StatusRef{RtSharedPtr<CommandStatus>(x), 1}, StatusRef{RtSharedPtr<CommandStatus>(y), 1});
    blend.AdoptStatus(StatusRef{RtSharedPtr<CommandStatus>(c), 0});
}

void PathPlannerBase::PutJobRecord(JobInfoList& out, IPathJob& job, double elapsed, uint8_t flag) {
    const JobInfo info = job.GetInfo(elapsed);
    // The index is not checked here: the caller must keep out.count below kMaxJobRecords.
    GroupJobRecord& r = out.records[out.count++];
    r = {};
    r.jobId = info.id;
    r.active = flag;
    r.remainingLength = info.remainingLength;
    r.remainingTime = info.remainingTime;
}

PathLimitPair CopyLimits(const PathLimitPair& from) {
    PathLimitPair pair;
    pair.outer = from.outer;
    // The explicit copy of the handle leaves the source pair intact; both pairs then share the
    // same limit objects.
    pair.SetMoveLimits(RtSharedPtr<DynLimit>(from.move));
    return pair;
}
