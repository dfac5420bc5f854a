/*
 * Pulls the end velocity of a trajectory back into its limits: it appends phases, searches them
 * for the first moment inside the velocity band, and cuts there. The steps are written for an end
 * acceleration of zero or more; a negative one is mirrored together with box and regime, solved
 * and mirrored back. The search treats velocity, acceleration and jerk as value, rate and second
 * rate of a phase plane. Everything changes the caller's trajectory in place, so the appends must
 * come before the cut.
 */
#include "axis/planner/timeline/velocity_band.h"

#include <limits>

#include "axis/planner/foundation/knot_evaluation.h"
#include "axis/planner/timeline/limit_box_advance.h"
#include "axis/planner/foundation/phase_plane.h"
#include "axis/planner/foundation/phase_regime.h"
#include "axis/planner/foundation/planner_fatal.h"
#include "axis/planner/timeline/region_entry.h"

namespace {

// Divisor for a jerk limit without the needed sign: an ordinary a * a over it overflows to
// infinity, so no finite velocity passes, while a zero square gives 0 and not NaN.
constexpr double kBandTiny = std::numeric_limits<double>::denorm_min();

double ClampToBand(double x, double lo, double hi) { return x < lo ? lo : (x > hi ? hi : x); }

RegimeResult BandFailure() { return RegimeResult{false, PhaseTag::Start}; }

// Written for a non-negative end acceleration; a negative one is mirrored.
RegimeResult BringNonNegative(const LimitBox& box, PhaseTag regime, const KnotTrajectory& trajectory) {
    const uint64_t n = trajectory.Count();
    const TrajectoryKnot& L = trajectory.Last();
    const double v = L.velocity;
    const double a = L.acceleration;
    const double h = MaxVelocityThreshold(a, box);
    if (v <= h && v >= box.vmin) return RegimeResult{true, regime};

    if (v > h) {
        if (a > 0) {
            // The jerk that stops the acceleration exactly at vmax, fitted in
            // the mirrored plane where it is a rising rate.
            if (!(box.jmin < 0)) RaiseEmptyValue();
            const ConstantRateFit fit =
                FitConstantRate({-v, -a}, {-box.vmax, -0.0}, -box.jmin, kConstantRateFitTolerance);
            const double k = -fit.value;
            // The acceleration reaches 0 after -a / k: a = 2 with k = -4 takes 0.5. A negative or
            // NaN quotient becomes 0.
            const double t = -a / k > 0 ? -a / k : 0.0;
            if (fit.accepted) {
                TrajectoryKnot knot;
                knot.position = L.position;
                knot.position.AddDouble(((k / 6 * t + a / 2) * t + v) * t);
                knot.velocity = box.vmax;
                knot.acceleration = 0.0;
                knot.time = L.time + t;
                knot.jerk = k;
                knot.tag = PhaseTag::Free;
                if (!trajectory.Push(knot)) return BandFailure();
                trajectory.ClearStartTags();
                return RegimeResult{true, PhaseTag::ApproachMaxVelocity};
            }
            if (!trajectory.AppendPhase(t, k, 0.0, PhaseTag::Free)) return BandFailure();
        }
        // Back down toward vmin at full jerk; the cut below ends it where the
        // band is entered again.
        trajectory.Mirror();
        // On the mirror the descent toward vmin is a rise toward -vmin, so the same continuation
        // serves both directions.
        const bool ok = ContinueTowardMaxVelocity(
            kUnboundedBudget, MirrorUpperLimitBox(UpperLimitBox{box.vmin, box.amin, box.amax, box.jmin, box.jmax}),
            trajectory);
        // Comes before the test of ok, so that a failure also leaves the trajectory in its own
        // orientation.
        trajectory.Mirror();
        if (!ok) return BandFailure();
    } else if (!ContinueTowardMaxVelocity(kUnboundedBudget,
                                          UpperLimitBox{box.vmax, box.amin, box.amax, box.jmin, box.jmax}, trajectory)) {
        return BandFailure();
    }
    trajectory.ClearStartTags();
    // n was counted before the appends, so n - 1 is the former last knot and the search begins
    // with the first appended phase.
    return CutAtBandEntry(trajectory, n == 0 ? 0 : n - 1, box);
}

}  // namespace

