// The blend progress advanced inside bounds that the active job's dynamic
// limits give for the blend path superposed on the active motion: now, and
// at the active job's coming turning times. The steps themselves are in
// blend_progress_steps.
#include <algorithm>
#include <cmath>

#include "axis/planner/timeline/limit_box_advance.h"
#include "coordinated/planning/superposition_path_planner.h"
#include "profiles/point_to_point/point_to_point.h"
#include "profiles/point_to_point/stop_to_position.h"
#include "profiles/point_to_point/velocity_transition.h"

namespace {

// Works out how fast the blend path may progress in one cycle and moves the progress by one step
// within that. AdvanceBlendProgress asks ProposeBlendProgress for a step, which takes its bounds
// from BlendLimitsAhead, which in turn runs BlendLimitsAt for this cycle and for later times of
// the active job. A proposal ends as a next progress, a hand-over or an error, and progress_ keeps
// its value until a caller commits the result. The calls share scratch_ and scratchActive_, whose
// contents last only until the next evaluation.
constexpr double kStartedTolerance = 1e-12;
constexpr double kCapProbe = 1e-6;
constexpr uint32_t kLookAheadTimes = 10;

bool Usable(const ProgressBounds& b) { return IsLimitBoxValidWithMinimum(b.Box(), 1e-8, 1e-4); }

// A NaN x or bound fails both comparisons, so it counts as outside.
bool Within(double x, double lo, double hi, double tol) { return x >= lo - tol && x <= hi + tol; }

}  // namespace

// Predicts the progress dt ahead at the given jerk and asks the active job's limits there.
// activeState must not be scratch_, which is overwritten with the blend path's state before both
// are read together.
void SuperpositionPathPlanner::BlendLimitsAt(ProgressBounds& out, double dt, double jerk,
                                             const CMotionState& activeState, IPathJob& active, PathMotionJob& blend) {
    out = ProgressBounds{NAN, NAN, NAN, NAN, NAN, NAN, 0.0};
    const ProgressState predicted =
        AdvanceStateWithJerk({progress_.velocity, progress_.acceleration, progress_.position}, dt, jerk, blendLimits_);
    const RtSharedPtr<PathTrajectory> t = blend.Trajectory();
    PathMotionJob* a = active.GetKind() == kJobPathMotion ? static_cast<PathMotionJob*>(&active) : nullptr;
    if (t && t->Path() && a) {
        const double s = std::clamp(predicted.position, 0.0, t->Path()->GetPathLength());
        HRESULT r = S_OK_;
        // std::clamp lets a NaN position through, so it is replaced by the path's start.
        EvaluateAtPathLength(*t->Path(), r, s == s ? s : 0.0, scratch_, 3);
        const PathLimitPair& limits = a->Plan().Limits();
        // The limits narrow the bounds in place; a bound starts unset (NaN).
        if (!Failed(r) && limits.move) limits.move->GetVelocityBoundsWithOffset(scratch_, activeState, out.vmin, out.vmax);
        if (!Failed(r) && limits.outer) {
            const DynLimit& m = *limits.outer;
            m.GetVelocityBoundsWithOffset(scratch_, activeState, out.vmin, out.vmax);
            m.GetAccelerationBoundsWithOffset(scratch_, activeState, predicted.velocity, out.amin, out.amax);
            m.GetJerkBoundsWithOffset(scratch_, activeState, predicted.velocity, predicted.acceleration, out.jmin,
                                      out.jmax);
        }
    }
    // The progress's own box; a bound still NaN stays NaN.
    const LimitBox& b = blendLimits_;
    if (b.vmin > out.vmin) out.vmin = b.vmin;
    if (out.vmax > b.vmax) out.vmax = b.vmax;
    if (b.amin > out.amin) out.amin = b.amin;
    if (out.amax > b.amax) out.amax = b.amax;
    if (b.jmin > out.jmin) out.jmin = b.jmin;
    if (out.jmax > b.jmax) out.jmax = b.jmax;
}

