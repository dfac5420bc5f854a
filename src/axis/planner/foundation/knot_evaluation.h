// The state inside an interval of a knot trajectory, and inside one segment
// at a given acceleration or velocity. One rule everywhere: integrate forward
// from the earlier end and backward from the later end, then blend by where
// the query lies, so that the result meets both ends exactly.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "axis/planner/foundation/knot_trajectory.h"

// End-time tolerance of a trajectory query: absolute, and relative to the
// magnitude of the times.
inline constexpr double kEndTimeAbsoluteTolerance = 1e-10;
inline constexpr double kEndTimeRelativeTolerance = 5e-11;
// A trajectory of a single knot answers times up to this.
inline constexpr double kSingleKnotTimeTolerance = 1e-10;

// Spans within which 4 since and 3 span are normal and finite.
inline constexpr double kBlendFastMinimum = 1e-290;
inline constexpr double kBlendFastMaximum = 1e290;

// A span inside (kBlendFastMinimum, kBlendFastMaximum), in one integer
// comparison of its sign and exponent: 2^-963 to below 2^963 (biased
// exponents 60 to 1985), a little narrower than the range; a negative span
// (sign bit set), an infinity or a NaN lies above. Spans between take the
// way out of line, which answers the same.
[[gnu::always_inline]] inline bool InBlendFastRange(double span) {
    static_assert(0x1p-963 > kBlendFastMinimum && 0x1p963 < kBlendFastMaximum);
    return (std::bit_cast<uint64_t>(span) >> 52) - 60 < 1926;
}

// The evaluation of every cycle is inline below (forced: a sample returned
// through memory is read back in another width and stalls): the hinted
// knot search, the weight, and one integration outside the blended middle
// third.

// True when t does not lie after the end time E, within the tolerance.
inline bool IsNotAfterEndTime(double t, double E) {
    if (t <= E + kEndTimeAbsoluteTolerance) return true;
    return t != INFINITY && E != -INFINITY && t <= E + kEndTimeRelativeTolerance * std::fabs(E + t);
}

// Weight of the forward result for a query `since` after the start and
// `until` before the end of an interval.
inline double BlendWeight(double since, double until) {
    const double span = since + until;
    // The outer thirds decided without a division: 3 since rounded at most
    // span gives a quotient of at most 1, so the weight clamps to 1, and one
    // at least 2 span (exact) a quotient of at least 2, so it clamps to 0
    // (rounding is monotonic; the definition's own thirds, the rounded
    // span / 3 and 2 span / 3, lie inside these). A span of 0 never takes
    // this way, so it is tested after.
    if (span > kBlendFastMinimum && span < kBlendFastMaximum) {
        const double triple = 3 * since;
        if (triple <= span) return 1.0;
        if (triple >= 2 * span) return 0.0;
        const double w = 2 - triple / span;
        return w < 0 ? 0.0 : (w > 1 ? 1.0 : w);
    }
    if (span == 0) return 0.0;
    if (since < span / 3) return 1.0;
    if (since > 2 * span / 3) return 0.0;
    double w = 2 - 3 * since / span;
    return w < 0 ? 0.0 : (w > 1 ? 1.0 : w);
}

// B + w (F - B), the position in extended precision.
KnotSample BlendSamples(const KnotSample& forward, const KnotSample& backward, double w);

// The same for 0 < w < 1. Two positions in one million, whose difference
// and its scaled value stay in range, need none of the extended steps:
// BlendSamples would make exactly these operations on the remainders.
[[gnu::always_inline]] inline KnotSample BlendInterior(const KnotSample& forward, const KnotSample& backward, double w) {
    const ExtendedPosition& f = forward.position;
    const ExtendedPosition& b = backward.position;
    if (f.millions == b.millions && std::fabs(b.remainder) < kRemainderHalfRange) {
        const double difference = f.remainder + -b.remainder;
        const double scaled = w * difference;
        if (std::fabs(difference) < kRemainderHalfRange && std::fabs(scaled) < kRemainderHalfRange) {
            KnotSample r;
            r.position = b;
            r.position.remainder += scaled;
            if (!(std::fabs(r.position.remainder) < kRemainderHalfRange))
                r.position = ExtendedPosition::OutOfLine(r.position, &ExtendedPosition::Normalize);
            r.velocity = backward.velocity + w * (forward.velocity - backward.velocity);
            r.acceleration = backward.acceleration + w * (forward.acceleration - backward.acceleration);
            return r;
        }
    }
    return BlendSamples(forward, backward, w);
}

