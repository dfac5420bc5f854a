// The planner host's side of path elements and path commands (preparation
// task): each becomes a path item in the host's pool and goes to the planner
// in use.
#include <cmath>
#include <limits>

#include "coordinated/group/pathing/group_planner_host.h"
#include "coordinated/group/tracking/tracking_frame_sources.h"
#include "motion/dynlimits/container_dyn_limit.h"
#include "motion/dynlimits/path_dyn_limit.h"
#include "runtime/module/mc_logger.h"

namespace {
namespace group_path_items_detail {

// Byte offsets inside an element, counted from its type field.
constexpr uint32_t kDescriptorOffset = 52;
constexpr uint32_t kPathInAcs = 13;
constexpr uint32_t kTargetsInAcs = 12;
constexpr uint32_t kDwellTime = 16;
constexpr uint32_t kDwellBufferMode = 24;
constexpr uint32_t kBlockerId = 12;
constexpr uint32_t kBlockerBufferMode = 18;

// A byte beyond the element reads as 0, so a flag in a short element counts as not set.
uint8_t ReadU8(const PathElementRef& e, uint32_t offset) {
    return offset < e.size ? e.data[offset] : 0;
}

}  // namespace group_path_items_detail
}  // namespace

using namespace group_path_items_detail;

// Builds the two limits an item carries. `combined` gathers the element's own values, its optional
// limit descriptor and the variant for the explicitly given values; `maximum` is variant 15 and is
// empty when that variant is not set. On failure neither output is written.
HRESULT GroupPlannerHost::PreparePathDynamics(const PathElementRef& element, RtSharedPtr<DynLimit>& combined,
                                              RtSharedPtr<DynLimit>& maximum) {
    const double v = element.Velocity(), a = element.Acceleration(), d = element.Deceleration(), j = element.Jerk();
    if (!IsValidDynamicsValue(v)) return kHrBadVelocity;
    if (!IsValidDynamicsValue(a) || !IsValidDynamicsValue(d) || !IsValidDynamicsValue(j)) return kHrBadDynamics;
    RtSharedPtr<DynLimit> variants[kDynLimitVariants];
    {
        // Only the pointers are copied under the spin lock. The copies keep the limits alive, so
        // parsing and allocation below run without the lock.
        RtSpinLockGuard guard(limitsLock_);
        for (uint32_t i = 0; i < kDynLimitVariants; ++i) variants[i] = variants_[i];
    }
    RtSharedPtr<DynLimit> described;
    uint32_t at = 0;
    // Offset 0 means the element has no descriptor. Any other offset must lie inside the element,
    // or the size passed on below would wrap.
    if (element.ReadU32(kDescriptorOffset, at) && at != 0) {
        if (at >= element.size) return kHrBadDynamics;
        DynLimitResult r = CreateDynLimit(element.data + at, element.size - at);
        if (r.hr < 0) return r.hr;
        described = std::move(r.limit);
        // The merge comes before the binding and the check, so HasInvalidLimits judges the limit
        // with variant 0 already worked in.
        if (variants[0]) described->MergeDefaults(*variants[0]);
        if (const HRESULT hr = described->BindCharts(options_.mcsChart, options_.auxCount, options_.acsChart); hr < 0)
            return hr;
        if (described->HasInvalidLimits()) return kHrBadDynamics;
    }
    RtSharedPtr<PathXYZDynLimit> box = MakePooledShared<PathXYZDynLimit>(&limitPool_);
    // Minimum and maximum in pairs, with the deceleration as negative acceleration: v = 100, a =
    // 300, d = 500, j = 2000 gives {0, 100, -500, 300, -2000, 2000}.
    box->limits = {0.0, v, -d, a, -j, j};
    RtSharedPtr<ContainerDynLimit> container = MakePooledShared<ContainerDynLimit>(&limitPool_);
    container->AddChild(box);
    if (described) container->AddChild(described);
    const uint32_t index = ExplicitDynamicsIndex(v, a, d, j);
    // Variant 15 stays out of the container because it is handed back separately as `maximum`.
    if (index != 15 && variants[index]) container->AddChild(variants[index]);
    combined = container;
    maximum = variants[15];
    return S_OK_;
}

