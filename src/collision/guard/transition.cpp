/*
 * Decides whether a classified setpoint may stand and replaces it where it would break the gap to
 * the neighbour its guard state selects. The setpoint, guard state and limit info in the member's
 * guard are the shared state: one step writes them and the next reads them. Both members'
 * predictions come from their caches at the last exchange time, so gaps compare the same instant.
 * A gap that cannot be converted travels on as NaN and ends up counting as broken.
 */
#include "collision/guard/transition.h"

#include <bit>
#include <cmath>

#include "axis/planner/timeline/limit_box_advance.h"
#include "collision/guard/classification.h"
#include "collision/guard/gap_queries.h"
#include "collision/guard/neighbour_slots.h"
#include "profiles/point_to_point/point_to_point.h"

namespace {

constexpr double kFreeLimitTolerance = 1e-7;
constexpr double kFreeLimitRelative = 5e-13;
constexpr double kKeptTolerance = 1e-12;
constexpr double kKeptRelative = 5e-13;
// Wide enough that acceleration does not restrict the search for equal velocities.
constexpr double kUnboundedAcceleration = 1e306;

TimedMotionState StateOf(const CaPublishedState& p) {
    return {{p.velocity, p.acceleration, p.position, static_cast<int32_t>(p.spaceId), p.time}, 0.0};
}

bool Standing(const CaGuardCore& core, int32_t side) { return core.DirectionState(side) == 3; }

// The neighbour's gap in the common space; NaN when it cannot be carried.
double ConvertNeighbourGap(const CaGuardCore& core, const CaGuardView& view) {
    const double nan = std::bit_cast<double>(uint64_t{0x7FF80000FFFFFFFF});
    const CaMemberConfig& nb = view.slot->Config();
    const RtOptional<SpaceLinkProperties> p = core.Converter().Properties(nb.gapSpaceId, view.space);
    if (!p.Engaged() || (!p.Value().keepsDistances && !p.Value().mapsDistances)) return nan;
    // A link that keeps distances needs no reference position; the other kind is converted at the
    // neighbour's published position below.
    if (p.Value().keepsDistances) return nb.gap;
    const CaPublishedState& at = view.snapshot->state;
    const RtOptional<TaggedValue> d = core.Converter().ConvertDisplacement(
        {nb.gap, nb.gapSpaceId}, {at.position, static_cast<int32_t>(at.spaceId)}, view.space);
    return d.Engaged() ? d.Value().value : nan;
}

// The outside-free-limits byte of the member's newer snapshot.
bool NewestSnapshotOutside(const CaGuardCore& core) {
    CaMemberSnapshots* b = core.Snapshots().Get();
    if (!b) return false;
    // The lock covers both the choice of slot and the read of the flag, because s refers into the
    // shared buffer. With equal times slot 0 is taken.
    RtSpinLockGuard hold(b->lock);
    const CaPublishedState& s = b->slots[1].state.time > b->slots[0].state.time ? b->slots[1].state : b->slots[0].state;
    return s.flag != 0;
}

// The two handles belong to different caches with separate counters, so they can be held together.
// They end on return, which leaves both caches free for the gap query that may follow. The member
// ahead is passed first, whichever of the two it is.
CaGapResult CurrentGap(CaGuardCore& core, const CaGuardView& v, const TimedMotionState& setpoint,
                       const CaGapCalculator& calculator) {
    const CaMemberConfig& own = core.Config();
    const CaMemberConfig& nb = v.slot->Config();
    const CaPredictionHandle o = core.OwnCache().LookupAt(setpoint, v.space, {core.lastExchangeTime, 0.0});
    const CaPredictionHandle n = v.slot->cache.LookupNeighbourAt(StateOf(v.snapshot->state), core.lastExchangeTime,
                                                                 Standing(core, v.side), v.space);
    return v.side == 0 ? calculator.ComputeGap(*n, *o, nb.geometry, own.geometry)
                       : calculator.ComputeGap(*o, *n, own.geometry, nb.geometry);
}

// Measures the gap with the current setpoint and asks for a replacement only when it is violated.
// Gaps in different spaces count as violated too, since their numbers cannot be compared.
void ApplyGapRequirement(CaMember& member, const CaGuardView& v, const CaGapResult& required,
                         const CaGapCalculator& calculator, const TimedMotionState& last) {
    CaMemberGuard& g = member.guard;
    CaGuardCore& core = g.core;
    const CaGapResult gap = CurrentGap(core, v, g.setpoint, calculator);
    // An unmeasurable gap never passes.
    const bool violated = std::isnan(gap.gap) || std::isnan(required.gap) || gap.spaceId != required.spaceId ||
                          member.functors->positionBefore(gap.gap, required.gap);
    if (!violated) return;
    const CaMemberConfig& own = core.Config();
    const CaMemberConfig& nb = v.slot->Config();
    CaGapQuery q;
    q.calculator = &calculator;
    q.side = v.side;
    q.neighbourStanding = Standing(core, v.side) ? 1 : 0;
    q.setpointTime = StampOf(g.setpoint);
    q.exchangeTime = core.lastExchangeTime;
    q.ownCache = &core.OwnCache();
    q.neighbourCache = &v.slot->cache;
    q.ownGeometry = own.geometry;
    q.neighbourGeometry = nb.geometry;
    q.ownLimits = own.limits;
    q.neighbourLimits = nb.limits;
    q.transitionRequest = core.TransitionRequest();
    q.space = v.space;
    q.required = required;
    q.lastState = last;
    q.neighbourState = StateOf(v.snapshot->state);
    q.memberType = own.memberType;
    TimedMotionState answer = RunGapQuery(q);
    // One NaN component is enough to reject the answer. The replacement has zero velocity and
    // acceleration at the last position but keeps the setpoint's time.
    if (std::isnan(answer.state.velocity) || std::isnan(answer.state.acceleration) ||
        std::isnan(answer.state.position)) {
        // A query without an answer: the member stands where it was.
        answer = MakeTimedMotionState(0.0, 0.0, last.state.position, last.state.spaceId, StampOf(g.setpoint));
    }
    g.setpoint = answer;
    g.limitInfo = {v.slot->neighbourId, 1};
}

}  // namespace

