// The setpoint generator of one axis for a jerk-limited move to a target
// position. The first evaluation plans from the axis's state; a plan that
// still needs its switch search finishes it over the following cycles while
// the axis already follows the known part of the trajectory.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <variant>

#include "axis/planner/moves/axis_planner_records.h"
#include "axis/planner/foundation/extended_position.h"
#include "axis/planner/foundation/knot_trajectory.h"
#include "axis/planner/transitions/limit_classes.h"
#include "axis/planner/foundation/limit_record.h"
#include "axis/planner/foundation/planner_fatal.h"
#include "axis/planner/search/switch_search.h"

// The instant of a returned state: the plan's own instant once the
// trajectory has ended (alternative 0), else the current time (1).
using PlannerOutputTime = std::variant<PlannerTime, int64_t>;

struct PlannerOutput {
    KnotSample state;
    PlannerOutputTime time;
    bool limitRecoveryPending = false;
};

// Spans (now - planStart.base, in nanoseconds) that lie in the parts of
// the cycle interval's shortcut: a span in [from, forwardEnd] gives an
// elapsed time in (from, forwardEnd] of the shortcut, one in
// [backwardStart, to] a time in [backwardStart, to], one in [from, to] a time
// in (from, to]. The cycle's branches test the span, so that they wait for
// no division; the bounds keep a nanosecond or two inside the parts' own,
// whose times take the general way. The default holds no span.
struct CycleSpans {
    int64_t from;
    int64_t forwardEnd;
    int64_t backwardStart;
    int64_t to;

    CycleSpans() : from(INT64_MAX), forwardEnd(INT64_MIN), backwardStart(INT64_MAX), to(INT64_MIN) {}
    // Unwritten, for the planner: its planning cycle, the first of all,
    // sets the spans before a cycle of a complete plan reads them.
    struct Unwritten {};
    explicit CycleSpans(Unwritten) {}
};

// Elapsed's quotient for a span that needed no wide subtraction.
inline double SpanElapsed(int64_t span, double offset) { return static_cast<double>(span) / 1e9 - offset; }

// The spans of a shortcut for a plan whose start has this offset; none
// for an empty interval or one whose time from the start lies outside
// [0, 1e5 s), and no part that does not lie in the interval.
inline CycleSpans CycleSpansOf(const KnotIntervalShortcut& c, double offset) {
    // For a time x and offset o with x + o in [0, 1e5 s) and |o| < 1e5 s,
    // g = (x + o) 1e9 rounded lies within 2.01 2^-53 g < 0.03 ns of the
    // exact span of x, and a span s between two of these bounds (under
    // 1e14, so it converts exactly) gives a quotient s / 1e9 within 0.02 ns
    // of its exact value. So s <= floor(g) - 1 gives s / 1e9 - o below x by
    // 0.95 ns before the last rounding, and the elapsed time (each step
    // rounds monotonically, and x is a double) is at most x; s >= floor(g)
    // + 2 gives one above x by as much, more than x's ulp (under 3e-11 s for
    // times under 2e5 s), so the elapsed time is after x. The conversion
    // truncates, which is the floor of a g not below 0.
    CycleSpans p;
    auto floorSpan = [&](double x) { return static_cast<int64_t>((x + offset) * 1e9); };
    if (!(c.from <= c.to && c.from + offset >= 0 && c.to + offset < 1e5 && std::fabs(offset) < 1e5)) return p;
    p.from = floorSpan(c.from) + 2;
    p.to = floorSpan(c.to) - 1;
    if (c.forwardEnd >= c.from && c.forwardEnd <= c.to) p.forwardEnd = floorSpan(c.forwardEnd) - 1;
    if (c.backwardStart >= c.from && c.backwardStart <= c.to) p.backwardStart = floorSpan(c.backwardStart) + 2;
    return p;
}

// The evaluated trajectory; it keeps its knots while marked not engaged.
struct PlannerTrajectory {
    bool engaged = false;
    KnotBuffer18 buffer;

