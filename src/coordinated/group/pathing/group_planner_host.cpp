/*
 * Moves the group along its planned path by keeping two clocks: real time, taken from the cycle's
 * timestamp, and path time, which the override ramp derives from it. A cycle turns real time into
 * path time, evaluates the planner there, rescales the derivatives by the ramp's rate, adds
 * tracking, and refreshes the state set, position set, job info and status that the next cycle
 * starts from. Configuration has to come first: the layout supplies the charts and counts, the
 * limits fill the variants and the maxima for the ramp check, and starting seeds the state and
 * selects the planner. After a successful selection either base_ or buffered_ is set, and the
 * forwarding methods rely on that. Limit handles are swapped under a spin lock, while moving
 * planned jobs needs the planner mutex.
 */
#include "coordinated/group/pathing/group_planner_host.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "coordinated/group/pathing/limit_variants.h"
#include "motion/dynlimits/container_dyn_limit.h"
#include "motion/dynlimits/path_dyn_limit.h"
#include "runtime/module/mc_logger.h"
#include "runtime/services/fatal.h"

namespace {
namespace group_planner_host_detail {

VariantLayout VariantLayoutOf(const GroupLayout& l) {
    return {l.mcsChart, l.acsChart, l.mcsCount, l.auxCount, l.acsCount};
}

// Position, velocity and acceleration are enough for setpoints. The ramp check evaluates with
// order 3 instead, because it also needs the path's jerk.
constexpr int kEvaluationOrder = 2;

}  // namespace group_planner_host_detail
}  // namespace

using namespace group_planner_host_detail;

// Builds the index with the same bit order in which SetPlannerDynamics fills the variants, so the
// two must change together. An explicit velocity and deceleration give 1 | 4 = 5.
uint32_t ExplicitDynamicsIndex(double v, double a, double d, double j) {
    return (IsExplicitDynamicsValue(v) ? 1u : 0u) | (IsExplicitDynamicsValue(a) ? 2u : 0u) |
           (IsExplicitDynamicsValue(d) ? 4u : 0u) | (IsExplicitDynamicsValue(j) ? 8u : 0u);
}

GroupPlannerHost::GroupPlannerHost(McLogger* logger, MutexHandle* plannerMutex)
    : logger_(logger), plannerMutex_(plannerMutex) {
    InitializeSpinLock(limitsLock_);
    InitializeSpinLock(haltLock_);
    // The planner's block holds its pools (segments, position tables, jobs):
    // written through here, with the group, so that the first path planned
    // finds its storage in place.
    plannerPool_.ZeroFreeBlocks();
    limitPool_.ZeroFreeBlocks();
    itemPool_.ZeroFreeBlocks();
    // No planner exists yet, so the busy test in SelectPlanner is skipped and neither job info nor
    // tracking is consulted. A failure is raised because a constructor has no result to return.
    if (const HRESULT hr = SelectPlanner(kPlannerSegmentBlend); hr < 0) KyRaise(uint32_t(hr), 0, 0, nullptr);
}

// The planner goes back while its pool still exists, and the spin locks are deleted last, after
// the handles they guard have been dropped.
GroupPlannerHost::~GroupPlannerHost() {
    ReleasePlanners();
    for (RtSharedPtr<DynLimit>& v : variants_) v.Reset();
    positionLimits_.Reset();
    haltStatus_ = StatusRef{};
    DeleteSpinLock(haltLock_);
    DeleteSpinLock(limitsLock_);
}

// base_ shares ownership with blend_ or super_, so both handles must go before the planner is
// destroyed and its block returns to the pool.
void GroupPlannerHost::ReleasePlanners() {
    base_.Reset();
    blend_.Reset();
    super_.Reset();
    buffered_.Reset();
}

// ---- the planner in use ---------------------------------------------------------------

