/*
 * Turns queued path items into jobs and samples them in sequence. EnqueueCommand only stores an
 * item; ProcessCommands later plans it, so errors in planning show up there and in the item's
 * status. A move or dwell starts at the end state of the last job, which is why items are planned
 * strictly in queue order. A halt adds no job but reshapes the active one and those waiting behind
 * it. Configure sizes both containers and comes before the first item.
 */
#include "coordinated/planning/buffered_path_planner.h"

#include <cmath>

BufferedPathPlanner::~BufferedPathPlanner() = default;

// Waiting items and planned jobs are aborted before the capacities change, and the sequence then
// holds at start. settings_ is assigned first because both capacities are read from it.
HRESULT BufferedPathPlanner::Configure(const PositionSet& start, const PathPlannerSettings& settings,
                                       const PathPlannerOptions& options) {
    settings_ = settings;
    options_ = options;
    queue_.AbortAll(kHrPlannerEmptyItem);
    MutexHandleGuard guard(jobs_.Mutex());
    jobs_.AbortAllAndHold(kHrPlannerEmptyItem, start);
    queue_.Resize(settings_.jobCapacity);
    jobs_.Reserve(settings_.jobCapacity);
    return S_OK_;
}

HRESULT BufferedPathPlanner::EnqueueCommand(RtSharedPtr<IPathItem> item) {
    // An empty pointer must not enter the queue: ProcessCommands takes one as the sign that the
    // queue is empty.
    if (!item) return kHrPlannerEmptyItem;
    return queue_.Push(std::move(item));
}

void BufferedPathPlanner::AbortAll(int32_t errorId, const PositionSet& standstill) {
    queue_.AbortAll(errorId);
    MutexHandleGuard guard(jobs_.Mutex());
    jobs_.AbortAllAndHold(errorId, standstill);
}

// Plans at most commandsPerCycle items, which bounds the work of one call. Jobs planned before a
// failing item stay in the sequence.
HRESULT BufferedPathPlanner::ProcessCommands() {
    for (uint32_t i = 0; i < settings_.commandsPerCycle; ++i) {
        const RtSharedPtr<IPathItem> item = queue_.PopFront();
        if (!item) return S_OK_;
        HRESULT r = S_OK_;
        switch (item->GetKind()) {
        case kPathItemMove:
            r = PlanSequencePathMove(PathItemAs<PathItem>(item));
            break;
        case kPathItemDwell:
            r = PlanSequenceDwell(static_cast<const DwellItem&>(*item));
            break;
        case kPathItemHalt:
            r = PlanHalt(static_cast<const HaltItem&>(*item));
            break;
        default:
            r = kHrModeUnsupported;
        }
        if (r < 0) {
            CompleteStatus(item->status, r);
            // The items behind a failed one counted on its end position, so they are dropped with
            // it.
            queue_.AbortAll(0);
            return r;
        }
    }
    return S_OK_;
}

HRESULT BufferedPathPlanner::PlanSequencePathMove(const RtSharedPtr<PathItem>& item) {
    if (item->IsAborting() || item->element.BufferMode() != kPathBufferBuffered ||
        item->element.TransitionMode() != kTransitionNone)
        return kHrPathKindUnsupported;
    if (!item->pathDescriptor.chart) return kHrPlannerEmptyItem;
    PositionSet start;
    {
        // The lock covers only the reading of the end state; the geometry below is built without
        // it.
        MutexHandleGuard guard(jobs_.Mutex());
        const RtSharedPtr<IPathJob> last = jobs_.GetLastJob();
        if (!last || !last->GetEndState(start)) return kHrPathKindUnsupported;
    }
    RtSharedPtr<PathSegmentCore> core = MakePooledShared<PathSegmentCore>(&segmentPool_);
    core->OfferLinearTable(MakePooledShared<ArcLengthTable>(&lengthTablePool_));
    RtSharedPtr<PositionTable> table = MakePooledShared<PositionTable>(&geometryPool_);
    HRESULT r = BuildPathSegment(*item, start, options_, *core, std::move(table), logger_);
    // A move without length becomes a dwell with the same status and id, so the command still
    // passes through the sequence as a job.
    if (r == kHrPathWithoutLength) {
        DwellItem dwell;
        dwell.status = item->status;
        dwell.elementId = item->element.ElementId();
        return PlanSequenceDwell(dwell);
    }
    if (r < 0) return r;
    // The item's own limits as they are: none is made from the element here.
    PathLimitPair limits;
    limits.outer = item->maximumLimit;
    limits.SetMoveLimits(RtSharedPtr<DynLimit>(item->combinedLimit));
    RtSharedPtr<PathMotionJob> job =
        MakePooledShared<PathMotionJob>(&jobPool_, item->element.ElementId(), item->status, nullptr);
    // Planning comes before Push, so a job that cannot be planned does not enter the sequence.
    if ((r = job->PlanFromRest(RtSharedPtr<IPathGeometry>(core), std::move(limits), 1)) < 0) return r;
    job->pathItem = item;
    return jobs_.Push(std::move(job));
}

