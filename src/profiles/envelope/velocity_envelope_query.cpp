// Judging a state against the velocity envelope, and the states that an
// approach aims at: the highest corner a box allows, that corner moved onto
// the braking parabola, and the preferred arrival state.
#include <cmath>

#include "profiles/envelope/velocity_envelope.h"
#include "profiles/envelope/velocity_envelope_detail.h"

using namespace envelope_detail;

namespace {

constexpr double kCoverTol = 1e-8;
constexpr double kCornerTol = 1e-12;
constexpr double kCornerAboveTol = 1e-10;

}  // namespace

// The tests narrow down step by step: velocity, acceleration range, upper boundary, and for
// negative acceleration the lower boundary too. At zero or positive acceleration the only floor is
// v >= -tolV. The negated comparison makes a NaN velocity fail at once.
bool VelocityEnvelope::ContainsState(EnvelopeState s, double tolV, double tolA) const {
    const double v = s.velocity, a = s.acceleration;
    if (!(v >= -tolV)) return false;
    if (!LeWithin(v, CornerVelocity(), tolV)) return false;
    if (!LeWithin(a, upper.Back().end, tolA) || !GeWithin(a, lower.begin, tolA)) return false;
    const std::optional<double> w = UpperVelocityAt(a);
    if (!w || !LeWithin(v, *w, tolV)) return false;
    if (a >= 0.0) return true;
    return lower.Covers(a, kCoverTol) && GeWithin(v, lower.ValueAt(a), tolV);
}

EnvelopeState VelocityEnvelope::GetTopState(const LimitBox& box) const {
    const double V0 = CornerVelocity(), a0 = CornerAcceleration();
    const bool belowVmax = LeWithin(V0, box.vmax, kCornerTol);
    const bool aboveAmin = GeWithin(a0, box.amin, kCornerTol);
    if (belowVmax && aboveAmin) return {V0, a0};
    if (!belowVmax && aboveAmin) {
        // With vmax under the lower boundary's left-end value, the corner's acceleration gives way
        // to the lowest one found at vmax. If none is found, a0 is kept.
        if (box.vmax < lower.ValueAt(lower.begin)) {
            const std::optional<double> x = LowestAccelerationAt(box.vmax, kCoverTol);
            if (x) return {box.vmax, *x};
        }
        return {box.vmax, a0};
    }
    if (!belowVmax && !aboveAmin) {
        const double w = UpperVelocityAt(box.amin).value_or(box.vmax);
        return {std::fmin(w, box.vmax), box.amin};
    }
    if (belowVmax && !aboveAmin) {
        const std::optional<double> w = UpperVelocityAt(box.amin);
        if (w) return {*w, box.amin};
    }
    return {V0, a0};
}

// Braking from a < 0 to zero acceleration under jerk j costs a * a / (2j) of velocity. With j = 2
// and a = -2 that is 1, so a top at velocity 1 or more is returned unchanged and a slower one is
// moved. Needs j > 0.
EnvelopeState VelocityEnvelope::GetBrakeableTopState(const LimitBox& box) const {
    const double j = SymmetricJerk(box.jmin, box.jmax);
    const EnvelopeState top = GetTopState(box);
    const double v = top.velocity, a = top.acceleration;
    const double t = 1.0 / (2.0 * j);
    if (v >= a * a * t) return top;
    const EnvelopePiece H{0.0, 0.0, t, box.amax, box.amin};
    const QuadraticRootsInRange r = SolveQuadraticInRange(v, 0.0, 0.0, t, box.amin, box.amax, kCoverTol);
    if (r.count > 0) {
        const std::optional<double> w = UpperVelocityAt(r.roots[0]);
        if (w && *w > box.vmax) return {box.vmax, r.roots[0]};
    }
    for (const EnvelopePiece& p : upper) {
        const std::optional<double> x = p.FirstIntersection(H, kCoverTol);
        // Crossings at zero or positive acceleration are passed over. The first negative one
        // decides: without a boundary velocity there, the loop ends and the unmoved top is
        // returned.
        if (!x || !(*x < 0.0)) continue;
        const std::optional<double> w = UpperVelocityAt(*x);
        if (w) return {*w, *x};
        break;
    }
    return top;
}

EnvelopeState VelocityEnvelope::GetPreferredTargetState(const LimitBox& box) const {
    const double j = SymmetricJerk(box.jmin, box.jmax);
    // K bounds what can still be gained: with vmax = 10, j = 2 and a = 2, K is 9, because letting
    // the acceleration fall to zero adds 1.
    const double V0 = CornerVelocity(), a0 = CornerAcceleration();
    // The states that reach vmax at acceleration 0 under jerk -j.
    const EnvelopePiece K{box.vmax, 0.0, -1.0 / (2.0 * j), lower.begin, upper.Back().end};
    auto onK = [&](EnvelopeState otherwise) -> EnvelopeState {
        for (const EnvelopePiece& p : upper) {
            const std::optional<double> x = p.FirstIntersection(K, kCoverTol);
            if (!x) continue;
            const std::optional<double> w = UpperVelocityAt(*x);
            if (w) return {*w, *x};
            break;
        }
        return otherwise;
    };
    if (LeWithin(V0, box.vmax, kCornerTol)) {
        const EnvelopePiece& first = upper.Front();
        const double e1 = first.end;
        const double m = std::fmin(box.vmax, first.ValueAt(e1));
        // m is what vmax and the end of the first upper piece allow. A corner clearly above m is
        // taken as it is; otherwise zero acceleration is preferred, then the piece's end if K
        // permits m there, and last the crossing with K.
        if (GtBeyond(V0, m, kCornerAboveTol)) return {V0, a0};
        if (e1 >= 0.0) return {m, 0.0};
        if (K.Covers(e1, kCoverTol) && K.ValueAt(e1) >= m) return {m, e1};
        return onK({m, e1});
    }
    const std::optional<double> w = UpperVelocityAt(0.0);
    if (!w) return {0.0, 0.0};
    if (GeWithin(*w, box.vmax, kCornerTol)) return {std::fmin(*w, box.vmax), 0.0};
    return onK({0.0, 0.0});
}
