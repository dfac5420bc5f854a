/*
 * Adds the tracking offset to a group's motion state each cycle and reports the progress to the
 * command that started it. Each cycle first publishes the path point without the offset through a
 * three-slot exchange, from which Start takes its reference point and time. Start creates the
 * generator on the first job with a source and keeps it for later jobs. A generator can end once
 * it is synchronised and its source is absent or complete, and TakeDisplacement then removes it.
 * The atomic m_active mirrors its existence, so idle cycles skip the mutex.
 */
#include "coordinated/group/tracking/tracking_controller.h"

#include "axis/coupling/coupling_status_outputs.h"
#include "charts/base/chart_codes.h"
#include "math/frames/frame_state.h"
#include "motion/states/state_conversion.h"

namespace {
namespace tracking_controller_detail {

// The free slot: neither the one published last (byte 1) nor the one the
// reader holds (byte 0).
constexpr uint32_t kFreeSlot[4] = {1, 2, 1, 0};

// Unlocks on every way out of a scope, which the early returns in Start and ApplyToState rely on.
class MutexLock {
public:
    explicit MutexLock(MutexHandle& m) : m_(m) { m_.Lock(); }
    ~MutexLock() { m_.Unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    MutexHandle& m_;
};

void AddOffset(AxisValueVector& v, const Vec3& d, uint32_t n) {
    v[0] += d.x;
    v[1] += d.y;
    if (n > 2) v[2] += d.z;
}

}  // namespace tracking_controller_detail
}  // namespace

TrackingController::~TrackingController() { m_mutex.Destroy(); }

void TrackingController::PublishSample(const TrackingSample& sample) {
    uint32_t index = m_sampleIndex.load(std::memory_order_acquire);
    // Combining the two slot numbers by OR picks the table entry: published 1 and held 2 give 3,
    // hence slot 0; both at 1 give 1, hence slot 2. The choice stays good through the loop,
    // because the reader can only move to the published slot. This needs a single writer.
    const uint32_t e = tracking_controller_detail::kFreeSlot[((index >> 8) & 3) | (index & 3)];
    m_samples[e] = sample;
    uint32_t next;
    do {
        next = (index & ~0xFF00u) | (e << 8);
    } while (!m_sampleIndex.compare_exchange_weak(index, next, std::memory_order_acq_rel, std::memory_order_acquire));
}

TrackingSample TrackingController::TakeNewestSample() {
    uint32_t index = m_sampleIndex.load(std::memory_order_acquire);
    uint32_t next;
    do {
        // Claims the published slot for the reader before it is read, so that the writer avoids it
        // from then on. If a newer sample arrives in between, the exchange fails and the loop
        // takes that one.
        next = (index & ~0xFFu) | ((index >> 8) & 0xFF);
    } while (!m_sampleIndex.compare_exchange_weak(index, next, std::memory_order_acq_rel, std::memory_order_acquire));
    return m_samples[next & 3];
}

// Dropping the pointer makes a second call do nothing, so a command gets its final state from here
// once.
void TrackingController::ReleaseStatus(int32_t state, HRESULT error) {
    if (!m_status) return;
    m_status->SetState(state, error, 0);
    m_status.Reset();
}

// Needs a generator. Start clears m_synchronised, so a new job cannot count as finished before its
// first update.
bool TrackingController::GeneratorMayEnd() const {
    TrackingFrameSource* source = m_generator->Source();
    return m_synchronised && (!source || source->IsComplete());
}

bool TrackingController::MotionPending() {
    if (!m_active.load(std::memory_order_acquire)) return false;
    tracking_controller_detail::MutexLock lock(m_mutex);
    return m_generator && !GeneratorMayEnd();
}

void TrackingController::Reset() {
    tracking_controller_detail::MutexLock lock(m_mutex);
    m_active.store(false, std::memory_order_release);
    m_generator.Reset();
    ReleaseStatus(kCommandAborted, 0);
    m_synchronised = 1;
}

void TrackingController::Start(const TrackingJob& job, RtSharedPtr<ChartFrameOffset>& coordinateTransform) {
    tracking_controller_detail::MutexLock lock(m_mutex);
    ReleaseStatus(kCommandAborted, 0);
    if (!m_generator) {
        // Ending a tracking that does not run has nothing to bring to rest, so the command
        // completes at once, in sync. With a generator present, a job without a source goes on
        // below and lets the offset come to rest.
        if (!job.source) {
            if (job.status) {
                WriteInSync(job.status.Get(), 1);
                job.status->Complete(0, 0);
            }
            coordinateTransform.Reset();
            return;
        }
        m_generator = MakeSharedInPlace<FrameTrackingGenerator>();
        m_active.store(true, std::memory_order_release);
    }
    const TrackingSample s = TakeNewestSample();
    m_synchronised = 0;
    Frame3x4 frame = kIdentityFrame;
    const HRESULT r = m_generator->StartTracking(s.time, job, frame, {s.x, s.y, s.z});
    // On failure the caller's transform stays as it was and the status is not stored, so later
    // cycles do not report to it.
    if (Failed(r)) {
        if (job.status) job.status->Complete(r, 0);
        return;
    }
    RtSharedPtr<CMcsChart> chart = m_chart;
    coordinateTransform = ChartFrameOffset::Create(chart, frame);
    if (job.status) {
        job.status->SetState(kCommandActive, 0, 0);
        m_status = job.status;
    }
}

void TrackingController::ApplyToState(HRESULT& result, int64_t time, CMotionState& ms, double timeScale,
                                      const PositionSet* reference) {
    namespace d = tracking_controller_detail;
    // Published before the offset is added and even while nothing is tracked, so that a first
    // Start finds a current point.
    PublishSample({time, ms.frame.pose.t.x, ms.frame.pose.t.y, ms.frame.pose.t.z});
    result = S_OK_;
    if (!m_active.load(std::memory_order_acquire)) return;
    d::MutexLock lock(m_mutex);
    if (!m_generator) return;
    // NaN differs from everything; the generator keeps its scale then.
    if (!(m_generator->TimeScale() == timeScale)) m_generator->SetTimeScale(timeScale);
    TrackingUpdate offset{};
    const HRESULT e = m_generator->UpdateTracking(time, offset, m_synchronised);
    // The error ends the command but not the motion: the offset below is still added, so the path
    // does not jump back while the generator brakes.
    if (Failed(e)) {
        ReleaseStatus(kCommandDone, e);
        if (m_errorCallback) m_errorCallback(e);
    }
    CMcsChart* chart = ms.descriptor.chart.Get();
    if (!chart) {
        result = kHrTrackingNoChart;
        return;
    }
    const McsChartType type = chart->GetChartType();
    const uint32_t planar = type == kMcsChartXY || type == kMcsChartXYC ? 2 : 0;
    const uint32_t spatial = type == kMcsChartXYZ || type == kMcsChartXYZC || type == kMcsChartXYZA ? 3 : 0;
    // At most one of the two counts is nonzero, so n is 2, 3 or 0. For these charts the offset
    // adds directly to the first coordinates, and any rotation coordinate stays untouched.
    if (const uint32_t n = planar + spatial) {
        if (ms.position.Count() < n || ms.velocity.Count() < n || ms.acceleration.Count() < n) {
            result = kHrWrongSize;
            return;
        }
        d::AddOffset(ms.position, offset.position, n);
        d::AddOffset(ms.velocity, offset.velocity, n);
        d::AddOffset(ms.acceleration, offset.acceleration, n);
        result = UpdateFrameStateFromCoordinates(ms, 2);
    } else {
        // The chart writes its coordinates through the arrays: they must hold them.
        const uint32_t np = PositionSizeOfDescriptor(ms.descriptor), nv = VelocityLevelSizeOfDescriptor(ms.descriptor);
        if (ms.position.Count() < np || ms.velocity.Count() < nv || ms.acceleration.Count() < nv) {
            result = kHrWrongSize;
            return;
        }
        FrameState t;
        IdentityFrameState(t);
        t.pose.t = offset.position;
        t.vel.v = offset.velocity;
        t.acc.v = offset.acceleration;
        t.jerk.v = offset.jerk;
        // The offset stands on the left as a pure translation, so it acts in machine coordinates
        // and the tool's orientation does not turn it.
        PostMultiplyFrameState(t, ms.frame);
        ms.frame = t;
        ComputeCoordinatesFromFrameState(chart, result, ms.frame, ms.position.Data(), ms.velocity.Data(),
                                         ms.acceleration.Data(), nullptr, reference, 2);
    }
    if (Failed(result) || !m_status) return;
    WriteInSync(m_status.Get(), m_synchronised);
    if (GeneratorMayEnd()) ReleaseStatus(kCommandDone, 0);
}

Vec3 TrackingController::TakeDisplacement() {
    if (!m_generator) return {0, 0, 0};
    const Vec3 d = m_generator->Rebase();
    // The displacement has been taken out above, so removing the generator here does not lose it.
    if (GeneratorMayEnd()) {
        m_active.store(false, std::memory_order_release);
        m_generator.Reset();
        ReleaseStatus(kCommandDone, 0);
    }
    return d;
}

// While catching up, -1 from the generator means that no estimate exists; without a generator or
// when synchronised the answer is 0.
double TrackingController::RemainingTime() const {
    return m_generator && !m_synchronised ? m_generator->RemainingTime() : 0.0;
}

double TrackingController::RemainingDistance() const {
    return m_generator && !m_synchronised ? m_generator->RemainingDistance() : 0.0;
}