// Both margins must be exceeded. With bound 1000000 and position 1000000.0000005 the fixed margin
// is passed, but the relative one is about 0.000001, so the position is not beyond. Infinite
// values skip the relative test, whose margin would be infinite, and a NaN gives false.
bool BeyondFreeLimit(double position, double bound) {
    if (!(position > bound + kFreeLimitTolerance)) return false;
    if (std::isinf(position) || std::isinf(bound)) return true;
    return position > bound + std::fabs(position + bound) * kFreeLimitRelative;
}

// The output is written only on success. The snapshot is refreshed before the common space is
// chosen, because the choice depends on the space the neighbour published in.
bool FindGuardView(CaGuardCore& core, int32_t guardState, int32_t space, CaGuardView& out) {
    const int32_t side = guardState == kGuardForward ? 0 : guardState == kGuardBackward ? 1 : -1;
    if (side < 0) return false;
    CaNeighbourSlot& slot = core.neighbours[side];
    const CaSnapshotSlot* snap = RefreshNeighbourSlot(core, slot, core.PublishedTime());
    if (!snap) return false;
    out.slot = &slot;
    out.snapshot = snap;
    out.side = side;
    out.space = ChooseCommonSpace(slot.selector, space, static_cast<int32_t>(snap->state.spaceId));
    return true;
}

CaGapResult RequiredGapOf(const CaGuardCore& core, const CaGuardView& view) {
    const CaMemberConfig& own = core.Config();
    return RequiredGapOfView(view.side, own.memberType, own.gap, view.slot->Config().memberType,
                             ConvertNeighbourGap(core, view), view.space);
}

bool CheckGapKept(CaMember& member) {
    CaMemberGuard& g = member.guard;
    CaGuardCore& core = g.core;
    if (core.Config().gapMode.GetKind() != kGapKindFast1D || !NewestSnapshotOutside(core)) return false;
    CaGuardView v;
    if (!FindGuardView(core, g.guardState, g.setpoint.state.spaceId, v)) return false;
    if (v.slot->Config().gapMode.GetKind() != kGapKindFast1D) return false;
    const CaGapResult x = AdjustRequiredGap(RequiredGapOf(core, v), g.guardState, core.FreeLimits().Get(),
                                            core.Converter());
    // The predictions are copied out so that each handle ends with its block and no cache is busy
    // during the comparison.
    CaCachedPrediction own, nb;
    {
        const CaPredictionHandle o = core.OwnCache().LookupAt(g.setpoint, v.space, {core.lastExchangeTime, 0.0});
        own = *o;
    }
    {
        const CaPredictionHandle n = v.slot->cache.LookupNeighbourAt(
            StateOf(v.snapshot->state), core.lastExchangeTime, Standing(core, v.side), v.space);
        nb = *n;
    }
    EightPhaseProfile d = DifferenceOfPredictions(nb, own);
    // Predictions that cannot be compared keep nothing.
    if (!d.IsValid()) return false;
    // From the instant the two velocities are equal on.
    const TimedMotionState1D equal = d.FindStandstill(0.0, -kUnboundedAcceleration, kUnboundedAcceleration);
    // What happens before the velocities are equal is cut off here, so the range below covers only
    // the motion after it.
    d.DropPrefix(equal.time);
    const ValueRange r = d.GetPositionRange();
    const bool finite = std::isfinite(r.lowest) && std::isfinite(r.highest) && std::isfinite(x.gap);
    // The difference is neighbour minus own, so ahead it must stay at or above the gap. With gap
    // 100 and a lowest value of 99.99999999995 the fixed margin fails, but the relative one is
    // about 1e-10 and the gap counts as kept. The finite test keeps infinite values from producing
    // an infinite margin.
    if (v.side == 0)
        return r.lowest >= x.gap - kKeptTolerance ||
               (finite && r.lowest >= x.gap - std::fabs(r.lowest + x.gap) * kKeptRelative);
    // Behind, the difference is negative and the test is mirrored: with gap 100 the highest value
    // must not rise above -100 by more than the margin.
    return r.highest <= -x.gap + kKeptTolerance ||
           (finite && r.highest <= -x.gap + std::fabs(r.highest - x.gap) * kKeptRelative);
}

