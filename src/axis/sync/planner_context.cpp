/*
 * Holds a follower's setpoint inside a limit box, one cycle at a time. LimitTarget clamps a
 * desired state to what can be reached since the last commit, while PlanTracking plans a whole
 * catch-up profile and takes its state at the asked time. Both first drop samples that a time gap
 * has made stale, then compute from the last committed state, and commit through PushState at the
 * end. The ring of recent velocities feeds the acceleration estimate behind the jerk limits. A
 * context has to be reset with a real time and cycle before it can limit anything.
 */
#include "axis/sync/planner_context.h"

#include <algorithm>
#include <cmath>

#include "axis/planner/timeline/limit_box_advance.h"
#include "profiles/point_to_point/point_to_point.h"
#include "profiles/point_to_point/velocity_transition.h"
#include "runtime/services/fatal.h"
#include "runtime/services/memory.h"
#include "runtime/util/no_value.h"

namespace {
namespace planner_context_detail {

// A planner's open velocity bound.
constexpr double kOpenBound = 1e30;
// Far more cycles than any ring holds; keeps the count an integer.
constexpr double kCycleCountCap = 1e12;

[[noreturn]] void RaiseEmptySample() {
    KyRaise(kRaiseEmptyValue, kRaiseNonContinuable, 0, nullptr);
    __builtin_unreachable();
}

bool IsStateFinite(const MotionState1D& s) {
    return IsFiniteValue(s.velocity) && IsFiniteValue(s.acceleration) && IsFiniteValue(s.position);
}

// A radicand turns negative when the wanted change is out of reach or through rounding; it then
// counts as 0, and so does NaN, since std::max keeps its first argument.
double NonNegativeRoot(double x) { return std::sqrt(std::max(0.0, x)); }

}  // namespace planner_context_detail
}  // namespace

namespace pcd = planner_context_detail;

// storage_ points into the object itself while the samples fit inline, so a memberwise copy would
// point into the other ring.
VelocitySampleRing::VelocitySampleRing() : storage_(inline_) {}

VelocitySampleRing::VelocitySampleRing(const VelocitySampleRing& other) : storage_(inline_) {
    Reserve(other.size_);
    // Slots are copied as they lie, wrapped or not, which is why head_ and count_ can be taken
    // over unchanged.
    for (uint64_t i = 0; i < other.size_; ++i) storage_[i] = other.storage_[i];
    size_ = other.size_;
    head_ = other.head_;
    count_ = other.count_;
}

VelocitySampleRing::~VelocitySampleRing() { ReleaseHeap(); }

void VelocitySampleRing::ReleaseHeap() {
    if (storage_ != inline_) MemFree(storage_);
    storage_ = inline_;
    capacity_ = kInlineEntries;
}

// Slots keep their index, so head_ stays valid. The block is obtained before a member changes; if
// that raises, the ring is still as it was.
void VelocitySampleRing::Reserve(uint64_t n) {
    if (capacity_ >= n) return;
    auto* block = static_cast<OptionalSample*>(MemAllocOrRaise(n * sizeof(OptionalSample)));
    for (uint64_t i = 0; i < n; ++i) block[i] = i < size_ ? storage_[i] : OptionalSample{0.0, 0};
    if (storage_ != inline_) MemFree(storage_);
    storage_ = block;
    capacity_ = n;
}

// Rotates in place by three reversals: slots d e a b c with head 2 become e d a b c, then e d c b
// a, then a b c d e. Growing a wrapped ring without this would put the new slots in the middle of
// its samples.
void VelocitySampleRing::Linearize() {
    if (size_ == 0 || head_ == 0) return;
    std::reverse(storage_, storage_ + head_);
    std::reverse(storage_ + head_, storage_ + size_);
    std::reverse(storage_, storage_ + size_);
    head_ = 0;
}

void VelocitySampleRing::Clear() {
    if (size_ == 0) return;
    for (uint64_t i = 0; i < size_; ++i) storage_[i].valid = 0;
    head_ = 0;
    count_ = 0;
}

