#include "collision/guard/guard_step.h"

#include <cmath>

#include "collision/guard/classification.h"

namespace {

constexpr StateComparisonTolerance kSameSetpoint{1e-12, 1e-12, 1e-12, 1e-12, 1e-12};
constexpr double kFreeLimitTolerance = 1e-7;
constexpr double kFreeLimitRelative = 5e-13;

struct ExchangeResult {
    bool accepted;
    bool changed;
};

void Stop(TimedMotionState& s) {
    s.state.velocity = 0.0;
    s.state.acceleration = 0.0;
}

bool Beyond(double position, double bound) {
    if (!(position > bound + kFreeLimitTolerance)) return false;
    if (std::isinf(position) || std::isinf(bound)) return true;
    return position > bound + std::fabs(position + bound) * kFreeLimitRelative;
}

uint8_t OutsideFreeLimits(const CaGuardCore& core) {
    const CaFreeLimitsSlot* f = core.FreeLimits().Get();
    if (!f || !f->engaged) return 0;
    return Beyond(f->limits.position, f->limits.upper) || Beyond(-f->limits.position, -f->limits.lower) ? 1 : 0;
}

void WritePosition(CaMember& member, const TimedMotionState& p) {
    CaMemberExchange& x = *member.exchange;
    RtSpinLockGuard hold(x.positionLock);
    x.position.position = p.state.position;
    x.position.spaceId = static_cast<uint32_t>(p.state.spaceId);
}

void Commit(CaMember& member, const TimedMotionState& p, int64_t now) {
    CaGuardCore& core = member.guard.core;
    if (p.offset == 0.0 && p.state.time == now) {
        core.SetPublishedTime(now);
        core.DropPendingState();
        CaPublishedState out;
        out.velocity = p.state.velocity;
        out.acceleration = p.state.acceleration;
        out.position = p.state.position;
        out.spaceId = static_cast<uint32_t>(p.state.spaceId);
        out.time = p.state.time;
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
    CaPositionRelation relation;
    RtSharedPtr<CSpaceGraph> graph;
    bool views = false;
    if (member.exchange) {
        CaMemberExchange& x = *member.exchange;
        RtSpinLockGuard hold(x.neighbourLock);
        if (x.neighbourChanged) {
            x.neighbourChanged = 0;
            relation = x.relation;
            graph = x.spaceGraph;
            views = true;
        }
    }
    core.ApplyConfiguration(views ? &relation : nullptr, views ? &graph : nullptr);

    TimedMotionState l = LastMemberState(member);
    if (l.state.spaceId != s.state.spaceId) {
        const RtOptional<TaggedState> c = core.Converter().ConvertState(
            {l.state.velocity, l.state.acceleration, l.state.position, l.state.spaceId}, s.state.spaceId);
        if (!c.Engaged()) return {false, false};
        l.state.velocity = c.Value().velocity;
        l.state.acceleration = c.Value().acceleration;
        l.state.position = c.Value().position;
        l.state.spaceId = s.state.spaceId;
    }
    if (StatesMatch(l, s, kSameSetpoint)) return {true, false};
    const bool later = static_cast<double>(s.state.time - l.state.time) / 1e9 + s.offset > l.offset;
    const bool notFuture = s.offset <= static_cast<double>(now - s.state.time) / 1e9;
    const bool pendingOk = !core.HasPendingState() || core.PendingTaskTime() == now;
    const bool timeForward = prev == kCaNoTimeNs || prev <= now;
    if (later && notFuture && pendingOk && timeForward) return {true, true};
    return {false, false};
}

// Direction states of the published snapshots: without neighbour slots both
// sides have no neighbour.
void UpdateDirectionStates(CaGuardCore& core, int32_t c) {
    if (core.HasPendingState()) return;
    int32_t* d = core.DirectionStates();
    if (c == kCaClassForward) {
        d[1] = 4;
        d[0] = 3;
    } else if (c == kCaClassBackward) {
        d[0] = 4;
        d[1] = 3;
    } else {
        d[0] = d[1] = 4;
    }
}

}  // namespace

TimedMotionState LastMemberState(CaMember& member) {
    CaGuardCore& core = member.guard.core;
    if (core.HasPendingState()) return core.PendingState();
    CaPublishedState newest;
    if (const CaMemberSnapshots* b = core.Snapshots().Get()) {
        RtSpinLockGuard hold(const_cast<CaMemberSnapshots*>(b)->lock);
        newest = b->slots[1].state.time > b->slots[0].state.time ? b->slots[1].state : b->slots[0].state;
    }
    return {{newest.velocity, newest.acceleration, newest.position, static_cast<int32_t>(newest.spaceId),
             newest.time},
            0.0};
}

uint8_t GuardMemberSetpoint(CaMember& member, const TimedMotionState& s, int64_t now, int32_t mode) {
    CaMemberGuard& g = member.guard;
    CaGuardCore& core = g.core;
    if (g.commitPending && g.commitMode == 1) {
        Stop(g.setpoint);
        return 1;
    }
    g.commitMode = mode;
    g.commitPending = 1;
    g.setpoint = s;
    g.limitInfo = 0;
    const ExchangeResult x = Exchange(member, s, now);
    if (!x.accepted) {
        Stop(g.setpoint);
        return 1;
    }
    if (x.changed) {
        const TimedMotionState last = LastMemberState(member);
        TimedMotionState l = last;
        if (l.state.spaceId != s.state.spaceId) {
            const RtOptional<TaggedState> c = core.Converter().ConvertState(
                {l.state.velocity, l.state.acceleration, l.state.position, l.state.spaceId}, s.state.spaceId);
            if (c.Engaged()) l = {{c.Value().velocity, c.Value().acceleration, c.Value().position, s.state.spaceId,
                                   l.state.time},
                                  l.offset};
        }
        const int32_t c = ClassifySetpoint(core.OwnCache(), l, g.setpoint, core.StateCode());
        UpdateDirectionStates(core, c);
        g.guardState = GuardStateOfClass(c);
        // The transitions need a neighbour view; a member without neighbour
        // slots keeps its setpoint.
    }
    if (const RtOptional<TaggedState> c = core.Converter().ConvertState(
            {g.setpoint.state.velocity, g.setpoint.state.acceleration, g.setpoint.state.position,
             g.setpoint.state.spaceId},
            s.state.spaceId);
        c.Engaged()) {
        g.setpoint.state.velocity = c.Value().velocity;
        g.setpoint.state.acceleration = c.Value().acceleration;
        g.setpoint.state.position = c.Value().position;
        g.setpoint.state.spaceId = c.Value().spaceId;
    }
    uint8_t result = 0;
    if (StatesMatch(g.setpoint, s, kSameSetpoint)) {
        g.limitInfo = 0;
    } else {
        result = 1;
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
    if (g.commitPending && g.commitMode == 1 && s.state.time == g.core.lastExchangeTime) {
        g.setpoint = s;
        g.setpoint.offset = 0.0;
        Commit(member, s, g.core.lastExchangeTime);
        g.commitPending = 0;
        return;
    }
    Stop(g.setpoint);
}
