/*
 * Moves a commanded offset, update by update, towards a target made of a sampled frame origin plus
 * a fixed offset. A start merges the new limits, works out that fixed offset and hands its
 * negative back as a frame. An update samples the target, picks up to three orthogonal directions,
 * steps each with a one-dimensional profile and sums the results into vectors. The first start
 * must precede the first update, because it sets the time from which step lengths are measured.
 * Commanded state, last time and scaled limits carry over between calls, so the public methods
 * here change them under the spin lock.
 */
#include "coordinated/group/tracking/frame_tracking_generator.h"

#include <cmath>

#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"
#include "profiles/point_to_point/point_to_point.h"
#include "profiles/point_to_point/velocity_transition.h"

namespace {
namespace tracking_detail {

constexpr double kDirectionTolerance = 1e-10;
constexpr double kThirdAxisTolerance = 1e-12;
constexpr double kTargetTolerance = 1e-10;
// Wider than kTargetTolerance, so rounding in a profile evaluated at dt does not by itself send
// StepAxis into Fallback.
constexpr double kResultTolerance = 1e-8;

double Norm(const Vec3& v) { return std::sqrt(Dot(v, v)); }

bool AnyAbove(const Vec3& v, double tolerance) {
    return std::fabs(v.x) > tolerance || std::fabs(v.y) > tolerance || std::fabs(v.z) > tolerance;
}

// Divides by the length, so v must not be zero; BuildTrackingBasis tests each vector against a
// tolerance before it calls this.
Vec3 Normalised(const Vec3& v) { return (1.0 / Norm(v)) * v; }

// The part of v outside the unit direction u.
Vec3 Across(const Vec3& v, const Vec3& u) { return v - Dot(v, u) * u; }

bool Outside(double x, double lo, double hi) { return x < lo || x > hi; }

// Times are in nanoseconds. Subtracting as integers first keeps small steps exact: a difference of
// 5000000 gives 0.005 s.
double SecondsBetween(int64_t later, int64_t earlier) { return double(later - earlier) / 1e9; }

}  // namespace tracking_detail
}  // namespace

LimitBox ApplyTrackingLimitMode(const LimitBox& limits, uint32_t mode, double timeScale) {
    LimitBox b = limits;
    if (mode != kTrackingLimitsScaled) return b;
    double d = timeScale;
    if (d < 0) {
        b = MirrorLimitBox(b);
        d = -d;
    }
    // Each time derivative brings one more factor of the scale. With d = 0.5, a vmax of 100
    // becomes 50, an amax of 1000 becomes 250 and a jmax of 8000 becomes 1000. A scale of 0 leaves
    // an empty box, which the planners below replace by the unscaled limits.
    b.vmin *= d;
    b.vmax *= d;
    b.amin *= d * d;
    b.amax *= d * d;
    b.jmin *= d * d * d;
    b.jmax *= d * d * d;
    return b;
}

FrameTrackingGenerator::FrameTrackingGenerator() { InitializeSpinLock(m_lock); }

FrameTrackingGenerator::~FrameTrackingGenerator() { DeleteSpinLock(m_lock); }

void FrameTrackingGenerator::ApplyTrackingLimitMode() {
    m_scaledLimits = ::ApplyTrackingLimitMode(m_limits, m_limitMode, m_timeScale);
}

void FrameTrackingGenerator::SetTimeScale(double scale) {
    // NaN would replan the limits with NaN every cycle.
    if (!IsFiniteValue(scale)) return;
    RtSpinLockGuard guard(m_lock);
    if (scale == m_timeScale) return;
    m_timeScale = scale;
    ApplyTrackingLimitMode();
}

Vec3 FrameTrackingGenerator::Rebase() {
    RtSpinLockGuard guard(m_lock);
    const Vec3 d = m_commandedPosition;
    m_commandedPosition = {0, 0, 0};
    // Target and offset move together with the commanded position, so the distance still to catch
    // up is unchanged and the next sample gives the same target. Commanded 5, target 7 and offset
    // -3 become 0, 2 and -8.
    m_targetPosition = m_targetPosition - d;
    m_offset = m_offset - d;
    return d;
}

HRESULT FrameTrackingGenerator::StartTracking(int64_t time, const TrackingStartRequest& request, Frame3x4& frame,
                                              const Vec3& referencePoint) {
    RtSpinLockGuard guard(m_lock);
    return StartLocked(time, request, frame, referencePoint);
}