RegimeResult BringVelocityIntoBand(const LimitBox& box, PhaseTag regime, const KnotTrajectory& trajectory) {
    if (!(trajectory.Last().acceleration < 0)) return BringNonNegative(box, regime, trajectory);
    // Mirrored back also on failure, so that a refused trajectory comes back
    // as it was given.
    trajectory.Mirror();
    RegimeResult r = BringNonNegative(MirrorLimitBox(box), MirrorPhaseTag(regime), trajectory);
    trajectory.Mirror();
    if (r.success) r.regime = MirrorPhaseTag(r.regime);
    return r;
}

RegimeResult CutAtBandEntry(const KnotTrajectory& trajectory, uint64_t firstKnot, const LimitBox& box) {
    const BandEntry e = FindBandEntryAlongKnots(trajectory.Range(), firstKnot, box);
    if (!e.found) return BandFailure();
    trajectory.TruncateAt(e.time > 0 ? e.time : 0.0);
    TrajectoryKnot& L = trajectory.Last();
    // The entry state replaces the one left by the cut; clamping keeps rounding from leaving it
    // just outside the box.
    L.velocity = ClampToBand(e.velocity, box.vmin, box.vmax);
    L.acceleration = ClampToBand(e.acceleration, box.amin, box.amax);
    return RegimeResult{true, e.tag};
}

BandEntry FindBandEntryAlongKnots(KnotRange range, uint64_t firstKnot, const LimitBox& box) {
    if (range.Size() == 0) return BandEntry{};
    const WindowRecord band{box.vmin, box.vmax, box.jmin, box.jmax};
    if (range.Size() >= 2) {
        for (const TrajectoryKnot* P = range.Advance(range.begin, firstKnot); P + 1 < range.end; ++P) {
            // A phase runs from P to K, and its jerk and tag are stored in the knot that ends it.
            const TrajectoryKnot& K = P[1];
            const PhasePlanePoint s{P->velocity, P->acceleration};
            RegionEntry e;
            switch (K.tag) {
                case PhaseTag::ApproachMinVelocity: e = FindSecondBoundEntry(s, K.jerk, band); break;
                case PhaseTag::ApproachMaxVelocity: e = FindFirstBoundEntry(s, K.jerk, band); break;
                default:
                    if (static_cast<uint32_t>(K.tag) >= kPhaseTagCount) TrapUnreachable();
                    e = FindWindowEntry(s, K.jerk, band);
                    break;
            }
            if (e.status == kEntryNever) continue;
            if (e.status == kEntryInside) e = RegionEntry{e.side, 0.0, s.value, s.rate, kEntryInside};
            // The motion is solved without an end, so an entry at 3 in a phase lasting 2 does not
            // count; one exactly at the end does.
            if (e.time <= K.time - P->time) return BandEntry{e.value, e.rate, P->time + e.time, K.tag, true};
        }
    }
    // No phase enters: the end itself may lie inside with its margins.
    const TrajectoryKnot& L = range.end[-1];
    const double v = L.velocity;
    const double a = L.acceleration;
    // Velocity still gained while jmin brings a to 0: with vmax = 10, a = 2 and jmin = -4 the
    // margin is 4 / 8, so v may be at most 9.5.
    const double upper = a > 0 ? box.vmax - a * a / (2 * (box.jmin < 0 ? -box.jmin : kBandTiny)) : box.vmax;
    const double lower = a < 0 ? box.vmin + a * a / (2 * (box.jmax > 0 ? box.jmax : kBandTiny)) : box.vmin;
    if (lower <= v && v <= upper) return BandEntry{v, a, L.time, L.tag, true};
    return BandEntry{};
}