void VelocitySampleRing::MoveAssign(VelocitySampleRing& other) {
    if (&other == this) return;
    if (other.storage_ != other.inline_) {
        if (storage_ != inline_) {
            std::swap(storage_, other.storage_);
            std::swap(capacity_, other.capacity_);
        } else {
            // A heap block changes owner and the other ring falls back to its inline entries. The
            // size it receives in the swap fits there, because this ring was inline until now.
            storage_ = other.storage_;
            capacity_ = other.capacity_;
            other.storage_ = other.inline_;
            other.capacity_ = kInlineEntries;
        }
        std::swap(size_, other.size_);
    } else {
        // Inline entries belong to the other object and cannot be handed over, so they are copied.
        Reserve(other.size_);
        for (uint64_t i = 0; i < other.size_; ++i) storage_[i] = other.storage_[i];
        size_ = other.size_;
    }
    head_ = other.head_;
    count_ = other.count_;
    other.head_ = 0;
    other.count_ = 0;
    for (uint64_t i = 0; i < other.size_; ++i) other.storage_[i] = {0.0, 0};
}

void VelocitySampleRing::Resize(uint64_t n) {
    Reserve(n);
    for (uint64_t i = size_; i < n; ++i) storage_[i] = {0.0, 0};
    if (n > size_) size_ = n;
}

void VelocitySampleRing::Push(double velocity) {
    if (size_ == 0) return;
    if (count_ < size_) {
        Slot(count_) = {velocity, 1};
        ++count_;
        return;
    }
    // Full ring: the oldest slot becomes the newest. With 3 slots and head 1, slot 1 is written
    // and head moves to 2.
    storage_[head_] = {velocity, 1};
    head_ = (head_ + 1) % size_;
}

double VelocitySampleRing::At(uint64_t i) const {
    // The count is tested first, so an empty ring raises before Slot would divide by a size of 0.
    if (i >= count_ || !Slot(i).valid) pcd::RaiseEmptySample();
    return Slot(i).value;
}

void VelocitySampleRing::DropOldest(uint64_t n) {
    for (uint64_t k = 0; k < n && count_ > 0; ++k) {
        storage_[head_].valid = 0;
        head_ = (head_ + 1) % size_;
        --count_;
    }
}

void VelocitySampleRing::DropNewest(uint64_t n) {
    for (uint64_t k = 0; k < n && count_ > 0; ++k) {
        Slot(count_ - 1).valid = 0;
        --count_;
    }
}

PlannerContext::PlannerContext() : time(kNoValueMarker), cycle(kNoValueMarker) {}

// Starts the context afresh from one state. The two clamp flags keep their values, so a caller
// that wants others sets them afterwards.
void ResetPlannerContext(PlannerContext& c, const MotionState1D& state, double time, double cycle,
                         const LimitBox& box) {
    c.limits = box;
    c.cycle = cycle;
    c.samples.Clear();
    c.state = state;
    c.time = time;
    c.samples.Clear();
    if (c.samples.Size() < 9) {
        c.samples.Linearize();
        // Nine slots fit the ten inline entries, so no heap block is needed; a larger ring keeps
        // its size.
        c.samples.Resize(9);
    }
}

// The other context keeps its state and time but loses its samples, so its next estimate falls
// back to state.acceleration.
void PlannerContext::AssignFrom(PlannerContext& other) {
    state = other.state;
    time = other.time;
    limits = other.limits;
    clampVelocityToPosition = other.clampVelocityToPosition;
    clampAccelerationToVelocity = other.clampAccelerationToVelocity;
    cycle = other.cycle;
    samples.MoveAssign(other.samples);
}

// With a cycle of 0.004, an interval of 0.0079 gives q = 1 and a rest of 0.0039, above 0.0036,
// hence 2 cycles; 0.006 gives 1. Negative, zero and NaN intervals or an unset cycle give 0.
uint64_t PlannerContext::ElapsedCycles(double d) const {
    if (!(cycle > 0.0) || !(d > 0.0)) return 0;
    const double q = std::trunc(d / cycle);
    // Capped before the cast, since converting a double beyond the integer's range is undefined.
    if (!(q < pcd::kCycleCountCap)) return static_cast<uint64_t>(pcd::kCycleCountCap);
    const double r = d - q * cycle;
    return static_cast<uint64_t>(q) + (r > 0.9 * cycle ? 1 : 0);
}

