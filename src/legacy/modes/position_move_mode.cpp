/*
 * Resolves a move's target, checks it, and then follows it cycle by cycle. The constructor may
 * resolve the target early so that followers can plan on it; OnActivate resolves it again from the
 * real start, checks range and limits, joins the collision member and loads the generator.
 * ComputeSetpoint then offers the target to the proxy, samples the generator, guards the sample
 * and writes it. The state last links the cycles: the next guard call starts from what was really
 * put out, not from what was planned.
 */
#include "legacy/modes/position_move_mode.h"

#include <cmath>

#include "axis/commands/companions/timed_states.h"
#include "math/nearly_equal.h"

namespace {

constexpr double kArrivalAbsolute = 1e-9;
constexpr double kArrivalRelative = 1e-10;
// Looser in absolute terms than the arrival check: these two only decide whether the monitor
// already watches the same target.
constexpr double kMonitorAbsolute = 1e-7;
constexpr double kMonitorRelative = 1e-12;

TaggedState AtRest(const TaggedValue& v) { return {0.0, 0.0, v.value, v.spaceId}; }

// True when the provider's modulo space is the one the proxy has selected. Only then are targets
// converted to the selected space.
bool HasOwnModuloLink(const AxisRefProxy& proxy) {
    return proxy.moduloProvider && proxy.moduloProvider->GetSpaceId() == proxy.selectedSpace;
}

MoveTarget InProxySpace(const MoveTarget& t, AxisRefProxy& proxy) {
    // A failed result passes through unchanged, so callers can wrap any result without testing it
    // first.
    if (Failed(t.result) || !HasOwnModuloLink(proxy)) return t;
    const CaSpaceConversion c = proxy.ConvertToSpace(AtRest(t.target), proxy.selectedSpace);
    if (Failed(c.result)) return {c.result, t.target};
    return {S_OK_, {c.state.position, c.state.spaceId}};
}

}  // namespace

MoveTarget ResolveMoveTarget(const TaggedValue& start, const MoveParameters& p, AxisRefProxy& proxy) {
    switch (p.kind) {
        case kMoveAbsolute:
            return InProxySpace({S_OK_, {p.targetValue, p.targetSpaceId}}, proxy);
        case kMoveRelative: {
            // The distance is added in the target's space, so the start is converted there first.
            // A start that converts to 10 with a distance of 5 gives the target 15.
            const CaSpaceConversion c = proxy.ConvertToSpace(AtRest(start), p.targetSpaceId);
            if (Failed(c.result)) return {c.result, {kNoValueMarker, kNoSpace}};
            if (c.state.spaceId != p.targetSpaceId) return InProxySpace({S_OK_, {kNoValueMarker, kNoSpace}}, proxy);
            return InProxySpace({S_OK_, {c.state.position + p.targetValue, p.targetSpaceId}}, proxy);
        }
        case kMoveModulo: {
            TaggedValue t{p.targetValue, p.targetSpaceId};
            // The target is brought to the selected space before the start is converted, because
            // start and target must share a space for the distance computation.
            if (HasOwnModuloLink(proxy)) {
                const CaSpaceConversion c = proxy.ConvertToSpace(AtRest(t), proxy.selectedSpace);
                if (Failed(c.result)) return {c.result, t};
                t = {c.state.position, c.state.spaceId};
            }
            const CaSpaceConversion s = proxy.ConvertToSpace(AtRest(start), t.spaceId);
            if (Failed(s.result)) return {s.result, t};
            const ModuloDistance d = ComputeModuloDistance(s.state.position, t.value, p.direction, p.moduloPeriod,
                                                           p.extraTurns, p.moduloTolerance);
            if (Failed(d.result)) return {d.result, t};
            return InProxySpace({S_OK_, {d.position, t.spaceId}}, proxy);
        }
        default:
            return {kHrInvalidParameter, {kNoValueMarker, kNoSpace}};
    }
}

MoveTarget ResolveCheckedTarget(const TaggedValue& start, const MoveParameters& p, AxisRefProxy& proxy) {
    const MoveTarget t = ResolveMoveTarget(start, p, proxy);
    if (Failed(t.result)) return t;
    const HRESULT checked = CheckTarget(proxy, AtRest(t.target));
    if (Failed(checked)) return {checked, t.target};
    // The range is given in space 0, so only this comparison uses the converted position. The
    // target returned keeps its own space.
    const CaSpaceConversion c = proxy.ConvertToSpace(AtRest(t.target), 0);
    if (Failed(c.result)) return {c.result, t.target};
    // A NaN lies in no range.
    if (!(c.state.position >= p.minimum && c.state.position <= p.maximum)) return {kHrModeTargetOutOfRange, t.target};
    return t;
}