ProgressBounds SuperpositionPathPlanner::BlendLimitsAhead(double dt, PathMotionJob& blend, IPathJob& active,
                                                          const CMotionState& activeState, double activeLocalTime) {
    // Written as a negation so that a NaN in the progress counts as started.
    const bool started = !(std::fabs(progress_.velocity) <= kStartedTolerance &&
                           std::fabs(progress_.acceleration) <= kStartedTolerance &&
                           std::fabs(progress_.position) <= kStartedTolerance);
    const LimitBox& own = blendLimits_;
    ProgressBounds B;
    BlendLimitsAt(B, dt, own.jmax, activeState, active, blend);
    const bool usable = Usable(B);
    const double duration = active.GetDuration();
    // Kept apart from scratch_, because BlendLimitsAt needs the active state and the blend path's
    // state at once.
    CMotionState& ahead = scratchActive_;
    bool speedLimited = false;
    if (started || usable) {
        double times[kLookAheadTimes] = {};
        uint32_t n = 0;
        if (active.GetKind() == kJobPathMotion) {
            const RtSharedPtr<PathTrajectory> plan = static_cast<PathMotionJob&>(active).Trajectory();
            if (plan && plan->TimeLaw()) n = plan->TimeLaw()->GetTurningTimes(times, kLookAheadTimes, false, true);
        }
        for (uint32_t k = 0; k < n; ++k) {
            const double f = times[k];
            if (!(f > activeLocalTime && f <= duration)) continue;
            if (active.Evaluate(f, ahead, 3) < 0) continue;
            // The progress is predicted to the end of a cycle that begins at f, so the span is the
            // wait until f plus dt.
            const double span = f + dt - activeLocalTime;
            ProgressBounds L;
            BlendLimitsAt(L, span, own.jmax, ahead, active, blend);
            if (L.vmax < B.vmax) {
                B.vmax = L.vmax;
                speedLimited = true;
            }
            // The acceleration may be higher now by what jmin removes until
            // then. Comparisons, so that a bound no limit filled stays NaN.
            if (const double higher = L.amax - (span - dt) * own.jmin; higher < B.amax) B.amax = higher;
            if (L.amin > B.amin) B.amin = L.amin;
        }
    }
    double cap = 0;
    if (!speedLimited) {
        double g = 0;
        if (duration >= activeLocalTime + kCapProbe && active.Evaluate(activeLocalTime + kCapProbe, ahead, 3) >= 0) {
            ProgressBounds L;
            BlendLimitsAt(L, dt + kCapProbe, own.jmax, ahead, active, blend);
            g = (L.vmax - B.vmax) / kCapProbe;
            const double a = progress_.acceleration;
            if (g > 0 && a > 0) {
                // The time to bring the acceleration to zero at jmin: a = 2 and jmin = -10 give
                // 0.2 s.
                const double tau = -a / own.jmin;
                if (duration >= activeLocalTime + tau && active.Evaluate(activeLocalTime + tau, ahead, 3) >= 0) {
                    BlendLimitsAt(L, tau + dt, own.jmin, ahead, active, blend);
                    // Ramping down from a gains a * tau + jmin * tau^2 / 2 of speed. Setting that
                    // equal to the change of the speed bound and solving for a gives this cap.
                    g = std::fmin(g, (L.vmax - B.vmax) / tau - 0.5 * own.jmin * tau);
                }
            }
        }
        // The root is the acceleration that jmin can take to zero across the gap between the two
        // speed limits: 1 against 0.55 with jmin = -10 gives 3. A falling speed bound makes g, and
        // so the cap, negative.
        cap = std::fmin(std::fmin(std::sqrt((B.vmax - own.vmax) * 2.0 * own.jmin), B.amax), g);
    }
    // Once moving, the floor keeps a zero or negative speed bound above the 1e-10 test in
    // ProposeBlendProgress; a NaN stays NaN and leads to coasting there.
    if (started) {
        B.jmin = own.jmin;
        B.jmax = own.jmax;
        if (B.vmax < 1e-8) B.vmax = 1e-8;
    }
    if (!started && !usable) cap = 0;
    B.accelerationCap = cap == cap ? cap : 0.0;
    return B;
}

// progress_ changes only after a successful proposal. On a hand-over FinishBlend plans the rest
// from the old progress_, so that must not be advanced first.
HRESULT SuperpositionPathPlanner::AdvanceBlendProgress(double dt, PathMotionJob& blend, IPathJob& active,
                                                       const CMotionState& activeState, double activeLocalTime) {
    if (blendHandedOver_ || dt == 0) return S_OK_;
    BlendProgress next;
    bool handOver = false;
    if (const HRESULT r = ProposeBlendProgress(dt, blend, active, activeState, activeLocalTime, next, handOver); r < 0)
        return r;
    if (handOver) return FinishBlend(&blend, false, lastEvaluatedTime_);
    progress_ = next;
    return S_OK_;
}