HRESULT GroupPlannerHost::PlannerEvaluate(CMotionState& state, double t) {
    // A null base_ means that the buffered planner is in use; buffered_ is then dereferenced
    // without a test, here and in the other forwarding methods.
    return base_ ? base_->Evaluate(state, t, kEvaluationOrder) : buffered_->Evaluate(state, t, kEvaluationOrder);
}
bool GroupPlannerHost::PlannerStanding() { return base_ ? base_->IsStandingStill() : buffered_->IsStandingStill(); }
JobInfo GroupPlannerHost::PlannerJobInfo() { return base_ ? base_->GetActiveJobInfo() : buffered_->GetActiveJobInfo(); }
bool GroupPlannerHost::PlannerResetTimeBase() {
    return base_ ? base_->ResetTimeBaseIfIdle() : buffered_->ResetTimeBaseIfIdle();
}
HRESULT GroupPlannerHost::PlannerEnqueue(RtSharedPtr<IPathItem> item) {
    return base_ ? base_->EnqueueCommand(std::move(item)) : buffered_->EnqueueCommand(std::move(item));
}
void GroupPlannerHost::PlannerAbortAll(int32_t errorId, const PositionSet& standstill) {
    if (base_)
        base_->AbortAll(errorId, standstill);
    else
        buffered_->AbortAll(errorId, standstill);
}

// Refuses while a job is active or tracking objects. The selector is checked before anything is
// released, so a busy or unknown-selector result leaves the present planner in place.
HRESULT GroupPlannerHost::SelectPlanner(uint16_t selector) {
    // Idleness is read from jobInfo_, the copy taken by the last cycle, and not from the planner
    // itself.
    if ((base_ || buffered_) && (!jobInfo_.idle || !tracking_->AllowsPlannerChange())) return kHrHostPlannerBusy;
    if (selector != kPlannerSegmentBlend && selector != kPlannerSuperposition && selector != kPlannerBuffered)
        return kHrHostSelector;
    // Released first, so that the one block is free again.
    ReleasePlanners();
    if (selector == kPlannerSegmentBlend) {
        // The typed handle is kept beside base_ because ShiftAllJobs is called through it, and
        // because a set blend_ marks the default planner.
        blend_ = MakePooledShared<SegmentBlendPathPlanner>(&plannerPool_, logger_);
        base_ = blend_;
    } else if (selector == kPlannerSuperposition) {
        super_ = MakePooledShared<SuperpositionPathPlanner>(&plannerPool_, logger_);
        base_ = super_;
    } else
        buffered_ = MakePooledShared<BufferedPathPlanner>(&plannerPool_, logger_);
    selector_ = selector;
    return S_OK_;
}

// ---- configuration ----------------------------------------------------------------------

HRESULT GroupPlannerHost::SetUpVariant(uint32_t i) {
    RtSharedPtr<DynLimit> fresh;
    // Built before the lock is taken, so that a failure leaves the old variant in place and the
    // creation does not lengthen the locked section.
    if (const HRESULT hr = MakeLimitVariant(VariantLayoutOf(options_), fresh); hr < 0) return hr;
    // Readers keep the object they copied; the handle swap is what they race.
    RtSpinLockGuard guard(limitsLock_);
    variants_[i] = std::move(fresh);
    return S_OK_;
}

// Stores the layout before creating the variants, since SetUpVariant reads options_. A non-null
// options_.mcsChart later serves as the sign that the host is configured.
HRESULT GroupPlannerHost::ConfigurePlanner(const GroupLayout& layout) {
    if (!layout.mcsChart) return kHrHostNoChart;
    options_ = layout;
    // All sixteen are created from the same layout; they differ in their values once
    // SetPlannerDynamics has loaded them.
    for (uint32_t i = 0; i < kDynLimitVariants; ++i)
        if (const HRESULT hr = SetUpVariant(i); hr < 0) return hr;
    mcsDescriptor_ = StateDescriptor{};
    mcsDescriptor_.chart = layout.mcsChart;
    mcsDescriptor_.additionalAxisCount = layout.auxCount;
    tracking_->SetChart(layout.mcsChart);
    return S_OK_;
}

HRESULT GroupPlannerHost::SetPlannerDynamics(const DynamicLimits* defaults, const DynamicLimits* maxima,
                                             uint32_t count) {
    if (!options_.mcsChart) return kHrHostNoChart;
    const uint32_t n = options_.Total();
    // Surplus records are accepted and ignored; the upper bound protects the fixed arrays records
    // and maxima_.
    if (count < n || n > kMaxGroupCoordinates) return kHrGroupCountMismatch;
    LimitSet records[kMaxGroupCoordinates];
    // Kept apart from the variants because CompositionHolds compares the ramped motion with the
    // plain maxima, whatever limits a job was planned with.
    for (uint32_t j = 0; j < n; ++j) maxima_[j] = maxima[j];
    maximaCount_ = n;
    for (uint32_t i = 0; i < kDynLimitVariants; ++i) {
        for (uint32_t j = 0; j < n; ++j) {
            const DynamicLimits& d = defaults[j];
            const DynamicLimits& m = maxima[j];
            // A set bit takes the maximum, a clear one the default. Variant 5 (binary 0101) has
            // maximum velocity and deceleration with default acceleration and jerk; variant 0 is
            // all defaults and variant 15 all maxima.
            records[j] = {(i & 1) ? m.velocity : d.velocity, (i & 2) ? m.acceleration : d.acceleration,
                          (i & 4) ? m.deceleration : d.deceleration, (i & 8) ? m.jerk : d.jerk};
        }
        // A variant that a queued or planned item holds is replaced, never
        // changed: every holder keeps the limits it was planned with.
        if (!variants_[i] || variants_[i].UseCount() != 1)
            if (const HRESULT hr = SetUpVariant(i); hr < 0) return hr;
        if (const HRESULT hr = LoadLimitVariant(*variants_[i], VariantLayoutOf(options_), records); hr < 0) return hr;
    }
    return S_OK_;
}

