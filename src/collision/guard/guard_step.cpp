/*
 * Runs one guard cycle for a member: it takes over new neighbours and configuration, checks that
 * the setpoint follows the member's last state, classifies it, lets the transition replace it, and
 * commits the result. Mode 0 commits within GuardMemberSetpoint; mode 1 leaves the step open until
 * CommitMemberSetpoint is called with a state for the same exchange time. A committed state
 * becomes the last state of the next cycle, either as a published snapshot or as a pending state.
 */
#include "collision/guard/guard_step.h"

#include <cmath>

#include "collision/guard/classification.h"
#include "collision/guard/neighbour_slots.h"
#include "collision/guard/transition.h"

namespace {

constexpr StateComparisonTolerance kSameSetpoint{1e-12, 1e-12, 1e-12, 1e-12, 1e-12};

struct ExchangeResult {
    bool accepted;
    bool changed;
};

// s's values in `space` (its time kept); false when they cannot be converted.
bool IntoSpace(const CaSpaceConverter& converter, TimedMotionState& s, int32_t space) {
    const RtOptional<TaggedState> c =
        converter.ConvertState({s.state.velocity, s.state.acceleration, s.state.position, s.state.spaceId}, space);
    // Nothing has been written to s yet, so a failed conversion leaves it as it was.
    if (!c.Engaged()) return false;
    s.state.velocity = c.Value().velocity;
    s.state.acceleration = c.Value().acceleration;
    s.state.position = c.Value().position;
    s.state.spaceId = c.Value().spaceId;
    return true;
}

void Stop(TimedMotionState& s) {
    s.state.velocity = 0.0;
    s.state.acceleration = 0.0;
}

uint8_t OutsideFreeLimits(const CaGuardCore& core) {
    const CaFreeLimitsSlot* f = core.FreeLimits().Get();
    if (!f || !f->engaged) return 0;
    // Negating position and bound turns the lower limit into an upper one, so one test serves both
    // ends.
    return BeyondFreeLimit(f->limits.position, f->limits.upper) || BeyondFreeLimit(-f->limits.position, -f->limits.lower)
               ? 1
               : 0;
}

void WritePosition(CaMember& member, const TimedMotionState& p) {
    CaMemberExchange& x = *member.exchange;
    RtSpinLockGuard hold(x.positionLock);
    x.position.position = p.state.position;
    x.position.spaceId = static_cast<uint32_t>(p.state.spaceId);
}

void Commit(CaMember& member, const TimedMotionState& p, int64_t now) {
    CaGuardCore& core = member.guard.core;
    // Only a state exactly at the task time is published. One with another time or a non-zero
    // offset is held pending under this task time, and Exchange then refuses a changed setpoint at
    // any other task time until the pending state is dropped. The position is written either way.
    if (p.offset == 0.0 && p.state.time == now) {
        core.SetPublishedTime(now);
        core.DropPendingState();
        CaPublishedState out = PublishedStateOf(p);
        out.directionStates[0] = core.DirectionStates()[0];
        out.directionStates[1] = core.DirectionStates()[1];
        out.flag = OutsideFreeLimits(core);
        if (core.Holder().snapshots) PublishSnapshot(core.Holder(), out);
    } else {
        core.SetPendingState(p, now);
    }
    WritePosition(member, p);
}

ExchangeResult Exchange(CaMember& member, const TimedMotionState& s, int64_t now) {
    CaGuardCore& core = member.guard.core;
    const int64_t prev = core.lastExchangeTime;
    core.lastExchangeTime = now;
    // A repeated call at the same time keeps the neighbour copies already taken, so the whole
    // cycle judges against one snapshot.
    if (prev == kCaNoTimeNs || prev != now)
        for (CaNeighbourSlot& n : core.neighbours) n.snapshotFresh = 0;
    CaPositionRelation relation;
    RtSharedPtr<CSpaceGraph> graph;
    RtOptional<CaNeighbourView> previous, next;
    bool views = false;
    if (member.exchange) {
        CaMemberExchange& x = *member.exchange;
        RtSpinLockGuard hold(x.neighbourLock);
        if (x.neighbourChanged) {
            x.neighbourChanged = 0;
            relation = x.relation;
            graph = x.spaceGraph;
            previous = x.previousView;
            next = x.nextView;
            views = true;
        }
    }
    if (views) ApplyNeighbourViews(core, previous, next, relation, graph);
    core.ApplyConfiguration(views ? &relation : nullptr, views ? &graph : nullptr);
    // The neighbours are read for the time of the previous exchange, not for now.
    for (CaNeighbourSlot& n : core.neighbours) RefreshNeighbourSlot(core, n, prev);

    TimedMotionState l = LastMemberState(member);
    if (l.state.spaceId != s.state.spaceId && !IntoSpace(core.Converter(), l, s.state.spaceId)) return {false, false};
    // A setpoint equal to the last state is accepted as unchanged, which skips classification and
    // transition.
    if (StatesMatch(l, s, kSameSetpoint)) return {true, false};
    // The nanosecond times are subtracted as integers first, so large time stamps lose no
    // precision in the double. With l at 5000000000 ns and offset 0.001, and s at 5002000000 ns
    // and offset 0, the test is 0.002 > 0.001 and s counts as later.
    const bool later = static_cast<double>(s.state.time - l.state.time) / 1e9 + s.offset > l.offset;
    const bool notFuture = s.offset <= static_cast<double>(now - s.state.time) / 1e9;
    const bool pendingOk = !core.HasPendingState() || core.PendingTaskTime() == now;
    const bool timeForward = prev == kCaNoTimeNs || prev <= now;
    if (later && notFuture && pendingOk && timeForward) return {true, true};
    return {false, false};
}

bool Stands(const CaPublishedState& s) {
    return std::fabs(s.velocity) <= 1e-12 && std::fabs(s.acceleration) <= 1e-12;
}

// The two directions differ when both members hold 2: the forward one moves to 3 while the
// backward one stays at 2, so two standing neighbours do not both change. 3 is kept while the
// neighbour stands, and 1 and 4 both count as a fresh start.
int32_t StandingNeighbourState(int32_t previous, int32_t theirs, bool forward) {
    switch (previous) {
        case 1:
        case 4:
            return !forward || theirs == 2 || theirs == 3 ? 2 : 3;
        case 2:
            return forward ? (theirs == 3 ? 2 : 3) : (theirs == 2 || theirs == 3 ? 2 : 3);
        case 3:
            return 3;
        default:
            return 0;
    }
}

void UpdateDirectionStates(CaGuardCore& core, int32_t c) {
    if (core.HasPendingState()) return;
    int32_t* d = core.DirectionStates();
    if (c != kCaClassForward && c != kCaClassBackward) {
        d[0] = d[1] = 4;
        return;
    }
    const int32_t side = c == kCaClassForward ? 0 : 1;
    // The side the member does not move towards goes back to 4, so a later standing neighbour
    // there is decided afresh.
    d[1 - side] = 4;
    const CaSnapshotSlot* n = RefreshNeighbourSlot(core, core.neighbours[side], core.PublishedTime());
    if (!n)
        d[side] = 3;
    else if (!Stands(n->state))
        d[side] = 2;
    else
        d[side] = StandingNeighbourState(d[side], n->state.directionStates[1 - side], side == 0);
}

}  // namespace