HRESULT FrameTrackingGenerator::StartLocked(int64_t time, const TrackingStartRequest& request, Frame3x4& frame,
                                            const Vec3& referencePoint) {
    // Without an earlier update there is no last time; taking the start time makes the first step
    // length count from here.
    if (m_firstCall) {
        m_lastTime = time;
        m_firstCall = 0;
    }
    m_source = request.source;
    const double given[6] = {request.limits.vmin, request.limits.vmax, request.limits.amin,
                             request.limits.amax, request.limits.jmin, request.limits.jmax};
    double* stored[6] = {&m_limits.vmin, &m_limits.vmax, &m_limits.amin,
                         &m_limits.amax, &m_limits.jmin, &m_limits.jmax};
    // A NaN or infinite entry leaves the stored bound as it was, so a request can change some
    // limits and keep the others.
    for (int i = 0; i < 6; ++i)
        if (IsFiniteValue(given[i])) *stored[i] = given[i];
    ApplyTrackingLimitMode();
    m_holdSync = 0;
    m_synchronised = 0;
    m_directFollow = request.directFollow;
    m_syncTolerance = request.tolerance;
    // In keep mode the earlier mode stays in force; the call above has already rescaled the new
    // limits under it.
    if (request.limitMode != kTrackingLimitsKeep) {
        m_limitMode = request.limitMode;
        ApplyTrackingLimitMode();
    }
    return ComputeTrackingOffset(time, request.offsetMode, frame, referencePoint);
}