HRESULT BufferedPathPlanner::PlanSequenceDwell(const DwellItem& item) {
    // NaN needs its own test because NaN < 0 is false; a duration of 0 is accepted.
    if (std::isnan(item.duration) || item.duration < 0) return kHrPlannerBadArgument;
    if (item.aborting) return kHrPathKindUnsupported;
    PositionSet start;
    {
        MutexHandleGuard guard(jobs_.Mutex());
        const RtSharedPtr<IPathJob> last = jobs_.GetLastJob();
        if (!last || !last->GetEndState(start)) return kHrPlannerEmptyItem;
    }
    return jobs_.Push(MakePooledShared<StandstillJob>(&jobPool_, start, item.elementId, item.status, item.duration));
}

// The stop of the active job at its local time; while it does not rest there,
// the braking continues into the following path jobs. The job that ends at
// rest carries the halt's status, everything after it is aborted.
HRESULT BufferedPathPlanner::PlanHalt(const HaltItem& item) {
    // Held to the end, since the active job and the ring behind it are changed together.
    MutexHandleGuard guard(jobs_.Mutex());
    RtRing<RtSharedPtr<IPathJob>>& ring = jobs_.Ring();
    const RtSharedPtr<IPathJob> active = jobs_.Active();
    // Nothing moves, so the halt is done at once and the waiting jobs are aborted.
    if (!active || jobs_.ActiveIsIdle()) {
        while (!ring.Empty()) ring.Pop()->Abort(0);
        SetStatusState(item.status, kCommandDone, 0);
        return S_OK_;
    }
    const double local = jobs_.CurrentTime() - jobs_.TimeBase();
    IPathJob* rest = active.Get();
    // Counts the waiting jobs that the braking runs through.
    uint64_t kept = 0;
    if (active->GetKind() == kJobPathMotion) {
        auto* job = static_cast<PathMotionJob*>(active.Get());
        bool atRest = false;
        HRESULT r = job->PlanStop(local > 0 ? local : 0.0, atRest, item.deceleration, item.jerk, item.factor);
        if (r < 0) return r;
        // Each following job takes over the exit velocity and acceleration at its own position 0.
        // The chain ends at rest, at the end of the ring or at the first job that is not a path
        // motion.
        while (!atRest && kept < ring.Count() && ring.At(kept)->GetKind() == kJobPathMotion) {
            auto* next = static_cast<PathMotionJob*>(ring.At(kept).Get());
            const MotionState1D exit = job->ExitState();
            if ((r = next->PlanStopFrom({exit.velocity, exit.acceleration, 0.0}, atRest, item.deceleration,
                                        item.jerk, item.factor)) < 0)
                return r;
            job = next;
            rest = next;
            ++kept;
        }
    } else {
        // Cutting the duration to the time already spent ends the standstill now.
        static_cast<StandstillJob*>(active.Get())->SetDuration(local > 0 ? local : 0.0);
    }
    // The jobs the braking runs through go round to the back in order; the
    // ones behind the rest are aborted.
    const uint64_t n = ring.Count();
    // n is fixed beforehand because the loop changes the count. With B, C, D waiting and kept = 1,
    // B goes to the back, C and D are aborted, and B remains. Each push follows a pop, so a slot
    // is free.
    for (uint64_t i = 0; i < n; ++i) {
        RtSharedPtr<IPathJob> job = ring.Pop();
        if (i < kept)
            ring.PushOrDrop(std::move(job));
        else
            job->Abort(0);
    }
    // rest is still valid here: it is the active job, held by active, or a kept job back in the
    // ring.
    if (item.status.status) rest->AttachCommandStatus(item.status);
    return S_OK_;
}

HRESULT BufferedPathPlanner::Evaluate(CMotionState& state, double time, int) {
    const SequenceResult s = jobs_.Evaluate(time);
    // On failure state and activeJobInfo_ keep their previous values.
    if (!s.valid) return s.error;
    state = jobs_.State();
    activeJobInfo_ = s.info;
    return S_OK_;
}

void BufferedPathPlanner::GetJobInfoList(JobInfoList& out, uint32_t) {
    for (GroupJobRecord& r : out.records) r = {};
    out.count = 0;
}
