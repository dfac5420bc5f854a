/*
 * Turns a route into a list of velocity-limit sections ordered in the direction of travel.
 * BuildVelocitySections walks laps, tracks and curve spans; AddCurveSection finds a span's limit,
 * AddLimitedSpan splits the span at the track's speed limits, and AppendSection stores the pieces.
 * A Walk carries the route offset through these calls and ends the walk once the section holding
 * the target has been cut. Neighbours with equal limits are merged last, so the cut works on the
 * unmerged pieces.
 */
#include "planar/motion/track/velocity_sections.h"

#include <cmath>

#include "math/nearly_equal.h"

namespace {

// a <= b within 1e-12, or 5e-13 |a + b| for finite values.
bool SectionAtMost(double a, double b) {
    if (a <= b + 1e-12) return true;
    return std::isfinite(a) && std::isfinite(b) && a <= b + 5e-13 * std::fabs(a + b);
}

bool SameLimit(double a, double b) {
    // Infinite limits match only when identical, and two NaNs count as equal; the difference of
    // two equal infinities would be NaN and fail the tolerance test.
    if (!std::isfinite(a) || !std::isfinite(b)) return a == b || (std::isnan(a) && std::isnan(b));
    const double d = std::fabs(a - b);
    return d <= 1e-12 || d <= 5e-13 * std::fabs(a + b);
}

void AppendSection(VelocitySections& out, double start, double end, double limit, bool force) {
    // Pieces of practically no length are dropped unless `force` is set, which the callers use
    // where the list must not stay empty.
    if (!force && IsNearlyEqual(start, end, 1e-12, 1e-12)) return;
    if (out.Count() == out.Capacity()) {
        // Growing by half adds nothing at capacity 0 or 1, so the count plus one is the lower
        // bound.
        const uint64_t grown = out.Capacity() + out.Capacity() / 2;
        out.Reserve(grown > out.Count() + 1 ? grown : out.Count() + 1);
    }
    // The exit speed starts out equal to the limit.
    out.PushBack({start, end, limit, limit});
}

// `offset` is added to track-local positions to get route coordinates. `finished` stops the loops
// over spans, tracks and laps.
struct Walk {
    VelocitySections& out;
    const SectionRequest& r;
    double offset = 0.0;
    bool finished = false;
};

// [a, b] in track coordinates split by the track's speed limits.
void AddLimitedSpan(Walk& w, const IRouteTrack& track, double a, double b, double sectionLimit) {
    const bool fwd = w.r.forward;
    const uint32_t n = track.SpeedLimitCount();
    // `running` is where the last piece ended. With offset 0, a span 0..10 at limit 3 and a record
    // 4..6 at limit 1, forward gives 0-4, 4-6, 6-10 with limits 3, 1, 3; backward gives 10-6, 6-4,
    // 4-0. This relies on the track listing its limits in ascending order without overlap.
    double running = fwd ? w.offset + a : w.offset + b;
    for (uint32_t k = 0; k < n; ++k) {
        const TrackSpeedLimit rec = track.SpeedLimit(fwd ? k : n - 1 - k);
        const double lo = std::fmax(rec.start, a), hi = std::fmin(rec.end, b);
        const bool nonEmpty = hi + 1e-12 >= lo || (std::isfinite(lo) && hi + 5e-13 * std::fabs(hi + lo) >= lo);
        if (!nonEmpty) continue;
        const double limit = std::fmin(rec.limit, sectionLimit);
        if (fwd) {
            AppendSection(w.out, running, w.offset + lo, sectionLimit, false);
            AppendSection(w.out, w.offset + lo, w.offset + hi, limit, false);
            running = w.offset + hi;
        } else {
            AppendSection(w.out, running, w.offset + hi, sectionLimit, false);
            AppendSection(w.out, w.offset + hi, w.offset + lo, limit, false);
            running = w.offset + lo;
        }
    }
    const double last = fwd ? w.offset + b : w.offset + a;
    if (!IsNearlyEqual(running, last, 1e-12, 1e-12)) AppendSection(w.out, running, last, sectionLimit, false);
}

void AddCurveSection(Walk& w, const IRouteTrack& track, bool isLast, const TrackCurveSpan& span) {
    if (w.finished) return;
    // An acceleration of 4 and a radius of 0.25 allow a speed of 1; an infinite radius leaves V as
    // the limit.
    const double curve = std::sqrt(w.r.curveAcceleration * span.radius);
    const double limit =
        w.r.dynamicsMode == kDynamicsModeCurveLimited ? std::fmin(curve, w.r.V) : w.r.V;
    // Remembered so that the cut below cannot remove sections of earlier spans.
    const uint64_t before = w.out.Count();
    AddLimitedSpan(w, track, span.start, span.end, limit);
    if (!isLast || !w.r.target) return;
    // On a loop the target already counts whole laps like the route coordinate; on an open track
    // it is local and needs the offset.
    const double t = *w.r.target + (track.IsLoop() ? 0.0 : w.offset);
    const double lo = w.r.forward ? w.offset + span.start : w.offset + span.end;
    const double hi = w.r.forward ? w.offset + span.end : w.offset + span.start;
    const bool holds = w.r.forward ? SectionAtMost(lo, t) && SectionAtMost(t, hi) : SectionAtMost(t, lo) && SectionAtMost(hi, t);
    if (!holds) return;
    // Cut at the target: sections beyond it go, at least one stays.
    while (w.out.Count() > 1 && w.out.Count() > before) {
        // With a target of 5 and sections 0-4, 4-6, 6-10, the last one starts beyond 5 and goes;
        // 4-6 stays and is shortened to 4-5.
        const double s = w.out.Back().start;
        const bool beyond = w.r.forward ? s > t : s < t;
        if (!beyond) break;
        w.out.Truncate(w.out.Count() - 1);
    }
    if (w.out.Empty()) AppendSection(w.out, t, t, limit, true);
    w.out.Back().end = t;
    w.finished = true;
}

}  // namespace