// Queues a move with two state descriptors, one for the target and one for the path. Both start as
// the MCS descriptor and are switched separately, so a target given in ACS can still be reached on
// an MCS path.
HRESULT GroupPlannerHost::AppendPathMove(const PathElementRef& element, const StatusRef& status) {
    RtSharedPtr<DynLimit> combined, maximum;
    if (const HRESULT hr = PreparePathDynamics(element, combined, maximum); hr < 0) return hr;
    // Bytes 12 and 13 are read as ACS flags for linear elements only.
    const bool pathInAcs = element.Type() == kElementLinear && ReadU8(element, kPathInAcs) == 1;
    const bool targetsInAcs = element.Type() == kElementLinear && ReadU8(element, kTargetsInAcs) == 1;
    StateDescriptor target = mcsDescriptor_;
    StateDescriptor path = mcsDescriptor_;
    RtSharedPtr<CMcsChart> candidate;
    // The ACS chart goes first. The third chart is taken only through the planner flag, not
    // through the element's byte.
    if (options_.acsChart && (plannerFlags_[0] || pathInAcs))
        candidate = options_.acsChart;
    else if (options_.thirdChart && plannerFlags_[0])
        candidate = options_.thirdChart;
    if (candidate) {
        // A path outside the MCS chart needs the segment blender. The refusal comes before an item
        // is taken from the pool.
        if (!blend_) {
            if (logger_)
                logger_->Log(kLogTypeError, "Superposition blending does not yet support ACS paths (\"MoveDirect\").");
            return kHrHostUnsupported;
        }
        // Starts from an empty descriptor so that nothing of the MCS one carries over.
        path = StateDescriptor{};
        path.chart = candidate;
        path.additionalAxisCount = options_.auxCount;
    }
    if (options_.acsChart && (plannerFlags_[2] || targetsInAcs)) {
        target = StateDescriptor{};
        target.chart = options_.acsChart;
        target.additionalAxisCount = options_.auxCount;
    } else if (options_.thirdChart && plannerFlags_[3]) {
        target = StateDescriptor{};
        target.chart = options_.thirdChart;
        target.additionalAxisCount = options_.auxCount;
    }
    RtSharedPtr<PathItem> item = MakePathItem<PathItem>(&itemPool_);
    item->status = status;
    item->element = element;
    item->targetDescriptor = target;
    item->pathDescriptor = path;
    item->combinedLimit = std::move(combined);
    item->maximumLimit = std::move(maximum);
    // The item takes the transform that stands now. Outside tracking, SetCoordinateTransform puts
    // a new one into transform_, which then applies to moves queued later.
    item->transform = transform_;
    item->option = plannerFlags_[4];
    // While tracking, the item goes out without position limits. Otherwise they are copied under
    // the same lock as the limit variants.
    if (!tracking_->Tracking()) {
        RtSpinLockGuard guard(limitsLock_);
        item->positionLimits = positionLimits_;
    }
    return PlannerEnqueue(std::move(item));
}

HRESULT GroupPlannerHost::AppendPathBlend(const PathElementRef& element, const StatusRef& status) {
    // Blend options go to the default planner, the segment blender; selectors
    // 1 and 0x2112 leave none.
    if (!blend_) return kHrHostNoDefaultPlanner;
    RtSharedPtr<DynLimit> combined, maximum;
    // Same preparation as for a move, so a bad velocity or descriptor refuses the blend with the
    // same codes.
    if (const HRESULT hr = PreparePathDynamics(element, combined, maximum); hr < 0) return hr;
    RtSharedPtr<BlendItem> item = MakePathItem<BlendItem>(&itemPool_);
    item->status = status;
    item->element = element;
    item->combinedLimit = std::move(combined);
    item->maximumLimit = std::move(maximum);
    return PlannerEnqueue(std::move(item));
}

HRESULT GroupPlannerHost::AppendDwell(const PathElementRef& element, const StatusRef& status) {
    int16_t mode = -1;
    double duration = 0;
    if (!element.ReadI16(kDwellBufferMode, mode) || !element.ReadF64(kDwellTime, duration))
        return kHrPlannerBadArgument;
    // Only these two modes are accepted, and the mode is judged before the duration: a bad mode
    // with a negative time returns kHrBufferModeRefused.
    if (mode != kPathBufferAborting && mode != kPathBufferBuffered) return kHrBufferModeRefused;
    // A dwell time that is not a finite non-negative number would never end.
    if (!std::isfinite(duration) || duration < 0) return kHrPlannerBadArgument;
    RtSharedPtr<DwellItem> item = MakePathItem<DwellItem>(&itemPool_);
    item->status = status;
    item->duration = duration;
    item->aborting = mode == kPathBufferAborting;
    item->elementId = element.ElementId();
    return PlannerEnqueue(std::move(item));
}

