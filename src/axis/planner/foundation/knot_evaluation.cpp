/*
 * Holds the out-of-line searches and blends behind the inline evaluation, the cutting of a
 * trajectory at either end, and the evaluation of one segment at a given acceleration or velocity.
 * The cuts share one path: clamp the time to the start, locate its interval, sample the state
 * there, then rewrite the knots and the count in place. They rely on knot times that do not
 * decrease. The segment evaluators integrate from both ends to the wanted value and blend the two
 * results.
 */
#include "axis/planner/foundation/knot_evaluation.h"

#include <cmath>
#include <limits>

namespace {

double NonNegative(double x) { return x > 0 ? x : 0.0; }  // NaN gives 0

KnotSample Backward(KnotSample s) {
    s.velocity = -s.velocity;
    return s;
}

}  // namespace

KnotSample BlendSamples(const KnotSample& forward, const KnotSample& backward, double w) {
    // At the extreme weights the sample is returned untouched, so rounding or a non-finite value
    // on the other side cannot enter it.
    if (w == 1) return forward;
    if (w == 0) return backward;
    // Blending the difference rather than the absolute positions keeps the resolution far from the
    // origin.
    ExtendedPosition d = ExtendedPosition::Subtract(forward.position, backward.position);
    d.Scale(w);
    KnotSample r;
    r.position = backward.position;
    r.position.Add(d);
    r.velocity = backward.velocity + w * (forward.velocity - backward.velocity);
    r.acceleration = backward.acceleration + w * (forward.acceleration - backward.acceleration);
    return r;
}

ExtendedPosition AddedDouble(ExtendedPosition p, double d) {
    p.AddDouble(d);
    return p;
}

KnotSample BlendKnotIntervalOutOfLine(const TrajectoryKnot& b, const TrajectoryKnot& a, double since, double until,
                                      double sixth) {
    return BlendKnotInterval(b, a, since, until, sixth);
}

std::optional<KnotSample> EvaluateKnotsAtEnd(const KnotTrajectory& t, double time) {
    uint64_t hint = 1;
    // Has to be the hinted form: the unhinted one calls this function for these same cases and
    // would recurse. A hint of 1 starts at the first interval.
    return EvaluateKnotsFrom<true>(t, time, hint);
}

bool SearchKnotsFrom(const KnotTrajectory& t, double time, uint64_t& hint, KnotSample& out) {
    // The default form searches inline; the one with kSearchOutOfLine would call back here.
    const std::optional<KnotSample> s = EvaluateKnotsFrom(t, time, hint);
    if (!s) return false;
    out = *s;
    return true;
}

// Picks the earliest interval whose later knot is not before t. With times 0, 1, 1, 2 and t = 1
// that is the first one, with since 1 and until 0. A time slightly after the end but within the
// tolerance gets the last interval, and NaN gets none.
std::optional<KnotInterval> KnotTrajectory::LocateTime(double t, KnotRange range) {
    if (range.Size() < 2) return std::nullopt;
    const TrajectoryKnot* last = range.end - 1;
    if (!IsNotAfterEndTime(t, last->time)) return std::nullopt;
    const TrajectoryKnot* after = range.begin + 1;
    while (after != last && !(after->time >= t)) ++after;
    KnotInterval iv;
    iv.trajectory = range;
    iv.before = after - 1;
    iv.after = after;
    // Clamped because t may lie before the first knot or, within the tolerance, after the last.
    iv.since = NonNegative(t - iv.before->time);
    iv.until = NonNegative(after->time - t);
    return iv;
}

TaggedKnotSample EvaluateKnotInterval(const KnotInterval& interval) {
    const KnotSample s = SampleKnotInterval(*interval.before, *interval.after, interval.since, interval.until);
    // A knot's jerk and tag belong to the interval that leads to it, hence the later knot's tag.
    return TaggedKnotSample{s.position, s.velocity, s.acceleration, interval.after->tag};
}

// The knot that closes the interval of the cut becomes the last one and takes the state there,
// keeping its jerk and tag. Times 0, 1, 3, 4 cut at 2 become 0, 1, 2. A time beyond the end
// tolerance changes nothing.
void KnotTrajectory::TruncateAt(double t) const {
    if (*count < 2) return;
    // A cut before the start keeps the knot times non-decreasing.
    if (t < knots[0].time) t = knots[0].time;
    std::optional<KnotInterval> iv = LocateTime(t);
    if (!iv) return;
    const TaggedKnotSample s = EvaluateKnotInterval(*iv);
    // Read before the count shrinks. For knots that start at 0 this is the old end time, so a cut
    // within the end tolerance does not lengthen the trajectory.
    const double span = NonNegative(knots[*count - 1].time - knots[0].time);
    auto index = static_cast<uint64_t>(iv->after - knots);
    if (index + 1 < *count) *count = index + 1;
    TrajectoryKnot& k = knots[*count - 1];
    k.position = s.position;
    k.velocity = s.velocity;
    k.acceleration = s.acceleration;
    k.time = t > span ? span : t;
}