    KnotTrajectory View() { return buffer.View(); }
};

// A plan refers to the stop slots and to the trajectory's knots, so a
// planner is never copied or moved once made.
struct AxisPlanner {
    StopSlotCache stopSlots;
    std::optional<PlannerVariant> plan;
    ExtendedPosition planTarget;
    PlannerTrajectory trajectory;
    // From the knot count (the trajectory's last field) to the shortcut's
    // first field, what the first cycle writes lies together, and from here
    // on what a complete plan's cycle reads and writes: a cycle of a plan
    // not run for a while, and every planner of a burst, waits for each
    // cache line it touches. The shortcut, of which the first cycle writes
    // one field, comes last.
    LimitRecord commandLimits{};  // velocity already scaled by the override
    LimitRecord secondLimits{};   // only deceleration and jerk are read
    ExtendedPosition target;
    PlannerTime planStart;  // where the trajectory's time 0 lies
    bool mirrored = false;  // the trajectory is mirrored until the plan is complete
    bool planned = false;
    bool complete = false;  // no search pending
    ExtendedPosition lastPosition;
    double lastVelocity = 0.0;
    double lastAcceleration = 0.0;
    PlannerTime lastTime;
    CycleSpans cycleSpans{CycleSpans::Unwritten{}};  // of cycleInterval
    std::optional<double> limitRecoveryTime;
    // The trajectory interval the last evaluation found: where the next
    // cycle's knot search begins.
    uint64_t evaluationHint = 1;
    // The shortcut of the trajectory interval the last cycle of a complete
    // plan found, for the cycles that follow in it (a planning cycle
    // searches without it); planning clears it, as it rewrites the knots.
    // Both it and its spans are made by the planning cycle, which is the
    // first; the constructor writes only what that cycle reads.
    KnotIntervalShortcut cycleInterval{KnotIntervalShortcut::OnlyFrom{}};

    AxisPlanner(const KnotSample& start, PlannerTime startTime, const ExtendedPosition& moveTarget,
                const LimitRecord& limits, const LimitRecord& second);
    AxisPlanner(const AxisPlanner&) = delete;
    AxisPlanner& operator=(const AxisPlanner&) = delete;

    // Once per execution cycle with the task's current time. A cycle of a
    // complete plan is inline (a few tens of nanoseconds, and a call would
    // return its output through memory); one that plans or searches is out
    // of line, in the planner's own build, where knots just written are
    // read back without paired vector loads.
    [[gnu::always_inline]] inline PlannerOutput Evaluate(int64_t now);
    [[gnu::noinline]] void EvaluatePlanning(int64_t now, PlannerOutput& out);
    // The evaluation of the trajectory once the cycle's planning is done;
    // after planning it searches the knots at once (planning cleared the
    // shortcut).
    template <bool kAfterPlanning = false>
    [[gnu::always_inline]] inline void EvaluateTrajectory(int64_t now, PlannerOutput& out);
    // Evaluate's planning and search, until the plan is complete; inline in
    // EvaluatePlanning, itself out of line, so the cycles of a complete plan
    // keep their small frame.
    [[gnu::always_inline]] inline void AdvancePlanning(int64_t now);
    // A cycle outside the last interval: the knot search and the found
    // interval's shortcut; false when the shortcut does not hold the time
    // (the ends, an empty interval), which EvaluateNewInterval answers.
    // Inline in EvaluateCycleAnew, one frame with its sample.
    inline bool FindCycleInterval(double elapsed);

    [[gnu::noinline]] std::optional<KnotSample> EvaluateNewInterval(double elapsed);
    // A complete plan's cycle outside the last interval, or whose span needs
    // the wide subtraction (no elapsed time given, NaN): EvaluateTrajectory's
    // general way.
    [[gnu::noinline]] void EvaluateCycleAnew(int64_t now, PlannerOutput& out, double elapsed);
    // A time after the trajectory: its last state at its own instant.
    void FinishAtTrajectoryEnd(PlannerOutput& out, bool pending);
    // The state of a cycle, written once to each place that keeps it.
    [[gnu::always_inline]] inline void FinishCycle(PlannerOutput& out, KnotSample state, bool pending);
    // The same for a state already in the axis direction.
    [[gnu::always_inline]] inline void StoreCycle(PlannerOutput& out, const KnotSample& state, bool pending);