bool IsForwardRequest(uint64_t trackCount, double position, const std::optional<double>& target) {
    // A target equal to the position counts as backward.
    if (trackCount == 1 && target) return *target > position;
    return true;
}

int32_t BuildVelocitySections(const SectionRequest& r, VelocitySections& out) {
    out.Clear();
    uint64_t n = 0;
    bool detailed = false;
    for (uint64_t i = 0; i < r.trackCount; ++i) {
        const IRouteTrack& t = *r.tracks[i];
        n += t.CurveSpanCount();
        if (t.SpeedLimitCount() > 0) {
            // A speed limit can add its own piece and the remainder after it. The sum is an
            // estimate for the reservation; AppendSection grows the list if it falls short.
            n += 2u * t.SpeedLimitCount();
            detailed = true;
        }
    }
    if ((r.dynamicsMode != kDynamicsModeCurveLimited && !detailed) || r.trackCount == 0) {
        if (r.forward) AppendSection(out, -kSectionReach, kSectionReach, r.V, true);
        else AppendSection(out, kSectionReach, -kSectionReach, r.V, true);
        return 0;
    }
    const IRouteTrack& last = *r.tracks[r.trackCount - 1];
    uint64_t turns = 1;
    double offset = 0.0;
    if (last.IsLoop() && r.target) {
        const double L = last.Length();
        // With length 10, going from 3 to 25 gives g = 1 and m = 3, so 3 laps from offset 0. From
        // 13 back to 5 gives 2 laps from offset 10. On a lap boundary such as 20, forward starts
        // at offset 20 and backward at 10, the lap that ends there.
        const double g = std::ceil(r.position / L), m = std::ceil(*r.target / L);
        turns = static_cast<uint64_t>(std::fabs(g - m)) + 1;
        offset = r.forward ? L * std::floor(r.position / L) : L * (g - 1.0);
    }
    out.Reserve(n * turns);
    Walk w{out, r, offset};
    for (uint64_t turn = 0; turn < turns && !w.finished; ++turn) {
        for (uint64_t i = 0; i < r.trackCount && !w.finished; ++i) {
            const IRouteTrack& t = *r.tracks[i];
            const uint32_t spans = t.CurveSpanCount();
            const bool isLast = i + 1 == r.trackCount;
            for (uint32_t k = 0; k < spans; ++k) AddCurveSection(w, t, isLast, t.CurveSpan(r.forward ? k : spans - 1 - k));
            w.offset += r.forward ? t.Length() : -t.Length();
        }
    }
    // Merge equal neighbours, from the end.
    for (uint64_t i = out.Count(); i-- > 1;) {
        if (!SameLimit(out[i].limit, out[i - 1].limit)) continue;
        out[i - 1].end = out[i].end;
        for (uint64_t k = i; k + 1 < out.Count(); ++k) out[k] = out[k + 1];
        out.Truncate(out.Count() - 1);
    }
    return 0;
}