void KnotTrajectory::DropPrefix(double t) const {
    const uint64_t n = *count;
    if (n < 2) return;
    // Nothing lies before the start: a negative prefix drops nothing.
    if (t < knots[0].time) t = knots[0].time;
    std::optional<KnotInterval> iv = LocateTime(t);
    if (!iv) {
        // For a time beyond the end only the final state is left, as a single knot.
        const TrajectoryKnot last = knots[n - 1];
        knots[0] = TrajectoryKnot{last, 0.0, 0.0, PhaseTag::Start};
        *count = 1;
        return;
    }
    // Sampled before any knot moves, because the interval points into the array that is shifted
    // below.
    const TaggedKnotSample s = EvaluateKnotInterval(*iv);
    auto k = static_cast<uint64_t>(iv->after - knots);
    // A cut exactly on a knot drops that knot, since the new start already holds its state: times
    // 0, 1, 3 cut at 1 become 0, 2, while a cut at 2 gives 0, 1.
    const uint64_t firstKept = iv->until == 0 ? k + 1 : k;
    const uint64_t kept = n - firstKept;
    // The first slot takes the knot just before the first kept one; its jerk
    // and tag carry no meaning.
    knots[0] = knots[firstKept - 1];
    // Copying upwards is right for the overlap, as firstKept is at least 1 and no source is
    // overwritten before it is read.
    for (uint64_t i = 0; i < kept; ++i) knots[1 + i] = knots[firstKept + i];
    knots[0].position = s.position;
    knots[0].velocity = s.velocity;
    knots[0].acceleration = s.acceleration;
    knots[0].time = 0.0;
    *count = 1 + kept;
    for (uint64_t i = 1; i < *count; ++i) {
        double shifted = knots[i].time - t;
        if (shifted < 0) RaiseEmptyValue();
        knots[i].time = shifted;
    }
}

SegmentEvaluation EvaluateJerkSegmentAtAcceleration(double A, const StateSegmentRef& segment) {
    const KnotSample& S = *segment.start;
    const KnotSample& E = *segment.end;
    const double J = *segment.jerk;
    SegmentEvaluation r;
    if (!(J > 0)) {
        r.code = kJerkNotPositive;
        return r;
    }
    // Written as a negated test so that NaN is refused as well.
    if (!(A >= S.acceleration && A <= E.acceleration)) {
        r.code = kAccelerationOutsideSegment;
        return r;
    }
    const KnotSample F = A == S.acceleration ? S : AdvanceWithJerkToAcceleration(S, A, A > S.acceleration ? J : -J);
    // Negating the velocity together with the jerk runs the motion backward.
    const KnotSample B =
        Backward(AdvanceWithJerkToAcceleration(Backward(E), A, A > E.acceleration ? J : -J));
    const double until = E.acceleration - A;
    const double since = A - S.acceleration;
    if (until < 0 || since < 0) RaiseEmptyValue();
    r.ok = true;
    // With constant jerk the acceleration runs in proportion to time, so its distances serve as
    // the blend's times. From 0 to 3, a query at 1.5 weighs both results by one half, and one at 1
    // takes the forward result alone.
    r.sample = BlendSamples(F, B, BlendWeight(since, until));
    return r;
}

SegmentEvaluation EvaluateAccelerationSegmentAtVelocity(double V, const StateSegmentRef& segment) {
    const KnotSample& S = *segment.start;
    const KnotSample& E = *segment.end;
    SegmentEvaluation r;
    if (*segment.jerk != 0) {
        r.code = kJerkNotZero;
        return r;
    }
    // The velocity must rise along the segment, or V would not fix a single instant.
    if (!(S.acceleration > 0)) {
        r.code = kStartAccelerationNotPositive;
        return r;
    }
    if (!(V >= S.velocity && V <= E.velocity)) {
        r.code = kVelocityOutsideSegment;
        return r;
    }
    const KnotSample F = V == S.velocity ? S : AdvanceWithAccelerationToVelocity(S, V);
    // The reversed motion starts from the negated end velocity, so its target is -V; the
    // acceleration keeps its sign.
    const KnotSample B = Backward(AdvanceWithAccelerationToVelocity(Backward(E), -V));
    const double until = E.velocity - V;
    const double since = V - S.velocity;
    if (until < 0 || since < 0) RaiseEmptyValue();
    r.ok = true;
    r.sample = BlendSamples(F, B, BlendWeight(since, until));
    return r;
}