// The blended middle of an interval with both integrations at once, the
// forward one in the low lane of a vector and the backward one in the high
// lane: each lane makes the scalar operations, so the bits are those of two
// JerkState::Advance and BlendInterior. False, with nothing written, for a
// weight not strictly between 0 and 1, or where one of those would take an
// extended step (a position outside its million, a blend across millions,
// anything not finite); every bound is tested strictly, a little more often
// than needed.
[[gnu::always_inline]] inline bool BlendKnotLanes(const TrajectoryKnot& b, const TrajectoryKnot& a, double since,
                                                  double until, double sixth, double w, KnotSample& out) {
#if defined(__SSE2__)
    const double jerk = a.jerk;
    const __m128d t = _mm_set_pd(-until, since);
    const __m128d v = _mm_loadh_pd(_mm_load_sd(&b.velocity), &a.velocity);
    const __m128d acc = _mm_loadh_pd(_mm_load_sd(&b.acceleration), &a.acceleration);
    const __m128d r = _mm_loadh_pd(_mm_load_sd(&b.position.remainder), &a.position.remainder);
    // ((j / 6 t + a / 2) t + v) t, (j / 2 t + a) t + v, t j + a
    const __m128d d = _mm_mul_pd(
        _mm_add_pd(_mm_mul_pd(_mm_add_pd(_mm_mul_pd(_mm_set1_pd(sixth), t), _mm_mul_pd(acc, _mm_set1_pd(0.5))), t), v),
        t);
    const __m128d p = _mm_add_pd(r, d);
    const __m128d j = _mm_set1_pd(jerk);
    const __m128d vel = _mm_add_pd(_mm_mul_pd(_mm_add_pd(_mm_mul_pd(_mm_mul_pd(j, _mm_set1_pd(0.5)), t), acc), t), v);
    const __m128d ac = _mm_add_pd(_mm_mul_pd(t, j), acc);
    // (position, velocity) of each, and backward + w (forward - backward)
    const __m128d forward = _mm_unpacklo_pd(p, vel), backward = _mm_unpackhi_pd(p, vel);
    const __m128d difference = _mm_sub_pd(forward, backward);
    const __m128d blend = _mm_add_pd(backward, _mm_mul_pd(_mm_set1_pd(w), difference));
    const double acForward = _mm_cvtsd_f64(ac), acBackward = _mm_cvtsd_f64(_mm_unpackhi_pd(ac, ac));
    // the steps, the positions, the difference and the blended position
    // inside the million (w below 1, tested below, keeps the scaled
    // difference inside)
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(INT64_MAX));
    const __m128d half = _mm_set1_pd(kRemainderHalfRange);
    auto inside = [&](__m128d x) { return _mm_cmplt_pd(_mm_and_pd(x, magnitude), half); };
    const __m128d ok = _mm_and_pd(_mm_and_pd(inside(d), inside(p)), inside(_mm_unpacklo_pd(difference, blend)));
    // One branch for all: 0 < w < 1 as the bits of a positive double below
    // 1 (a negative w or a NaN lies above), the one million, the mask.
    const uint64_t wBits = std::bit_cast<uint64_t>(w);
    const bool lanes = _mm_movemask_pd(ok) == 3;
    const bool fast = (wBits - 1 < std::bit_cast<uint64_t>(1.0) - 1) &
                      (b.position.millions == a.position.millions) & lanes;
    if (!fast) return false;
    out.position.millions = b.position.millions;
    _mm_store_sd(&out.position.remainder, blend);
    _mm_storeh_pd(&out.velocity, blend);
    out.acceleration = acBackward + w * (acForward - acBackward);
    return true;
#else
    (void)b, (void)a, (void)since, (void)until, (void)sixth, (void)w, (void)out;
    return false;
#endif
}

// p.AddDouble(d) out of line, the result in registers.
[[gnu::noinline]] ExtendedPosition AddedDouble(ExtendedPosition p, double d);