HRESULT GroupPlannerHost::AppendBlocker(const PathElementRef& element, const StatusRef& status) {
    uint32_t id = 0;
    int16_t mode = 0;
    if (!element.ReadU32(kBlockerId, id) || !element.ReadI16(kBlockerBufferMode, mode)) return kHrPlannerBadArgument;
    RtSharedPtr<BlockerItem> item = MakePathItem<BlockerItem>(&itemPool_);
    item->status = status;
    item->blockerId = id;
    // Any mode other than kPathBufferAborting queues the blocker as not aborting; the mode is not
    // refused here.
    item->aborting = mode == kPathBufferAborting;
    item->elementId = element.ElementId();
    return PlannerEnqueue(std::move(item));
}

bool GroupPlannerHost::ReleaseBlocker(uint32_t blockerId) {
    MutexHandleGuard guard(*plannerMutex_);
    // Without base_ the call goes to buffered_, which must then be set. The mutex keeps the
    // planner in place during the call.
    return base_ ? base_->ReleaseBlocker(blockerId) : buffered_->ReleaseBlocker(blockerId);
}

// Stops the tracking and queues a halt item. With a status and active tracking, the command has
// two parts to wait for, so a dual status is put between: slot 0 for the halt item, slot 1 for the
// tracking stop. Otherwise the halt item reports straight to the caller's status and the tracking
// stop gets an empty one.
HRESULT GroupPlannerHost::RequestPathHalt(const StatusRef& status, double deceleration, double jerk) {
    MutexHandleGuard guard(*plannerMutex_);
    StatusRef halt = status;
    StatusRef stop;
    if (status.status && tracking_->Tracking()) {
        RtSharedPtr<DualCommandStatus> dual = MakeShared<DualCommandStatus>(status);
        halt = StatusRef{dual, 0};
        stop = StatusRef{MakeShared<ForwardingCommandStatus>(StatusRef{dual, 1}), 0};
    }
    tracking_->RequestStop(stop, transform_);
    // Takes the larger of the present speed factor and the ramp's target. With 2.0 and 1.5 the
    // item gets factor 0.5; with both at 0 it gets 1.0, which avoids the division by zero.
    const double top = speedFactor_ > ramp_.targetRate ? speedFactor_ : ramp_.targetRate;
    RtSharedPtr<HaltItem> item = MakePathItem<HaltItem>(&itemPool_);
    item->status = halt;
    item->deceleration = deceleration;
    item->jerk = jerk;
    item->factor = top > 0 ? 1.0 / top : 1.0;
    const HRESULT hr = PlannerEnqueue(std::move(item));
    // Taken while the planner mutex is still held, so code that needs both must take the mutex
    // first. The status and the pending mark change together under this lock.
    RtSpinLockGuard lock(haltLock_);
    haltStatus_ = halt;
    haltPending_ = 1;
    return hr;
}

void GroupPlannerHost::StartTracking(const TrackingStartRequest& job) {
    MutexHandleGuard guard(*plannerMutex_);
    // The limit box is checked only when the job brings a source. A refused job leaves the
    // tracking as it is and completes its status with the error.
    if (!job.source || IsLimitBoxValid(job.limits))
        tracking_->Start(job, transform_);
    else if (job.status)
        job.status->Complete(kHrHostTrackingLimits, 0);
}

// Sets the frame in one of two ways: during tracking as a new tracking job with a constant source,
// otherwise by replacing transform_ at once.
void GroupPlannerHost::SetCoordinateTransform(const Frame3x4& frame, const StatusRef& status) {
    MutexHandleGuard guard(*plannerMutex_);
    if (tracking_->Tracking()) {
        // The tracked target moves to the new frame within the limits that
        // stand; the controller completes the command.
        TrackingStartRequest job;
        job.source = MakeShared<ConstantFrameSource>(frame);
        job.status = status.status;
        job.directFollow = 0;
        job.limitMode = kTrackingLimitsKeep;
        job.offsetMode = kTrackingOffsetNoJump;
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // The box holds no numbers, as kTrackingLimitsKeep leaves the standing limits in force.
        // The job goes directly to tracking_, past the box check in StartTracking.
        job.limits = LimitBox{nan, nan, nan, nan, nan, nan};
        tracking_->Start(job, transform_);
        return;
    }
    RtSharedPtr<CMcsChart> chart = options_.mcsChart;
    if (chart) transform_ = ChartFrameOffset::Create(chart, frame);
    // Nothing has to move outside tracking, so the command is done here, on the slot the caller
    // gave.
    if (status.status) status.status->SetState(kCommandDone, 0, status.slot);
}