void GroupPlannerHost::SetPositionLimits(const GroupPositionLimit* limits, uint32_t count) {
    // A new shared vector each time: items that hold the old one keep it
    // unchanged, new items take the new one.
    RtSharedPtr<PathPositionLimits> fresh = MakeShared<PathPositionLimits>();
    // Filled before it is published, so a reader that copies the handle under the lock finds a
    // complete list. A count of 0 publishes an empty list, not a null handle.
    for (uint32_t i = 0; i < count; ++i) fresh->pairs.PushBack(limits[i]);
    RtSpinLockGuard guard(limitsLock_);
    positionLimits_ = std::move(fresh);
}

// Restarts path time at now and puts the start position into the state set, position set and
// motion state alike. The start must not be positionSet_ itself, whose entries are destroyed
// before the copy is made.
HRESULT GroupPlannerHost::StartPlanner(int64_t now, const PositionSet& start, uint16_t selector,
                                       const PathPlannerSettings& settings, double rampTime) {
    timeOrigin_ = now;
    ramp_.ClearTimes();
    rampHeld_ = 0;
    MakeStateSetFromPositionSet(stateSet_, start);
    // The entries are destroyed by hand and the count cleared because the copy below constructs
    // new ones in the same storage.
    DestroyPositionSetEntries(positionSet_.entries, 0, positionSet_.entryCount);
    positionSet_.entryCount = 0;
    CopyConstructPositionSet(positionSet_, start);
    StateDescriptor d;
    if (start.entryCount > 0) d.chart = start.entries[0].chart;
    d.additionalAxisCount = uint32_t(start.additionalCount);
    motionState_ = CMotionState();
    SetStateDescriptor(motionState_, d);
    // The motion state holds the chart's coordinates first and the additional axes behind them:
    // with 3 chart values, additional axis 0 lands at index 3. Values beyond the state's size are
    // dropped.
    const uint64_t chartCount = start.entryCount > 0 ? start.entries[0].valueCount : 0;
    for (uint64_t i = 0; i < chartCount && i < motionState_.position.Count(); ++i)
        motionState_.position[i] = start.entries[0].values[i];
    for (uint64_t k = 0; k < start.additionalCount; ++k)
        if (chartCount + k < motionState_.position.Count())
            motionState_.position[chartCount + k] = start.additionalValues[k];
    // Must precede SelectPlanner, which would otherwise refuse as busy on account of a job from
    // before the restart. Tracking can still refuse.
    jobInfo_ = IdleJobInfo();
    if (const HRESULT hr = SelectPlanner(selector); hr < 0) return hr;
    lastEvalTime_ = now;
    // The ramp check divides by this time, so a missing or non-positive cycle falls back to 1 ms.
    cycleTime_ = settings.executionCycleTime > 0 ? settings.executionCycleTime : 0.001;
    // The result is held back so that the transform, tracking and ramp time are reset even when
    // Configure fails.
    const HRESULT result =
        base_ ? base_->Configure(positionSet_, settings, options_) : buffered_->Configure(positionSet_, settings, options_);
    transform_.Reset();
    tracking_->Reset();
    ramp_.rampTime = rampTime > 0 ? rampTime : 1.0;
    return result;
}