// JerkState::Advance from a knot over t: AddDouble's fast way taken on one
// test, where the step and the new remainder lie strictly inside the range
// (AddDouble then changes nothing else), else AddDouble itself. The larger
// magnitude is tested, one branch for both (a NaN step makes a NaN
// remainder, and a NaN remainder is the one the maximum answers).
[[gnu::always_inline]] inline KnotSample AdvanceKnot(const TrajectoryKnot& k, double t, double jerk, double sixth) {
    const double v = k.velocity, a = k.acceleration;
    const double d = ((sixth * t + a / 2) * t + v) * t;
    const double r = k.position.remainder + d;
    KnotSample s;
    const double step = std::fabs(d), moved = std::fabs(r);
    if ((step > moved ? step : moved) < kRemainderHalfRange) [[likely]] {
        s.position.millions = k.position.millions;
        s.position.remainder = r;
    } else {
        s.position = AddedDouble(k.position, d);
    }
    s.velocity = (jerk / 2 * t + a) * t + v;
    s.acceleration = t * jerk + a;
    return s;
}

// The state between two knots from the forward and the backward
// integration, blended by BlendWeight: the definition, and the way of
// SampleKnotInterval's rare cases.
[[gnu::always_inline]] inline KnotSample BlendKnotInterval(const TrajectoryKnot& b, const TrajectoryKnot& a,
                                                            double since, double until, double sixth) {
    const double jerk = a.jerk;
    auto forward = [&] {
        JerkState f{b.velocity, b.acceleration, b.position};
        f.Advance(since, jerk, sixth);
        return KnotSample{f.position, f.velocity, f.acceleration};
    };
    const double w = BlendWeight(since, until);
    if (w == 1) return forward();
    JerkState r{a.velocity, a.acceleration, a.position};
    r.Advance(-until, jerk, sixth);
    const KnotSample back{r.position, r.velocity, r.acceleration};
    if (w == 0) return back;
    return BlendInterior(forward(), back, w);
}

// BlendKnotInterval out of line: spans outside the weight's fast range and
// blends that need an extended step.
[[gnu::noinline]] KnotSample BlendKnotIntervalOutOfLine(const TrajectoryKnot& b, const TrajectoryKnot& a,
                                                        double since, double until, double sixth);

// The state between two knots, since after the first and until the second.
// In the outer thirds only one of the two integrations enters the sample,
// so the other is not made. BlendWeight's thirds are decided here as there,
// so that each leads to its own integration; in the middle the quotient
// lies in [1, 2] (rounding is monotonic), so the weight needs no clamp. The
// rare cases go out of line, so that the cycles' code stays short; they
// make the weight afresh, the same value.
[[gnu::always_inline]] inline KnotSample SampleKnotInterval(const TrajectoryKnot& b, const TrajectoryKnot& a,
                                                             double since, double until, double sixth) {
    const double jerk = a.jerk;
    const double span = since + until;
    if (InBlendFastRange(span)) [[likely]] {
        const double triple = 3 * since;
        if (triple <= span) return AdvanceKnot(b, since, jerk, sixth);
        if (triple >= 2 * span) return AdvanceKnot(a, -until, jerk, sixth);
        KnotSample s;
        if (BlendKnotLanes(b, a, since, until, sixth, 2 - triple / span, s)) [[likely]]
            return s;
    }
    return BlendKnotIntervalOutOfLine(b, a, since, until, sixth);
}

[[gnu::always_inline]] inline KnotSample SampleKnotInterval(const TrajectoryKnot& b, const TrajectoryKnot& a,
                                                             double since, double until) {
    return SampleKnotInterval(b, a, since, until, a.jerk / 6);
}

// An end of an interval, as its one-sided part integrates from it; a
// shortcut says when it is written.
struct KnotIntervalEnd {
    int64_t millions;
    double remainder;
    double velocity;
    double acceleration;
};