    // Seconds since the plan's start; a negative or NaN span is fatal. A
    // planning cycle mostly runs at the plan's own start: kAtStartFirst
    // answers a zero span without the division (0 / 1e9 is +0).
    template <bool kAtStartFirst = false>
    inline double Elapsed(int64_t now) const;

    // Plans from the start knot; true when nothing remains to search.
    [[gnu::always_inline]] inline bool Plan(const ExtendedPosition& moveTarget, PlannerTime startTime, int64_t now);
    bool RealiseSearch(const ClassLimits& limits, int64_t now);
    bool JoinFoundSwitch(int32_t end);
    bool JoinAtTrajectoryEnd(const ClassLimits& limits);
    void EstimateRecoveryFromSearch();
    void SetRecoveryFromTrajectory();
};

// True when EvaluateKnotsFrom at `time` with this hint would take the
// forward part of the first interval at +0 s since its start: time is +0
// (an elapsed time of 0 is never -0), the hint and the scan stop at the
// first interval (its start at 0, the last knot not before 0), and the
// span, the second knot's time, lies in the weight's fast range.
[[gnu::always_inline]] inline bool SampleAtPlanStart(const KnotTrajectory& t, double time, uint64_t hint) {
    return std::bit_cast<uint64_t>(time) == 0 && hint == 1 && *t.count >= 2 && t.knots[0].time == 0 &&
           InBlendFastRange(t.knots[1].time) && t.knots[*t.count - 1].time >= 0;
}

// That sample, where SampleAtPlanStart holds: (j / 6) 0 and j 0 are the
// same bits for every double j (the quotient keeps the sign, an infinity
// and a NaN stay what they were), so the integration over +0 s needs not
// wait for the division.
[[gnu::always_inline]] inline KnotSample PlanStartSample(const KnotTrajectory& t) {
    const double jerk = t.knots[1].jerk;
    return AdvanceKnot(t.knots[0], 0.0, jerk, jerk);
}

// The span of a trajectory from its first knot to its last, not negative.
inline double PlannedDuration(const KnotTrajectory& t) {
    const double d = t.Last().time - t.First().time;
    return d > 0 ? d : 0.0;
}

template <bool kAtStartFirst>
inline double AxisPlanner::Elapsed(int64_t now) const {
    int64_t span = 0;
    const bool overflow = __builtin_sub_overflow(now, planStart.base, &span);
    const double whole =
        overflow ? static_cast<double>(static_cast<long double>(now) - planStart.base) : static_cast<double>(span);
    // a division: the product with 1e-9 (not exact in binary) is an ulp off
    const double seconds = kAtStartFirst && !overflow && span == 0 ? 0.0 : whole / 1e9;
    const double elapsed = seconds - planStart.offset;
    if (!(elapsed >= 0)) RaiseEmptyValue();
    return elapsed;
}

[[gnu::always_inline]] inline PlannerOutput AxisPlanner::Evaluate(int64_t now) {
    // One object for both ways, the one returned: the caller reads it
    // where it was written, in the widths it was written.
    PlannerOutput out;
    if (!(planned && complete))
        EvaluatePlanning(now, out);
    else
        EvaluateTrajectory(now, out);
    return out;
}

[[gnu::always_inline]] inline void AxisPlanner::FinishCycle(PlannerOutput& out, KnotSample state, bool pending) {
    if (mirrored) {
        state.position = ExtendedPosition::Negate(state.position);
        state.velocity = -state.velocity;
        state.acceleration = -state.acceleration;
    }
    StoreCycle(out, state, pending);
}