namespace {

// entries[1] (the joints) to the pose, then entries[0] from that pose.
HRESULT MachineStartFromJoints(PositionSet& positions) {
    // Expects entries[1] to be filled with its chart and joint values, and entries[0] to hold the
    // machine coordinates used as the reference.
    PositionSetEntry& acs = positions.entries[1];
    // The working configuration comes first because the conversion to a pose takes it as input
    // together with the joint values.
    HRESULT hr = ChartAnswerAsResult(acs.chart->GetConfigurationFromPositions(acs.values, &acs.context.working));
    if (hr < 0) return hr;
    const McsChartRequest request = MotionStateChartRequest(0);
    hr = acs.chart->FrameAdapter()->ToTargetPositions(&request, acs.values, &acs.context.working, &positions.pose);
    if (ChartAnswerFailed(hr)) return ChartAnswerAsResult(hr);
    // A copy, because entries[0] is the target of the update and its earlier values are the
    // reference for choosing the nearest solution.
    const PositionSetEntry written = positions.entries[0];
    return UpdatePositionSetEntryNear(positions.entries[0], positions, written);
}

}  // namespace

HRESULT GroupPlannerHost::StartPlanning(const GroupPlanningStart& start) {
    if (!start.layout) return kHrHostNoChart;
    const GroupLayout& layout = *start.layout;
    if (const HRESULT hr = ConfigurePlanner(layout); hr < 0) return hr;
    // Checked before any value is written: the position set has fixed arrays, and the start
    // entries are read up to the end of the layout.
    if (layout.mcsCount > kPositionSetEntryValues || layout.auxCount > kPositionSetAdditionalValues ||
        start.count < layout.Total())
        return kHrGroupCountMismatch;
    PositionSet positions;
    PositionSetEntry& mcs = positions.entries[0];
    mcs.chart = layout.mcsChart;
    for (uint32_t i = 0; i < layout.mcsCount; ++i) {
        // The scale applies to the machine coordinates alone; additional axes and joints are taken
        // as they are. Without a scale array the factor is 1.
        const double f = start.scale ? start.scale[i] : 1.0;
        mcs.values[i] = start.entries[i].position * f;
    }
    mcs.valueCount = layout.mcsCount;
    positions.entryCount = 1;
    for (uint32_t k = 0; k < layout.auxCount; ++k)
        positions.additionalValues[k] = start.entries[layout.mcsCount + k].position;
    positions.additionalCount = layout.auxCount;
    if (layout.acsChart && layout.acsCount > 0 && layout.acsCount <= kPositionSetEntryValues) {
        PositionSetEntry& acs = positions.entries[1];
        acs.chart = layout.acsChart;
        // The start entries run machine coordinates, additional axes, joints, the same order in
        // which EvaluatePath writes its setpoints.
        for (uint32_t i = 0; i < layout.acsCount; ++i)
            acs.values[i] = start.entries[layout.mcsCount + layout.auxCount + i].position;
        acs.valueCount = layout.acsCount;
        positions.entryCount = 2;
        // With a transformation the joints say where the group stands: the
        // machine coordinates follow from them, nearest to what the axes wrote.
        if (const HRESULT hr = MachineStartFromJoints(positions); hr < 0) return hr;
    }
    PathPlannerSettings settings;
    settings.jobCapacity = start.jobCapacity;
    settings.commandsPerCycle = start.commandsPerCycle;
    settings.startPlannerOption = start.startPlannerOption;
    settings.blendPlannerOption = start.blendPlannerOption;
    settings.executionCycleTime = start.metCycleTime;
    settings.preparationCycleTime = start.mptCycleTime;
    settings.plannerMode = start.plannerMode;
    // The planner mode names the corner blend segment (256, 258, 259); 0
    // (a caller outside a group) keeps the quintic.
    if (start.plannerMode != 0) settings.segmentKind = start.plannerMode;
    return StartPlanner(start.time, positions, start.plannerSelector, settings, start.rampTime);
}

// Position limits are published first and stay in force even if the dynamics are then refused. One
// count covers both arrays.
HRESULT GroupPlannerHost::SetAxisLimits(const GroupAxisLimits& limits) {
    SetPositionLimits(limits.positions, limits.count);
    return SetPlannerDynamics(limits.defaults, limits.maxima, limits.count);
}

void GroupPlannerHost::SetPlannerFlags(const uint8_t (&flags)[5]) { std::memcpy(plannerFlags_, flags, 5); }

// Without settleNow just the target changes, and EvaluatePathCycle makes the transition by a ramp.
// With it the ramp settles at once, and the speed factor follows without waiting for a cycle.
void GroupPlannerHost::SetOverride(double value, bool settleNow) {
    ramp_.targetRate = value;
    status_.targetRate = value;
    if (settleNow) {
        ramp_.Settle();
        speedFactor_ = value;
        status_.speedFactor = value;
    }
}