// What the cycles inside one interval share (`IntervalShortcut`): times in
// (from, to] lie in the interval after `before`, and from is not negative;
// up to `forwardEnd` the blend weight is 1 whatever the rounding, from
// `backwardStart` on it is 0, so a cycle there integrates from one end
// without the search or the weight, and each part is kept only where its
// position provably stays inside its million (no extended step). The empty
// default holds no time. A cycle of the forward part reads the fields up
// to `start`, one of the backward part all but `before`.
struct KnotIntervalShortcut {
    double from;
    double forwardEnd;
    double sixth;  // the interval's jerk / 6
    double jerk;
    KnotIntervalEnd start;
    double to;
    double backwardStart;
    KnotIntervalEnd end;
    const TrajectoryKnot* before;

    KnotIntervalShortcut()
        : from(INFINITY),
          forwardEnd(-INFINITY),
          sixth(0.0),
          jerk(0.0),
          start{},
          to(-INFINITY),
          backwardStart(INFINITY),
          end{},
          before(nullptr) {}
    // Holds no time either, but only `from` is written, for an owner that
    // makes a shortcut (MakeIntervalShortcut) before it reads any other
    // field, and tests `from` first: the axis planner's first cycle would
    // wait for the stores of the rest.
    struct OnlyFrom {};
    explicit KnotIntervalShortcut(OnlyFrom) : from(INFINITY) {}
};

[[gnu::always_inline]] inline KnotIntervalEnd IntervalEndOf(const TrajectoryKnot& k) {
    return KnotIntervalEnd{k.position.millions, k.position.remainder, k.velocity, k.acceleration};
}

// True when every step of at most `reach` seconds from the end keeps the
// position inside its million: the bound is the step's own arithmetic on
// magnitudes, which bounds the rounded step (rounding is monotonic and
// symmetric), and the remainder moved by it either way stays strictly
// inside, so AddDouble neither renormalises nor takes its slow way. A bound
// that is not a number fails.
[[gnu::always_inline]] inline bool StaysInsideTheMillion(const KnotIntervalShortcut& c, const KnotIntervalEnd& e,
                                                         double reach) {
    const double step =
        ((std::fabs(c.sixth) * reach + std::fabs(e.acceleration / 2)) * reach + std::fabs(e.velocity)) * reach;
    return step <= kRemainderHalfRange && e.remainder + step < kRemainderHalfRange &&
           e.remainder - step > -kRemainderHalfRange;
}

// The shortcut of the interval that ends at knot `after` (>= 1), made in
// place: a copy of one just written field by field would read it back in
// wider pieces, which wait for those stores to leave the store buffer.
// Inline, so that the cycle that finds a new interval makes it in the same
// frame as its search and its sample.
[[gnu::always_inline]] inline void MakeIntervalShortcut(KnotIntervalShortcut& c, const KnotTrajectory& t,
                                                        uint64_t after) {
    // A time of the interval: since = time - from > 0, until = to - time
    // >= 0, so EvaluateKnotsFrom clamps neither; and one after a start not
    // before 0 is positive, which the planner's cycle needs not test.
    if (after < 1 || after >= t.Count() || !(t.knots[after - 1].time < t.knots[after].time) ||
        !(t.knots[after - 1].time >= 0)) {
        c = KnotIntervalShortcut{};
        return;
    }
    const TrajectoryKnot& b = t.knots[after - 1];
    const TrajectoryKnot& a = t.knots[after];
    c.forwardEnd = -INFINITY;
    c.backwardStart = INFINITY;
    c.from = b.time;
    c.to = a.time;
    c.sixth = a.jerk / 6;
    c.jerk = a.jerk;
    c.start = IntervalEndOf(b);
    c.end = IntervalEndOf(a);
    c.before = &b;
    // The one-sided parts, where the weight is settled. The since, until
    // and span of a time inside are each one rounding (2^-53 relative) from
    // their exact values (from is not negative, so since and until are
    // differences of numbers of one sign), so 3 since stays below the
    // rounded span while the exact since is below (1 - 8 2^-53) / 3 of the
    // span, and above twice it while the exact until is below that: a
    // since of at most 0.3301 of the span gives weight 1 and an until of at
    // most that weight 0, in the weight's range of spans without a
    // division. The bounds are checked as they round (each check is three
    // roundings from the exact length, far inside the margin to a third).
    // A time of a part lies at most its rounded length from its end.
    const double span = c.to - c.from;
    if (!(span > 1e-280 && span < 1e280)) return;
    const double forwardEnd = c.from + 0.33 * span, backwardStart = c.from + 0.67 * span;
    // A part's count is kept off INT64_MIN too, so that a mirrored sample
    // of it negates without Negate's corrections.
    if (forwardEnd - c.from <= 0.3301 * span && c.start.millions != INT64_MIN &&
        StaysInsideTheMillion(c, c.start, forwardEnd - c.from))
        c.forwardEnd = forwardEnd;
    if (backwardStart - c.from >= 0.6699 * span && c.end.millions != INT64_MIN &&
        StaysInsideTheMillion(c, c.end, c.to - backwardStart))
        c.backwardStart = backwardStart;
}
inline KnotIntervalShortcut IntervalShortcut(const KnotTrajectory& t, uint64_t after) {
    KnotIntervalShortcut c;
    MakeIntervalShortcut(c, t, after);
    return c;
}