AccelerationEstimate PlannerContext::EstimateAcceleration() const {
    const uint64_t n = samples.Count();
    if (n <= 1) return {state.acceleration, 0.0};
    // Two samples need their own case: the even rule below would give b = 0 and divide by 0.
    if (n == 2) return {(samples.At(1) - samples.At(0)) / cycle, 0.5 * cycle};
    const bool even = n % 2 == 0;
    // An even count leaves out the newest sample, so that the window has a sample at its middle.
    // At a cycle of 0.001, nine samples span 0.008 with age 0.004; eight span 0.006 with age 0.003
    // + 0.001 = 0.004.
    const uint64_t b = even ? n - 2 : n - 1;
    const double span = static_cast<double>(b) * cycle;
    return {(samples.At(b) - samples.At(0)) / span, span / 2.0 + (even ? cycle : 0.0)};
}

// Has to use the same window as EstimateAcceleration, whose age refers to this instant: eight
// samples give index 3, the middle of samples 0 to 6.
double PlannerContext::WindowMiddleVelocity() const {
    const uint64_t n = samples.Count();
    if (n <= 1) return state.velocity;
    if (n == 2) return 0.5 * (samples.At(0) + samples.At(1));
    return samples.At((n - 1) / 2);
}

// Fills a gap of several cycles by linear interpolation, keeping the samples one cycle apart: from
// velocity 10 to 13 over three cycles it pushes 11, 12 and 13. Reads the old state and time, so
// these are replaced last.
void PlannerContext::PushState(const MotionState1D& s, double t) {
    const uint64_t k = std::max<uint64_t>(1, ElapsedCycles(t - time));
    const double dv = (s.velocity - state.velocity) / static_cast<double>(k);
    // Only the last `size` values can survive in the ring.
    const uint64_t size = samples.Size();
    const uint64_t first = size > 0 && k > size ? k - size + 1 : 1;
    for (uint64_t i = first; i <= k; ++i) samples.Push(state.velocity + static_cast<double>(i) * dv);
    state = s;
    time = t;
}

// A step of one cycle drops nothing, one of three cycles drops two. A long gap empties the ring.
void PlannerContext::DropElapsedSamples(double t) {
    const uint64_t m = ElapsedCycles(t - time);
    samples.DropOldest(std::min(samples.Count(), m > 1 ? m - 1 : 0));
}

void PlannerContext::Rewind(const SavedContextState& saved) {
    // Computed before time is set back, to match the number of samples PushState added. Samples
    // overwritten by that push do not return: a full ring of nine holds eight afterwards.
    const uint64_t k = std::max<uint64_t>(1, ElapsedCycles(time - saved.time));
    state = saved.state;
    time = saved.time;
    samples.DropNewest(std::min(samples.Count(), k));
}

// Clamps position, then velocity, then acceleration, each consistent with the value settled before
// it. On failure nothing is committed; without elapsed time o still receives the unclamped desired
// state.
int32_t PlannerContext::LimitTarget(const MotionState1D& d, double t, MotionState1D& o) {
    if (!pcd::IsStateFinite(d) || !IsFiniteValue(t)) return kHrSyncStateNotFinite;
    DropElapsedSamples(t);
    o = d;
    const double dt = t - time;
    // An unset context time counts as no elapsed time.
    if (!(dt > 1e-12)) return kHrSyncNoElapsedTime;
    const LimitBox& L = limits;
    const double v = state.velocity, p = state.position;
    const double dt2 = dt * dt, dt3 = dt2 * dt;

    const double pA = p + L.vmin * dt;
    const double pB = p + v * dt + 0.5 * L.amax * dt2;
    const double pC = p + v * dt + 0.5 * L.amin * dt2;
    // The nested min and max keep lo1 at or below hi1 when the bounds conflict. With p = 0, v = 1,
    // dt = 0.1, accelerations of ±2 and wide velocity bounds, the window is 0.09 to 0.11.
    const double hi1 = std::min(std::max(pA, pB), p + L.vmax * dt);
    const double lo1 = std::max(std::min(hi1, pC), pA);

    const AccelerationEstimate e = EstimateAcceleration();
    // The estimate is e.age old, and the acceleration may have changed at full jerk since: rate 1,
    // age 0.004 and jmax 100 allow up to 1.4.
    const double aUp = std::min(e.rate + e.age * L.jmax, L.amax);
    const double aLo = std::max(e.rate + e.age * L.jmin, L.amin);
    const double pD = p + v * dt + 0.5 * aUp * dt2 + L.jmax * dt3 / 6.0;
    const double pE = p + v * dt + 0.5 * aLo * dt2 + L.jmin * dt3 / 6.0;
    const double hi2 = std::min(std::max(pD, lo1), hi1);
    const double lo2 = std::max(std::min(hi2, pE), lo1);
    o.position = std::min(std::max(o.position, lo2), hi2);

    LimitTargetVelocity(o, dt);
    LimitTargetAcceleration(o, dt);
    ClampStateIntoLimits(L, o, false);
    // Committed last, because the two helpers above still read the previous state.
    PushState(o, t);
    return 0;
}