void GroupPlannerHost::AbortAll(int32_t errorId) {
    if (!options_.mcsChart) return;
    // The jobs are aborted onto the last evaluated position, passed as a copy of its own.
    PositionSet standstill(positionSet_);
    PlannerAbortAll(errorId, standstill);
}

HRESULT GroupPlannerHost::ProcessCommands() { return base_ ? base_->ProcessCommands() : buffered_->ProcessCommands(); }

uint32_t GroupPlannerHost::GetJobInfoList(GroupJobRecord* records, uint32_t capacity) {
    JobInfoList list;
    if (base_)
        base_->GetJobInfoList(list, capacity);
    else
        buffered_->GetJobInfoList(list, capacity);
    // Clamped again on this side, so records is not overrun should the list count more jobs than
    // were asked for.
    const uint32_t n = uint32_t(list.count < capacity ? list.count : capacity);
    for (uint32_t i = 0; i < n; ++i) records[i] = list.records[i];
    return n;
}

// ---- the override ramp ------------------------------------------------------------------

// The path runs at path time p(t): each coordinate's velocity is x' r, its
// acceleration x'' r^2 + x' r' and its jerk x''' r^3 + 3 x'' r r' + x' r''
// (x by path time, r = p'). The nominal ramp stands where that keeps the
// maxima; a longer one is taken where it does not, and the start is held
// while none up to the longest does.
bool GroupPlannerHost::StartRampWithinMaxima(double t) {
    constexpr double kGrowth = 1.5;
    constexpr int kLongest = 10;  // 1.5^10: about 58 times the nominal
    // A held start is tried again every 10 ms, not every cycle.
    constexpr double kRetry = 0.01;
    // The retry time counts from timeOrigin_, so whoever moves the origin must also clear
    // rampHeld_, or an old retry time could hold the ramp back for long.
    if (rampHeld_ && t < rampRetryAt_) return false;
    const double nominal = ramp_.NominalDuration();
    // Plans on a copy, so rejected candidates leave the running ramp untouched. With a nominal 1
    // s, k = 2 gives 2.25 s and k = 10 about 57.7 s.
    auto over = [&](int k) {
        OverrideRamp r = ramp_;
        r.ReplanOver(nominal * std::pow(kGrowth, k));
        return r;
    };
    OverrideRamp candidate = over(0);
    // Out of a standing rate the path ahead may be unknown (a superposed
    // blend), and no quartic ends at rate 1 with its rate jerk 0: waiting
    // would never end. There the unknown stretch is held to its worst case
    // within 1 %, the tolerance traces are judged by.
    rampUnknownSlack_ = 1.0;
    if (!RampHolds(candidate)) {
        // The longest is tried before any search: if even that one breaks a maximum, the shorter
        // ones need not be sampled.
        candidate = over(kLongest);
        if (!RampHolds(candidate) && ramp_.At(ramp_.lastTime).rate == 0) {
            rampUnknownSlack_ = 1.01;
            candidate = over(0);
            if (!RampHolds(candidate)) candidate = over(kLongest);
        }
        if (!RampHolds(candidate)) {
            rampHeld_ = 1;
            rampRetryAt_ = t + kRetry;
            return false;
        }
        // The shortest that holds, by halving the range of k (longer ramps
        // are gentler).
        int lo = 0, hi = kLongest;
        // The candidate follows hi, the shortest length found to hold so far. If 3 is the smallest
        // k that holds, the probes are 5 (holds), 2 (fails) and 3 (holds), which ends at 3.375
        // times the nominal. Four probes at most cover the range, which bounds the work within a
        // cycle.
        while (hi - lo > 1) {
            const int mid = (lo + hi) / 2;
            OverrideRamp r = over(mid);
            if (RampHolds(r)) {
                hi = mid;
                candidate = r;
            } else {
                lo = mid;
            }
        }
    }
    // The ramp in effect is replaced here and nowhere earlier, so a held start goes on with the
    // old one.
    ramp_ = candidate;
    rampHeld_ = 0;
    return true;
}