// JerkState::Advance over t from an end whose position stays inside its
// million: AddDouble's fast way, the same operations.
[[gnu::always_inline]] inline KnotSample AdvanceFromEnd(const KnotIntervalShortcut& c, const KnotIntervalEnd& e,
                                                         double t) {
    KnotSample s;
    s.position.millions = e.millions;
    s.position.remainder = e.remainder + ((c.sixth * t + e.acceleration / 2) * t + e.velocity) * t;
    s.velocity = (c.jerk / 2 * t + e.acceleration) * t + e.velocity;
    s.acceleration = t * c.jerk + e.acceleration;
    return s;
}

// The sample at a time inside the shortcut's interval: the same as
// EvaluateKnotsFrom's.
[[gnu::always_inline]] inline KnotSample SampleShortcut(const KnotIntervalShortcut& c, double time) {
    if (time <= c.forwardEnd) return AdvanceFromEnd(c, c.start, time - c.from);
    if (time >= c.backwardStart) return AdvanceFromEnd(c, c.end, -(c.to - time));
    return SampleKnotInterval(*c.before, c.before[1], time - c.from, c.to - time, c.sixth);
}

// KnotTrajectory::Evaluate of a trajectory of at most one knot, or of a
// time after its last knot's.
[[gnu::noinline]] std::optional<KnotSample> EvaluateKnotsAtEnd(const KnotTrajectory& t, double time);

// EvaluateKnotsFrom's search and sample, out of line: false where it
// answers nothing.
[[gnu::noinline]] bool SearchKnotsFrom(const KnotTrajectory& t, double time, uint64_t& hint, KnotSample& out);

// x > 0 ? x : 0 (NaN gives 0), without a branch: the one scalar maximum,
// without the clearing of the upper lane that the intrinsics' vector asks.
[[gnu::always_inline]] inline double NonNegativeOf(double x) {
#if defined(__SSE2__)
    asm("maxsd %1, %0" : "+x"(x) : "x"(0.0));
    return x;
#else
    return x > 0 ? x : 0.0;
#endif
}