[[gnu::always_inline]] inline void AxisPlanner::StoreCycle(PlannerOutput& out, const KnotSample& state, bool pending) {
    lastPosition = state.position;
    lastVelocity = state.velocity;
    lastAcceleration = state.acceleration;
    out.state = state;
    out.limitRecoveryPending = pending;
}

template <bool kAfterPlanning>
[[gnu::always_inline]] inline void AxisPlanner::EvaluateTrajectory(int64_t now, PlannerOutput& out) {
    if constexpr (!kAfterPlanning) {
        // The way of most cycles: in the interval of the cycle before, whose
        // start is not negative, so the elapsed time (Elapsed's operations)
        // needs no sign test.
        // The forward part is tested first: its cycles read the shortcut's
        // first line only.
        const KnotIntervalShortcut& c = cycleInterval;
        const CycleSpans& p = cycleSpans;
        int64_t span = 0;
        if (!__builtin_sub_overflow(now, planStart.base, &span)) [[likely]] {
            const double elapsed = SpanElapsed(span, planStart.offset);
            // An outer part's position lies strictly inside its million, of
            // a count the shortcut keeps off INT64_MIN, so its mirror needs
            // none of Negate's corrections (MirrorKnotState's argument).
            auto mirrorInside = [&](KnotSample& x) {
                if (!mirrored) return;
                x.position.millions = -x.position.millions;
                x.position.remainder = -x.position.remainder;
                x.velocity = -x.velocity;
                x.acceleration = -x.acceleration;
            };
            KnotSample state;
            if (span >= p.from && span <= p.forwardEnd) {
                state = AdvanceFromEnd(c, c.start, elapsed - c.from);
                mirrorInside(state);
            } else if (span >= p.from && span < p.backwardStart && span <= p.to) {
                state = SampleKnotInterval(*c.before, c.before[1], elapsed - c.from, c.to - elapsed, c.sixth);
                if (mirrored) {
                    state.position = ExtendedPosition::Negate(state.position);
                    state.velocity = -state.velocity;
                    state.acceleration = -state.acceleration;
                }
            } else if (span >= p.backwardStart && span <= p.to) {
                state = AdvanceFromEnd(c, c.end, -(c.to - elapsed));
                mirrorInside(state);
            } else {
                return EvaluateCycleAnew(now, out, elapsed);
            }
            out.time = now;
            lastTime = PlannerTime{now, 0.0};
            StoreCycle(out, state, limitRecoveryTime && *limitRecoveryTime > elapsed);
            return;
        }
        EvaluateCycleAnew(now, out, NAN);
        return;
    }
    const double elapsed = Elapsed<kAfterPlanning>(now);
    const bool pending = limitRecoveryTime && *limitRecoveryTime > elapsed;
    // Planning may leave the knots disengaged; a shortcut exists only over
    // engaged knots (planning clears it before it disengages them).
    if (!trajectory.engaged) RaiseAbsentValue();
    const KnotTrajectory t = trajectory.View();
    // A planning cycle mostly samples the plan's first instant: there the
    // search would stop at the first interval and the weight take the
    // forward part (SampleAtPlanStart), which integrates over +0 s.
    if (kAfterPlanning && SampleAtPlanStart(t, elapsed, evaluationHint)) {
        out.time = now;
        lastTime = PlannerTime{now, 0.0};
        FinishCycle(out, PlanStartSample(t), pending);
        return;
    }
    // The state is made in a local and written once to each place that
    // keeps it: a store read back at once in another width stalls.
    if (const std::optional<KnotSample> s = EvaluateKnotsFrom(t, elapsed, evaluationHint)) {
        out.time = now;
        lastTime = PlannerTime{now, 0.0};
        FinishCycle(out, *s, pending);
        return;
    }
    FinishAtTrajectoryEnd(out, pending);
}

// The position-move command's motion slot: the axis planner or the profile
// move.
using MoveMotionSlot = std::optional<std::variant<AxisPlanner, ProfileMove>>;

void EmplaceProfileMove(MoveMotionSlot& slot, const ProfileMoveStart& start);