bool GroupPlannerHost::RampHolds(const OverrideRamp& ramp) {
    const double h = ramp.endTime - ramp.startTime;
    // Written as a negation so that a NaN length also counts as having nothing to sample.
    if (!(h > 0)) return true;
    // Samples a cycle apart, at most 128 of them, both ends included.
    const int n = std::clamp(int(std::ceil(h / cycleTime_)), 8, 128);
    // n intervals give n + 1 points. A 1 s ramp at a 1 ms cycle is cut to 128 intervals of about
    // 7.8 ms, while a 2 ms ramp still gets 8 intervals of 0.25 ms.
    for (int k = 0; k <= n; ++k)
        if (!CompositionHolds(ramp.OnRamp(h * k / n))) return false;
    return true;
}

// The buffered planner's jobs as the planner base previews its own: the
// active job, then the planned ones back to back, rest behind the last (a
// dwell or the idle job: rest while nothing follows).
bool GroupPlannerHost::PreviewSequence(double time) {
    if (!buffered_) return false;
    JobSequence& jobs = buffered_->Jobs();
    // Held for the whole walk, so that the ring and the active job stay consistent with each other
    // and with the time base.
    MutexHandleGuard guard(jobs.Mutex());
    RtSharedPtr<IPathJob> job = jobs.Active();
    if (!job) return false;
    RtRing<RtSharedPtr<IPathJob>>& ring = jobs.Ring();
    double start = jobs.TimeBase();
    for (uint64_t next = 0;; ++next) {
        if (job->GetKind() != kJobPathMotion) {
            // A job without path motion counts as known only if it is a standstill with nothing
            // queued behind it. Otherwise false makes the caller assume the worst case.
            if (next < ring.Count() || job->GetKind() != kJobStandstill) return false;
            return job->Evaluate(0, preview_, 3) >= 0;
        }
        const double d = job->GetDuration();
        // Durations are added up until the time falls inside a job. With a time base of 10 and
        // jobs of 2 s and 3 s, time 13.5 lies 3.5 s in, past the first job, and is read 1.5 s into
        // the second.
        if (time - start <= d) return job->Evaluate(time - start, preview_, 3) >= 0;
        start += d;
        // Beyond the last job its end state stands for everything that follows.
        if (next >= ring.Count()) return job->Evaluate(d, preview_, 3) >= 0;
        job = ring.At(next);
    }
}

bool GroupPlannerHost::CompositionHolds(const OverrideRampSample& s) {
    const double r = s.rate, r1 = s.rateChange, r2 = s.rateJerk;
    // The sample's position is path time. If the planner cannot tell the state there, the
    // worst-case branch below is used for every coordinate.
    const bool known = base_ ? base_->PreviewState(s.position, preview_) : PreviewSequence(s.position);
    // Machine coordinates and additional axes are checked; joints are not.
    const uint32_t n = std::min(maximaCount_, options_.mcsCount + options_.auxCount);
    constexpr double kSlack = 1 + 1e-9;
    // A limit that is zero, negative or NaN counts as no limit. The tiny slack keeps rounding from
    // rejecting a motion that lies exactly on its maximum.
    auto within = [](double value, double limit) { return !(limit > 0) || std::fabs(value) <= limit * kSlack; };
    for (uint32_t i = 0; i < n; ++i) {
        const DynamicLimits& m = maxima_[i];
        if (known && i < preview_.jerk.Count()) {
            const double x1 = preview_.velocity[i], x2 = preview_.acceleration[i], x3 = preview_.jerk[i];
            // With x' = 100, x'' = 0, r = 0.5 and r' = 2 the velocity is 50 and the acceleration
            // 200: a ramp accelerates the axis even where the path itself runs evenly.
            const double v = x1 * r, a = x2 * r * r + x1 * r1, j = x3 * r * r * r + 3 * x2 * r * r1 + x1 * r2;
            // Acceleration against the direction of motion is braking and is measured by the
            // deceleration limit.
            const double aLimit = a * v >= 0 ? m.acceleration : m.deceleration;
            // Never worse than the plan itself at rate 1.
            if (!within(v, std::fmax(m.velocity, std::fabs(x1))) || !within(a, std::fmax(aLimit, std::fabs(x2))) ||
                !within(j, std::fmax(m.jerk, std::fabs(x3))))
                return false;
        } else {
            // Unknown ahead: the path may use all of every maximum.
            const double A = std::fmax(m.acceleration, m.deceleration), k = rampUnknownSlack_;
            // With velocity 100 and A = 1000, rate 0.5 uses 250 of the acceleration and leaves
            // 750, so the rate may change by at most 7.5 per second. At rate 1 nothing is left,
            // which is why a slack of 1 admits no rate change there.
            if (!within(m.velocity * r, m.velocity) ||
                !within(A * r * r + m.velocity * std::fabs(r1), k * A) ||
                !within(m.jerk * r * r * r + 3 * A * r * std::fabs(r1) + m.velocity * std::fabs(r2), k * m.jerk))
                return false;
        }
    }
    return true;
}

