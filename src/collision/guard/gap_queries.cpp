#include "collision/guard/gap_queries.h"

#include "axis/planner/timeline/limit_box_advance.h"
#include "collision/members/member.h"
#include "profiles/point_to_point/point_to_point.h"

namespace {

constexpr double kSetpointTimeTolerance = 1e-14;

CaQueryAnswer Nothing() { return {kCaNoQueryState, false}; }

TimedMotionState WithTime(const TimedMotionState& s, const CaTimeStamp& t) {
    return MakeTimedMotionState(s.state.velocity, s.state.acceleration, s.state.position, s.state.spaceId, t);
}

// The prediction's state at the setpoint time, when it answers that instant.
CaQueryAnswer EvaluatedAtSetpoint(const ICaPrediction& p, const CaTimeStamp& t) {
    const CaEvaluation r = p.EvaluateAt(t);
    if (!r.valid || !(std::fabs(StampDifference(StampOf(r.state), t)) <= kSetpointTimeTolerance)) return Nothing();
    return {WithTime(r.state, t), true};
}

CaPredictionHandle NeighbourPrediction(const CaGapQuery& q) {
    return q.neighbourCache->LookupNeighbourAt(q.neighbourState, q.exchangeTime, q.neighbourStanding != 0, q.space);
}

TimedMotionState Advanced(const TimedMotionState& s0, double s, double jerk, const CaDynamicLimits& limits) {
    const ProfileState x = AdvanceStateWithJerk({s0.state.velocity, s0.state.acceleration, s0.state.position}, s,
                                                jerk, limits.Box());
    return MakeTimedMotionState(x.velocity, x.acceleration, x.position, s0.state.spaceId,
                                StampPlusSeconds(StampOf(s0), s));
}

}  // namespace

CaQueryAnswer BrakeQuery(const CaGapQuery& q) {
    const CaPredictionHandle o = q.ownCache->Lookup(q.lastState, q.space);
    const CaEvaluation r = o->EvaluateAt(q.setpointTime);
    if (!r.valid) return {kCaNoQueryState, true};
    return {WithTime(r.state, q.setpointTime), true};
}

CaQueryAnswer StopAtGapQuery(const CaGapQuery& q) {
    const CaPredictionHandle n = NeighbourPrediction(q);
    const CaPredictionHandle o = q.ownCache->Lookup(q.lastState, q.space);
    const double f = o->GetEndPosition().value;
    const CaPositionRange range = n->GetPositionRange();
    double g = f;
    if (q.side == 0) {
        const double bound = range.minSpaceId == q.required.spaceId ? range.min - q.required.gap : kNoValueMarker;
        if (f <= bound) g = bound;
    } else {
        const double bound = range.maxSpaceId == q.required.spaceId ? q.required.gap + range.max : kNoValueMarker;
        if (bound <= f) g = bound;
    }
    if (g == f || std::isnan(g)) return EvaluatedAtSetpoint(*o, q.setpointTime);

    const TimedMotionState s0 = o->GetStartState();
    SevenPhaseProfile plan;
    if (!PlanMoveIntoProfile({s0.state.velocity, s0.state.acceleration, s0.state.position}, {0.0, 0.0, g},
                             q.ownLimits.Box(), plan))
        return Nothing();
    const double dt = StampDifference(q.setpointTime, StampOf(s0));
    if (dt > plan.GetEndTime()) return {MakeTimedMotionState(0.0, 0.0, g, o->GetSpaceId(), q.setpointTime), true};
    double p = 0.0, v = 0.0, a = 0.0, j = 0.0;
    if (!plan.EvaluateAtTime(dt, p, v, a, j)) return Nothing();
    return {MakeTimedMotionState(v, a, p, o->GetSpaceId(), q.setpointTime), true};
}

CaQueryAnswer SwitchTimeQuery(const CaGapQuery& q) {
    TimedMotionState s0;
    {
        const CaPredictionHandle o = q.ownCache->Lookup(q.lastState, q.space);
        s0 = o->GetStartState();
    }
    const CaPredictionHandle n = NeighbourPrediction(q);
    const double jerk = q.side == 1 ? q.ownLimits.jerkMin : q.ownLimits.jerkMax;
    const double T = StampDifference(q.setpointTime, StampOf(s0));
    const CaTimeStamp exchange{q.exchangeTime, 0.0};
    const auto violation = [&](double s) {
        const TimedMotionState x = Advanced(s0, s, jerk, q.ownLimits);
        const CaPredictionHandle p = q.ownCache->LookupAt(x, q.space, exchange);
        const CaGapResult gap = q.side == 0
                                    ? q.calculator->ComputeGap(*n, *p, q.neighbourGeometry, q.ownGeometry)
                                    : q.calculator->ComputeGap(*p, *n, q.ownGeometry, q.neighbourGeometry);
        return gap.spaceId == q.required.spaceId ? q.required.gap - gap.gap : kNoValueMarker;
    };
    const double switchTime = FindSwitchTime(violation, T);
    const TimedMotionState x = Advanced(s0, switchTime, jerk, q.ownLimits);
    const CaPredictionHandle p = q.ownCache->Lookup(x, q.space);
    return EvaluatedAtSetpoint(*p, q.setpointTime);
}

TimedMotionState RunGapQuery(const CaGapQuery& q) {
    CaQueryAnswer answer = Nothing();
    switch (q.calculator ? q.calculator->GetKind() : kGapKindStandard1D) {
        case kGapKindStandard1D:
            answer = StopAtGapQuery(q);
            break;
        case kGapKindFast2DGeometries:
            answer = BrakeQuery(q);
            break;
        case kGapKindFast1D:
            if (q.neighbourStanding)
                answer = StopAtGapQuery(q);
            else
                answer = q.memberType == kCaMemberTypeAxis ? BrakeQuery(q) : SwitchTimeQuery(q);
            break;
        default:
            answer = SwitchTimeQuery(q);
            break;
    }
    if (!answer.produced) answer = BrakeQuery(q);
    return answer.state;
}