void PlannerContext::LimitTargetVelocity(MotionState1D& o, double dt) const {
    const LimitBox& L = limits;
    const double v = state.velocity, p = state.position;
    const double vHi0 = std::min(std::max(L.vmin, v + L.amax * dt), L.vmax);
    const double vLo0 = std::max(std::min(vHi0, v + L.amin * dt), L.vmin);
    const AccelerationEstimate e = EstimateAcceleration();
    const double aUp = std::min(e.rate + e.age * L.jmax, L.amax);
    const double aLo = std::max(e.rate + e.age * L.jmin, L.amin);
    const double vD = v + aUp * dt + 0.5 * L.jmax * dt * dt;
    const double vE = v + aLo * dt + 0.5 * L.jmin * dt * dt;
    const double vHi = std::min(std::max(vD, vLo0), vHi0);
    const double vLo = std::max(std::min(vHi, vE), vLo0);
    o.velocity = std::min(std::max(o.velocity, vLo), vHi);
    if (!clampVelocityToPosition) return;
    // The velocities from which the committed position stays reachable.
    const double dp = o.position - p - v * dt;
    const double span = L.amax - L.amin;
    // B is the highest end velocity for this displacement (brake first, accelerate last), A the
    // lowest (the reverse). With v = 1, dt = 1, accelerations of ±2 and dp = 0, w1 = w2 = 8, so A
    // is about 0.17 and B about 1.83.
    const double w1 = 2.0 * span * (dp - 0.5 * L.amin * dt * dt);
    const double w2 = -2.0 * span * (dp - 0.5 * L.amax * dt * dt);
    const double A = v + L.amax * dt - pcd::NonNegativeRoot(w2);
    const double B = v + L.amin * dt + pcd::NonNegativeRoot(w1);
    if (A > o.velocity)
        o.velocity = A;
    else if (o.velocity > B)
        o.velocity = B;
}

void PlannerContext::LimitTargetAcceleration(MotionState1D& o, double dt) const {
    const LimitBox& L = limits;
    const double v = state.velocity, a = state.acceleration;
    double aHi = std::min(std::max(L.amin, a + L.jmax * dt), L.amax);
    double aLo = std::max(std::min(aHi, a + L.jmin * dt), L.amin);
    if (clampAccelerationToVelocity) {
        // Accelerations from which the committed velocity stays consistent,
        // over the cycle and over the estimate window.
        const double dv = o.velocity - v;
        // The velocity step seen one derivative higher, with jerk in place of acceleration. The
        // factor -4 * jmin equals twice the jerk span when jmax = -jmin.
        const double u1 = -4.0 * L.jmin * (dv - a * dt - 0.5 * L.jmin * dt * dt);
        const double u2 = -4.0 * L.jmax * (dv - a * dt - 0.5 * L.jmax * dt * dt);
        const double A1 = a + L.jmax * dt - pcd::NonNegativeRoot(u2);
        const double B1 = a + L.jmin * dt + pcd::NonNegativeRoot(u1);
        const AccelerationEstimate e = EstimateAcceleration();
        const double F = WindowMiddleVelocity();
        // Time from the middle of the estimate window to the new instant; F is the velocity at
        // that middle.
        const double G = e.age + dt;
        const double dv2 = o.velocity - F;
        const double u3 = -4.0 * L.jmin * (dv2 - e.rate * G - 0.5 * L.jmin * G * G);
        const double u4 = -4.0 * L.jmax * (dv2 - e.rate * G - 0.5 * L.jmax * G * G);
        const double A2 = e.rate + L.jmax * G - pcd::NonNegativeRoot(u4);
        const double B2 = e.rate + L.jmin * G + pcd::NonNegativeRoot(u3);
        const double cHi = std::min(A1, A2);
        const double cLo = std::max(B1, B2);
        // cLo feeds the upper end and cHi the lower: the window runs from the smaller A to the
        // larger B, then is cut to what the jerk allows.
        const double newHi = std::min(std::max(cLo, aLo), aHi);
        const double newLo = std::max(std::min(newHi, cHi), aLo);
        aHi = newHi;
        aLo = newLo;
    }
    o.acceleration = std::min(std::max(o.acceleration, aLo), aHi);
}