// ---- the execution cycle ---------------------------------------------------------------

HRESULT GroupPlannerHost::EvaluatePathCycle(int64_t now) {
    // Subtracted as integers before the conversion to seconds, so a large absolute timestamp costs
    // no precision.
    const double t = double(now - timeOrigin_) / 1e9;
    OverrideRampSample r{0, 1, 0, 0};
    if (PlannerStanding()) {
        // Standing: path time runs with real time and the ramp stays settled.
        ramp_.Settle();
        rampHeld_ = 0;
        speedFactor_ = ramp_.targetRate;
        const double te = double(lastEvalTime_ - timeOrigin_) / 1e9;
        const double rest = jobInfo_.remainingTime;
        // The standstill ends within this cycle: path time runs one to one up to that moment, and
        // the ramp covers the remainder. With 1 ms of rest in a 4 ms cycle, the last 3 ms run at
        // the override rate.
        if (rest < t - te) {
            const double d = te + rest - ramp_.lastTime;
            ramp_.ShiftTimes(d);
            ramp_.lastTime = te + rest;
            ramp_.lastPosition += d;
            r = ramp_.Evaluate(t);
        } else {
            const double d = t - ramp_.lastTime;
            ramp_.ShiftTimes(d);
            ramp_.lastTime = t;
            ramp_.lastPosition += d;
            r = {ramp_.lastPosition, 1, 0, 0};
        }
    } else {
        // A successful start replaces ramp_ before Evaluate reads it; a held one keeps its present
        // rate for this cycle.
        r = ramp_.Pending() && !StartRampWithinMaxima(t) ? ramp_.Hold(t) : ramp_.Evaluate(t);
        speedFactor_ = r.rate;
    }
    if (!options_.mcsChart) return kHrHostNoChart;
    if (const HRESULT hr = PlannerEvaluate(motionState_, r.position); hr < 0) return hr;
    // Turns derivatives by path time into derivatives by real time. At a steady rate of 1 both are
    // equal and the step is skipped.
    if (r.rate != 1 || r.rateChange != 0 || r.rateJerk != 0)
        ReparametrizeMotionState(motionState_, r.rate, r.rateChange, r.rateJerk, kEvaluationOrder);
    // A halt completes once the override rate has come down to 0. The flag is a cheap first test;
    // the status itself is examined and taken under the lock.
    if (r.rate == 0 && haltPending_) {
        StatusRef taken;
        {
            RtSpinLockGuard guard(haltLock_);
            if (haltStatus_.status && haltStatus_.status->PrimaryState() == kCommandActive) {
                taken = std::move(haltStatus_);
                haltStatus_ = StatusRef{};
                haltPending_ = 0;
            }
        }
        if (taken.status) {
            const int32_t s = taken.status->PrimaryState();
            // The state is read again after the lock is released, so that a command already
            // finished or aborted is not overwritten.
            if (s != kCommandDone && s != kCommandAborted) taken.status->SetState(kCommandDone, 0, taken.slot);
            // positionSet_ still holds the previous cycle here, so the standstill is built from
            // the state just evaluated.
            PositionSet here(positionSet_);
            UpdatePositionSetFromMotionState(here, motionState_, positionSet_);
            PlannerAbortAll(0, here);
        }
    }
    const FrameState& f = motionState_.frame;
    const Vec3 p0 = f.pose.t;
    const Vec3 v = f.vel.v;
    const Vec3 w = f.vel.w;
    // Adds w × p to v, which gives the velocity of the frame's origin. With v = 0, w = (0, 0, 2)
    // and p = (3, 0, 0) the speed is 6. Tracking is applied afterwards and is not part of this
    // figure.
    const Vec3 u{v.x + w.y * p0.z - w.z * p0.y, v.y + w.z * p0.x - w.x * p0.z, v.z + w.x * p0.y - w.y * p0.x};
    pathVelocity_ = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
    // From here to the position set the order matters: tracking and the state update both use the
    // previous cycle's values as their reference, and those are overwritten last.
    if (const HRESULT hr = tracking_->ApplyToState(now, motionState_, speedFactor_, positionSet_); hr < 0) return hr;
    if (const HRESULT hr = UpdateStateSetFromMotionState(stateSet_, motionState_, stateSet_); hr < 0) return hr;
    AssignPositionSetFromStateSet(positionSet_, stateSet_);
    jobInfo_ = PlannerJobInfo();
    // The planner counts in path time: 2 s left at rate 0.5 are 4 s in real time. At rate 0 the
    // job would not end, so the largest double is reported; a remaining time of 0 stays 0.
    if (jobInfo_.remainingTime != 0)
        jobInfo_.remainingTime =
            r.rate != 0 ? jobInfo_.remainingTime / r.rate : std::numeric_limits<double>::max();
    // The planner's time base, the ramp's times and timeOrigin_ must restart together, or the next
    // cycle would evaluate the path at a wrong time.
    if (jobInfo_.idle && PlannerResetTimeBase()) {
        ramp_.ClearTimes();
        rampHeld_ = 0;
        timeOrigin_ = now;
    }
    lastEvalTime_ = now;
    status_.pathVelocity = pathVelocity_;
    status_.speedFactor = speedFactor_;
    status_.targetRate = ramp_.targetRate;
    status_.jobId = jobInfo_.id;
    status_.blending = jobInfo_.blend;
    status_.standing = jobInfo_.standing;
    status_.idle = jobInfo_.idle;
    status_.blockerId = jobInfo_.blockerId;
    status_.remainingTime = jobInfo_.remainingTime;
    status_.remainingDistance = jobInfo_.remainingLength;
    // Runs at most every tenth qualifying cycle. The lock is only tried, so the execution cycle
    // does not wait for its holder; on a miss the counter keeps its value and the next qualifying
    // cycle tries again.
    if (blend_ && options_.acsCount != 0 && tracking_->Tracking() && ++correctionCounter_ >= 10 &&
        plannerMutex_->TryLock()) {
        correctionCounter_ = 0;
        // Taken while the mutex is held, so that the displacement leaves tracking and enters the
        // transform and the jobs as one step.
        const Vec3 d = tracking_->TakeDisplacement();
        HRESULT hr = S_OK_;
        if (d.x != 0 || d.y != 0 || d.z != 0) {
            // Targets still to come map through the moved frame, planned ones
            // are moved: together they take over what the offset held.
            const double offset[3] = {d.x, d.y, d.z};
            if (transform_) transform_->ShiftOrigin(offset);
            hr = blend_->ShiftAllJobs(offset);
        }
        plannerMutex_->Unlock();
        return hr;
    }
    return S_OK_;
}