// KnotTrajectory::Evaluate with the search begun at the hint (kHinted), or
// at the first interval; kSearchOutOfLine leaves all but the hint's own
// interval to SearchKnotsFrom, so that the cycles' way stays short.
template <bool kHinted = true, bool kSearchOutOfLine = false>
[[gnu::always_inline]] inline std::optional<KnotSample> EvaluateKnotsFrom(const KnotTrajectory& t, double time, uint64_t& hint) {
    if (kSearchOutOfLine) {
        const uint64_t n = *t.count;
        if (n >= 2 && hint - 1 < n - 1) {
            const TrajectoryKnot& after = t.knots[hint];
            const TrajectoryKnot& before = t.knots[hint - 1];
            if (before.time < time && time <= after.time) [[likely]]
                return SampleKnotInterval(before, after, time - before.time, after.time - time);
        }
        KnotSample s;
        if (!SearchKnotsFrom(t, time, hint, s)) return std::nullopt;
        return s;
    }
    const uint64_t n = *t.count;
    if (!kHinted) {
        // The search below from the first interval; a single knot and a
        // time after the last knot's are answered out of line, so that the
        // samples' code stays short.
        if (n < 2 || !(time <= t.knots[n - 1].time)) return EvaluateKnotsAtEnd(t, time);
        const TrajectoryKnot* after = t.knots + 1;
        while (!(after->time >= time)) ++after;
        asm("" : "+r"(after));
        const TrajectoryKnot& before = after[-1];
        return SampleKnotInterval(before, *after, NonNegativeOf(time - before.time), NonNegativeOf(after->time - time));
    }
    if (n < 2) {
        if (n == 1 && time <= kSingleKnotTimeTolerance) return static_cast<KnotSample>(t.knots[0]);
        return std::nullopt;
    }
    if (kHinted && hint - 1 < n - 1) {
        // The interval of the last call again, the way of most cycles:
        // since > 0 and until >= 0 need no clamp, and the answer is the
        // hint (the search below would find it).
        const TrajectoryKnot& after = t.knots[hint];
        const TrajectoryKnot& before = t.knots[hint - 1];
        if (before.time < time && time <= after.time) [[likely]]
            return SampleKnotInterval(before, after, time - before.time, after.time - time);
    }
    const TrajectoryKnot* last = t.knots + n - 1;
    // The first knot from the second on whose time is not before `time`
    // (the last when none is). Knot times never decrease, so the scan may
    // begin at the hint when the knot before it lies before `time` (a hint
    // of 1 begins where the scan does), and a time after the last knot's
    // is found by no earlier knot; any other stops the scan at the last
    // knot at the latest, so it needs no bound. A time up to the last
    // knot's is within the end tolerance.
    // The scan runs on the index, and the hint is taken by a branch: the
    // next call's search starts from this one's answer, and a conditional
    // move or an index recovered from a pointer difference would chain the
    // calls through their latency.
    uint64_t i = 1;
    const TrajectoryKnot* after = t.knots + 1;
    if (!(time <= last->time)) {
        if (!IsNotAfterEndTime(time, last->time)) return std::nullopt;
        i = n - 1;
        after = last;
    } else {
        if (kHinted && hint - 1 < n - 1 && !(t.knots[hint - 1].time >= time)) [[likely]] {
            i = hint;
            asm("" : "+r"(i));
            after = t.knots + i;
        }
        while (!(after->time >= time)) {
            ++after;
            if (kHinted) ++i;
        }
        // The knot before is read afresh, so that the scan carries no copy
        // of it from step to step.
        asm("" : "+r"(after));
    }
    if (kHinted) hint = i;
    const TrajectoryKnot& before = after[-1];
    const double since = time - before.time, until = after->time - time;
    return SampleKnotInterval(before, *after, NonNegativeOf(since), NonNegativeOf(until));
}

[[gnu::always_inline]] inline std::optional<KnotSample> KnotTrajectory::Evaluate(double t) const {
    uint64_t unused = 1;
    return EvaluateKnotsFrom<false>(*this, t, unused);
}

[[gnu::always_inline]] inline std::optional<KnotSample> KnotTrajectory::Evaluate(double t, uint64_t& hint) const {
    return EvaluateKnotsFrom<true, true>(*this, t, hint);
}

struct TaggedKnotSample {
    ExtendedPosition position;
    double velocity = 0.0;
    double acceleration = 0.0;
    PhaseTag tag = PhaseTag::Free;
};

TaggedKnotSample EvaluateKnotInterval(const KnotInterval& interval);

// One segment: start state, its jerk, end state.
struct StateSegmentRef {
    const KnotSample* start = nullptr;
    const double* jerk = nullptr;
    const KnotSample* end = nullptr;
};

struct SegmentEvaluation {
    bool ok = false;
    uint8_t code = 0;  // on failure, per evaluator below
    KnotSample sample;
};

// Failure codes of EvaluateJerkSegmentAtAcceleration.
inline constexpr uint8_t kJerkNotPositive = 0;
inline constexpr uint8_t kAccelerationOutsideSegment = 1;
// Failure codes of EvaluateAccelerationSegmentAtVelocity.
inline constexpr uint8_t kStartAccelerationNotPositive = 0;
inline constexpr uint8_t kJerkNotZero = 1;
inline constexpr uint8_t kVelocityOutsideSegment = 2;

SegmentEvaluation EvaluateJerkSegmentAtAcceleration(double acceleration, const StateSegmentRef& segment);
SegmentEvaluation EvaluateAccelerationSegmentAtVelocity(double velocity, const StateSegmentRef& segment);