PositionMoveMode::PositionMoveMode(RtSharedPtr<CommandStatus> st, int32_t index, const DynamicsLimits& l,
                                   const CaMemberSettings& s, RtSharedPtr<AxisRefProxy> p, const MoveParameters& m,
                                   const RtOptional<TaggedValue>& preset, RtSharedPtr<MonitorToken> t,
                                   RtOptional<ValueSignal> vs)
    : AxisMotionMode(static_cast<RtSharedPtr<CommandStatus>&&>(st), index),
      signal(static_cast<RtOptional<ValueSignal>&&>(vs)),
      settings(s),
      proxy(static_cast<RtSharedPtr<AxisRefProxy>&&>(p)),
      generator(&generatorStart),
      token(static_cast<RtSharedPtr<MonitorToken>&&>(t)),
      limits(l),
      firstCycleBox{kNoValueMarker, kNoValueMarker, kNoValueMarker, kNoValueMarker, kNoValueMarker, kNoValueMarker,
                    kNoSpace},
      move(m) {
    // An absolute target does not depend on the start, so it can be resolved without a preset.
    // Relative and modulo moves without one stay unresolved until activation. The range is not
    // checked here; ResolveCheckedTarget does that in OnActivate.
    if ((preset.Engaged() || move.kind == kMoveAbsolute) && proxy) {
        const TaggedValue from = preset.Engaged() ? preset.Value() : TaggedValue{kNoValueMarker, kNoSpace};
        const MoveTarget r = ResolveMoveTarget(from, move, *proxy);
        target = Failed(r.result) ? TaggedValue{kNoValueMarker, kNoSpace} : r.target;
        targetSet = true;
    }
}

// Empty while no target is resolved or when the conversion to space 0 fails.
RtOptional<TaggedState> PositionMoveMode::GetEndState() const {
    RtOptional<TaggedState> out;
    if (!targetSet || !proxy) return out;
    const CaSpaceConversion c = proxy->ConvertToSpace(AtRest(target), 0);
    if (!Failed(c.result)) out.Emplace(TaggedState{0.0, 0.0, c.state.position, c.state.spaceId});
    return out;
}

HRESULT PositionMoveMode::OnActivate(const ModeStartRecord& r) {
    if (!proxy) return E_POINTER_;
    last = r.setpoint;
    last.time = startTime;
    lastOffset = startOffset;
    const MoveTarget T = ResolveCheckedTarget({r.setpoint.position, r.setpoint.spaceId}, move, *proxy);
    if (Failed(T.result)) return T.result;

    if (token && token->monitor) {
        const CaSpaceConversion c = proxy->ConvertToSpace(AtRest(T.target), 0);
        if (Failed(c.result)) return c.result;
        TargetWindowMonitor& m = *token->monitor;
        const double p = c.state.position;
        // A nearly equal target keeps the window state, so a repeated move to the same place does
        // not start the filter time anew. A value that is not finite on either side counts as a
        // new target.
        if (!std::isfinite(p) || !std::isfinite(m.target) ||
            !IsNearlyEqual(m.target, p, kMonitorRelative, kMonitorAbsolute)) {
            m.target = p;
            m.inWindow = 0;
            m.inTarget = 0;
            m.deadline = 0;
            m.pendingWords[0] = 0;
            m.pendingWords[1] = 0;
        }
    }

    // Works on a copy: the member takes the checked limits only after both ends of the move have
    // passed.
    DynamicsLimits L = limits;
    TaggedState from = StateOf(r.setpoint);
    HRESULT hr = CheckLimits(*proxy, L, from);
    if (Failed(hr)) return hr;
    TaggedState to = AtRest(T.target);
    hr = CheckLimits(*proxy, L, to);
    if (Failed(hr)) return hr;

    target = T.target;
    targetSet = true;
    // Signed travel, known only when start and target share a space. From 10 to 4 it is -6 and the
    // flag below is true; from 10 to 15 it is 5 and the flag is false. The comparison is negated
    // so that a NaN counts like a backward move.
    const double g = T.target.spaceId == r.setpoint.spaceId ? T.target.value - r.setpoint.position : NAN;
    firstCycleBox = BoxFromLimits(L, !(g >= 0.0));
    limits = L;
    firstCycle = true;

    hr = proxy->SelectSpace(L.spaceId);
    if (Failed(hr)) return hr;
    hr = proxy->JoinCollisionMember(settings, L.spaceId);
    if (Failed(hr)) return hr;

    const CaDynamicLimits box = BoxFromLimits(L);
    // Order matters: the generator reads these by position, with the box starting at index 5. They
    // are copied to a member because generatorStart refers to them after this call has returned.
    const double params[11] = {L.velocity,   L.acceleration,   L.deceleration,   L.jerk,       0.0,        box.velocityMin,
                               box.velocityMax, box.accelerationMin, box.accelerationMax, box.jerkMin, box.jerkMax};
    for (int i = 0; i < 11; ++i) generatorParameters[i] = params[i];
    generatorStart = {generatorParameters,
                      {r.setpoint.velocity, r.setpoint.acceleration, r.setpoint.position, startTime, startOffset},
                      1.0};
    // A fresh generator carries no profile over from an earlier plan.
    generator = OverrideMoveSource(&generatorStart);
    return S_OK_;
}