HRESULT GroupPlannerHost::EvaluatePath(int64_t time, AxisSetpointEntry* entries, uint32_t count) {
    if (const HRESULT hr = EvaluatePathCycle(time); hr < 0) return hr;
    const uint32_t mcsCount = options_.mcsCount, auxCount = options_.auxCount, acsCount = options_.acsCount;
    // With 3 machine coordinates, 1 additional axis and 6 joints the indices are 0 to 2, 3 and 4
    // to 9, so at least 10 entries are needed. The cycle has already been evaluated when a shorter
    // array is refused.
    if (count < mcsCount + auxCount + acsCount) return kHrGroupCountMismatch;
    for (uint32_t k = 0; k < auxCount && k < stateSet_.axisCount; ++k) {
        const CoordinateJet& j = stateSet_.axes[k];
        entries[mcsCount + k].position = j.pos;
        entries[mcsCount + k].velocity = j.vel;
        entries[mcsCount + k].acceleration = j.acc;
    }
    auto copyView = [&](const RtSharedPtr<CMcsChart>& chart, uint32_t first, uint32_t n) -> HRESULT {
        StateSetEntry* view = FindStateSetEntry(stateSet_, chart.Get());
        if (!view) return kHrHostNoChart;
        // Entries beyond the jets of the view keep what the caller had in them.
        for (uint32_t i = 0; i < n && i < view->jetCount; ++i) {
            entries[first + i].position = view->jets[i].pos;
            entries[first + i].velocity = view->jets[i].vel;
            entries[first + i].acceleration = view->jets[i].acc;
        }
        return S_OK_;
    };
    if (const HRESULT hr = copyView(options_.mcsChart, 0, mcsCount); hr < 0) return hr;
    // Without joints no second view is looked up, so a group without a joint chart does not fail
    // here.
    if (acsCount > 0)
        if (const HRESULT hr = copyView(options_.acsChart, mcsCount + auxCount, acsCount); hr < 0) return hr;
    return S_OK_;
}