int32_t PlannerContext::PlanTracking(const MotionState1D& d, double t, MotionState1D& o, const PhaseBuffer& buffer) {
    if (!pcd::IsStateFinite(d) || !IsFiniteValue(t)) return kHrSyncStateNotFinite;
    DropElapsedSamples(t);
    const double dt = t - time;
    // The desired motion taken back to the context's time at constant
    // acceleration, the acceleration kept just inside the box.
    const double vT = d.velocity - dt * d.acceleration;
    const double pT = d.position + (0.5 * dt * d.acceleration - d.velocity) * dt;
    const double aT = std::max(limits.amin * 0.999 + 0.001, std::min(d.acceleration, limits.amax * 0.999 - 0.001));
    SevenPhaseProfile q;
    if (PlanPointToPointMoveInAcceleratedFrame(q.BeginWrite(), state, {vT, aT, pT}, limits, vT, aT)) q.Commit();

    // No catch-up found: match the velocity and acceleration of the clamped target instead. The
    // box is a copy because the preview changes its velocity bounds.
    if (!q.IsValid()) {
        o = d;
        ClampStateIntoLimits(limits, o, true);
        LimitBox box = limits;
        const int32_t r = PlanTransitionPreview(state, o, dt, box, buffer);
        if (r < 0) return r;
        PushState(o, t);
        return 0;
    }
    if (!buffer.CopyFrom(q)) return kHrSyncProfileDoesNotFit;
    if (dt < q.GetEndTime()) {
        double p, v, a, j;
        if (!q.EvaluateAtTime(dt, p, v, a, j)) return kHrSyncProfileDoesNotFit;
        o = {v, a, p};
    } else {
        // The profile has ended by now, so the follower is on the desired motion.
        o = d;
    }
    if (LimitStateToBox(state, o, dt, limits))
        o.position = std::min(std::max(o.position, state.position + limits.vmin * dt), state.position + limits.vmax * dt);
    PushState(o, t);
    return 0;
}

// On success the target changes from the wanted state to the reached one; on failure it keeps its
// input. The box comes back with open velocity bounds when d lies before the transition's end, so
// callers pass a copy.
int32_t PlanTransitionPreview(const MotionState1D& x, MotionState1D& target, double d, LimitBox& box,
                              const PhaseBuffer& buffer) {
    const double vmin = box.vmin, vmax = box.vmax;
    box.vmin = -pcd::kOpenBound;
    box.vmax = pcd::kOpenBound;
    ThreePhaseProfile q;
    if (!PlanVelocityTransition(q.BeginWrite(), x, target, box, false)) return kHrSyncNoElapsedTime;
    q.Commit();
    MotionState1D reached;
    const double e = q.GetEndTime();
    if (d >= e) {
        box.vmin = vmin;
        box.vmax = vmax;
        reached = AdvanceStateWithJerk(q.GetEndState(), d - e, 0.0, box);
        if (!pcd::IsStateFinite(reached)) return kHrSyncNoElapsedTime;
    } else {
        double p, v, a, j;
        if (!q.EvaluateAtTime(d, p, v, a, j)) return kHrSyncNoElapsedTime;
        reached = {v, a, p};
    }
    reached.position += x.position;
    if (!buffer.CopyFrom(q)) return kHrSyncProfileDoesNotFit;
    target = reached;
    return 0;
}

bool LimitStateToBox(const MotionState1D& x, MotionState1D& o, double d, const LimitBox& box) {
    if (!pcd::IsStateFinite(x) || !pcd::IsStateFinite(o) || !IsFiniteValue(d)) return false;
    if (IsStateAdmissibleInLimitBox(box, o, 1e-10, 1e-10)) return true;
    // At zero velocity the sign of the acceleration decides; a state fully at rest takes the lower
    // bound.
    const bool upwards = o.velocity > 0.0 || (o.velocity == 0.0 && o.acceleration > 0.0);
    MotionState1D target{upwards ? box.vmax : box.vmin, 0.0, 0.0};
    LimitBox work = box;
    FixedProfile<18> scratch;
    // The phases are not needed here, the scratch profile only receives them. If the preview
    // fails, o stays as it is.
    if (PlanTransitionPreview(x, target, d, work, scratch.BeginWrite()) >= 0) o = target;
    return false;
}