HRESULT FrameTrackingGenerator::SampleSource(int64_t time, FrameSample& out) {
    // Without a source the target is a resting frame at the origin. Tracking is ended this way:
    // the commanded motion comes to rest at the offset.
    if (!m_source) {
        out = {kIdentityRotation, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
        return S_OK_;
    }
    FrameState fs;
    IdentityFrameState(fs);
    const HRESULT r = m_source->Sample(time, fs);
    if (Failed(r)) return r;
    out.rotation = fs.pose.R;
    out.origin = fs.pose.t;
    // The origin's own motion: the twists are those of the point at the
    // parent's origin.
    OriginVelAccOfFrameState(fs, out.velocity, out.acceleration);
    return S_OK_;
}

HRESULT FrameTrackingGenerator::SampleTrackedFrame(int64_t time) {
    FrameSample s;
    const HRESULT r = SampleSource(time, s);
    if (Failed(r)) return r;
    m_targetPosition = s.origin + m_offset;
    m_targetVelocity = s.velocity;
    m_targetAcceleration = s.acceleration;
    return S_OK_;
}

// Chooses the limits for one direction from its present motion. With vmax 100 scaled to 50, a
// commanded velocity of 80 lies outside, so it brakes with the unscaled acceleration and jerk; if
// just the acceleration is outside, just the jerk bounds are widened.
LimitBox FrameTrackingGenerator::BoxFor(double vCmd, double aCmd) const {
    using tracking_detail::Outside;
    const LimitBox& s = m_scaledLimits;
    LimitBox box = s;
    const bool vOut = Outside(vCmd, s.vmin, s.vmax);
    const bool aOut = Outside(aCmd, s.amin, s.amax);
    // Motion beyond the scaled box (the scale just fell) comes back under
    // the unscaled acceleration and jerk.
    if (vOut) {
        box.amin = m_limits.amin;
        box.amax = m_limits.amax;
    }
    if (vOut || aOut) {
        box.jmin = m_limits.jmin;
        box.jmax = m_limits.jmax;
    }
    return box;
}

HRESULT FrameTrackingGenerator::ComputeTrackingOffset(int64_t time, uint16_t offsetMode, Frame3x4& frame,
                                                      const Vec3& referencePoint) {
    m_offset = {0, 0, 0};
    FrameSample s;
    const HRESULT r = SampleSource(time, s);
    if (Failed(r)) return r;
    if (offsetMode == kTrackingOffsetFromReference) {
        const Vec3 x = Column(s.rotation, 0);
        const double h = Dot(x, referencePoint);
        const Vec3 D = s.origin - m_commandedPosition;
        // Takes out the whole difference across the frame's x direction, so the target differs
        // from the commanded position along x alone. With x = (1,0,0), origin (10,5,0), commanded
        // (2,1,0) and h = 3, the offset is (-3,-4,0) and the target (7,1,0).
        m_offset = (-h) * x - tracking_detail::Across(D, x);
        m_targetPosition = s.origin + m_offset;
        m_targetVelocity = s.velocity;
        m_targetAcceleration = s.acceleration;
    } else if (offsetMode == kTrackingOffsetNoJump) {
        const double dt = tracking_detail::SecondsBetween(time, m_lastTime);
        // The commanded position belongs to the last update, so it is compared with the origin
        // moved back to that time. Origin 10, velocity 4, dt 0.5 and commanded 1 give offset -7
        // and target 3, which is 1 plus the 2 travelled since.
        m_offset = m_commandedPosition - (s.origin - dt * s.velocity);
        m_targetPosition = s.origin + m_offset;
        m_targetVelocity = s.velocity;
        m_targetAcceleration = s.acceleration;
        // Needs the target set just above, and must run before the loop, which shifts the target
        // along these directions. As they are orthogonal, a shift along one leaves the others
        // alone.
        BuildTrackingBasis();
        for (uint32_t k = 0; k < m_axisCount; ++k) {
            const Vec3& b = m_axes[k];
            const MotionState1D cmd{Dot(m_commandedVelocity, b), Dot(m_commandedAcceleration, b), 0};
            LimitBox box = BoxFor(cmd.velocity, cmd.acceleration);
            // A time scale of 0 leaves no speed to plan with, so the unscaled limits are used.
            if (!(m_scaledLimits.vmax > 0)) box = m_limits;
            MotionState1D target{Dot(m_targetVelocity, b), 0, 0};
            ClampStateIntoLimits(box, target, false);
            ThreePhaseProfile transition;
            if (!PlanVelocityTransition(transition.Buffer(), cmd, target, box, false)) return kHrTrackingNoTransition;
            // Ahead by what matching the speed loses, so that it ends on the target.
            const double S = transition.GetEndPosition() - transition.GetEndTime() * target.velocity;
            m_offset = m_offset + S * b;
            m_targetPosition = m_targetPosition + S * b;
        }
    } else {
        return kHrTrackingOffsetMode;
    }
    frame.R = s.rotation;
    frame.t = (-1.0) * m_offset;
    return S_OK_;
}

// Chooses orthogonal unit directions that span the motion still to be made, with the target's
// velocity preferred as the first. With nothing above the tolerance the count is 0, and the next
// step sets the commanded velocity, acceleration and jerk to zero.
void FrameTrackingGenerator::BuildTrackingBasis() {
    using namespace tracking_detail;
    const Vec3 e = m_targetPosition - m_commandedPosition;
    const Vec3& cv = m_commandedVelocity;
    const Vec3& ca = m_commandedAcceleration;
    Vec3 a1;
    if (Norm(m_targetVelocity) > kDirectionTolerance) a1 = Normalised(m_targetVelocity);
    else if (AnyAbove(e, kDirectionTolerance)) a1 = Normalised(e);
    else if (Norm(m_targetAcceleration) > kDirectionTolerance) a1 = Normalised(m_targetAcceleration);
    else if (AnyAbove(cv, kDirectionTolerance)) a1 = Normalised(cv);
    else if (AnyAbove(ca, kDirectionTolerance)) a1 = Normalised(ca);
    else {
        m_axisCount = 0;
        return;
    }
    m_axes[0] = a1;
    m_axisCount = 1;
    const Vec3* candidates[3] = {&e, &cv, &ca};
    for (const Vec3* c : candidates) {
        const Vec3 r = Across(*c, a1);
        // The tolerance is relative to the candidate's length, so rounding left over from a long,
        // nearly parallel vector does not become a direction. A zero candidate fails the test too,
        // which keeps Normalised from dividing by zero.
        if (!AnyAbove(r, kDirectionTolerance * Norm(*c))) continue;
        m_axes[1] = Normalised(r);
        m_axisCount = 2;
        m_axes[2] = Cross(a1, m_axes[1]);
        // The position difference lies in the plane of the first two directions, whichever
        // candidate gave the second. Just the commanded velocity or acceleration can therefore
        // call for a third.
        if (std::fabs(Dot(cv, m_axes[2])) > kThirdAxisTolerance || std::fabs(Dot(ca, m_axes[2])) > kThirdAxisTolerance)
            m_axisCount = 3;
        return;
    }
}

// Tells whether the rest of the catch-up, from dt to its end, stays within the tolerance of a
// target that keeps its present acceleration. Being close now is not enough, as the profile may
// still swing away. The gap is taken both ways round to bound it on either side.
bool FrameTrackingGenerator::CatchUpWithinTolerance(const MotionState1D& target, double tolerance, double dt) {
    if (!m_catchUp.IsValid()) return false;
    SevenPhaseProfile rest = m_catchUp;
    rest.DropPrefix(dt);
    OnePhaseProfile line;
    const PhaseBuffer w = line.BeginWrite();
    w.Reset(target);
    w.AppendPhaseByJerk(rest.GetEndTime(), 0.0, false);
    line.Commit();
    return rest.MinimumGapTo(line) >= -tolerance && line.MinimumGapTo(rest) >= -tolerance;
}

FrameTrackingGenerator::AxisMotion FrameTrackingGenerator::Fallback(const MotionState1D& cmd,
                                                                    const MotionState1D& target, const LimitBox& box,
                                                                    double dt, bool flag) {
    // A direction that was already synchronised in direct follow takes the target as it is and
    // keeps both flags.
    if (flag) return {target, 0.0, 0.0, 0.0};
    m_holdSync = 0;
    m_synchronised = 0;
    AxisMotion m{{cmd.velocity, 0.0, cmd.velocity * dt}, 0.0, -1.0, -1.0};
    const LimitBox& limits = box.vmax > 0 ? box : m_limits;
    ThreePhaseProfile transition;
    const MotionState1D start{cmd.velocity, cmd.acceleration, 0.0};
    // Matching the target's speed comes first, then stopping; if neither can be planned, the
    // direction keeps its velocity.
    if (!PlanVelocityTransition(transition.Buffer(), start, target, limits, false) &&
        !PlanVelocityTransition(transition.Buffer(), start, {0.0, 0.0, 0.0}, limits, false))
        return m;  // nothing fits the limits: coast
    const double end = transition.GetEndTime();
    if (dt < end) {
        transition.EvaluateAtTime(dt, m.state.position, m.state.velocity, m.state.acceleration, m.jerk);
        return m;
    }
    const MotionState1D e = transition.GetEndState();
    const double tau = dt - end;
    // Beyond the end of the transition the motion goes on with constant acceleration. End velocity
    // 10, acceleration 2 and tau 0.5 give velocity 11 and 5.25 more travel.
    m.state = {e.velocity + e.acceleration * tau, e.acceleration,
               e.position + (e.velocity + e.acceleration * tau / 2.0) * tau};
    m.jerk = 0.0;
    return m;
}

FrameTrackingGenerator::AxisMotion FrameTrackingGenerator::StepAxis(const Vec3& b, double dt, bool flag) {
    using namespace tracking_detail;
    const MotionState1D cmd{Dot(m_commandedVelocity, b), Dot(m_commandedAcceleration, b), 0.0};
    const Vec3 e = m_targetPosition - m_commandedPosition;
    const double p = Dot(e, b), vt = Dot(m_targetVelocity, b), at = Dot(m_targetAcceleration, b);
    const LimitBox box = BoxFor(cmd.velocity, cmd.acceleration);
    // Positions here count from the commanded position of the last update, so p is the whole gap
    // along b.
    MotionState1D target{vt, at, p};
    if (!IsStateAdmissibleInLimitBox(box, target, kTargetTolerance, kTargetTolerance)) {
        ClampStateIntoLimits(box, target, false);
        return Fallback(cmd, target, box, dt, flag);
    }
    // Planned from the previous update, towards where the target was then.
    const MotionState1D before{vt - at * dt, at, p - vt * dt + at * dt * dt / 2.0};
    const PhaseBuffer w = m_catchUp.BeginWrite();
    if (!PlanPointToPointMoveInAcceleratedFrame(w, cmd, before, box, before.velocity, at))
        return Fallback(cmd, target, box, dt, flag);
    m_catchUp.Commit();
    const double end = m_catchUp.GetEndTime();
    // The catch-up ends within this step, so the direction lands on the target and m_holdSync
    // survives.
    if (dt >= end) return {target, 0.0, 0.0, 0.0};
    AxisMotion m{};
    m_catchUp.EvaluateAtTime(dt, m.state.position, m.state.velocity, m.state.acceleration, m.jerk);
    m.remainingTime = end - dt;
    m.remainingDistance = m_catchUp.GetEndPosition() - m.state.position;
    m_holdSync = 0;
    const double tol = m_syncTolerance;
    if (std::fabs(p - m.state.position) > tol) {
        if (flag) {
            // Once synchronised, the position may not drop out of the tolerance band. With p 5,
            // tol 0.1 and a profile at 4.7, it is set to 4.9.
            m.state = {vt, at, std::fmin(std::fmax(m.state.position, p - tol), p + tol)};
            m.jerk = 0.0;
        } else {
            m_synchronised = 0;
        }
    } else if (!CatchUpWithinTolerance(target, tol, dt)) {
        m_synchronised = flag;
    }
    if (!IsStateAdmissibleInLimitBox(box, m.state, kResultTolerance, kResultTolerance))
        return Fallback(cmd, target, box, dt, flag);
    return m;
}

void FrameTrackingGenerator::StepTrackingAxes(int64_t time) {
    const double dt = tracking_detail::SecondsBetween(time, m_lastTime);
    const bool flag = m_synchronised && m_directFollow;
    // Both flags start as set and the directions clear them, so one direction that is still
    // catching up is enough to withdraw them for all. The old value has to be read into flag
    // first.
    m_holdSync = 1;
    m_synchronised = 1;
    Vec3 dp{0, 0, 0}, v{0, 0, 0}, a{0, 0, 0}, j{0, 0, 0};
    double remainingTime = 0.0, squaredDistance = 0.0;
    bool estimated = true;
    for (uint32_t k = 0; k < m_axisCount; ++k) {
        const Vec3& b = m_axes[k];
        const AxisMotion m = StepAxis(b, dt, flag);
        dp = dp + m.state.position * b;
        v = v + m.state.velocity * b;
        a = a + m.state.acceleration * b;
        j = j + m.jerk * b;
        if (m.remainingTime < 0 || m.remainingDistance < 0) estimated = false;
        // The directions move at the same time, so the longest one counts; the distances are at
        // right angles, so 3 and 4 add up to 5.
        remainingTime = std::fmax(remainingTime, m.remainingTime);
        squaredDistance += m.remainingDistance * m.remainingDistance;
    }
    m_commandedPosition = m_commandedPosition + dp;
    m_commandedVelocity = v;
    m_commandedAcceleration = a;
    m_commandedJerk = j;
    m_remainingTime = estimated ? remainingTime : -1.0;
    m_remainingDistance = estimated ? std::sqrt(squaredDistance) : -1.0;
    if (m_synchronised) {
        m_remainingTime = 0.0;
        m_remainingDistance = 0.0;
    }
}

HRESULT FrameTrackingGenerator::UpdateTracking(int64_t time, TrackingUpdate& update, uint8_t& synchronised) {
    RtSpinLockGuard guard(m_lock);
    return UpdateLocked(time, update, synchronised);
}

HRESULT FrameTrackingGenerator::UpdateLocked(int64_t time, TrackingUpdate& update, uint8_t& synchronised) {
    if (Failed(SampleTrackedFrame(time))) {
        if (m_source) {
            // Go on without the frame: the offset comes to rest inside the
            // stored limits.
            TrackingStartRequest stop;
            stop.limitMode = m_limitMode;
            stop.offsetMode = kTrackingOffsetNoJump;
            stop.limits = m_limits;
            Frame3x4 frame = kIdentityFrame;
            // The stop request has no source, so the nested update samples a resting frame and
            // cannot come back into this branch. It fills update with the first braking step,
            // while this call still reports the loss.
            StartLocked(time, stop, frame, {0, 0, 0});
            uint8_t ignored = 0;
            UpdateLocked(time, update, ignored);
        }
        synchronised = 0;
        return kHrTrackingAxisLost;
    }
    BuildTrackingBasis();
    // m_holdSync is left set when no direction had a catch-up running past the last step, so the
    // target can be copied without planning.
    if (m_holdSync && m_directFollow) {
        m_commandedPosition = m_targetPosition;
        m_commandedVelocity = m_targetVelocity;
        m_commandedAcceleration = m_targetAcceleration;
        m_commandedJerk = {0, 0, 0};
    } else {
        StepTrackingAxes(time);
    }
    update = {m_commandedPosition, m_commandedVelocity, m_commandedAcceleration, m_commandedJerk};
    // Must follow the step, which measures dt from the previous value.
    m_lastTime = time;
    synchronised = m_synchronised;
    return S_OK_;
}