TimedMotionState LastMemberState(CaMember& member) {
    CaGuardCore& core = member.guard.core;
    if (core.HasPendingState()) return core.PendingState();
    CaPublishedState newest;
    if (const CaMemberSnapshots* b = core.Snapshots().Get()) {
        RtSpinLockGuard hold(const_cast<CaMemberSnapshots*>(b)->lock);
        // On equal times the first slot wins.
        newest = b->slots[1].state.time > b->slots[0].state.time ? b->slots[1].state : b->slots[0].state;
    }
    return {{newest.velocity, newest.acceleration, newest.position, static_cast<int32_t>(newest.spaceId),
             newest.time},
            0.0};
}

uint8_t GuardMemberSetpoint(CaMember& member, const TimedMotionState& s, int64_t now, int32_t mode) {
    CaMemberGuard& g = member.guard;
    CaGuardCore& core = g.core;
    // A mode 1 step still waiting for its commit blocks a new one: the stored setpoint keeps its
    // position but loses velocity and acceleration.
    if (g.commitPending && g.commitMode == 1) {
        Stop(g.setpoint);
        return 1;
    }
    g.commitMode = mode;
    g.commitPending = 1;
    g.setpoint = s;
    g.limitInfo.limited = 0;
    const ExchangeResult x = Exchange(member, s, now);
    if (!x.accepted) {
        Stop(g.setpoint);
        return 1;
    }
    if (x.changed) {
        TimedMotionState l = LastMemberState(member);
        IntoSpace(core.Converter(), l, s.state.spaceId);  // the exchange converted it already
        const int32_t c = ClassifySetpoint(core.OwnCache(), l, g.setpoint, core.StateCode());
        UpdateDirectionStates(core, c);
        g.guardState = GuardStateOfClass(c);
        if (core.Active()) {
            RunTransition(member, l);
            // A mixed setpoint gets two passes, the first with the state of its class and the
            // second as backward, both from the same last state l.
            if (c == kCaClassMixed) {
                g.guardState = kGuardBackward;
                RunTransition(member, l);
            }
        }
    }
    IntoSpace(core.Converter(), g.setpoint, s.state.spaceId);
    uint8_t result = 0;
    if (StatesMatch(g.setpoint, s, kSameSetpoint)) {
        g.limitInfo.limited = 0;
    } else {
        result = 1;
        // Seconds from the replaced setpoint to the task time. With now 5000000000 ns, a setpoint
        // at 4998000000 ns and offset 0.0005, it is 0.002 - 0.0005 = 0.0015, and the prediction is
        // evaluated that far on. The result carries time now and offset 0, so Commit publishes it;
        // an invalid evaluation leaves the older state, which Commit holds pending.
        const double ahead = static_cast<double>(now - g.setpoint.state.time) / 1e9 - g.setpoint.offset;
        if (ahead > 0.0) {
            const CaPredictionHandle p = core.OwnCache().Lookup(g.setpoint, g.setpoint.state.spaceId);
            const CaLimitedEvaluation e = p->EvaluateWithLimits(ahead, core.Config().limits.Box());
            if (e.valid)
                g.setpoint = MakeTimedMotionState(e.velocity, e.acceleration, e.position, g.setpoint.state.spaceId,
                                                  {now, 0.0});
        }
    }
    if (mode == 0) {
        Commit(member, g.setpoint, now);
        g.commitPending = 0;
    }
    return result;
}

void CommitMemberSetpoint(CaMember& member, const TimedMotionState& s) {
    CaMemberGuard& g = member.guard;
    // A commit with any other time, or without an open mode 1 step, commits nothing and only stops
    // the stored setpoint.
    if (g.commitPending && g.commitMode == 1 && s.state.time == g.core.lastExchangeTime) {
        g.setpoint = s;
        g.setpoint.offset = 0.0;
        // Commit receives s with its own offset, so a non-zero one still makes it pending although
        // the stored setpoint has dropped it.
        Commit(member, s, g.core.lastExchangeTime);
        g.commitPending = 0;
        return;
    }
    Stop(g.setpoint);
}