bool StopAtFreeLimit(CaMember& member, const TimedMotionState& last) {
    CaMemberGuard& g = member.guard;
    CaGuardCore& core = g.core;
    const CaFreeLimitsSlot* f = core.FreeLimits().Get();
    if (!f || !f->engaged || core.Config().gapMode.GetKind() != kGapKindFast1D) return false;
    const CaFreeLimits& l = f->limits;
    const bool above = BeyondFreeLimit(l.position, l.upper);
    // Negating both values turns the lower limit into an upper one, so the same test serves: a
    // position of -1 against a lower limit of 0 becomes 1 against 0.
    const bool below = !above && BeyondFreeLimit(-l.position, -l.lower);
    if (!above && !below) return false;
    if (core.StateCode() == 3 && l.directionCode == 2) return false;
    const double target = above ? l.upper : l.lower;
    // An unbounded side gives no position to stop at.
    if (!std::isfinite(target)) return false;
    const LimitBox box = core.Config().limits.Box();
    SevenPhaseProfile plan;
    // Plans from the last state to standstill on the limit. Up to the evaluation below nothing in
    // the guard has changed, so a false return leaves the setpoint as it was.
    if (!PlanMoveIntoProfile({last.state.velocity, last.state.acceleration, last.state.position}, {0.0, 0.0, target},
                             box, plan))
        return false;
    ProfileState s;
    // The plan starts at the last state's time, so it is read at the time between the two stamps:
    // last at 10 ms and setpoint at 14 ms read it 4 ms in.
    if (!EvaluateWithExtrapolation(plan, StampDifference(StampOf(g.setpoint), StampOf(last)), s, box)) return false;
    g.setpoint = MakeTimedMotionState(s.velocity, s.acceleration, s.position, last.state.spaceId, StampOf(g.setpoint));
    const CaNeighbourSlot& slot = core.neighbours[above ? 0 : 1];
    // The id is 0 when no neighbour with a snapshot is on that side.
    g.limitInfo = {slot.present && slot.hasSnapshot ? slot.neighbourId : 0u, 1};
    // The new setpoint is classified again, as it may now select the other neighbour. The
    // trajectory comparison runs only for a mixed result, and if that is mixed too the old guard
    // state stays.
    int32_t c = CompareWithBraking(core.OwnCache(), last, g.setpoint);
    if (c == kCaClassMixed) c = CompareBrakingTrajectories(core.OwnCache(), last, g.setpoint);
    if (c != kCaClassMixed) g.guardState = GuardStateOfClass(c);
    return true;
}

void EnforceGap(CaMember& member, const TimedMotionState& last) {
    CaMemberGuard& g = member.guard;
    CaGuardCore& core = g.core;
    CaGuardView v;
    if (!FindGuardView(core, g.guardState, g.setpoint.state.spaceId, v)) return;
    const CaMemberConfig& own = core.Config();
    const CaMemberConfig& nb = v.slot->Config();
    // With the same kind of measurement a single combined requirement is enough.
    if (nb.gapMode.GetKind() == own.gapMode.GetKind()) {
        ApplyGapRequirement(member, v, RequiredGapOf(core, v), own.gapMode, last);
        return;
    }
    // Each gap measured the way its owner measures it.
    const bool theirs = v.side == 0 ? nb.memberType == kCaMemberTypeMover
                                    : nb.memberType == kCaMemberTypeAxis || nb.memberType == kCaMemberTypeMover;
    // With different kinds up to two checks run in turn, and the second measures the setpoint the
    // first may have replaced. An axis guarded forward against a mover ahead gets both; against an
    // axis ahead it gets only its own.
    if (theirs) ApplyGapRequirement(member, v, {ConvertNeighbourGap(core, v), v.space}, nb.gapMode, last);
    const bool ours = g.guardState == kGuardForward
                          ? own.memberType == kCaMemberTypeAxis || own.memberType == kCaMemberTypeMover
                          : g.guardState == kGuardBackward && own.memberType == kCaMemberTypeMover;
    if (ours) ApplyGapRequirement(member, v, {own.gap, v.space}, own.gapMode, last);
}

void RunTransition(CaMember& member, const TimedMotionState& last) {
    if (CheckGapKept(member)) return;
    // A stop at the free limit changes the setpoint and perhaps the guard state, so the gap is
    // checked again. The gap is enforced when there was no such stop or when the check still
    // fails.
    if (!StopAtFreeLimit(member, last) || !CheckGapKept(member)) EnforceGap(member, last);
}