ModeEvaluation PositionMoveMode::ComputeSetpoint(int64_t t) {
    // The proxy needs no null test in this method, since OnActivate refuses to start without one.
    if (signal.Engaged() && ApplyGapOverride(signal.Value(), settings)) {
        const HRESULT hr = proxy->JoinCollisionMember(settings, limits.spaceId);
        if (Failed(hr)) {
            // The command gets the error, but the mode reports an end at the last setpoint instead
            // of a failure, so the manager goes on with the next mode.
            CompleteWith(hr);
            TimedAxisState s = last;
            s.time = t;
            return ModeEvaluation::Ended(s, 0.0);
        }
    }
    // A new copy each cycle: the proxy may shift C, while target keeps the place the move was
    // ordered to.
    TaggedState C = AtRest(target);
    const bool changed = proxy->ComputeGuardedSetpoint(StateOf(last), C, firstCycle ? &firstCycleBox : nullptr,
                                                       kCaDirectionFromSetpoint);
    firstCycle = false;
    // False without a token, and also once a newer move has taken the monitor over, so a replaced
    // move does not wait for a report that will not come.
    const bool monitoring = token && !token->reached && !token->replaced;
    const bool keep = !(monitoring || changed);

    const ApproachSetpoint sample = generator.GetSetpoint(t, {C.velocity, C.acceleration, C.position}, keep);
    if (!sample.ok) return ModeEvaluation::Failed(sample.code);
    TimedAxisState S{sample.state.velocity, sample.state.acceleration, sample.state.position, C.spaceId,
                   sample.state.timestamp};
    double offset = sample.state.offset;

    const GuardedSetpoint g = GuardSetpoint(*proxy, S, t);
    if (g.limited) {
        S = g.setpoint;
        offset = 0.0;
        // The plan goes on from the guarded setpoint: a dropped profile is
        // planned again from the generator's start, which must be this one
        // (from the command's start the plan would long have ended, and the
        // first free cycle would jump to the target).
        const StampedMotionState1D anchor{S.velocity, S.acceleration, S.position, S.time, 0.0};
        generatorStart.start = anchor;
        generator.Reanchor(anchor);
    } else {
        S = g.setpoint;
        // The offset belongs to the generator's stamp. Once the guard has given the setpoint
        // another time, adding it would shift the setpoint twice.
        if (S.time != sample.state.timestamp) offset = 0.0;
        // A shifted target is no arrival, even if the axis rests there. Velocity and acceleration
        // must be exactly zero; only the position has a tolerance.
        if (!changed && S.velocity == 0.0 && S.acceleration == 0.0 &&
            IsNearlyEqual(S.position, target.value, kArrivalRelative, kArrivalAbsolute) && !monitoring) {
            const HRESULT hr = ApplySetpoint(*proxy, S);
            if (Failed(hr)) return ModeEvaluation::Failed(hr);
            // Stamp and offset are returned apart, so the successor can start at the exact instant
            // inside the cycle.
            return ModeEvaluation::Ended(S, offset);
        }
    }
    // Stored before the offset is folded into the time below, so last and lastOffset stay a
    // consistent pair.
    last = S;
    lastOffset = offset;
    const HRESULT hr = OutputStage(*proxy, S);
    if (Failed(hr)) return ModeEvaluation::Failed(hr);
    S.time = StartInstantNs(S.time, offset);
    return ModeEvaluation::Running(S);
}