// Leaves progress_ alone, so AdvanceGuardedProgress can check the result before taking it.
HRESULT SuperpositionPathPlanner::ProposeBlendProgress(double dt, PathMotionJob& blend, IPathJob& active,
                                                       const CMotionState& activeState, double activeLocalTime,
                                                       BlendProgress& next, bool& handOver) {
    next = progress_;
    handOver = false;
    if (blendHandedOver_ || dt == 0) return S_OK_;
    const ProgressBounds B = BlendLimitsAhead(dt, blend, active, activeState, activeLocalTime);
    const double Lb = blend.GetPathLength();
    const double blendIn = blend.blendInLength;
    const ProgressState current{progress_.velocity, progress_.acceleration, progress_.position};
    if (B.vmax >= 1e-10 && Usable(B)) {
        ProgressState P = IntegrateProgressTowardLimit(current, dt, B, B.accelerationCap);
        if (SolveBlendSwitchTime(P, current, B, dt, blendIn, active.GetDuration() - activeLocalTime, Lb)) {
            // The mean jerk over the cycle, even if the step changed its jerk inside it: 0.1 to
            // 0.3 in 0.01 s gives 20.
            next.jerk = (P.acceleration - current.acceleration) / dt;
            next.acceleration = P.acceleration;
            next.velocity = std::fmax(P.velocity, 0.0);
            next.position = std::fmin(Lb, std::fmax(P.position, 0.0));
            return S_OK_;
        }
        // Slow down towards the blend-in, as long as the blend job can
        // still stop within its path.
        const LimitBox box = B.Box();
        const EnvelopeState target = blendEnvelope_.GetAdmissibleState(blendIn - current.position, box, current);
        if (blendEnvelope_.ContainsState(target, 1e-10, 1e-10) && Within(target.velocity, B.vmin, B.vmax, 1e-10) &&
            Within(target.acceleration, B.amin, B.amax, 1e-10)) {
            SevenPhaseProfile move;
            // The move is planned relative to the current position, hence the offset added to x
            // below. If it ends before dt, the blend-in falls inside this cycle and the job is
            // handed over instead.
            if (PlanMoveIntoProfile({current.velocity, current.acceleration, 0.0},
                                    {target.velocity, target.acceleration, blendIn - current.position}, box, move) &&
                move.IsValid() && dt <= move.GetEndTime()) {
                double x, v, a, j;
                move.EvaluateAtTime(dt, x, v, a, j);
                const BlendProgress slowed{v, a, current.position + x, j};
                ThreePhaseProfile stop;
                if (!PlanVelocityTransitionIntoProfile({v, a, 0.0}, {0.0, 0.0, 0.0}, blendLimits_, stop))
                    return kHrPathNotPlanned;
                const double H = stop.GetEndPosition() + slowed.position;
                // The second test scales with length, about 1e-9 at 1000, and rules out infinities
                // that would otherwise compare as equal.
                if (H <= Lb + 1e-12 || (H <= Lb + 5e-13 * std::fabs(H + Lb) && H != INFINITY && Lb != -INFINITY)) {
                    next = slowed;
                    return S_OK_;
                }
            }
        }
        handOver = true;
        return S_OK_;
    }
    // A blend still at rest at its start waits there.
    if (current.velocity == 0 && current.acceleration == 0 && current.position == 0) return S_OK_;
    // No bound forms: coast within the blend job's own box.
    LimitBox C = blendLimits_;
    if (IsFiniteValue(B.vmax)) C.vmax = B.vmax;
    if (IsFiniteValue(B.amax)) C.amax = std::fmax(B.amax, 0.0);
    const ProgressState Q = AdvanceStateWithJerk(current, dt, 0.0, C);
    uint32_t count = 0;
    PhaseRecord records[kStopUpToPositionPhases + 1] = {};
    const PhaseBuffer stop{kStopUpToPositionPhases, &count, records};
    ProgressState coast;
    // Coasting through this cycle is taken only if a stop before the path's end can still be
    // planned afterwards.
    if (PlanStopUpToPosition(stop, Q, Lb, C) && std::fabs(records[count].velocity) <= 1e-12 &&
        std::fabs(records[count].acceleration) <= 1e-12) {
        coast = Q;
    } else if (PlanStopUpToPosition(stop, current, Lb, C) && dt <= records[count].time - records[0].time) {
        double x, v, a, j;
        // Planned from the absolute position, so x needs no offset here.
        ProfileView(stop).EvaluateAtTime(records[0].time + dt, x, v, a, j);
        coast = {v, a, x};
    } else {
        // With neither stop available, brake at the blend job's own jmin.
        coast = AdvanceStateWithJerk(current, dt, blendLimits_.jmin, C);
    }
    next = {coast.velocity, coast.acceleration, coast.position, 0.0};
    return S_OK_;
}
